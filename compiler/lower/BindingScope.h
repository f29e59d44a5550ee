#pragma once
// The `with` bindings visible to the query being processed and their
// columns, by name ignoring case.
//
// Scopes nest: a query level, an inference or a method body takes a mark,
// sets its own bindings and goes back to the mark when it ends. Every change
// is recorded with the value it replaced and undone in reverse, so entering
// and leaving a scope costs what the scope itself set, not what is visible
// around it. The same record lets a lookup tell what a name held when an
// earlier mark was taken, without a copy of the scope from then.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "compiler/plan/VelkorRelRecords.h"

namespace velkor {

class BindingScope {
 public:
  BindingScope() = default;
  BindingScope(const BindingScope&) = delete;
  BindingScope& operator=(const BindingScope&) = delete;

  const ClickHouseColumnList* Find(std::string_view name) const {
    const Binding* binding = bindings_.Find(name);
    return binding ? &binding->Columns : nullptr;
  }

  // What the name held when `mark` was taken; valid as long as the scope has
  // not gone back to a mark taken before it. A binding set after the mark
  // was set by a change still recorded: the value it replaced is followed
  // back until one set before the mark, or none.
  const ClickHouseColumnList* FindAsOf(std::string_view name, std::size_t mark) const {
    const Binding* binding = bindings_.Find(name);
    while (binding && binding->SetBy >= mark) {
      const Change& change = changes_[binding->SetBy];
      binding = change.Existed ? &change.Previous : nullptr;
    }
    return binding ? &binding->Columns : nullptr;
  }

  // Sets (replacing) the binding of the name.
  void Set(const std::string& name, ClickHouseColumnList columns) {
    const std::size_t index = changes_.size();
    if (Binding* current = bindings_.FindMutable(name)) {
      changes_.push_back({name, true, std::move(*current)});
      *current = Binding{std::move(columns), index};
    } else {
      changes_.push_back({name, false, Binding{}});
      bindings_.Set(name, Binding{std::move(columns), index});
    }
  }

  bool Empty() const { return bindings_.Empty(); }

  std::size_t Mark() const { return changes_.size(); }

  // Undoes every change made since `mark` was taken, the latest first. A
  // name first bound after the mark is the latest key of the map when its
  // change is undone, since every later change went before it.
  void Restore(std::size_t mark) {
    while (changes_.size() > mark) {
      Change& change = changes_.back();
      if (change.Existed)
        *bindings_.FindMutable(change.Name) = std::move(change.Previous);
      else
        bindings_.Truncate(bindings_.Size() - 1);
      changes_.pop_back();
    }
  }

  // Goes back to the mark taken when it was made once it goes away, also
  // when an exception passes.
  class Saved {
   public:
    explicit Saved(BindingScope& scope) : scope_(scope), mark_(scope.Mark()) {}
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;
    ~Saved() { scope_.Restore(mark_); }

   private:
    BindingScope& scope_;
    std::size_t mark_;
  };

 private:
  struct Binding {
    ClickHouseColumnList Columns;
    // The index of the change that set it.
    std::size_t SetBy = 0;
  };
  struct Change {
    std::string Name;
    bool Existed = false;
    Binding Previous;
  };

  OrderedIgnoreCaseMap<Binding> bindings_;
  std::vector<Change> changes_;
};

}  // namespace velkor

/*
 * Builds, extends and searches the column lists of plan row types, where several lists can share
 * one storage and differ only in length and in how many leading columns they read as Nullable.
 * Short lists are scanned; longer ones use indexes brought up to date under the storage's mutex
 * just before use. The indexes describe the whole storage, so the searches also compare a position
 * found with the list's own length. The mutex is not recursive: code holding it must avoid
 * iterators and subscripts, which may lock it to read a Nullable column.
 */
#include "compiler/plan/VelkorRelColumnList.h"

#include <algorithm>
#include <utility>

namespace velkor {
namespace {

// The key under which a column counts as seen: its qualifier (absent as "")
// and name; the unit separator keeps "a b"+"c" apart from "a"+"b c".
std::string PairKey(std::string_view qualifier, std::string_view name) {
  std::string key;
  key.reserve(qualifier.size() + 1 + name.size());
  key.append(qualifier).append(1, '\x1f').append(name);
  return key;
}

std::string PairKey(const VelkorRelColumn& column) {
  return PairKey(column.Symbol.Qualifier ? std::string_view(*column.Symbol.Qualifier) : std::string_view(),
                 column.Name);
}

// A blank qualifier forms no group, although it still takes part in the pair key.
bool IsGroupQualifier(const std::optional<std::string>& qualifier) {
  return qualifier && !text::IsNullOrWhiteSpace(*qualifier);
}

// Lists up to this length are searched column by column: cheaper than
// indexing them, and most row types are this short.
constexpr std::size_t kScanned = 16;

}  // namespace

// Resumes at indexed_, so each stored column is indexed once however often this is called.
// try_emplace leaves an existing entry alone, which is what makes the maps hold first positions:
// with columns id, name, ID the entry for id stays 0.
void VelkorRelColumnStore::IndexLocked() {
  for (; indexed_ < columns_.Size(); ++indexed_) {
    const VelkorRelColumn& column = columns_.At(indexed_);
    firstByPair_.try_emplace(PairKey(column), indexed_);
    firstByName_.try_emplace(column.Name, indexed_);
    if (!IsGroupQualifier(column.Symbol.Qualifier)) continue;
    // The map stores the index the new group is about to get in groups_, so the push must follow
    // at once. Positions are added in rising order and a new group gets its first one right away,
    // which the readers of Positions.front() rely on.
    const auto [it, added] = groupByQualifier_.try_emplace(*column.Symbol.Qualifier, groups_.size());
    if (added) groups_.push_back({*column.Symbol.Qualifier, {}});
    groups_[it->second].Positions.push_back(indexed_);
  }
}

void VelkorRelColumnStore::Append(VelkorRelColumn column) { columns_.Push(std::move(column)); }

// Fills the cache in order up to i, since it can only grow at its end: a first request for
// position 5 makes six entries. The reference stays valid through later growth because the blocks
// never move.
const ClickHouseColumn& VelkorRelColumnStore::PlainLocked(std::size_t i) {
  while (plain_.Size() <= i) {
    const VelkorRelColumn& column = columns_.At(plain_.Size());
    plain_.Push(ClickHouseColumn(column.Name, column.Type));
  }
  return plain_.At(i);
}

const VelkorRelColumn& VelkorRelColumnStore::NullableAt(std::size_t i) const {
  std::lock_guard lock(mutex_);
  return NullableLocked(i);
}

// Works like PlainLocked, on copies that differ only in Nullability; the stored column must stay
// as it is, because other lists may read it unchanged.
const VelkorRelColumn& VelkorRelColumnStore::NullableLocked(std::size_t i) const {
  while (nullable_.Size() <= i) {
    VelkorRelColumn column = columns_.At(nullable_.Size());
    column.Nullability = VelkorRelNullability::Nullable;
    nullable_.Push(std::move(column));
  }
  return nullable_.At(i);
}

const VelkorRelColumn& VelkorRelColumnList::ElementLocked(std::size_t i) const {
  return i < nullableUpTo_ ? store_->NullableLocked(i) : store_->At(i);
}

// Columns appended to the result later lie beyond this boundary and keep their own nullability.
VelkorRelColumnList VelkorRelColumnList::AllNullable() const { return VelkorRelColumnList(store_, size_, size_); }

// An empty vector leaves the store null, which is why the methods below test store_ before they
// lock.
VelkorRelColumnList::VelkorRelColumnList(std::vector<VelkorRelColumn> columns) {
  if (columns.empty()) return;
  size_ = columns.size();
  store_ = std::make_shared<VelkorRelColumnStore>(std::move(columns));
}

std::vector<VelkorRelColumn> VelkorRelColumnList::ToVector() const {
  return std::vector<VelkorRelColumn>(begin(), end());
}

VelkorRelColumnList VelkorRelColumnList::AppendingUnseenPairs(const VelkorRelColumnList& more) const {
  if (more.empty()) return *this;
  if (size_ + more.size() <= kScanned) {
    std::vector<VelkorRelColumn> columns = ToVector();
    std::vector<std::string> seen;
    seen.reserve(size_ + more.size());
    for (const VelkorRelColumn& column : columns) seen.push_back(PairKey(column));
    for (const VelkorRelColumn& column : more) {
      std::string key = PairKey(column);
      if (std::none_of(seen.begin(), seen.end(),
                       [&](const std::string& s) { return text::EqualsIgnoreCase(s, key); })) {
        // Recording the key also drops a later duplicate within more itself.
        seen.push_back(std::move(key));
        columns.push_back(column);
      }
    }
    // ToVector has already applied the Nullable reading, so the new list starts with a boundary of
    // 0.
    return VelkorRelColumnList(std::move(columns));
  }
  if (store_) {
    // The added columns are read before the storage is locked: they may
    // come from this very storage.
    const std::vector<VelkorRelColumn> added = more.ToVector();
    std::lock_guard lock(store_->mutex_);
    // Only the storage's longest list may grow it in place; any other
    // would hand its extension columns that a longer list already holds.
    if (store_->columns_.Size() == size_) {
      store_->IndexLocked();
      for (const VelkorRelColumn& column : added)
        if (store_->firstByPair_.find(PairKey(column)) == store_->firstByPair_.end()) {
          store_->Append(column);
          // Indexing after each append lets the next lookup see that column, so a pair occurring
          // twice in added is stored once.
          store_->IndexLocked();
        }
      // The boundary stays where it was: with 20 columns, all read as Nullable, and 3 added, the
      // result has size 23 and still overrides only the first 20.
      return VelkorRelColumnList(store_, store_->columns_.Size(), nullableUpTo_);
    }
  }
  // Reached when this list is empty or a longer list has already grown the storage. The lock above
  // is released by now, which matters because ToVector may take it to read Nullable columns.
  auto store = std::make_shared<VelkorRelColumnStore>(ToVector());
  store->IndexLocked();
  for (const VelkorRelColumn& column : more)
    if (store->firstByPair_.find(PairKey(column)) == store->firstByPair_.end()) {
      store->Append(column);
      store->IndexLocked();
    }
  const std::size_t size = store->columns_.Size();
  return VelkorRelColumnList(std::move(store), size, 0);
}

const VelkorRelColumn* VelkorRelColumnList::FindFirstNamed(std::string_view name) const {
  if (!store_) return nullptr;
  if (size_ <= kScanned) {
    for (const VelkorRelColumn& column : *this)
      if (text::EqualsIgnoreCase(column.Name, name)) return &column;
    return nullptr;
  }
  std::lock_guard lock(store_->mutex_);
  store_->IndexLocked();
  const auto it = store_->firstByName_.find(name);
  // The index may know columns past this list's end. As it holds the lowest position, one at or
  // beyond size_ means this list lacks the name: found at 25, a list of 20 returns null.
  return it != store_->firstByName_.end() && it->second < size_ ? &ElementLocked(it->second) : nullptr;
}

const VelkorRelColumn* VelkorRelColumnList::FindFirstQualified(std::string_view qualifier,
                                                               std::string_view name) const {
  // An empty qualifier is the key of unqualified columns, which never match.
  if (!store_ || qualifier.empty()) return nullptr;
  if (size_ <= kScanned) {
    for (const VelkorRelColumn& column : *this)
      if (column.Symbol.Qualifier && text::EqualsIgnoreCase(*column.Symbol.Qualifier, qualifier) &&
          text::EqualsIgnoreCase(column.Name, name))
        return &column;
    return nullptr;
  }
  std::lock_guard lock(store_->mutex_);
  store_->IndexLocked();
  const auto it = store_->firstByPair_.find(PairKey(qualifier, name));
  return it != store_->firstByPair_.end() && it->second < size_ ? &ElementLocked(it->second) : nullptr;
}

const ClickHouseColumn* VelkorRelColumnList::FindFirstPlainNamed(std::string_view name) const {
  if (!store_) return nullptr;
  std::lock_guard lock(store_->mutex_);
  if (size_ <= kScanned) {
    for (std::size_t i = 0; i < size_; ++i)
      if (text::EqualsIgnoreCase(store_->At(i).Name, name)) return &store_->PlainLocked(i);
    return nullptr;
  }
  store_->IndexLocked();
  const auto it = store_->firstByName_.find(name);
  return it != store_->firstByName_.end() && it->second < size_ ? &store_->PlainLocked(it->second) : nullptr;
}

std::vector<ClickHouseColumn> VelkorRelColumnList::PlainColumns() const {
  std::vector<ClickHouseColumn> columns;
  if (!store_) return columns;
  std::lock_guard lock(store_->mutex_);
  columns.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) columns.push_back(store_->PlainLocked(i));
  return columns;
}

std::vector<std::string_view> VelkorRelColumnList::ScannedQualifiers() const {
  std::vector<std::string_view> qualifiers;
  for (const VelkorRelColumn& column : *this)
    if (IsGroupQualifier(column.Symbol.Qualifier) &&
        std::none_of(qualifiers.begin(), qualifiers.end(),
                     [&](std::string_view q) { return text::EqualsIgnoreCase(q, *column.Symbol.Qualifier); }))
      qualifiers.push_back(*column.Symbol.Qualifier);
  return qualifiers;
}

std::vector<std::pair<std::string, std::vector<ClickHouseColumn>>> VelkorRelColumnList::PlainGroups() const {
  std::vector<std::pair<std::string, std::vector<ClickHouseColumn>>> groups;
  if (!store_) return groups;
  if (size_ <= kScanned) {
    // PlainGroup locks the mutex itself, so this branch must run before the lock is taken.
    for (std::string_view qualifier : ScannedQualifiers()) groups.emplace_back(qualifier, PlainGroup(qualifier));
    return groups;
  }
  std::lock_guard lock(store_->mutex_);
  store_->IndexLocked();
  for (const VelkorRelColumnStore::Group& group : store_->groups_) {
    // Groups are ordered by first position, so the first one starting past this list ends the
    // walk.
    if (group.Positions.front() >= size_) break;
    std::vector<ClickHouseColumn> columns;
    for (std::size_t position : group.Positions) {
      if (position >= size_) break;
      columns.push_back(store_->PlainLocked(position));
    }
    groups.emplace_back(group.Spelling, std::move(columns));
  }
  return groups;
}

std::size_t VelkorRelColumnList::QualifierCount() const {
  if (!store_) return 0;
  if (size_ <= kScanned) return ScannedQualifiers().size();
  std::lock_guard lock(store_->mutex_);
  store_->IndexLocked();
  const auto& groups = store_->groups_;
  // A binary search over that same order: groups starting at 0, 9 and 22 give 2 for a list of 20
  // columns.
  return static_cast<std::size_t>(
      std::partition_point(groups.begin(), groups.end(),
                           [&](const VelkorRelColumnStore::Group& group) { return group.Positions.front() < size_; }) -
      groups.begin());
}

std::optional<std::string> VelkorRelColumnList::FirstQualifier() const {
  if (!store_) return std::nullopt;
  if (size_ <= kScanned) {
    for (const VelkorRelColumn& column : *this)
      if (IsGroupQualifier(column.Symbol.Qualifier)) return column.Symbol.Qualifier;
    return std::nullopt;
  }
  std::lock_guard lock(store_->mutex_);
  store_->IndexLocked();
  // The first group has the lowest position of all, so if it lies outside this list, no other can
  // lie inside.
  if (store_->groups_.empty() || store_->groups_.front().Positions.front() >= size_) return std::nullopt;
  return store_->groups_.front().Spelling;
}

bool VelkorRelColumnList::HasQualifier(std::string_view qualifier) const {
  if (!store_) return false;
  if (size_ <= kScanned) {
    for (const VelkorRelColumn& column : *this)
      if (IsGroupQualifier(column.Symbol.Qualifier) && text::EqualsIgnoreCase(*column.Symbol.Qualifier, qualifier))
        return true;
    return false;
  }
  std::lock_guard lock(store_->mutex_);
  store_->IndexLocked();
  const auto it = store_->groupByQualifier_.find(qualifier);
  return it != store_->groupByQualifier_.end() && store_->groups_[it->second].Positions.front() < size_;
}

// A blank qualifier yields nothing in either branch, since blank ones are not grouped.
std::vector<ClickHouseColumn> VelkorRelColumnList::PlainGroup(std::string_view qualifier) const {
  std::vector<ClickHouseColumn> columns;
  if (!store_) return columns;
  std::lock_guard lock(store_->mutex_);
  if (size_ <= kScanned) {
    for (std::size_t i = 0; i < size_; ++i) {
      const std::optional<std::string>& own = store_->At(i).Symbol.Qualifier;
      if (IsGroupQualifier(own) && text::EqualsIgnoreCase(*own, qualifier)) columns.push_back(store_->PlainLocked(i));
    }
    return columns;
  }
  store_->IndexLocked();
  const auto it = store_->groupByQualifier_.find(qualifier);
  if (it == store_->groupByQualifier_.end()) return columns;
  for (std::size_t position : store_->groups_[it->second].Positions) {
    if (position >= size_) break;
    columns.push_back(store_->PlainLocked(position));
  }
  return columns;
}

}  // namespace velkor

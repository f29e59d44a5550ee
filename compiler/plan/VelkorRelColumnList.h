#pragma once
// The columns of a plan row type. A join or an apply keeps every column of
// its input and appends its own, so a long chain of them would copy the
// input's columns at every step; instead a list may extend the storage of
// the list it was made from: the storage only ever grows at its end, and a
// list is a length over it. A list that is not the storage's longest one
// (another list already extended it) gets storage of its own when it is
// extended. The storage also keeps, built on first use and extended as it
// grows, the indexes that name resolution asks of a row type: the first
// column of a name, of a (qualifier, name) pair, and the columns of each
// qualifier in order of appearance.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseTypeRef.h"
#include "syntax/Text.h"

namespace velkor {

enum class VelkorRelNullability : std::int32_t { Unknown = 0, Nullable = 1, NotNull = 2 };

// The identity of one column as one node introduced it. `Qualifier` is the
// relation name it can be referenced under; computed columns have none.
struct VelkorRelColumnSymbol {
  std::int32_t Id = 0;
  std::string Name;
  std::optional<std::string> Qualifier;
  friend bool operator==(const VelkorRelColumnSymbol&, const VelkorRelColumnSymbol&) = default;
};

// The stored column a plan column comes from.
struct VelkorRelColumnOrigin {
  std::optional<std::string> SchemaName;
  std::string RelationName;
  std::string ColumnName;
  friend bool operator==(const VelkorRelColumnOrigin&, const VelkorRelColumnOrigin&) = default;
};

struct VelkorRelColumn {
  std::string Name;
  ClickHouseTypeRef Type;
  VelkorRelNullability Nullability = VelkorRelNullability::Unknown;
  VelkorRelColumnSymbol Symbol;
  std::optional<VelkorRelColumnOrigin> Origin;
  friend bool operator==(const VelkorRelColumn&, const VelkorRelColumn&) = default;
  std::string ToString() const;
};

namespace detail {

// Append-only storage in blocks that never move: block b holds
// kFirstBlock << b elements, so an element's address is fixed once written
// and reading an earlier element never races with an append.
template <class T>
class StableBlocks {
 public:
  static constexpr std::size_t kFirstBlock = 8;
  static constexpr std::size_t kBlocks = 40;

  StableBlocks() = default;
  StableBlocks(const StableBlocks&) = delete;
  StableBlocks& operator=(const StableBlocks&) = delete;
  ~StableBlocks() {
    for (std::size_t i = 0; i < size_; ++i) At(i).~T();
    for (std::size_t b = 0; b < kBlocks; ++b)
      if (blocks_[b]) std::allocator<T>().deallocate(blocks_[b], kFirstBlock << b);
  }

  std::size_t Size() const noexcept { return size_; }
  const T& At(std::size_t i) const noexcept {
    const unsigned block = Block(i);
    return blocks_[block][i - Start(block)];
  }
  T& At(std::size_t i) noexcept {
    const unsigned block = Block(i);
    return blocks_[block][i - Start(block)];
  }
  void Push(T value) {
    const unsigned block = Block(size_);
    if (!blocks_[block]) blocks_[block] = std::allocator<T>().allocate(kFirstBlock << block);
    new (blocks_[block] + (size_ - Start(block))) T(std::move(value));
    ++size_;
  }

 private:
  static unsigned Block(std::size_t i) noexcept {
    return static_cast<unsigned>(std::bit_width(i / kFirstBlock + 1) - 1);
  }
  static std::size_t Start(unsigned block) noexcept { return kFirstBlock * ((std::size_t{1} << block) - 1); }

  T* blocks_[kBlocks] = {};
  std::size_t size_ = 0;
};

// The columns a storage was made with, kept in the vector they came in,
// followed by the columns appended later in stable blocks.
template <class T>
class GrowingColumns {
 public:
  explicit GrowingColumns(std::vector<T> first = {}) : first_(std::move(first)) {}
  std::size_t Size() const noexcept { return first_.size() + rest_.Size(); }
  const T& At(std::size_t i) const noexcept { return i < first_.size() ? first_[i] : rest_.At(i - first_.size()); }
  void Push(T value) { rest_.Push(std::move(value)); }

 private:
  const std::vector<T> first_;
  StableBlocks<T> rest_;
};

}  // namespace detail

// The storage lists share. Columns below the storage's size never change;
// appends and the indexes are guarded by the mutex, so lists on one storage
// may be read and extended from any thread.
class VelkorRelColumnStore {
 public:
  explicit VelkorRelColumnStore(std::vector<VelkorRelColumn> columns = {}) : columns_(std::move(columns)) {}
  const VelkorRelColumn& At(std::size_t i) const noexcept { return columns_.At(i); }
  // The column at i made Nullable (a copy kept beside the column).
  const VelkorRelColumn& NullableAt(std::size_t i) const;

 private:
  friend class VelkorRelColumnList;
  using Positions = std::unordered_map<std::string, std::size_t, text::IgnoreCaseHash, text::IgnoreCaseEqual>;
  struct Group {
    std::string Spelling;
    std::vector<std::size_t> Positions;
  };

  // Brings the indexes up to the columns stored; the caller holds the mutex.
  void IndexLocked();
  void Append(VelkorRelColumn column);
  const ClickHouseColumn& PlainLocked(std::size_t i);
  const VelkorRelColumn& NullableLocked(std::size_t i) const;

  mutable std::mutex mutex_;
  detail::GrowingColumns<VelkorRelColumn> columns_;
  std::size_t indexed_ = 0;
  Positions firstByPair_;
  Positions firstByName_;
  Positions groupByQualifier_;
  // In order of first appearance, so by their first position.
  std::vector<Group> groups_;
  detail::StableBlocks<ClickHouseColumn> plain_;
  mutable detail::StableBlocks<VelkorRelColumn> nullable_;
};

class VelkorRelColumnList {
 public:
  using value_type = VelkorRelColumn;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = VelkorRelColumn;
    using difference_type = std::ptrdiff_t;
    using pointer = const VelkorRelColumn*;
    using reference = const VelkorRelColumn&;

    const_iterator() = default;
    const_iterator(const VelkorRelColumnStore* store, std::size_t index, std::size_t nullableUpTo)
        : store_(store), index_(index), nullableUpTo_(nullableUpTo) {}
    reference operator*() const;
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++index_;
      return old;
    }
    const_iterator& operator--() {
      --index_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --index_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      index_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      index_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

   private:
    const VelkorRelColumnStore* store_ = nullptr;
    std::size_t index_ = 0;
    std::size_t nullableUpTo_ = 0;
  };
  using iterator = const_iterator;

  VelkorRelColumnList() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): row types are built from vectors everywhere.
  VelkorRelColumnList(std::vector<VelkorRelColumn> columns);

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const VelkorRelColumn& operator[](std::size_t i) const;
  const VelkorRelColumn& front() const { return (*this)[0]; }
  const VelkorRelColumn& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const noexcept { return {store_.get(), 0, nullableUpTo_}; }
  const_iterator end() const noexcept { return {store_.get(), size_, nullableUpTo_}; }
  std::vector<VelkorRelColumn> ToVector() const;
  // A row type's columns are never absent.
  const VelkorRelColumnList& OrEmpty() const noexcept { return *this; }

  // Equal when both are empty, or when they are the same length over the
  // same storage: two lists made separately never compare equal.
  friend bool operator==(const VelkorRelColumnList& a, const VelkorRelColumnList& b) noexcept {
    return a.size_ == b.size_ && (a.size_ == 0 || (a.store_ == b.store_ && a.nullableUpTo_ == b.nullableUpTo_));
  }

  // The same columns, each read as Nullable; shares this list's storage,
  // so that the outer side of a chain of outer joins is not copied either.
  VelkorRelColumnList AllNullable() const;

  // These columns followed by each column of `more` whose (qualifier, name)
  // pair, ignoring case and with an absent qualifier as "", is not among
  // the columns before it; shares this list's storage when it can.
  VelkorRelColumnList AppendingUnseenPairs(const VelkorRelColumnList& more) const;

  // The first column of that name (ignoring case), or null.
  const VelkorRelColumn* FindFirstNamed(std::string_view name) const;
  // The first column of that name whose symbol qualifier is `qualifier`
  // (both ignoring case), or null.
  const VelkorRelColumn* FindFirstQualified(std::string_view qualifier, std::string_view name) const;
  // The first column of that name as a plain column (name and type), or
  // null; it lives as long as the storage.
  const ClickHouseColumn* FindFirstPlainNamed(std::string_view name) const;

  // The plain columns (name and type) of this list.
  std::vector<ClickHouseColumn> PlainColumns() const;
  // The non-blank symbol qualifiers of this list in order of first
  // appearance (first spelling), each with its plain columns.
  std::vector<std::pair<std::string, std::vector<ClickHouseColumn>>> PlainGroups() const;
  // How many non-blank symbol qualifiers the list has; the first of them.
  std::size_t QualifierCount() const;
  std::optional<std::string> FirstQualifier() const;
  // Whether one of the list's non-blank symbol qualifiers is `qualifier`.
  bool HasQualifier(std::string_view qualifier) const;
  // The plain columns of that qualifier, empty when the list has none.
  std::vector<ClickHouseColumn> PlainGroup(std::string_view qualifier) const;

 private:
  // The non-blank qualifiers in order of first appearance, by a scan.
  std::vector<std::string_view> ScannedQualifiers() const;
  VelkorRelColumnList(std::shared_ptr<VelkorRelColumnStore> store, std::size_t size, std::size_t nullableUpTo)
      : store_(std::move(store)), size_(size), nullableUpTo_(nullableUpTo) {}
  // The column at i as this list reads it; the caller holds the mutex.
  const VelkorRelColumn& ElementLocked(std::size_t i) const;

  std::shared_ptr<VelkorRelColumnStore> store_;
  std::size_t size_ = 0;
  // The columns before this position are read as Nullable.
  std::size_t nullableUpTo_ = 0;
};

inline VelkorRelColumnList::const_iterator::reference VelkorRelColumnList::const_iterator::operator*() const {
  return index_ < nullableUpTo_ ? store_->NullableAt(index_) : store_->At(index_);
}

inline const VelkorRelColumn& VelkorRelColumnList::operator[](std::size_t i) const {
  return i < nullableUpTo_ ? store_->NullableAt(i) : store_->At(i);
}

}  // namespace velkor

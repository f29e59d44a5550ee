#pragma once
// Records that cross into the tree-sitter runtime. Each has exactly the
// layout of the runtime's own struct, so the bound functions can take and
// return them directly; the static_asserts pin that down.
#include <cstddef>
#include <cstdint>
#include <string>

// The runtime's opaque objects; only pointers to them are ever held.
struct TSParser;
struct TSTree;
struct TSLanguage;

namespace velkor {

struct TreeSitterPoint {
  std::uint32_t Row = 0;
  std::uint32_t Column = 0;

  friend bool operator==(const TreeSitterPoint&, const TreeSitterPoint&) = default;
  std::size_t Hash() const;
  std::string ToString() const;
};

struct TreeSitterInputEdit {
  std::uint32_t StartByte = 0;
  std::uint32_t OldEndByte = 0;
  std::uint32_t NewEndByte = 0;
  TreeSitterPoint StartPoint;
  TreeSitterPoint OldEndPoint;
  TreeSitterPoint NewEndPoint;

  friend bool operator==(const TreeSitterInputEdit&, const TreeSitterInputEdit&) = default;
  std::size_t Hash() const;
  std::string ToString() const;
};

struct TreeSitterRange {
  TreeSitterPoint StartPoint;
  TreeSitterPoint EndPoint;
  std::uint32_t StartByte = 0;
  std::uint32_t EndByte = 0;

  friend bool operator==(const TreeSitterRange&, const TreeSitterRange&) = default;
};

// One node as the runtime returns it, copied by value. The all-zero value is
// the null node. Valid only while its tree lives.
struct TreeSitterNodeHandle {
  std::uint32_t Context[4] = {0, 0, 0, 0};
  const void* Id = nullptr;
  const void* Tree = nullptr;
};

// A tree cursor as the runtime lays it out; it walks a node's children in
// constant time per step, where fetching the i-th child costs O(i).
struct TreeSitterCursorHandle {
  const void* Tree = nullptr;
  const void* Id = nullptr;
  std::uint32_t Context[3] = {0, 0, 0};
};

// The runtime's TSInput for UTF-8 text read by a callback (no decoder).
struct TreeSitterInput {
  void* Payload = nullptr;
  const char* (*Read)(void* payload, std::uint32_t byteIndex, TreeSitterPoint position,
                      std::uint32_t* bytesRead) = nullptr;
  std::int32_t Encoding = 0;  // TSInputEncodingUTF8
  void* Decode = nullptr;
};

// The runtime's TSParseState and TSParseOptions: the progress callback runs
// every so many parse steps and stops the parse by returning true.
struct TreeSitterParseState {
  void* Payload = nullptr;
  std::uint32_t CurrentByteOffset = 0;
  bool HasError = false;
};

struct TreeSitterParseOptions {
  void* Payload = nullptr;
  bool (*ProgressCallback)(TreeSitterParseState* state) = nullptr;
};

static_assert(sizeof(TreeSitterPoint) == 8);
static_assert(sizeof(void*) != 8 || sizeof(TreeSitterInput) == 32);
static_assert(sizeof(void*) != 8 || sizeof(TreeSitterParseState) == 16);
static_assert(sizeof(void*) != 8 || sizeof(TreeSitterParseOptions) == 16);
static_assert(sizeof(void*) != 8 || sizeof(TreeSitterCursorHandle) == 32);
static_assert(sizeof(TreeSitterInputEdit) == 36);
static_assert(sizeof(TreeSitterRange) == 24);
static_assert(sizeof(void*) != 8 || sizeof(TreeSitterNodeHandle) == 32);

}  // namespace velkor

template <>
struct std::hash<velkor::TreeSitterPoint> {
  std::size_t operator()(const velkor::TreeSitterPoint& p) const noexcept { return p.Hash(); }
};
template <>
struct std::hash<velkor::TreeSitterInputEdit> {
  std::size_t operator()(const velkor::TreeSitterInputEdit& e) const noexcept { return e.Hash(); }
};

/*
 * Turns a hand-written node description into a tree that VelkorTreeSitterNode can read. The
 * constructor lays the nodes out depth first, building the source text and byte ranges together,
 * and then computes row and column points from the finished text. A handle carries the address of
 * a Stored node, and FakeLanguage supplies query functions that cast it back and read the fields.
 * The tree owns its nodes, so handles and child pointers hold only as long as it lives.
 */
#include "frontend/tests/FakeSyntaxTree.h"

#include <cstring>
#include <string_view>

#include "treesitter/TreeSitterNativeLanguage.h"

namespace velkor::frontendtest {

// The built form of one node. FieldNames runs parallel to Children and must have the same length,
// because the field queries index both with one number. NamedChildren repeats the named entries of
// Children in the same order. The pointers do not own; FakeSyntaxTree::nodes_ does.
struct FakeSyntaxTree::Stored {
  std::string Type;
  bool Named = true;
  bool Missing = false;
  bool HasError = false;
  std::uint32_t StartByte = 0;
  std::uint32_t EndByte = 0;
  TreeSitterPoint StartPoint;
  TreeSitterPoint EndPoint;
  std::vector<const Stored*> Children;
  std::vector<std::string> FieldNames;  // per child, "" for none
  std::vector<const Stored*> NamedChildren;
};

namespace {

using Stored = FakeSyntaxTree::Stored;

// Id must be an address that HandleOf stored. There is no null check here, so a handle that may be
// null has to go through nodeIsNull first.
const Stored* Of(TreeSitterNodeHandle handle) { return static_cast<const Stored*>(handle.Id); }

TreeSitterNodeHandle HandleOf(const Stored* node) {
  TreeSitterNodeHandle handle;
  handle.Id = node;
  handle.Tree = node;
  return handle;
}

// Counts rows by line feed and columns in bytes, as tree-sitter does. In "ab\nc", byte 4 is row 1,
// column 1. A byte past the end gives the point at the end of the text.
TreeSitterPoint PointAt(std::string_view text, std::size_t byte) {
  TreeSitterPoint point;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++point.Row;
      point.Column = 0;
    } else {
      ++point.Column;
    }
  }
  return point;
}

const TreeSitterNativeLanguage& FakeLanguage() {
  // Built once on first use and kept until the program ends, so the language pointer inside a node
  // never outlives its target.
  static const TreeSitterNativeLanguage language = [] {
    TreeSitterNativeLanguage::NativeTreeSitterApi::NodeQueries q;
    // The tree pointer is really the address of a Stored root, the counterpart of what HandleOf
    // puts into Tree.
    q.treeRootNode = [](const TSTree* tree) { return HandleOf(reinterpret_cast<const Stored*>(tree)); };
    q.nodeType = [](TreeSitterNodeHandle h) { return Of(h)->Type.c_str(); };
    q.nodeIsNull = [](TreeSitterNodeHandle h) { return h.Id == nullptr; };
    q.nodeIsNamed = [](TreeSitterNodeHandle h) { return Of(h)->Named; };
    q.nodeHasError = [](TreeSitterNodeHandle h) { return Of(h)->HasError; };
    q.nodeIsError = [](TreeSitterNodeHandle h) { return Of(h)->Type == "ERROR"; };
    q.nodeIsMissing = [](TreeSitterNodeHandle h) { return Of(h)->Missing; };
    q.nodeStartByte = [](TreeSitterNodeHandle h) { return Of(h)->StartByte; };
    q.nodeEndByte = [](TreeSitterNodeHandle h) { return Of(h)->EndByte; };
    q.nodeStartPoint = [](TreeSitterNodeHandle h) { return Of(h)->StartPoint; };
    q.nodeEndPoint = [](TreeSitterNodeHandle h) { return Of(h)->EndPoint; };
    q.nodeChildCount = [](TreeSitterNodeHandle h) { return static_cast<std::uint32_t>(Of(h)->Children.size()); };
    q.nodeNamedChildCount = [](TreeSitterNodeHandle h) {
      return static_cast<std::uint32_t>(Of(h)->NamedChildren.size());
    };
    q.nodeChild = [](TreeSitterNodeHandle h, std::uint32_t i) {
      const Stored* node = Of(h);
      // An index past the end gives the null handle, which Wrap turns into no node.
      return i < node->Children.size() ? HandleOf(node->Children[i]) : TreeSitterNodeHandle{};
    };
    q.nodeNamedChild = [](TreeSitterNodeHandle h, std::uint32_t i) {
      const Stored* node = Of(h);
      return i < node->NamedChildren.size() ? HandleOf(node->NamedChildren[i]) : TreeSitterNodeHandle{};
    };
    q.nodeChildByFieldName = [](TreeSitterNodeHandle h, const char* name, std::uint32_t length) {
      const Stored* node = Of(h);
      const std::string_view wanted(name, length);
      // The first child with the name wins; later ones in the same field are reached only through
      // the child list.
      for (std::size_t i = 0; i < node->Children.size(); ++i)
        if (node->FieldNames[i] == wanted) return HandleOf(node->Children[i]);
      return TreeSitterNodeHandle{};
    };
    q.nodeFieldNameForChild = [](TreeSitterNodeHandle h, std::uint32_t i) -> const char* {
      const Stored* node = Of(h);
      if (i >= node->Children.size() || node->FieldNames[i].empty()) return nullptr;
      return node->FieldNames[i].c_str();
    };
    return TreeSitterNativeLanguage(TreeSitterNativeLanguage::NativeTreeSitterApi::FromNodeQueries(q), "fake");
  }();
  return language;
}

}  // namespace

FakeNode Leaf(std::string type, std::string text) {
  FakeNode node;
  node.Type = std::move(type);
  node.LeafText = std::move(text);
  return node;
}

FakeNode Token(std::string text) {
  FakeNode node;
  // The type is copied before the text is moved away on the last assignment; the other order would
  // leave the type without its text.
  node.Type = text;
  node.Named = false;
  node.LeafText = std::move(text);
  return node;
}

FakeNode Inner(std::string type, std::vector<FakeChild> children) {
  FakeNode node;
  node.Type = std::move(type);
  node.Children = std::move(children);
  return node;
}

FakeChild Field(std::string name, FakeNode node) { return FakeChild(std::move(name), std::move(node)); }

FakeSyntaxTree::FakeSyntaxTree(const FakeNode& root) {
  std::string text;
  // Lays the description out depth first; the text grows leaf by leaf.
  struct Layout {
    std::vector<std::unique_ptr<Stored>>& nodes;
    std::string& text;
    Stored* Place(const FakeNode& description) {
      // Nodes are allocated one by one, so the raw pointers taken here stay valid when the vector
      // grows during the recursion below.
      nodes.push_back(std::make_unique<Stored>());
      Stored* node = nodes.back().get();
      node->Type = description.Type;
      node->Named = description.Named;
      node->Missing = description.Missing;
      node->HasError = description.Type == "ERROR" || description.Missing;
      if (description.Children.empty()) {
        // A blank goes before a leaf with text unless the text is still empty. Leaves "view" and
        // "v" give "view v" with ranges 0-4 and 5-6. A leaf without text adds nothing and gets an
        // empty range at the current end, the usual shape of a missing node.
        if (!description.LeafText.empty() && !text.empty()) text += ' ';
        node->StartByte = static_cast<std::uint32_t>(text.size());
        text += description.LeafText;
        node->EndByte = static_cast<std::uint32_t>(text.size());
        return node;
      }
      bool first = true;
      for (const FakeChild& child : description.Children) {
        Stored* placed = Place(child.Node);
        // The first child fixes the start and each later one moves the end, so the node spans from
        // its first child to its last.
        if (first) node->StartByte = placed->StartByte;
        first = false;
        node->EndByte = placed->EndByte;
        // An error or missing node marks its ancestors up to the root, because children are placed
        // before their parent reads the flag.
        node->HasError = node->HasError || placed->HasError;
        node->Children.push_back(placed);
        node->FieldNames.push_back(child.FieldName);
        if (placed->Named) node->NamedChildren.push_back(placed);
      }
      return node;
    }
  } layout{nodes_, text};
  // The root is pushed before its descendants, so it is nodes_.front() from here on.
  layout.Place(root);
  // The root covers the whole text, as a parsed source_file does.
  nodes_.front()->StartByte = 0;
  nodes_.front()->EndByte = static_cast<std::uint32_t>(text.size());
  // Points wait until the text is complete and the root's range has been widened, since they are
  // derived from both.
  for (const std::unique_ptr<Stored>& node : nodes_) {
    node->StartPoint = PointAt(text, node->StartByte);
    node->EndPoint = PointAt(text, node->EndByte);
  }
  // The text is moved out last: the layout holds a reference to it and the points above read it.
  text_ = SourceText::From(std::move(text));
}

// Defined here because destroying the unique_ptrs needs the complete Stored type, which the header
// only declares.
FakeSyntaxTree::~FakeSyntaxTree() = default;

const std::string& FakeSyntaxTree::Text() const { return text_->Text(); }

VelkorTreeSitterNode FakeSyntaxTree::Root() const {
  return VelkorTreeSitterNode(FakeLanguage(), text_, HandleOf(nodes_.front().get()));
}

}  // namespace velkor::frontendtest

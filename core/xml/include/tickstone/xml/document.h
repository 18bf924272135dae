#pragma once

// A read-only XML document over a source text, made to splice that text:
// every node knows the byte range it came from, and every attribute the raw
// bytes of its value. Nodes are kept in document order in one flat vector, so
// a node's subtree is the run of nodes from the node itself to its
// `subtree_end`; nothing here recurses, however deep the nesting.
//
// A document type is allowed and its internal entities are expanded. External
// entities are never loaded. Nodes made by an entity expansion have no bytes
// of their own: their range is the entity reference that made them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tickstone::xml {

// What one document may make us build, so that a hostile face cannot take
// seconds and gigabytes before anything looks at it (a million elements took
// 30 s and 3.3 GB before librsvg refused them). Real faces have 200 to 500
// nodes with 2 to 6 attributes each. A face is parsed several times on the
// event-loop thread when it starts, and once more by librsvg there when it
// has markers: 10,000 nodes take 0.25 s, with 4 MB of path data in them
// 0.55 s (face_limits_bench in core/clock, on a loaded machine).
inline constexpr std::size_t kMaxNodes = 10000;
// Attributes and namespace declarations together, five to a node; 50,000 of
// them in 2,500 elements take 0.17 s.
inline constexpr std::size_t kMaxAttributes = 50000;
// What a document's internal entities and the attribute defaults of its
// document type may add to the names, texts and attribute values it holds,
// which without them come to no more than its own size. Real faces use
// neither; without this limit expat's own guard lets a 4 MiB face grow a
// hundredfold (367 MiB of ids, measured), and defaults, which that guard
// does not count, grow without end (200 MB of ids from a 108 KB face).
// Limits on what is made from a document, such as the ids of the
// rasteriser's messages, are its size and this.
inline constexpr std::size_t kMaxExpansionBytes = std::size_t{1} << 20;
// The largest document the program reads: a face file (core/view's
// kMaxFaceFileBytes is this, with its reasons). Limits on what is made from a
// face, such as the rasteriser's messages, are derived from it.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{4} << 20;

inline constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

// Byte offsets [start, end) into the source text.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

enum class NodeKind : std::uint8_t { Root, Element, Text, Comment, ProcessingInstruction };

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;

struct Attribute {
  // Empty for an attribute written without a prefix (such attributes are in
  // no namespace). Points into the document, like every namespace here.
  std::string_view namespace_uri;
  std::string local_name;
  // The value with references expanded and white space normalised.
  std::string value;
  // The raw bytes between the quotes. None for a value that is not written in
  // the source: a default from the document type, or an attribute of an
  // element made by an entity expansion.
  std::optional<ByteRange> value_range;
};

struct Node {
  NodeKind kind = NodeKind::Root;
  NodeId parent = kNoNode;
  // One past the last node of this node's subtree.
  NodeId subtree_end = 0;
  // Element: from the "<" of the start tag to the ">" that ends the end tag
  // or the empty-element tag. Text: the raw text between markup, CDATA
  // markers included. Comment and processing instruction: their markup.
  ByteRange range;
  // Element: its namespace and local name. Processing instruction: its
  // target in `local_name`.
  std::string_view namespace_uri;
  std::string local_name;
  std::vector<Attribute> attributes;  // elements only, in document order
  // Text: the character data. Comment and processing instruction: their data.
  std::string text;

  [[nodiscard]] bool is_element() const { return kind == NodeKind::Element; }
  // The attribute of that local name written without a namespace prefix.
  [[nodiscard]] const Attribute* attribute(std::string_view name) const;
  [[nodiscard]] const Attribute* attribute(std::string_view namespace_uri, std::string_view name) const;
};

// Move-only: the nodes point into the document's table of namespaces.
class Document {
public:
  // Reads the whole text. The error tells expat's reason and where, such as
  // "mismatched tag at line 3, column 5", or the limit that was passed: "the
  // document holds more than 10000 nodes (elements, texts and comments), the
  // limit", "the document holds more than 50000 attributes, the limit" or
  // "the document's entities and attribute defaults add more than 1048576
  // bytes to its names, texts and attribute values, the limit".
  [[nodiscard]] static std::expected<Document, std::string> parse(std::string_view text);

  [[nodiscard]] std::span<const Node> nodes() const { return nodes_; }
  [[nodiscard]] const Node& node(NodeId id) const { return nodes_[id]; }
  [[nodiscard]] static constexpr NodeId root() { return 0; }
  // The document element, the one element child of the root.
  [[nodiscard]] NodeId root_element() const;

  // Children of a node in document order, as a forward range of ids.
  class Children;
  [[nodiscard]] Children children(NodeId id) const;

  // The first element in document order whose `id` attribute (without a
  // namespace prefix) is exactly `id`.
  [[nodiscard]] std::optional<NodeId> find_element_by_id(std::string_view id) const;

  using Namespaces = std::set<std::string, std::less<>>;

private:
  Document(std::vector<Node> nodes, std::unique_ptr<Namespaces> namespaces)
      : nodes_(std::move(nodes)), namespaces_(std::move(namespaces)) {}

  std::vector<Node> nodes_;
  std::unique_ptr<Namespaces> namespaces_;
};

class Document::Children {
public:
  class Iterator {
  public:
    using value_type = NodeId;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(const std::vector<Node>* nodes, NodeId id) : nodes_(nodes), id_(id) {}
    NodeId operator*() const { return id_; }
    Iterator& operator++() {
      id_ = (*nodes_)[id_].subtree_end;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.id_ == b.id_; }

  private:
    const std::vector<Node>* nodes_ = nullptr;
    NodeId id_ = 0;
  };

  Children(const std::vector<Node>* nodes, NodeId parent)
      : nodes_(nodes), first_(parent + 1), end_((*nodes)[parent].subtree_end) {}
  [[nodiscard]] Iterator begin() const { return {nodes_, first_}; }
  [[nodiscard]] Iterator end() const { return {nodes_, end_}; }

private:
  const std::vector<Node>* nodes_;
  NodeId first_;
  NodeId end_;
};

inline Document::Children Document::children(NodeId id) const { return {&nodes_, id}; }

}  // namespace tickstone::xml

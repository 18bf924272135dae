#include "tickstone/xml/document.h"

#include <algorithm>
#include <memory>
#include <new>

#include <expat.h>
#include <fmt/format.h>

namespace tickstone::xml {
namespace {

// Expat joins a namespace URI and a local name with this byte. It must not be
// able to occur in a URI: a separator that can (such as ' ' or '|') makes
// expat reject documents whose namespace URIs contain it.
constexpr char kNamespaceSeparator = '\x01';

// Far more than any face needs from its entities (expat's default is 8 MiB).
constexpr unsigned long long kAmplificationThreshold = 1024 * 1024;

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

struct RawAttribute {
  std::string_view qualified_name;
  ByteRange value;
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view local_part(std::string_view qualified_name) {
  const std::size_t colon = qualified_name.rfind(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

// Re-reads a start tag that expat has already accepted, for the positions of
// its attribute values. Namespace declarations are left out, as expat leaves
// them out of the attributes it reports.
std::vector<RawAttribute> scan_start_tag(std::string_view source, ByteRange tag) {
  std::vector<RawAttribute> result;
  std::size_t pos = tag.start + 1;
  const std::size_t end = tag.end;
  auto skip_space = [&] {
    while (pos < end && is_xml_space(source[pos])) ++pos;
  };
  while (pos < end && !is_xml_space(source[pos]) && source[pos] != '/' && source[pos] != '>') ++pos;
  while (true) {
    skip_space();
    if (pos >= end || source[pos] == '/' || source[pos] == '>') break;
    const std::size_t name_start = pos;
    while (pos < end && !is_xml_space(source[pos]) && source[pos] != '=') ++pos;
    const std::string_view name = source.substr(name_start, pos - name_start);
    skip_space();
    if (pos >= end || source[pos] != '=') break;
    ++pos;
    skip_space();
    if (pos >= end || (source[pos] != '"' && source[pos] != '\'')) break;
    const char quote = source[pos++];
    const std::size_t value_start = pos;
    while (pos < end && source[pos] != quote) ++pos;
    if (pos >= end) break;
    if (name != "xmlns" && !name.starts_with("xmlns:")) result.push_back({name, {value_start, pos}});
    ++pos;
  }
  return result;
}

// Splits expat's "uri\x01local" and keeps the URI once per document.
// Gives the bytes it kept: the local name, and the URI when it is new.
std::size_t split_name(const XML_Char* name, Document::Namespaces& namespaces, std::string_view& namespace_uri,
                       std::string& local_name) {
  const std::string_view full(name);
  const std::size_t separator = full.find(kNamespaceSeparator);
  if (separator == std::string_view::npos) {
    local_name.assign(full);
    return local_name.size();
  }
  const std::string_view uri = full.substr(0, separator);
  std::size_t kept = 0;
  auto found = namespaces.find(uri);
  if (found == namespaces.end()) {
    found = namespaces.emplace(uri).first;
    kept = uri.size();
  }
  namespace_uri = *found;
  local_name.assign(full.substr(separator + 1));
  return kept + local_name.size();
}

class Builder {
public:
  Builder(std::string_view source, XML_Parser parser) : source_(source), parser_(parser) {
    Node root;
    root.kind = NodeKind::Root;
    root.range = {0, source.size()};
    // Each node of the source starts at a "<" or is text before one.
    nodes_.reserve(std::min(kMaxNodes + 1, 2 * static_cast<std::size_t>(std::ranges::count(source, '<')) + 2));
    nodes_.push_back(std::move(root));
    open_.push_back(0);
  }

  void install() {
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Builder::on_start, &Builder::on_end);
    XML_SetCharacterDataHandler(parser_, &Builder::on_text);
    XML_SetCdataSectionHandler(parser_, &Builder::on_cdata_start, &Builder::on_cdata_end);
    XML_SetCommentHandler(parser_, &Builder::on_comment);
    XML_SetProcessingInstructionHandler(parser_, &Builder::on_processing_instruction);
    XML_SetDoctypeDeclHandler(parser_, &Builder::on_doctype_start, &Builder::on_doctype_end);
    XML_SetStartNamespaceDeclHandler(parser_, &Builder::on_namespace_declaration);
  }

  [[nodiscard]] const std::string& failure() const { return failure_; }

  std::pair<std::vector<Node>, std::unique_ptr<Document::Namespaces>> finish() && {
    nodes_[0].subtree_end = static_cast<NodeId>(nodes_.size());
    return {std::move(nodes_), std::move(namespaces_)};
  }

private:
  static Builder& self(void* data) { return *static_cast<Builder*>(data); }

  // Expat is C: nothing may unwind through it. A failure inside a handler
  // stops the parser and is reported after XML_Parse returns.
  template <typename F>
  void guarded(F&& step) {
    if (!failure_.empty()) return;
    try {
      step();
    } catch (const std::bad_alloc&) {
      stop("out of memory");
    }
  }

  void stop(std::string reason) {
    failure_ = std::move(reason);
    XML_StopParser(parser_, XML_FALSE);
  }

  // The span expat reports for the current event: the markup itself, or the
  // whole entity reference while an internal entity is being expanded.
  ByteRange current_span() const {
    const XML_Index index = XML_GetCurrentByteIndex(parser_);
    const int count = XML_GetCurrentByteCount(parser_);
    const std::size_t start = index < 0 ? 0 : std::min(static_cast<std::size_t>(index), source_.size());
    const std::size_t end = std::min(start + static_cast<std::size_t>(std::max(count, 0)), source_.size());
    return {start, end};
  }

  bool from_source(const ByteRange& span) const { return span.start < source_.size() && source_[span.start] == '<'; }

  NodeId add(Node node) {
    // The root is a node of its own; the limit counts those of the text.
    if (nodes_.size() > kMaxNodes) {
      stop(fmt::format("the document holds more than {} nodes (elements, texts and comments), the limit", kMaxNodes));
      return kNoNode;
    }
    node.parent = open_.back();
    const auto id = static_cast<NodeId>(nodes_.size());
    node.subtree_end = id + 1;
    nodes_.push_back(std::move(node));
    return id;
  }

  void extend_text(ByteRange span) {
    if (open_text_ == kNoNode) {
      Node text;
      text.kind = NodeKind::Text;
      text.range = span;
      open_text_ = add(std::move(text));
      return;
    }
    ByteRange& range = nodes_[open_text_].range;
    range.start = std::min(range.start, span.start);
    range.end = std::max(range.end, span.end);
  }

  static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    Builder& b = self(data);
    b.guarded([&] { b.start_element(name, atts); });
  }

  // Counts attributes and namespace declarations; false once past the limit.
  bool take_attributes(std::size_t count) {
    attributes_ += count;
    if (attributes_ <= kMaxAttributes) return true;
    stop(fmt::format("the document holds more than {} attributes, the limit", kMaxAttributes));
    return false;
  }

  // Counts the bytes of the names, texts and values kept; false once past
  // what the text itself and the expansion limit allow.
  bool hold(std::size_t bytes) {
    held_ += bytes;
    if (held_ <= source_.size() + kMaxExpansionBytes) return true;
    stop(fmt::format(
        "the document's entities and attribute defaults add more than {} bytes to its names, texts and attribute "
        "values, the limit",
        kMaxExpansionBytes));
    return false;
  }

  void start_element(const XML_Char* name, const XML_Char** atts) {
    open_text_ = kNoNode;
    std::size_t count = 0;
    while (atts[2 * count] != nullptr) ++count;
    if (!take_attributes(count)) return;
    Node element;
    element.kind = NodeKind::Element;
    element.range = current_span();
    if (!hold(split_name(name, *namespaces_, element.namespace_uri, element.local_name))) return;

    const bool written = from_source(element.range);
    std::vector<RawAttribute> raw;
    if (written) raw = scan_start_tag(source_, element.range);
    const auto specified = static_cast<std::size_t>(XML_GetSpecifiedAttributeCount(parser_) / 2);
    for (std::size_t i = 0; atts[2 * i] != nullptr; ++i) {
      Attribute attribute;
      const std::size_t name_bytes = split_name(atts[2 * i], *namespaces_, attribute.namespace_uri,
                                                attribute.local_name);
      // A default from the document type is one string of expat's however
      // many elements take it, and is counted before each copy.
      const std::string_view value(atts[2 * i + 1]);
      if (!hold(name_bytes + value.size())) return;
      attribute.value = value;
      // Expat reports the written attributes first, in document order, then
      // the defaults of the document type.
      if (i < specified && i < raw.size() && local_part(raw[i].qualified_name) == attribute.local_name) {
        attribute.value_range = raw[i].value;
      }
      element.attributes.push_back(std::move(attribute));
    }
    const NodeId id = add(std::move(element));
    if (id != kNoNode) open_.push_back(id);
  }

  static void XMLCALL on_end(void* data, const XML_Char*) {
    Builder& b = self(data);
    b.guarded([&] { b.end_element(); });
  }

  void end_element() {
    open_text_ = kNoNode;
    const NodeId id = open_.back();
    open_.pop_back();
    Node& element = nodes_[id];
    element.subtree_end = static_cast<NodeId>(nodes_.size());
    const ByteRange span = current_span();
    // A count of 0 means the element was an empty-element tag, whose end is
    // already the end of its start tag. An element made by an entity keeps
    // the reference as its range.
    if (from_source(element.range) && span.end > span.start) element.range.end = span.end;
  }

  static void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    Builder& b = self(data);
    b.guarded([&] {
      if (!b.hold(static_cast<std::size_t>(length))) return;
      b.extend_text(b.current_span());
      if (b.open_text_ != kNoNode) b.nodes_[b.open_text_].text.append(text, static_cast<std::size_t>(length));
    });
  }

  // The CDATA markers belong to the text node, so that replacing the node's
  // range never leaves half a section behind.
  static void XMLCALL on_cdata_start(void* data) {
    Builder& b = self(data);
    b.guarded([&] { b.extend_text(b.current_span()); });
  }

  static void XMLCALL on_cdata_end(void* data) {
    Builder& b = self(data);
    b.guarded([&] { b.extend_text(b.current_span()); });
  }

  void add_markup(NodeKind kind, std::string_view target, std::string_view text) {
    if (in_doctype_) return;
    if (!hold(target.size() + text.size())) return;
    open_text_ = kNoNode;
    Node node;
    node.kind = kind;
    node.range = current_span();
    node.local_name.assign(target);
    node.text.assign(text);
    add(std::move(node));
  }

  static void XMLCALL on_comment(void* data, const XML_Char* text) {
    Builder& b = self(data);
    b.guarded([&] { b.add_markup(NodeKind::Comment, {}, text); });
  }

  static void XMLCALL on_processing_instruction(void* data, const XML_Char* target, const XML_Char* text) {
    Builder& b = self(data);
    b.guarded([&] { b.add_markup(NodeKind::ProcessingInstruction, target, text); });
  }

  static void XMLCALL on_namespace_declaration(void* data, const XML_Char*, const XML_Char*) {
    Builder& b = self(data);
    b.guarded([&] { b.take_attributes(1); });
  }

  static void XMLCALL on_doctype_start(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    self(data).in_doctype_ = true;
  }

  static void XMLCALL on_doctype_end(void* data) { self(data).in_doctype_ = false; }

  std::string_view source_;
  XML_Parser parser_;
  std::vector<Node> nodes_;
  std::unique_ptr<Document::Namespaces> namespaces_ = std::make_unique<Document::Namespaces>();
  std::vector<NodeId> open_;  // the root and the open elements, innermost last
  NodeId open_text_ = kNoNode;
  std::size_t attributes_ = 0;
  std::size_t held_ = 0;  // bytes of names, texts and values
  bool in_doctype_ = false;
  std::string failure_;
};

}  // namespace

const Attribute* Node::attribute(std::string_view name) const {
  for (const Attribute& attribute : attributes) {
    if (attribute.namespace_uri.empty() && attribute.local_name == name) return &attribute;
  }
  return nullptr;
}

const Attribute* Node::attribute(std::string_view ns, std::string_view name) const {
  for (const Attribute& attribute : attributes) {
    if (attribute.namespace_uri == ns && attribute.local_name == name) return &attribute;
  }
  return nullptr;
}

std::expected<Document, std::string> Document::parse(std::string_view text) {
  // The text is UTF-8 whatever its declaration says: byte ranges index it.
  ParserHandle parser(XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
  if (!parser) return std::unexpected(std::string("out of memory"));
  // Expat's guard against entity bombs stays on; it starts checking only
  // after this much output, so entities that expand into elements are stopped
  // before they can fill memory with nodes.
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), kAmplificationThreshold);
  try {
    Builder builder(text, parser.get());
    builder.install();

    // XML_Parse takes an int length, so a huge text goes in pieces.
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    std::size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    do {
      const std::size_t length = std::min(kChunk, text.size() - offset);
      const bool last = offset + length == text.size();
      status = XML_Parse(parser.get(), text.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE);
      offset += length;
    } while (status == XML_STATUS_OK && offset < text.size());

    if (!builder.failure().empty()) return std::unexpected(builder.failure());
    if (status != XML_STATUS_OK) {
      return std::unexpected(fmt::format("{} at line {}, column {}", XML_ErrorString(XML_GetErrorCode(parser.get())),
                                         XML_GetCurrentLineNumber(parser.get()),
                                         XML_GetCurrentColumnNumber(parser.get()) + 1));
    }
    auto [nodes, namespaces] = std::move(builder).finish();
    return Document(std::move(nodes), std::move(namespaces));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
}

NodeId Document::root_element() const {
  for (const NodeId child : children(root())) {
    if (nodes_[child].is_element()) return child;
  }
  return kNoNode;  // expat rejects a document without an element
}

std::optional<NodeId> Document::find_element_by_id(std::string_view id) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& node = nodes_[i];
    if (!node.is_element()) continue;
    const Attribute* attribute = node.attribute("id");
    if (attribute != nullptr && attribute->value == id) return static_cast<NodeId>(i);
  }
  return std::nullopt;
}

}  // namespace tickstone::xml

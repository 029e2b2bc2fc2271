#include "platform/XmlReader.h"

#include <expat.h>

#include <climits>
#include <memory>
#include <new>

#include "platform/Text.h"

namespace orv {
namespace {

struct TParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using TParser = std::unique_ptr<XML_ParserStruct, TParserFree>;

bool IsWhitespaceOnly(std::string_view s) {
  for (const char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace

// Builds a document's tree from expat's events. Text is gathered until the
// next piece of markup, so a run of text split by expat (at a reference or a
// buffer edge) becomes one node, while a comment or processing instruction
// ends it as it ends any other text.
class TXmlTreeBuilder {
 public:
  TXmlTreeBuilder(XML_Parser parser, TXmlDocument& document) : parser_(parser), document_(document) {
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &StartElement, &EndElement);
    XML_SetCharacterDataHandler(parser, &CharacterData);
    XML_SetCdataSectionHandler(parser, &StartCdata, &EndCdata);
    XML_SetCommentHandler(parser, &Comment);
    XML_SetProcessingInstructionHandler(parser, &ProcessingInstruction);
    XML_SetStartDoctypeDeclHandler(parser, &StartDoctype);
  }

 private:
  static TXmlTreeBuilder& Self(void* userData) { return *static_cast<TXmlTreeBuilder*>(userData); }

  static void XMLCALL StartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    TXmlTreeBuilder& self = Self(userData);
    self.FlushText();
    TXmlNode& node = self.AddNode(TXmlNode::TKind::Element);
    node.name_ = name;
    for (const XML_Char** a = attributes; *a; a += 2) node.attributes_.emplace_back(a[0], a[1]);
    self.open_.push_back(&node);
  }

  static void XMLCALL EndElement(void* userData, const XML_Char*) {
    TXmlTreeBuilder& self = Self(userData);
    self.FlushText();
    self.open_.pop_back();
  }

  static void XMLCALL CharacterData(void* userData, const XML_Char* s, int length) {
    TXmlTreeBuilder& self = Self(userData);
    if (self.cdata_) {
      self.cdata_->value_.append(s, static_cast<size_t>(length));
    } else {
      self.text_.append(s, static_cast<size_t>(length));
    }
  }

  static void XMLCALL StartCdata(void* userData) {
    TXmlTreeBuilder& self = Self(userData);
    self.FlushText();
    self.cdata_ = &self.AddNode(TXmlNode::TKind::CData);
  }

  static void XMLCALL EndCdata(void* userData) { Self(userData).cdata_ = nullptr; }

  static void XMLCALL Comment(void* userData, const XML_Char*) { Self(userData).FlushText(); }

  static void XMLCALL ProcessingInstruction(void* userData, const XML_Char*, const XML_Char*) {
    Self(userData).FlushText();
  }

  // No document type declaration is read: nothing declared, nothing loaded.
  static void XMLCALL StartDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    XML_StopParser(Self(userData).parser_, XML_FALSE);
  }

  // A node under the open element (or the root when none is open).
  TXmlNode& AddNode(TXmlNode::TKind kind) {
    TXmlNode& node = document_.nodes_.emplace_back();
    node.kind_ = kind;
    if (!open_.empty()) open_.back()->children_.push_back(&node);
    return node;
  }

  void FlushText() {
    // Outside the root expat lets through only whitespace, which is no node.
    if (!text_.empty() && !open_.empty() && !IsWhitespaceOnly(text_)) AddNode(TXmlNode::TKind::Text).value_ = text_;
    text_.clear();
  }

  XML_Parser parser_;
  TXmlDocument& document_;
  std::vector<TXmlNode*> open_;  // the elements not yet closed, innermost last
  std::string text_;             // text since the last markup
  TXmlNode* cdata_ = nullptr;    // the CDATA section being read
};

std::string TXmlNode::TextContent() const {
  if (kind_ != TKind::Element) return value_;
  std::string out;
  // Depth-first, in document order: each entry is an element and the index of
  // its next child to visit.
  std::vector<std::pair<const TXmlNode*, size_t>> pending{{this, 0}};
  while (!pending.empty()) {
    auto& [element, next] = pending.back();
    if (next == element->children_.size()) {
      pending.pop_back();
      continue;
    }
    const TXmlNode* child = element->children_[next++];
    if (child->kind_ == TKind::Element) {
      pending.emplace_back(child, 0);
    } else {
      out += child->value_;
    }
  }
  return out;
}

bool TXmlDocument::Parse(std::string_view text) {
  nodes_.clear();
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  // The request has been decoded from UTF-8 already: the declared encoding
  // must not change how it is read.
  const TParser parser(XML_ParserCreate("UTF-8"));
  if (!parser) throw std::bad_alloc();
  TXmlTreeBuilder builder(parser.get(), *this);  // registers itself with the parser
  const bool ok = XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  if (!ok || nodes_.empty()) {
    nodes_.clear();
    return false;
  }
  return true;
}

std::string AttributeIgnoreCase(const TXmlNode& node, std::string_view name) {
  for (const auto& [attributeName, value] : node.Attributes()) {
    if (EqualsIgnoreCase(attributeName, name)) return TrimCopy(value);
  }
  return {};
}

std::optional<std::string> ChildText(const TXmlNode& root, size_t position) {
  const TXmlNode* child = root.Child(position);
  if (!child) return std::nullopt;
  return child->TextContent();
}

}  // namespace orv

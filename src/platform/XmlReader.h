// The XML reader the request handlers use (expat underneath).
//
// Only well-formed XML 1.0 is read: two root elements, text after the root, a
// duplicate attribute, a lone "&", "]]>" in text, a control character, a
// character reference naming no XML character (&#0;, a surrogate, anything
// above U+10FFFF), an undefined entity, "--" in a comment, a declaration that
// does not open the text, and every other fault of form make Parse fail; the
// handlers then answer nothing. So every text the reader gives out is UTF-8
// holding XML characters only.
//
// A document type declaration is refused as well, internal subset or not. A
// PMS never sends one, and without it there is nothing to expand and nothing
// external to load: no entity declaration, no external DTD, no external
// entity, no billion laughs. Only the five predefined entities and numeric
// character references are resolved.
//
// The text is read as UTF-8 whatever its declaration says. A leading byte
// order mark, the declaration, comments and processing instructions are
// allowed and are not nodes; whitespace-only text between elements is not a
// node either. Line ends read as "\n"; attribute values are normalised as XML
// says (a tab or line end becomes a blank).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

class TXmlNode {
 public:
  enum class TKind { Element, Text, CData };

  TKind Kind() const { return kind_; }
  // An element's name; empty for text.
  const std::string& Name() const { return name_; }
  // A text or CDATA node's characters; empty for an element.
  const std::string& Value() const { return value_; }
  // An element's attributes, in document order, as (name, value).
  const std::vector<std::pair<std::string, std::string>>& Attributes() const { return attributes_; }
  // The child nodes in document order: elements, text and CDATA sections.
  size_t ChildCount() const { return children_.size(); }
  // The child at the position counted from 0; null beyond the last.
  const TXmlNode* Child(size_t position) const {
    return position < children_.size() ? children_[position] : nullptr;
  }
  // The text of every text and CDATA node below, in document order (the
  // node's own value for text and CDATA). Walks without recursion: a request
  // may nest elements thousands deep and a connection's thread has a small stack.
  std::string TextContent() const;

 private:
  friend class TXmlDocument;
  friend class TXmlTreeBuilder;
  TKind kind_ = TKind::Element;
  std::string name_;
  std::string value_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::vector<const TXmlNode*> children_;  // owned by the document
};

class TXmlDocument {
 public:
  TXmlDocument() = default;
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // False when the text is not a well-formed document (see above); the
  // document is then empty.
  bool Parse(std::string_view text);
  // The root element. Only valid after a successful Parse.
  const TXmlNode& Root() const { return nodes_.front(); }

 private:
  friend class TXmlTreeBuilder;
  // Every node of the tree, the root first. Kept flat so that neither
  // building nor freeing a deep tree recurses.
  std::deque<TXmlNode> nodes_;
};

// The attribute's value, its name matched without regard to case, trimmed of
// characters of code 32 and below. Empty when absent.
std::string AttributeIgnoreCase(const TXmlNode& node, std::string_view name);

// The text content of the root's child node at the position (counted from 0
// in document order, whatever the child's name or kind); no value when the
// position lies beyond the last child.
std::optional<std::string> ChildText(const TXmlNode& root, size_t position);

}  // namespace orv

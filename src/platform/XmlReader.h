// The XML reader the request handlers use (pugixml underneath).
//
// Text is parsed as UTF-8 whatever its declaration says; whitespace-only text
// between elements is not a child; no DTD entity is ever expanded. The five
// predefined entities and numeric character references are resolved.
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace orv {

class TXmlDocument {
 public:
  // False when the text is not well-formed or holds no element.
  bool Parse(std::string_view text);
  // The document's first element.
  pugi::xml_node Root() const { return doc_.document_element(); }

 private:
  pugi::xml_document doc_;
};

// The attribute's value, its name matched without regard to case, trimmed of
// characters of code 32 and below. Empty when absent.
std::string AttributeIgnoreCase(pugi::xml_node node, std::string_view name);

// The text content of the root's child node at the position (counted from 0
// in document order, whatever the child's name or kind); no value when the
// position lies beyond the last child.
std::optional<std::string> ChildText(pugi::xml_node root, size_t position);

}  // namespace orv

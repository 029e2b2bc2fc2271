#include "platform/XmlReader.h"

#include "platform/Text.h"

namespace orv {
namespace {

// The text of every descendant in document order. Walks the tree without
// recursion: a request may nest elements thousands deep, and a connection's
// thread has a small stack.
void AppendText(pugi::xml_node node, std::string& out) {
  pugi::xml_node current = node.first_child();
  while (current && current != node) {
    const pugi::xml_node_type type = current.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) out += current.value();
    if (type == pugi::node_element && current.first_child()) {
      current = current.first_child();
      continue;
    }
    while (current != node && !current.next_sibling()) current = current.parent();
    if (current != node) current = current.next_sibling();
  }
}

}  // namespace

bool TXmlDocument::Parse(std::string_view text) {
  // parse_default resolves entities and character references; the doctype is
  // skipped, so nothing it declares can ever be expanded.
  const pugi::xml_parse_result result =
      doc_.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  return result && doc_.document_element();
}

std::string AttributeIgnoreCase(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes()) {
    if (EqualsIgnoreCase(a.name(), name)) return TrimCopy(a.value());
  }
  return {};
}

std::optional<std::string> ChildText(pugi::xml_node root, size_t position) {
  size_t i = 0;
  for (pugi::xml_node child : root.children()) {
    if (i++ != position) continue;
    if (child.type() == pugi::node_element) {
      std::string out;
      AppendText(child, out);
      return out;
    }
    return std::string(child.value());
  }
  return std::nullopt;
}

}  // namespace orv

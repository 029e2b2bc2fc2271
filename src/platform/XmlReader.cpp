#include "platform/XmlReader.h"

#include "platform/Text.h"

namespace orv {
namespace {

void AppendText(pugi::xml_node node, std::string& out) {
  for (pugi::xml_node child : node.children()) {
    switch (child.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata: out += child.value(); break;
      case pugi::node_element: AppendText(child, out); break;
      default: break;
    }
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

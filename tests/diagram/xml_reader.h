// A strict reader of the XML our writers produce (the SVG diagrams, the grammar book), for
// tests: elements, attributes, character data, the five predefined entities and numeric
// references, comments, a DOCTYPE line. Anything else, or a tag that does not close what it
// should, is an error with its offset: the document is then not well-formed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ormile::test {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<XmlElement>> children;
  std::string text;  // all character data directly inside, entities resolved
  const XmlElement* parent = nullptr;

  const std::string* attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes)
      if (k == key) return &v;
    return nullptr;
  }
  // Every element below this one (depth first, in document order) named `n` ("" for all).
  void collect(std::string_view n, std::vector<const XmlElement*>& out) const {
    for (const auto& c : children) {
      if (n.empty() || c->name == n) out.push_back(c.get());
      c->collect(n, out);
    }
  }
  std::vector<const XmlElement*> all(std::string_view n) const {
    std::vector<const XmlElement*> out;
    collect(n, out);
    return out;
  }
};

struct XmlDocument {
  std::unique_ptr<XmlElement> root;
  std::string error;  // empty: well-formed
  size_t errorAt = 0;
};

XmlDocument parseXml(std::string_view text);

}  // namespace ormile::test

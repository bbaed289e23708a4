// The element scan: one pass over the body, the positions of the stretches it finds.
#include "bnf/element_scan.h"

#include <algorithm>

#include "base/text.h"

namespace ormile::bnf {

std::vector<ElementSpan> findElementSpans(std::string_view bodyText) {
  std::vector<ElementSpan> spans;
  const std::string_view body = base::rtrim(bodyText);
  // Positions count from 0 here; p = e + 2 is the rule, not an off-by-one.
  size_t p = 0;
  while (p < body.size()) {
    size_t s = body.find('<', p);
    if (s == std::string_view::npos) break;
    size_t e = body.find('>', s + 1);
    if (e == std::string_view::npos) break;
    spans.push_back({s, e + 1});
    p = e + 2;
  }
  return spans;
}

std::string elementText(std::string_view bodyText, const ElementSpan& span) {
  if (span.begin >= bodyText.size() || span.end <= span.begin) return {};
  return std::string(bodyText.substr(span.begin, std::min(span.end - span.begin, kElementWidth)));
}

std::vector<std::string> findElements(std::string_view bodyText) {
  std::vector<std::string> elements;
  for (const ElementSpan& span : findElementSpans(bodyText))
    elements.push_back(elementText(bodyText, span));
  return elements;
}

}  // namespace ormile::bnf

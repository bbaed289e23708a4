/*
 * Parses XML text into an XmlElement tree in one pass, with a cursor over the string that stops at
 * the first error. read() skips the prolog (declaration, comments, DOCTYPE), has element() parse
 * the one root element recursively, then allows only blanks and comments after it. Every helper
 * shares the cursor p_, the flag ok_ and the first error message. Once ok_ is false the loops stop
 * and later failures are dropped, so the reported offset is where parsing stopped. parseXml builds
 * one Reader for each call.
 */
#include "tests/diagram/xml_reader.h"

#include <cctype>

namespace ormile::test {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {}

  // On failure the partial tree is dropped and the first message is returned with the cursor
  // offset. The caller therefore gets either a root or an error, never both.
  XmlDocument read() {
    XmlDocument doc;
    skipProlog();
    if (ok_) {
      doc.root = element(nullptr);
      skipMisc();
      if (ok_ && p_ != t_.size()) fail("text after the root element");
    }
    if (!ok_) {
      doc.root.reset();
      doc.error = error_;
      doc.errorAt = p_;
    }
    return doc;
  }

 private:
  // Only the first message is kept because callers often fail again on the way out. For example,
  // when chars() fails inside an attribute value, element() then calls fail("an unterminated
  // value"), which would otherwise hide the real cause.
  void fail(std::string why) {
    if (ok_) error_ = std::move(why);
    ok_ = false;
  }
  // substr clamps at the end of the text, so near the end the comparison is against a shorter view
  // and is simply false.
  bool starts(std::string_view s) const { return t_.substr(p_, s.size()) == s; }
  void blanks() {
    while (p_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[p_]))) ++p_;
  }
  // On success the cursor lands just past the first occurrence of end. Without one, the cursor
  // stays put and the reader fails.
  void skipTo(std::string_view end) {
    size_t e = t_.find(end, p_);
    if (e == std::string_view::npos) return fail("unterminated " + std::string(end));
    p_ = e + end.size();
  }
  void skipMisc() {
    while (ok_) {
      blanks();
      if (starts("<!--"))
        skipTo("-->");
      else
        break;
    }
  }
  void skipProlog() {
    blanks();
    if (starts("<?xml")) skipTo("?>");
    skipMisc();
    if (starts("<!DOCTYPE")) skipTo(">");
    skipMisc();
  }
  // Any run of letters, digits and - _ : . counts as a name, with no rule for the first character.
  // An empty run fails but still returns "", so callers must check ok_ before trusting the result.
  std::string name() {
    size_t b = p_;
    while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '-' ||
                              t_[p_] == '_' || t_[p_] == ':' || t_[p_] == '.'))
      ++p_;
    if (b == p_) fail("a name expected");
    return std::string(t_.substr(b, p_ - b));
  }
  // Character data up to `stop`, entities resolved.
  std::string chars(char stop) {
    std::string out;
    while (ok_ && p_ < t_.size() && t_[p_] != stop) {
      char c = t_[p_];
      // In content the loop already stops at '<'. Inside a quoted attribute value, a '<' is an
      // error instead.
      if (c == '<' && stop != '<') return fail("\"<\" in an attribute value"), out;
      if (c == '&') {
        size_t e = t_.find(';', p_);
        // The ';' must lie within 10 characters of the '&'. In "&amp;", e - p_ is 4; a lone '&'
        // followed by ordinary text fails here.
        if (e == std::string_view::npos || e - p_ > 10) return fail("a bare \"&\""), out;
        std::string_view ent = t_.substr(p_ + 1, e - p_ - 1);
        if (ent == "amp")
          out += '&';
        else if (ent == "lt")
          out += '<';
        else if (ent == "gt")
          out += '>';
        else if (ent == "quot")
          out += '"';
        else if (ent == "apos")
          out += '\'';
        else if (ent.size() > 1 && ent[0] == '#') {
          // "&#65;" and "&#x41;" both give 65, which is appended as 'A'. Values of 0x80 and up
          // become '?', since one byte is appended per reference.
          unsigned long v = ent[1] == 'x' ? std::stoul(std::string(ent.substr(2)), nullptr, 16)
                                          : std::stoul(std::string(ent.substr(1)));
          if (v < 0x80)
            out += char(v);
          else
            out += '?';
        } else {
          return fail("an unknown entity &" + std::string(ent) + ";"), out;
        }
        // Skips past the ';', so resolved characters never reach the control-character check
        // below.
        p_ = e + 1;
        continue;
      }
      // Tab, newline and carriage return are the only control characters allowed through.
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
        return fail("a control character"), out;
      out += c;
      ++p_;
    }
    return out;
  }
  // Returns the element only when its closing tag matched, and nullptr after any failure. parent
  // is set before parsing so children can point back to it; it is null for the root.
  std::unique_ptr<XmlElement> element(const XmlElement* parent) {
    auto e = std::make_unique<XmlElement>();
    e->parent = parent;
    if (!starts("<")) return fail("an element expected"), nullptr;
    ++p_;
    e->name = name();
    while (ok_) {
      blanks();
      // "/>" ends an empty element at once, leaving its text and children empty.
      if (starts("/>")) {
        p_ += 2;
        return e;
      }
      if (starts(">")) {
        ++p_;
        break;
      }
      std::string key = name();
      blanks();
      if (!starts("=")) return fail("\"=\" expected after " + key), nullptr;
      ++p_;
      blanks();
      if (p_ >= t_.size() || (t_[p_] != '"' && t_[p_] != '\''))
        return fail("a quote expected"), nullptr;
      char q = t_[p_++];
      std::string value = chars(q);
      // When chars() stops normally, the cursor sits on the matching closing quote, which the next
      // line steps over.
      if (!ok_ || p_ >= t_.size()) return fail("an unterminated value"), nullptr;
      ++p_;
      // Attributes keep their order of appearance; a key seen twice fails.
      for (const auto& a : e->attributes)
        if (a.first == key) return fail("attribute " + key + " twice"), nullptr;
      e->attributes.emplace_back(key, value);
    }
    while (ok_) {
      // Text is accumulated across children and comments, so "<a>x<b/>y</a>" gives a.text == "xy".
      e->text += chars('<');
      if (!ok_) break;
      if (p_ >= t_.size()) return fail("<" + e->name + "> never closed"), nullptr;
      if (starts("<!--")) {
        skipTo("-->");
      } else if (starts("</")) {
        p_ += 2;
        std::string n = name();
        blanks();
        // The closing name must match exactly. Blanks may come before '>', but not between "</"
        // and the name.
        if (n != e->name) return fail("</" + n + "> closes <" + e->name + ">"), nullptr;
        if (!starts(">")) return fail("\">\" expected"), nullptr;
        ++p_;
        return e;
      } else {
        // The child points to *e, which stays at the same address because only the unique_ptr
        // moves.
        auto child = element(e.get());
        if (!ok_) break;
        e->children.push_back(std::move(child));
      }
    }
    // Reached only after a failure inside the content loop.
    return nullptr;
  }

  // A view into the caller's text, which must outlive the Reader; parseXml keeps the Reader only
  // for the call.
  std::string_view t_;
  size_t p_ = 0;
  bool ok_ = true;
  std::string error_;
};

}  // namespace

XmlDocument parseXml(std::string_view text) {
  return Reader(text).read();
}

}  // namespace ormile::test

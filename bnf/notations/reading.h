// What the readers of the notations share: the text as Windows-1252 lines, and the small
// scans every reader needs. Internal to bnf/notations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ormile::bnf::reading {

// The text as Windows-1252 lines (line i + 1 of the text is lines[i]), carriage returns at
// line ends dropped; `lossy` the 1-based lines with characters that have no single-byte form.
struct Lines {
  std::vector<std::string> lines;
  std::vector<int> lossy;
};
Lines splitLines(std::string_view utf8Text);

// The whole text as Windows-1252 with "\n" line ends, and its lossy lines.
struct Text {
  std::string text;
  std::vector<int> lossy;
};
Text toCp1252(std::string_view utf8Text);

inline bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// A letter of Windows-1252 above ASCII (accented letters, "Œ", "ß", ...).
inline bool isHighLetter(unsigned char c) {
  return c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E ||
         c == 0x9F || c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}
std::string_view trimBlanks(std::string_view s);
std::string_view trimTrailing(std::string_view s);

// "6.4 <value specification> and <target specification>": digit groups joined by dots at
// the start of the line, blanks, and a title that starts with a letter or "<" (so that a
// line such as "0 | 1 | 2" is no heading). The number and the title, trimmed.
bool splitHeading(std::string_view line, std::string_view& number, std::string_view& title);

// "line N: " for messages.
std::string atLine(int line);

// The body as kept: lines that hold nothing but blanks dropped, trailing blanks of each line
// and blank lines at either end gone, the first line's leading blanks too.
std::string tidyBody(std::string_view text);

}  // namespace ormile::bnf::reading

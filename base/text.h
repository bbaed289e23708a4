// Text conventions shared by every layer: the record buffers hold single-byte Windows-1252
// text, the files and the screen hold Unicode (UTF-8). Keys compare text without regard to
// letter case and without trailing blanks: they compare the texts' key forms, code point by
// code point. Thread-safe: pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ormile::base {

// Windows-1252 bytes to UTF-8. Every byte has a form (the five unassigned bytes map to the
// C1 controls of the same value, as the system's code page does).
std::string cp1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252. A character without a single-byte form becomes '?' and sets
// *lossy (when given); malformed UTF-8 is taken byte by byte.
std::string utf8ToCp1252(std::string_view utf8, bool* lossy = nullptr);

// True when every character of the UTF-8 text has a single-byte form.
bool fitsCp1252(std::string_view utf8);

// Upper case of a Windows-1252 byte (letters of the code page, accented ones included).
unsigned char upper1252(unsigned char c);

// The key form of a UTF-8 text, exactly as the table files compute it in SQL (see
// data/store/FORMAT.md): ASCII letters upper-cased, the other lower-case letters of
// Windows-1252 replaced by their upper case, trailing blanks (' ') dropped. Every other
// byte is kept as it is, malformed UTF-8 included. Key forms compare as plain bytes, which
// for UTF-8 is the order of code points.
std::string keyFormUtf8(std::string_view utf8);

// The lower-case letters of Windows-1252 outside ASCII with their upper case, both as UTF-8:
// the replacements of the key form after ASCII upper-casing.
struct CaseFold {
  const char* lower;
  const char* upper;
};
std::span<const CaseFold> nonAsciiCaseFolds();

// Key comparison of two Windows-1252 texts: the order of their key forms (letter case and
// trailing blanks ignored; characters compare by code point once upper-cased).
int compareKeyText(std::string_view a, std::string_view b);

// Key comparison of two UTF-8 texts (the files' form): the order of their key forms.
int compareKeyTextUtf8(std::string_view a, std::string_view b);

std::string_view rtrim(std::string_view s);

// Replaces every "|" by a line break, as message texts are shown.
std::string barsToLines(std::string_view text);

}  // namespace ormile::base

// Windows-1252 <-> UTF-8 conversion and the key forms of the record store.
#include "base/text.h"

#include <array>
#include <cstdint>

namespace ormile::base {
namespace {

// Unicode code points of the bytes 0x80..0x9F; the rest map to themselves.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t toUnicode(unsigned char c) {
  return (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : char32_t(c);
}

// Returns -1 when the code point has no single-byte form.
int fromUnicode(char32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return int(u);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return 0x80 + i;
  return -1;
}

void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out.push_back(char(u));
  } else if (u < 0x800) {
    out.push_back(char(0xC0 | (u >> 6)));
    out.push_back(char(0x80 | (u & 0x3F)));
  } else {
    out.push_back(char(0xE0 | (u >> 12)));
    out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(char(0x80 | (u & 0x3F)));
  }
}

// Decodes one UTF-8 character at s[i], advancing i. Malformed input yields the byte itself.
char32_t decodeUtf8(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = (b0 >= 0xF0) ? 4 : (b0 >= 0xE0) ? 3 : (b0 >= 0xC0) ? 2 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return b0;
  }
  char32_t u = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return b0;
    }
    u = (u << 6) | (b & 0x3F);
  }
  i += len;
  return u;
}

}  // namespace

namespace {
bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

std::string cp1252ToUtf8(std::string_view bytes) {
  if (isAscii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) appendUtf8(out, toUnicode(static_cast<unsigned char>(ch)));
  return out;
}

std::string utf8ToCp1252(std::string_view utf8, bool* lossy) {
  if (isAscii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t u = decodeUtf8(utf8, i);
    int b = fromUnicode(u);
    if (b < 0) {
      if (lossy) *lossy = true;
      b = '?';
    }
    out.push_back(char(b));
  }
  return out;
}

bool fitsCp1252(std::string_view utf8) {
  bool lossy = false;
  utf8ToCp1252(utf8, &lossy);
  return !lossy;
}

unsigned char upper1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  switch (c) {
    case 0x9A:
      return 0x8A;  // s caron
    case 0x9C:
      return 0x8C;  // oe
    case 0x9E:
      return 0x8E;  // z caron
    case 0xFF:
      return 0x9F;  // y diaeresis
    default:
      break;
  }
  if (c >= 0xE0 && c != 0xF7) return c - 32;
  return c;
}

namespace {

constexpr CaseFold kFolds[] = {
    {"\xC3\xA0", "\xC3\x80"},  // U+00E0 -> U+00C0
    {"\xC3\xA1", "\xC3\x81"},  // U+00E1 -> U+00C1
    {"\xC3\xA2", "\xC3\x82"},  // U+00E2 -> U+00C2
    {"\xC3\xA3", "\xC3\x83"},  // U+00E3 -> U+00C3
    {"\xC3\xA4", "\xC3\x84"},  // U+00E4 -> U+00C4
    {"\xC3\xA5", "\xC3\x85"},  // U+00E5 -> U+00C5
    {"\xC3\xA6", "\xC3\x86"},  // U+00E6 -> U+00C6
    {"\xC3\xA7", "\xC3\x87"},  // U+00E7 -> U+00C7
    {"\xC3\xA8", "\xC3\x88"},  // U+00E8 -> U+00C8
    {"\xC3\xA9", "\xC3\x89"},  // U+00E9 -> U+00C9
    {"\xC3\xAA", "\xC3\x8A"},  // U+00EA -> U+00CA
    {"\xC3\xAB", "\xC3\x8B"},  // U+00EB -> U+00CB
    {"\xC3\xAC", "\xC3\x8C"},  // U+00EC -> U+00CC
    {"\xC3\xAD", "\xC3\x8D"},  // U+00ED -> U+00CD
    {"\xC3\xAE", "\xC3\x8E"},  // U+00EE -> U+00CE
    {"\xC3\xAF", "\xC3\x8F"},  // U+00EF -> U+00CF
    {"\xC3\xB0", "\xC3\x90"},  // U+00F0 -> U+00D0
    {"\xC3\xB1", "\xC3\x91"},  // U+00F1 -> U+00D1
    {"\xC3\xB2", "\xC3\x92"},  // U+00F2 -> U+00D2
    {"\xC3\xB3", "\xC3\x93"},  // U+00F3 -> U+00D3
    {"\xC3\xB4", "\xC3\x94"},  // U+00F4 -> U+00D4
    {"\xC3\xB5", "\xC3\x95"},  // U+00F5 -> U+00D5
    {"\xC3\xB6", "\xC3\x96"},  // U+00F6 -> U+00D6
    {"\xC3\xB8", "\xC3\x98"},  // U+00F8 -> U+00D8
    {"\xC3\xB9", "\xC3\x99"},  // U+00F9 -> U+00D9
    {"\xC3\xBA", "\xC3\x9A"},  // U+00FA -> U+00DA
    {"\xC3\xBB", "\xC3\x9B"},  // U+00FB -> U+00DB
    {"\xC3\xBC", "\xC3\x9C"},  // U+00FC -> U+00DC
    {"\xC3\xBD", "\xC3\x9D"},  // U+00FD -> U+00DD
    {"\xC3\xBE", "\xC3\x9E"},  // U+00FE -> U+00DE
    {"\xC3\xBF", "\xC5\xB8"},  // U+00FF -> U+0178
    {"\xC5\xA1", "\xC5\xA0"},  // U+0161 -> U+0160
    {"\xC5\x93", "\xC5\x92"},  // U+0153 -> U+0152
    {"\xC5\xBE", "\xC5\xBD"},  // U+017E -> U+017D
};

// The code point a Windows-1252 byte has in a key form.
char32_t keyCodePoint(unsigned char c) {
  return toUnicode(upper1252(c));
}

}  // namespace

std::span<const CaseFold> nonAsciiCaseFolds() {
  return kFolds;
}

std::string keyFormUtf8(std::string_view utf8) {
  std::string out;
  out.resize(rtrim(utf8).size());
  size_t n = out.size();
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b >= 'a' && b <= 'z') {
      out[i] = char(b - 32);
      continue;
    }
    out[i] = char(b);
    if ((b != 0xC3 && b != 0xC5) || i + 1 == n) continue;
    // The folds replace two bytes by two bytes, and no replacement makes a new match: one
    // pass from the left gives what SQLite's nested replace() calls give.
    auto c = static_cast<unsigned char>(utf8[i + 1]);
    unsigned char lead = b, trail = c;
    if (b == 0xC3 && c >= 0xA0 && c <= 0xBE && c != 0xB7) {
      trail = c - 0x20;
    } else if (b == 0xC3 && c == 0xBF) {
      lead = 0xC5;  // y diaeresis -> U+0178
      trail = 0xB8;
    } else if (b == 0xC5 && (c == 0xA1 || c == 0x93 || c == 0xBE)) {
      trail = c - 1;  // s caron, oe, z caron
    } else {
      continue;
    }
    out[i] = char(lead);
    out[++i] = char(trail);
  }
  return out;
}

int compareKeyText(std::string_view a, std::string_view b) {
  a = rtrim(a);
  b = rtrim(b);
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char32_t x = keyCodePoint(static_cast<unsigned char>(a[i]));
    char32_t y = keyCodePoint(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareKeyTextUtf8(std::string_view a, std::string_view b) {
  int r = keyFormUtf8(a).compare(keyFormUtf8(b));
  return (r > 0) - (r < 0);
}

std::string_view rtrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string barsToLines(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '|') c = '\n';
  return out;
}

}  // namespace ormile::base

#include <gtest/gtest.h>

#include "base/text.h"

namespace ormile::base {
namespace {

TEST(Text, Cp1252RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(char(b));
  bool lossy = false;
  EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all), &lossy), all);
  EXPECT_FALSE(lossy);
  EXPECT_EQ(cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
  EXPECT_EQ(cp1252ToUtf8("\xE9"), "\xC3\xA9");      // e acute
}

TEST(Text, CharacterWithoutSingleByteFormIsMarkedNotDropped) {
  bool lossy = false;
  EXPECT_EQ(utf8ToCp1252("a\xE2\x88\x9E"
                         "b",
                         &lossy),
            "a?b");  // infinity sign
  EXPECT_TRUE(lossy);
  EXPECT_FALSE(fitsCp1252("\xE2\x88\x9E"));
  EXPECT_TRUE(fitsCp1252("caf\xC3\xA9"));
}

TEST(Text, KeyComparisonIgnoresCaseAndTrailingBlanks) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"<query>", "<QUERY>", 0},
      {"<query>   ", "<query>", 0},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {" a", "a", -1},                // leading blanks count
      {"\xE9t\xE9", "\xC9T\xC9", 0},  // accented letters of the code page fold too
      {"A_B", "AAB", 1},              // letters compare as upper case: '_' sorts after 'A'
      {"\232a", "\212A", 0},          // s caron folds to S caron (9Ah, 8Ah)
      {"\x80", "\xFF", 1},            // 80h-9Fh by code point: the euro sign after y diaeresis
  };
  for (const auto& c : cases) {
    int r = compareKeyText(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    int u = compareKeyTextUtf8(cp1252ToUtf8(c.a), cp1252ToUtf8(c.b));
    EXPECT_EQ((u > 0) - (u < 0), c.sign) << "utf8: " << c.a << " vs " << c.b;
  }
}

TEST(Text, KeyFormIsWhatTheFilesComputeInSql) {
  struct Case {
    const char* utf8;
    const char* key;
  } cases[] = {
      {"<query spec>  ", "<QUERY SPEC>"},
      {" a\t", " A\t"},                // leading blanks and other white space stay
      {"caf\xC3\xA9", "CAF\xC3\x89"},  // e acute
      {"\xC3\xBF", "\xC5\xB8"},        // y diaeresis -> U+0178
      {"\xC5\xA1\xC5\x93\xC5\xBE", "\xC5\xA0\xC5\x92\xC5\xBD"},  // s caron, oe, z caron
      {"\xC3\xB7\xC3\x9F\xC2\xB5", "\xC3\xB7\xC3\x9F\xC2\xB5"},  // division sign, sharp s, micro
      {"\xCE\xB1\xE2\x88\x9E", "\xCE\xB1\xE2\x88\x9E"},  // beyond the code page: as they are
      {"x\xC3", "X\xC3"},                                // malformed UTF-8 is kept byte for byte
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(keyFormUtf8(c.utf8), c.key) << c.utf8;
  // The SQL side's replacements and the code page's upper case agree with the key form.
  for (const CaseFold& f : nonAsciiCaseFolds()) EXPECT_EQ(keyFormUtf8(f.lower), f.upper);
  for (int b = 1; b < 256; ++b) {
    std::string one(1, char(b));
    EXPECT_EQ(keyFormUtf8(cp1252ToUtf8(one)),
              b == ' '
                  ? ""
                  : cp1252ToUtf8(std::string(1, char(upper1252(static_cast<unsigned char>(b))))))
        << b;
  }
}

}  // namespace
}  // namespace ormile::base

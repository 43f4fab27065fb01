// The "C" locale character classes and case mapping of ascii.h, checked
// byte for byte against <cctype> (the program never sets a locale).

#include "dovrbase/ascii.h"

#include <gtest/gtest.h>

#include <cctype>

namespace dovrbase {
namespace {

TEST(Ascii, AgreesWithTheCLocaleForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(IsAsciiLetter(c), std::isalpha(b) != 0);
    EXPECT_EQ(IsAsciiUpper(c), std::isupper(b) != 0);
    EXPECT_EQ(IsAsciiLower(c), std::islower(b) != 0);
    EXPECT_EQ(IsAsciiDigit(c), std::isdigit(b) != 0);
    EXPECT_EQ(IsAsciiLetterOrDigit(c), std::isalnum(b) != 0);
    EXPECT_EQ(IsAsciiSpace(c), std::isspace(b) != 0);
    EXPECT_EQ(static_cast<unsigned char>(LowerAscii(c)), std::tolower(b));
    EXPECT_EQ(static_cast<unsigned char>(UpperAscii(c)), std::toupper(b));
  }
}

TEST(Ascii, EqualNoCaseComparesExactlyNCharacters) {
  EXPECT_TRUE(EqualNoCaseAscii("Fsum(", "FSUMX", 4));
  EXPECT_FALSE(EqualNoCaseAscii("Fsum(", "FSUMX", 5));
  EXPECT_TRUE(EqualNoCaseAscii("a\0b", "A\0B", 3));  // a NUL does not end the run
  EXPECT_FALSE(EqualNoCaseAscii("[", "{", 1));        // only letters fold
  EXPECT_FALSE(EqualNoCaseAscii("\xC4", "\xE4", 1));  // nor bytes above 127
  EXPECT_TRUE(EqualNoCaseAscii("x", "y", 0));
}

}  // namespace
}  // namespace dovrbase

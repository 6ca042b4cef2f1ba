#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/Utf16.h"

namespace {

struct Utf16Case {
    std::string utf8;
    std::u16string utf16;
};

// Readable case names in the test list.
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.utf8.size() << " bytes"; }

class Utf16Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Test, ConvertsLikeTheSystemCall) {
    const Utf16Case& c = GetParam();
#if defined(_WIN32)
    // Here the system converts; implementations differ in how many
    // replacements an encoded surrogate gets, never in giving only those.
    if (c.utf8 == "\xED\xA0\x80") {
        std::u16string converted = platform::Utf8ToUtf16(c.utf8.data(), c.utf8.size());
        EXPECT_FALSE(converted.empty());
        EXPECT_EQ(converted.find_first_not_of(u'\uFFFD'), std::u16string::npos);
        return;
    }
#endif
    EXPECT_EQ(platform::Utf8ToUtf16(c.utf8.data(), c.utf8.size()), c.utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf16Test,
    ::testing::Values(Utf16Case{"net.dll", u"net.dll"}, Utf16Case{"", u""},
                      Utf16Case{"caf\xC3\xA9", u"caf\u00E9"},              // two bytes
                      Utf16Case{"\xE2\x82\xAC", u"\u20AC"},                // three bytes
                      Utf16Case{"\xF0\x9F\x98\x80", u"\U0001F600"},        // surrogate pair
                      Utf16Case{"a\xFF" "b", u"a\uFFFD" "b"},              // invalid lead
                      Utf16Case{"\xC3", u"\uFFFD"},                        // cut short
                      Utf16Case{"\xE2\x82" "x", u"\uFFFD" "x"},            // broken tail
                      Utf16Case{"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong
                      Utf16Case{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // encoded surrogate
                      Utf16Case{std::string("ab\0cd", 5), u"ab"}));        // ends at NUL

TEST(Utf16RoundTrip, BackToTheSameBytes) {
    const std::string text = "mods/caf\xC3\xA9/\xF0\x9F\x98\x80.dll";
    EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16(text.data(), text.size())), text);
}

}  // namespace

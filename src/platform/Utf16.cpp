/*
 * Converts between UTF-8 and UTF-16 by hand, one code point at a time. Going in, DecodeOne checks
 * and assembles a code point and AppendUtf16 writes it as one unit or a surrogate pair; going
 * back, the loop in Utf16ToUtf8 joins pairs and AppendUtf8 picks the byte length. Malformed input
 * stops neither direction: it turns into U+FFFD and conversion goes on.
 */
#include "platform/Utf16.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the sequence led by `lead`, or 0 when it cannot lead one.
int SequenceLength(unsigned char lead) {
    // C0 and C1 could lead only overlong forms of ASCII, and F5 upward would pass U+10FFFF, so
    // these lead nothing.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Bounds of the second byte, which rule out overlong forms and surrogates.
bool SecondByteValid(unsigned char lead, unsigned char second) {
    // For example, ED A0 would begin U+D800, a surrogate, and F4 90 would begin U+110000, past the
    // last code point.
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    return second >= low && second <= high;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one code point at `i`, advancing `i` past what it consumed.  A
// broken sequence consumes its maximal valid prefix and yields U+FFFD.
char32_t DecodeOne(const unsigned char* s, std::size_t length, std::size_t& i) {
    unsigned char lead = s[i];
    int need = SequenceLength(lead);
    if (need == 0) {
        ++i;
        return kReplacement;
    }
    if (need == 1) {
        ++i;
        return lead;
    }
    // The mask keeps the lead's payload bits: for need 3 it is 0xFF >> 4 = 0x0F, so E2 82 AC
    // builds 0x2, 0x82, then 0x20AC.
    char32_t cp = lead & (0xFF >> (need + 1));
    std::size_t j = i + 1;
    for (int k = 1; k < need; ++k, ++j) {
        bool valid = j < length && (k == 1 ? SecondByteValid(lead, s[j]) : IsContinuation(s[j]));
        if (!valid) {
            // The offending byte is not consumed but decoded afresh: E2 82 41 gives U+FFFD, then
            // "A".
            i = j;
            return kReplacement;
        }
        cp = (cp << 6) | (s[j] & 0x3F);
    }
    i = j;
    return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // Twenty bits remain, ten for each unit: U+1F600 leaves 0xF600, giving D83D and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(const char* bytes, std::size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    std::u16string out;
    // Enough room, since each unit written has used up at least one byte.
    out.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        char32_t cp = DecodeOne(s, length, i);
        if (cp == 0) break;  // the text ends at its first zero unit
        AppendUtf16(out, cp);
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    // Three bytes per unit suffice: a surrogate pair takes four bytes for its two units.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace platform

#pragma once

#include <cstddef>
#include <string>

namespace platform {

// UTF-8 bytes to UTF-16; an invalid sequence becomes U+FFFD and the text
// ends at the first NUL unit, as the system conversion does.
std::u16string Utf8ToUtf16(const char* bytes, std::size_t length);

// UTF-16 back to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace platform

// Conversions between UTF-16 (Win32 paths) and UTF-8 (POSIX paths).
#pragma once

#include "platform/Export.h"

#include <string>

namespace platform {

// False for a null text or an unpaired surrogate.
PLATFORM_EXPORT bool Utf16ToUtf8(const char16_t* text, std::string& out);
// False for bytes that are not UTF-8 (overlong forms and surrogates included).
PLATFORM_EXPORT bool Utf8ToUtf16(const std::string& text, std::u16string& out);

} // namespace platform

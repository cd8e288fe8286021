/*
 * Converts between zero-terminated UTF-16 and UTF-8 one code point at a time, and refuses
 * malformed input instead of substituting characters; after a refusal, out keeps the text
 * converted up to that point.
 */
#include "platform/Utf16.h"

namespace platform {

bool Utf16ToUtf8(const char16_t* text, std::string& out)
{
    out.clear();
    if (!text) return false;
    for (std::size_t i = 0; text[i]; ++i) {
        char32_t c = text[i];
        // A high surrogate must be followed by a low one; at the end of text, text[i + 1] is the
        // terminating zero, which fails this check, so the read stops there.
        if (c >= 0xD800 && c <= 0xDBFF) {
            char32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // E.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        // Up to 0x7F takes one byte, up to 0x7FF two, up to 0xFFFF three, and four above that.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

bool Utf8ToUtf16(const std::string& text, std::u16string& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra;
        char32_t c;
        char32_t least;
        if (lead < 0x80) { extra = 0; c = lead; least = 0; }
        else if ((lead & 0xE0) == 0xC0) { extra = 1; c = lead & 0x1F; least = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; c = lead & 0x0F; least = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; c = lead & 0x07; least = 0x10000; }
        else return false;
        // The extra continuation bytes must all lie after the lead: with two bytes left, a
        // three-byte lead fails because 2 <= 2.
        if (text.size() - i <= static_cast<std::size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        // least refuses overlong forms: C0 80 decodes to 0, which is below 0x80.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            // E.g. 0x1F600 - 0x10000 = 0xF600 splits into 0xD800 + 0x3D and 0xDC00 + 0x200.
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

} // namespace platform

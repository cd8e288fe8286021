/*
 * Parses the extended dialog template form into a DialogTemplate. TemplateReader walks the bytes
 * with one cursor; each typed read first checks the bytes left and keeps only the first failure's
 * message. ParseDialogTemplate reads the header, then the font when the style has DS_SETFONT, then
 * count items through ReadItem, each aligned to 4 bytes counted from the start of the data. On any
 * failure the output is reset to an empty template and the reader's message is copied out, so a
 * caller never gets half a template.
 */
#include "platform/DialogTemplate.h"

namespace platform {

namespace {

// Reads a template front to back; every read is checked against the bytes
// left, and the first failure names what was being read.
class TemplateReader {
public:
    // A null pointer counts as zero bytes, so the first read fails as cut short instead of
    // touching memory.
    TemplateReader(const std::uint8_t* bytes, std::size_t size) : Bytes(bytes), Size(bytes ? size : 0) {}

    bool U8(std::uint8_t& v, const char* what)
    {
        if (!Need(1, what)) return false;
        v = Bytes[At++];
        return true;
    }
    bool U16(std::uint16_t& v, const char* what)
    {
        if (!Need(2, what)) return false;
        // Little-endian: the bytes 0x34 0x12 give 0x1234.
        v = static_cast<std::uint16_t>(Bytes[At] | (Bytes[At + 1] << 8));
        At += 2;
        return true;
    }
    bool U32(std::uint32_t& v, const char* what)
    {
        std::uint16_t low = 0, high = 0;
        if (!U16(low, what) || !U16(high, what)) return false;
        // Low word first: units 0x0001 then 0x0002 make 0x00020001.
        v = low | (std::uint32_t(high) << 16);
        return true;
    }
    bool I16(std::int16_t& v, const char* what)
    {
        std::uint16_t u = 0;
        if (!U16(u, what)) return false;
        v = static_cast<std::int16_t>(u);
        return true;
    }
    bool Text(std::u16string& text, const char* what)
    {
        text.clear();
        for (;;) {
            std::uint16_t unit = 0;
            if (!U16(unit, what)) return false;
            // The terminating zero is consumed but not kept; running out before it fails the whole
            // text.
            if (unit == 0) return true;
            text.push_back(static_cast<char16_t>(unit));
        }
    }
    // 0: none; 0xFFFF and a number; otherwise a text.
    bool Name(TemplateName& name, const char* what)
    {
        name = TemplateName();
        std::uint16_t first = 0;
        if (!U16(first, what)) return false;
        if (first == 0xFFFF) {
            name.IsNumber = true;
            return U16(name.Number, what);
        }
        if (first == 0) return true;
        std::u16string rest;
        if (!Text(rest, what)) return false;
        // The first unit was already read to tell a number from a text, so it goes back in front
        // of the rest.
        name.Text = static_cast<char16_t>(first) + rest;
        return true;
    }
    bool Block(std::vector<std::uint8_t>& out, std::size_t n, const char* what)
    {
        if (!Need(n, what)) return false;
        out.assign(Bytes + At, Bytes + At + n);
        At += n;
        return true;
    }
    bool AlignTo4(const char* what)
    {
        // At offset 18 the pad is (4 - 2) % 4 = 2; at offset 20 it is (4 - 0) % 4 = 0.
        std::size_t pad = (4 - At % 4) % 4;
        if (!Need(pad, what)) return false;
        At += pad;
        return true;
    }

    std::string Error;

private:
    bool Need(std::size_t n, const char* what)
    {
        // Comparing against Size - At rather than At + n cannot wrap for a huge n, and At never
        // passes Size, so the subtraction stays in range.
        if (n <= Size - At) return true;
        if (Error.empty())
            Error = std::string("dialog template cut short in ") + what + " at offset " + std::to_string(At);
        return false;
    }

    const std::uint8_t* Bytes;
    std::size_t Size;
    std::size_t At = 0;
};

bool ReadItem(TemplateReader& r, DialogItemTemplate& item)
{
    std::uint32_t id = 0;
    std::uint16_t extra = 0;
    // Alignment comes first because the previous item or the header ends after texts of any
    // length.
    if (!r.AlignTo4("an item") || !r.U32(item.HelpId, "an item") || !r.U32(item.ExStyle, "an item") ||
        !r.U32(item.Style, "an item") || !r.I16(item.X, "an item") || !r.I16(item.Y, "an item") ||
        !r.I16(item.Width, "an item") || !r.I16(item.Height, "an item") || !r.U32(id, "an item"))
        return false;
    item.Id = static_cast<std::int32_t>(id);
    return r.Name(item.Class, "an item's class") && r.Name(item.Text, "an item's text") &&
           r.U16(extra, "an item's creation data") && r.Block(item.CreationData, extra, "an item's creation data");
}

} // namespace

bool ParseDialogTemplate(const std::uint8_t* bytes, std::size_t size, DialogTemplate& dialog, std::string& error)
{
    dialog = DialogTemplate();
    TemplateReader r(bytes, size);
    std::uint16_t version = 0, signature = 0, count = 0;
    if (!r.U16(version, "the header") || !r.U16(signature, "the header")) {
        error = r.Error;
        return false;
    }
    // Only version 1 with signature 0xFFFF is accepted; the old form starts with a style instead
    // and is refused here.
    if (version != 1 || signature != 0xFFFF) {
        error = "not an extended dialog template";
        return false;
    }
    bool ok = r.U32(dialog.HelpId, "the header") && r.U32(dialog.ExStyle, "the header") &&
              r.U32(dialog.Style, "the header") && r.U16(count, "the header") && r.I16(dialog.X, "the header") &&
              r.I16(dialog.Y, "the header") && r.I16(dialog.Width, "the header") &&
              r.I16(dialog.Height, "the header") && r.Name(dialog.Menu, "the menu") &&
              r.Name(dialog.Class, "the class") && r.Name(dialog.Title, "the title");
    if (ok && (dialog.Style & DS_SETFONT))
        ok = r.U16(dialog.PointSize, "the font") && r.U16(dialog.Weight, "the font") &&
             r.U8(dialog.Italic, "the font") && r.U8(dialog.CharSet, "the font") && r.Text(dialog.Face, "the font");
    // Each item takes at least 26 bytes, so a count the bytes cannot hold
    // stops at the first missing item rather than reserving for it.
    for (std::uint16_t i = 0; ok && i < count; ++i) {
        DialogItemTemplate item;
        ok = ReadItem(r, item);
        if (ok) dialog.Items.push_back(std::move(item));
    }
    if (!ok) {
        error = r.Error;
        // Cleared again so items read before the failure are not left behind.
        dialog = DialogTemplate();
        return false;
    }
    return true;
}

} // namespace platform

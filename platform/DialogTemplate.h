// Dialog templates in the extended form a resource compiler writes: a
// header with the dialog's style, place, title and font, then one item per
// control, each starting on a 4-byte boundary. Integers little-endian,
// texts zero-terminated UTF-16; a class or menu is either a text or 0xFFFF
// and a 16-bit number. Built at compile time into a module's resources and
// read back by DialogBoxParamA (platform/Dialog.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ByteWriter.h"

namespace platform {

// Where templates live among a module's resources.
constexpr const char* DialogResourceType = "DIALOG";

// Window styles.
constexpr std::uint32_t WS_POPUP = 0x80000000u;
constexpr std::uint32_t WS_CHILD = 0x40000000u;
constexpr std::uint32_t WS_VISIBLE = 0x10000000u;
constexpr std::uint32_t WS_DISABLED = 0x08000000u;
constexpr std::uint32_t WS_CAPTION = 0x00C00000u;
constexpr std::uint32_t WS_VSCROLL = 0x00200000u;
constexpr std::uint32_t WS_SYSMENU = 0x00080000u;
constexpr std::uint32_t WS_GROUP = 0x00020000u;
constexpr std::uint32_t WS_TABSTOP = 0x00010000u;
constexpr std::uint32_t WS_EX_RIGHT = 0x00001000u;

// Dialog styles.
constexpr std::uint32_t DS_SYSMODAL = 0x02;
constexpr std::uint32_t DS_FIXEDSYS = 0x08;
constexpr std::uint32_t DS_SETFONT = 0x40;
constexpr std::uint32_t DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;
constexpr std::uint32_t DS_MODALFRAME = 0x80;
constexpr std::uint32_t DS_CENTER = 0x800;

// Button kinds, in the low four bits of a button's style.
constexpr std::uint32_t BS_TYPEMASK = 0x0F;
constexpr std::uint32_t BS_PUSHBUTTON = 0x00;
constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x01;
constexpr std::uint32_t BS_CHECKBOX = 0x02;
constexpr std::uint32_t BS_AUTOCHECKBOX = 0x03;
constexpr std::uint32_t BS_3STATE = 0x05;
constexpr std::uint32_t BS_AUTO3STATE = 0x06;

// Combo box styles.
constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003;
constexpr std::uint32_t CBS_SORT = 0x0100;

// Static text styles.
constexpr std::uint32_t SS_LEFT = 0x0000;

// The system's own control classes, which templates name by number.
constexpr std::uint16_t ButtonClassAtom = 0x0080;
constexpr std::uint16_t EditClassAtom = 0x0081;
constexpr std::uint16_t StaticClassAtom = 0x0082;
constexpr std::uint16_t ListBoxClassAtom = 0x0083;
constexpr std::uint16_t ScrollBarClassAtom = 0x0084;
constexpr std::uint16_t ComboBoxClassAtom = 0x0085;
// The common controls' trackbar, named by text.
constexpr const char* TRACKBAR_CLASSA = "msctls_trackbar32";

// Writes a template of N bytes at compile time: the header for count items,
// then AddItem once per item. Only what the system's dialogs use: no menu,
// the default window class, a font, no creation data. Texts are 8-bit and
// widened to UTF-16. Overflowed is set, and nothing more written, when N is
// too small; Complete() tells whether count items were added.
template<std::size_t N>
class DialogTemplateWriter : public ByteWriter<N> {
public:
    struct Font {
        std::uint16_t PointSize;
        std::uint16_t Weight;
        std::uint8_t Italic;
        std::uint8_t CharSet;
        const char* Face;
    };

    constexpr DialogTemplateWriter(std::uint32_t style, std::int16_t x, std::int16_t y, std::int16_t width,
                                   std::int16_t height, const char* title, const Font& font, std::uint16_t count)
        : Declared(count)
    {
        this->Put16(1);       // version
        this->Put16(0xFFFF);  // signature of the extended form
        this->Put32(0);       // help id
        this->Put32(0);       // extended style
        this->Put32(style);
        this->Put16(count);
        PutPlace(x, y, width, height);
        this->Put16(0);       // no menu
        this->Put16(0);       // the default dialog class
        PutText(title);
        if (style & DS_SETFONT) {
            this->Put16(font.PointSize);
            this->Put16(font.Weight);
            this->Put8(font.Italic);
            this->Put8(font.CharSet);
            PutText(font.Face);
        }
    }

    // An item of one of the system's classes (ButtonClassAtom, ...).
    constexpr void AddItem(std::int32_t id, std::uint16_t classAtom, const char* text, std::uint32_t style,
                           std::uint32_t exStyle, std::int16_t x, std::int16_t y, std::int16_t width,
                           std::int16_t height)
    {
        BeginItem(id, style, exStyle, x, y, width, height);
        this->Put16(0xFFFF);
        this->Put16(classAtom);
        EndItem(text);
    }

    // An item of a class named by text.
    constexpr void AddItem(std::int32_t id, const char* className, const char* text, std::uint32_t style,
                           std::uint32_t exStyle, std::int16_t x, std::int16_t y, std::int16_t width,
                           std::int16_t height)
    {
        BeginItem(id, style, exStyle, x, y, width, height);
        PutText(className);
        EndItem(text);
    }

    constexpr bool Complete() const { return !this->Overflowed && Added == Declared; }

private:
    constexpr void BeginItem(std::int32_t id, std::uint32_t style, std::uint32_t exStyle, std::int16_t x,
                             std::int16_t y, std::int16_t width, std::int16_t height)
    {
        this->AlignTo(4);
        this->Put32(0);  // help id
        this->Put32(exStyle);
        this->Put32(style);
        PutPlace(x, y, width, height);
        this->Put32(static_cast<std::uint32_t>(id));
    }
    constexpr void PutPlace(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height)
    {
        for (std::int16_t v : {x, y, width, height}) this->Put16(static_cast<std::uint16_t>(v));
    }
    constexpr void EndItem(const char* text)
    {
        PutText(text);
        this->Put16(0);  // no creation data
        ++Added;
    }
    constexpr void PutText(const char* text)
    {
        for (std::size_t i = 0; text && text[i]; ++i) this->Put16(static_cast<unsigned char>(text[i]));
        this->Put16(0);
    }

    std::uint16_t Declared;
    std::uint16_t Added = 0;
};

// A class, menu or text as a template holds it: a number or a text.
struct TemplateName {
    bool IsNumber = false;
    std::uint16_t Number = 0;
    std::u16string Text;
};

struct DialogItemTemplate {
    std::uint32_t HelpId = 0;
    std::uint32_t ExStyle = 0;
    std::uint32_t Style = 0;
    std::int16_t X = 0, Y = 0, Width = 0, Height = 0;
    std::int32_t Id = 0;
    TemplateName Class;
    TemplateName Text;
    std::vector<std::uint8_t> CreationData;
};

struct DialogTemplate {
    std::uint32_t HelpId = 0;
    std::uint32_t ExStyle = 0;
    std::uint32_t Style = 0;
    std::int16_t X = 0, Y = 0, Width = 0, Height = 0;
    TemplateName Menu;
    TemplateName Class;
    TemplateName Title;
    // Present when the style has DS_SETFONT.
    std::uint16_t PointSize = 0;
    std::uint16_t Weight = 0;
    std::uint8_t Italic = 0;
    std::uint8_t CharSet = 0;
    std::u16string Face;
    std::vector<DialogItemTemplate> Items;
};

// Reads an extended template. Anything else (the old form, a count or text
// running past the end) gives false and a reason; bytes after the last item
// are ignored, as resource sections pad.
bool ParseDialogTemplate(const std::uint8_t* bytes, std::size_t size, DialogTemplate& dialog, std::string& error);

} // namespace platform

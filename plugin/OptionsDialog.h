// The export options dialog: lossless or a quality, a bit depth and a
// codec, shown modal from the template "OUT_DIALOG" built into the
// library, over four process-wide values, so one dialog runs at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"
#include "platform/HostInterface.h"

namespace plugin {

using platform::HostError;

constexpr const char* OptionsDialogName = "OUT_DIALOG";
constexpr std::uint16_t OptionsDialogLanguage = 1033;

// The controls, by id.
enum OptionsControl : int {
    OkButton = 1,
    CancelButton = 2,
    LosslessBox = 3,
    QualityLabel = 4,
    QualitySlider = 5,
    QualityValue = 6,
    BitDepthList = 7,
    CodecList = 8,
    PlainLabel = -1,
};

constexpr int LowestQuality = 1;
constexpr int HighestQuality = 100;

// The template, 223 x 160 dialog units, title "QEL Options", ten controls.
constexpr std::size_t OptionsDialogTemplateSize = 524;
constexpr platform::DialogTemplateWriter<OptionsDialogTemplateSize> BuildOptionsDialogTemplate()
{
    using namespace platform;
    constexpr std::uint32_t Child = WS_CHILD | WS_VISIBLE;
    constexpr std::uint32_t Label = Child | WS_GROUP | SS_LEFT;
    constexpr std::uint32_t DropDown = Child | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
    DialogTemplateWriter<OptionsDialogTemplateSize> t(
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SHELLFONT | DS_MODALFRAME | DS_CENTER | DS_SYSMODAL, 0, 0, 223, 160,
        "QEL Options", {8, 400, 0, 1, "MS Shell Dlg"}, 10);
    t.AddItem(OkButton, ButtonClassAtom, "OK", Child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 108, 136, 50, 14);
    t.AddItem(CancelButton, ButtonClassAtom, "Cancel", Child | WS_TABSTOP | BS_PUSHBUTTON, 0, 164, 136, 50, 14);
    t.AddItem(QualitySlider, TRACKBAR_CLASSA, "", Child | WS_TABSTOP, 0, 63, 39, 115, 14);
    t.AddItem(LosslessBox, ButtonClassAtom, "Lossless", Child | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 68, 18, 48, 10);
    t.AddItem(QualityLabel, StaticClassAtom, "Quality:", Label, WS_EX_RIGHT, 31, 40, 30, 8);
    t.AddItem(QualityValue, StaticClassAtom, "88", Label, 0, 188, 40, 15, 8);
    t.AddItem(PlainLabel, StaticClassAtom, "Bit Depth:", Label, WS_EX_RIGHT, 24, 75, 37, 8);
    t.AddItem(PlainLabel, StaticClassAtom, "Codec:", Label, WS_EX_RIGHT, 24, 101, 37, 8);
    t.AddItem(BitDepthList, ComboBoxClassAtom, "", DropDown, 0, 68, 73, 80, 30);
    t.AddItem(CodecList, ComboBoxClassAtom, "", DropDown, 0, 68, 99, 80, 30);
    return t;
}
constexpr auto OptionsDialogTemplate = BuildOptionsDialogTemplate();
static_assert(OptionsDialogTemplate.Complete() && OptionsDialogTemplate.Size() == OptionsDialogTemplateSize,
              "the options dialog template fills its bytes exactly");

// What the dialog works on: the four values and the id of the last
// command it was sent. Lives for the process; each dialog starts afresh.
struct DialogState {
    std::uint8_t Lossless = 0;
    std::int32_t Quality = 0;
    std::int32_t BitDepth = 0;      // a bit depth code
    std::int32_t Codec = 0;         // the dialog's codec number
    std::uint16_t LastCommand = 0;
};
extern DialogState dialogState;

// Shows the dialog over parent with the four values; true, with the values
// chosen, when the user pressed OK. Raises QelMxf::LogicExc when the
// dialog cannot be shown.
bool runOptionsDialog(std::int32_t& bitDepth, std::uint8_t& lossless, std::int32_t& quality, std::int32_t& codec,
                      const void* reserved, platform::HWND parent);

platform::INT_PTR optionsDialogProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                    platform::LPARAM lParam);

// The quality controls are usable exactly when Lossless is not checked.
void enableQualityControls(platform::HWND window);
// The trackbar's position as the text beside it.
void updateQualityText(platform::HWND window);

} // namespace plugin

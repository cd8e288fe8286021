/*
 * Edits the export options through a modal dialog built from the OUT_DIALOG template.
 * runOptionsDialog copies its four values into the process-wide dialogState and runs the dialog.
 * optionsDialogProc fills the controls from that state on init, and writes the controls back into
 * it when OK or Cancel ends the dialog. Only an OK copies the values back to the caller.
 * IO_UserOptionsDialog is the host's entry: it locks the output spec's options handle, loads and
 * normalises the record, shows the dialog, and on OK stores the record and adjusts the host's
 * render depth before unlocking.
 */
#include "plugin/OptionsDialog.h"

#include <vector>

#include "core/Exceptions.h"
#include "plugin/CallFrame.h"
#include "plugin/Entry.h"
#include "plugin/IOCallbacks.h"
#include "plugin/OutputOptions.h"

namespace plugin {

using namespace platform;

// The dialog is started with a zero parameter, so this shared state is the only channel between
// runOptionsDialog and the dialog procedure.
DialogState dialogState;

namespace {

// Sends a message to the child control with the given id.
LRESULT Send(HWND window, int control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendMessageA(GetDlgItem(window, control), message, wParam, lParam);
}

// Fills a list with its items and their data, and selects the item whose
// data is selected.
template<class Entries>
void FillList(HWND window, int list, const Entries& entries, std::int32_t selected)
{
    HWND control = GetDlgItem(window, list);
    for (const auto& [name, data] : entries) {
        // Item data is set at the index CB_ADDSTRING returns, so the data stays with its name
        // wherever the list puts it; when no entry's data equals selected, nothing is selected.
        LRESULT index = SendMessageA(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        SendMessageA(control, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
        if (data == selected) SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

struct ListItem {
    const char* Name;
    std::int32_t Data;
};

std::vector<ListItem> BitDepthItems()
{
    // Auto (code 0) comes first, then the six codes in table order, giving seven items.
    std::vector<ListItem> items{{"Auto", AutoBitDepth}};
    for (const BitDepthEntry& e : BitDepths) items.push_back({e.Name, e.Code});
    return items;
}

std::vector<ListItem> CodecItems()
{
    std::vector<ListItem> items;
    // The item data is the index into Codecs, not the FourCC, so the list's value is a dialog
    // number and "Auto" is 0.
    for (int i = 0; i < CodecCount; ++i) items.push_back({Codecs[i].Name, i});
    return items;
}

std::int32_t SelectedData(HWND window, int list)
{
    LRESULT index = Send(window, list, CB_GETCURSEL);
    return static_cast<std::int32_t>(Send(window, list, CB_GETITEMDATA, static_cast<WPARAM>(index)));
}

// The range is set before the position because TBM_SETPOS clamps to the current range. Returning 1
// lets the system give the default focus.
INT_PTR InitDialog(HWND window)
{
    Send(window, LosslessBox, BM_SETCHECK, dialogState.Lossless ? BST_CHECKED : BST_UNCHECKED);
    Send(window, QualitySlider, TBM_SETRANGEMIN, FALSE, LowestQuality);
    Send(window, QualitySlider, TBM_SETRANGEMAX, FALSE, HighestQuality);
    Send(window, QualitySlider, TBM_SETPOS, TRUE, dialogState.Quality);
    FillList(window, BitDepthList, BitDepthItems(), dialogState.BitDepth);
    FillList(window, CodecList, CodecItems(), dialogState.Codec);
    // These run after the controls are set, so the text shows the stored quality and enabling
    // follows the stored lossless flag.
    updateQualityText(window);
    enableQualityControls(window);
    return 1;
}

INT_PTR Command(HWND window, WPARAM wParam)
{
    // Every command is recorded. Escape and the close box reach here as id 2, the Cancel id, so a
    // dialog that closes ends with OK or Cancel recorded.
    dialogState.LastCommand = LOWORD(wParam);
    switch (dialogState.LastCommand) {
    case OkButton:
    case CancelButton:
        // Both read the controls; only OK keeps what they read.
        dialogState.Lossless = Send(window, LosslessBox, BM_GETCHECK) == BST_CHECKED ? 1 : 0;
        dialogState.Quality = static_cast<std::int32_t>(Send(window, QualitySlider, TBM_GETPOS));
        dialogState.BitDepth = SelectedData(window, BitDepthList);
        dialogState.Codec = SelectedData(window, CodecList);
        // The end code is not used; runOptionsDialog decides by LastCommand.
        EndDialog(window, 0);
        return 1;
    case LosslessBox:
        // The auto-checkbox has already toggled itself, so enabling reads its new state.
        enableQualityControls(window);
        return 1;
    default:
        return 0;
    }
}

// A chosen bit depth makes the host render at it, keeping the alpha
// channel the host's depth had.
void MatchHostDepth(const IOOutSuite7* out, OutSpecHandle spec, int bitDepth, ErrThrower& err)
{
    std::int16_t depth = 0;
    err = out->GetDepth(spec, &depth);
    // Host depths of 32, 64 and 128 bits per pixel count as four channels, with alpha.
    bool alpha = depth == 32 || depth == 64 || depth == 128;
    // 8 stays 8, 10, 12 and 16 render at 16, and every other code (116, 132) at 32. Example:
    // 10-bit over a host depth of 32 gives alpha, 4 × 16 = 64, so SetDepth(64) is called; 132 over
    // 24 gives 3 × 32 = 96.
    int bits = bitDepth == 8 ? 8 : (bitDepth == 10 || bitDepth == 12 || bitDepth == 16) ? 16 : 32;
    int wanted = (alpha ? 4 : 3) * bits;
    if (wanted != depth) err = out->SetDepth(spec, static_cast<std::int16_t>(wanted));
}

} // namespace

bool runOptionsDialog(std::int32_t& bitDepth, std::uint8_t& lossless, std::int32_t& quality, std::int32_t& codec,
                      const void*, HWND parent)
{
    dialogState.BitDepth = bitDepth;
    dialogState.Lossless = lossless;
    dialogState.Quality = quality;
    dialogState.Codec = codec;
    // A dialog that never ran must not pass for the OK of an earlier one.
    dialogState.LastCommand = 0;
    // -1 is DialogBoxParamA's failure result; the caller's values are left untouched.
    if (DialogBoxParamA(moduleInstance, OptionsDialogName, parent, optionsDialogProc, 0) == -1)
        throw QelMxf::LogicExc("Couldn't show the options dialog");
    // On Cancel, or when no OK was recorded, the references keep their incoming values.
    if (dialogState.LastCommand != OkButton) return false;
    bitDepth = dialogState.BitDepth;
    lossless = dialogState.Lossless;
    quality = dialogState.Quality;
    codec = dialogState.Codec;
    return true;
}

INT_PTR optionsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: return InitDialog(window);
    case WM_COMMAND: return Command(window, wParam);
    case WM_NOTIFY:
        // Only notifications from the slider refresh its text; others are left to the default
        // handling.
        if (LOWORD(wParam) != QualitySlider) return 0;
        updateQualityText(window);
        return 1;
    default: return 0;
    }
}

void enableQualityControls(HWND window)
{
    BOOL enable = Send(window, LosslessBox, BM_GETCHECK) == BST_CHECKED ? FALSE : TRUE;
    for (int control : {QualityLabel, QualitySlider, QualityValue}) EnableWindow(GetDlgItem(window, control), enable);
}

void updateQualityText(HWND window)
{
    // Three digits and the terminator fit the slider's top value of 100.
    char text[4];   // up to "100"
    sprintf_s(text, sizeof(text), "%d", static_cast<int>(Send(window, QualitySlider, TBM_GETPOS)));
    SetDlgItemTextA(window, QualityValue, text);
}

HostError IO_UserOptionsDialog(const BasicData* basic, OutSpecHandle spec, const void*, std::uint8_t* changed)
{
    MemHandle options = nullptr;
    bool locked = false;
    return RunGuarded(
        basic, GeneralFallbacks,
        [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
            const IOOutSuite7* out = suites.IOOutSuite7();
            err = out->GetOptionsHandle(spec, &options);
            // Without an options handle, nothing is shown and *changed is left as it was.
            if (!options) return 0;
            const MemorySuite1* memory = suites.MemorySuite1();
            void* p = nullptr;
            err = memory->LockHandle(options, &p);
            // Set right after the lock, so the failure handler unlocks only a handle that was
            // locked.
            locked = true;
            if (p) {
                OutputOptions record = LoadOutputOptions(p);
                // Unknown stored codes become Auto, so each list has an item matching its value.
                std::int32_t bitDepth = KnownBitDepth(record.BitDepth);
                std::uint8_t lossless = record.Lossless != 0 ? 1 : 0;
                std::int32_t quality = record.Quality;
                std::int32_t codec = DialogCodecValue(record.Codec);
                WindowHandle host = nullptr;
                suites.UtilitySuite11()->GetMainWindow(&host);     // no window: the dialog has no owner
                if (runOptionsDialog(bitDepth, lossless, quality, codec, nullptr, static_cast<HWND>(host))) {
                    // The chosen code is filtered again, and every code, the largest being 132,
                    // fits the byte.
                    record.BitDepth = static_cast<std::uint8_t>(KnownBitDepth(bitDepth));
                    record.Lossless = lossless;
                    // The slider keeps quality within 1 to 100, so it fits the byte.
                    record.Quality = static_cast<std::uint8_t>(quality);
                    record.Codec = CodecCode(codec);
                    StoreOutputOptions(p, record);
                    // Auto leaves the host's depth as it is.
                    if (record.BitDepth != AutoBitDepth) MatchHostDepth(out, spec, record.BitDepth, err);
                    if (changed) *changed = 1;
                } else if (changed) {
                    *changed = 0;
                }
            }
            // Cleared before unlocking, so a failure inside UnlockHandle does not unlock a second
            // time.
            locked = false;
            err = memory->UnlockHandle(options);
            return 0;
        },
        [&](SuiteHandler& suites) {
            // A failure while the handle was locked still unlocks it.
            if (locked) suites.MemorySuite1()->UnlockHandle(options);
        });
}

} // namespace plugin

// The Win32 dialog calls of the plug-in's options dialog, over windows kept
// in memory. DialogBoxParamA finds a dialog template among a module's
// resources (platform/Resources.h, type "DIALOG") through the module
// handle, builds the dialog and its controls (buttons and check boxes,
// static texts, drop-down combo boxes, trackbars), sends WM_INITDIALOG and
// then plays the user: it replays a script of actions as the WM_COMMAND and
// WM_NOTIFY messages real controls send, until the dialog procedure ends the
// dialog. When the script runs out first the user presses Escape; a
// procedure that does not end the dialog even then makes DialogBoxParamA
// fail. Scripts are queued by tests and the harness host, one per dialog;
// what every dialog showed when it ended is recorded for them to read.
//
// The controls answer exactly these messages: BM_GETCHECK, BM_SETCHECK,
// TBM_GETPOS, TBM_SETPOS, TBM_SETRANGEMIN, TBM_SETRANGEMAX, CB_ADDSTRING,
// CB_SETITEMDATA, CB_GETITEMDATA, CB_SETCURSEL, CB_GETCURSEL, each from the
// kind of control that has it; any other message answers 0 and is noted
// among the dialog's problems. A trackbar's WM_HSCROLL is not sent: what a
// drag reports here is the NM_RELEASEDCAPTURE notification at its end.
//
// The queue and the records are process-wide, behind a lock; a dialog's
// windows are used by the thread that runs it, as on Windows. Texts are
// 8-bit: the template's UTF-16 texts are turned into UTF-8.
#pragma once

#include "platform/Export.h"
#include "platform/Module.h"
#include "platform/Win32Base.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct HWND__;
typedef HWND__* HWND;
typedef std::uint32_t UINT;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

constexpr std::uint16_t LOWORD(std::uintptr_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
constexpr std::uint16_t HIWORD(std::uintptr_t v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(std::uint16_t low, std::uint16_t high) { return WPARAM(low) | (WPARAM(high) << 16); }

// Messages to a dialog procedure.
constexpr UINT WM_NOTIFY = 0x004E;          // wParam control id, lParam the NMHDR
constexpr UINT WM_INITDIALOG = 0x0110;      // wParam the control to get the focus, lParam the caller's value
constexpr UINT WM_COMMAND = 0x0111;         // wParam id | code << 16, lParam the control
constexpr UINT WM_USER = 0x0400;

// Button messages and states.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;        // wParam the state
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WPARAM BST_INDETERMINATE = 2;

// Trackbar messages; wParam of the setters asks for a redraw.
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_SETPOS = WM_USER + 5;         // lParam the position
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;    // lParam the minimum
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;    // lParam the maximum

// Combo box messages.
constexpr UINT CB_ADDSTRING = 0x0143;       // lParam the text; answers its index
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_SETCURSEL = 0x014E;       // wParam the index, -1 for none
constexpr UINT CB_GETITEMDATA = 0x0150;     // wParam the index
constexpr UINT CB_SETITEMDATA = 0x0151;     // wParam the index, lParam the data
constexpr LRESULT CB_ERR = -1;

// Notification codes.
constexpr std::uint16_t BN_CLICKED = 0;
constexpr std::uint16_t CBN_SELCHANGE = 1;
constexpr std::uint16_t CBN_DROPDOWN = 7;
constexpr std::uint16_t CBN_CLOSEUP = 8;
constexpr std::uint16_t CBN_SELENDOK = 9;
constexpr UINT NM_RELEASEDCAPTURE = 0u - 16u;

// Ids of the buttons Enter and Escape stand for.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// What WM_NOTIFY points at.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

// Runs a modal dialog from the template named templateName (or numbered,
// for a value below 0x10000) among the resources of module, with parent as
// its owner and proc as its procedure, and answers the value the procedure
// gave EndDialog. -1 with a last error when the template cannot be found
// or read, and when the dialog does not end.
PLATFORM_EXPORT INT_PTR DialogBoxParamA(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc,
                                        LPARAM initParam);
// Ends the dialog once the message being handled returns.
PLATFORM_EXPORT BOOL EndDialog(HWND dialog, INT_PTR result);
// The first control of the dialog with that id; null with a last error.
PLATFORM_EXPORT HWND GetDlgItem(HWND dialog, int id);
PLATFORM_EXPORT LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Answers TRUE when the window was disabled before.
PLATFORM_EXPORT BOOL EnableWindow(HWND window, BOOL enable);
PLATFORM_EXPORT BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);

// The C runtime's checked formatter, here as snprintf: the text is cut to
// fit size bytes and always terminated.
PLATFORM_EXPORT int sprintf_s(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------------------
// The user

// One thing the user does. A control that is hidden or disabled, or of
// another kind, cannot be used: the action is left undone and noted.
struct DialogAction {
    enum class Kind {
        Click,      // a button; a check box changes its state first
        Select,     // the item of a combo box with the given text
        Slide,      // a trackbar's thumb dragged to a position, kept within the range
        Enter,      // the default push button (IDOK when there is none)
        Escape,     // IDCANCEL
    };
    Kind What = Kind::Escape;
    int Control = 0;
    std::string Item;
    int Position = 0;

    static DialogAction ClickOn(int control) { return {Kind::Click, control, {}, 0}; }
    static DialogAction SelectIn(int control, const std::string& item) { return {Kind::Select, control, item, 0}; }
    static DialogAction SlideTo(int control, int position) { return {Kind::Slide, control, {}, position}; }
    static DialogAction PressEnter() { return {Kind::Enter, 0, {}, 0}; }
    static DialogAction PressEscape() { return {Kind::Escape, 0, {}, 0}; }
};
typedef std::vector<DialogAction> DialogScript;

// A script as text: actions separated by ';' or line ends, each one of
// "click ID", "select ID ITEM TEXT", "slide ID POSITION", "enter" and
// "escape". Anything else gives false and a reason.
PLATFORM_EXPORT bool ParseDialogScript(const std::string& text, DialogScript& script, std::string& error);
// The text form of one action.
PLATFORM_EXPORT std::string DialogActionText(const DialogAction& action);

// The next DialogBoxParamA takes the oldest queued script; with none the
// user presses Escape at once.
PLATFORM_EXPORT void QueueDialogScript(const DialogScript& script);
PLATFORM_EXPORT void ClearDialogScripts();

// ---------------------------------------------------------------------------
// What a dialog showed

struct DialogItemState {
    std::string Text;
    std::intptr_t Data = 0;
};

struct DialogControlState {
    std::int32_t Id = 0;
    std::string Class;              // "Button", "Static", "ComboBox", "msctls_trackbar32", ...
    std::string Text;
    std::uint32_t Style = 0;
    std::uint32_t ExStyle = 0;
    bool Enabled = true;
    bool Visible = true;
    WPARAM Check = BST_UNCHECKED;   // buttons
    std::int32_t Position = 0;      // trackbars
    std::int32_t RangeMin = 0;
    std::int32_t RangeMax = 100;
    std::vector<DialogItemState> Items;     // combo boxes
    std::int32_t Selection = -1;

    // The selected item's text; empty with none.
    std::string SelectedText() const
    {
        return Selection >= 0 && std::size_t(Selection) < Items.size() ? Items[std::size_t(Selection)].Text
                                                                        : std::string();
    }
};

// One message the dialog procedure was sent and what it answered.
struct DialogMessage {
    UINT Message = 0;
    int Control = 0;            // the control it came from; 0 for WM_INITDIALOG
    UINT Code = 0;              // the notification code of WM_COMMAND and WM_NOTIFY
    INT_PTR Answer = 0;
};

struct DialogRecord {
    std::string TemplateName;   // "#N" for a numbered template
    std::string Title;
    HWND Parent = nullptr;
    INT_PTR Result = -1;        // what DialogBoxParamA answered
    bool Ended = false;         // the procedure called EndDialog
    std::vector<DialogControlState> Controls;   // in template order
    std::vector<DialogMessage> Messages;
    std::vector<std::string> Ignored;           // actions left undone, and why
    std::vector<std::string> Problems;          // failures and refused messages

    // The first control with that id, or null.
    const DialogControlState* Control(std::int32_t id) const
    {
        for (const DialogControlState& c : Controls)
            if (c.Id == id) return &c;
        return nullptr;
    }
};

// The records of the dialogs run since the last call, oldest first.
PLATFORM_EXPORT std::vector<DialogRecord> TakeDialogRecords();

} // namespace platform

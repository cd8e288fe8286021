// The dialog stand-ins: templates, the controls' answers, and the user's
// script replayed as the notifications real controls send.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"
#include "platform/Resources.h"

using namespace platform;

namespace {

// Every control is a visible child except item 41, which leaves out WS_VISIBLE so it starts
// hidden.
constexpr std::uint32_t Child = WS_CHILD | WS_VISIBLE;

// The item arguments are id, class, text, style, extended style, x, y, width and height; the
// read-back test checks OK at x 1 with height 4, and the label at x -5 with WS_EX_RIGHT. The order
// of the items matters, because tests index Controls and Items by position: 0 is OK, 5 the
// trackbar, 6 combo box 30, 8 the label and 11 the edit box.
constexpr DialogTemplateWriter<1024> BuildTestTemplate()
{
    DialogTemplateWriter<1024> t(WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME, 10, 20, 200, 100, "Test Dialog",
                                 {9, 700, 1, 0, "Face"}, 12);
    t.AddItem(1, ButtonClassAtom, "OK", Child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 1, 2, 3, 4);
    t.AddItem(2, ButtonClassAtom, "Cancel", Child | WS_TABSTOP, 0, 0, 0, 10, 10);
    t.AddItem(10, ButtonClassAtom, "Auto", Child | BS_AUTOCHECKBOX, 0, 0, 0, 10, 10);
    t.AddItem(11, ButtonClassAtom, "Manual", Child | BS_CHECKBOX, 0, 0, 0, 10, 10);
    t.AddItem(12, ButtonClassAtom, "Three", Child | BS_AUTO3STATE, 0, 0, 0, 10, 10);
    // The trackbar's class is given by name rather than by atom, so it reads back as Class.Text
    // and not Class.Number.
    t.AddItem(20, TRACKBAR_CLASSA, "", Child, 0, 0, 0, 10, 10);
    t.AddItem(30, ComboBoxClassAtom, "", Child | CBS_DROPDOWNLIST, 0, 0, 0, 10, 10);
    t.AddItem(31, ComboBoxClassAtom, "", Child | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 0, 10, 10);
    // Id -1 and x -5 show that negative values survive the round trip.
    t.AddItem(-1, StaticClassAtom, "Label", Child, WS_EX_RIGHT, -5, 0, 10, 10);
    t.AddItem(41, StaticClassAtom, "Hidden", WS_CHILD, 0, 0, 0, 10, 10);
    t.AddItem(42, ButtonClassAtom, "Off", Child | WS_DISABLED, 0, 0, 0, 10, 10);
    t.AddItem(50, EditClassAtom, "text", Child, 0, 0, 0, 10, 10);
    return t;
}
constexpr auto TestTemplate = BuildTestTemplate();
// The build stops here if the writer reports that the template is not Complete().
static_assert(TestTemplate.Complete(), "the test template holds its twelve items");

// Six bytes, registered as BROKEN, which DialogBoxParamA must refuse with ERROR_INVALID_DATA.
constexpr std::uint8_t BrokenTemplate[] = {1, 0, 0xff, 0xff, 0, 0};

PLATFORM_RESOURCE constexpr auto TestDialog = MakeResource(DialogResourceType, 0, "TEST_DIALOG", 1033, TestTemplate.Bytes);
// The same bytes under the number 7 and no name, so MAKEINTRESOURCE(7) finds it and the record
// names it "#7".
PLATFORM_RESOURCE constexpr auto NumberedDialog = MakeResource(DialogResourceType, 7, nullptr, 1033, TestTemplate.Bytes);
PLATFORM_RESOURCE constexpr auto BrokenDialog = MakeResource(DialogResourceType, 0, "BROKEN", 1033, BrokenTemplate);

// Finds the module from the address of one of its resources; DialogBoxParamA searches that module
// for the templates. A null module fails with ERROR_RESOURCE_DATA_NOT_FOUND.
HINSTANCE Self()
{
    return ModuleOf(&TestDialog);
}

// Copies only the Size() bytes actually written, not the whole 1024-byte buffer. The cut-short
// tests depend on this, and so does the test that adds padding after the end.
std::vector<std::uint8_t> TemplateBytes()
{
    return std::vector<std::uint8_t>(TestTemplate.Bytes, TestTemplate.Bytes + TestTemplate.Size());
}

// What the procedure was sent, with what lParam pointed at.
struct Seen {
    UINT Message;
    std::uint16_t Id;
    std::uint16_t Code;
    LPARAM LParam;
    // Copied at once, because the NMHDR that lParam points at lives only as long as the call.
    NMHDR Header;
    LRESULT Selection;      // of combo box 30 when the message came
};

// TestProc is a plain DLGPROC with no context, so its record and the behaviour it forwards to live
// in globals. Behaviour is a std::function so that a test can capture its own locals.
std::vector<Seen> Sent;
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> Behaviour;

INT_PTR TestProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // For WM_COMMAND the low and high words are the control id and the notification code. For
    // other messages these fields mean nothing.
    Seen s{message, LOWORD(wParam), HIWORD(wParam), lParam, {}, 0};
    if (message == WM_NOTIFY) s.Header = *reinterpret_cast<const NMHDR*>(lParam);
    // Asked on every message, including WM_INITDIALOG before StandardBehaviour has filled the
    // list. This lets a test see whether the selection changed before or after a given
    // notification.
    s.Selection = SendMessageA(GetDlgItem(dialog, 30), CB_GETCURSEL, 0, 0);
    Sent.push_back(s);
    // With no Behaviour every message is answered 0, which leaves the Escape at the end of the
    // script unhandled.
    return Behaviour ? Behaviour(dialog, message, wParam, lParam) : 0;
}

// Fills the lists, sets the trackbar to 0..10 at 5, and ends on OK and
// Cancel with 100 + the button's id.
INT_PTR StandardBehaviour(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    // Item data 100, 200 and 300 go with Red, green and Blue; the select test reads 300 back from
    // Blue. Answering 1 is recorded as the WM_INITDIALOG answer.
    if (message == WM_INITDIALOG) {
        HWND colours = GetDlgItem(dialog, 30);
        const char* names[] = {"Red", "green", "Blue"};
        for (int i = 0; i < 3; ++i) {
            // CB_ADDSTRING answers the index the item landed at, so the data goes on the right
            // item even if the list were sorted.
            LRESULT at = SendMessageA(colours, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
            SendMessageA(colours, CB_SETITEMDATA, static_cast<WPARAM>(at), 100 * (i + 1));
        }
        SendMessageA(colours, CB_SETCURSEL, 0, 0);
        HWND sorted = GetDlgItem(dialog, 31);
        // In sorted order, ignoring case, list 31 becomes a, b, C.
        for (const char* name : {"b", "C", "a"}) SendMessageA(sorted, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        HWND slider = GetDlgItem(dialog, 20);
        // The range 0..10 is what later slides are clamped to: -4 becomes 0 and 11 becomes 10.
        SendMessageA(slider, TBM_SETRANGEMIN, FALSE, 0);
        SendMessageA(slider, TBM_SETRANGEMAX, FALSE, 10);
        SendMessageA(slider, TBM_SETPOS, TRUE, 5);
        return 1;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // IDOK is 1 and IDCANCEL is 2, so the dialog returns 101 for Enter or OK and 102 for
        // Escape or Cancel.
        EndDialog(dialog, 100 + LOWORD(wParam));
        return 1;
    }
    return 0;
}

// A script that fails to parse is reported as a test failure. S is left empty, so the dialog then
// gets only the closing Escape.
DialogScript Script(const std::string& Text)
{
    DialogScript S;
    std::string Error;
    EXPECT_TRUE(ParseDialogScript(Text, S, Error)) << Error;
    return S;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Scripts and records left over from an earlier test would otherwise be taken by this
        // test's first dialog, or counted among its records.
        ClearDialogScripts();
        TakeDialogRecords();
        Sent.clear();
        Behaviour = StandardBehaviour;
    }
    // Reset so that a lambda capturing a finished test's locals is never called again.
    void TearDown() override { Behaviour = nullptr; }

    // Runs TEST_DIALOG with the script; the record of the dialog.
    DialogRecord Run(const std::string& Text, const char* Name = "TEST_DIALOG")
    {
        Sent.clear();
        QueueDialogScript(Script(Text));
        // Passes 1234 as the WM_INITDIALOG lParam. Result is kept for the tests that throw the
        // record away.
        Result = DialogBoxParamA(Self(), Name, Parent, TestProc, 1234);
        std::vector<DialogRecord> Records = TakeDialogRecords();
        EXPECT_EQ(Records.size(), 1u);
        // If the count is wrong, the last record is still returned so that later checks have
        // something to look at.
        return Records.empty() ? DialogRecord() : Records.back();
    }

    // The messages the procedure was sent after WM_INITDIALOG.
    std::vector<Seen> Notifications() const { return std::vector<Seen>(Sent.begin() + 1, Sent.end()); }

    HWND Parent = reinterpret_cast<HWND>(&Sent);
    INT_PTR Result = 0;
};

} // namespace

TEST(DialogTemplate, ReadBackAsWritten)
{
    std::vector<std::uint8_t> Bytes = TemplateBytes();
    DialogTemplate D;
    std::string Error;
    ASSERT_TRUE(ParseDialogTemplate(Bytes.data(), Bytes.size(), D, Error)) << Error;
    EXPECT_EQ(D.Style, WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME);
    EXPECT_EQ(D.X, 10);
    EXPECT_EQ(D.Height, 100);
    EXPECT_FALSE(D.Menu.IsNumber);
    EXPECT_TRUE(D.Menu.Text.empty());
    EXPECT_EQ(D.Title.Text, u"Test Dialog");
    EXPECT_EQ(D.PointSize, 9);
    EXPECT_EQ(D.Weight, 700);
    EXPECT_EQ(D.Italic, 1);
    EXPECT_EQ(D.Face, u"Face");
    ASSERT_EQ(D.Items.size(), 12u);
    const DialogItemTemplate& Ok = D.Items[0];
    EXPECT_EQ(Ok.Id, 1);
    EXPECT_TRUE(Ok.Class.IsNumber);
    EXPECT_EQ(Ok.Class.Number, ButtonClassAtom);
    EXPECT_EQ(Ok.Text.Text, u"OK");
    EXPECT_EQ(Ok.X, 1);
    EXPECT_EQ(Ok.Height, 4);
    EXPECT_EQ(D.Items[5].Class.Text, u"msctls_trackbar32");
    EXPECT_TRUE(D.Items[5].Text.Text.empty());
    // The label keeps its id of -1, its x of -5 and its extended style.
    EXPECT_EQ(D.Items[8].Id, -1);
    EXPECT_EQ(D.Items[8].X, -5);
    EXPECT_EQ(D.Items[8].ExStyle, WS_EX_RIGHT);

    // Every item starts on a 4-byte boundary: the header ends after 70
    // bytes, two zero bytes follow, and the OK button's id sits 20 bytes
    // into its item.
    EXPECT_EQ(TestTemplate.Bytes[70], 0);
    EXPECT_EQ(TestTemplate.Bytes[71], 0);
    EXPECT_EQ(TestTemplate.Bytes[72 + 20], 1);
}

TEST(DialogTemplate, BrokenTemplatesAreRefused)
{
    std::vector<std::uint8_t> Good = TemplateBytes();
    DialogTemplate D;
    std::string Error;
    for (std::size_t n = 0; n < Good.size(); ++n) {
        // Every length short of the full template fails, sets an error and leaves no items behind
        // from a partial read.
        EXPECT_FALSE(ParseDialogTemplate(Good.data(), n, D, Error)) << "cut to " << n << " bytes";
        EXPECT_FALSE(Error.empty());
        EXPECT_TRUE(D.Items.empty());
    }
    std::vector<std::uint8_t> Old = Good;
    Old[2] = 0;     // not the extended form
    EXPECT_FALSE(ParseDialogTemplate(Old.data(), Old.size(), D, Error));
    // The message for this failure is matched exactly.
    EXPECT_EQ(Error, "not an extended dialog template");
    std::vector<std::uint8_t> Many = Good;
    Many[16] = 0xff;    // item count far beyond the bytes
    EXPECT_FALSE(ParseDialogTemplate(Many.data(), Many.size(), D, Error));
    std::vector<std::uint8_t> Padded = Good;
    Padded.insert(Padded.end(), 8, 0);
    // Bytes after the last item are accepted.
    EXPECT_TRUE(ParseDialogTemplate(Padded.data(), Padded.size(), D, Error)) << "padding after the last item";
    // A null pointer is refused even when a size is given.
    EXPECT_FALSE(ParseDialogTemplate(nullptr, 100, D, Error));
}

TEST_F(DialogTest, FoundThroughTheModuleAndBuiltFromTheTemplate)
{
    DialogRecord R = Run("");
    EXPECT_EQ(R.TemplateName, "TEST_DIALOG");
    EXPECT_EQ(R.Title, "Test Dialog");
    EXPECT_EQ(R.Parent, Parent);
    EXPECT_TRUE(R.Problems.empty()) << R.Problems.front();
    ASSERT_EQ(R.Controls.size(), 12u);
    EXPECT_EQ(R.Controls[0].Class, "Button");
    EXPECT_EQ(R.Controls[5].Class, "msctls_trackbar32");
    EXPECT_EQ(R.Controls[6].Class, "ComboBox");
    EXPECT_EQ(R.Controls[8].Class, "Static");
    EXPECT_EQ(R.Controls[11].Class, "Edit");
    // Control() looks a control up by its id, -1 included.
    EXPECT_EQ(R.Control(-1)->Text, "Label");
    EXPECT_FALSE(R.Control(41)->Visible);
    EXPECT_FALSE(R.Control(42)->Enabled);

    // WM_INITDIALOG first, with the caller's value and the first control
    // that takes the focus; then, the script being empty, Escape.
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[0].Message, WM_INITDIALOG);
    EXPECT_EQ(Sent[0].LParam, 1234);
    // Messages records each message with the procedure's answer; the first one is WM_INITDIALOG.
    EXPECT_EQ(R.Messages[0].Answer, 1);
    EXPECT_EQ(Sent[1].Message, WM_COMMAND);
    EXPECT_EQ(Sent[1].Id, IDCANCEL);
    EXPECT_TRUE(R.Ended);
    // 102 is 100 plus IDCANCEL, from StandardBehaviour answering the Escape.
    EXPECT_EQ(Result, 102);
    EXPECT_EQ(R.Result, 102);

    // A numbered template, as MAKEINTRESOURCE names one.
    DialogRecord Numbered = Run("enter", reinterpret_cast<const char*>(std::uintptr_t(7)));
    EXPECT_EQ(Numbered.TemplateName, "#7");
    // The script's Enter closes the numbered dialog as OK: 100 + 1.
    EXPECT_EQ(Result, 101);
}

TEST_F(DialogTest, FocusGoesToTheFirstTabStop)
{
    HWND Focus = nullptr, Ok = nullptr;
    Behaviour = [&](HWND D, UINT M, WPARAM W, LPARAM L) {
        if (M == WM_INITDIALOG) {
            // The wParam of WM_INITDIALOG is the control chosen to get the focus; OK is the first
            // item with WS_TABSTOP.
            Focus = reinterpret_cast<HWND>(W);
            Ok = GetDlgItem(D, IDOK);
        }
        return StandardBehaviour(D, M, W, L);
    };
    Run("");
    EXPECT_NE(Ok, nullptr);
    EXPECT_EQ(Focus, Ok);
}

TEST_F(DialogTest, DialogsThatCannotBeShownFail)
{
    struct Case {
        HINSTANCE Module;
        const char* Name;
        DLGPROC Proc;
        DWORD Error;
    } Cases[] = {
        {Self(), "NO_SUCH_DIALOG", TestProc, ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, "TEST_DIALOG", TestProc, ERROR_RESOURCE_DATA_NOT_FOUND},
        {Self(), "BROKEN", TestProc, ERROR_INVALID_DATA},
        {Self(), "TEST_DIALOG", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : Cases) {
        QueueDialogScript(Script("click 10; enter"));
        // Cleared first, so a code left over from an earlier case cannot pass the check.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(DialogBoxParamA(c.Module, c.Name, nullptr, c.Proc, 0), -1) << c.Name;
        EXPECT_EQ(GetLastError(), c.Error) << c.Name;
        std::vector<DialogRecord> Records = TakeDialogRecords();
        ASSERT_EQ(Records.size(), 1u);
        EXPECT_FALSE(Records[0].Ended);
        EXPECT_EQ(Records[0].Problems.size(), 1u);
        // Each failed dialog still leaves one record with one problem, and it uses up the queued
        // script, each action of which is logged as ignored.
        EXPECT_EQ(Records[0].Ignored, (std::vector<std::string>{"click 10: no dialog", "enter: no dialog"}))
            << "the script was taken by the dialog that failed";
    }
    // The procedure never ran in any of the four cases.
    EXPECT_TRUE(Sent.empty());
}

TEST_F(DialogTest, ClicksChangeCheckBoxesAndSendTheirCommand)
{
    DialogRecord R = Run("click 10; click 11; click 12; click 12; click 10; click 10");
    // Three clicks take box 10 on, off and on again. Box 11 stays unchecked because
    // StandardBehaviour never sets it.
    EXPECT_EQ(R.Control(10)->Check, BST_CHECKED) << "automatic: three clicks";
    EXPECT_EQ(R.Control(11)->Check, BST_UNCHECKED) << "the procedure checks a plain check box itself";
    EXPECT_EQ(R.Control(12)->Check, BST_INDETERMINATE) << "three states: checked, then indeterminate";
    std::vector<Seen> N = Notifications();
    // Six clicks plus the IDCANCEL of the Escape that ends a script which did not close the
    // dialog.
    ASSERT_EQ(N.size(), 7u);
    std::vector<int> Ids = {10, 11, 12, 12, 10, 10, IDCANCEL};
    for (std::size_t i = 0; i < N.size(); ++i) {
        EXPECT_EQ(N[i].Message, WM_COMMAND);
        EXPECT_EQ(N[i].Id, Ids[i]);
        EXPECT_EQ(N[i].Code, BN_CLICKED);
    }
    EXPECT_NE(N[0].LParam, 0) << "the control's window comes with its command";
    EXPECT_TRUE(R.Ignored.empty());
    // A fresh run: a third click moves the three-state box on from indeterminate to unchecked.
    EXPECT_EQ(Run("click 12; click 12; click 12").Control(12)->Check, BST_UNCHECKED) << "and round again";
}

TEST_F(DialogTest, ActionsTheUserCannotDoAreLeftUndone)
{
    // Every action here is refused before it reaches a control. The reason logged names the first
    // rule broken: hidden, disabled, missing, the wrong kind of control, or a missing item.
    DialogRecord R = Run("click 42; click 41; click 40; click -1; slide 10 3; select 30 Purple; select 20 Red; "
                         "click 99");
    EXPECT_EQ(Notifications().size(), 1u) << "only the closing Escape was sent";
    std::vector<std::string> Expected = {
        "click 42: control 42 is disabled",      "click 41: control 41 is hidden",
        "click 40: no control 40",               "click -1: control -1 is not a button",
        "slide 10 3: control 10 is not a trackbar", "select 30 Purple: no item \"Purple\"",
        "select 20 Red: control 20 is not a combo box", "click 99: no control 99",
    };
    EXPECT_EQ(R.Ignored, Expected);
}

TEST_F(DialogTest, SelectingSendsTheComboBoxNotificationsInOrder)
{
    DialogRecord R = Run("select 30 Blue; select 31 b");
    const DialogControlState* Colours = R.Control(30);
    EXPECT_EQ(Colours->SelectedText(), "Blue");
    EXPECT_EQ(Colours->Items[2].Data, 300);
    std::vector<Seen> N = Notifications();
    // Each select sends four notifications, so two selects send eight, and the closing Escape
    // makes nine.
    ASSERT_EQ(N.size(), 9u);
    std::vector<std::uint16_t> Codes = {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(N[i].Message, WM_COMMAND);
        EXPECT_EQ(N[i].Id, 30);
        EXPECT_EQ(N[i].Code, Codes[i]);
        EXPECT_EQ(N[4 + i].Id, 31);
    }
    // Selection 0 comes from the CB_SETCURSEL in StandardBehaviour.
    EXPECT_EQ(N[0].Selection, 0) << "the list drops down before the choice";
    EXPECT_EQ(N[1].Selection, 2) << "the choice is made when the selection changes";

    // A sorted list keeps its items in order, whatever their case.
    const DialogControlState* Sorted = R.Control(31);
    ASSERT_EQ(Sorted->Items.size(), 3u);
    EXPECT_EQ(Sorted->Items[0].Text, "a");
    EXPECT_EQ(Sorted->Items[2].Text, "C");
    // "b" sits at index 1 once the list is sorted as a, b, C.
    EXPECT_EQ(Sorted->Selection, 1);
}

// An item is named whatever its case, as the harness's --codec names a
// codec; the item of exactly that name comes first.
TEST_F(DialogTest, AnItemIsSelectedWhateverItsCase)
{
    // "bLUE" finds Blue, and "c" finds C in the sorted list.
    DialogRecord R = Run("select 30 bLUE; select 31 c");
    EXPECT_TRUE(R.Ignored.empty()) << R.Ignored.front();
    EXPECT_EQ(R.Control(30)->SelectedText(), "Blue");
    EXPECT_EQ(R.Control(31)->SelectedText(), "C");
}

TEST_F(DialogTest, SlidingKeepsWithinTheRangeAndNotifiesAtTheEnd)
{
    DialogRecord R = Run("slide 20 7");
    EXPECT_EQ(R.Control(20)->Position, 7);
    std::vector<Seen> N = Notifications();
    ASSERT_EQ(N.size(), 2u);
    // One WM_NOTIFY at the end of the slide, with the control's id in the low word of wParam and
    // also in the header.
    EXPECT_EQ(N[0].Message, WM_NOTIFY);
    EXPECT_EQ(N[0].Id, 20);
    EXPECT_EQ(N[0].Header.idFrom, 20u);
    EXPECT_EQ(N[0].Header.code, NM_RELEASEDCAPTURE);
    EXPECT_NE(N[0].Header.hwndFrom, nullptr);
    // Messages[0] is WM_INITDIALOG, so the slide's notification is the second one recorded.
    EXPECT_EQ(R.Messages[1].Code, NM_RELEASEDCAPTURE);

    EXPECT_EQ(Run("slide 20 -4").Control(20)->Position, 0);
    EXPECT_EQ(Run("slide 20 11").Control(20)->Position, 10);
}

TEST_F(DialogTest, EnterEscapeAndTheEndOfTheDialog)
{
    Run("enter");
    EXPECT_EQ(Result, 101);
    Run("escape");
    EXPECT_EQ(Result, 102);

    // Clicking OK ends the dialog with 101; the actions after it are logged as ignored and change
    // nothing.
    DialogRecord R = Run("click 1; click 10; escape");
    EXPECT_EQ(Result, 101);
    EXPECT_EQ(R.Ignored, (std::vector<std::string>{"click 10: the dialog had ended", "escape: the dialog had ended"}));
    EXPECT_EQ(R.Control(10)->Check, BST_UNCHECKED);

    // A procedure that ends the dialog at once never sees the script.
    Behaviour = [](HWND D, UINT M, WPARAM, LPARAM) {
        if (M == WM_INITDIALOG) EndDialog(D, 9);
        return INT_PTR(1);
    };
    R = Run("click 10");
    // The script never ran, and neither did the closing Escape: only WM_INITDIALOG was sent.
    EXPECT_EQ(Result, 9);
    EXPECT_EQ(Sent.size(), 1u);

    // One that will not end: the stand-in gives up rather than wait.
    Behaviour = nullptr;
    R = Run("click 10");
    // The unhandled Escape leaves the dialog open; the run gives -1 and records one problem. The
    // click before it still checked the automatic box.
    EXPECT_EQ(Result, -1);
    EXPECT_FALSE(R.Ended);
    ASSERT_EQ(R.Problems.size(), 1u);
    EXPECT_EQ(R.Control(10)->Check, BST_CHECKED);
}

TEST_F(DialogTest, ControlsAnswerTheirMessages)
{
    HWND Dialog = nullptr, Auto = nullptr;
    // Every check runs inside WM_INITDIALOG, while the windows exist. Other messages get 0, so
    // this dialog never ends, which adds the third problem.
    Behaviour = [&](HWND D, UINT M, WPARAM, LPARAM) -> INT_PTR {
        if (M != WM_INITDIALOG) return 0;
        Dialog = D;
        Auto = GetDlgItem(D, 10);
        HWND Three = GetDlgItem(D, 12), Ok = GetDlgItem(D, IDOK), Slider = GetDlgItem(D, 20), List = GetDlgItem(D, 30);

        SendMessageA(Auto, BM_SETCHECK, BST_INDETERMINATE, 0);
        // An automatic two-state box turns the indeterminate state into checked.
        EXPECT_EQ(SendMessageA(Auto, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED)) << "two states only";
        SendMessageA(Three, BM_SETCHECK, BST_INDETERMINATE, 0);
        EXPECT_EQ(SendMessageA(Three, BM_GETCHECK, 0, 0), LRESULT(BST_INDETERMINATE));
        SendMessageA(Ok, BM_SETCHECK, BST_CHECKED, 0);
        EXPECT_EQ(SendMessageA(Ok, BM_GETCHECK, 0, 0), 0) << "a push button has no state";

        EXPECT_EQ(SendMessageA(Slider, TBM_GETPOS, 0, 0), 0);
        SendMessageA(Slider, TBM_SETPOS, TRUE, 500);
        // A new trackbar starts at 0 in the range 0..100, so 500 is clamped to 100. Lowering the
        // maximum to 50 pulls the position down with it, and raising the minimum to 60 pushes it
        // up to 60.
        EXPECT_EQ(SendMessageA(Slider, TBM_GETPOS, 0, 0), 100) << "the range starts as 0 to 100";
        SendMessageA(Slider, TBM_SETRANGEMAX, FALSE, 50);
        EXPECT_EQ(SendMessageA(Slider, TBM_GETPOS, 0, 0), 50) << "a new range takes the position along";
        SendMessageA(Slider, TBM_SETRANGEMIN, FALSE, 60);
        EXPECT_EQ(SendMessageA(Slider, TBM_GETPOS, 0, 0), 60);

        EXPECT_EQ(SendMessageA(List, CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_EQ(SendMessageA(List, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one")), 0);
        EXPECT_EQ(SendMessageA(List, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two")), 1);
        // A null string is refused. Item data is kept only for existing indexes, so 2 and -1 get
        // CB_ERR.
        EXPECT_EQ(SendMessageA(List, CB_ADDSTRING, 0, 0), CB_ERR);
        EXPECT_NE(SendMessageA(List, CB_SETITEMDATA, 1, -7), CB_ERR);
        EXPECT_EQ(SendMessageA(List, CB_GETITEMDATA, 1, 0), -7);
        EXPECT_EQ(SendMessageA(List, CB_SETITEMDATA, 2, 1), CB_ERR);
        EXPECT_EQ(SendMessageA(List, CB_GETITEMDATA, WPARAM(-1), 0), CB_ERR);
        EXPECT_EQ(SendMessageA(List, CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(SendMessageA(List, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(SendMessageA(List, CB_SETCURSEL, 5, 0), CB_ERR);
        EXPECT_EQ(SendMessageA(List, CB_GETCURSEL, 0, 0), CB_ERR) << "a bad index clears the selection";

        // Messages a control does not have answer 0 and are noted.
        EXPECT_EQ(SendMessageA(Slider, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x")), 0);
        EXPECT_EQ(SendMessageA(D, WM_USER + 99, 0, 0), 0);

        // EnableWindow answers whether the window was already disabled: FALSE the first time, TRUE
        // the second.
        EXPECT_EQ(EnableWindow(Slider, FALSE), FALSE);
        EXPECT_EQ(EnableWindow(Slider, FALSE), TRUE) << "answers whether it was disabled";
        EXPECT_EQ(SetDlgItemTextA(D, 40, "x"), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
        EXPECT_EQ(SetDlgItemTextA(D, -1, "New label"), TRUE);
        // A null text leaves the control with empty text.
        EXPECT_EQ(SetDlgItemTextA(D, 41, nullptr), TRUE);
        EXPECT_EQ(GetDlgItem(D, 77), nullptr);
        EXPECT_EQ(GetDlgItem(Slider, 20), nullptr) << "a control has no items";
        EXPECT_EQ(EndDialog(Slider, 0), FALSE) << "a control is no dialog";
        return 1;
    };
    DialogRecord R = Run("slide 20 70; click 10");
    // The slide was ignored because the trackbar had been disabled, so the position stays at the
    // 60 set during WM_INITDIALOG.
    EXPECT_EQ(R.Control(20)->Position, 60);
    EXPECT_FALSE(R.Control(20)->Enabled);
    EXPECT_EQ(R.Control(-1)->Text, "New label");
    EXPECT_EQ(R.Control(41)->Text, "");
    EXPECT_EQ(R.Ignored, (std::vector<std::string>{"slide 20 70: control 20 is disabled"}));
    EXPECT_EQ(R.Problems.size(), 3u) << "two refused messages and the dialog that never ended";
    EXPECT_EQ(R.Problems[0], "message 0x0143 sent to control 20 (msctls_trackbar32), which does not answer it");

    // Once the dialog is gone, its windows are too.
    SetLastError(ERROR_SUCCESS);
    // After the run the handles are stale: calls answer 0 or FALSE, and SendMessageA sets
    // ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(SendMessageA(Auto, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetDlgItem(Dialog, 10), nullptr);
    EXPECT_EQ(EnableWindow(Auto, TRUE), FALSE);
    EXPECT_EQ(EndDialog(Dialog, 0), FALSE);
    EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(&Sent), BM_GETCHECK, 0, 0), 0) << "never a window";
}

TEST_F(DialogTest, ScriptsAreTakenOnePerDialog)
{
    QueueDialogScript(Script("click 10; enter"));
    QueueDialogScript(Script("escape"));
    // Scripts are taken in the order they were queued: the first dialog gets click and Enter, the
    // second gets Escape.
    EXPECT_EQ(DialogBoxParamA(Self(), "TEST_DIALOG", nullptr, TestProc, 0), 101);
    EXPECT_EQ(DialogBoxParamA(Self(), "TEST_DIALOG", nullptr, TestProc, 0), 102);
    QueueDialogScript(Script("enter"));
    // Removes the queued "enter", so the third dialog falls back to Escape.
    ClearDialogScripts();
    EXPECT_EQ(DialogBoxParamA(Self(), "TEST_DIALOG", nullptr, TestProc, 0), 102) << "no script: Escape";
    std::vector<DialogRecord> Records = TakeDialogRecords();
    ASSERT_EQ(Records.size(), 3u);
    EXPECT_EQ(Records[0].Control(10)->Check, BST_CHECKED);
    // TakeDialogRecords hands over every record so far and leaves none behind.
    EXPECT_TRUE(TakeDialogRecords().empty());
}

TEST(DialogScript, TextForm)
{
    DialogScript S;
    std::string Error;
    // Actions split on semicolons and line ends, blank actions are skipped, and an item name keeps
    // its inner spaces but loses the spaces around it.
    ASSERT_TRUE(ParseDialogScript(" click 3;select 8  JPEG 2000 \nslide 5 -20;; enter\r\n escape ", S, Error))
        << Error;
    ASSERT_EQ(S.size(), 5u);
    EXPECT_EQ(S[0].What, DialogAction::Kind::Click);
    EXPECT_EQ(S[0].Control, 3);
    EXPECT_EQ(S[1].What, DialogAction::Kind::Select);
    EXPECT_EQ(S[1].Item, "JPEG 2000");
    EXPECT_EQ(S[2].Position, -20);
    EXPECT_EQ(S[3].What, DialogAction::Kind::Enter);
    EXPECT_EQ(S[4].What, DialogAction::Kind::Escape);
    std::vector<std::string> Texts;
    for (const DialogAction& A : S) Texts.push_back(DialogActionText(A));
    // DialogActionText gives each action back in its plain single-space form.
    EXPECT_EQ(Texts, (std::vector<std::string>{"click 3", "select 8 JPEG 2000", "slide 5 -20", "enter", "escape"}));

    ASSERT_TRUE(ParseDialogScript("", S, Error));
    EXPECT_TRUE(S.empty());
    // A wrong verb, a missing, extra or non-numeric argument, an id out of range, or one bad
    // action after good ones: the whole script is refused and S is left empty.
    for (const char* Bad : {"press 3", "click", "click x", "click 3 4", "select 8", "slide 5", "slide 5 far",
                            "enter now", "click 99999999999", "click 3; jump"}) {
        EXPECT_FALSE(ParseDialogScript(Bad, S, Error)) << Bad;
        EXPECT_FALSE(Error.empty());
        EXPECT_TRUE(S.empty());
    }
    ASSERT_FALSE(ParseDialogScript("click 1; slide 5 x", S, Error));
    // The error quotes the action that failed.
    EXPECT_EQ(Error, "\"slide 5 x\": the position is not a number");
}

TEST(SprintfS, CutsToFitAndTerminates)
{
    char Text[4];
    std::memset(Text, 'x', sizeof(Text));
    EXPECT_EQ(sprintf_s(Text, sizeof(Text), "%d", 100), 3);
    EXPECT_STREQ(Text, "100");
    // The return value is the full length the output needed, 5, while the buffer gets only what
    // fits, "123", and is always terminated.
    EXPECT_EQ(sprintf_s(Text, sizeof(Text), "%d", 12345), 5);
    EXPECT_STREQ(Text, "123");
}

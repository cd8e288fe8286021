/*
 * Runs dialogs from resource templates without a screen. DialogBoxParamA loads a template from the
 * module's resources and builds a DialogBox whose frame and controls are Windows registered in the
 * shared live set. It sends WM_INITDIALOG, then plays the oldest queued script of user actions as
 * WM_COMMAND and WM_NOTIFY messages to the dialog procedure. The procedure acts back through
 * EndDialog, GetDlgItem, SendMessageA and the others, which reach a window only while its handle
 * is live. Messages sent, ignored actions, problems and final control states go into a
 * DialogRecord, which is kept until TakeDialogRecords hands it out.
 */
#include "platform/Dialog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "platform/DialogTemplate.h"
#include "platform/Resources.h"
#include "platform/Utf16.h"

namespace platform {

namespace {

// Kind picks which user actions and which message handler fit a window; classes such as Edit or
// ListBox fall to Other and answer no messages.
enum class Kind { Dialog, Button, Static, ComboBox, Trackbar, Other };

struct DialogBox;

// A dialog or one of its controls, with the state a record shows; its
// address is its HWND.
struct Window : DialogControlState {
    Kind What = Kind::Other;
    // Set for the frame and for every control, so a handle alone leads back to its dialog for
    // EndDialog, GetDlgItem and problem reports.
    DialogBox* Owner = nullptr;

    // The handle is the Window's address, so it is meaningful only while the Window lives; Find
    // checks the live set before turning a handle back into a pointer.
    HWND Handle() { return reinterpret_cast<HWND>(this); }
};

// Windows that exist, the scripts waiting for a dialog, and the records of
// the dialogs that ran.
struct DialogSystem {
    // Guards all three containers below and is held only briefly, never while the dialog procedure
    // runs, since the procedure calls back into functions that take it.
    std::mutex Lock;
    // Addresses of the frame and controls of every dialog now running; any handle outside this set
    // is refused.
    std::set<const Window*> Live;
    // First in, first out: each DialogBoxParamA call takes the front script, or runs with an empty
    // one when none is queued.
    std::deque<DialogScript> Scripts;
    std::vector<DialogRecord> Records;
};

DialogSystem& System()
{
    // Never destroyed: other modules' exit code may still ask for a window.
    static DialogSystem* system = new DialogSystem;
    return *system;
}

Window* Find(HWND handle)
{
    // The pointer is only compared against the live set, never read, so a stale or made-up handle
    // fails with ERROR_INVALID_WINDOW_HANDLE.
    auto* window = reinterpret_cast<const Window*>(handle);
    {
        DialogSystem& s = System();
        std::lock_guard<std::mutex> guard(s.Lock);
        if (s.Live.count(window)) return const_cast<Window*>(window);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

bool SameText(const std::string& a, const char* b)
{
    // Case-insensitive comparison of whole strings, byte by byte; b must be null-terminated.
    // "combobox" matches "ComboBox", but "Button" does not match "Buttons" because b still has a
    // byte left.
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

std::string Hex(std::uint32_t v)
{
    // At least four hex digits: 0x401 becomes "0x0401", while 0x10001 keeps all five.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", v);
    return text;
}

// The dialog being run, with its windows registered for their lifetime.
struct DialogBox {
    // Controls are held through unique_ptr so that each Window's address, which is its handle,
    // stays fixed while the vector grows.
    Window Frame;
    std::vector<std::unique_ptr<Window>> Controls;
    DLGPROC Proc = nullptr;
    bool Ended = false;
    INT_PTR Result = 0;
    // Refers to the caller's record, which must outlive the box; DialogBoxParamA keeps it until
    // after the box is gone.
    DialogRecord& Record;

    // Copies title, styles and items from the template; a control is visible only with WS_VISIBLE,
    // and the frame's Visible is not set here.
    DialogBox(const DialogTemplate& dialog, DLGPROC proc, DialogRecord& record) : Proc(proc), Record(record)
    {
        Frame.What = Kind::Dialog;
        Frame.Owner = this;
        Frame.Text = Text(dialog.Title);
        Frame.Style = dialog.Style;
        Frame.ExStyle = dialog.ExStyle;
        Frame.Enabled = !(dialog.Style & WS_DISABLED);
        Record.Title = Frame.Text;
        for (const DialogItemTemplate& item : dialog.Items) {
            auto control = std::make_unique<Window>();
            control->Owner = this;
            control->Id = item.Id;
            control->Class = ClassName(item.Class);
            control->What = KindOf(control->Class);
            control->Text = Text(item.Text);
            control->Style = item.Style;
            control->ExStyle = item.ExStyle;
            control->Enabled = !(item.Style & WS_DISABLED);
            control->Visible = (item.Style & WS_VISIBLE) != 0;
            Controls.push_back(std::move(control));
        }
        // The windows go into the live set only after every one is built, so no handle can be
        // found while half-built.
        DialogSystem& s = System();
        std::lock_guard<std::mutex> guard(s.Lock);
        s.Live.insert(&Frame);
        for (const auto& c : Controls) s.Live.insert(c.get());
    }

    // Unregistering makes any later use of these handles fail in Find instead of reaching a
    // destroyed Window.
    ~DialogBox()
    {
        DialogSystem& s = System();
        std::lock_guard<std::mutex> guard(s.Lock);
        s.Live.erase(&Frame);
        for (const auto& c : Controls) s.Live.erase(c.get());
    }

    DialogBox(const DialogBox&) = delete;
    DialogBox& operator=(const DialogBox&) = delete;

    // Linear scan in template order, so with duplicate ids the first control wins; nullptr when no
    // control has the id.
    Window* Child(int id)
    {
        for (const auto& c : Controls)
            if (c->Id == id) return c.get();
        return nullptr;
    }

    // Every message to the procedure passes through here and is logged after the procedure
    // answers, with the control id and notification code shown in the record; the procedure may
    // call EndDialog meanwhile.
    INT_PTR Send(UINT message, WPARAM wParam, LPARAM lParam, int control, UINT code)
    {
        INT_PTR answer = Proc(Frame.Handle(), message, wParam, lParam);
        Record.Messages.push_back({message, control, code, answer});
        return answer;
    }

    // What a control sends its dialog when the user works it.
    void Command(Window* control, int id, std::uint16_t code)
    {
        // The low word of wParam is the id and the high word is the code; id 1001 with BN_CLICKED
        // (0) gives 0x000003E9. With no control, lParam is null.
        Send(WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(id), code),
             reinterpret_cast<LPARAM>(control ? control->Handle() : nullptr), id, code);
    }
    void Notify(Window& control, UINT code)
    {
        // The header lives on this stack frame, so the pointer in lParam is good only during the
        // call.
        NMHDR header{control.Handle(), static_cast<UINT_PTR>(control.Id), code};
        Send(WM_NOTIFY, static_cast<WPARAM>(control.Id), reinterpret_cast<LPARAM>(&header), control.Id, code);
    }

    void Problem(const std::string& text) { Record.Problems.push_back(text); }

    std::string Text(const TemplateName& name)
    {
        // A numeric name has no text and gives an empty string; a text that fails UTF-16
        // conversion is noted as a problem.
        if (name.IsNumber) return std::string();
        std::string text;
        if (!Utf16ToUtf8(name.Text.c_str(), text)) Problem("a text of the template is not UTF-16");
        return text;
    }

    std::string ClassName(const TemplateName& name)
    {
        if (!name.IsNumber) return Text(name);
        // Numeric classes are the predefined atoms; any other number becomes "#" and its decimal,
        // such as "#123", which KindOf then classes as Other.
        switch (name.Number) {
        case ButtonClassAtom: return "Button";
        case EditClassAtom: return "Edit";
        case StaticClassAtom: return "Static";
        case ListBoxClassAtom: return "ListBox";
        case ScrollBarClassAtom: return "ScrollBar";
        case ComboBoxClassAtom: return "ComboBox";
        default: return "#" + std::to_string(name.Number);
        }
    }

    static Kind KindOf(const std::string& name)
    {
        // Matching uses SameText, so a class written as "BUTTON" in the template is a button too.
        if (SameText(name, "Button")) return Kind::Button;
        if (SameText(name, "Static")) return Kind::Static;
        if (SameText(name, "ComboBox")) return Kind::ComboBox;
        if (SameText(name, TRACKBAR_CLASSA)) return Kind::Trackbar;
        return Kind::Other;
    }
};

// ---------------------------------------------------------------------------
// The user's actions

const char* KindName(Kind kind)
{
    // Used in the reasons for ignored actions; Dialog, Static and Other all read as "control".
    switch (kind) {
    case Kind::Button: return "button";
    case Kind::ComboBox: return "combo box";
    case Kind::Trackbar: return "trackbar";
    default: return "control";
    }
}

void Ignore(DialogBox& box, const DialogAction& action, const std::string& why)
{
    // The action is kept as its script text followed by the reason, such as "click 5: no control
    // 5".
    box.Record.Ignored.push_back(DialogActionText(action) + ": " + why);
}

// The control an action works, when the user can reach it.
Window* Usable(DialogBox& box, const DialogAction& action, Kind kind)
{
    // The checks run in this order and the first one that fails gives the reason: missing, hidden,
    // wrong kind, then a disabled control or dialog. A button that is both hidden and disabled is
    // reported as hidden.
    std::string id = std::to_string(action.Control);
    Window* control = box.Child(action.Control);
    if (!control) Ignore(box, action, "no control " + id);
    else if (!control->Visible) Ignore(box, action, "control " + id + " is hidden");
    else if (control->What != kind) Ignore(box, action, "control " + id + " is not a " + KindName(kind));
    else if (!control->Enabled || !box.Frame.Enabled) Ignore(box, action, "control " + id + " is disabled");
    else return control;
    return nullptr;
}

void Click(DialogBox& box, const DialogAction& action)
{
    Window* button = Usable(box, action, Kind::Button);
    if (!button) return;
    // Only auto boxes change on a click. An auto check box flips between checked and unchecked,
    // and an auto three-state box cycles unchecked, checked, indeterminate, so Check 2 becomes 0.
    // Other buttons just send BN_CLICKED.
    switch (button->Style & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX: button->Check = button->Check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
    case BS_AUTO3STATE: button->Check = (button->Check + 1) % 3; break;
    default: break;
    }
    // The state changes before the notification, so BM_GETCHECK inside the handler reads the new
    // state.
    box.Command(button, button->Id, BN_CLICKED);
}

void Select(DialogBox& box, const DialogAction& action)
{
    Window* combo = Usable(box, action, Kind::ComboBox);
    if (!combo) return;
    // The item as named, else whatever its case, as a user reads it.
    auto item = std::find_if(combo->Items.begin(), combo->Items.end(),
                             [&](const DialogItemState& i) { return i.Text == action.Item; });
    if (item == combo->Items.end())
        item = std::find_if(combo->Items.begin(), combo->Items.end(),
                            [&](const DialogItemState& i) { return SameText(action.Item, i.Text.c_str()); });
    if (item == combo->Items.end()) {
        Ignore(box, action, "no item \"" + action.Item + "\"");
        return;
    }
    // The list drops down, the choice is made, the list closes.
    box.Command(combo, combo->Id, CBN_DROPDOWN);
    // The selection is set between the drop-down and the change notification, so CB_GETCURSEL
    // during CBN_SELCHANGE returns the new item.
    combo->Selection = static_cast<std::int32_t>(item - combo->Items.begin());
    box.Command(combo, combo->Id, CBN_SELCHANGE);
    box.Command(combo, combo->Id, CBN_SELENDOK);
    box.Command(combo, combo->Id, CBN_CLOSEUP);
}

std::int32_t Clamp(std::int32_t position, const Window& trackbar)
{
    // An inverted range pins every position to the minimum, because std::clamp requires min not
    // above max; with range 10..0, any position gives 10.
    if (trackbar.RangeMin > trackbar.RangeMax) return trackbar.RangeMin;
    return std::clamp(position, trackbar.RangeMin, trackbar.RangeMax);
}

void Slide(DialogBox& box, const DialogAction& action)
{
    Window* trackbar = Usable(box, action, Kind::Trackbar);
    if (!trackbar) return;
    // The position is stored before the notification, so TBM_GETPOS inside the handler reads it.
    trackbar->Position = Clamp(action.Position, *trackbar);
    box.Notify(*trackbar, NM_RELEASEDCAPTURE);
}

void Enter(DialogBox& box, const DialogAction& action)
{
    // The first BS_DEFPUSHBUTTON in template order, else the IDOK control; with neither,
    // BN_CLICKED still goes out for IDOK with a null lParam.
    auto isDefault = [](const std::unique_ptr<Window>& c) {
        return c->What == Kind::Button && (c->Style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    };
    auto found = std::find_if(box.Controls.begin(), box.Controls.end(), isDefault);
    Window* button = found != box.Controls.end() ? found->get() : box.Child(IDOK);
    if (button && (!button->Visible || !button->Enabled)) {
        Ignore(box, action, "the default button is disabled");
        return;
    }
    box.Command(button, button ? button->Id : IDOK, BN_CLICKED);
}

void Escape(DialogBox& box)
{
    // Escape always sends IDCANCEL, with the control's handle when it exists and null otherwise;
    // the control's visibility and state are not checked.
    box.Command(box.Child(IDCANCEL), IDCANCEL, BN_CLICKED);
}

void Perform(DialogBox& box, const DialogAction& action)
{
    switch (action.What) {
    case DialogAction::Kind::Click: Click(box, action); break;
    case DialogAction::Kind::Select: Select(box, action); break;
    case DialogAction::Kind::Slide: Slide(box, action); break;
    case DialogAction::Kind::Enter: Enter(box, action); break;
    case DialogAction::Kind::Escape: Escape(box); break;
    }
}

// ---------------------------------------------------------------------------
// The controls' answers; false for a message the control does not have.

bool IsCheckBox(const Window& button)
{
    std::uint32_t type = button.Style & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

bool ButtonAnswer(Window& button, UINT message, WPARAM wParam, LRESULT& answer)
{
    switch (message) {
    case BM_GETCHECK:
        // Push buttons and other non-check types always answer 0.
        answer = IsCheckBox(button) ? static_cast<LRESULT>(button.Check) : 0;
        return true;
    case BM_SETCHECK: {
        // Three-state boxes take any value capped at indeterminate, so wParam 7 stores 2.
        // Two-state boxes treat any non-zero value as checked, and other buttons keep their state.
        std::uint32_t type = button.Style & BS_TYPEMASK;
        if (type == BS_3STATE || type == BS_AUTO3STATE) button.Check = std::min(wParam, BST_INDETERMINATE);
        else if (IsCheckBox(button)) button.Check = wParam != BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED;
        answer = 0;
        return true;
    }
    default: return false;
    }
}

bool TrackbarAnswer(Window& trackbar, UINT message, LPARAM lParam, LRESULT& answer)
{
    // Positions are 32-bit, as the control's own are.
    auto value = static_cast<std::int32_t>(lParam);
    answer = 0;
    switch (message) {
    case TBM_GETPOS: answer = trackbar.Position; return true;
    case TBM_SETPOS: trackbar.Position = Clamp(value, trackbar); return true;
    case TBM_SETRANGEMIN:
        trackbar.RangeMin = value;
        // Moving either end of the range clamps the current position again at once: position 50
        // with a new maximum of 20 becomes 20.
        trackbar.Position = Clamp(trackbar.Position, trackbar);
        return true;
    case TBM_SETRANGEMAX:
        trackbar.RangeMax = value;
        trackbar.Position = Clamp(trackbar.Position, trackbar);
        return true;
    default: return false;
    }
}

bool ComesBefore(const std::string& a, const std::string& b)
{
    // Byte order ignoring case, with a prefix before the longer text: "apple" comes before
    // "Banana", and "ab" before "abc".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

bool ComboAnswer(Window& combo, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer)
{
    auto index = static_cast<std::intptr_t>(wParam);
    // The index comes from wParam and is valid only inside the current list; a negative wParam is
    // never valid.
    bool valid = index >= 0 && static_cast<std::size_t>(index) < combo.Items.size();
    switch (message) {
    case CB_ADDSTRING: {
        const char* text = reinterpret_cast<const char*>(lParam);
        if (!text) {
            answer = CB_ERR;
            return true;
        }
        DialogItemState item{text, 0};
        auto at = combo.Items.end();
        // upper_bound puts a new sorted item after all items that compare equal, so equal texts
        // keep the order they were added in. Adding "b" to "a", "B", "c" inserts it at 2, after
        // "B".
        if (combo.Style & CBS_SORT)
            at = std::upper_bound(combo.Items.begin(), combo.Items.end(), item,
                                  [](const DialogItemState& a, const DialogItemState& b) {
                                      return ComesBefore(a.Text, b.Text);
                                  });
        auto inserted = combo.Items.insert(at, item);
        auto added = static_cast<std::int32_t>(inserted - combo.Items.begin());
        // An item inserted at or before the selection moves the selection down by one so it still
        // names the same item; a selection of -1 stays -1.
        if (combo.Selection >= added) ++combo.Selection;
        answer = added;
        return true;
    }
    case CB_GETCURSEL: answer = combo.Selection; return true;
    case CB_SETCURSEL:
        // An out-of-range index, -1 included, clears the selection and answers CB_ERR.
        combo.Selection = valid ? static_cast<std::int32_t>(index) : -1;
        answer = valid ? index : CB_ERR;
        return true;
    case CB_GETITEMDATA: answer = valid ? combo.Items[std::size_t(index)].Data : CB_ERR; return true;
    case CB_SETITEMDATA:
        if (valid) combo.Items[std::size_t(index)].Data = lParam;
        answer = valid ? TRUE : CB_ERR;
        return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Scripts

bool ParseNumber(const std::string& text, int& value)
{
    // The whole text must be a decimal number within 32 bits: "12" parses, but "", "12a" and
    // "99999999999" do not.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

std::string Trimmed(const std::string& text)
{
    // Strips spaces, tabs and carriage returns from both ends; text that is all blank becomes
    // empty.
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "word rest": the first word and what follows it, trimmed.
std::pair<std::string, std::string> Split(const std::string& text)
{
    // Splits at the first space or tab; only the rest is trimmed, so "select 3  Large size" gives
    // "select" and "3  Large size".
    std::size_t space = text.find_first_of(" \t");
    if (space == std::string::npos) return {text, std::string()};
    return {text.substr(0, space), Trimmed(text.substr(space))};
}

bool ParseAction(const std::string& text, DialogAction& action, std::string& error)
{
    // Verbs match exactly and in lower case. The item of select is everything after the control
    // id, inner spaces included, so "select 4 High quality" names "High quality".
    auto [verb, rest] = Split(text);
    auto [first, second] = Split(rest);
    auto fail = [&](const std::string& why) {
        error = "\"" + text + "\": " + why;
        return false;
    };
    if (verb == "enter" || verb == "escape") {
        if (!rest.empty()) return fail("takes nothing more");
        action = verb == "enter" ? DialogAction::PressEnter() : DialogAction::PressEscape();
        return true;
    }
    if (verb != "click" && verb != "select" && verb != "slide") return fail("not an action");
    int control = 0;
    if (!ParseNumber(first, control)) return fail("the control id is not a number");
    if (verb == "click") {
        if (!second.empty()) return fail("takes only a control id");
        action = DialogAction::ClickOn(control);
    } else if (verb == "select") {
        if (second.empty()) return fail("names no item");
        action = DialogAction::SelectIn(control, second);
    } else {
        int position = 0;
        if (!ParseNumber(second, position)) return fail("the position is not a number");
        action = DialogAction::SlideTo(control, position);
    }
    return true;
}

std::string TemplateNameText(const char* name)
{
    auto number = reinterpret_cast<std::uintptr_t>(name);
    // A pointer value below 0x10000 is a numeric resource id in the MAKEINTRESOURCE form, so id
    // 101 reads "#101".
    if (number < 0x10000) return "#" + std::to_string(number);
    return name;
}

bool LoadTemplate(HINSTANCE module, const char* name, DialogTemplate& dialog, DialogRecord& record)
{
    std::vector<Resource> resources;
    std::string error;
    if (!LoadedModuleResources(module, resources, error)) {
        record.Problems.push_back("cannot read the module's resources: " + error);
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    auto number = reinterpret_cast<std::uintptr_t>(name);
    const Resource* found = number < 0x10000
                                ? FindResource(resources, DialogResourceType, static_cast<std::uint32_t>(number))
                                : FindResource(resources, DialogResourceType, std::string(name));
    if (!found) {
        record.Problems.push_back("the module has no dialog template " + record.TemplateName);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    if (!ParseDialogTemplate(found->Data.data(), found->Data.size(), dialog, error)) {
        record.Problems.push_back("dialog template " + record.TemplateName + ": " + error);
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

void Keep(DialogRecord&& record)
{
    DialogSystem& s = System();
    std::lock_guard<std::mutex> guard(s.Lock);
    // Records are appended in the order the dialogs finish.
    s.Records.push_back(std::move(record));
}

} // namespace

INT_PTR DialogBoxParamA(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc, LPARAM initParam)
{
    // The script is taken before anything can fail, so a dialog that cannot run still uses up its
    // script and lists each of its actions as ignored.
    DialogScript script;
    {
        DialogSystem& s = System();
        std::lock_guard<std::mutex> guard(s.Lock);
        if (!s.Scripts.empty()) {
            script = std::move(s.Scripts.front());
            s.Scripts.pop_front();
        }
    }
    DialogRecord record;
    record.TemplateName = TemplateNameText(templateName);
    record.Parent = parent;

    DialogTemplate dialog;
    bool loaded = LoadTemplate(module, templateName, dialog, record);
    // The procedure is checked only after the template loads, so when both are missing the
    // template is the problem reported.
    if (loaded && !proc) {
        record.Problems.push_back("no dialog procedure");
        SetLastError(ERROR_INVALID_PARAMETER);
        loaded = false;
    }
    if (!loaded) {
        for (const DialogAction& action : script) record.Ignored.push_back(DialogActionText(action) + ": no dialog");
        Keep(std::move(record));
        return -1;
    }

    {
        // The box has its own scope so that its windows leave the live set, and the controls are
        // copied into the record, before Keep moves the record.
        DialogBox box(dialog, proc, record);
        Window* focus = nullptr;
        // The first visible, enabled control with WS_TABSTOP, in template order, is passed in
        // wParam as the focus control; it is null when there is none.
        for (const auto& c : box.Controls)
            if (!focus && c->Visible && c->Enabled && (c->Style & WS_TABSTOP)) focus = c.get();
        box.Send(WM_INITDIALOG, reinterpret_cast<WPARAM>(focus ? focus->Handle() : nullptr), initParam, 0, 0);
        for (const DialogAction& action : script) {
            // Actions that come after EndDialog are recorded as ignored rather than performed.
            if (box.Ended) Ignore(box, action, "the dialog had ended");
            else Perform(box, action);
        }
        // The user who has nothing more to do closes the dialog.
        if (!box.Ended) Escape(box);
        if (box.Ended) {
            record.Ended = true;
            record.Result = box.Result;
        } else {
            box.Problem("the dialog procedure did not end the dialog when Escape was pressed");
            record.Result = -1;
        }
        // Each control's state as the dialog ended goes into the record.
        for (const auto& c : box.Controls) record.Controls.push_back(*c);
    }
    // The result is read before the record is moved away.
    INT_PTR result = record.Result;
    Keep(std::move(record));
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    // Only marks the box as ended; the script loop sees the mark after the procedure returns.
    // Passing a control's handle fails with ERROR_INVALID_WINDOW_HANDLE, and a second call
    // replaces the result.
    Window* window = Find(dialog);
    if (!window) return FALSE;
    if (window->What != Kind::Dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    window->Owner->Ended = true;
    window->Owner->Result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    Window* window = Find(dialog);
    if (!window) return nullptr;
    // Passing a control's handle as the dialog finds nothing and sets ERROR_CONTROL_ID_NOT_FOUND;
    // an unknown handle keeps the error Find set.
    Window* control = window->What == Kind::Dialog ? window->Owner->Child(id) : nullptr;
    if (!control) {
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return nullptr;
    }
    return control->Handle();
}

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = Find(handle);
    if (!window) return 0;
    LRESULT answer = 0;
    bool known = false;
    // Any message no handler knows, including every message to the dialog itself or to a Static or
    // Other control, answers 0 and is noted as a problem with the message in hex and the window it
    // went to.
    switch (window->What) {
    case Kind::Button: known = ButtonAnswer(*window, message, wParam, answer); break;
    case Kind::Trackbar: known = TrackbarAnswer(*window, message, lParam, answer); break;
    case Kind::ComboBox: known = ComboAnswer(*window, message, wParam, lParam, answer); break;
    default: break;
    }
    if (!known) {
        std::string who = window->What == Kind::Dialog ? std::string("the dialog")
                                                       : "control " + std::to_string(window->Id) + " (" +
                                                             window->Class + ")";
        window->Owner->Problem("message " + Hex(message) + " sent to " + who + ", which does not answer it");
        return 0;
    }
    return answer;
}

BOOL EnableWindow(HWND handle, BOOL enable)
{
    Window* window = Find(handle);
    if (!window) return FALSE;
    // Returns whether the window was disabled before the call, as Win32's EnableWindow does.
    // Disabling the frame makes Usable ignore every action on its controls.
    bool wasDisabled = !window->Enabled;
    window->Enabled = enable != FALSE;
    return wasDisabled ? TRUE : FALSE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text)
{
    HWND handle = GetDlgItem(dialog, id);
    if (!handle) return FALSE;
    // A null text is stored as empty; GetDlgItem's errors pass through unchanged.
    reinterpret_cast<Window*>(handle)->Text = text ? text : "";
    return TRUE;
}

int sprintf_s(char* buffer, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Truncates the output to size, and returns the length the full text would have needed, or a
    // negative value on error, as vsnprintf does.
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

bool ParseDialogScript(const std::string& text, DialogScript& script, std::string& error)
{
    script.clear();
    std::size_t at = 0;
    // Actions are separated by ';' or a newline, and blank pieces are skipped. Looping while at <=
    // size reads the last piece even with no separator after it, so "click 3; enter" gives two
    // actions. Any bad piece empties the script and leaves an error naming that piece.
    while (at <= text.size()) {
        std::size_t end = text.find_first_of(";\n", at);
        if (end == std::string::npos) end = text.size();
        std::string piece = Trimmed(text.substr(at, end - at));
        at = end + 1;
        if (piece.empty()) continue;
        DialogAction action;
        if (!ParseAction(piece, action, error)) {
            script.clear();
            return false;
        }
        script.push_back(action);
    }
    return true;
}

std::string DialogActionText(const DialogAction& action)
{
    // Writes the same form ParseAction reads; SlideTo(7, -3) reads "slide 7 -3".
    std::string id = std::to_string(action.Control);
    switch (action.What) {
    case DialogAction::Kind::Click: return "click " + id;
    case DialogAction::Kind::Select: return "select " + id + " " + action.Item;
    case DialogAction::Kind::Slide: return "slide " + id + " " + std::to_string(action.Position);
    case DialogAction::Kind::Enter: return "enter";
    case DialogAction::Kind::Escape: return "escape";
    }
    return std::string();
}

void QueueDialogScript(const DialogScript& script)
{
    DialogSystem& s = System();
    std::lock_guard<std::mutex> guard(s.Lock);
    // Stores a copy at the back; each later dialog takes one script from the front.
    s.Scripts.push_back(script);
}

void ClearDialogScripts()
{
    DialogSystem& s = System();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Scripts.clear();
}

std::vector<DialogRecord> TakeDialogRecords()
{
    DialogSystem& s = System();
    std::lock_guard<std::mutex> guard(s.Lock);
    // The swap hands over every record kept so far and leaves the store empty for the dialogs that
    // follow.
    std::vector<DialogRecord> records;
    records.swap(s.Records);
    return records;
}

} // namespace platform

// The export options record and the options dialog: the record's bytes,
// defaults and text; the dialog as the loaded plug-in shows it, with a user
// following a script, and what it leaves in the record and the host.
#include <string>
#include <vector>

#include "../host/HostFixture.h"
#include "core/Exceptions.h"
#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"
#include "platform/Resources.h"
#include "plugin/Entry.h"
#include "plugin/IOCallbacks.h"
#include "plugin/OptionsDialog.h"
#include "plugin/OutputOptions.h"

namespace {

using hosttest::DefaultOptionsRecord;
using hosttest::HostTest;
using hosttest::OptionsRecord;
using platform::DialogControlState;
using platform::DialogRecord;
using platform::HostError;

// Copies the whole object representation of the options, padding included, so the defaults can be
// compared byte for byte against the fixture's reference record.
std::vector<std::uint8_t> Bytes(const plugin::OutputOptions& Options)
{
    const auto* P = reinterpret_cast<const std::uint8_t*>(&Options);
    return std::vector<std::uint8_t>(P, P + sizeof(Options));
}

// Only the record's first byte is passed on, so nothing here checks that the vector is long enough
// for the loader.
plugin::OutputOptions Options(const std::vector<std::uint8_t>& Record)
{
    return plugin::LoadOutputOptions(Record.data());
}

// Parse failures are recorded as a non-fatal failure carrying the parser's message, and the partly
// filled script is still returned, so the test keeps running and its later checks show what went
// wrong.
platform::DialogScript Script(const std::string& Text)
{
    platform::DialogScript S;
    std::string Error;
    EXPECT_TRUE(platform::ParseDialogScript(Text, S, Error)) << Error;
    return S;
}

TEST(OutputOptions, DefaultsAndRecognition)
{
    plugin::OutputOptions Default = plugin::DefaultOutputOptions();
    EXPECT_EQ(Bytes(Default), DefaultOptionsRecord()) << "\"QEL!\", 1, flag 0, Auto, lossless, 80, 'auto' as o t u a";
    EXPECT_TRUE(plugin::IsOutputOptions(Default));
    std::vector<std::uint8_t> Foreign = DefaultOptionsRecord();
    // Byte 3 lies inside the four-character tag, so one changed character is enough to make the
    // record foreign.
    Foreign[3] = '?';
    EXPECT_FALSE(plugin::IsOutputOptions(Options(Foreign)));
    std::vector<std::uint8_t> Later = DefaultOptionsRecord();
    // Byte 4 is the version. With the tag intact, version 2 is still rejected, so recognition
    // needs both tag and version.
    Later[4] = 2;
    EXPECT_FALSE(plugin::IsOutputOptions(Options(Later))) << "tag and version together";

    // The 64-byte buffer starts filled with 0xEE and must equal the default record afterwards.
    // That only holds if the store writes every one of its bytes and the record is exactly 64
    // bytes long.
    std::vector<std::uint8_t> Stored(64, 0xEE);
    plugin::StoreOutputOptions(Stored.data(), Default);
    EXPECT_EQ(Stored, DefaultOptionsRecord());
}

TEST(OutputOptions, TextForTheHost)
{
    struct Case {
        std::vector<std::uint8_t> Record;
        const char* Text;
    } Cases[] = {
        {DefaultOptionsRecord(), "Lossless\nAuto bit depth\nAuto codec"},
        {OptionsRecord(0, 0, 80, "auto"), "Quality: 80\nAuto bit depth\nAuto codec"},
        {OptionsRecord(116, 0, 5, "JP2K"), "Quality: 5\n16-bit float\nJPEG 2000 codec"},
        {OptionsRecord(132, 2, 0, "Uncm"), "Lossless\n32-bit float\nUncompressed codec"},
        {OptionsRecord(10, 1, 0, "PNG "), "Lossless\n10-bit\nPNG codec"},
        {OptionsRecord(7, 0, 100, "png "), "Quality: 100\nAuto bit depth\nAuto codec"},
    };
    // OptionsRecord takes bit depth, lossless flag, quality and codec in that order. Lossless
    // flags 1 and 2 both hide the quality line. An unknown depth such as 7 falls back to Auto, and
    // so does the lower-case "png ", because codec codes are matched case for case.
    for (const Case& c : Cases) EXPECT_EQ(plugin::OutputOptionsText(Options(c.Record)), c.Text);
}

TEST(OutputOptions, CodecCodesNamesAndDialogNumbers)
{
    struct Case {
        // Four characters plus the terminator, so the literal can be spelled out as a string.
        char Code[5];
        int Number;
        const char* Name;
    } Cases[] = {
        {"auto", 0, "Auto"}, {"Dirc", 1, "Dirac"}, {"oEXR", 2, "OpenEXR"}, {"JPEG", 3, "JPEG"},
        {"JP2K", 4, "JPEG 2000"}, {"JPLS", 5, "JPEG-LS"}, {"PNG ", 6, "PNG"}, {"DPX ", 7, "DPX"},
        {"Uncm", 8, "Uncompressed"},
    };
    for (const Case& c : Cases) {
        platform::FourCC Code = platform::MakeFourCC(c.Code[0], c.Code[1], c.Code[2], c.Code[3]);
        EXPECT_EQ(plugin::DialogCodecValue(Code), c.Number) << c.Code;
        EXPECT_EQ(plugin::CodecCode(c.Number), Code) << c.Code;
        EXPECT_STREQ(plugin::CodecName(Code), c.Name);
    }
    // Lower-case "jpls" is not JPEG-LS, so it gets the Auto number 0.
    EXPECT_EQ(plugin::DialogCodecValue(platform::MakeFourCC('j', 'p', 'l', 's')), 0);
    // Numbers outside the list's range 0 to 8, in either direction, give back the Auto code rather
    // than failing.
    EXPECT_EQ(plugin::CodecCode(9), plugin::AutoCodec);
    EXPECT_EQ(plugin::CodecCode(-1), plugin::AutoCodec);
    // Only the six depths the bit-depth list offers survive, 116 and 132 being the two float
    // entries. Anything else, including 24 and 32, becomes 0, which is Auto.
    for (int Depth : {8, 10, 12, 16, 116, 132}) EXPECT_EQ(plugin::KnownBitDepth(Depth), Depth);
    for (int Depth : {-8, 1, 24, 32, 255}) EXPECT_EQ(plugin::KnownBitDepth(Depth), 0);
}

// The dialog shown by the loaded plug-in, over a render target whose
// options handle holds a record.
class OptionsDialog : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // An ASSERT in SetUp ends the test before its body runs, so no dialog is shown on an
        // unregistered plug-in.
        ASSERT_EQ(H->Register(), 0);
    }

    // Shows the dialog over Record at host depth Depth with the user
    // following Text; the record as the dialog left it.
    std::vector<std::uint8_t> Run(const std::vector<std::uint8_t>& Record, const std::string& Text,
                                  std::int16_t Depth = 32)
    {
        Spec = &SpecWithOptions(Record, Depth);
        // The 0xAA preset lets a test tell a flag written as 0 apart from a flag never written at
        // all; the host-error cases depend on that.
        Changed = 0xAA;
        Result = H->UserOptionsDialog(*Spec, &Changed, Script(Text));
        Dialog = H->LastDialog();
        // This is checked after every run, failed ones included, so any path that leaves the
        // handle locked is caught here.
        EXPECT_EQ(H->LockCount(Spec->Options), 0) << "the options handle is unlocked";
        if (Dialog) {
            // Google Test evaluates the streamed message only when the check fails, so front() is
            // reached only on a non-empty list.
            EXPECT_TRUE(Dialog->Problems.empty()) << Dialog->Problems.front();
            EXPECT_TRUE(Dialog->Ignored.empty()) << Dialog->Ignored.front();
        }
        // The whole handle is returned, so bytes the dialog must not touch are compared too.
        return HandleBytes(Spec->Options);
    }

    const DialogControlState& Control(int Id)
    {
        static const DialogControlState None;
        // With no dialog or no such control, a failure is recorded and a static default state is
        // returned, so later checks fail instead of dereferencing null.
        const DialogControlState* C = Dialog ? Dialog->Control(Id) : nullptr;
        EXPECT_NE(C, nullptr) << "control " << Id;
        return C ? *C : None;
    }

    // Whether "Quality:", the trackbar and its value can be used.
    std::vector<bool> QualityEnabled()
    {
        // Ids 4, 5 and 6 are the "Quality:" label, the trackbar and its value text, as the
        // template items show.
        return {Control(4).Enabled, Control(5).Enabled, Control(6).Enabled};
    }

    host::OutputSpec* Spec = nullptr;
    std::uint8_t Changed = 0;
    // The -1 preset is overwritten by every Run; it only marks a field that no run has filled yet.
    HostError Result = -1;
    // This stays null when the plug-in returned without showing a dialog.
    const DialogRecord* Dialog = nullptr;
};

TEST_F(OptionsDialog, ShownFromTheTemplateOfTheLoadedPlugin)
{
    std::vector<std::uint8_t> After = Run(DefaultOptionsRecord(), "");
    EXPECT_EQ(Result, 0);
    ASSERT_NE(Dialog, nullptr);
    EXPECT_EQ(Dialog->TemplateName, "OUT_DIALOG");
    EXPECT_EQ(Dialog->Title, "QEL Options");
    EXPECT_EQ(Dialog->Parent, H->MainWindow()) << "the host's main window owns the dialog";
    // Controls are kept in template order, which is the order the class list below must match.
    ASSERT_EQ(Dialog->Controls.size(), 10u);
    std::vector<std::string> Classes;
    for (const DialogControlState& C : Dialog->Controls) Classes.push_back(C.Class);
    EXPECT_EQ(Classes, (std::vector<std::string>{"Button", "Button", "msctls_trackbar32", "Button", "Static", "Static",
                                                 "Static", "Static", "ComboBox", "ComboBox"}));

    // What the defaults show.
    EXPECT_EQ(Control(3).Check, platform::BST_CHECKED);
    // The range is 1 to 100, so a stored quality is shown only after being clamped into it.
    EXPECT_EQ(Control(5).RangeMin, 1);
    EXPECT_EQ(Control(5).RangeMax, 100);
    EXPECT_EQ(Control(5).Position, 80);
    // The value text is rewritten from the record's quality when the dialog opens, not left as the
    // template has it.
    EXPECT_EQ(Control(6).Text, "80") << "the template's \"88\" replaced";
    // The default record is lossless, so the label, trackbar and value all start disabled.
    EXPECT_EQ(QualityEnabled(), (std::vector<bool>{false, false, false}));
    std::vector<std::pair<std::string, std::intptr_t>> Depths, Codecs;
    // Each depth item's data is the depth code the record stores, for example 116 for "16-bit
    // float".
    for (const platform::DialogItemState& I : Control(7).Items) Depths.emplace_back(I.Text, I.Data);
    for (const platform::DialogItemState& I : Control(8).Items) Codecs.emplace_back(I.Text, I.Data);
    EXPECT_EQ(Depths, (std::vector<std::pair<std::string, std::intptr_t>>{
                          {"Auto", 0}, {"8-bit", 8}, {"10-bit", 10}, {"12-bit", 12}, {"16-bit", 16},
                          {"16-bit float", 116}, {"32-bit float", 132}}));
    // Each codec item's data is the dialog number that DialogCodecValue and CodecCode convert to
    // and from.
    EXPECT_EQ(Codecs, (std::vector<std::pair<std::string, std::intptr_t>>{
                          {"Auto", 0}, {"Dirac", 1}, {"OpenEXR", 2}, {"JPEG", 3}, {"JPEG 2000", 4}, {"JPEG-LS", 5},
                          {"PNG", 6}, {"DPX", 7}, {"Uncompressed", 8}}));
    EXPECT_EQ(Control(7).SelectedText(), "Auto");
    EXPECT_EQ(Control(8).SelectedText(), "Auto");

    // The script ran out: the user pressed Escape.
    ASSERT_EQ(Dialog->Messages.size(), 2u);
    EXPECT_EQ(Dialog->Messages[0].Message, platform::WM_INITDIALOG);
    // Answering 1 to WM_INITDIALOG is the plain dialog convention that lets the system set the
    // focus.
    EXPECT_EQ(Dialog->Messages[0].Answer, 1);
    // An empty script acts as Escape, which reaches the procedure as an IDCANCEL command.
    EXPECT_EQ(Dialog->Messages[1].Control, platform::IDCANCEL);
    // Cancel writes 0 to the flag rather than leaving the 0xAA preset.
    EXPECT_EQ(Changed, 0);
    EXPECT_EQ(After, DefaultOptionsRecord());
}

TEST_F(OptionsDialog, TemplateBytesInThePluginFile)
{
    std::vector<platform::Resource> Resources;
    std::string Error;
    ASSERT_TRUE(platform::ReadModuleResources(hosttest::PluginPath(), Resources, Error)) << Error;
    // The template is looked up in the built plug-in file itself, not in what the dialog fixture
    // recorded.
    const platform::Resource* Found = platform::FindResource(Resources, "DIALOG", "OUT_DIALOG");
    ASSERT_NE(Found, nullptr);
    EXPECT_EQ(Found->Language, 1033);
    platform::DialogTemplate D;
    ASSERT_TRUE(platform::ParseDialogTemplate(Found->Data.data(), Found->Data.size(), D, Error)) << Error;
    EXPECT_EQ(D.HelpId, 0u);
    EXPECT_EQ(D.ExStyle, 0u);
    EXPECT_EQ(D.Style, 0x80C808CAu);
    EXPECT_EQ(std::vector<int>({D.X, D.Y, D.Width, D.Height}), std::vector<int>({0, 0, 223, 160}));
    EXPECT_FALSE(D.Menu.IsNumber);
    EXPECT_TRUE(D.Menu.Text.empty()) << "no menu";
    EXPECT_TRUE(D.Class.Text.empty()) << "the default dialog class";
    EXPECT_EQ(D.Title.Text, u"QEL Options");
    EXPECT_EQ(D.PointSize, 8);
    EXPECT_EQ(D.Weight, 400);
    EXPECT_EQ(D.Italic, 0);
    EXPECT_EQ(D.CharSet, 1);
    EXPECT_EQ(D.Face, u"MS Shell Dlg");

    struct Item {
        std::int32_t Id;
        // An empty Class means a predefined class given by atom. The class list above shows 0x80,
        // 0x82 and 0x85 arriving as Button, Static and ComboBox.
        std::u16string Class;   // empty: by number
        std::uint16_t Atom;
        std::u16string Text;
        std::uint32_t Style, ExStyle;
        int X, Y, Width, Height;
    } Expected[] = {
        {1, u"", 0x80, u"OK", 0x50010001, 0, 108, 136, 50, 14},
        {2, u"", 0x80, u"Cancel", 0x50010000, 0, 164, 136, 50, 14},
        {5, u"msctls_trackbar32", 0, u"", 0x50010000, 0, 63, 39, 115, 14},
        {3, u"", 0x80, u"Lossless", 0x50010003, 0, 68, 18, 48, 10},
        {4, u"", 0x82, u"Quality:", 0x50020000, 0x1000, 31, 40, 30, 8},
        {6, u"", 0x82, u"88", 0x50020000, 0, 188, 40, 15, 8},
        {-1, u"", 0x82, u"Bit Depth:", 0x50020000, 0x1000, 24, 75, 37, 8},
        {-1, u"", 0x82, u"Codec:", 0x50020000, 0x1000, 24, 101, 37, 8},
        {7, u"", 0x85, u"", 0x50210003, 0, 68, 73, 80, 30},
        {8, u"", 0x85, u"", 0x50210003, 0, 68, 99, 80, 30},
    };
    ASSERT_EQ(D.Items.size(), 10u);
    for (std::size_t i = 0; i < D.Items.size(); ++i) {
        const platform::DialogItemTemplate& Got = D.Items[i];
        const Item& Want = Expected[i];
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(Got.Id, Want.Id);
        // Items are named either by atom or by string, never both. So IsNumber must be true
        // exactly when no class name is expected, and Number must be 0 for the trackbar.
        EXPECT_EQ(Got.Class.IsNumber, Want.Class.empty());
        EXPECT_EQ(Got.Class.Number, Want.Atom);
        EXPECT_EQ(Got.Class.Text, Want.Class);
        EXPECT_FALSE(Got.Text.IsNumber);
        EXPECT_EQ(Got.Text.Text, Want.Text);
        EXPECT_EQ(Got.Style, Want.Style);
        EXPECT_EQ(Got.ExStyle, Want.ExStyle);
        EXPECT_EQ(Got.HelpId, 0u);
        EXPECT_EQ(std::vector<int>({Got.X, Got.Y, Got.Width, Got.Height}),
                  std::vector<int>({Want.X, Want.Y, Want.Width, Want.Height}));
        // No item carries creation data, so the controls are configured entirely by the dialog
        // procedure.
        EXPECT_TRUE(Got.CreationData.empty());
    }
}

TEST_F(OptionsDialog, CodecShownAndChosen)
{
    struct Case {
        char Stored[5];
        const char* Shown;
        const char* Chosen;
        char Kept[5];
    } Cases[] = {
        {"JPLS", "JPEG-LS", "PNG", "PNG "},
        {"PNG ", "PNG", "Uncompressed", "Uncm"},
        {"Uncm", "Uncompressed", "Auto", "auto"},
        {"auto", "Auto", "Dirac", "Dirc"},
        {"Dirc", "Dirac", "OpenEXR", "oEXR"},
        {"oEXR", "OpenEXR", "JPEG", "JPEG"},
        {"JPEG", "JPEG", "JPEG 2000", "JP2K"},
        {"JP2K", "JPEG 2000", "JPEG-LS", "JPLS"},
        {"DPX ", "DPX", "DPX", "DPX "},
        {"xyz!", "Auto", "DPX", "DPX "},
        {"jpls", "Auto", "Auto", "auto"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Stored);
        // The first run only opens and escapes, to see what the stored code shows. The second
        // picks a codec and presses OK, and only the codec bytes may change. Unknown "xyz!" and
        // lower-case "jpls" both open as Auto.
        Run(OptionsRecord(0, 1, 80, c.Stored), "escape");
        EXPECT_EQ(Control(8).SelectedText(), c.Shown);
        std::vector<std::uint8_t> After =
            Run(OptionsRecord(0, 1, 80, c.Stored), std::string("select 8 ") + c.Chosen + "; click 1");
        EXPECT_EQ(Result, 0);
        EXPECT_EQ(Changed, 1);
        EXPECT_EQ(After, OptionsRecord(0, 1, 80, c.Kept));
    }
}

TEST_F(OptionsDialog, CancelLeavesTheRecordAndTheHostAlone)
{
    std::vector<std::uint8_t> Record = OptionsRecord(12, 0, 55, "JPLS", 1);
    // Byte 40 lies outside the fields the dialog edits, and it must come back untouched.
    Record[40] = 0x5A;
    // The three endings are the Cancel button (id 2), Escape, and the script running out, which
    // also acts as Escape.
    for (const char* Ending : {"click 2", "escape", ""}) {
        SCOPED_TRACE(Ending);
        std::vector<std::uint8_t> After =
            Run(Record, std::string("click 3; select 7 8-bit; select 8 PNG; click 3; slide 5 10; ") + Ending);
        EXPECT_EQ(Result, 0);
        EXPECT_EQ(Changed, 0);
        EXPECT_EQ(After, Record);
        // Cancelling must not ask the host for a new depth either.
        EXPECT_TRUE(Spec->DepthsSet.empty());
        // The controls kept what the user did.
        EXPECT_EQ(Control(8).SelectedText(), "PNG");
        EXPECT_EQ(Control(5).Position, 10);
    }
}

TEST_F(OptionsDialog, ChosenBitDepthSetsTheHostDepth)
{
    struct Case {
        std::int16_t HostDepth;
        const char* Chosen;
        std::uint8_t Kept;
        std::vector<std::int16_t> DepthsSet;
    } Cases[] = {
        {32, "16-bit float", 116, {128}}, {24, "10-bit", 10, {48}},      {32, "8-bit", 8, {}},
        {32, "Auto", 0, {}},              {64, "8-bit", 8, {32}},        {96, "12-bit", 12, {48}},
        {128, "32-bit float", 132, {}},   {48, "32-bit float", 132, {96}}, {24, "16-bit", 16, {48}},
        {32, "12-bit", 12, {64}},         {0, "16-bit", 16, {48}},       {128, "Auto", 0, {}},
    };
    // From the table: 8 bits asks for 8 per channel, 10, 12 and 16 ask for 16, and both floats ask
    // for 32. That figure is multiplied by 3 for host depths 0, 24, 48 and 96, and by 4 for 32, 64
    // and 128. For example, 32 with 12-bit asks for 64. Nothing is set for Auto or when the result
    // equals the host depth.
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::to_string(c.HostDepth) + " " + c.Chosen);
        std::vector<std::uint8_t> After =
            Run(OptionsRecord(16, 1, 80, "auto"), std::string("select 7 ") + c.Chosen + "; enter", c.HostDepth);
        EXPECT_EQ(Result, 0);
        EXPECT_EQ(Changed, 1);
        // Starting from depth 16, only the depth byte changes; the lossless flag, the quality and
        // the codec stay as stored.
        EXPECT_EQ(After, OptionsRecord(c.Kept, 1, 80, "auto"));
        EXPECT_EQ(Spec->DepthsSet, c.DepthsSet);
    }
}

TEST_F(OptionsDialog, LosslessTurnsTheQualityControlsOff)
{
    // The default record is lossless, so one click unchecks the box and enables all three quality
    // controls; a second click disables them again.
    Run(DefaultOptionsRecord(), "click 3");
    EXPECT_EQ(QualityEnabled(), (std::vector<bool>{true, true, true}));
    Run(DefaultOptionsRecord(), "click 3; click 3");
    EXPECT_EQ(QualityEnabled(), (std::vector<bool>{false, false, false}));
    Run(OptionsRecord(0, 0, 80, "auto"), "");
    EXPECT_EQ(QualityEnabled(), (std::vector<bool>{true, true, true}));

    // A disabled trackbar cannot be moved.
    Spec = &SpecWithOptions(DefaultOptionsRecord());
    EXPECT_EQ(H->UserOptionsDialog(*Spec, &Changed, Script("slide 5 30; enter")), 0);
    ASSERT_NE(H->LastDialog(), nullptr);
    EXPECT_EQ(H->LastDialog()->Ignored, (std::vector<std::string>{"slide 5 30: control 5 is disabled"}));
    // With the slide ignored, OK stores the defaults unchanged.
    EXPECT_EQ(HandleBytes(Spec->Options), DefaultOptionsRecord());
}

TEST_F(OptionsDialog, QualityTextFollowsTheTrackbar)
{
    struct Case {
        std::uint8_t Stored;
        const char* Script;
        const char* Text;
        std::uint8_t Kept;
    } Cases[] = {
        {80, "", "80", 80},
        {80, "slide 5 100; enter", "100", 100},
        {80, "slide 5 7; enter", "7", 7},
        {80, "slide 5 0; enter", "1", 1},
        {80, "slide 5 250; enter", "100", 100},
        {0, "enter", "1", 1},
        {200, "enter", "100", 100},
    };
    // Quality is clamped into 1 to 100 both when read from the record (0 becomes 1, 200 becomes
    // 100) and when the trackbar is moved past its ends. The value text always follows the clamped
    // position.
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Script);
        std::vector<std::uint8_t> After = Run(OptionsRecord(0, 0, c.Stored, "auto"), c.Script);
        EXPECT_EQ(Control(6).Text, c.Text);
        // Byte 11 of the record holds the quality.
        EXPECT_EQ(After[11], c.Kept);
    }
    // Each move is told by the trackbar's notification, which the dialog
    // handles; the lists' commands it leaves alone.
    Run(OptionsRecord(0, 0, 80, "auto"), "slide 5 33; select 8 PNG; enter");
    ASSERT_NE(Dialog, nullptr);
    std::vector<std::pair<platform::UINT, platform::INT_PTR>> Answers;
    for (const platform::DialogMessage& M : Dialog->Messages) Answers.emplace_back(M.Message, M.Answer);
    using P = std::pair<platform::UINT, platform::INT_PTR>;
    EXPECT_EQ(Answers, (std::vector<P>{{platform::WM_INITDIALOG, 1}, {platform::WM_NOTIFY, 1},
                                       {platform::WM_COMMAND, 0}, {platform::WM_COMMAND, 0},
                                       {platform::WM_COMMAND, 0}, {platform::WM_COMMAND, 0},
                                       {platform::WM_COMMAND, 1}}));
}

TEST_F(OptionsDialog, EveryChoiceReachesTheRecordAndNothingElse)
{
    std::vector<std::uint8_t> Record = OptionsRecord(0, 1, 80, "auto", 1);
    Record[40] = 0x5A;
    std::vector<std::uint8_t> After =
        Run(Record, "click 3; slide 5 42; select 7 16-bit float; select 8 PNG; click 1");
    // Clicking Lossless on a lossless record turns it off. Each choice lands in its own field, and
    // the trailing 1 and byte 40 are kept.
    std::vector<std::uint8_t> Expected = OptionsRecord(116, 0, 42, "PNG ", 1);
    Expected[40] = 0x5A;
    EXPECT_EQ(After, Expected);
    EXPECT_EQ(Changed, 1);

    // Lossless with OK keeps the trackbar's quality too.
    After = Run(OptionsRecord(0, 0, 40, "auto"), "slide 5 60; click 3; click 1");
    EXPECT_EQ(After, OptionsRecord(0, 1, 60, "auto"));

    // Values outside the record's ranges open as Auto, lossless and the
    // nearest quality, and are stored so.
    After = Run(OptionsRecord(7, 5, 0, "abcd"), "enter");
    EXPECT_EQ(Control(7).SelectedText(), "Auto");
    EXPECT_EQ(Control(3).Check, platform::BST_CHECKED);
    EXPECT_EQ(After, OptionsRecord(0, 1, 1, "auto"));
}

TEST_F(OptionsDialog, WithoutAnOptionsRecordNothingIsShown)
{
    host::OutputSpec& Bare = H->NewOutputSpec();
    Changed = 0xAA;
    // A target without an options handle shows nothing, leaves the flag at its preset and still
    // reports 0.
    EXPECT_EQ(H->UserOptionsDialog(Bare, &Changed, Script("select 8 PNG; click 1")), 0);
    EXPECT_EQ(H->LastDialog(), nullptr);
    EXPECT_EQ(Changed, 0xAA);

    platform::BasicData NoSuites = *H->Basic();
    NoSuites.Suites = nullptr;
    // With no suites in the basic data, the plug-in's entry returns 516 instead of reaching the
    // dialog.
    EXPECT_EQ(H->Functions().UserOptionsDialog(&NoSuites, host::Host::Handle(Bare), nullptr, &Changed), 516);
}

TEST_F(OptionsDialog, HostErrorsEndTheDialogCallbackWithTheirCode)
{
    struct Case {
        const char* Name;
        const char* Suite;
        int Member;
        bool Refuse;
        HostError Expected;
        bool Shown;
        bool Written;
    } Cases[] = {
        {"options handle", platform::IOOutSuiteName, 0, false, 7, false, false},
        {"lock", platform::MemorySuiteName, 2, false, 8, false, false},
        {"host depth", platform::IOOutSuiteName, 5, false, 9, true, true},
        {"setting the depth", platform::IOOutSuiteName, 6, false, 10, true, true},
        {"main window", platform::UtilitySuiteName, 9, false, 0, true, true},
        {"utility suite refused", platform::UtilitySuiteName, 0, true, 9997, false, false},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        H->ClearFaults();
        // Each case either refuses a whole suite or makes one member fail with the expected code.
        // For "main window", whose expected result is 0, the member fails with 3 and the dialog
        // goes on with no owner.
        if (c.Refuse) H->RefuseSuite(c.Suite);
        else H->FailMember(c.Suite, c.Member, c.Expected != 0 ? c.Expected : 3);
        // 10-bit at a host depth of 24 asks for 48.
        std::vector<std::uint8_t> After = Run(DefaultOptionsRecord(), "select 7 10-bit; click 1", 24);
        EXPECT_EQ(Result, c.Expected);
        EXPECT_EQ(Dialog != nullptr, c.Shown);
        EXPECT_EQ(After, c.Written ? OptionsRecord(10, 1, 80, "auto") : DefaultOptionsRecord());
        // The flag is written only when the whole callback succeeds.
        EXPECT_EQ(Changed, c.Expected == 0 ? 1 : 0xAA);
    }
    H->ClearFaults();
    // After every faulted run, and with the faults cleared, the fixture's balance check must still
    // hold.
    EXPECT_TRUE(H->Balanced());
}

// The plug-in's own code, linked into the tests, pointed at the loaded
// library's template.
class OptionsDialogCode : public OptionsDialog {
protected:
    void TearDown() override
    {
        // moduleInstance is a plug-in global, so it is reset here or later tests would see this
        // test's module handle.
        plugin::moduleInstance = nullptr;
        OptionsDialog::TearDown();
    }
};

TEST_F(OptionsDialogCode, ADialogThatCannotBeShownIsNoOk)
{
    // AddFrame lives in the loaded plug-in library, so its module is the one that holds
    // OUT_DIALOG.
    plugin::moduleInstance = platform::ModuleOf(reinterpret_cast<const void*>(H->Functions().AddFrame));
    std::int32_t BitDepth = 8, Quality = 50, Codec = 3;
    std::uint8_t Lossless = 0;
    platform::QueueDialogScript(Script("select 8 DPX; enter"));
    // OK returns true, and DPX is dialog number 7.
    EXPECT_TRUE(plugin::runOptionsDialog(BitDepth, Lossless, Quality, Codec, nullptr, nullptr));
    EXPECT_EQ(Codec, 7);
    EXPECT_EQ(plugin::dialogState.LastCommand, plugin::OkButton);
    platform::TakeDialogRecords();

    // No template where the module handle points: no dialog, and neither
    // the earlier OK nor the values count.
    plugin::moduleInstance = platform::ModuleOf(reinterpret_cast<const void*>(&plugin::runOptionsDialog));
    EXPECT_THROW(plugin::runOptionsDialog(BitDepth, Lossless, Quality, Codec, nullptr, nullptr), QelMxf::LogicExc);
    std::vector<DialogRecord> Records = platform::TakeDialogRecords();
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Problems, (std::vector<std::string>{"the module has no dialog template OUT_DIALOG"}));

    host::OutputSpec& Target = SpecWithOptions(OptionsRecord(12, 0, 50, "JPEG"));
    Changed = 0xAA;
    // With moduleInstance still on this test module, the entry returns 9997. It leaves the flag
    // and the record as they were and unlocks the handle.
    EXPECT_EQ(plugin::IO_UserOptionsDialog(H->Basic(), host::Host::Handle(Target), nullptr, &Changed), 9997);
    EXPECT_EQ(Changed, 0xAA);
    EXPECT_EQ(HandleBytes(Target.Options), OptionsRecord(12, 0, 50, "JPEG"));
    EXPECT_EQ(H->LockCount(Target.Options), 0) << "unlocked after the failure too";
    platform::TakeDialogRecords();
}

TEST(OptionsDialogProc, AnswersOnlyWhatItHandles)
{
    // With a null window, unhandled messages, notifications from controls other than the trackbar,
    // and a list's command are all answered 0.
    EXPECT_EQ(plugin::optionsDialogProc(nullptr, platform::WM_USER, 0, 0), 0);
    EXPECT_EQ(plugin::optionsDialogProc(nullptr, platform::WM_NOTIFY, 7, 0), 0) << "not the trackbar";
    EXPECT_EQ(plugin::optionsDialogProc(nullptr, platform::WM_COMMAND, platform::MAKEWPARAM(7, 1), 0), 0);
    // Even an unanswered command is stored as LastCommand, which runOptionsDialog's OK check
    // reads.
    EXPECT_EQ(plugin::dialogState.LastCommand, 7) << "every command is remembered";
}

} // namespace

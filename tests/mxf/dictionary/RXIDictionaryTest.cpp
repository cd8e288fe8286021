// The RXI register callbacks and record builders, driven directly with
// qualified names as a namespace-processing parser delivers them, and one
// register file through expat.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/Identifiers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/dictionary/RXIDictionary.h"
#include "mxf/dictionary/XMLDictionary.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDType.h"

namespace vevido {
namespace {

// Every element and attribute name is this URI joined to the local name with '|', the form an
// expat parser with namespace processing and a '|' separator delivers.
const std::string NS = "urn:test:rxi";

// Drives the callbacks of one parse.
class Register {
public:
    // Starts in state 1, the state a stem or wildcard returns to in the tests below, so entries
    // can begin without a root element.
    Register()
    {
        State.ElementNS = NS;
        State.AttrNS = NS;
        State.State = 1;
        State.Result = new RXIResult;
    }

    // Builds the null-terminated name/value array a start handler receives, qualifying each
    // attribute name. Store owns the strings, so the pointers in List stay valid through the call.
    // Text is cleared so that each element collects only its own text.
    void Start(const std::string& Local, std::initializer_list<std::pair<std::string, std::string>> Pairs = {})
    {
        std::vector<std::string> Store;
        for (auto& P : Pairs) {
            Store.push_back(NS + "|" + P.first);
            Store.push_back(P.second);
        }
        std::vector<const char*> List;
        for (auto& S : Store) List.push_back(S.c_str());
        List.push_back(nullptr);
        std::string Name = NS + "|" + Local;
        State.Text.clear();
        RXIStartElement(&State, Name.c_str(), List.data());
    }

    // The end handler reads the element's text from State.Text, so the text is set just before the
    // call.
    void End(const std::string& Local, const std::string& Text = "")
    {
        std::string Name = NS + "|" + Local;
        State.Text = Text;
        RXIEndElement(&State, Name.c_str());
    }

    // An element with text only, such as a name or detail.
    void Leaf(const std::string& Local, const std::string& Text)
    {
        Start(Local);
        End(Local, Text);
    }

    RXIParseState State;
};

// Walks Types with an iterator, so the container need not support indexing. Index must be below
// its size.
TypeRecordPtr TypeAt(const RXIResult& R, size_t Index)
{
    auto It = R.Types.begin();
    std::advance(It, Index);
    return *It;
}

ClassRecordPtr ClassAt(const RXIResult& R, size_t Index)
{
    auto It = R.Classes.begin();
    std::advance(It, Index);
    return *It;
}

class RXIDictionary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initDictionary(); }
};

TEST_F(RXIDictionary, RootChecks)
{
    const char* NoAttrs[] = {nullptr};
    {
        // With state 0 and an unqualified register name, the parse moves to state 4, logs the
        // Expat message, and the later leaf_types builds nothing.
        RXIParseState S;
        S.State = 0;
        S.Result = new RXIResult;
        MessageCapture Capture;
        RXIStartElement(&S, "register", NoAttrs);
        RXIStartElement(&S, (NS + "|leaf_types").c_str(), NoAttrs);
        RXIEndElement(&S, (NS + "|leaf_types").c_str());
        EXPECT_EQ(S.State, 4);
        EXPECT_NE(Capture.Text().find("Unable to parse RXI dictionary format unless compiled with Expat XML parser"),
                  std::string::npos);
        EXPECT_TRUE(S.Result->Types.empty());
    }
    {
        RXIParseState S;
        S.State = 0;
        S.Result = new RXIResult;
        MessageCapture Capture;
        // A qualified register root keeps state 0 and only logs the stepping message, with no
        // error.
        RXIStartElement(&S, (NS + "|register").c_str(), NoAttrs);
        EXPECT_EQ(S.State, 0);
        EXPECT_NE(Capture.Text().find("Stepping into outer level <" + NS + "|register>"), std::string::npos);
        EXPECT_EQ(Capture.Text().find("VEVIDO ERROR"), std::string::npos);
    }
    {
        RXIParseState S;
        S.State = 0;
        S.Result = new RXIResult;
        // An MXFDictionary root marks the result as the XML form and ends the parse in state 4.
        RXIStartElement(&S, "MXFDictionary", NoAttrs);
        EXPECT_TRUE(S.Result->XMLForm);
        EXPECT_EQ(S.State, 4);
    }
}

TEST_F(RXIDictionary, ParseVersion)
{
    struct Case {
        const char* Text;
        Int32 Value;
    };
    // Versions come out scaled by 100, with the digits after the point read as hundredths, so 1.05
    // gives 105 and 1.5 gives 150. Leading spaces are skipped, and a closing bracket or a third
    // part ends the number. A value too large clamps to INT_MAX, and empty text gives 0.
    const Case Cases[] = {{"1", 100},   {"1.5", 150},   {"1.05", 105},          {"  2", 200},
                          {"2.5]", 250}, {"1.2.3", 120}, {"99999999999999999", INT_MAX}, {"", 0},
                          {"0 5", 500}, {"1 5", 100}};
    for (const Case& C : Cases) EXPECT_EQ(ParseVersion(C.Text), C.Value) << C.Text;
}

// The Load flag and symbol of one entry after its app element.
struct Filtered {
    bool Load;
    std::string Sym;
};

// Feeds the app text through the end handler under the name NS/informative|app, which Register
// cannot form because it joins with '|' alone. The entry is read before its leaf_types end tag
// completes it.
Filtered Filter(const std::string& AppName, Int32 Version, bool Alias, const std::string& AppText)
{
    Register R;
    R.State.AppName = AppName;
    R.State.AppVersion = Version;
    R.State.AllowAlias = Alias;
    R.Start("leaf_types", {{"sym", "Orig"}, {"kind", "rename"}, {"target_urn", "UInt8"}});
    R.Start("traits");
    R.Start("informative|app");
    R.State.Text = AppText;
    std::string Name = NS + "/informative|app";
    RXIEndElement(&R.State, Name.c_str());
    R.End("traits");
    Filtered F{R.State.Entries.back().Load, R.State.Entries.back().Sym};
    R.End("leaf_types");
    return F;
}

TEST_F(RXIDictionary, ApplicationFilter)
{
    struct Case {
        const char* App;
        Int32 Version;
        bool Alias;
        const char* Text;
        bool Load;
        const char* Sym;
    };
    // The app text names applications, each with an optional bracketed version range and an alias
    // after '~'. Version 200 lies inside [1.0:2.5], so the entry loads, and Alt replaces the
    // symbol only when AllowAlias is set; 300 lies outside, so it does not load. [1.5] matches
    // only 150, [1.5:] matches 150 and above, and text naming only other tools excludes the entry.
    const Case Cases[] = {
        {"", 200, true, "Other", true, "Orig"},  // no filtering without an application
        {"Other", 200, true, "Tool Other[1.0:2.5]~Alt", true, "Alt"},
        {"Other", 200, false, "Tool Other[1.0:2.5]~Alt", true, "Orig"},
        {"Other", 300, true, "Tool Other[1.0:2.5]~Alt", false, "Orig"},
        {"Other", 150, false, "Other[1.5]", true, "Orig"},
        {"Other", 151, false, "Other[1.5]", false, "Orig"},
        {"Other", 150, false, "Other[1.5:]", true, "Orig"},
        {"Other", 900, false, "Other[1.5:]", true, "Orig"},
        {"Other", 149, false, "Other[1.5:]", false, "Orig"},
        {"Other", 100, true, "Other~Short", true, "Short"},
        {"Other", 100, false, "Tool", false, "Orig"},
    };
    for (const Case& C : Cases) {
        Filtered F = Filter(C.App, C.Version, C.Alias, C.Text);
        EXPECT_EQ(F.Load, C.Load) << C.App << " " << C.Version << " " << C.Text;
        EXPECT_EQ(F.Sym, C.Sym) << C.App << " " << C.Version << " " << C.Text;
    }

    // A filtered-out type entry is dropped; an element entry is built all
    // the same.
    Register R;
    R.State.AppName = "Other";
    R.State.AppVersion = 100;
    // Both kinds run in one register with the same app text, so the counts below compare them
    // directly.
    for (const char* Kind : {"leaf_types", "leaf_elements"}) {
        R.Start(Kind, {{"sym", "Gone"}, {"kind", "rename"}, {"target_urn", "UInt8"}});
        R.Start("traits");
        R.State.Text = "Tool";
        std::string Name = NS + "/informative|app";
        RXIEndElement(&R.State, Name.c_str());
        R.End("traits");
        R.End(Kind);
    }
    EXPECT_TRUE(R.State.Result->Types.empty());
    EXPECT_EQ(R.State.Elements.size(), 1u);
}

TEST_F(RXIDictionary, UniqueSymbols)
{
    Register R;
    MessageCapture Capture;
    // Repeated type symbols get _1, _2 suffixes with a message, while an element named X stays X,
    // so element symbols are checked apart from type symbols.
    for (int i = 0; i < 2; ++i) {
        R.Start("leaf_types", {{"sym", "X"}, {"kind", "rename"}, {"target_urn", "UInt8"}});
        R.End("leaf_types");
    }
    R.Start("leaf_elements", {{"sym", "X"}});
    R.End("leaf_elements");
    ASSERT_EQ(R.State.Result->Types.size(), 2u);
    EXPECT_EQ(TypeAt(*R.State.Result, 0)->Name, "X");
    EXPECT_EQ(TypeAt(*R.State.Result, 1)->Name, "X_1");
    EXPECT_NE(Capture.Text().find("De-duplicated symbol to X_1"), std::string::npos);
    ASSERT_EQ(R.State.Elements.size(), 1u);
    EXPECT_EQ(R.State.Elements.begin()->second.first->Name, "X");

    // Entries without symbol or URN inside a stem take the stem's symbol.
    Register S;
    // Each label entry here lacks both sym and urn, so all three take S and are numbered; closing
    // the stem empties Stems.
    S.Start("stem", {{"sym", "S"}});
    for (int i = 0; i < 3; ++i) {
        S.Start("leaf_labels");
        S.End("leaf_labels");
    }
    S.End("stem");
    ASSERT_EQ(S.State.Result->Labels.size(), 3u);
    std::vector<std::string> Names;
    for (TypeRecordPtr& L : S.State.Result->Labels) Names.push_back(L->Name);
    EXPECT_EQ(Names, (std::vector<std::string>{"S", "S_1", "S_2"}));
    EXPECT_TRUE(S.State.Stems.empty());

    // Many entries of one symbol stay cheap and distinct.
    Register M;
    // The suffix starts at 1 on the second copy, so 2000 copies end at Same_1999.
    for (int i = 0; i < 2000; ++i) {
        M.Start("leaf_labels", {{"sym", "Same"}});
        M.End("leaf_labels");
    }
    EXPECT_EQ(M.State.Result->Labels.back()->Name, "Same_1999");
}

TEST_F(RXIDictionary, SymbolsMadeFromNamesAndURNs)
{
    Register R;
    MessageCapture Capture;
    // With no sym, the symbol is made from the name and a message is logged. The space becomes '_'
    // and the hyphen is dropped, so "Picture Essence-Coding" becomes Picture_EssenceCoding.
    R.Start("leaf_types", {{"kind", "rename"}, {"target_urn", "UInt8"}});
    R.Start("traits");
    R.Leaf("name", "Picture Essence-Coding");
    R.End("traits");
    R.End("leaf_types");
    ASSERT_EQ(R.State.Result->Types.size(), 1u);
    EXPECT_EQ(TypeAt(*R.State.Result, 0)->Name, "Picture_EssenceCoding");
    EXPECT_NE(Capture.Text().find("No symbol supplied for leaf Picture Essence-Coding"), std::string::npos);

    // Inside a stem with a label, the bytes where the entry's label differs
    // are appended (never the last one).
    Register S;
    // The two labels differ in byte 10 (00 against 05) and byte 15 (00 against ff). The last byte
    // is never used, so only 05 is appended, giving Base05.
    S.Start("stem", {{"sym", "Base"}, {"urn", "urn:smpte:ul:060e2b34.01010101.0e7b0000.00000000"}});
    S.Start("leaf_labels", {{"urn", "urn:smpte:ul:060e2b34.01010101.0e7b0500.000000ff"}});
    S.End("leaf_labels");
    S.End("stem");
    ASSERT_EQ(S.State.Result->Labels.size(), 1u);
    EXPECT_EQ(S.State.Result->Labels.front()->Name, "Base05");

    // With no sym, no urn and no stem, the symbol falls back to Unknown.
    Register U;
    U.Start("leaf_labels");
    U.End("leaf_labels");
    EXPECT_EQ(U.State.Result->Labels.front()->Name, "Unknown");
}

TEST_F(RXIDictionary, TypeKinds)
{
    Register R;
    MessageCapture Capture;
    // Integer kind with qualif 4 gives a basic type of class 1 and size 4; value="true" leaves
    // Endian false.
    R.Start("leaf_types", {{"sym", "Int"}, {"kind", "integer"}, {"qualif", "4"}, {"value", "true"}});
    R.End("leaf_types");
    R.Start("leaf_types", {{"sym", "Tracks"}, {"kind", "set"}, {"qualif", "strong"}, {"target_urn", "Track"}});
    R.Start("traits");
    R.Leaf("detail", "The tracks");
    R.End("traits");
    R.End("leaf_types");
    R.Start("leaf_types", {{"sym", "Bytes"}, {"kind", "array"}, {"target_urn", "UInt8"}, {"minOccurs", "4"},
                           {"maxOccurs", "8"}});
    R.End("leaf_types");
    R.Start("leaf_types", {{"sym", "Ref"}, {"kind", "reference"}, {"qualif", "other"}, {"target_urn", "Track"}});
    R.End("leaf_types");
    R.Start("leaf_types", {{"sym", "Rec"}, {"kind", "record"}});
    R.Start("link_types", {{"sym", "A"}, {"type_urn", "UInt8"}});
    R.End("link_types");
    R.Start("link_types", {{"sym", "B"}, {"type_urn", "UInt8"}, {"urn", "urn:smpte:ul:00000000.00000000.00000000.00000000"}});
    R.End("link_types");
    R.End("leaf_types");
    R.Start("leaf_types", {{"sym", "Ext"}, {"kind", "extendible"}});
    R.End("leaf_types");
    R.Start("leaf_types", {{"sym", "Odd"}, {"kind", "float"}});
    R.End("leaf_types");

    const RXIResult& Res = *R.State.Result;
    // Seven records come from seven entries: the strong set adds a generated item type before
    // itself, and the float entry builds none.
    ASSERT_EQ(Res.Types.size(), 7u);
    TypeRecordPtr Int = TypeAt(Res, 0);
    EXPECT_EQ(Int->Class, 1);
    EXPECT_EQ(Int->Size, 4);
    EXPECT_FALSE(Int->Endian);

    // The strong set first produces Tracks_Item, a class 2 reference on Internal-UUID with RefType
    // 1 aimed at Track and its detail prefixed "Item in". The set itself is class 3 with
    // ArrayClass 1, and its base is the item's label string.
    TypeRecordPtr Item = TypeAt(Res, 1), Tracks = TypeAt(Res, 2);
    EXPECT_EQ(Item->Name, "Tracks_Item");
    EXPECT_EQ(Item->Detail, "Item in The tracks");
    EXPECT_EQ(Item->Class, 2);
    EXPECT_EQ(Item->Base, "Internal-UUID");
    EXPECT_EQ(Item->RefType, 1);
    EXPECT_EQ(Item->RefTarget, "Track");
    EXPECT_EQ(Tracks->Name, "Tracks");
    EXPECT_EQ(Tracks->Class, 3);
    EXPECT_EQ(Tracks->ArrayClass, 1);
    EXPECT_EQ(Tracks->Base, Item->UL->GetString());

    // The array takes size 4 from minOccurs and logs both bounds because they differ.
    TypeRecordPtr Bytes = TypeAt(Res, 3);
    EXPECT_EQ(Bytes->Class, 3);
    EXPECT_EQ(Bytes->ArrayClass, 0);
    EXPECT_EQ(Bytes->Size, 4);
    EXPECT_NE(Capture.Text().find("leaf_types for Bytes has minOccurs=\"4\" and maxOccurs=\"8\""), std::string::npos);

    // A reference with qualif other gets RefType 5.
    EXPECT_EQ(TypeAt(Res, 4)->RefType, 5);

    TypeRecordPtr Rec = TypeAt(Res, 5);
    ASSERT_EQ(Rec->Children.size(), 2u);
    // Every record member ends up of class 5 with a label different from a default UL, whether or
    // not a urn was given.
    for (TypeRecordPtr& M : Rec->Children) {
        ASSERT_TRUE(M->UL);
        EXPECT_NE(*M->UL, UL());
        EXPECT_EQ(M->Class, 5);
    }
    // An extendible type with no values is still built on Internal-UUID, with a message.
    EXPECT_EQ(TypeAt(Res, 6)->Base, "Internal-UUID");
    EXPECT_NE(Capture.Text().find("Extendible definition found with no specified values: Ext"), std::string::npos);
    EXPECT_NE(Capture.Text().find("Found type kind float - not yet supported"), std::string::npos);
}

TEST_F(RXIDictionary, KeyCoding)
{
    struct Case {
        int First;  // -1: no label
        UInt8 B;
        Int32 Class, Key, Len;
    };
    // Each case lists the first label byte, byte 5, and the expected Class, MinSize and MaxSize. A
    // missing label, a first byte other than 6, and bytes 0x7f, 0x06, 0x00 and 0x07 all fall back
    // to class 2 with sizes 2 and 3. Nearby bytes differ: 0x53 gives MaxSize 2 and 0x13 gives 3.
    const Case Cases[] = {
        {-1, 0x53, 2, 2, 3}, {0x0c, 0x53, 2, 2, 3}, {6, 0x7f, 2, 2, 3}, {6, 0x01, 2, 3, 3},
        {6, 0x42, 2, 5, 2},  {6, 0x53, 2, 2, 2},   {6, 0x13, 2, 2, 3}, {6, 0x03, 2, 1, 3},
        {6, 0x0b, 2, 6, 3},  {6, 0x3b, 2, 4, 1},   {6, 0x64, 1, 0, 4}, {6, 0x05, 1, 0, 0},
        {6, 0x06, 2, 2, 3},  {6, 0x00, 2, 2, 3},   {6, 0x07, 2, 2, 3},
    };
    for (const Case& C : Cases) {
        ClassRecordPtr R(new ClassRecord);
        R->Name = "Coded";
        if (C.First >= 0) {
            // Only the first byte and byte 5 vary; bytes 8 to 15 are zero.
            UInt8 Bytes[16] = {UInt8(C.First), 0x0e, 0x2b, 0x34, 0x02, C.B, 0x01, 0x01};
            R->UL = new UL(Bytes);
        }
        MessageCapture Capture;
        ApplyKeyCoding(R);
        EXPECT_EQ(R->Class, C.Class) << int(C.B);
        EXPECT_EQ(R->MinSize, C.Key) << int(C.B);
        EXPECT_EQ(R->MaxSize, C.Len) << int(C.B);
        bool Warned = Capture.Text().find("Unknown coding type") != std::string::npos;
        // Of the fallbacks, only 0x00 and 0x07 under a leading 6 warn of an unknown coding.
        EXPECT_EQ(Warned, C.First == 6 && (C.B == 0x00 || C.B == 0x07)) << int(C.B);
    }
}

TEST_F(RXIDictionary, GroupsMembersAndCodings)
{
    Register R;
    MessageCapture Capture;
    // Shared and Id are elements that the groups below link to by label.
    R.Start("leaf_elements", {{"sym", "Shared"}, {"urn", "urn:smpte:ul:060e2b34.01010101.0e7b0601.00000000"},
                              {"type_urn", "UInt8"}});
    R.End("leaf_elements");
    R.Start("leaf_elements", {{"sym", "Id"}, {"urn", "urn:smpte:ul:060e2b34.0101010a.01011502.00000000"},
                              {"type_urn", "UUID"}});
    R.End("leaf_elements");

    // Coding "13 53" lists two byte-5 values. The group's own label carries 0x53, which gives
    // class 2 with sizes 2 and 2, and each listed byte adds a variant class.
    R.Start("leaf_groups", {{"sym", "First"}, {"urn", "urn:smpte:ul:060e2b34.02530101.0e7b0602.00000000"},
                            {"coding", "13 53"}});
    R.Start("link_groups", {{"urn", "urn:smpte:ul:060e2b34.01010101.0e7b0601.00000000"}});
    R.End("link_groups");
    // A link to a label with no element is dropped, with a message naming the group and the link's
    // sym.
    R.Start("link_groups", {{"urn", "urn:smpte:ul:060e2b34.01010101.0e7b06ff.00000000"}, {"sym", "Nobody"}});
    R.End("link_groups");
    R.End("leaf_groups");
    R.Start("leaf_groups", {{"sym", "Second"}, {"urn", "urn:smpte:ul:060e2b34.02050101.0e7b0603.00000000"}});
    R.Start("link_groups", {{"urn", "urn:smpte:ul:060e2b34.01010101.0e7b0601.00000000"}, {"sym", "Alias"}});
    R.End("link_groups");
    R.End("leaf_groups");

    // The element matching InstanceUID in another version is its target.
    bool SawId = false;
    for (auto& E : R.State.Elements) {
        if (E.second.first->Name != "Id") continue;
        SawId = true;
        EXPECT_EQ(E.second.first->RefType, 6);
    }
    EXPECT_TRUE(SawId);

    const RXIResult& Res = *R.State.Result;
    // Four classes in order: First, its 0x13 and 0x53 variants, then Second.
    ASSERT_EQ(Res.Classes.size(), 4u);
    ClassRecordPtr First = ClassAt(Res, 0);
    EXPECT_EQ(First->Name, "First");
    EXPECT_EQ(First->Class, 2);
    EXPECT_EQ(First->MinSize, 2);
    EXPECT_EQ(First->MaxSize, 2);
    ASSERT_EQ(First->Children.size(), 1u);
    EXPECT_EQ(First->Children.front()->Name, "Shared");
    EXPECT_EQ(First->Children.front()->Class, 5);
    EXPECT_NE(Capture.Text().find("Group First contains unknown member Nobody"), std::string::npos);
    ASSERT_TRUE(First->SymSpace);
    EXPECT_EQ(First->SymSpace->Name(), "Coding53");

    // Each variant keeps the name First, replaces byte 5 of the label, is class 6 based on First's
    // label, and gets a symbol space named after its byte.
    for (size_t i = 1; i <= 2; ++i) {
        ClassRecordPtr Variant = ClassAt(Res, i);
        UInt8 Byte = i == 1 ? 0x13 : 0x53;
        EXPECT_EQ(Variant->Name, "First");
        EXPECT_EQ(Variant->UL->GetValue()[5], Byte);
        EXPECT_EQ(Variant->Class, 6);
        EXPECT_EQ(Variant->Base, First->UL->GetString());
        EXPECT_EQ(Variant->SymSpace->Name(), i == 1 ? "Coding13" : "Coding53");
    }

    // A second group gets a copy of the element, derived from it.
    ClassRecordPtr Second = ClassAt(Res, 3);
    // Second's label has byte 5 equal to 0x05, which KeyCoding maps to class 1 with sizes 0 and 0.
    EXPECT_EQ(Second->Class, 1);
    EXPECT_EQ(Second->MinSize, 0);
    EXPECT_EQ(Second->MaxSize, 0);
    ASSERT_EQ(Second->Children.size(), 1u);
    ClassRecordPtr Copy = Second->Children.front();
    // The copy takes the link's sym, class 6, and the element's label in bracketed string form as
    // its base, while First keeps its own member named Shared.
    EXPECT_EQ(Copy->Class, 6);
    EXPECT_EQ(Copy->Name, "Alias");
    EXPECT_EQ(Copy->Base, "[060e2b34.0101.0101.0e7b0601.00000000]");
    EXPECT_NE(Copy.GetPtr(), First->Children.front().GetPtr());
    EXPECT_EQ(First->Children.front()->Name, "Shared");
}

TEST_F(RXIDictionary, StemsWildcardsAndNamespaces)
{
    Register R;
    // A trunk's ns_uri becomes the symbol space of entries inside it. Entries after its end tag
    // get none, and NsStack is empty again.
    R.Start("trunk", {{"ns_uri", "urn:test:rxi-trunk"}});
    R.Start("leaf_labels", {{"sym", "Inside"}});
    R.End("leaf_labels");
    R.End("trunk");
    R.Start("leaf_labels", {{"sym", "Outside"}});
    R.End("leaf_labels");
    ASSERT_EQ(R.State.Result->Labels.size(), 2u);
    ASSERT_TRUE(R.State.Result->Labels.front()->SymSpace);
    EXPECT_EQ(R.State.Result->Labels.front()->SymSpace->Name(), "urn:test:rxi-trunk");
    EXPECT_FALSE(R.State.Result->Labels.back()->SymSpace);
    EXPECT_TRUE(R.State.NsStack.empty());

    // A stem registering groups opens a group, built at its end tag; the stem
    // pair stays.
    Register S;
    S.Start("stem", {{"sym", "StemGroup"}, {"reg", "groups"}});
    EXPECT_EQ(S.State.Stems.size(), 1u);
    S.End("stem");
    EXPECT_EQ(S.State.Result->Classes.size(), 1u);
    EXPECT_EQ(S.State.Stems.size(), 1u);
    // State returns to 1 when the stem closes.
    EXPECT_EQ(S.State.State, 1);

    // A wildcard registering groups builds nothing and removes both.
    Register W;
    W.Start("wildcard", {{"sym", "Wild"}, {"reg", "groups"}});
    W.End("wildcard");
    EXPECT_TRUE(W.State.Result->Classes.empty());
    EXPECT_TRUE(W.State.Stems.empty());
    EXPECT_TRUE(W.State.Entries.empty());
    EXPECT_EQ(W.State.State, 1);
}

TEST_F(RXIDictionary, RegisterFileThroughExpat)
{
    MessageCapture Capture;
    // VYR_TEST_DATA_DIR is a macro giving the test data directory.
    std::string File = std::string(VYR_TEST_DATA_DIR) + "/dictionary/register.rxi";
    // Named as an application the register's entry for another tool does
    // not apply to.
    ASSERT_EQ(LoadRXIFile(File, nullptr, "ThisTool", 100), 0) << Capture.Text();
    // Version 100 is logged as 1.00, the ParseVersion scale, and the log shows the comparison with
    // an entry for another tool. RxiFileSkipped, checked next, is not defined on this pass.
    EXPECT_NE(Capture.Text().find("Comparing this application \"ThisTool\" (version=1.00) against "
                                  "\"SomeOtherTool[2.0:]\""),
              std::string::npos);
    EXPECT_FALSE(MDType::Find(std::string("RxiFileSkipped")));

    ULPtr CountUL = StringToUL("urn:smpte:ul:060e2b34.01040101.0e7b0701.00000000");
    // Types are found both by label and by name; the enum type must carry its two values.
    MDTypePtr Count = MDType::Find(*CountUL);
    ASSERT_TRUE(Count);
    EXPECT_EQ(Count->Name(), "RxiFileCount");
    EXPECT_EQ(Count->GetDetail(), "A count of things");
    MDTypePtr Mode = MDType::Find(std::string("RxiFileMode"));
    ASSERT_TRUE(Mode);
    EXPECT_EQ(Mode->GetEnumValues().size(), 2u);

    ULPtr SetUL = StringToUL("urn:smpte:ul:060e2b34.02530101.0e7b0704.00000000");
    // The set class is found by label, is an InterchangeObject, and has its count item as a child.
    MDOTypePtr Set = MDOType::Find(*SetUL);
    ASSERT_TRUE(Set) << Capture.Text();
    EXPECT_EQ(Set->Name(), "RxiFileSet");
    EXPECT_TRUE(Set->IsA(Labels::InterchangeObject));
    EXPECT_TRUE(Set->Child("RxiFileCountItem"));

    // Without an application nothing is filtered.
    Capture.Clear();
    ASSERT_EQ(LoadRXIFile(File), 0) << Capture.Text();
    // An unfiltered load also defines RxiFileSkipped.
    EXPECT_TRUE(MDType::Find(std::string("RxiFileSkipped")));

    // The same reader hands a file of the XML form to the dictionary reader.
    Capture.Clear();
    // types.xml is in the XML form; a return of 0 shows it was passed to the dictionary reader,
    // not rejected.
    EXPECT_EQ(LoadRXIFile(std::string(VYR_TEST_DATA_DIR) + "/dictionary/types.xml"), 0) << Capture.Text();
}

} // namespace
} // namespace vevido

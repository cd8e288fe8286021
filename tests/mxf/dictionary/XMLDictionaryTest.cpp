// The XML dictionary-file callbacks, driven directly and through expat.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/Identifiers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/dictionary/XMLDictionary.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDType.h"
#include "tests/support/Scratch.h"

namespace vevido {
namespace {

// An attribute list in the parser's form, kept alive by the object.
class Attrs {
public:
    // Store owns copies of each name and value string. The pointers in List point into those
    // strings, so Store is filled once here and never changed after that.
    Attrs(std::initializer_list<std::pair<std::string, std::string>> Pairs) : Store(Pairs)
    {
        // Each pair adds two entries, the name and then the value, which is the alternating layout
        // that start-element handlers receive from expat.
        for (auto& P : Store) {
            List.push_back(P.first.c_str());
            List.push_back(P.second.c_str());
        }
        // The trailing null ends the list, and the callbacks walk pairs until they reach it. An
        // empty Attrs is a list that holds only this null.
        List.push_back(nullptr);
    }
    // Lets an Attrs be passed straight to the callbacks wherever they take a const char**
    // attribute array.
    operator const char**() { return List.data(); }

private:
    std::vector<std::pair<std::string, std::string>> Store;
    std::vector<const char*> List;
};

// These overloads call the parse callbacks the way expat would, passing the state's address as the
// user data. Tests can then drive each state machine one element at a time without any XML text.
void Start(TypesParseState& S, const char* Name, Attrs A = {}) { TypesStartElement(&S, Name, A); }
void End(TypesParseState& S, const char* Name) { TypesEndElement(&S, Name); }
void Start(DictionaryParseState& S, const char* Name, Attrs A = {}) { DictionaryStartElement(&S, Name, A); }
void End(DictionaryParseState& S, const char* Name) { DictionaryEndElement(&S, Name); }

// Steps from the start of the list, so Index must be below the list's size. Every caller checks
// this with an ASSERT on the size first.
TypeRecordPtr Nth(const TypeRecordList& List, size_t Index)
{
    auto It = List.begin();
    std::advance(It, Index);
    return *It;
}

class XMLDictionary : public ::testing::Test {
protected:
    // initDictionary runs once before any test in the suite, so the base types named below, such
    // as UInt8 and UInt16, already exist.
    static void SetUpTestSuite() { initDictionary(); }
};

TEST_F(XMLDictionary, ElementKindsAndSizeDefaults)
{
    TypesParseState S;
    MessageCapture Capture;
    Start(S, "MXFTypes");
    struct Group {
        const char* Name;
        Int32 Class;
        Int32 Size;
    };
    // A basic type with no size attribute gets size 1, while interpretation and multiple types get
    // 0. Class follows the group, numbered 1 to 3 in the order listed here.
    const Group Groups[] = {{"Basic", 1, 1}, {"Interpretation", 2, 0}, {"Multiple", 3, 0}};
    for (const Group& G : Groups) {
        Start(S, G.Name);
        Start(S, "T", {{"detail", "d"}});
        End(S, "T");
        End(S, G.Name);
    }
    Start(S, "Compound");
    Start(S, "Pair", {{"detail", "a pair"}});
    Start(S, "First", {{"type", "UInt8"}, {"size", "1"}});
    End(S, "First");
    End(S, "Pair");
    End(S, "Compound");
    Start(S, "Enumeration");
    Start(S, "Mode", {{"type", "UInt8"}});
    Start(S, "Off", {{"value", "0"}});
    End(S, "Off");
    // A name attribute replaces the element name, so this value is recorded as "Switched On"
    // rather than "On".
    Start(S, "On", {{"name", "Switched On"}, {"value", "1"}});
    End(S, "On");
    // An enumerated value with no value attribute is reported and left out, so Mode ends with two
    // children rather than three.
    Start(S, "Missing");
    End(S, "Missing");
    End(S, "Mode");
    End(S, "Enumeration");
    Start(S, "Labels");
    // The ul text is read as hex bytes into the label's UL, which is why its byte 4 is 0x04. The
    // mask text is kept verbatim in Value.
    Start(S, "SomeLabel", {{"ul", "06 0e 2b 34 04 01 01 01 0d 01 02 01 01 01 09 00"}, {"mask", "00 00 ff"}});
    End(S, "SomeLabel");
    End(S, "Labels");
    End(S, "MXFTypes");
    // Closing the outer element moves the state to 10. After that, further tags are only reported.
    EXPECT_EQ(S.State, 10);

    // There is one record per type element, in the order they were opened: three group types, the
    // compound, the enumeration and the label.
    ASSERT_EQ(S.Types.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Nth(S.Types, i)->Class, Groups[i].Class);
        EXPECT_EQ(Nth(S.Types, i)->Size, Groups[i].Size);
        EXPECT_EQ(Nth(S.Types, i)->Detail, "d");
    }
    TypeRecordPtr Pair = Nth(S.Types, 3);
    EXPECT_EQ(Pair->Class, TypeKindCompound);
    ASSERT_EQ(Pair->Children.size(), 1u);
    EXPECT_EQ(Pair->Children.front()->Base, "UInt8");
    TypeRecordPtr Mode = Nth(S.Types, 4);
    EXPECT_EQ(Mode->Class, TypeKindEnumeration);
    EXPECT_EQ(Mode->Base, "UInt8");
    ASSERT_EQ(Mode->Children.size(), 2u);
    EXPECT_EQ(Mode->Children.back()->Name, "Switched On");
    EXPECT_NE(Capture.Text().find("No value for enumerated value Missing"), std::string::npos);
    TypeRecordPtr Label = Nth(S.Types, 5);
    EXPECT_EQ(Label->Class, TypeKindLabel);
    EXPECT_EQ(Label->Value, "00 00 ff");
    ASSERT_TRUE(Label->UL);
    EXPECT_EQ(Label->UL->GetValue()[4], 0x04);
}

TEST_F(XMLDictionary, KindAttributeForm)
{
    TypesParseState S;
    MessageCapture Capture;
    Start(S, "MXFTypes");
    // Outside a group element, the kind attribute gives the item its own kind, and size 2
    // overrides the basic default of 1.
    Start(S, "Plain", {{"kind", "basic"}, {"size", "2"}});
    End(S, "Plain");
    // "enum" is read like "enumeration"; a value named like its enumeration
    // ends it, and the section goes on.
    Start(S, "Choice", {{"kind", "ENUM"}, {"type", "UInt8"}});
    Start(S, "Choice", {{"value", "3"}});
    End(S, "Choice");
    EXPECT_EQ(S.State, 1);
    // With no kind attribute, or with a kind the parser does not know, the element is reported and
    // no record is made. That leaves only Plain and Choice.
    Start(S, "NoKind", {{"detail", "x"}});
    End(S, "NoKind");
    Start(S, "Odd", {{"kind", "weird"}});
    End(S, "Odd");
    End(S, "MXFTypes");

    ASSERT_EQ(S.Types.size(), 2u);
    EXPECT_EQ(S.Types.front()->Size, 2);
    EXPECT_EQ(S.Types.back()->Class, TypeKindEnumeration);
    EXPECT_EQ(S.Types.back()->Children.size(), 1u);
    EXPECT_NE(Capture.Text().find("XML ERROR: Tag <NoKind> found when types class or item with attribute \"kind\" "
                                  "expected"),
              std::string::npos);
    EXPECT_NE(Capture.Text().find("Unknown type kind \"weird\" in type \"Odd\""), std::string::npos);
}

TEST_F(XMLDictionary, FatalOuterTagThenTypes)
{
    TypesParseState S;
    MessageCapture Capture;
    // A wrong outer tag is reported as fatal, yet the state still moves to 1 as if MXFTypes had
    // opened. Its symSpace attribute is not read, so SymSpace stays empty.
    Start(S, "Dictionary", {{"symSpace", "ignored"}});
    EXPECT_NE(Capture.Text().find("XML FATAL ERROR: Outer tag <MXFTypes> expected - <Dictionary> found"),
              std::string::npos);
    EXPECT_EQ(S.State, 1);
    EXPECT_FALSE(S.SymSpace);
    // Types after the wrong outer tag are still read as usual.
    Start(S, "Basic");
    Start(S, "After");
    End(S, "After");
    End(S, "Basic");
    ASSERT_EQ(S.Types.size(), 1u);
    EXPECT_EQ(S.Types.front()->Name, "After");

    // Only the end of a types or labels element ends the section.
    End(S, "Dictionary");
    EXPECT_EQ(S.State, 1);
    End(S, "MXFTypes");
    EXPECT_EQ(S.State, 10);
    // Once the section has ended, a closing or opening tag only adds a message and leaves the
    // state at 10.
    End(S, "Extra");
    EXPECT_NE(Capture.Text().find("Closing tag </Extra> found when not unexpected"), std::string::npos);
    Start(S, "Late");
    EXPECT_NE(Capture.Text().find("Tag <Late> found beyond end of dictionary data"), std::string::npos);
}

TEST_F(XMLDictionary, AttributeValues)
{
    struct Case {
        const char* Attr;
        const char* Value;
        bool Endian;
        Int32 ArrayClass;
        bool Baseline;
        Int32 Size;
        Int32 Ref;
    };
    // Each case sets one attribute on an otherwise plain type. The other columns hold the defaults
    // it must leave alone: endian false, ArrayClass 0, not baseline, size 1 and RefType -1. Endian
    // is true for yes or true in any letter case, but not for on.
    const Case Cases[] = {
        {"endian", "YeS", true, 0, false, 1, -1},
        {"endian", "TRUE", true, 0, false, 1, -1},
        {"endian", "on", false, 0, false, 1, -1},
        {"character", "True", false, 2, false, 1, -1},
        {"baseline", "yes", false, 0, true, 1, -1},
        {"size", " -12abc", false, 0, false, -12, -1},
        {"size", "99999999999999", false, 0, false, INT_MAX, -1},
        {"size", "-99999999999999", false, 0, false, INT_MIN, -1},
        {"size", "x", false, 0, false, 0, -1},
        {"ref", "Weak", false, 0, false, 1, 2},
        {"ref", "nested", false, 0, false, 1, 7},
        {"ref", "bogus", false, 0, false, 1, -1},
    };
    // Size reads like strtol: leading blanks and a sign are taken, and reading stops at the first
    // non-digit, so " -12abc" gives -12. Values beyond Int32 clamp to INT_MAX or INT_MIN, and text
    // with no digits gives 0. For ref, Weak maps to 2, nested to 7, and an unknown word leaves -1.
    for (const Case& C : Cases) {
        TypesParseState S;
        // Setting State directly places the parser inside a group without sending the outer tags.
        // A fresh state is used for each case.
        S.State = 2;
        Start(S, "B", {{C.Attr, C.Value}});
        ASSERT_EQ(S.Types.size(), 1u);
        TypeRecordPtr R = S.Types.front();
        EXPECT_EQ(R->Endian, C.Endian) << C.Attr << "=" << C.Value;
        EXPECT_EQ(R->ArrayClass, C.ArrayClass) << C.Attr << "=" << C.Value;
        EXPECT_EQ(R->IsBaseline, C.Baseline) << C.Attr << "=" << C.Value;
        EXPECT_EQ(R->Size, C.Size) << C.Attr << "=" << C.Value;
        EXPECT_EQ(R->RefType, C.Ref) << C.Attr << "=" << C.Value;
    }

    // Unexpected attributes: a warning for basic types, an error otherwise.
    TypesParseState S;
    MessageCapture Capture;
    S.State = 2;
    Start(S, "B", {{"colour", "red"}});
    // In state 4 the unexpected attribute counts as an error rather than the warning state 2
    // gives. The type Batch sets ArrayClass to ARRAYEXPLICIT.
    S.State = 4;
    Start(S, "M", {{"colour", "red"}, {"type", "Batch"}});
    EXPECT_NE(Capture.Text().find("XML WARNING: Unexpected attribute \"colour\" in basic type \"B\""),
              std::string::npos);
    EXPECT_NE(Capture.Text().find("XML ERROR: Unexpected attribute \"colour\" in basic type \"M\""),
              std::string::npos);
    EXPECT_EQ(S.Types.back()->ArrayClass, ARRAYEXPLICIT);
}

TEST_F(XMLDictionary, SymbolSpacesOfSections)
{
    DictionaryParseState S;
    SymbolSpacePtr Default = NamedSymbolSpace("urn:test:xml-default");
    S.DefaultSymSpace = Default;
    // A symSpace on the dictionary element replaces the default for what follows.
    Start(S, "MXFDictionary", {{"symSpace", "urn:test:xml-dict"}});
    EXPECT_EQ(S.SymSpace->Name(), "urn:test:xml-dict");

    Start(S, "MXFTypes", {{"symSpace", "urn:test:xml-types"}});
    Start(S, "Basic");
    Start(S, "XmlSectionOne", {{"size", "2"}});
    End(S, "XmlSectionOne");
    End(S, "Basic");
    End(S, "MXFTypes");
    // Ending the types section returns the state to 1 and turns the collected records into
    // MDTypes, emptying the buffer. This is why Find locates the type in the section's own space.
    EXPECT_EQ(S.State, 1);
    EXPECT_TRUE(S.Types.Types.empty());
    ASSERT_TRUE(MDType::Find("XmlSectionOne", NamedSymbolSpace("urn:test:xml-types")));

    // A second section without symSpace keeps the first one's.
    Start(S, "MXFTypes");
    Start(S, "Basic");
    Start(S, "XmlSectionTwo");
    EXPECT_EQ(S.Types.Types.back()->SymSpace->Name(), "urn:test:xml-types");
    End(S, "XmlSectionTwo");
    End(S, "Basic");
    End(S, "MXFTypes");

    Start(S, "MXFClasses", {{"symSpace", "urn:test:xml-classes"}});
    Start(S, "XmlClass", {{"type", "localSet"}});
    EXPECT_EQ(S.ClassStack.back()->SymSpace->Name(), "urn:test:xml-classes");
    End(S, "XmlClass");
    End(S, "MXFClasses");
    // When the classes section ends, SymSpace goes back to DefaultSymSpace, not to the dictionary
    // element's space.
    EXPECT_EQ(S.SymSpace.GetPtr(), Default.GetPtr());
    EXPECT_EQ(S.Classes.size(), 1u);
    End(S, "MXFDictionary");
    // Closing the dictionary element returns the state to 0.
    EXPECT_EQ(S.State, 0);
}

// State 3 places the parser inside a classes section. No end element is sent, so the new record is
// still on ClassStack and is returned from there. Messages go to whatever MessageCapture the
// caller holds.
ClassRecordPtr ReadOne(Attrs A, MessageCapture* Capture = nullptr)
{
    (void)Capture;
    DictionaryParseState S;
    S.State = 3;
    Start(S, "C", A);
    return S.ClassStack.back();
}

TEST_F(XMLDictionary, ClassElements)
{
    MessageCapture Capture;
    // universalSet sets the key format to UL and the length format to BER. Attributes apply in
    // order, so a keyFormat given after the type wins, while one given before it is overwritten.
    ClassRecordPtr R = ReadOne({{"type", "universalSet"}, {"keyFormat", "2"}});
    EXPECT_EQ(R->Class, ClassKindSet);
    EXPECT_EQ(R->MinSize, KEYFORMAT_2);
    EXPECT_EQ(R->MaxSize, LENFORMAT_BER);
    R = ReadOne({{"keyFormat", "2"}, {"type", "universalSet"}});
    EXPECT_EQ(R->MinSize, KEYFORMAT_UL);

    R = ReadOne({});
    EXPECT_EQ(R->Class, ClassKindNone);
    EXPECT_EQ(R->MinSize, KEYFORMAT_UNSPECIFIED);
    EXPECT_EQ(R->MaxSize, LENFORMAT_UNSPECIFIED);
    // Format names match in any letter case: tagFormat ber gives KEYFORMAT_OID and lengthFormat
    // BER gives LENFORMAT_BER.
    R = ReadOne({{"lengthFormat", "BER"}, {"tagFormat", "ber"}});
    EXPECT_EQ(R->MinSize, KEYFORMAT_OID);
    EXPECT_EQ(R->MaxSize, LENFORMAT_BER);

    // A type naming a known type makes an item. The use text "Best Effort" maps to
    // USE_BEST_EFFORT, and dvalue is kept as text.
    R = ReadOne({{"type", "UInt16"}, {"minLength", "2"}, {"maxLength", "2"}, {"use", "Best Effort"},
                 {"default", "7"}, {"dvalue", "-1"}});
    EXPECT_EQ(R->Class, ClassKindItem);
    EXPECT_EQ(R->Base, "UInt16");
    EXPECT_EQ(R->MinSize, 2);
    EXPECT_EQ(R->Usage, USE_BEST_EFFORT);
    EXPECT_TRUE(R->HasDefault);
    EXPECT_EQ(R->DValue, "-1");

    struct TagCase {
        const char* Text;
        Int32 Tag;
    };
    // A 0x or 0X prefix reads hex. Space-separated pairs read as hex bytes, most significant
    // first, so "01 02" is 0x0102, which is 258. A plain digit run reads as decimal, and empty
    // text gives 0.
    const TagCase Tags[] = {{"0x0102", 258}, {"01 02", 258}, {"12", 12}, {"", 0}, {"0X3c0a", 0x3c0a}};
    for (const TagCase& T : Tags) EXPECT_EQ(ReadOne({{"tag", T.Text}})->Tag, T.Tag) << T.Text;

    Capture.Clear();
    // Five bytes are too many for a local tag and too few for a global key. Both are reported,
    // leaving Tag 0 and no UL.
    R = ReadOne({{"tag", "01 02 03 04 05"}});
    EXPECT_EQ(R->Tag, 0);
    EXPECT_FALSE(R->UL);
    EXPECT_NE(Capture.Text().find("Global key for C is not 16 bytes"), std::string::npos);
    EXPECT_NE(Capture.Text().find("Local tags are currently limited to 4 bytes, even with BER, tag size for C is 5"),
              std::string::npos);

    Capture.Clear();
    // Sixteen hex bytes in key become the UL, and no tag is set from them.
    R = ReadOne({{"key", "06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 2f 00"}});
    ASSERT_TRUE(R->UL);
    EXPECT_EQ(R->UL->GetValue()[13], 0x01);
    EXPECT_EQ(R->Tag, 0);
    EXPECT_EQ(Capture.Text().find("VEVIDO ERROR"), std::string::npos);

    Capture.Clear();
    ReadOne({{"use", "sometimes"}, {"flavour", "x"}});
    EXPECT_NE(Capture.Text().find("Unknown use value use=\"sometimes\" in <C/>"), std::string::npos);
    EXPECT_NE(Capture.Text().find("Unexpected attribute 'flavour' in <C/>"), std::string::npos);
}

TEST_F(XMLDictionary, IdentifiersOfMoreThan32BytesAreLeftOut)
{
    // 33 bytes: one more than any tag, key or label may have.
    std::string Long;
    // Each "0a " adds one byte, giving 33 bytes.
    for (int i = 0; i < 33; ++i) Long += "0a ";
    const std::string Label = "06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 2f 00";
    for (const char* Attribute : {"tag", "key", "ul", "globalKey"}) {
        SCOPED_TRACE(Attribute);
        MessageCapture Capture;
        ClassRecordPtr R = ReadOne({{Attribute, Long}});
        EXPECT_EQ(R->Tag, 0);
        EXPECT_FALSE(R->UL);
        EXPECT_NE(Capture.Text().find(std::string("XML ERROR: Malformed ") + Attribute + "=\"" + Long +
                                      "\" in <C/>: more than 32 bytes - left out"),
                  std::string::npos)
            << Capture.Text();

        // A good label given as well is kept.
        R = ReadOne({{"key", Label}, {Attribute, Long}});
        // The long attribute is dropped on its own, so the valid key read before it still yields a
        // UL.
        ASSERT_TRUE(R->UL);
        EXPECT_EQ(R->UL->GetValue()[13], 0x01);
    }
}

TEST_F(XMLDictionary, NestedClassesAndNullAttributes)
{
    DictionaryParseState S;
    Start(S, "MXFDictionary");
    Start(S, "MXFClasses");
    // A null attribute array is accepted in the same way as an empty one.
    DictionaryStartElement(&S, "Outer", nullptr);
    Start(S, "Inner", {{"type", "UInt8"}});
    End(S, "Inner");
    // Nested classes hang under Outer on ClassStack. Only an outermost record moves to Classes,
    // and only when it closes.
    EXPECT_TRUE(S.Classes.empty());
    Start(S, "Second", {{"type", "UInt8"}});
    End(S, "Second");
    End(S, "Outer");
    ASSERT_EQ(S.Classes.size(), 1u);
    EXPECT_EQ(S.Classes.front()->Name, "Outer");
    EXPECT_EQ(S.Classes.front()->Children.size(), 2u);
    EXPECT_TRUE(S.ClassStack.empty());
}

TEST_F(XMLDictionary, MessagesAreBoundedAndTextIsNeverAFormat)
{
    MessageCapture Capture;
    // Text three times the buffer size forces truncation. The capture length then shows the
    // message was cut to the buffer plus room for its prefix.
    std::string Long(3 * XMLMessageBufferSize, 'x');
    XMLError(nullptr, "%s", Long.c_str());
    std::string Text = Capture.Text();
    EXPECT_LT(Text.size(), XMLMessageBufferSize + 64);
    EXPECT_NE(Text.find("XML ERROR: xxx"), std::string::npos);

    // Element names with conversion specifications are printed as they are.
    Capture.Clear();
    TypesParseState S;
    // The name holds printf conversion specifications. It must appear literally in the message and
    // not be used as a format.
    Start(S, "%s%n%x");
    EXPECT_NE(Capture.Text().find("<%s%n%x> found"), std::string::npos);
}

std::string DataFile(const char* Name) { return std::string(VYR_TEST_DATA_DIR) + "/dictionary/" + Name; }

TEST_F(XMLDictionary, DictionaryFileThroughExpat)
{
    MessageCapture Capture;
    // 0 means the file loaded, and on failure the captured messages are printed with the
    // assertion.
    ASSERT_EQ(LoadDictionaryFile(DataFile("dictionary.xml")), 0) << Capture.Text();

    MDTypePtr Count = MDType::Find(std::string("XmlFileCount"));
    ASSERT_TRUE(Count);
    EXPECT_EQ(Count->GetClass(), INTERPRETATION);
    MDTypePtr Mode = MDType::Find(std::string("XmlFileMode"));
    ASSERT_TRUE(Mode);
    EXPECT_EQ(Mode->GetEnumValues().size(), 2u);

    // The class written in the data file is looked up by its key. Its tag 0xfe01 comes from that
    // file.
    ULPtr SetLabel = StringToUL("06 0e 2b 34 02 53 01 01 0e 7b 01 01 01 00 00 00");
    MDOTypePtr Set = MDOType::Find(*SetLabel);
    ASSERT_TRUE(Set);
    EXPECT_EQ(Set->Name(), "XmlFileSet");
    EXPECT_TRUE(Set->IsA(Labels::InterchangeObject));
    MDOTypePtr Item = Set->Child("XmlFileCountItem");
    ASSERT_TRUE(Item);
    EXPECT_EQ(Item->GetTag(), 0xfe01u);

    // An object of the new class carries the new type's value.
    MDObjectPtr Obj(new MDObject(*SetLabel));
    // Setting and reading back a value through the new item checks that the class and its type
    // work together at run time.
    Obj->SetUInt(std::string("XmlFileCountItem"), 77);
    EXPECT_EQ(Obj->GetUInt(std::string("XmlFileCountItem"), 0), 77u);
}

TEST_F(XMLDictionary, TypesFileThroughExpat)
{
    MessageCapture Capture;
    ASSERT_EQ(LoadTypesFile(DataFile("types.xml")), 0) << Capture.Text();
    MDTypePtr Word = MDType::Find(std::string("XmlTypesWord"));
    ASSERT_TRUE(Word);
    EXPECT_EQ(Word->GetSize(), 2u);
    EXPECT_TRUE(Word->GetEndian());

    // Not well-formed: reported as a fatal error, nothing loaded.
    Capture.Clear();
    // -1 is returned both for a file that is not well-formed and for a file that does not exist.
    // Nothing from the broken file is registered.
    EXPECT_EQ(LoadTypesFile(DataFile("broken.xml")), -1);
    EXPECT_NE(Capture.Text().find("XML FATAL ERROR: "), std::string::npos);
    EXPECT_FALSE(MDType::Find(std::string("XmlBrokenType")));

    EXPECT_EQ(LoadTypesFile(DataFile("no-such-file.xml")), -1);
}

// Collects the character data of every element.
struct TextCollector {
    // Text points at the buffer the parser fills with the current element's character data, passed
    // as the last ParseXMLBuffer argument. All gathers that buffer at every end tag.
    std::string* Text;
    std::string All;
};
void CollectStart(void*, const char*, const char**) {}
void CollectEnd(void* User, const char*)
{
    TextCollector* C = static_cast<TextCollector*>(User);
    C->All += *C->Text;
}

TEST_F(XMLDictionary, ParserReadsNoOtherFile)
{
    // The scratch file holds a marker. The document below refers to it through an external DTD
    // subset, a general entity and a parameter entity.
    std::string Secret = vevido::test::scratchPath("dictionary-secret.txt");
    {
        std::ofstream Out(Secret);
        Out << "TOPSECRET";
    }
    std::string Doc = "<?xml version=\"1.0\"?>\n"
                      "<!DOCTYPE MXFTypes SYSTEM \"file://" + Secret + "\" [\n"
                      "  <!ENTITY secret SYSTEM \"file://" + Secret + "\">\n"
                      "  <!ENTITY % param SYSTEM \"file://" + Secret + "\">\n"
                      "  %param;\n"
                      "]>\n"
                      "<MXFTypes><Basic><Leak>&secret;</Leak></Basic></MXFTypes>\n";
    std::string Text;
    TextCollector Collector{&Text, ""};
    // Handlers are listed in the order start, end, warning, error, fatal.
    XMLHandlerTable Table = {CollectStart, CollectEnd, XMLWarning, XMLError, XMLFatalError};
    MessageCapture Capture;
    ParseXMLBuffer(Doc.data(), Doc.size(), Table, &Collector, false, &Text);
    // If any external reference had been loaded, the marker would show up in the collected text or
    // in a message.
    EXPECT_EQ(Collector.All.find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(Capture.Text().find("TOPSECRET"), std::string::npos);
    // The scratch file is removed once the check is done.
    std::remove(Secret.c_str());
}

TEST_F(XMLDictionary, ElementCapStopsTheParse)
{
    std::string Doc = "<MXFTypes>";
    Doc.reserve(MaxDictionaryFileElements * 4 + 32);
    // The children alone reach the cap, and the outer element makes one element more than it. The
    // parse must therefore stop, return false and report the count.
    for (UInt32 i = 0; i < MaxDictionaryFileElements; ++i) Doc += "<a/>";
    Doc += "</MXFTypes>";
    XMLHandlerTable Table = {CollectStart, CollectEnd, XMLWarning, XMLError, XMLFatalError};
    std::string Text;
    TextCollector Collector{&Text, ""};
    MessageCapture Capture;
    EXPECT_FALSE(ParseXMLBuffer(Doc.data(), Doc.size(), Table, &Collector, false, &Text));
    EXPECT_NE(Capture.Text().find("holds more than"), std::string::npos);
}

} // namespace
} // namespace vevido

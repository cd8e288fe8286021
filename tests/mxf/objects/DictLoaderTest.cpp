// The dictionary loaders with small record lists and tables of their own, in
// a process that holds only the bootstrap dictionary. Every test uses names
// and labels of its own, since the registries are process-wide.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Label.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/Bootstrap.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/DictRecords.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDTraits.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/Primer.h"
#include "mxf/objects/SymbolSpace.h"
#include "tests/support/Bytes.h"

namespace vevido {
namespace {

// A new label 06 0e 2b 34 <Category> <Registry> 01 01 0e 7d ... unique in
// the process.
ULPtr NewLabel(UInt8 Category = 0x01, UInt8 Registry = 0x01)
{
    // The counter is static, so it keeps counting across every test in the process and no two
    // calls return the same label. Its four bytes, most significant first, fill bytes 12 to 15:
    // the 258th call, for example, ends in 00 00 01 02.
    static UInt32 Counter = 0;
    ++Counter;
    const UInt8 Bytes[16] = {0x06, 0x0e, 0x2b, 0x34, Category, Registry, 0x01, 0x01, 0x0e, 0x7d, 0x00, 0x00,
                             UInt8(Counter >> 24), UInt8(Counter >> 16), UInt8(Counter >> 8), UInt8(Counter)};
    // The label is handed to a ULPtr, so callers share it by pointer. Tests that need a second
    // record with the same label build a separate copy with new UL(*Label), so that matching has
    // to go by value.
    return ULPtr(new UL(Bytes));
}

// Labels for sets in these tests. Packs use NewLabel(0x02, 0x05) instead, and the version-free
// lookup test relies on labels from NewLabel starting with the same four bytes.
ULPtr SetLabel() { return NewLabel(0x02, 0x53); }

// The default argument NewLabel() is evaluated anew on each call, so each record gets a fresh
// label unless one is passed. Passing nullptr gives a record with no label, which the type loader
// then fills in. Detail is always the name plus " detail"; the tests compare against that text.
TypeRecordPtr TypeRec(Int32 Class, const std::string& Name, const std::string& Base = "", ULPtr Label = NewLabel(),
                      Int32 Size = 0)
{
    TypeRecordPtr Record(new TypeRecord);
    Record->Class = Class;
    Record->Name = Name;
    Record->Detail = Name + " detail";
    Record->Base = Base;
    Record->UL = Label;
    Record->Size = Size;
    return Record;
}

// Unlike TypeRec, the label defaults to nullptr here. Class is the record kind; the tests use 1
// for packs, 2 for sets, 3 for batches, 4 for old-style arrays, 5 for items and 7 for extensions.
// For containers, MinSize and MaxSize carry the key and length format codes. For items they carry
// the value sizes.
ClassRecordPtr ClassRec(Int32 Class, const std::string& Name, const std::string& Base = "", ULPtr Label = nullptr,
                        Int32 MinSize = 0, Int32 MaxSize = 0, Int32 Tag = 0)
{
    ClassRecordPtr Record(new ClassRecord);
    Record->Class = Class;
    Record->Name = Name;
    Record->Detail = Name + " detail";
    Record->Base = Base;
    Record->UL = Label;
    Record->MinSize = MinSize;
    Record->MaxSize = MaxSize;
    Record->Tag = Tag;
    return Record;
}

// A local set with 2-byte tags and lengths.
ClassRecordPtr SetRec(const std::string& Name, std::initializer_list<ClassRecordPtr> Children = {},
                      ULPtr Label = SetLabel())
{
    // Kind 2 with format codes 2 and 2 is what yields KEYFORMAT_2 and LENFORMAT_2 in the class
    // built from it. Children are appended in the order given, and that order becomes the class's
    // child order.
    ClassRecordPtr Record = ClassRec(2, Name, "", Label, 2, 2);
    for (const ClassRecordPtr& Child : Children) Record->Children.push_back(Child);
    return Record;
}

// The Base field of an item record carries its value type's name, and one Size fills both MinSize
// and MaxSize. With the default Size 0, the built class reports a maximum size of 0xffffffff (see
// BuiltLength below).
ClassRecordPtr ItemRec(const std::string& Name, const std::string& Type, Int32 Tag = 0, Int32 Size = 0)
{
    return ClassRec(5, Name, Type, NewLabel(), Size, Size, Tag);
}

// Overload for type records. An empty list has to be written as
// std::initializer_list<TypeRecordPtr>{}, because a bare {} would match both overloads. The
// loaders return 0 on success and -1 when some record never resolves.
int Load(std::initializer_list<TypeRecordPtr> Records)
{
    TypeRecordList List(Records);
    return LoadTypes(List, DefaultSymbolSpace);
}

// Overload for class records; LoadClasses also rebuilds the dictionary primer when it succeeds.
int Load(std::initializer_list<ClassRecordPtr> Records)
{
    ClassRecordList List(Records);
    return LoadClasses(List, DefaultSymbolSpace);
}

// Counts overlapping occurrences, because each search resumes one character after the last match.
// "aa" in "aaaa" counts 3. The tests use it to check that a message appears exactly once, even
// when the loaders make several passes.
size_t Count(const std::string& Text, const std::string& Part)
{
    size_t Found = 0;
    for (size_t Pos = Text.find(Part); Pos != std::string::npos; Pos = Text.find(Part, Pos + 1)) ++Found;
    return Found;
}

// A small fixture dictionary of integer types mapped to the standard traits
// by their labels, loaded once.
void LoadIntegerTypes()
{
    // The flag is set before the load is checked. ASSERT_EQ only returns from this void function,
    // so a failed load is not repeated, and every later caller just proceeds. Whichever test calls
    // this first does the loading.
    static bool Loaded = false;
    if (Loaded) return;
    Loaded = true;
    // UInt8, UInt16 and Int64 carry the standard labels, so traits can be matched by label. UUID
    // gets a fresh label, so its traits can only come from its name. TraitsByLabelThenByName
    // checks both outcomes.
    ASSERT_EQ(Load({TypeRec(1, "UInt8", "", ULPtr(new UL(Labels::UInt8)), 1),
                    TypeRec(1, "UInt16", "", ULPtr(new UL(Labels::UInt16)), 2),
                    TypeRec(1, "Int64", "", ULPtr(new UL(Labels::Int64)), 8),
                    TypeRec(1, "UUID", "", NewLabel(0x01, 0x04), 16)}),
              0);
}

// ---- Bootstrap from the type loader (first: nothing is loaded yet) ---------------

TEST(TypeLoader, FirstLoadBringsTheBootstrapOnce)
{
    // This must be the first test in the process to load anything. It depends on gtest running the
    // tests in file order and on no other test file sharing the process.
    ASSERT_FALSE(InternalDictionaryLoaded()) << "another test loaded the dictionary first";
    EXPECT_EQ(Load({TypeRec(1, "FirstBasic", "", NewLabel(), 4)}), 0);
    EXPECT_TRUE(InternalDictionaryLoaded());
    // Loading one ordinary type first brought in the bootstrap dictionary, with its UnknownType
    // type and UnknownSet class, and then the record itself.
    EXPECT_TRUE(MDType::Find(std::string("UnknownType")));
    EXPECT_TRUE(MDOType::Find(Labels::UnknownSet));
    EXPECT_TRUE(MDType::Find(std::string("FirstBasic")));

    // A second load, with an empty list, must not bring the bootstrap again; the unchanged size of
    // the global type list shows this.
    const size_t Types = MDType::TypeList.size();
    EXPECT_EQ(Load(std::initializer_list<TypeRecordPtr>{}), 0);
    EXPECT_EQ(MDType::TypeList.size(), Types);
}

// ---- Records and the compiled-in table readers ------------------------------------

TEST(DictRecords, NewRecordsHoldTheInitialValues)
{
    // A record made with new holds the initial values below, which the loaders treat as "not
    // given". Kind none, undefined reference and no label, symbol space or endian flag.
    TypeRecordPtr Type(new TypeRecord);
    EXPECT_EQ(Type->Class, TypeKindNone);
    EXPECT_EQ(Type->RefType, TYPEREFUNDEFINED);
    EXPECT_FALSE(Type->UL);
    EXPECT_FALSE(Type->SymSpace);
    EXPECT_FALSE(Type->Endian);
    EXPECT_TRUE(Type->Children.empty());

    ClassRecordPtr Class(new ClassRecord);
    EXPECT_EQ(Class->Class, ClassKindNone);
    EXPECT_EQ(Class->RefType, TYPEREFUNDEFINED);
    // ExtendSubs starts true, so an extension reaches classes derived from the extended one unless
    // a record clears it (see ExtendingABaseReachesDerivedClasses).
    EXPECT_TRUE(Class->ExtendSubs);
    EXPECT_FALSE(Class->IsBaseline);
    EXPECT_FALSE(Class->HasDefault);
    EXPECT_FALSE(Class->HasDValue);
    EXPECT_FALSE(Class->ParentUL);
}

// Rows in class tables list, in order: kind, the two size or format codes, name, detail, usage,
// base, tag, UL text, default, DValue, reference kind, reference target, symbol space and flags. A
// nullptr default or DValue means none was given. Each container is followed by its children and
// closed by an all-zero row. So ReaderEmpty is closed by the very next row, and the extension
// spans three rows plus its end.
const CompiledClassEntry ReaderTable[] = {
    // A container closed at once, an extension, a container whose children
    // hold a kind-8 entry, a short UL text.
    {2, 2, 2, "ReaderEmpty", "empty set", 0, "", 0, "06 0e 2b 34 02 53 01 01 0e 7c 00 00 00 00 00 01", "1", nullptr,
     -1, "", nullptr, 3 | 4},
    {0, 0, 0, "", "", 0, "", 0, "", "", "", -1, "", "", 0},
    {7, 7, 5, "ReaderExtension", "", 0, "", 0, "", nullptr, nullptr, -1, "", nullptr, 1},
    {5, 4, 4, "ReaderItem", "", 1, "UInt32", 0x1234, "06 0e 2b 34 01 01", nullptr, "-1", 2, "ReaderEmpty",
     "ReaderSpace", 0},
    {8, 0, 0, "ReaderOdd", "", 0, "", 0, "", nullptr, nullptr, -1, "", "ReaderSpace", 0},
    {0, 0, 0, "", "", 0, "", 0, "", "", "", -1, "", "", 0},
    {0, 0, 0, "", "", 0, "", 0, "", "", "", -1, "", "", 0},
};

TEST(DictRecords, ReadClassEntryReadsContainersAndTheirEnds)
{
    // ReadClassEntry reads one row, plus its children and end row if it is a container, and moves
    // the cursor past all of them.
    const CompiledClassEntry* Cursor = ReaderTable;
    SymbolSpacePtr Space = DefaultSymbolSpace;

    ClassRecordPtr Empty = ReadClassEntry(Cursor, Space);
    ASSERT_TRUE(Empty);
    // ReaderEmpty and its end row were consumed: rows 0 and 1.
    EXPECT_EQ(Cursor, ReaderTable + 2);
    EXPECT_TRUE(Empty->Children.empty());
    ASSERT_TRUE(Empty->UL);
    // The last byte of the label text, "01", shows the text was parsed into all 16 bytes.
    EXPECT_EQ(Empty->UL->GetValue()[15], 0x01);
    EXPECT_TRUE(Empty->HasDefault);
    EXPECT_EQ(Empty->Default, "1");
    EXPECT_FALSE(Empty->HasDValue);
    // Flags 7: bits 0 and 1, the rest ignored.
    EXPECT_TRUE(Empty->ExtendSubs);
    EXPECT_TRUE(Empty->IsBaseline);
    // With no symbol space named in the row, the record takes the one passed in.
    EXPECT_EQ(Empty->SymSpace.GetPtr(), Space.GetPtr());

    ClassRecordPtr Extension = ReadClassEntry(Cursor, Space);
    ASSERT_TRUE(Extension);
    // The extension opens at row 2, holds rows 3 and 4, and is closed by row 5. That leaves the
    // cursor on the final all-zero row.
    EXPECT_EQ(Cursor, ReaderTable + 6);
    EXPECT_EQ(Extension->Class, ClassKindExtension);
    // The extension's codes 7 and 5 are read as the "unspecified" key and length formats, which
    // derivation later replaces with the base's.
    EXPECT_EQ(Extension->MinSize, KEYFORMAT_UNSPECIFIED);
    EXPECT_EQ(Extension->MaxSize, LENFORMAT_UNSPECIFIED);
    EXPECT_FALSE(Extension->UL);
    EXPECT_FALSE(Extension->IsBaseline);
    ASSERT_EQ(Extension->Children.size(), 2u);

    ClassRecordPtr Item = Extension->Children.front();
    EXPECT_EQ(Item->Tag, 0x1234);
    EXPECT_EQ(Item->Usage, USE_OPTIONAL);
    EXPECT_FALSE(Item->UL);  // six bytes are no label
    EXPECT_TRUE(Item->HasDValue);
    EXPECT_EQ(Item->DValue, "-1");
    // Reference kind 2 in the row gives a weak reference. Usage 1 gives USE_OPTIONAL, and "-1" is
    // kept as DValue text.
    EXPECT_EQ(Item->RefType, TYPEREFWEAK);
    EXPECT_EQ(Item->RefTarget, "ReaderEmpty");
    ASSERT_TRUE(Item->SymSpace);
    EXPECT_EQ(Item->SymSpace->Name(), "ReaderSpace");
    // A symbol space named in a row is created or found by name, and the registry returns that
    // same object afterwards.
    EXPECT_EQ(SymbolSpace::FindSymbolSpace("ReaderSpace").GetPtr(), Item->SymSpace.GetPtr());

    // Inside a container a kind-8 entry is a record, not a switch.
    EXPECT_EQ(Extension->Children.back()->Class, ClassKindSymbolSpace);
    EXPECT_EQ(Extension->Children.back()->Name, "ReaderOdd");
    // The cursor stops on the table's last all-zero row, which a caller reading the table treats
    // as its end.
    EXPECT_EQ(Cursor->Kind, ClassKindNone);
}

// Rows in type tables list kind, name, detail, base, UL text, value, size, array class, reference
// kind, reference target, symbol space and flags. Rows have no closing row of their own: the two
// kind-5 rows after the enumeration become its values, and one all-zero row ends the table. The
// first row is a kind-5 member with nothing before it to belong to.
const CompiledTypeEntry TypeReaderTable[] = {
    {5, "TypeReaderLoose", "member out of place", "Internal-UInt8", "", "", 0, 0, -1, nullptr, nullptr, 0},
    {8, "", "", "", nullptr, nullptr, 0, 0, -1, nullptr, "TypeReaderSpace", 0},
    {1, "TypeReaderBasic", "", "", "06 0e 2b 34 01 04 01 01 0e 7c 00 00 00 00 00 02", nullptr, 3, 0, -1, nullptr,
     nullptr, 3},
    {6, "TypeReaderEnum", "", "Internal-UInt8", "06.0e.2b.34.01.04.01.01.0e.7c.00.00.00.00.00.03", nullptr, 0, 0,
     -1, nullptr, nullptr, 0},
    {5, "One", "", "", "", "1", 0, 0, 7, "Ignored", nullptr, 0},
    {5, "Two", "", "", "", "2", 0, 0, -1, nullptr, nullptr, 0},
    {7, "TypeReaderLabel", "a label", "", "06 0e 2b 34 04 01 01 01 0e 7c 00 00 00 00 00 04", nullptr, 0, 0, -1,
     nullptr, nullptr, 0},
    {3, "TypeReaderRefs", "", "Internal-UUID", "", nullptr, 0, 1, 7, "ReaderEmpty", nullptr, 2},
    {0, "", "", "", "", "", 0, 0, -1, "", "", 0},
};

TEST(DictRecords, TypeTableReaderLoadsIntoTheDefaultSpace)
{
    MessageCapture Capture;
    // A null symbol space passed here means the default one. The capture shows that neither the
    // loose member nor the space switch prints anything.
    EXPECT_EQ(LoadTypes(TypeReaderTable, SymbolSpacePtr()), 0);
    EXPECT_EQ(Capture.Text(), "");

    // The switch made the space; the entries still went to the default one.
    EXPECT_TRUE(SymbolSpace::FindSymbolSpace("TypeReaderSpace"));
    MDTypePtr Basic = MDType::Find(std::string("TypeReaderBasic"));
    ASSERT_TRUE(Basic);
    EXPECT_EQ(Basic->GetSize(), 3u);
    // Flags 3 on the basic row gave both a set endian flag and the baseline mark.
    EXPECT_TRUE(Basic->GetEndian());
    EXPECT_TRUE(Basic->IsBaseline());

    // Only the two kind-5 rows following the enumeration became its values, in table order. The
    // label row after them did not.
    MDTypePtr Enum = MDType::Find(std::string("TypeReaderEnum"));
    ASSERT_TRUE(Enum);
    ASSERT_EQ(Enum->GetEnumValues().size(), 2u);
    EXPECT_EQ(Enum->GetEnumValues().front().first, "One");

    // A label entry without Value text gets no mask.
    LabelPtr Label = Label::Find(StringToUL("06 0e 2b 34 04 01 01 01 0e 7c 00 00 00 00 00 04"));
    ASSERT_TRUE(Label);
    EXPECT_EQ(Label->GetName(), "TypeReaderLabel");
    EXPECT_FALSE(Label->HasMask());
    EXPECT_TRUE(DefaultSymbolSpace->Find("TypeReaderLabel"));

    // A member out of place is a top-level record the loader passes over.
    EXPECT_FALSE(MDType::Find(std::string("TypeReaderLoose")));

    // Reference kind 7: strong with the nested flag; a made-up label.
    MDTypePtr Refs = MDType::Find(std::string("TypeReaderRefs"));
    ASSERT_TRUE(Refs);
    EXPECT_EQ(Refs->GetRefType(), TYPEREFSTRONG);
    EXPECT_TRUE(Refs->GetRefFlag());
    EXPECT_EQ(Refs->GetRefTargetName(), "ReaderEmpty");
    // Array-class code 1 gives ARRAYEXPLICIT. The empty UL text still produced a label, made at
    // random.
    EXPECT_EQ(Refs->GetArrayClass(), ARRAYEXPLICIT);
    ASSERT_TRUE(Refs->GetTypeUL());
}

// A kind-8 row at the top level switches the symbol space for the rows after it. SwitchBefore is
// loaded into the space passed in, and SwitchAfter into SwitchSpace.
const CompiledClassEntry SpaceSwitchTable[] = {
    {2, 2, 2, "SwitchBefore", "", 0, "", 0, "06 0e 2b 34 02 53 01 01 0e 7c 00 00 00 00 00 10", nullptr, nullptr, -1,
     "", nullptr, 1},
    {0, 0, 0, "", "", 0, "", 0, "", "", "", -1, "", "", 0},
    {8, 0, 0, "", "", 0, "", 0, "", nullptr, nullptr, -1, "", "SwitchSpace", 0},
    {2, 2, 2, "SwitchAfter", "", 0, "", 0, "06 0e 2b 34 02 53 01 01 0e 7c 00 00 00 00 00 11", nullptr, nullptr, -1,
     "", nullptr, 1},
    {0, 0, 0, "", "", 0, "", 0, "", "", "", -1, "", "", 0},
    {0, 0, 0, "", "", 0, "", 0, "", "", "", -1, "", "", 0},
};

TEST(DictRecords, ClassTableSwitchesSymbolSpaceAtTopLevel)
{
    EXPECT_EQ(LoadClasses(SpaceSwitchTable, DefaultSymbolSpace), 0);
    EXPECT_TRUE(DefaultSymbolSpace->Find("SwitchBefore"));
    EXPECT_FALSE(DefaultSymbolSpace->Find("SwitchAfter"));
    SymbolSpacePtr Switched = SymbolSpace::FindSymbolSpace("SwitchSpace");
    ASSERT_TRUE(Switched);
    EXPECT_TRUE(Switched->Find("SwitchAfter"));
    // A class in a non-default space is found by "space::name".
    EXPECT_TRUE(MDOType::Find(std::string("SwitchSpace::SwitchAfter")));
}

// ---- Loading types ----------------------------------------------------------------

TEST(TypeLoader, InterpretationBeforeItsBaseLoadsInTwoPasses)
{
    MessageCapture Capture;
    // The interpretation is listed before its base. The first pass logs a debug line and leaves it
    // for a second pass, which succeeds once the base exists, so the load still returns 0.
    EXPECT_EQ(Load({TypeRec(2, "TwoPassInterp", "TwoPassBase"), TypeRec(1, "TwoPassBase", "", NewLabel(), 2)}), 0);
    EXPECT_EQ(Capture.Text(),
              "vevido debug: Interpretation \"TwoPassInterp\" is based on (as yet) undefined base \"TwoPassBase\"\n");
    MDTypePtr Interp = MDType::Find(std::string("TwoPassInterp"));
    ASSERT_TRUE(Interp);
    EXPECT_EQ(Interp->GetBase()->Name(), "TwoPassBase");
}

TEST(TypeLoader, OnlyRecordUnresolvableFails)
{
    MessageCapture Capture;
    // With one record that never resolves, nothing is left to retry. The loader prints the debug
    // line, then the error naming the first unresolvable record, then one line per unresolved
    // record, and returns -1 without registering the type.
    EXPECT_EQ(Load({TypeRec(3, "LonelyArray", "NoSuchBase")}), -1);
    EXPECT_EQ(Capture.Text(),
              "vevido debug: Multiple \"LonelyArray\" is based on (as yet) undefined base \"NoSuchBase\"\n"
              "VEVIDO ERROR: Undefined base type or circular reference in types definitions (first unresolvable = "
              "LonelyArray)\n"
              "vevido debug: Unresolved Type: LonelyArray\n");
    EXPECT_FALSE(MDType::Find(std::string("LonelyArray")));
}

TEST(TypeLoader, FailedRetryIsTheLoadsFailure)
{
    // One record loads in the first pass, the other never: the nested pass
    // reports, and its failure is returned rather than success.
    MessageCapture Capture;
    EXPECT_EQ(Load({TypeRec(1, "RetryGood", "", NewLabel(), 1), TypeRec(6, "RetryBad", "NoSuchBase")}), -1);
    const std::string Text = Capture.Text();
    // The error and the unresolved line each appear once, although the record was tried in two
    // passes.
    EXPECT_EQ(Count(Text, "VEVIDO ERROR: Undefined base type or circular reference in types definitions (first "
                          "unresolvable = RetryBad)\n"),
              1u);
    EXPECT_EQ(Count(Text, "Unresolved Type: RetryBad\n"), 1u);
    EXPECT_TRUE(MDType::Find(std::string("RetryGood")));
    EXPECT_FALSE(MDType::Find(std::string("RetryBad")));
}

TEST(TypeLoader, BaseGivenAsLabelText)
{
    // The base is loaded under a known label so the interpretation can name it by label text
    // instead of by type name.
    ULPtr BaseLabel = NewLabel(0x01, 0x04);
    ASSERT_EQ(Load({TypeRec(1, "LabelledBase", "", BaseLabel, 1)}), 0);
    // Dotted, blank-separated and URN forms of the same label.
    const UInt8* B = BaseLabel->GetValue();
    char Urn[64];
    // The URN form groups the 16 bytes as 4.2.2.4.4. For example, 06 0e 2b 34 01 04 01 01 0e 7d 00
    // 00 00 00 00 05 becomes urn:x-ul:060e2b34.0104.0101.0e7d0000.00000005. That is 45 characters,
    // well inside the 64-byte buffer.
    std::snprintf(Urn, sizeof Urn, "urn:x-ul:%02x%02x%02x%02x.%02x%02x.%02x%02x.%02x%02x%02x%02x.%02x%02x%02x%02x",
                  B[0], B[1], B[2], B[3], B[4], B[5], B[6], B[7], B[8], B[9], B[10], B[11], B[12], B[13], B[14],
                  B[15]);
    EXPECT_EQ(Load({TypeRec(2, "ByLabelInterp", Urn)}), 0);
    MDTypePtr Interp = MDType::Find(std::string("ByLabelInterp"));
    ASSERT_TRUE(Interp);
    EXPECT_EQ(Interp->GetBase()->Name(), "LabelledBase");
}

TEST(TypeLoader, RecordWithoutLabelGetsARandomOneAndKeepsIt)
{
    // The record is kept so the test can see what the loader writes back into it.
    TypeRecordPtr Record = TypeRec(2, "NoLabelInterp", "NoLabelBase", nullptr);
    TypeRecordList List{Record, TypeRec(1, "NoLabelBase", "", NewLabel(), 2)};
    EXPECT_EQ(LoadTypes(List, DefaultSymbolSpace), 0);
    // The loader stores a label it made into the record itself, together with the space it was
    // loaded into. The type registered carries the same label by value.
    ASSERT_TRUE(Record->UL);
    EXPECT_EQ(Record->SymSpace.GetPtr(), DefaultSymbolSpace.GetPtr());
    MDTypePtr Type = MDType::Find(std::string("NoLabelInterp"));
    ASSERT_TRUE(Type);
    EXPECT_TRUE(*Type->GetTypeUL() == *Record->UL);
}

TEST(TypeLoader, TraitsByLabelThenByNameWithTheKindsDefault)
{
    LoadIntegerTypes();
    // UInt16's traits came from its standard label. UUID's label is new, so its traits came from
    // its name.
    EXPECT_EQ(MDType::Find(std::string("UInt16"))->GetTraits()->Name(), "vevido::MDTraits_UInt16");
    EXPECT_EQ(MDType::Find(std::string("UUID"))->GetTraits()->Name(), "vevido::MDTraits_UUID");

    // None of these names or labels is known to the traits registry. Each type therefore gets its
    // kind's default traits: raw for a basic type, and the basic array, compound and enumeration
    // traits for the other three kinds.
    ASSERT_EQ(Load({TypeRec(1, "TraitsRawBasic", "", NewLabel(), 3), TypeRec(3, "TraitsArray", "TraitsRawBasic"),
                    TypeRec(4, "TraitsCompound"), TypeRec(6, "TraitsEnum", "UInt16")}),
              0);
    EXPECT_EQ(MDType::Find(std::string("TraitsRawBasic"))->GetTraits()->Name(), "vevido::MDTraits_Raw");
    EXPECT_EQ(MDType::Find(std::string("TraitsArray"))->GetTraits()->Name(), "vevido::MDTraits_BasicArray");
    EXPECT_EQ(MDType::Find(std::string("TraitsCompound"))->GetTraits()->Name(), "vevido::MDTraits_BasicCompound");
    EXPECT_EQ(MDType::Find(std::string("TraitsEnum"))->GetTraits()->Name(), "vevido::MDTraits_BasicEnum");
}

TEST(TypeLoader, LoadingTheSameBasicTwiceUpdatesIt)
{
    ULPtr Label = NewLabel();
    TypeRecordPtr First = TypeRec(1, "TwiceBasic", "", Label, 2);
    // Endian and baseline are set only on the first record; the second record leaves both at their
    // initial false.
    First->Endian = true;
    First->IsBaseline = true;
    ASSERT_EQ(Load({First}), 0);
    const size_t Types = MDType::TypeList.size();

    // The same label, in a separate UL object, makes this an update of TwiceBasic rather than a
    // new type, so no type is added.
    TypeRecordPtr Second = TypeRec(1, "TwiceBasic", "", ULPtr(new UL(*Label)), 2);
    MessageCapture Capture;
    EXPECT_EQ(Load({Second}), 0);
    EXPECT_EQ(Capture.Text(), "");
    EXPECT_EQ(MDType::TypeList.size(), Types);
    MDTypePtr Type = MDType::Find(std::string("TwiceBasic"));
    // The update copies the baseline mark but never clears the endian flag, so true survives a
    // record that leaves it false.
    EXPECT_TRUE(Type->GetEndian());     // never cleared
    EXPECT_FALSE(Type->IsBaseline());   // copied

    // Under another name: a warning, and the existing type is updated.
    TypeRecordPtr Renamed = TypeRec(1, "TwiceRenamed", "", ULPtr(new UL(*Label)), 2);
    // The renamed record sets ARRAYSTRING, which the update applies to TwiceBasic. That is how
    // IsCharacter becomes true without any type named TwiceRenamed existing.
    Renamed->ArrayClass = ARRAYSTRING;
    EXPECT_EQ(Load({Renamed}), 0);
    EXPECT_EQ(Capture.Text(), "vevido Warning: " + Label->GetString()
                                  + " is assigned to type TwiceBasic - the dictionary entry named TwiceRenamed has "
                                    "the same identifier so simply updates parts of the definition\n");
    EXPECT_TRUE(Type->IsCharacter());
    EXPECT_FALSE(MDType::Find(std::string("TwiceRenamed")));
}

TEST(TypeLoader, LabelRecords)
{
    // Label records (kind 7) register a named label and a symbol in the given space instead of a
    // type.
    ULPtr Label = NewLabel(0x04);
    TypeRecordPtr First = TypeRec(7, "LabelFirst", "", Label);
    ASSERT_EQ(Load({First}), 0);
    EXPECT_TRUE(DefaultSymbolSpace->Find("LabelFirst"));

    // Same UL, same name: nothing printed, no new symbol.
    MessageCapture Capture;
    EXPECT_EQ(Load({TypeRec(7, "LabelFirst", "", ULPtr(new UL(*Label)))}), 0);
    EXPECT_EQ(Capture.Text(), "");

    // Same UL, another name: the warning names the new name.
    EXPECT_EQ(Load({TypeRec(7, "LabelSecond", "", ULPtr(new UL(*Label)))}), 0);
    // On a name clash the existing label keeps its name and symbol. Only the warning mentions the
    // new name.
    EXPECT_EQ(Capture.Text(), "vevido Warning: Label with UL " + Label->GetString()
                                  + " already exists with name LabelSecond \n");
    EXPECT_FALSE(DefaultSymbolSpace->Find("LabelSecond"));
    EXPECT_EQ(Label::Find(Label)->GetName(), "LabelFirst");

    // A mask lets other labels print with the name.
    TypeRecordPtr Masked = TypeRec(7, "LabelMasked", "", NewLabel(0x04));
    // The Value text of a label record becomes its mask; here only byte 15 is masked.
    Masked->Value = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ff";
    ASSERT_EQ(Load({Masked}), 0);
    UInt8 Other[16];
    std::memcpy(Other, Masked->UL->GetValue(), 16);
    // Flipping bits only in the masked byte still finds the masked label. If byte 15 were 0x07,
    // for instance, the lookup would use 0x5d and still return LabelMasked.
    Other[15] ^= 0x5a;
    LabelPtr Found = Label::Find(Other);
    ASSERT_TRUE(Found);
    EXPECT_EQ(Found->GetName(), "LabelMasked");
    EXPECT_TRUE(Found->HasMask());
}

TEST(TypeLoader, CompoundMembers)
{
    LoadIntegerTypes();
    // Left gets a label from TypeRec; Right is given none and so receives a random one. Member
    // types take the member's name as their detail.
    TypeRecordPtr Compound = TypeRec(4, "PairType");
    Compound->Children.push_back(TypeRec(5, "Left", "UInt16"));
    Compound->Children.push_back(TypeRec(5, "Right", "Int64", nullptr));
    ASSERT_EQ(Load({Compound}), 0);
    MDTypePtr Type = MDType::Find(std::string("PairType"));
    ASSERT_TRUE(Type);
    EXPECT_EQ(Type->GetChildOrder(), (StringList{"Left", "Right"}));
    MDTypePtr Left = Type->find("Left")->second;
    EXPECT_EQ(Left->GetClass(), INTERPRETATION);
    EXPECT_EQ(Left->GetDetail(), "Left");
    EXPECT_TRUE(*Left->GetTypeUL() == *Compound->Children.front()->UL);
    EXPECT_TRUE(Type->find("Right")->second->GetTypeUL());  // a random label
    // Ten bytes: UInt16's two plus Int64's eight.
    EXPECT_EQ(Type->EffectiveSize(), 10u);

    // Redefining it adds nothing and skips every member.
    TypeRecordPtr Again = TypeRec(4, "PairType", "", ULPtr(new UL(*Compound->UL)));
    Again->Children.push_back(TypeRec(5, "Left", "UInt16", ULPtr(new UL(*Compound->Children.front()->UL))));
    Again->Children.push_back(TypeRec(5, "Extra", "UInt16"));
    MessageCapture Capture;
    EXPECT_EQ(Load({Again}), 0);
    EXPECT_EQ(Capture.Text(), "");  // "Extra" decides nothing: the record ends quietly
    EXPECT_EQ(Type->GetChildOrder().size(), 2u);

    // This time Left comes with a different label. The mismatch is reported as an error, the
    // member is skipped with a debug line, and the compound still has two children.
    TypeRecordPtr Skipping = TypeRec(4, "PairType", "", ULPtr(new UL(*Compound->UL)));
    Skipping->Children.push_back(TypeRec(5, "Left", "UInt16", NewLabel()));
    Capture.Clear();
    EXPECT_EQ(Load({Skipping}), 0);
    EXPECT_EQ(Count(Capture.Text(), "VEVIDO ERROR: Member Left of PairType has UL "), 1u);
    EXPECT_EQ(Count(Capture.Text(), "vevido debug: Skipping redefinition of sub-item Left of PairType\n"), 1u);
    EXPECT_EQ(Type->GetChildOrder().size(), 2u);
}

TEST(TypeLoader, CompoundWithTwoMembersOfOneName)
{
    LoadIntegerTypes();
    // Both members are built as types even though only the first is kept as a child, which is why
    // three types are added.
    TypeRecordPtr Compound = TypeRec(4, "DoubledType");
    Compound->Children.push_back(TypeRec(5, "Same", "UInt16"));
    Compound->Children.push_back(TypeRec(5, "Same", "UInt8"));
    const size_t Types = MDType::TypeList.size();
    MessageCapture Capture;
    EXPECT_EQ(Load({Compound}), 0);
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Tried to define two sub-items called \"Same\" in type DoubledType\n");
    EXPECT_EQ(MDType::Find(std::string("DoubledType"))->GetChildOrder().size(), 1u);
    // Both member types and the compound were made.
    EXPECT_EQ(MDType::TypeList.size(), Types + 3);
}

TEST(TypeLoader, CompoundWaitsForItsMembersTypes)
{
    // Early's base comes from the bootstrap; Late's base is listed after the compound. The
    // compound waits for the second pass and keeps its members in record order.
    TypeRecordPtr Compound = TypeRec(4, "LateCompound");
    Compound->Children.push_back(TypeRec(5, "Early", "Internal-UInt8"));
    Compound->Children.push_back(TypeRec(5, "Late", "LateMemberType"));
    MessageCapture Capture;
    EXPECT_EQ(Load({Compound, TypeRec(1, "LateMemberType", "", NewLabel(), 4)}), 0);
    EXPECT_EQ(Capture.Text(), "vevido debug: Compound item \"Late\" in \"LateCompound\" is based on (as yet) "
                              "undefined base \"LateMemberType\"\n");
    EXPECT_EQ(MDType::Find(std::string("LateCompound"))->GetChildOrder(), (StringList{"Early", "Late"}));
}

TEST(TypeLoader, EnumerationValuesFromText)
{
    LoadIntegerTypes();
    // The value text "255" is turned into a value of the enumeration's base type, UInt8. The
    // member record has no label.
    TypeRecordPtr Enum = TypeRec(6, "ByteEnum", "UInt8");
    TypeRecordPtr Max = TypeRec(5, "Max", "", nullptr);
    Max->Value = "255";
    Enum->Children.push_back(Max);
    ASSERT_EQ(Load({Enum}), 0);
    MDTypePtr Type = MDType::Find(std::string("ByteEnum"));
    ASSERT_TRUE(Type);
    ASSERT_EQ(Type->GetEnumValues().size(), 1u);
    EXPECT_EQ(Type->GetEnumValues().front().first, "Max");
    EXPECT_EQ(Type->GetEnumValues().front().second->GetUInt(), 255u);
}

TEST(TypeLoader, MembersAndUnknownKindsArePassedOverSilently)
{
    MessageCapture Capture;
    // Top-level members and kinds 9 and 0 produce no type and no message, and the load still
    // returns 0.
    EXPECT_EQ(Load({TypeRec(5, "TopMember", "Internal-UInt8"), TypeRec(9, "NinthKind"), TypeRec(0, "NoKind")}), 0);
    EXPECT_EQ(Capture.Text(), "");
    EXPECT_FALSE(MDType::Find(std::string("TopMember")));
    EXPECT_FALSE(MDType::Find(std::string("NinthKind")));
}

// ---- Building classes ---------------------------------------------------------------

TEST(ClassBuilder, InvalidFormatCodesAreRefused)
{
    // Each case must fail with exactly its message and leave the class list and label lookup
    // unchanged. The code -1 is printed as 4294967295, its unsigned 32-bit value. Kind 7 fails
    // here because no class named BadCodes exists to extend.
    struct Case {
        Int32 Class, MinSize, MaxSize;
        const char* Message;
    } Cases[] = {
        {2, 8, 2, "VEVIDO ERROR: Item BadCodes has an invalid tag size of 8\n"},
        {2, 2, 6, "VEVIDO ERROR: Item BadCodes has an invalid length size of 6\n"},
        {2, -1, 2, "VEVIDO ERROR: Item BadCodes has an invalid tag size of 4294967295\n"},
        {1, 0, 6, "VEVIDO ERROR: Item BadCodes has an invalid length size of 6\n"},
        {7, 7, 5, "VEVIDO ERROR: Item BadCodes is a container of an unspecified type - is this an attempt to extend "
                  "a set or pack that has not yet been defined?\n"},
        {9, 0, 0, "VEVIDO ERROR: Invalid definition for class BadCodes\n"},
    };
    for (const Case& C : Cases) {
        const size_t Classes = MDOType::ClassList.size();
        MessageCapture Capture;
        ClassRecordPtr Record = ClassRec(C.Class, "BadCodes", "", SetLabel(), C.MinSize, C.MaxSize);
        // DefineClass is called directly, with no parent; it returns a null pointer on failure.
        EXPECT_FALSE(MDOType::DefineClass(Record, DefaultSymbolSpace, MDOTypePtr()));
        EXPECT_EQ(Capture.Text(), C.Message);
        EXPECT_EQ(MDOType::ClassList.size(), Classes);
        EXPECT_FALSE(MDOType::Find(*Record->UL));
    }
}

TEST(ClassBuilder, ItemOfUnknownType)
{
    MessageCapture Capture;
    EXPECT_FALSE(MDOType::DefineClass(ItemRec("Mystery", "NoSuchType"), DefaultSymbolSpace, MDOTypePtr()));
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Item Mystery is of type NoSuchType which is not known\n");
}

TEST(ClassBuilder, SetsPacksAndItems)
{
    LoadIntegerTypes();
    // Tag 0x7e01, two bytes. Default "258" is stored as UInt16 bytes 01 02, since 258 is 0x0102,
    // and "0xffff" gives ff ff. Usage 4 maps to USE_REQUIRED.
    ClassRecordPtr Item = ItemRec("BuiltVersion", "UInt16", 0x7e01, 2);
    Item->HasDefault = true;
    Item->Default = "258";
    Item->HasDValue = true;
    Item->DValue = "0xffff";
    Item->Usage = 4;
    Item->IsBaseline = true;
    ClassRecordPtr Set = SetRec("BuiltSet", {Item, ItemRec("BuiltLength", "Int64")});
    ASSERT_EQ(Load({Set}), 0);

    MDOTypePtr Class = MDOType::Find(*Set->UL);
    ASSERT_TRUE(Class);
    EXPECT_EQ(Class->GetContainerType(), SET);
    EXPECT_EQ(Class->GetKeyFormat(), KEYFORMAT_2);
    EXPECT_EQ(Class->GetLenFormat(), LENFORMAT_2);
    // The set's key is its 16-byte label. The tagged item inside it has a local key of size 0 but
    // keeps its 16-byte global key.
    EXPECT_EQ(Class->GetKey().Size, 16u);
    EXPECT_EQ(Class->GetChildOrder(), (StringList{"BuiltVersion", "BuiltLength"}));
    EXPECT_TRUE(MDOType::Find(std::string("BuiltSet/BuiltVersion")));

    MDOTypePtr Version = Class->Child("BuiltVersion");
    ASSERT_TRUE(Version);
    EXPECT_EQ(Version->FullName(), "BuiltSet/BuiltVersion");
    EXPECT_EQ(Version->GetParent().GetPtr(), Class.GetPtr());
    EXPECT_EQ(Version->GetTag(), 0x7e01u);
    EXPECT_EQ(Version->GetKey().Size, 0u);
    EXPECT_EQ(Version->GetGlobalKey().Size, 16u);
    EXPECT_EQ(test::BytesOf(Version->GetDefault()), (test::Bytes{0x01, 0x02}));
    EXPECT_EQ(test::BytesOf(Version->GetDValue()), (test::Bytes{0xff, 0xff}));
    EXPECT_EQ(Version->GetUse(), USE_REQUIRED);
    EXPECT_TRUE(Version->IsBaseline());
    EXPECT_EQ(Version->GetRefType(), TYPEREFNONE);
    // After a successful load, the dictionary primer maps the tag 0x7e01 back to the item's class.
    EXPECT_EQ(MDOType::Find(0x7e01, nullptr).GetPtr(), Version.GetPtr());  // primer rebuilt

    MDOTypePtr Length = Class->Child("BuiltLength");
    ASSERT_TRUE(Length);
    // Size 0 in the record becomes the maximum 0xffffffff. With tag 0 this item keeps a 16-byte
    // key, unlike BuiltVersion.
    EXPECT_EQ(Length->GetMaxSize(), 0xffffffffu);
    EXPECT_EQ(Length->GetKey().Size, 16u);

    // Kind 1 with key code 0 and length code 3 gives a pack whose lengths are BER-coded.
    ClassRecordPtr Pack = ClassRec(1, "BuiltPack", "", NewLabel(0x02, 0x05), 0, 3);
    ASSERT_EQ(Load({Pack}), 0);
    MDOTypePtr PackClass = MDOType::Find(*Pack->UL);
    ASSERT_TRUE(PackClass);
    EXPECT_EQ(PackClass->GetContainerType(), PACK);
    EXPECT_EQ(PackClass->GetLenFormat(), LENFORMAT_BER);
}

TEST(ClassBuilder, VersionFreeRegistryOnlyForSMPTELabels)
{
    ClassRecordPtr Smpte = SetRec("FreeSmpte");
    // A label whose first byte is 0x80, so it lacks the four leading bytes every NewLabel label
    // has.
    const UInt8 Private[16] = {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    ClassRecordPtr Other = SetRec("FreeOther", {}, ULPtr(new UL(Private)));
    ASSERT_EQ(Load({Smpte, Other}), 0);

    UInt8 Changed[16];
    std::memcpy(Changed, Smpte->UL->GetValue(), 16);
    // Changing byte 7 of a NewLabel-made label still finds FreeSmpte. Changing it in the 0x80
    // label finds nothing, while the unchanged 0x80 label is still found.
    Changed[7] = 0x05;
    ASSERT_TRUE(MDOType::Find(UL(Changed)));
    EXPECT_EQ(MDOType::Find(UL(Changed))->Name(), "FreeSmpte");

    std::memcpy(Changed, Private, 16);
    Changed[7] = 0x01;
    EXPECT_FALSE(MDOType::Find(UL(Changed)));
    EXPECT_TRUE(MDOType::Find(UL(Private)));
}

TEST(ClassBuilder, DerivationSwitchesBetweenSetAndPack)
{
    ClassRecordPtr BaseSet = SetRec("DeriveBaseSet", {ItemRec("DeriveSetItem", "Internal-UInt8", 0x7e10)});
    ClassRecordPtr BasePack = ClassRec(1, "DeriveBasePack", "", NewLabel(0x02, 0x05), 0, 3);
    BasePack->Children.push_back(ItemRec("DerivePackItem", "Internal-UInt8"));
    ASSERT_EQ(Load({BaseSet, BasePack}), 0);

    // Key format 0 makes a pack of a set; a key format makes a set of a pack;
    // codes too large for a format leave the base's.
    ClassRecordPtr AsPack = ClassRec(2, "DerivedAsPack", "DeriveBaseSet", NewLabel(0x02, 0x05), 0, 9);
    ClassRecordPtr AsSet = ClassRec(1, "DerivedAsSet", "DeriveBasePack", SetLabel(), 2, 2);
    ClassRecordPtr Inherit = ClassRec(7, "DerivedInherit", "DeriveBaseSet", SetLabel(), 7, 5);
    MessageCapture Capture;
    ASSERT_EQ(Load({AsPack, AsSet, Inherit}), 0);
    // The derivation debug line is printed once, for DerivedAsPack.
    EXPECT_EQ(Count(Capture.Text(), "vevido debug: Deriving DerivedAsPack from DeriveBaseSet\n"), 1u);

    MDOTypePtr Pack = MDOType::Find(*AsPack->UL);
    ASSERT_TRUE(Pack);
    EXPECT_EQ(Pack->GetContainerType(), PACK);
    EXPECT_EQ(Pack->GetKeyFormat(), KEYFORMAT_NONE);
    EXPECT_EQ(Pack->GetLenFormat(), LENFORMAT_2);
    MDOTypePtr BaseSetClass = MDOType::Find(*BaseSet->UL);
    EXPECT_EQ(Pack->GetBase().GetPtr(), BaseSetClass.GetPtr());
    // IsA holds for the class itself and for its base.
    EXPECT_TRUE(Pack->IsA(BaseSetClass));
    EXPECT_TRUE(Pack->IsA(Pack));
    // Children are shared, not copied.
    EXPECT_EQ(Pack->Child("DeriveSetItem").GetPtr(), BaseSetClass->Child("DeriveSetItem").GetPtr());
    EXPECT_EQ(Pack->GetDetail(), "DerivedAsPack detail");

    MDOTypePtr Set = MDOType::Find(*AsSet->UL);
    ASSERT_TRUE(Set);
    EXPECT_EQ(Set->GetContainerType(), SET);
    EXPECT_EQ(Set->GetKeyFormat(), KEYFORMAT_2);
    EXPECT_EQ(Set->GetLenFormat(), LENFORMAT_2);

    MDOTypePtr Same = MDOType::Find(*Inherit->UL);
    ASSERT_TRUE(Same);
    EXPECT_EQ(Same->GetContainerType(), SET);
    EXPECT_EQ(Same->GetKeyFormat(), KEYFORMAT_2);

    // Identity, not label: another class object with the same label is not it.
    MDOTypePtr Lookalike(new MDOType());
    Lookalike->SetTypeUL(BaseSetClass->GetTypeUL());
    EXPECT_FALSE(Pack->IsA(Lookalike));
}

TEST(ClassBuilder, BaseDefinedLaterIsRetried)
{
    MessageCapture Capture;
    // The derived set is listed before its base. Pass one logs a debug line, pass two defines it,
    // and no error is printed.
    EXPECT_EQ(Load({ClassRec(2, "LaterDerived", "LaterBase", SetLabel(), 2, 2), SetRec("LaterBase")}), 0);
    EXPECT_EQ(Count(Capture.Text(), "vevido debug: Base type LaterBase not found when trying to define "
                                    "LaterDerived\n"),
              1u);
    EXPECT_EQ(Capture.Text().find("ERROR"), std::string::npos);
    EXPECT_TRUE(MDOType::Find(std::string("LaterDerived")));
}

TEST(ClassBuilder, SharedItemJoinsASecondaryParent)
{
    // The second record repeats the item's label with a tag of its own. It resolves to the class
    // already built, which is added to SharingSecond instead of a new one being made: two sets
    // plus one item make the three new classes.
    ClassRecordPtr Shared = ItemRec("SharedItem", "Internal-UInt8");
    ClassRecordPtr First = SetRec("SharingFirst", {Shared});
    ClassRecordPtr AgainShared = ClassRec(5, "SharedItem", "Internal-UInt8", ULPtr(new UL(*Shared->UL)));
    AgainShared->Tag = 0x7e20;
    ClassRecordPtr Second = SetRec("SharingSecond", {AgainShared});
    const size_t Classes = MDOType::ClassList.size();
    MessageCapture Capture;
    ASSERT_EQ(Load({First, Second}), 0);
    EXPECT_EQ(MDOType::ClassList.size(), Classes + 3);
    EXPECT_EQ(Capture.Text(), "vevido debug: Adding SharingFirst/SharedItem to secondary parent SharingSecond\n");

    MDOTypePtr Item = MDOType::Find(std::string("SharingFirst"))->Child("SharedItem");
    ASSERT_TRUE(Item);
    EXPECT_EQ(MDOType::Find(std::string("SharingSecond"))->Child("SharedItem").GetPtr(), Item.GetPtr());
    // The first container stays the primary parent; SharingSecond is only a secondary parent.
    EXPECT_EQ(Item->GetParent()->Name(), "SharingFirst");
    // The later record's tag applies to the shared class.
    EXPECT_EQ(Item->GetTag(), 0x7e20u);
    EXPECT_EQ(Item->GetKey().Size, 0u);
}

TEST(ClassBuilder, RedefiningAnItem)
{
    LoadIntegerTypes();
    // An item loaded at top level, of UInt8 with sizes 1 and 1.
    ClassRecordPtr Item = ItemRec("RedefinedItem", "UInt8", 0, 1);
    ASSERT_EQ(Load({Item}), 0);
    MDOTypePtr Class = MDOType::Find(*Item->UL);
    ASSERT_TRUE(Class);

    // Sizes 0 keep the sizes; an empty detail keeps the detail.
    Class->Redefine("", "UInt16", 0, 0);
    EXPECT_EQ(Class->GetValueType()->Name(), "UInt16");
    EXPECT_EQ(Class->GetMinSize(), 1u);
    EXPECT_EQ(Class->GetMaxSize(), 1u);
    EXPECT_EQ(Class->GetDetail(), "RedefinedItem detail");
    EXPECT_EQ(Class->GetContainerType(), ITEM);

    MessageCapture Capture;
    // An unknown type is reported and the old type is kept, but the new sizes and detail are still
    // applied.
    Class->Redefine("new detail", "NoSuchType", 2, 4);
    EXPECT_EQ(Capture.Text(),
              "VEVIDO ERROR: Attempt to redefine RedefinedItem to be of type NoSuchType which is not known\n");
    EXPECT_EQ(Class->GetValueType()->Name(), "UInt16");
    EXPECT_EQ(Class->GetMinSize(), 2u);
    EXPECT_EQ(Class->GetMaxSize(), 4u);
    EXPECT_EQ(Class->GetDetail(), "new detail");

    // Through a record with the same label.
    ClassRecordPtr Again = ClassRec(5, "RedefinedItem", "UInt8", ULPtr(new UL(*Item->UL)), 0, 8);
    ASSERT_EQ(Load({Again}), 0);
    EXPECT_EQ(Class->GetValueType()->Name(), "UInt8");
    EXPECT_EQ(Class->GetMinSize(), 2u);
    EXPECT_EQ(Class->GetMaxSize(), 8u);
}

TEST(ClassBuilder, RecordWithoutLabelIsFoundByFullNameTheSecondTime)
{
    // A set record with no label: the class gets a label of its own, but unlike type records the
    // record's UL is left null.
    ClassRecordPtr Record = SetRec("NoLabelSet", {ClassRec(5, "NoLabelItem", "Internal-UInt8")}, nullptr);
    ASSERT_EQ(Load({Record}), 0);
    MDOTypePtr Class = MDOType::Find(std::string("NoLabelSet"));
    ASSERT_TRUE(Class);
    ASSERT_TRUE(Class->GetTypeUL());
    EXPECT_FALSE(Record->UL);

    // Every record finds its class again: nothing new is made or registered.
    const size_t Classes = MDOType::ClassList.size();
    const size_t ByLabel = MDOType::ClassesByUL.size();
    // With no label to go by, the second load finds the class by its full name. No class is
    // created, no label is registered, no message is printed, and the child is not added twice.
    ClassRecordPtr Again = SetRec("NoLabelSet", {ClassRec(5, "NoLabelItem", "Internal-UInt8")}, nullptr);
    MessageCapture Capture;
    ASSERT_EQ(Load({Again}), 0);
    EXPECT_EQ(Capture.Text(), "");
    EXPECT_EQ(MDOType::ClassList.size(), Classes);
    EXPECT_EQ(MDOType::ClassesByUL.size(), ByLabel);
    EXPECT_EQ(MDOType::Find(std::string("NoLabelSet")).GetPtr(), Class.GetPtr());
    EXPECT_EQ(Class->GetChildList().size(), 1u);
}

TEST(ClassBuilder, ExtendingABaseReachesDerivedClasses)
{
    // Derived starts with the base's child followed by its own two; Grand adds none.
    ClassRecordPtr Base = SetRec("ExtBase", {ItemRec("ExtB1", "Internal-UInt8")});
    ClassRecordPtr Derived = ClassRec(2, "ExtDerived", "ExtBase", SetLabel(), 2, 2);
    Derived->Children.push_back(ItemRec("ExtD1", "Internal-UInt8"));
    Derived->Children.push_back(ItemRec("ExtD2", "Internal-UInt8"));
    ClassRecordPtr Grand = ClassRec(2, "ExtGrand", "ExtDerived", SetLabel(), 2, 2);
    ASSERT_EQ(Load({Base, Derived, Grand}), 0);
    MDOTypePtr DerivedClass = MDOType::Find(std::string("ExtDerived"));
    ASSERT_EQ(DerivedClass->GetChildOrder(), (StringList{"ExtB1", "ExtD1", "ExtD2"}));

    // An extension by name (no label) adds two children to the base; the
    // derived classes receive them from their first own child on, the
    // position moving on after each insertion.
    ClassRecordPtr Extension = ClassRec(7, "ExtBase", "", nullptr, 7, 5);
    Extension->Children.push_back(ItemRec("ExtN1", "Internal-UInt8"));
    Extension->Children.push_back(ItemRec("ExtN2", "Internal-UInt8"));
    ASSERT_EQ(Load({Extension}), 0);
    EXPECT_EQ(MDOType::Find(std::string("ExtBase"))->GetChildOrder(), (StringList{"ExtB1", "ExtN1", "ExtN2"}));
    EXPECT_EQ(DerivedClass->GetChildOrder(), (StringList{"ExtB1", "ExtN1", "ExtD1", "ExtN2", "ExtD2"}));
    EXPECT_EQ(DerivedClass->GetChildList().size(), 5u);
    EXPECT_TRUE(DerivedClass->Child("ExtN2"));
    MDOTypePtr GrandClass = MDOType::Find(std::string("ExtGrand"));
    EXPECT_TRUE(GrandClass->Child("ExtN1"));
    EXPECT_TRUE(GrandClass->Child("ExtN2"));

    // Without ExtendSubs the derived classes keep what they have.
    ClassRecordPtr Quiet = ClassRec(7, "ExtBase", "", nullptr, 7, 5);
    // With ExtendSubs cleared, only ExtBase receives ExtN3.
    Quiet->ExtendSubs = false;
    Quiet->Children.push_back(ItemRec("ExtN3", "Internal-UInt8"));
    ASSERT_EQ(Load({Quiet}), 0);
    EXPECT_TRUE(MDOType::Find(std::string("ExtBase"))->Child("ExtN3"));
    EXPECT_FALSE(DerivedClass->Child("ExtN3"));
}

TEST(ClassBuilder, AClassIsNeverItsOwnChildOrAncestor)
{
    // A set declared again as a child of itself, through an extension.
    ClassRecordPtr Self = SetRec("LoopSelf", {ItemRec("LoopSelfItem", "Internal-UInt8", 0x7e30)});
    ASSERT_EQ(Load({Self}), 0);
    MDOTypePtr SelfClass = MDOType::Find(*Self->UL);
    ASSERT_TRUE(SelfClass);
    ClassRecordPtr Extension = ClassRec(7, "LoopSelf", "", ULPtr(new UL(*Self->UL)), 7, 5);
    Extension->Children.push_back(SetRec("LoopSelf", {}, ULPtr(new UL(*Self->UL))));
    MessageCapture Capture;
    EXPECT_EQ(Load({Extension}), 0);
    // The entry is refused with an error, and the set keeps its single child.
    EXPECT_EQ(Capture.Text(),
              "VEVIDO ERROR: Class LoopSelf cannot be a child of LoopSelf, which it contains - entry skipped\n");
    EXPECT_EQ(SelfClass->GetChildList().size(), 1u);

    // A set declared as a child of a set it contains.
    ClassRecordPtr Inner = SetRec("LoopInner", {ItemRec("LoopInnerItem", "Internal-UInt8", 0x7e31)});
    ClassRecordPtr Outer = SetRec("LoopOuter", {Inner});
    ASSERT_EQ(Load({Outer}), 0);
    MDOTypePtr InnerClass = MDOType::Find(*Inner->UL);
    ASSERT_TRUE(InnerClass);
    ClassRecordPtr Back = ClassRec(7, "LoopInner", "", ULPtr(new UL(*Inner->UL)), 7, 5);
    Back->Children.push_back(SetRec("LoopOuter", {}, ULPtr(new UL(*Outer->UL))));
    Capture.Clear();
    EXPECT_EQ(Load({Back}), 0);
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Class LoopOuter cannot be a child of LoopOuter/LoopInner, which it "
                              "contains - entry skipped\n");
    EXPECT_FALSE(InnerClass->Contains(MDOType::Find(*Outer->UL).GetPtr()));

    // A set declared as a child of its own base: classes derived from the
    // base would inherit themselves.
    ClassRecordPtr Base = SetRec("LoopBase", {ItemRec("LoopBaseItem", "Internal-UInt8", 0x7e32)});
    ClassRecordPtr Derived = ClassRec(2, "LoopDerived", "LoopBase", SetLabel(), 2, 2);
    ASSERT_EQ(Load({Base, Derived}), 0);
    MDOTypePtr DerivedClass = MDOType::Find(*Derived->UL);
    ClassRecordPtr Under = ClassRec(7, "LoopBase", "", ULPtr(new UL(*Base->UL)), 7, 5);
    Under->Children.push_back(ClassRec(2, "LoopDerived", "", ULPtr(new UL(*Derived->UL)), 2, 2));
    Capture.Clear();
    EXPECT_EQ(Load({Under}), 0);
    // find is used instead of an exact match because other lines may be printed along with this
    // error. The loop then confirms no child of the derived class contains it.
    EXPECT_NE(Capture.Text().find("VEVIDO ERROR: Class LoopDerived cannot inherit child LoopDerived, which contains "
                                  "it - not added\n"),
              std::string::npos)
        << Capture.Text();
    for (const MDOTypePtr& Child : DerivedClass->GetChildList()) EXPECT_FALSE(Child->Contains(DerivedClass.GetPtr()));

    // Objects of every class involved can be made and read.
    for (const MDOTypePtr& Class : {SelfClass, InnerClass, DerivedClass}) MDObjectPtr Made(new MDObject(Class));
}

TEST(ClassBuilder, SetsNestedDeeperThanTheReadLimitAreNotRead)
{
    // A chain of sets, each holding the next; the last one holds an item.
    const int Levels = MDObject::MaxReadDepth + 6;
    ClassRecordPtr Innermost = SetRec("DeepLast", {ItemRec("DeepItem", "Internal-UInt8", 0x7d00)});
    ClassRecordPtr Chain = Innermost;
    // Each pass tags the set built so far and wraps it in the next outer one. Deep k for k of 1 or
    // more ends up with tag 0x7d00 + k, DeepLast with 0x7d00 + Levels - 1, and the outermost Deep0
    // untagged.
    for (int i = Levels - 2; i >= 0; --i) {
        Chain->Tag = 0x7d01 + i;
        Chain = SetRec("Deep" + std::to_string(i), {Chain});
    }
    ASSERT_EQ(Load({Chain}), 0);

    // The bytes of that nest, from the inside out.
    std::vector<UInt8> Value{0x7d, 0x00, 0x00, 0x01, 0x2a};
    for (int i = Levels - 2; i >= 0; --i) {
        const UInt16 Tag = static_cast<UInt16>(0x7d01 + i);
        // Each wrap prepends a 2-byte tag and a 2-byte big-endian length. The first wrap of the
        // 5-byte item entry writes length 00 05 and makes 9 bytes. The total, 5 + 4 × (Levels -
        // 1), stays far below 65536. The final bytes are Deep0's value, read with no header of its
        // own.
        std::vector<UInt8> Outer{UInt8(Tag >> 8), UInt8(Tag), UInt8(Value.size() >> 8), UInt8(Value.size())};
        Outer.insert(Outer.end(), Value.begin(), Value.end());
        Value.swap(Outer);
    }

    MDObjectPtr Top(new MDObject(MDOType::Find(*Chain->UL)));
    MessageCapture Capture;
    Top->ReadValue(Value.data(), Value.size());
    // The depth limit is reported exactly once, however many levels lie below it.
    EXPECT_EQ(Count(Capture.Text(), "levels deep - not read"), 1u) << Capture.Text();
    EXPECT_NE(Capture.Text().find("is nested more than 64 levels deep - not read"), std::string::npos);

    // Read down to the limit; the set one level further is made, not read.
    int Depth = 0;
    MDObjectPtr Level = Top;
    // The walk follows the first child of each level and counts the levels that were read. Deep0
    // to Deep(MaxReadDepth) each got a child, and Deep(MaxReadDepth + 1) was created but left
    // empty.
    for (; Level && !Level->empty(); Level = Level->begin()->second) ++Depth;
    EXPECT_EQ(Depth, MDObject::MaxReadDepth + 1);
    ASSERT_TRUE(Level);
    EXPECT_EQ(Level->Name(), "Deep" + std::to_string(MDObject::MaxReadDepth + 1));
}

TEST(ClassBuilder, OldStyleArraysAndBatches)
{
    MessageCapture Capture;
    // An old-style batch of one nested-reference element, and an old-style array of one plain
    // item.
    ClassRecordPtr Element = ClassRec(5, "OldElement", "Internal-UUID", nullptr, 16, 16);
    Element->RefType = TYPEREFNESTED;
    Element->RefTarget = "SomeSet";
    ClassRecordPtr Batch = ClassRec(3, "OldBatch", "", NewLabel());
    Batch->Children.push_back(Element);
    ClassRecordPtr Array = ClassRec(4, "OldArray", "", NewLabel());
    Array->Children.push_back(ClassRec(5, "OldPlain", "Internal-UInt8"));
    ASSERT_EQ(Load({Batch, Array}), 0);
    // One warning per process, for the first one.
    EXPECT_EQ(Count(Capture.Text(), "Old style vector definitions used"), 1u);
    EXPECT_EQ(Count(Capture.Text(), "vevido Warning: Old style vector definitions used (e.g. for batch OldBatch)\n"),
              1u);

    MDOTypePtr BatchClass = MDOType::Find(*Batch->UL);
    ASSERT_TRUE(BatchClass);
    EXPECT_EQ(BatchClass->GetContainerType(), BATCH);
    EXPECT_TRUE(BatchClass->empty());
    // The batch has no children. Its value is an array type named after the element, whose base
    // carries the reference. Nested is stored on that base type as strong with the flag, while the
    // batch class keeps TYPEREFNESTED.
    MDTypePtr ArrayType = BatchClass->GetValueType();
    ASSERT_TRUE(ArrayType);
    EXPECT_EQ(ArrayType->GetClass(), TYPEARRAY);
    EXPECT_EQ(ArrayType->Name(), "OldElement");
    MDTypePtr ElementType = ArrayType->GetBase();
    ASSERT_TRUE(ElementType);
    EXPECT_EQ(ElementType->GetRefType(), TYPEREFSTRONG);
    EXPECT_TRUE(ElementType->GetRefFlag());
    EXPECT_EQ(ElementType->GetRefTargetName(), "SomeSet");
    EXPECT_EQ(BatchClass->GetRefType(), TYPEREFNESTED);
    EXPECT_EQ(BatchClass->GetRefTargetName(), "SomeSet");

    MDOTypePtr ArrayClass = MDOType::Find(*Array->UL);
    ASSERT_TRUE(ArrayClass);
    EXPECT_EQ(ArrayClass->GetContainerType(), ARRAY);
    EXPECT_EQ(ArrayClass->GetRefType(), TYPEREFNONE);

    Capture.Clear();
    // An old-style array with more than one child is refused, as is a batch whose element type is
    // unknown.
    ClassRecordPtr Complex = ClassRec(4, "ComplexArray", "", NewLabel());
    Complex->Children.push_back(ClassRec(5, "A", "Internal-UInt8"));
    Complex->Children.push_back(ClassRec(5, "B", "Internal-UInt8"));
    EXPECT_FALSE(MDOType::DefineClass(Complex, DefaultSymbolSpace, MDOTypePtr()));
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Unable to handle complex old-style array ComplexArray\n");

    Capture.Clear();
    ClassRecordPtr Unknown = ClassRec(3, "UnknownBatch", "", NewLabel());
    Unknown->Children.push_back(ClassRec(5, "Elem", "NoSuchType"));
    EXPECT_FALSE(MDOType::DefineClass(Unknown, DefaultSymbolSpace, MDOTypePtr()));
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Unable to build batch of unknown item NoSuchType in UnknownBatch\n");
}

TEST(ClassBuilder, ReferenceKindOfAnItemComesFromItsValueType)
{
    // The reference is set on the value type after loading. The item built from that type takes
    // both the kind and the target name from it.
    ASSERT_EQ(Load({TypeRec(2, "RefViaType", "Internal-UUID")}), 0);
    MDTypePtr RefType = MDType::Find(std::string("RefViaType"));
    RefType->SetRefType(TYPEREFWEAK);
    RefType->SetRefTargetName("RefTargetSet");
    ClassRecordPtr Set = SetRec("RefTargetSet", {ClassRec(5, "RefItem", "RefViaType", NewLabel(), 16, 16, 0x7e30)});
    ASSERT_EQ(Load({Set}), 0);
    MDOTypePtr Item = MDOType::Find(std::string("RefTargetSet"))->Child("RefItem");
    ASSERT_TRUE(Item);
    EXPECT_EQ(Item->GetRefType(), TYPEREFWEAK);
    EXPECT_EQ(Item->GetRefTargetName(), "RefTargetSet");
    EXPECT_FALSE(Item->GetRefTarget());  // linked by the dictionary load only
}

// ---- Loading classes -------------------------------------------------------------------

TEST(ClassLoader, EmptyListRebuildsThePrimer)
{
    // An empty list still rebuilds the primer, so the pointer returned changes.
    PrimerPtr Before = MDOType::GetDictionaryPrimer();
    MessageCapture Capture;
    EXPECT_EQ(Load(std::initializer_list<ClassRecordPtr>{}), 0);
    EXPECT_EQ(Capture.Text(), "");
    EXPECT_NE(MDOType::GetDictionaryPrimer().GetPtr(), Before.GetPtr());
}

TEST(ClassLoader, UndefinedBaseFailsWithoutRebuildingThePrimer)
{
    // When a load fails, the primer is not rebuilt and the pointer stays the same.
    PrimerPtr Before = MDOType::GetDictionaryPrimer();
    MessageCapture Capture;
    EXPECT_EQ(Load({ClassRec(2, "Orphan", "NoSuchBase", SetLabel(), 2, 2)}), -1);
    EXPECT_EQ(Capture.Text(), "vevido debug: Base type NoSuchBase not found when trying to define Orphan\n"
                              "VEVIDO ERROR: Undefined base class or circular reference in class definitions (first "
                              "unresolvable = Orphan)\n"
                              "vevido debug: Unresolved Class: Orphan\n");
    EXPECT_EQ(MDOType::GetDictionaryPrimer().GetPtr(), Before.GetPtr());
}

TEST(ClassLoader, CircleOfBasesFails)
{
    MessageCapture Capture;
    // Two sets naming each other as base: neither can ever resolve. The error names the first in
    // list order, and both are listed as unresolved.
    EXPECT_EQ(Load({ClassRec(2, "CircleA", "CircleB", SetLabel(), 2, 2),
                    ClassRec(2, "CircleB", "CircleA", SetLabel(), 2, 2)}),
              -1);
    const std::string Text = Capture.Text();
    EXPECT_EQ(Count(Text, "(first unresolvable = CircleA)\n"), 1u);
    EXPECT_EQ(Count(Text, "Unresolved Class: CircleA\n"), 1u);
    EXPECT_EQ(Count(Text, "Unresolved Class: CircleB\n"), 1u);
}

TEST(ClassLoader, QueuedChildJoinsItsContainerOnRetry)
{
    // The child derives from a set that comes later in the list: it is
    // queued with its container's label and defined under it in pass two.
    ClassRecordPtr Child = ClassRec(2, "QueuedChild", "QueuedBase", SetLabel(), 2, 2);
    ClassRecordPtr Container = SetRec("QueuedContainer", {Child});
    MessageCapture Capture;
    EXPECT_EQ(Load({Container, SetRec("QueuedBase")}), 0);
    EXPECT_EQ(Capture.Text().find("ERROR"), std::string::npos);
    ASSERT_TRUE(Child->ParentUL);
    EXPECT_TRUE(*Child->ParentUL == *Container->UL);
    MDOTypePtr ContainerClass = MDOType::Find(*Container->UL);
    ASSERT_TRUE(ContainerClass);
    MDOTypePtr ChildClass = ContainerClass->Child("QueuedChild");
    ASSERT_TRUE(ChildClass);
    EXPECT_EQ(ChildClass->FullName(), "QueuedContainer/QueuedChild");
    EXPECT_EQ(ChildClass->GetParent().GetPtr(), ContainerClass.GetPtr());
}

TEST(ClassLoader, FailedRetryOfAQueuedChildIsTheLoadsFailure)
{
    // One container whose child never resolves: the first pass defines the
    // container (fewer records in all, so the retry runs), the retry gives
    // up, and its failure is returned.
    ClassRecordPtr Child = ClassRec(2, "NeverChild", "NeverBase", SetLabel(), 2, 2);
    ClassRecordPtr Container = SetRec("NeverContainer", {Child});
    MessageCapture Capture;
    EXPECT_EQ(Load({Container}), -1);
    const std::string Text = Capture.Text();
    EXPECT_EQ(Count(Text, "VEVIDO ERROR: Undefined base class or circular reference in class definitions (first "
                          "unresolvable = NeverChild)\n"),
              1u);
    EXPECT_EQ(Count(Text, "Unresolved Class: NeverChild\n"), 1u);
    EXPECT_TRUE(MDOType::Find(*Container->UL));
    // CountClassRecords counts nested records too: the container and its child.
    EXPECT_EQ(CountClassRecords(ClassRecordList{Container}), 2u);
}

TEST(ClassLoader, ChildFailingWithoutAListLeavesItsContainerUnregistered)
{
    // Called without a list, a failing child has no queue to wait in. The container ends up under
    // its full name but cannot be found by its label.
    ClassRecordPtr Container = SetRec("HalfContainer", {ItemRec("HalfBad", "NoSuchType")});
    MessageCapture Capture;
    EXPECT_FALSE(MDOType::DefineClass(Container, DefaultSymbolSpace, MDOTypePtr()));
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Item HalfBad is of type NoSuchType which is not known\n");
    EXPECT_FALSE(MDOType::Find(*Container->UL));
    EXPECT_TRUE(MDOType::ClassesByFullName.count("HalfContainer"));
}

// ---- Loading a directory -------------------------------------------------------------

const CompiledDictionaryEntry EmptyDirectory[] = {{0, nullptr}};

// One good type and one that never resolves: the retry fails.
const CompiledTypeEntry FailingTypes[] = {
    {1, "DirectoryGoodType", "", "", "", nullptr, 2, 0, -1, nullptr, nullptr, 0},
    {2, "DirectoryBadType", "", "NoSuchBase", "", nullptr, 0, 0, -1, nullptr, nullptr, 0},
    {0, "", "", "", "", "", 0, 0, -1, "", "", 0},
};
// The item's weak reference (kind 2) names DirectoryTarget, a set defined only after the item's
// container has closed.
const CompiledClassEntry LaterClasses[] = {
    {2, 2, 2, "DirectoryLaterSet", "", 0, "", 0, "06 0e 2b 34 02 53 01 01 0e 7c 00 00 00 00 00 20", nullptr, nullptr,
     -1, "", nullptr, 1},
    {5, 16, 16, "DirectoryRef", "", 0, "Internal-UUID", 0x7e40, "06 0e 2b 34 01 01 01 01 0e 7c 00 00 00 00 00 21",
     nullptr, nullptr, 2, "DirectoryTarget", nullptr, 1},
    {0, 0, 0, "", "", 0, "", 0, "", "", "", -1, "", "", 0},
    {2, 2, 2, "DirectoryTarget", "", 0, "", 0, "06 0e 2b 34 02 53 01 01 0e 7c 00 00 00 00 00 22", nullptr, nullptr, -1,
     "", nullptr, 1},
    {0, 0, 0, "", "", 0, "", 0, "", "", "", -1, "", "", 0},
    {0, 0, 0, "", "", 0, "", 0, "", "", "", -1, "", "", 0},
};
// Each directory row pairs a table kind with its table: here 1 for the type table and 2 for the
// class table. A row of 0 and nullptr ends the directory.
const CompiledDictionaryEntry FailingDirectory[] = {{1, FailingTypes}, {2, LaterClasses}, {0, nullptr}};

TEST(DictionaryLoad, DirectoryEndedAtOnceLoadsNothingButLinks)
{
    // A weak reference to a set that does not exist. Loading class records alone does not link
    // references, so this load succeeds silently.
    ClassRecordPtr Dangling = SetRec("DanglingSet", {ClassRec(5, "DanglingRef", "Internal-UUID", NewLabel(), 16, 16)});
    Dangling->Children.front()->RefType = TYPEREFWEAK;
    Dangling->Children.front()->RefTarget = "NowhereSet";
    ASSERT_EQ(Load({Dangling}), 0);

    const size_t Classes = MDOType::ClassList.size();
    MessageCapture Capture;
    // An empty directory adds no classes but still links references, which is where the dangling
    // target is reported.
    EXPECT_EQ(LoadDictionary(EmptyDirectory, DefaultSymbolSpace), 0);
    EXPECT_EQ(MDOType::ClassList.size(), Classes);
    EXPECT_EQ(Count(Capture.Text(), "VEVIDO ERROR: Type DanglingRef specifies an unknown reference target type of "
                                    "NowhereSet\n"),
              1u);
}

TEST(DictionaryLoad, FailingTableMakesMinusOneAndTheOthersStillLoad)
{
    MessageCapture Capture;
    // The type table's failure makes the result -1, yet the class table is still loaded
    // afterwards.
    EXPECT_EQ(LoadDictionary(FailingDirectory, DefaultSymbolSpace), -1);
    EXPECT_EQ(Count(Capture.Text(), "Unresolved Type: DirectoryBadType\n"), 1u);
    EXPECT_TRUE(MDType::Find(std::string("DirectoryGoodType")));
    MDOTypePtr Set = MDOType::Find(std::string("DirectoryLaterSet"));
    ASSERT_TRUE(Set);
    MDOTypePtr Ref = Set->Child("DirectoryRef");
    ASSERT_TRUE(Ref);
    // Linked once all classes existed, although the target came later.
    ASSERT_TRUE(Ref->GetRefTarget());
    EXPECT_EQ(Ref->GetRefTarget()->Name(), "DirectoryTarget");
}

} // namespace
} // namespace vevido

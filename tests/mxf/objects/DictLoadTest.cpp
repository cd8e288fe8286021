// The compiled-in dictionary as a process sees it: the bootstrap part on
// first use, then the whole dictionary once. The registries are
// process-wide, so the first test must see a process that loaded nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Helpers.h"
#include "core/Label.h"
#include "core/DictLabels.h"
#include "core/Messages.h"
#include "mxf/objects/Bootstrap.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/DictTables.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDTraits.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/Primer.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {
namespace {

// Treats captured message text as a failure when it contains any of the three markers anywhere;
// the search is case-sensitive, so a lower-case "error" inside a normal message does not count.
bool HasFailureText(const std::string& Text)
{
    return Text.find("ERROR") != std::string::npos || Text.find("Warning") != std::string::npos
        || Text.find("Unresolved") != std::string::npos;
}

// The label a table's UL text gives, as the class-table reader reads it.
bool EntryLabel(const char* Text, UL& Out)
{
    UInt8 Bytes[16];
    // TextToIdentifierBytes must fill exactly 16 bytes. A null pointer or text giving fewer bytes
    // returns false and leaves Out untouched, so the caller skips its label check for that entry.
    if (!Text || TextToIdentifierBytes(Text, 16, Bytes) != 16) return false;
    Out = UL(Bytes);
    return true;
}

// Names that registering the standard traits is expected to add. The traits test looks each one up
// by its qualified name, so the list must match the registered names character for character.
const char* const StandardTraitsNames[] = {
    "vevido::MDTraits_Raw",        "vevido::MDTraits_BasicArray",   "vevido::MDTraits_BasicCompound",
    "vevido::MDTraits_BasicEnum",  "vevido::MDTraits_Int8",         "vevido::MDTraits_UInt8",
    "vevido::MDTraits_Int16",      "vevido::MDTraits_UInt16",       "vevido::MDTraits_Int32",
    "vevido::MDTraits_UInt32",     "vevido::MDTraits_Int64",        "vevido::MDTraits_UInt64",
    "vevido::MDTraits_ISO7",       "vevido::MDTraits_UTF16",        "vevido::MDTraits_BasicStringArray",
    "vevido::MDTraits_UTF16String", "vevido::MDTraits_StringArray", "vevido::MDTraits_RawArray",
    "vevido::MDTraits_UUID",       "vevido::MDTraits_Label",        "vevido::MDTraits_UMID",
    "vevido::MDTraits_Rational",   "vevido::MDTraits_TimeStamp",
};

// Returns "(none)" instead of a null pointer when the type or its traits are missing. A failed
// lookup then shows as a readable mismatch in EXPECT_EQ rather than a crash.
std::string TraitsOf(const std::string& TypeName)
{
    MDTypePtr Type = MDType::Find(TypeName);
    if (!Type || !Type->GetTraits()) return "(none)";
    return Type->GetTraits()->Name();
}

// ---- Bootstrap (must run first: nothing is loaded yet) -----------------------

TEST(DictionaryBootstrap, LoadsOnceOnFirstUse)
{
    // ASSERT rather than EXPECT: the registries are process-wide, and if anything loaded earlier,
    // the counts and first-use checks below would be meaningless.
    ASSERT_FALSE(InternalDictionaryLoaded()) << "another test loaded the dictionary first";
    // Before the load, a name lookup finds no class at all.
    EXPECT_FALSE(MDOType::Find(std::string("Unknown")));

    // Captures every message the load prints, so the text can be checked for failure markers
    // afterwards.
    MessageCapture Capture;
    // Building an object from a name is the first use that triggers the bootstrap load.
    MDObjectPtr First(new MDObject(std::string("UnknownSet")));
    EXPECT_TRUE(InternalDictionaryLoaded());
    EXPECT_FALSE(HasFailureText(Capture.Text())) << Capture.Text();
    ASSERT_TRUE(First->GetType());
    EXPECT_EQ(First->GetType()->Name(), "UnknownSet");

    // Six types and the three members of "Internal-Indirect"; two classes.
    const size_t Types = MDType::TypeList.size();
    // The counts are taken once and compared again after a second object is made, to show that
    // nothing was loaded twice.
    const size_t Classes = MDOType::ClassList.size();
    EXPECT_EQ(Types, 9u);
    EXPECT_EQ(Classes, 2u);

    // A second object made by name must add no types or classes, yet still resolves its own class.
    MDObjectPtr Second(new MDObject(std::string("Unknown")));
    EXPECT_EQ(MDType::TypeList.size(), Types);
    EXPECT_EQ(MDOType::ClassList.size(), Classes);
    EXPECT_EQ(Second->GetType()->Name(), "Unknown");
}

TEST(DictionaryBootstrap, EntriesAsTheTablesGiveThem)
{
    // Makes sure the bootstrap is loaded even when this test runs alone, for example under a test
    // filter.
    MDObjectPtr Trigger(new MDObject(std::string("Unknown")));

    MDTypePtr UInt8Type = MDType::Find(std::string("Internal-UInt8"));
    ASSERT_TRUE(UInt8Type);
    // The bootstrap type is a basic type of one byte; its detail text comes straight from the
    // table.
    EXPECT_EQ(UInt8Type->GetClass(), BASIC);
    EXPECT_EQ(UInt8Type->GetSize(), 1u);
    EXPECT_EQ(UInt8Type->GetDetail(), "Internally used 8 bit unsigned integer");

    MDTypePtr UUIDType = MDType::Find(std::string("Internal-UUID"));
    ASSERT_TRUE(UUIDType);
    // The UUID type is a fixed array of 16 bytes. The set of UUIDs below is an explicit array
    // whose base is that same registered object, so the raw pointers are compared.
    EXPECT_EQ(UUIDType->GetClass(), TYPEARRAY);
    EXPECT_EQ(UUIDType->GetSize(), 16u);
    MDTypePtr UUIDSet = MDType::Find(std::string("Internal-UUIDSet"));
    ASSERT_TRUE(UUIDSet);
    EXPECT_EQ(UUIDSet->GetArrayClass(), ARRAYEXPLICIT);
    EXPECT_EQ(UUIDSet->GetBase().GetPtr(), UUIDType.GetPtr());

    MDTypePtr Indirect = MDType::Find(std::string("Internal-Indirect"));
    ASSERT_TRUE(Indirect);
    // The indirect type is a compound whose three members keep their table order.
    EXPECT_EQ(Indirect->GetClass(), COMPOUND);
    EXPECT_EQ(Indirect->GetChildOrder(), (StringList{"Order", "Type", "Data"}));

    // The traits mappings made after the bootstrap types reach them.
    EXPECT_EQ(TraitsOf("Internal-UInt8"), "vevido::MDTraits_UInt8");
    // UnknownType has no specific mapping and falls back to the raw traits.
    EXPECT_EQ(TraitsOf("UnknownType"), "vevido::MDTraits_Raw");
    EXPECT_EQ(TraitsOf("Internal-UUID"), "vevido::MDTraits_UUID");

    MDOTypePtr Unknown = MDOType::Find(Labels::Unknown);
    ASSERT_TRUE(Unknown);
    EXPECT_EQ(Unknown->Name(), "Unknown");
    // Unknown is an optional array whose values are of UnknownType, and it is not part of the
    // baseline.
    EXPECT_EQ(Unknown->GetContainerType(), ARRAY);
    EXPECT_EQ(Unknown->GetValueType()->Name(), "UnknownType");
    EXPECT_EQ(Unknown->GetUse(), USE_OPTIONAL);
    EXPECT_FALSE(Unknown->IsBaseline());

    MDOTypePtr UnknownSet = MDOType::Find(Labels::UnknownSet);
    ASSERT_TRUE(UnknownSet);
    // UnknownSet is a set coded with two-byte keys and two-byte lengths, and it declares no
    // children.
    EXPECT_EQ(UnknownSet->GetContainerType(), SET);
    EXPECT_EQ(UnknownSet->GetKeyFormat(), KEYFORMAT_2);
    EXPECT_EQ(UnknownSet->GetLenFormat(), LENFORMAT_2);
    EXPECT_TRUE(UnknownSet->empty());
}

TEST(DictionaryBootstrap, RegistersTheStandardTraitsOnce)
{
    MDObjectPtr Trigger(new MDObject(std::string("Unknown")));
    // Each name is streamed with its check, so a missing one is named in the failure.
    for (const char* Name : StandardTraitsNames) EXPECT_TRUE(MDTraits::Find(Name)) << Name;
    // A default-traits object is not registered under this qualified name.
    EXPECT_FALSE(MDTraits::Find("vevido::MDTraits_DefaultTraits"));

    // The pointer is kept so that a repeated registration can be shown to print nothing and to
    // keep the same traits object.
    MDTraitsPtr Before = MDTraits::Find("vevido::MDTraits_Raw");
    MessageCapture Capture;
    RegisterStandardTraits();
    EXPECT_EQ(Capture.Text(), "");
    EXPECT_EQ(MDTraits::Find("vevido::MDTraits_Raw").GetPtr(), Before.GetPtr());
}

// ---- The whole dictionary ------------------------------------------------------

class CompiledDictionaryTest : public ::testing::Test {
protected:
    // Runs once, before the first test of this fixture. It loads the whole dictionary while
    // capturing what the load prints.
    static void SetUpTestSuite()
    {
        MessageCapture Capture;
        initDictionary();
        // The text is copied to the heap because the capture ends with this function, while the
        // tests read the messages later.
        LoadMessages = new std::string(Capture.Text());
    }
    static void TearDownTestSuite()
    {
        // Frees the saved text and resets the pointer, so the pointer is null outside the suite.
        delete LoadMessages;
        LoadMessages = nullptr;
    }

    // Holds every message printed by the full load, shared by all tests of the fixture.
    static std::string* LoadMessages;
};

std::string* CompiledDictionaryTest::LoadMessages = nullptr;

TEST_F(CompiledDictionaryTest, LoadsWithoutErrorOrUnresolvedEntries)
{
    // Streams the full load output on failure, so the offending entry can be found.
    EXPECT_FALSE(HasFailureText(*LoadMessages)) << *LoadMessages;
    // The type whose base comes later in its table is retried.
    EXPECT_NE(LoadMessages->find("Multiple \"ChannelStatusModeTypeBatch\" is based on (as yet) undefined base "
                                 "\"ChannelStatusModeType\"\n"),
              std::string::npos);
}

// A second full load must print nothing and leave the type and class counts unchanged.
TEST_F(CompiledDictionaryTest, SecondCallLoadsNothing)
{
    const size_t Types = MDType::TypeList.size();
    const size_t Classes = MDOType::ClassList.size();
    MessageCapture Capture;
    initDictionary();
    EXPECT_EQ(Capture.Text(), "");
    EXPECT_EQ(MDType::TypeList.size(), Types);
    EXPECT_EQ(MDOType::ClassList.size(), Classes);
}

// Every type, member, enumeration value and label of the type tables.
void CheckTypeTable(const CompiledTypeEntry* Entry, std::vector<std::string>& Missing)
{
    // Owner is the most recent type entry. Member entries (kind 5) that follow are checked against
    // it. Kind 7 is a label, kind 0 ends the table, and any other kind names a type.
    MDTypePtr Owner;
    for (; Entry->Kind != 0; ++Entry) {
        const std::string Name = Entry->Name;
        // Label stays null when the entry has no UL text or the text is empty; later checks then
        // skip label comparison.
        ULPtr Label = (Entry->UL && *Entry->UL) ? StringToUL(Entry->UL) : ULPtr();
        switch (Entry->Kind) {
        case 5: {
            bool Found = false;
            // A compound member is found among the owner's children by name, and an enumeration
            // value among its enum values. A member of any other kind of owner, or one with no
            // owner, is reported missing.
            if (Owner && Owner->GetClass() == COMPOUND) Found = Owner->count(Name) != 0;
            if (Owner && Owner->GetClass() == ENUM)
                for (const NamedValue& Value : Owner->GetEnumValues()) Found = Found || Value.first == Name;
            if (!Found) Missing.push_back("member " + Name);
            break;
        }
        case 7: {
            ULPtr Symbol = DefaultSymbolSpace->Find(Name);
            // A label entry counts only if the default symbol space knows the name, the entry has
            // a UL, the two labels match, and the label is registered.
            if (!Symbol || !Label || !(*Symbol == *Label) || !Label::Find(Label)) Missing.push_back("label " + Name);
            break;
        }
        default: {
            // Owner is replaced on every type entry, even when the lookup fails. The members that
            // follow a missing type are then reported missing too.
            Owner = MDType::Find(Name);
            if (!Owner || Owner->Name() != Name) Missing.push_back("type " + Name);
            else if (Label && !(*Owner->GetTypeUL() == *Label)) Missing.push_back("type label " + Name);
            break;
        }
        }
    }
}

// A class entry and its children; the cursor ends behind them.
void CheckClassEntry(const CompiledClassEntry*& Cursor, const MDOTypePtr& Parent, std::vector<std::string>& Missing)
{
    // The cursor moves past this entry first, so the recursive calls below start at its first
    // child.
    const CompiledClassEntry& Entry = *Cursor++;
    const std::string Name = Entry.Name;
    // A child is looked up inside its parent class by name; a top-level entry is looked up by name
    // in the class registry.
    MDOTypePtr Class = Parent ? Parent->Child(Name) : MDOType::Find(Name);
    // Where is the slash-separated path used in failure messages, such as "Preface/Version".
    const std::string Where = Parent ? Parent->FullName() + "/" + Name : Name;
    UL Label;
    // Only the first problem found for an entry is reported: missing class, then label, then tag.
    // A zero tag in the table means no tag is checked.
    if (!Class) {
        Missing.push_back(Where);
    } else if (EntryLabel(Entry.UL, Label) && !(Class->GetTypeUL() && *Class->GetTypeUL() == Label)) {
        Missing.push_back("label of " + Where);
    } else if (Entry.Tag != 0 && Class->GetTag() != Tag(Entry.Tag)) {
        Missing.push_back("tag of " + Where);
    }

    // Kinds 1, 2, 3, 4 and 7 are followed by their children and a terminating kind-0 entry; every
    // other kind is a leaf. For a set with two members, the two recursive calls check the members
    // and the increment steps over the terminator.
    bool Container = Entry.Kind == 1 || Entry.Kind == 2 || Entry.Kind == 3 || Entry.Kind == 4 || Entry.Kind == 7;
    if (!Container) return;
    while (Cursor->Kind != 0) CheckClassEntry(Cursor, Class, Missing);
    // Steps over the terminator that closes this entry's children.
    ++Cursor;
}

// Walks the top-level entries until the kind-0 entry that ends the table.
void CheckClassTable(const CompiledClassEntry* Cursor, std::vector<std::string>& Missing)
{
    while (Cursor->Kind != 0) CheckClassEntry(Cursor, MDOTypePtr(), Missing);
}

TEST_F(CompiledDictionaryTest, EveryEntryNameIsFound)
{
    std::vector<std::string> Missing;
    // The bootstrap tables are checked as well, since they are loaded separately from the compiled
    // list.
    CheckTypeTable(BootstrapTypeTable, Missing);
    CheckClassTable(BootstrapClassTable, Missing);
    int TypeTables = 0, ClassTables = 0;
    // The compiled list ends at kind 0. Kind 1 marks a type table, and any other kind is treated
    // as a class table.
    for (const CompiledDictionaryEntry* Entry = CompiledDictionary; Entry->Kind != 0; ++Entry) {
        if (Entry->Kind == 1) {
            ++TypeTables;
            CheckTypeTable(Entry->TypeTable(), Missing);
        } else {
            ++ClassTables;
            CheckClassTable(Entry->ClassTable(), Missing);
        }
    }
    // Counts the tables, so a table dropped from the list fails here even when all remaining names
    // resolve.
    EXPECT_EQ(TypeTables, 10);
    EXPECT_EQ(ClassTables, 10);
    // The message is built only when the check fails, so front() is reached only with a non-empty
    // vector.
    EXPECT_TRUE(Missing.empty()) << Missing.size() << " missing, first: " << Missing.front();

    // Named in the default space, as the file and mapping layers expect.
    for (const char* Name : {"Unknown", "UnknownSet", "Preface", "Primer", "OpenHeader", "ClosedCompleteHeader",
                             "OpenCompleteBodyPartition", "CompleteFooter", "RandomIndexMetadata",
                             "IndexTableSegment", "MaterialPackage", "SourcePackage"})
        EXPECT_TRUE(MDOType::Find(std::string(Name))) << Name;
    // UnknownType must still be found after the full load.
    EXPECT_TRUE(MDType::Find(std::string("UnknownType")));
}

TEST_F(CompiledDictionaryTest, TypesCarryTheirTraitsAndFlags)
{
    MDTypePtr UInt16Type = MDType::Find(std::string("UInt16"));
    ASSERT_TRUE(UInt16Type);
    // UInt16 carries the endian flag and belongs to the baseline.
    EXPECT_TRUE(UInt16Type->GetEndian());
    EXPECT_TRUE(UInt16Type->IsBaseline());
    EXPECT_EQ(TraitsOf("UInt16"), "vevido::MDTraits_UInt16");
    // Interpretations take their base's traits.
    EXPECT_EQ(TraitsOf("VersionType"), "vevido::MDTraits_UInt16");
    EXPECT_EQ(TraitsOf("Boolean"), "vevido::MDTraits_UInt8");
    EXPECT_EQ(TraitsOf("LengthType"), "vevido::MDTraits_Int64");
    EXPECT_EQ(TraitsOf("Rational"), "vevido::MDTraits_Rational");
    EXPECT_EQ(TraitsOf("Timestamp"), "vevido::MDTraits_TimeStamp");
    EXPECT_EQ(TraitsOf("UTF16String"), "vevido::MDTraits_UTF16String");
    EXPECT_EQ(TraitsOf("UUID"), "vevido::MDTraits_UUID");
    EXPECT_EQ(TraitsOf("UMID"), "vevido::MDTraits_UMID");
    EXPECT_EQ(TraitsOf("AUID"), "vevido::MDTraits_Label");
    EXPECT_EQ(TraitsOf("LayoutType"), "vevido::MDTraits_BasicEnum");
    // Float80 has no specific traits and ends with the raw ones.
    EXPECT_EQ(TraitsOf("Float80"), "vevido::MDTraits_Raw");
    EXPECT_EQ(TraitsOf("DateStruct"), "vevido::MDTraits_BasicCompound");

    MDTypePtr Boolean = MDType::Find(std::string("Boolean"));
    ASSERT_TRUE(Boolean);
    // Boolean is an interpretation whose base is UInt8, which is where its traits above come from.
    EXPECT_EQ(Boolean->GetBase()->Name(), "UInt8");

    MDTypePtr Utf16String = MDType::Find(std::string("UTF16String"));
    ASSERT_TRUE(Utf16String);
    // UTF16String is a string array, and its element type is marked as a character type.
    EXPECT_EQ(Utf16String->GetArrayClass(), ARRAYSTRING);
    EXPECT_TRUE(MDType::Find(std::string("UTF16"))->IsCharacter());

    MDTypePtr TrackRef = MDType::Find(std::string("StrongReferenceTrack"));
    ASSERT_TRUE(TrackRef);
    // The strong-reference type takes its reference kind as resolved through its bases, and names
    // GenericTrack as its target.
    EXPECT_EQ(TrackRef->EffectiveRefType(), TYPEREFSTRONG);
    EXPECT_EQ(TrackRef->GetRefTargetName(), "GenericTrack");
    EXPECT_EQ(MDType::Find(std::string("StrongReferenceVectorTrack"))->GetArrayClass(), ARRAYEXPLICIT);
    EXPECT_EQ(MDType::Find(std::string("WeakRef"))->GetRefType(), TYPEREFWEAK);

    MDTypePtr RationalType = MDType::Find(std::string("Rational"));
    ASSERT_TRUE(RationalType);
    EXPECT_EQ(RationalType->GetChildOrder(), (StringList{"Numerator", "Denominator"}));
    // The rational compound has two members in this order, with an effective size of 8 bytes.
    EXPECT_EQ(RationalType->EffectiveSize(), 8u);

    MDTypePtr Layout = MDType::Find(std::string("LayoutType"));
    ASSERT_TRUE(Layout);
    std::vector<std::string> Values;
    for (const NamedValue& Value : Layout->GetEnumValues())
        Values.push_back(Value.first + "=" + std::to_string(Value.second->GetUInt()));
    EXPECT_EQ(Values, (std::vector<std::string>{"FullFrame=0", "SeparateFields=1", "OneField=2", "MixedFields=3",
                                                "SegmentedFrame=4", "UnknownLayout=255"}));
}

TEST_F(CompiledDictionaryTest, ClassesCarryTagsReferencesAndValues)
{
    MDOTypePtr Interchange = MDOType::Find(Labels::InterchangeObject);
    ASSERT_TRUE(Interchange);
    MDOTypePtr Instance = Interchange->Child("InstanceUID");
    ASSERT_TRUE(Instance);
    // InstanceUID has the local tag 0x3c0a. Its key is empty while its global key holds the full
    // 16-byte label.
    EXPECT_EQ(Instance->GetTag(), 0x3c0au);
    EXPECT_EQ(Instance->GetKey().Size, 0u);
    EXPECT_EQ(Instance->GetGlobalKey().Size, 16u);
    // InstanceUID is marked as the target of references.
    EXPECT_EQ(Instance->GetRefType(), TYPEREFTARGET);
    EXPECT_TRUE(Interchange->HasChild(Labels::GenerationUID));

    MDOTypePtr Preface = MDOType::Find(std::string("Preface"));
    ASSERT_TRUE(Preface);
    // Preface derives from InterchangeObject and is coded as a set with two-byte keys and lengths.
    EXPECT_TRUE(Preface->IsA(Interchange));
    EXPECT_EQ(Preface->GetContainerType(), SET);
    EXPECT_EQ(Preface->GetKeyFormat(), KEYFORMAT_2);
    EXPECT_EQ(Preface->GetLenFormat(), LENFORMAT_2);
    MDOTypePtr Primary = Preface->Child("PrimaryPackage");
    ASSERT_TRUE(Primary);
    // PrimaryPackage is a weak reference already linked to its target class.
    EXPECT_EQ(Primary->GetRefType(), TYPEREFWEAK);
    ASSERT_TRUE(Primary->GetRefTarget());
    EXPECT_EQ(Primary->GetRefTarget()->Name(), "GenericPackage");
    MDOTypePtr Version = Preface->Child("Version");
    ASSERT_TRUE(Version);
    // Version has a two-byte default whose bytes are 0x01 then 0x02.
    EXPECT_EQ(Version->GetDefault().Size, 2u);
    EXPECT_EQ(Version->GetDefault().Data[0], 0x01);
    EXPECT_EQ(Version->GetDefault().Data[1], 0x02);
    // The extensions of class table 5 and 8 reach the derived class.
    EXPECT_TRUE(Preface->Child("ApplicationSchemesBatch"));
    EXPECT_TRUE(Preface->Child("ApplicationPluginBatch"));
    EXPECT_TRUE(Preface->Child("Dictionaries"));

    MDOTypePtr Component = MDOType::Find(std::string("StructuralComponent"));
    ASSERT_TRUE(Component);
    MDOTypePtr Length = Component->Child("ComponentLength");
    ASSERT_TRUE(Length);
    // ComponentLength has an eight-byte value that the test reads with GetDValue, and both its
    // first and last bytes are 0xff.
    EXPECT_EQ(Length->GetDValue().Size, 8u);
    EXPECT_EQ(Length->GetDValue().Data[0], 0xff);
    EXPECT_EQ(Length->GetDValue().Data[7], 0xff);

    MDOTypePtr Sound = MDOType::Find(std::string("GenericSoundEssenceDescriptor"));
    ASSERT_TRUE(Sound);
    MDOTypePtr Rate = Sound->Child("AudioSamplingRate");
    ASSERT_TRUE(Rate);
    const UInt8 Rate48k[8] = {0x00, 0x00, 0xbb, 0x80, 0x00, 0x00, 0x00, 0x01};
    ASSERT_EQ(Rate->GetDefault().Size, 8u);
    // The whole eight-byte default is compared, while the value read with GetDValue is all zeros.
    EXPECT_EQ(std::memcmp(Rate->GetDefault().Data, Rate48k, 8), 0);
    const UInt8 Zero[8] = {};
    ASSERT_EQ(Rate->GetDValue().Size, 8u);
    EXPECT_EQ(std::memcmp(Rate->GetDValue().Data, Zero, 8), 0);

    MDOTypePtr OpenHeader = MDOType::Find(Labels::OpenHeader);
    MDOTypePtr Partition = MDOType::Find(std::string("PartitionMetadata"));
    ASSERT_TRUE(OpenHeader);
    ASSERT_TRUE(Partition);
    // OpenHeader derives from PartitionMetadata, is coded as a pack and shares its base's member
    // order.
    EXPECT_EQ(OpenHeader->GetBase().GetPtr(), Partition.GetPtr());
    EXPECT_EQ(OpenHeader->GetContainerType(), PACK);
    EXPECT_EQ(OpenHeader->GetChildOrder(), Partition->GetChildOrder());
    MDOTypePtr Major = Partition->Child("MajorVersion");
    ASSERT_TRUE(Major);
    EXPECT_EQ(Major->GetDefault().Size, 2u);
    // MajorVersion has a two-byte default whose second byte is 0x01.
    EXPECT_EQ(Major->GetDefault().Data[1], 0x01);

    MDOTypePtr Context = MDOType::Find(std::string("CryptographicFramework"));
    ASSERT_TRUE(Context);
    MDOTypePtr ContextSR = Context->Child("ContextSR");
    ASSERT_TRUE(ContextSR);
    // ContextSR is a strong reference linked to CryptographicContext.
    EXPECT_EQ(ContextSR->GetRefType(), TYPEREFSTRONG);
    ASSERT_TRUE(ContextSR->GetRefTarget());
    EXPECT_EQ(ContextSR->GetRefTarget()->Name(), "CryptographicContext");

    MDOTypePtr Triplet = MDOType::Find(std::string("EncryptedTriplet"));
    ASSERT_TRUE(Triplet);
    // EncryptedTriplet is a pack with two-byte lengths.
    EXPECT_EQ(Triplet->GetContainerType(), PACK);
    EXPECT_EQ(Triplet->GetLenFormat(), LENFORMAT_2);

    MDOTypePtr Application = MDOType::Find(std::string("ApplicationObject"));
    ASSERT_TRUE(Application);
    // ApplicationObject derives directly from InterchangeObject and declares a BaseClass child.
    EXPECT_EQ(Application->GetBase().GetPtr(), Interchange.GetPtr());
    EXPECT_EQ(Application->GetContainerType(), SET);
    EXPECT_EQ(Application->GetKeyFormat(), KEYFORMAT_2);
    EXPECT_TRUE(Application->Child("BaseClass"));
}

TEST_F(CompiledDictionaryTest, EveryReferenceTargetIsLinked)
{
    // Every class that names a reference target must have that target linked after the load;
    // classes with no target name are skipped.
    for (const MDOTypePtr& Class : MDOType::ClassList) {
        if (Class->GetRefTargetName().empty()) continue;
        EXPECT_TRUE(Class->GetRefTarget()) << Class->FullName() << " -> " << Class->GetRefTargetName();
    }
}

TEST_F(CompiledDictionaryTest, DictionaryPrimerHoldsTheLocalTags)
{
    // The dictionary primer maps the dictionary's local tags to their labels.
    PrimerPtr Tags = MDOType::GetDictionaryPrimer();
    ASSERT_TRUE(Tags);
    Primer::iterator Instance = Tags->find(0x3c0a);
    ASSERT_NE(Instance, Tags->end());
    EXPECT_TRUE(Instance->second == Labels::InstanceUID);
    Primer::iterator Generation = Tags->find(0x0102);
    ASSERT_NE(Generation, Tags->end());
    EXPECT_TRUE(Generation->second == Labels::GenerationUID);
    // With no primer given, tag 0x4403 still resolves to a class named Tracks.
    MDOTypePtr Tracks = MDOType::Find(0x4403, nullptr);
    ASSERT_TRUE(Tracks);
    EXPECT_EQ(Tracks->Name(), "Tracks");
}

// Reads one top-level KLV item back into a new object of its key.
MDObjectPtr ReadBack(const DataChunk& Bytes, const PrimerPtr& Tags, std::string& Problem)
{
    // A top-level item needs a 16-byte key and at least one length byte, so 17 bytes is the
    // minimum.
    if (Bytes.Size < 17) {
        Problem = "short item";
        return MDObjectPtr();
    }
    UL Key(Bytes.Data);
    const UInt8* Pos = Bytes.Data + 16;
    // Left counts the bytes after the key. ReadLength reads a BER length from Pos and returns how
    // many bytes it used, with 0 meaning failure.
    UInt64 Left = Bytes.Size - 16;
    UInt64 Length = 0;
    UInt32 LengthSize = MDObject::ReadLength(LENFORMAT_BER, Left, Pos, Length);
    if (LengthSize == 0) {
        Problem = "bad length";
        return MDObjectPtr();
    }
    // The item must be exactly key, length field and value. A 20-byte value with a one-byte
    // short-form length gives 16 + 1 + 20 = 37 bytes.
    if (16 + LengthSize + Length != Bytes.Size) {
        Problem = "length does not cover the value";
        return MDObjectPtr();
    }
    // The object's class comes from the key just read.
    MDObjectPtr Object(new MDObject(Key));
    UInt64 Read = Object->ReadValue(Pos + LengthSize, Length, Tags);
    // A short read is recorded as a problem, but the object is still returned so the caller can
    // report more.
    if (Read != Length) Problem = "read " + UInt64toString(Read) + " of " + UInt64toString(Length) + " bytes";
    return Object;
}

// A default object of the class; a set gets a default child of every
// declared class whose value is not empty (an empty item is not written back).
MDObjectPtr DefaultObject(const MDOTypePtr& Class)
{
    MDObjectPtr Object(new MDObject(Class));
    // Only sets get children; any other class is returned as built.
    if (Class->GetContainerType() != SET) return Object;
    for (const MDOTypePtr& ChildClass : Class->GetChildList()) {
        MDObjectPtr Child(new MDObject(ChildClass));
        // Children whose default writes to nothing are left out. Otherwise the written object
        // would hold them and the read-back one would not, and the value comparison would fail.
        Child->SetDefault();
        DataChunkPtr Value = Child->WriteValue();
        if (!Value || Value->Size == 0) continue;
        Object->AddChild(Child);
    }
    return Object;
}

TEST_F(CompiledDictionaryTest, DefaultObjectOfEveryClassWritesAndReadsBack)
{
    MessageCapture Capture;
    std::vector<std::string> Failures;
    // Counts read classes by container type, so that the lower bounds below show the loop covered
    // the dictionary.
    size_t Sets = 0, Packs = 0, Items = 0;
    for (const MDOTypePtr& Class : MDOType::ClassList) {
        // Classes without a label are skipped, since they have no key to write as a top-level
        // item.
        if (!Class->GetTypeUL()) continue;
        switch (Class->GetContainerType()) {
        case SET: ++Sets; break;
        case PACK: ++Packs; break;
        default: ++Items; break;
        }

        MDObjectPtr Object = DefaultObject(Class);
        // A fresh primer for each class. The tags assigned while writing are the ones used to read
        // the item back and to write it again.
        PrimerPtr Tags = Primer::Create();
        DataChunkPtr Written = Object->WriteObject(Tags);
        std::string Problem;
        MDObjectPtr Read = Written ? ReadBack(*Written, Tags, Problem) : MDObjectPtr();
        if (!Read) {
            Failures.push_back(Class->FullName() + ": " + (Written ? Problem : "nothing written"));
            continue;
        }
        if (!Problem.empty()) Failures.push_back(Class->FullName() + ": " + Problem);
        // A read-back object of the same class or of a class derived from it is accepted.
        if (Read->GetType().GetPtr() != Class.GetPtr() && !Read->GetType()->IsA(Class))
            Failures.push_back(Class->FullName() + ": read back as " + Read->GetType()->FullName());
        DataChunkPtr Again = Read->WriteObject(Tags);
        // Writing the read-back object with the same primer must give the same bytes.
        if (!Again || Again->Size != Written->Size || std::memcmp(Again->Data, Written->Data, Written->Size) != 0)
            Failures.push_back(Class->FullName() + ": written again differently");
        // The values of the original and the read-back object must compare equal as well.
        if (!Object->ValueEquals(Read.GetPtr())) Failures.push_back(Class->FullName() + ": values differ");
    }
    EXPECT_GT(Sets, 80u);
    EXPECT_GT(Packs, 10u);
    EXPECT_GT(Items, 250u);
    // The message is built only on failure, so front() never runs on an empty vector.
    EXPECT_TRUE(Failures.empty()) << Failures.size() << " failures, first: " << Failures.front();
    // Only the first 2000 characters of the captured text are shown.
    EXPECT_EQ(Capture.Text().find("ERROR"), std::string::npos) << Capture.Text().substr(0, 2000);
}

TEST_F(CompiledDictionaryTest, RetypeToKnownAndUnknownLabels)
{
    MDObjectPtr Pack(new MDObject(std::string("ClosedCompleteHeader")));
    // The member count must survive both retypes.
    const size_t Members = Pack->size();
    ASSERT_GT(Members, 0u);

    // Retyping to a label the dictionary knows switches to that class and keeps the members.
    EXPECT_TRUE(Pack->Retype(Labels::OpenHeader));
    EXPECT_EQ(Pack->GetType()->Name(), "OpenHeader");
    EXPECT_EQ(Pack->Name(), "OpenHeader");
    EXPECT_EQ(Pack->size(), Members);

    // A partition label the dictionary lacks: a class of its own, derived
    // from "Unknown", keeping the old class's coding; a dynamic tag.
    const UInt8 Strange[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                               0x0d, 0x01, 0x02, 0x01, 0x01, 0x7d, 0x01, 0x00};
    const UL StrangeUL(Strange);
    MDOTypePtr OldClass = Pack->GetType();
    // The class count is taken first, to show that the new class below is not added to the
    // registry.
    const size_t Classes = MDOType::ClassList.size();
    EXPECT_TRUE(Pack->Retype(StrangeUL));
    MDOTypePtr NewClass = Pack->GetType();
    ASSERT_TRUE(NewClass);
    EXPECT_TRUE(NewClass->IsA(MDOType::Find(std::string("Unknown"))));
    EXPECT_EQ(NewClass->Name(), StrangeUL.GetString());
    EXPECT_EQ(Pack->Name(), StrangeUL.GetString());
    EXPECT_EQ(NewClass->GetKeyFormat(), OldClass->GetKeyFormat());
    EXPECT_EQ(NewClass->GetLenFormat(), OldClass->GetLenFormat());
    ASSERT_TRUE(NewClass->GetTypeUL());
    EXPECT_TRUE(*NewClass->GetTypeUL() == StrangeUL);
    EXPECT_TRUE(*Pack->GetUL() == StrangeUL);
    // The new label gets a tag at or above 0x8000, where dynamic tags are placed.
    EXPECT_GE(Pack->GetTag(), 0x8000u);
    EXPECT_EQ(Pack->size(), Members);
    // Not registered: a new lookup still finds nothing.
    EXPECT_EQ(MDOType::ClassList.size(), Classes);
    // The class made for the unknown label cannot be found by its label afterwards.
    EXPECT_FALSE(MDOType::Find(StrangeUL));
}

TEST_F(CompiledDictionaryTest, StandardTraitsReachTypesByNameAndLabel)
{
    // "Uint16" is only a name mapping; a type named so would get it.
    EXPECT_EQ(MDType::LookupTraitsMapping(std::string("Uint16"))->Name(), "vevido::MDTraits_UInt16");
    // The mapping can be found by the UInt16 label as well as by the name.
    EXPECT_EQ(MDType::LookupTraitsMapping(Labels::UInt16)->Name(), "vevido::MDTraits_UInt16");
    // No mapping exists under "TimeStamp", yet the type named "Timestamp" still gets its traits,
    // as checked earlier.
    EXPECT_FALSE(MDType::LookupTraitsMapping(std::string("TimeStamp")));
    EXPECT_EQ(MDType::LookupTraitsMapping(Labels::UTF16String)->Name(), "vevido::MDTraits_UTF16String");
}

// ---- Label text forms with the dictionary's labels ------------------------------

TEST_F(CompiledDictionaryTest, MaskedEssenceContainerLabelPrintsWithItsName)
{
    // Fits MXFEC, MXFGC and MXFGCMPEGES; the one with the fewest mask bits wins.
    const UInt8 Mpeg[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                            0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01};
    // A masked label prints as the matching name, then " - ", then its detail.
    EXPECT_EQ(UL(Mpeg).GetString(), "MXFGCMPEGES - MXF-GC MPEG ES");

    // An OP1a label with other qualifier bits: MXFOP1a beats the wider MXFOP1x.
    const UInt8 OP1a[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                            0x0d, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
    // The narrower masked label is chosen over the wider one for this key.
    EXPECT_EQ(UL(OP1a).GetString(), "MXFOP1a - MXF OP1a SingleItem SinglePackage");
    const UInt8 OP1x[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                            0x0d, 0x01, 0x02, 0x01, 0x01, 0x00, 0x09, 0x00};
    // Only this key's qualifier byte differs from the one above, and it prints with the wider OP1x
    // name.
    EXPECT_EQ(UL(OP1x).GetString(), "MXFOP1x - MXF OP1x SingleItem AnyPackage");
    // These two labels compare equal even though they print with different names.
    EXPECT_TRUE(Labels::MXFOP1x == Labels::MXFOP1a);

    // The exact label wins over the masked one that shares its bytes.
    EXPECT_EQ(Labels::GenericEssenceContainerMultipleWrappings.GetString(),
              "GenericEssenceContainerMultipleWrappings - MXF-GC Generic Essence Multiple Mappings");
}

TEST_F(CompiledDictionaryTest, ExactLabelPrintsAsNameAndDetailAlsoAsUUID)
{
    // An exact label prints its name and detail, and a UUID built from the same bytes prints the
    // same way.
    EXPECT_EQ(Labels::PictureEssenceTrack.GetString(), "PictureEssenceTrack - Picture Essence Track");
    EXPECT_EQ(UUID(Labels::PictureEssenceTrack.GetValue()).GetString(), "PictureEssenceTrack - Picture Essence Track");

    const UInt8 NoLabel[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                               0x06, 0x01, 0x01, 0x04, 0x02, 0x02, 0x00, 0x00};
    // A label the dictionary lacks prints as bracketed hex in groups of four, two, two, four and
    // four bytes.
    EXPECT_EQ(UL(NoLabel).GetString(), "[060e2b34.0101.0102.06010104.02020000]");
}

} // namespace
} // namespace vevido

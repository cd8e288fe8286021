/*
 * Builds a small metadata dictionary for tests. Types and classes get fresh or given labels, are
 * named in a symbol space, and are entered in the MDOType lookup tables so that parsing can find
 * them. NewUL numbers the labels from a counter, and the type helpers wrap MDType's factories.
 * Item, Set and Pack build MDOType classes, which Register links to a parent and to the tables.
 * LoadTestBootstrap is installed as the internal dictionary loader when the program starts; it
 * defines the bootstrap types and the Unknown classes with test traits, and
 * MapBootstrapToRealTraits swaps those for the library's own traits.
 */
#include "tests/support/TestDictionary.h"

#include <vector>

#include "mxf/objects/Bootstrap.h"
#include "mxf/objects/Traits.h"
#include "tests/support/TestTraits.h"

namespace vevido {
namespace test {

ULPtr NewUL(UInt8 Category)
{
    // Shared by every call in the process, so each label differs from the ones before. The third
    // call ends its label in 00 00 00 03, big-endian in the last four bytes.
    static UInt32 Counter = 0;
    ++Counter;
    // Category sits in byte 4, so one counter serves item labels (0x01) and set labels (0x02)
    // alike.
    const UInt8 Bytes[16] = {0x06,
                             0x0e,
                             0x2b,
                             0x34,
                             Category,
                             0x01,
                             0x01,
                             0x01,
                             0x0e,
                             0x7e,
                             0x00,
                             0x00,
                             UInt8(Counter >> 24),
                             UInt8(Counter >> 16),
                             UInt8(Counter >> 8),
                             UInt8(Counter)};
    return ULPtr(new UL(Bytes));
}

ULPtr MakeUL(std::initializer_list<int> Bytes)
{
    UInt8 Data[16] = {};
    int i = 0;
    // Values past the sixteenth are dropped, and a shorter list leaves the remaining bytes zero.
    for (int Byte : Bytes) {
        if (i == 16) break;
        Data[i++] = UInt8(Byte);
    }
    return ULPtr(new UL(Data));
}

ULPtr Copy(const UL& Label)
{
    return ULPtr(new UL(Label));
}

namespace {

// Enters the type's name with its label in the given space, or in the default one when none is
// given, so the type can be found by name.
MDTypePtr Named(MDTypePtr Type, SymbolSpacePtr Space = nullptr)
{
    (Space ? Space : DefaultSymbolSpace)->AddSymbol(Type->Name(), Type->GetTypeUL());
    return Type;
}

} // namespace

// Without a Label, each helper makes a new one with NewUL.
MDTypePtr Basic(const std::string& Name, UInt32 Size, ULPtr Label, SymbolSpacePtr Space)
{
    return Named(MDType::AddBasic(Name, Name, Label ? Label : NewUL(), Size), Space);
}

MDTypePtr Interpretation(const std::string& Name, MDTypePtr Base, UInt32 Size, ULPtr Label)
{
    return Named(MDType::AddInterpretation(Name, Name, Base, Label ? Label : NewUL(), Size));
}

MDTypePtr Array(const std::string& Name, MDTypePtr Base, UInt32 Count, ULPtr Label)
{
    return Named(MDType::AddArray(Name, Name, Base, Label ? Label : NewUL(), Count));
}

// An array of count 0 marked explicit; Item turns a value of this type into a BATCH class.
MDTypePtr Batch(const std::string& Name, MDTypePtr Base, ULPtr Label)
{
    MDTypePtr Type = Array(Name, Base, 0, Label);
    Type->SetArrayClass(ARRAYEXPLICIT);
    return Type;
}

MDTypePtr Compound(const std::string& Name, std::initializer_list<std::pair<std::string, MDTypePtr>> Members,
                   ULPtr Label)
{
    // Only the compound itself is named. Each member is an unnamed interpretation of its type,
    // with a random label and size 0.
    MDTypePtr Type = Named(MDType::AddCompound(Name, Name, Label ? Label : NewUL()));
    for (const std::pair<std::string, MDTypePtr>& Member : Members)
        Type->AddMember(Member.first, MDType::AddInterpretation(Member.first, Member.second, RandomUL(), 0));
    return Type;
}

MDTypePtr Enum(const std::string& Name, MDTypePtr Base, ULPtr Label)
{
    return Named(MDType::AddEnum(Name, Name, Base, Label ? Label : NewUL()));
}

MDTypePtr With(MDTypePtr Type, const char* TraitsClass)
{
    // Traits are looked up by their full name inside the vevido namespace.
    Type->SetTraits(MDTraits::Find(std::string("vevido::") + TraitsClass));
    return Type;
}

MDOTypePtr Register(MDOTypePtr Class, ULPtr Label, Tag ItemTag, MDOTypePtr Parent, SymbolSpacePtr Space)
{
    // Item, batch and array classes get a category 0x01 label, and sets and packs get 0x02.
    if (!Label)
        Label = NewUL(Class->GetContainerType() == ITEM || Class->GetContainerType() == BATCH ||
                              Class->GetContainerType() == ARRAY
                          ? 0x01
                          : 0x02);
    if (Parent) {
        Class->SetParent(Parent);
        Parent->AddChild(Class);
    }
    DataChunk LabelBytes(16, Label->GetValue());
    Class->SetGlobalKey(LabelBytes);
    // A nonzero tag makes the class a local-tag item; otherwise its key is the full label.
    if (ItemTag != 0) {
        Class->SetTag(ItemTag);
    } else {
        Class->SetKey(LabelBytes);
    }
    Class->SetTypeUL(Label);

    // The class is entered in the label map and the symbol space, in the version-free map where a
    // version-free form exists, and in the top-level list when it has no parent.
    MDOType::ClassesByUL[*Label] = Class;
    (Space ? Space : DefaultSymbolSpace)->AddSymbol(Class->FullName(), Label);
    UL Free;
    if (VersionFreeUL(*Label, Free)) MDOType::ClassesByVersionFreeUL[Free] = Class;
    if (!Parent) MDOType::TopLevelClasses.push_back(Class);
    MDOType::ClassList.push_back(Class);
    // The primer is rebuilt on each registration, so classes added later are also in it.
    MDOType::BuildDictionaryPrimer();
    return Class;
}

namespace {

std::string RootOf(const MDOTypePtr& Parent)
{
    // A child's full name is its parent's full name followed by a slash.
    return Parent ? Parent->FullName() + "/" : std::string();
}

} // namespace

MDOTypePtr Item(const std::string& Name, MDTypePtr ValueType, Tag ItemTag, MDOTypePtr Parent, ULPtr Label,
                UInt32 MinSize, UInt32 MaxSize)
{
    ContainerKind Kind = ITEM;
    // An explicit array value gives a BATCH, any other array value an ARRAY, and every other value
    // type an ITEM.
    if (ValueType->GetClass() == TYPEARRAY) Kind = ValueType->GetArrayClass() == ARRAYEXPLICIT ? BATCH : ARRAY;
    MDOTypePtr Class(new MDOType(Kind, RootOf(Parent), Name, Name, ValueType, KEYFORMAT_NONE, LENFORMAT_NONE, MinSize,
                                 MaxSize, USE_OPTIONAL));
    return Register(Class, Label, ItemTag, Parent);
}

MDOTypePtr Set(const std::string& Name, ULPtr Label, MDOTypePtr Parent, KeyFormat Keys, LengthFormat Lengths)
{
    MDOTypePtr Class(new MDOType(SET, RootOf(Parent), Name, Name, nullptr, Keys, Lengths, 0, 0, USE_NOT_GIVEN));
    return Register(Class, Label, 0, Parent);
}

MDOTypePtr Pack(const std::string& Name, ULPtr Label, LengthFormat Lengths, MDOTypePtr Parent)
{
    MDOTypePtr Class(
        new MDOType(PACK, RootOf(Parent), Name, Name, nullptr, KEYFORMAT_NONE, Lengths, 0, 0, USE_NOT_GIVEN));
    return Register(Class, Label, 0, Parent);
}

namespace {

// Counts the runs of the loader, so tests can check how often the dictionary was loaded.
int Runs = 0;

ULPtr Internal(UInt8 Last)
{
    return MakeUL({0x8f, 0x64, 0x35, 0x9b, 0xfe, 0x75, 0x36, 0x89, 0x8c, 0x4e, 0x57, 0x91, 0xcd, 0x68, 0x6c, Last});
}

} // namespace

void LoadTestBootstrap()
{
    ++Runs;
    RegisterTestTraits();

    MDTypePtr UInt8Type = Basic("Internal-UInt8", 1, Internal(0xe3));
    MDTypePtr ByteArray = Array("Internal-UInt8Array", UInt8Type, 0, Internal(0x31));
    MDTypePtr UnknownType = Array("UnknownType", UInt8Type, 0, Internal(0xe4));
    MDTypePtr UUIDType = Array("Internal-UUID", UInt8Type, 16, Internal(0xe5));
    MDTypePtr UUIDSet = Batch("Internal-UUIDSet", UUIDType, Internal(0xe6));
    // The compound is made directly rather than through Compound, so that it can carry its own
    // detail text.
    MDTypePtr Indirect = Named(MDType::AddCompound("Internal-Indirect", "Indirect Data", Internal(0xee)));
    Indirect->AddMember("Order", MDType::AddInterpretation("Order", UInt8Type, RandomUL(), 0));
    Indirect->AddMember("Type", MDType::AddInterpretation("Type", UUIDType, RandomUL(), 0));
    Indirect->AddMember("Data", MDType::AddInterpretation("Data", ByteArray, RandomUL(), 0));
    (void)UnknownType;
    (void)UUIDSet;

    // The test traits cover only these two names; MapBootstrapToRealTraits remaps them together
    // with the other types.
    MDType::AddTraitsMapping("Internal-UInt8", "vevido::test::IntTraits");
    MDType::AddTraitsMapping("Internal-UUID", "vevido::test::WholeTraits");

    // The Unknown item and set are registered under the fixed labels below, not counter labels, so
    // each run gives them the same keys.
    MDOTypePtr Unknown(new MDOType(ARRAY, "", "Unknown", "Unknown Item", MDType::Find(std::string("UnknownType")),
                                   KEYFORMAT_NONE, LENFORMAT_NONE, 0, 0, USE_OPTIONAL));
    Register(Unknown,
             MakeUL({0xe0, 0x72, 0xd2, 0x17, 0xef, 0x1e, 0xfb, 0x6e, 0x9b, 0x9e, 0xe1, 0xa8, 0x83, 0xb6, 0x4b, 0x3c}));
    MDOTypePtr UnknownSet(
        new MDOType(SET, "", "UnknownSet", "Unknown Set", nullptr, KEYFORMAT_2, LENFORMAT_2, 0, 0, USE_NOT_GIVEN));
    Register(UnknownSet,
             MakeUL({0xe0, 0x72, 0xd2, 0x17, 0xef, 0x1e, 0xfb, 0x6e, 0x9b, 0x9e, 0xe1, 0xa8, 0x83, 0xb6, 0x4b, 0x3d}));
}

void InstallTestBootstrap()
{
    // From here on, loading the internal dictionary runs LoadTestBootstrap, and each run raises
    // the count that TestBootstrapRuns returns.
    SetInternalDictionaryLoader(&LoadTestBootstrap);
}

int TestBootstrapRuns()
{
    return Runs;
}

void MapBootstrapToRealTraits()
{
    // The bootstrap types must exist before their names are remapped, so the dictionary is loaded
    // first if no load has happened yet.
    if (!InternalDictionaryLoaded()) LoadInternalDictionary();
    EnterTraits<MDTraits_UInt8, MDTraits_UUID, MDTraits_Raw, MDTraits_RawArray, MDTraits_BasicArray,
                MDTraits_BasicCompound>();
    MDType::AddTraitsMapping("Internal-UInt8", "vevido::MDTraits_UInt8");
    MDType::AddTraitsMapping("Internal-UUID", "vevido::MDTraits_UUID");
    MDType::AddTraitsMapping("UnknownType", "vevido::MDTraits_Raw");
    MDType::AddTraitsMapping("Internal-UInt8Array", "vevido::MDTraits_RawArray");
    MDType::AddTraitsMapping("Internal-UUIDSet", "vevido::MDTraits_BasicArray");
    MDType::AddTraitsMapping("Internal-Indirect", "vevido::MDTraits_BasicCompound");
}

} // namespace test
} // namespace vevido

namespace {

// Every executable that links this fixture gets its bootstrap before the
// first object is made.
[[maybe_unused]] const bool BootstrapInstalled = (vevido::test::InstallTestBootstrap(), true);

} // namespace

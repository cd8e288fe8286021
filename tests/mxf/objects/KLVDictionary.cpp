/*
 * Builds one shared test dictionary and gives helpers for making and reading objects. Build first
 * enters the traits classes, because the types below name their traits by string through With. It
 * then builds basic types, arrays, batches, compounds and enumerations, each made from types built
 * before it. Next come classes of every key and length coding, with their items. It ends by
 * linking reference targets. KLV keeps the result in a function-local static, and Value and Object
 * call KLV first, so the dictionary exists before any object is made.
 */
#include "KLVDictionary.h"

#include <cstring>

#include "core/LabelConstants.h"
#include "mxf/objects/Traits.h"

namespace vevido {
namespace test {

namespace {

// Sets the strong reference type on the class itself and returns the same pointer, so a whole
// Item(...) call can be wrapped in place. Nested goes to SetRefFlag; only the Nested item passes
// true.
MDOTypePtr Strong(MDOTypePtr Class, bool Nested = false)
{
    Class->SetRefType(TYPEREFSTRONG);
    Class->SetRefFlag(Nested);
    return Class;
}

// The order of steps matters: each type must exist before a later array, batch, compound or item
// names it. Reference targets are linked only once every class exists.
KLVDictionary Build()
{
    MapBootstrapToRealTraits();
    // The rest of the standard traits classes.
    EnterTraits<MDTraits_Int8, MDTraits_ISO7, MDTraits_Int16, MDTraits_UInt16, MDTraits_UTF16, MDTraits_Int32,
                MDTraits_UInt32, MDTraits_Int64, MDTraits_UInt64, MDTraits_Label, MDTraits_UMID,
                MDTraits_BasicStringArray, MDTraits_UTF16String, MDTraits_StringArray, MDTraits_Rational,
                MDTraits_TimeStamp, MDTraits_BasicEnum>();

    KLVDictionary D;
    D.Int8 = With(Basic("Int8", 1, Copy(Labels::Int8)), "MDTraits_Int8");
    D.Int16 = With(Basic("Int16", 2, Copy(Labels::Int16)), "MDTraits_Int16");
    D.Int32 = With(Basic("Int32", 4, Copy(Labels::Int32)), "MDTraits_Int32");
    D.Int64 = With(Basic("Int64", 8, Copy(Labels::Int64)), "MDTraits_Int64");
    D.UInt8 = With(Basic("UInt8", 1, Copy(Labels::UInt8)), "MDTraits_UInt8");
    D.UInt16 = With(Basic("UInt16", 2, Copy(Labels::UInt16)), "MDTraits_UInt16");
    D.UInt32 = With(Basic("UInt32", 4, Copy(Labels::UInt32)), "MDTraits_UInt32");
    D.UInt64 = With(Basic("UInt64", 8, Copy(Labels::UInt64)), "MDTraits_UInt64");
    // ISO7 and UTF16 get no label, unlike the eight integer types above.
    D.ISO7 = With(Basic("ISO7", 1), "MDTraits_ISO7");
    D.UTF16 = With(Basic("UTF16", 2), "MDTraits_UTF16");

    // ARRAYSTRING is set right after creation and before StringArray, Triple and StringBatch are
    // built on UTF16String, so each of them sees the string array class.
    D.UTF16String = With(Array("UTF16String", D.UTF16, 0, Copy(Labels::UTF16String)), "MDTraits_UTF16String");
    D.UTF16String->SetArrayClass(ARRAYSTRING);
    D.ISO7String = With(Array("ISO7String", D.ISO7), "MDTraits_BasicStringArray");
    D.ISO7String->SetArrayClass(ARRAYSTRING);
    D.StringArray = With(Interpretation("StringArray", D.UTF16String), "MDTraits_StringArray");
    D.UInt8Array = With(Array("UInt8Array", D.UInt8), "MDTraits_RawArray");
    // Raw and VarInt16 are basic types of size 0.
    D.Raw = With(Basic("RAW", 0), "MDTraits_Raw");

    // Fixed arrays of UInt8 with 16, 16 and 32 elements; the label and identifier items further
    // down use them.
    D.UUID = With(Array("UUID", D.UInt8, 16), "MDTraits_UUID");
    D.Label = With(Array("UL", D.UInt8, 16), "MDTraits_Label");
    D.UMID = With(Array("UMID", D.UInt8, 32), "MDTraits_UMID");

    // The reference types get no traits of their own through With. StrongRef names its target
    // class only as a string, so the InterchangeObject class does not have to exist yet.
    D.StrongRef = Interpretation("StrongRef", D.UUID);
    D.StrongRef->SetRefType(TYPEREFSTRONG);
    D.StrongRef->SetRefTargetName("InterchangeObject");
    D.WeakRef = Interpretation("WeakRef", D.UUID);
    D.WeakRef->SetRefType(TYPEREFWEAK);
    // The same StrongRef element is used in both a batch and an array, so each container kind can
    // be read over references.
    D.StrongRefBatch = With(Batch("StrongRefBatch", D.StrongRef), "MDTraits_BasicArray");
    D.StrongRefArray = With(Array("StrongRefArray", D.StrongRef), "MDTraits_BasicArray");

    D.U16Array = With(Array("U16Array", D.UInt16), "MDTraits_BasicArray");
    // U16Fixed holds exactly 3 UInt16 elements; U16Array and U16Batch give no count.
    D.U16Fixed = With(Array("U16Fixed", D.UInt16, 3), "MDTraits_BasicArray");
    D.U16Batch = With(Batch("U16Batch", D.UInt16), "MDTraits_BasicArray");
    D.U16Var = With(Basic("VarInt16", 0), "MDTraits_Int16");
    D.LabelBatch = With(Batch("LabelBatch", D.Label), "MDTraits_BasicArray");
    D.StringBatch = With(Batch("StringBatch", D.UTF16String), "MDTraits_BasicArray");

    // Compound members keep the order listed here.
    D.Rational = With(Compound("Rational", {{"Numerator", D.Int32}, {"Denominator", D.Int32}}), "MDTraits_Rational");
    D.Date = With(Compound("DateStruct", {{"Year", D.UInt16}, {"Month", D.UInt8}, {"Day", D.UInt8}}),
                  "MDTraits_BasicCompound");
    D.Time = With(Compound("TimeStruct",
                           {{"Hours", D.UInt8}, {"Minutes", D.UInt8}, {"Seconds", D.UInt8}, {"msBy4", D.UInt8}}),
                  "MDTraits_BasicCompound");
    // TimeStamp holds two nested compounds, while FlatStamp lists the same seven fields flat. Both
    // use MDTraits_TimeStamp, so either layout goes through those traits.
    D.TimeStamp = With(Compound("Timestamp", {{"Date", D.Date}, {"Time", D.Time}}), "MDTraits_TimeStamp");
    D.FlatStamp = With(Compound("FlatStamp", {{"Year", D.UInt16},
                                              {"Month", D.UInt8},
                                              {"Day", D.UInt8},
                                              {"Hours", D.UInt8},
                                              {"Minutes", D.UInt8},
                                              {"Seconds", D.UInt8},
                                              {"msBy4", D.UInt8}}),
                       "MDTraits_TimeStamp");
    // Triple mixes fixed-size members with a variable-length string as its last member.
    D.Triple = With(Compound("Triple", {{"First", D.UInt8}, {"Second", D.UInt16}, {"Third", D.UTF16String}}),
                    "MDTraits_BasicCompound");

    D.Layout = With(Enum("LayoutType", D.UInt8), "MDTraits_BasicEnum");
    D.OtherLayout = With(Enum("OtherLayoutType", D.UInt8), "MDTraits_BasicEnum");
    // Both enumerations get the same four names and values, given as decimal text. The initializer
    // list copies the two pointers, and AddEnumValue acts on the types they point to.
    for (const MDTypePtr& E : {D.Layout, D.OtherLayout}) {
        E->AddEnumValue("FullFrame", std::string("0"));
        E->AddEnumValue("SeparateFields", std::string("1"));
        E->AddEnumValue("OneField", std::string("2"));
        E->AddEnumValue("UnknownLayout", std::string("255"));
    }

    // IndexEntry places a variable-length array between two fixed members. IndexEntries is a batch
    // of those entries.
    D.Offsets = With(Array("SliceOffsets", D.UInt32), "MDTraits_BasicArray");
    D.IndexEntry = With(
        Compound("IndexEntry", {{"TemporalOffset", D.Int8}, {"SliceOffsetArray", D.Offsets}, {"Flags", D.UInt8}}),
        "MDTraits_BasicCompound");
    D.IndexEntries = With(Batch("IndexEntries", D.IndexEntry), "MDTraits_BasicArray");
    D.PartitionPair = With(Compound("PartitionPair", {{"BodySID", D.UInt32}, {"ByteOffset", D.UInt64}}),
                           "MDTraits_BasicCompound");
    D.PartitionPairs = With(Array("PartitionPairs", D.PartitionPair), "MDTraits_BasicArray");

    // Classes.
    D.Interchange = Set("InterchangeObject", Copy(Labels::InterchangeObject));
    // Tag 0x3c0a. Marking the item TYPEREFTARGET makes it the identifier that references resolve
    // to.
    D.InstanceUID = Item("InstanceUID", D.UUID, 0x3c0a, D.Interchange, Copy(Labels::InstanceUID), 16, 16);
    D.InstanceUID->SetRefType(TYPEREFTARGET);
    D.GenerationUID = Item("GenerationUID", D.UUID, 0x0102, D.Interchange, Copy(Labels::GenerationUID), 16, 16);

    // All is derived from InterchangeObject and keyed by NewUL(0x02). Its items use tags 0x7001 to
    // 0x701d; the read tests add more items to All at 0x701e, 0x701f and 0x7020.
    D.All = Register(MDOType::DeriveNew(D.Interchange, "All", "Every kind of value"), NewUL(0x02));
    D.Count = Item("Count", D.UInt16, 0x7001, D.All);
    D.Text = Item("Text", D.UTF16String, 0x7002, D.All);
    D.Ratio = Item("Ratio", D.Rational, 0x7003, D.All);
    D.Values = Item("Values", D.U16Array, 0x7004, D.All);
    D.Numbers = Item("Numbers", D.U16Batch, 0x7005, D.All);
    // Children, Nested and Owner pass through Strong, so the reference type is set on the item as
    // well as on StrongRef.
    D.Children = Strong(Item("Children", D.StrongRefBatch, 0x7006, D.All));
    D.Weak = Item("Weak", D.WeakRef, 0x7007, D.All);
    // The weak reference type is set on the item too, not only on WeakRef.
    D.Weak->SetRefType(TYPEREFWEAK);
    D.Stamp = Item("Stamp", D.TimeStamp, 0x7008, D.All);
    D.LabelItem = Item("Label", D.Label, 0x7009, D.All);
    D.Big = Item("Big", D.UInt64, 0x700a, D.All);
    D.Blob = Item("Blob", D.Raw, 0x700b, D.All);
    // The nested flag is true here, and the target class is set below once NestedTarget exists.
    D.Nested = Strong(Item("Nested", D.StrongRef, 0x700c, D.All), true);
    D.LayoutItem = Item("Layout", D.Layout, 0x700d, D.All);
    D.Names = Item("Names", D.StringArray, 0x700e, D.All);
    D.Owner = Strong(Item("Owner", D.StrongRef, 0x700f, D.All));
    D.Triples = Item("Triple", D.Triple, 0x7010, D.All);
    D.Fixed = Item("Fixed", D.U16Fixed, 0x7011, D.All);
    D.Chars = Item("Chars", D.ISO7String, 0x7012, D.All);
    D.Small = Item("Small", D.Int8, 0x7013, D.All);
    D.LabelList = Item("Labels", D.LabelBatch, 0x7014, D.All);
    D.Texts = Item("Texts", D.StringBatch, 0x7015, D.All);
    D.Bytes = Item("Bytes", D.UInt8Array, 0x7016, D.All);
    D.Umid = Item("Umid", D.UMID, 0x7017, D.All);
    D.Signed = Item("Signed", D.Int64, 0x7018, D.All);
    D.Char = Item("Char", D.ISO7, 0x7019, D.All);
    D.Unit = Item("Unit", D.UTF16, 0x701a, D.All);
    D.Wide = Item("Wide", D.Int32, 0x701b, D.All);
    D.Short = Item("Short", D.Int16, 0x701c, D.All);
    D.Duration = Item("Duration", D.UInt64, 0x701d, D.All);
    // Duration is a UInt64 item. Its distinguished value is eight 0xff bytes, and its default is
    // the big-endian encoding of 5.
    const UInt8 Unset[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const UInt8 Five[8] = {0, 0, 0, 0, 0, 0, 0, 5};
    D.Duration->SetDValue(DataChunk(8, Unset));
    D.Duration->SetDefault(DataChunk(8, Five));

    // NestedTarget has no label. Its item tag 0x7101 appears in the test bytes as 71 01 inside a
    // Nested item.
    D.NestedTarget = Set("NestedTarget");
    D.NestedValue = Item("NestedValue", D.UInt16, 0x7101, D.NestedTarget);
    D.Nested->SetRefTarget(D.NestedTarget);

    // In a pack the members are read by position, so every item here has tag 0. PackA's default 00
    // 07 reads back as 7 when a pack gives it length 0.
    D.Pack = Pack("TestPack", nullptr, LENFORMAT_BER);
    D.PackA = Item("PackA", D.UInt16, 0, D.Pack);
    const UInt8 Seven[2] = {0x00, 0x07};
    D.PackA->SetDefault(DataChunk(2, Seven));
    D.PackB = Item("PackB", D.UInt32, 0, D.Pack);
    D.PackText = Item("PackText", D.UTF16String, 0, D.Pack);

    // LENFORMAT_NONE: the members carry no length fields. The partition array comes first and
    // Length comes last.
    D.FixedPack = Pack("RipPack", nullptr, LENFORMAT_NONE);
    D.PartitionArray = Item("PartitionArray", D.PartitionPairs, 0, D.FixedPack, Copy(Labels::PartitionArray));
    D.RipLength = Item("Length", D.UInt32, 0, D.FixedPack);

    // Each set below pairs one key format with one length format. The read tests use these sets to
    // reach each coding path.
    D.OneByteSet = Set("OneByteSet", nullptr, nullptr, KEYFORMAT_1, LENFORMAT_1);
    Item("A", D.UInt16, 0x11, D.OneByteSet);
    Item("B", D.Raw, 0x12, D.OneByteSet);
    // In the OID coding tag 0x81 needs two bytes, 81 01, because (0x01 << 7) | 0x01 = 0x81. Tag
    // 0x4000 needs three bytes.
    D.OidSet = Set("OidSet", nullptr, nullptr, KEYFORMAT_OID, LENFORMAT_BER);
    Item("A", D.UInt16, 0x81, D.OidSet);
    Item("B", D.UInt32, 0x4000, D.OidSet);
    // The ULSet items get tag 0, since this set is keyed by full labels rather than tags.
    D.ULSet = Set("ULSet", nullptr, nullptr, KEYFORMAT_UL, LENFORMAT_BER);
    Item("A", D.UInt16, 0, D.ULSet);
    Item("B", D.UInt32, 0, D.ULSet);
    D.FourByteSet = Set("FourByteSet", nullptr, nullptr, KEYFORMAT_4, LENFORMAT_2);
    Item("A", D.UInt16, 0x21, D.FourByteSet);
    D.LongSet = Set("LongSet", nullptr, nullptr, KEYFORMAT_2, LENFORMAT_4);
    Item("A", D.UInt16, 0x7301, D.LongSet);
    Item("R", D.Raw, 0x7302, D.LongSet);
    // One-byte lengths, with a raw item and a batch, to test values that must fit in 255 bytes.
    D.ByteLenSet = Set("ByteLenSet", nullptr, nullptr, KEYFORMAT_2, LENFORMAT_1);
    Item("A", D.UInt16, 0x7401, D.ByteLenSet);
    Item("R", D.Raw, 0x7402, D.ByteLenSet);
    Item("N", D.U16Batch, 0x7403, D.ByteLenSet);

    // SliceCount has tag 0x3f08 and a label; the entry array has tag 0x3f0a and no label.
    D.Segment = Set("IndexTableSegment", Copy(Labels::IndexTableSegment));
    D.SliceCount = Item("SliceCount", D.UInt8, 0x3f08, D.Segment, Copy(Labels::SliceCount));
    D.EntryArray = Item("IndexEntryArray", D.IndexEntries, 0x3f0a, D.Segment);

    D.OpenSet = Set("OpenSet", MakeUL({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x7f, 0x01, 0x01, 0x0d, 0x01, 0x7e, 0x01, 0x01,
                                       0x01, 0x01, 0x00}));
    Item("A", D.UInt16, 0x7501, D.OpenSet);

    // Plain is made without a parent class, so it does not get InstanceUID or GenerationUID.
    D.Plain = Set("PlainSet");
    D.PlainValue = Item("PlainValue", D.UInt16, 0x7601, D.Plain);

    // This runs once, after every class and reference item above exists, so targets such as
    // "InterchangeObject", given by name, can be found.
    MDOType::LinkReferenceTargets();
    return D;
}

} // namespace

// The function-local static is built on the first call, and C++ makes that start-up safe across
// threads. Every later call returns the same object.
const KLVDictionary& KLV()
{
    static const KLVDictionary D = Build();
    return D;
}

// Returns the chunk's own text form, space-separated hex bytes such as "06 0e 2b 34", which tests
// compare as strings.
std::string Hex(const DataChunk& Chunk)
{
    return Chunk.GetString();
}

// Precondition: Chunk must not be null; it is dereferenced without a check.
std::string Hex(const DataChunkPtr& Chunk)
{
    return Chunk->GetString();
}

// KLV() is called only for its side effect: the dictionary and its traits must be registered
// before an object is made of one of its types.
MDObjectPtr Value(const MDTypePtr& Type)
{
    KLV();
    return MDObjectPtr(new MDObject(Type));
}

MDObjectPtr Object(const MDOTypePtr& Class)
{
    KLV();
    return MDObjectPtr(new MDObject(Class));
}

// Expects a 16-byte key, then a BER length, then the value. The object's class comes from the key,
// the value starts right after the length field, and Consumed receives only the value bytes
// ReadValue took. Example: key plus 83 00 00 04 gives LengthBytes 4, so the value starts at byte
// 20.
MDObjectPtr ReadBack(const DataChunkPtr& KLVBytes, PrimerPtr UsePrimer, UInt64* Consumed)
{
    // 17 bytes is the smallest size that holds a full key and a one-byte length; anything shorter
    // gives a null object.
    if (KLVBytes->Size < 17) return MDObjectPtr();
    UInt64 Length = 0;
    UInt32 LengthBytes = MDObject::ReadLength(LENFORMAT_BER, KLVBytes->Size - 16, KLVBytes->Data + 16, Length);
    // A length field that cannot be read gives a null object rather than a partly read one.
    if (LengthBytes == 0) return MDObjectPtr();
    MDObjectPtr Read(new MDObject(UL(KLVBytes->Data)));
    UInt64 Taken = Read->ReadValue(KLVBytes->Data + 16 + LengthBytes, Length, UsePrimer);
    if (Consumed) *Consumed = Taken;
    return Read;
}

} // namespace test
} // namespace vevido

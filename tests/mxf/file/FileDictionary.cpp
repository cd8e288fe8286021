/*
 * Builds the file-layer test dictionary once and hands out helpers for making objects, sets with
 * fixed InstanceUIDs, reference values and partitions. Build first registers traits, then builds
 * basic types, arrays, batches and compounds on them. It then adds the partition, primer, fill and
 * random index packs, then the header-metadata sets whose properties carry local tags and
 * reference kinds, and finally links reference targets. FileDict keeps the result in a
 * function-local static, and NewObject and NewPartition call it before building anything, so the
 * classes exist first.
 */
#include "FileDictionary.h"

#include "core/DictLabels.h"
#include "mxf/objects/Traits.h"

namespace vevido {
namespace test {

namespace {

// Sets the reference kind on the class and returns the same pointer, so a property can be made and
// marked in one assignment.
MDOTypePtr Kind(MDOTypePtr Class, RefKind Ref)
{
    Class->SetRefType(Ref);
    return Class;
}

// Passes Name for both names to DeriveNew and registers the new class under a copy of Label.
MDOTypePtr DerivedPack(const MDOTypePtr& Base, const char* Name, const UL& Label)
{
    return Register(MDOType::DeriveNew(Base, Name, Name), Copy(Label));
}

FileDictionary Build()
{
    // These two calls come before the With calls below, which attach value traits by their names.
    MapBootstrapToRealTraits();
    EnterTraits<MDTraits_UInt16, MDTraits_UInt32, MDTraits_UInt64, MDTraits_Label>();

    FileDictionary D;
    D.UInt8 = With(Basic("UInt8", 1, Copy(Labels::UInt8)), "MDTraits_UInt8");
    D.UInt16 = With(Basic("UInt16", 2, Copy(Labels::UInt16)), "MDTraits_UInt16");
    D.UInt32 = With(Basic("UInt32", 4, Copy(Labels::UInt32)), "MDTraits_UInt32");
    D.UInt64 = With(Basic("UInt64", 8, Copy(Labels::UInt64)), "MDTraits_UInt64");
    // Size 0 gives RAW no fixed length, which lets KLVFill, Blob and the Odd properties hold any
    // number of bytes.
    D.Raw = With(Basic("RAW", 0), "MDTraits_Raw");
    D.UUID = With(Array("UUID", D.UInt8, 16), "MDTraits_UUID");
    D.Label = With(Array("UL", D.UInt8, 16), "MDTraits_Label");
    D.LabelBatch = With(Batch("AUIDSet", D.Label), "MDTraits_BasicArray");

    // The three reference interpretations all rest on the 16-byte UUID and differ only in the
    // reference kind set on each.
    D.StrongRef = Interpretation("StrongRef", D.UUID);
    D.StrongRef->SetRefType(TYPEREFSTRONG);
    D.WeakRef = Interpretation("WeakRef", D.UUID);
    D.WeakRef->SetRefType(TYPEREFWEAK);
    D.GlobalRef = Interpretation("GlobalRef", D.UUID);
    D.GlobalRef->SetRefType(TYPEREFGLOBAL);
    D.StrongRefBatch = With(Batch("StrongRefBatch", D.StrongRef), "MDTraits_BasicArray");

    // A LocalTagEntry pairs a 2-byte local tag with a 16-byte label; the primer pack holds a batch
    // of them.
    D.LocalTagEntry = With(Compound("LocalTagEntry", {{"LocalTag", D.UInt16}, {"GlobalAUID", D.Label}}),
                           "MDTraits_BasicCompound");
    D.LocalTagEntryBatch = With(Batch("LocalTagEntryBatch", D.LocalTagEntry), "MDTraits_BasicArray");
    D.PartitionInfo = With(Compound("PartitionInfo", {{"BodySID", D.UInt32}, {"ByteOffset", D.UInt64}}),
                           "MDTraits_BasicCompound");
    D.PartitionArrayType = With(Array("PartitionArray", D.PartitionInfo), "MDTraits_BasicArray");

    // Tag 0 and no parent make KLV fill a top-level item rather than a member of a pack or set.
    D.KLVFill = Item("KLVFill", D.Raw, 0, nullptr, Copy(Labels::KLVFill));

    // A pack with LENFORMAT_NONE, so its items get tag 0. MajorVersion defaults to the bytes 00
    // 01, which is 1 read big-endian.
    D.PartitionMetadata = Pack("PartitionMetadata", Copy(Labels::PartitionMetadata), LENFORMAT_NONE);
    const UInt8 One[2] = {0x00, 0x01};
    Item("MajorVersion", D.UInt16, 0, D.PartitionMetadata, Copy(Labels::MajorVersion))->SetDefault(DataChunk(2, One));
    Item("MinorVersion", D.UInt16, 0, D.PartitionMetadata, Copy(Labels::MinorVersion));
    Item("KAGSize", D.UInt32, 0, D.PartitionMetadata, Copy(Labels::KAGSize));
    Item("ThisPartition", D.UInt64, 0, D.PartitionMetadata, Copy(Labels::ThisPartition));
    Item("PreviousPartition", D.UInt64, 0, D.PartitionMetadata, Copy(Labels::PreviousPartition));
    Item("FooterPartition", D.UInt64, 0, D.PartitionMetadata, Copy(Labels::FooterPartition));
    Item("HeaderByteCount", D.UInt64, 0, D.PartitionMetadata, Copy(Labels::HeaderByteCount));
    Item("IndexByteCount", D.UInt64, 0, D.PartitionMetadata, Copy(Labels::IndexByteCount));
    Item("IndexSID", D.UInt32, 0, D.PartitionMetadata, Copy(Labels::IndexSID));
    Item("BodyOffset", D.UInt64, 0, D.PartitionMetadata, Copy(Labels::BodyOffset));
    Item("BodySID", D.UInt32, 0, D.PartitionMetadata, Copy(Labels::BodySID));
    Item("OperationalPattern", D.Label, 0, D.PartitionMetadata, Copy(Labels::OperationalPattern));
    Item("EssenceContainers", D.LabelBatch, 0, D.PartitionMetadata, Copy(Labels::EssenceContainers));

    // One derived class per partition key, so NewPartition can build any of the eleven kinds from
    // its label.
    D.OpenHeader = DerivedPack(D.PartitionMetadata, "OpenHeader", Labels::OpenHeader);
    D.ClosedHeader = DerivedPack(D.PartitionMetadata, "ClosedHeader", Labels::ClosedHeader);
    D.OpenCompleteHeader = DerivedPack(D.PartitionMetadata, "OpenCompleteHeader", Labels::OpenCompleteHeader);
    D.ClosedCompleteHeader = DerivedPack(D.PartitionMetadata, "ClosedCompleteHeader", Labels::ClosedCompleteHeader);
    D.OpenBodyPartition = DerivedPack(D.PartitionMetadata, "OpenBodyPartition", Labels::OpenBodyPartition);
    D.ClosedBodyPartition = DerivedPack(D.PartitionMetadata, "ClosedBodyPartition", Labels::ClosedBodyPartition);
    D.OpenCompleteBodyPartition =
        DerivedPack(D.PartitionMetadata, "OpenCompleteBodyPartition", Labels::OpenCompleteBodyPartition);
    D.ClosedCompleteBodyPartition =
        DerivedPack(D.PartitionMetadata, "ClosedCompleteBodyPartition", Labels::ClosedCompleteBodyPartition);
    D.GenericStreamPartition =
        DerivedPack(D.PartitionMetadata, "GenericStreamPartition", Labels::GenericStreamPartition);
    D.Footer = DerivedPack(D.PartitionMetadata, "Footer", Labels::Footer);
    D.CompleteFooter = DerivedPack(D.PartitionMetadata, "CompleteFooter", Labels::CompleteFooter);

    D.Primer = Pack("Primer", Copy(Labels::Primer), LENFORMAT_NONE);
    Item("LocalTagEntries", D.LocalTagEntryBatch, 0, D.Primer, Copy(Labels::LocalTagEntries));

    D.RandomIndexMetadata = Pack("RandomIndexMetadata", Copy(Labels::RandomIndexMetadata), LENFORMAT_NONE);
    Item("PartitionArray", D.PartitionArrayType, 0, D.RandomIndexMetadata, Copy(Labels::PartitionArray));
    Item("Length", D.UInt32, 0, D.RandomIndexMetadata, Copy(Labels::Length));
    D.RandomIndexMetadataV10 =
        DerivedPack(D.RandomIndexMetadata, "RandomIndexMetadataV10", Labels::RandomIndexMetadataV10);

    D.InterchangeObject = Set("InterchangeObject", Copy(Labels::InterchangeObject));
    // InstanceUID is marked as a reference target; it holds the value that IdBytes produces and
    // SetRef writes into reference properties.
    D.InstanceUID = Kind(Item("InstanceUID", D.UUID, 0x3c0a, D.InterchangeObject, Copy(Labels::InstanceUID), 16, 16),
                         TYPEREFTARGET);
    Item("GenerationUID", D.UUID, 0x0102, D.InterchangeObject, Copy(Labels::GenerationUID), 16, 16);

    D.Preface = Register(MDOType::DeriveNew(D.InterchangeObject, "Preface", "Preface"), Copy(Labels::Preface));
    Item("OperationalPattern", D.Label, 0x3b09, D.Preface, Copy(Labels::OperationalPattern));
    Item("EssenceContainers", D.LabelBatch, 0x3b0a, D.Preface, Copy(Labels::EssenceContainers));
    D.PrefaceTracks = Kind(Item("Tracks", D.StrongRefBatch, 0x7401, D.Preface), TYPEREFSTRONG);

    // The test Track and Sequence classes get labels from NewUL rather than from Labels.
    D.Track = Register(MDOType::DeriveNew(D.InterchangeObject, "TestTrack", "Test track"), NewUL(0x02));
    D.Segment = Kind(Item("Segment", D.StrongRef, 0x7201, D.Track), TYPEREFSTRONG);
    D.Peer = Kind(Item("Peer", D.WeakRef, 0x7202, D.Track), TYPEREFWEAK);
    D.Parts = Kind(Item("Parts", D.StrongRefBatch, 0x7203, D.Track), TYPEREFSTRONG);
    D.Number = Item("Number", D.UInt16, 0x7204, D.Track);
    D.Global = Kind(Item("Global", D.GlobalRef, 0x7205, D.Track), TYPEREFGLOBAL);

    D.Sequence = Register(MDOType::DeriveNew(D.InterchangeObject, "TestSequence", "Test sequence"), NewUL(0x02));
    D.SequenceLength = Item("Length", D.UInt64, 0x7301, D.Sequence);
    D.SequenceBlob = Item("Blob", D.Raw, 0x7302, D.Sequence);

    // TestOdd is not derived from InterchangeObject, so it has no InstanceUID; its three reference
    // properties are raw and may be any length.
    D.Odd = Set("TestOdd");
    D.OddId = Kind(Item("OddId", D.Raw, 0x7501, D.Odd), TYPEREFTARGET);
    D.OddWeak = Kind(Item("OddWeak", D.Raw, 0x7502, D.Odd), TYPEREFWEAK);
    D.OddGlobal = Kind(Item("OddGlobal", D.Raw, 0x7503, D.Odd), TYPEREFGLOBAL);

    D.IndexTableSegment = Register(MDOType::DeriveNew(D.InterchangeObject, "IndexTableSegment", "Index segment"),
                                   Copy(Labels::IndexTableSegment));
    Item("IndexSID", D.UInt32, 0x3f06, D.IndexTableSegment, Copy(Labels::IndexSID));
    Item("BodySID", D.UInt32, 0x3f07, D.IndexTableSegment, Copy(Labels::BodySID));

    // Runs last, after every class and reference kind above exists.
    MDOType::LinkReferenceTargets();
    return D;
}

} // namespace

const FileDictionary& FileDict()
{
    // A function-local static, so Build runs only on the first call and every caller shares the
    // same dictionary.
    static const FileDictionary D = Build();
    return D;
}

MDObjectPtr NewObject(const MDOTypePtr& Class)
{
    // Called only so the fixture classes are registered before the object is made.
    FileDict();
    return MDObjectPtr(new MDObject(Class));
}

DataChunk IdBytes(UInt8 Id)
{
    // Fifteen fixed bytes followed by Id, so for example Id 5 gives a value ending f0 05, and sets
    // with different ids differ only in the last byte.
    UInt8 Bytes[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf0, Id};
    return DataChunk(16, Bytes);
}

void SetBytes(const MDObjectPtr& Object, const DataChunk& Value)
{
    // ReadValue loads the raw bytes; the modified flag is then set separately, so code that checks
    // it treats the value as changed.
    Object->ReadValue(Value.Data, Value.Size);
    Object->SetModified(true);
}

MDObjectPtr NewSet(const MDOTypePtr& Class, UInt8 Id)
{
    MDObjectPtr Set = NewObject(Class);
    // Adds the InstanceUID child and fills it with the bytes of Id.
    SetBytes(Set->AddChild(Labels::InstanceUID, true), IdBytes(Id));
    return Set;
}

void SetRef(const MDObjectPtr& Property, UInt8 Id)
{
    // For a batch or array, a new element is appended and takes the id, so each call adds one more
    // reference; otherwise the property itself is overwritten.
    if (Property->GetContainerKind() == BATCH || Property->GetContainerKind() == ARRAY) {
        SetBytes(Property->AddChild(), IdBytes(Id));
    } else {
        SetBytes(Property, IdBytes(Id));
    }
}

PartitionPtr NewPartition(const UL& Key, UInt32 KAG, UInt32 BodySID, UInt32 IndexSID)
{
    FileDict();
    PartitionPtr Result(new Partition(Key));
    // Only these three values are set; the rest of the pack stays as the class builds it.
    Result->Object->SetUInt(Labels::KAGSize, KAG);
    Result->Object->SetUInt(Labels::BodySID, BodySID);
    Result->Object->SetUInt(Labels::IndexSID, IndexSID);
    return Result;
}

} // namespace test
} // namespace vevido

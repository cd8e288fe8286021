// The fixture dictionary of the file-layer tests: the partition packs, the
// primer pack, KLV fill, the random index pack and a few header-metadata
// sets with references, under the labels, names and tags the compiled-in
// dictionary gives them, with the real value traits. Built once per process;
// the compiled-in dictionary can take its place.
#pragma once

#include <string>

#include "core/DataChunk.h"
#include "core/Identifiers.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/MDObject.h"
#include "tests/support/TestDictionary.h"

namespace vevido {
namespace test {

struct FileDictionary {
    MDTypePtr UInt8, UInt16, UInt32, UInt64, Raw, UUID, Label, LabelBatch;
    MDTypePtr StrongRef, WeakRef, GlobalRef, StrongRefBatch;
    MDTypePtr LocalTagEntry, LocalTagEntryBatch, PartitionInfo, PartitionArrayType;

    MDOTypePtr KLVFill;
    // PartitionMetadata (a fixed pack) and the eleven kinds of partition
    // pack derived from it.
    MDOTypePtr PartitionMetadata;
    MDOTypePtr OpenHeader, ClosedHeader, OpenCompleteHeader, ClosedCompleteHeader;
    MDOTypePtr OpenBodyPartition, ClosedBodyPartition, OpenCompleteBodyPartition, ClosedCompleteBodyPartition;
    MDOTypePtr GenericStreamPartition, Footer, CompleteFooter;
    MDOTypePtr Primer;
    MDOTypePtr RandomIndexMetadata, RandomIndexMetadataV10;

    // InterchangeObject (2-byte tags and lengths): InstanceUID (0x3c0a,
    // reference target), GenerationUID (0x0102).
    MDOTypePtr InterchangeObject, InstanceUID;
    // Preface: OperationalPattern (0x3b09), EssenceContainers (0x3b0a),
    // Tracks (strong references, 0x7401).
    MDOTypePtr Preface, PrefaceTracks;
    // TestTrack: Segment (strong, 0x7201), Peer (weak, 0x7202), Parts
    // (strong batch, 0x7203), Number (UInt16, 0x7204), Global (global
    // reference, 0x7205).
    MDOTypePtr Track, Segment, Peer, Parts, Number, Global;
    // TestSequence: Length (UInt64, 0x7301), Blob (raw bytes, 0x7302).
    MDOTypePtr Sequence, SequenceLength, SequenceBlob;
    // TestOdd: raw-valued reference properties of any size: OddId (target,
    // 0x7501), OddWeak (weak, 0x7502), OddGlobal (global, 0x7503).
    MDOTypePtr Odd, OddId, OddWeak, OddGlobal;
    // IndexTableSegment: IndexSID (0x3f06), BodySID (0x3f07).
    MDOTypePtr IndexTableSegment;
};

// Built on first call.
const FileDictionary& FileDict();

// A new object of a class of the fixture.
MDObjectPtr NewObject(const MDOTypePtr& Class);
// A set with a new InstanceUID of the given last byte (others fixed), so
// that tests can name it.
MDObjectPtr NewSet(const MDOTypePtr& Class, UInt8 Id);
// The 16 bytes of that InstanceUID.
DataChunk IdBytes(UInt8 Id);
// Gives a 16-byte reference property (or a new element of a reference batch)
// the InstanceUID value of Id, without linking.
void SetRef(const MDObjectPtr& Property, UInt8 Id);
// Sets a value from its bytes.
void SetBytes(const MDObjectPtr& Object, const DataChunk& Value);

// A new partition of the kind of that key with KAGSize, BodySID and IndexSID
// set (the rest of the pack as the class builds it).
PartitionPtr NewPartition(const UL& Key, UInt32 KAG = 1, UInt32 BodySID = 0, UInt32 IndexSID = 0);

} // namespace test
} // namespace vevido

// The fixture dictionary of the value traits and KLV tests: the real traits,
// the dictionary's basic types with their labels, and classes of every
// container kind and key and length coding, built once per process.
#pragma once

#include <string>
#include <vector>

#include "core/DataChunk.h"
#include "mxf/objects/MDObject.h"
#include "tests/support/Bytes.h"
#include "tests/support/TestDictionary.h"

namespace vevido {
namespace test {

struct KLVDictionary {
    // Types with the traits the standard registration gives them.
    MDTypePtr Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64;
    MDTypePtr ISO7, UTF16;
    MDTypePtr UTF16String, ISO7String, StringArray, UInt8Array, Raw;
    MDTypePtr UUID, Label, UMID;
    MDTypePtr StrongRef, WeakRef, StrongRefBatch, StrongRefArray;
    MDTypePtr U16Array, U16Fixed, U16Batch, U16Var, LabelBatch, StringBatch;
    MDTypePtr Rational, Date, Time, TimeStamp, FlatStamp, Triple;
    MDTypePtr Layout, OtherLayout;   // enumerations over UInt8
    MDTypePtr Offsets, IndexEntry, IndexEntries, PartitionPair, PartitionPairs;

    // InterchangeObject (2-byte tags and lengths): InstanceUID, GenerationUID.
    MDOTypePtr Interchange, InstanceUID, GenerationUID;
    // Everything: a set derived from InterchangeObject with one item of each
    // traits family.
    MDOTypePtr All;
    MDOTypePtr Count, Text, Ratio, Values, Numbers, Children, Weak, Stamp, LabelItem, Big, Blob, Nested,
        LayoutItem, Names, Owner, Triples, Fixed, Chars, Small, LabelList, Texts, Bytes, Umid, Signed, Char, Unit,
        Wide, Short;
    // A set the nested reference holds in place: NestedTarget (InstanceUID,
    // Value UInt16).
    MDOTypePtr NestedTarget, NestedValue;
    // A length-prefixed pack (BER lengths): PackA (UInt16, default 00 07),
    // PackB (UInt32), PackText (UTF16String).
    MDOTypePtr Pack, PackA, PackB, PackText;
    // A fixed pack: PartitionArray (pairs of UInt32, UInt64, no header),
    // then Length (UInt32).
    MDOTypePtr FixedPack, PartitionArray, RipLength;
    // Sets of the other codings, each with items A (UInt16) and B (UInt32).
    MDOTypePtr OneByteSet, OidSet, ULSet, FourByteSet, LongSet, ByteLenSet;
    // An index table segment: SliceCount (UInt8), IndexEntryArray.
    MDOTypePtr Segment, SliceCount, EntryArray;
    // A set whose label leaves its coding open (byte 5 0x7f).
    MDOTypePtr OpenSet;
    // An item with a distinguished value (UInt64, ff..ff) and a default.
    MDOTypePtr Duration;
    // A plain set that is not an InterchangeObject.
    MDOTypePtr Plain, PlainValue;
};

// Built on first call.
const KLVDictionary& KLV();

// Chunk bytes as text, for comparisons.
std::string Hex(const DataChunk& Chunk);
std::string Hex(const DataChunkPtr& Chunk);

// A new object of a type (element or member value) or of a class.
MDObjectPtr Value(const MDTypePtr& Type);
MDObjectPtr Object(const MDOTypePtr& Class);

// The object read back from the KLV bytes of one top-level object: its key
// gives its class, then its value is read with the primer.
MDObjectPtr ReadBack(const DataChunkPtr& KLVBytes, PrimerPtr UsePrimer, UInt64* Consumed = nullptr);

// The label a class is keyed by.
inline const UL& Key(const MDOTypePtr& Class)
{
    return *Class->GetTypeUL();
}

} // namespace test
} // namespace vevido

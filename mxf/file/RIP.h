// The table of a file's partitions, ordered by the position of their packs:
// read from and written as the random index pack, rebuilt from the packs,
// and asked which partition holds a position of an essence stream.
#pragma once

#include <map>

#include "core/SmartPtr.h"
#include "core/Types.h"

namespace vevido {

class Partition;
typedef SmartPtr<Partition> PartitionPtr;

// One partition of the table.
class PartitionInfo : public RefCount<PartitionInfo> {
public:
    PartitionPtr ThePartition;  // the pack when read or written; null from a random index pack
    Int64 ByteOffset;           // position of the pack
    UInt32 BodySID;             // essence stream; 0 = none
    Int64 StreamOffset;         // exact stream position of the first essence byte; -1 = unknown
    Int64 EstStreamOffset;      // the same from the pack's BodyOffset or estimated; -1 = unknown
    Int64 EssenceStart;         // file position of the first essence byte; -1 = unknown

    PartitionInfo(PartitionPtr Part = nullptr, Int64 Offset = -1, UInt32 SID = 0);
    ~PartitionInfo() override;
};

typedef SmartPtr<PartitionInfo> PartitionInfoPtr;

// Entries by ByteOffset, ascending, one per position.
class RIP : public std::map<Int64, PartitionInfoPtr> {
public:
    // Counts the entries added and the packs read into entries by body
    // readers: what a reader remembers of the table's answers holds while
    // this count stays.
    UInt64 Changes = 0;

    // Enters a new entry, replacing any entry at Offset.
    PartitionInfoPtr AddPartition(PartitionPtr NewPartition, Int64 Offset, UInt32 BodySID);
    // The entry with the largest position below Position; null when none.
    PartitionInfoPtr FindPreviousPartition(Int64 Position);
    // The partition of essence stream BodySID holding StreamPosition, from
    // known and estimated stream offsets; null when none. With Same, also
    // the stream positions P with Same->From <= P < Same->Until that get
    // the same answer, for as long as the table, its entries, their packs
    // and the file stay as they are.
    struct Span {
        Int64 From;
        Int64 Until;
    };
    PartitionInfoPtr FindPartition(UInt32 BodySID, Int64 StreamPosition, Span* Same = nullptr);
};

} // namespace vevido

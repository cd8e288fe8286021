// The table of a file's partitions, ordered by the position of their packs:
// read from and written as the random index pack, rebuilt from the packs,
// and asked which partition holds a position of an essence stream.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <vector>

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
    Int64 EssenceStart;         // file position of the first essence byte; -1 = unknown

    PartitionInfo(PartitionPtr Part = nullptr, Int64 Offset = -1, UInt32 SID = 0);
    ~PartitionInfo() override;

    // What FindPartition takes from the pack, worked out once per pack (by
    // the table) rather than through the object model at every lookup.
    struct PackValues {
        PartitionPtr Of;          // the pack they were worked out from
        bool CountsFit = false;   // its header and index byte counts add up and fit in its file
        UInt32 KAG = 0;
        Int64 BodyOffset = 0;
        Int64 Counts = 0;         // HeaderByteCount + IndexByteCount, when they fit
        // Counts + the size of the pack's own encoding, worked out when an
        // estimate first needs it: encoding costs more than a seek.
        enum { Unknown, Known, TooLarge } OverheadIs = Unknown;
        Int64 Overhead = 0;
    };
    PackValues Values;
};

typedef SmartPtr<PartitionInfo> PartitionInfoPtr;

// Entries by ByteOffset, ascending, one per position.
//
// FindPartition keeps, for each BodySID asked, what the route its lookups
// take through the entries worked out, and extends it only as far as a
// lookup needs: a
// lookup where it holds is a binary search. Its answer depends on the
// entries alone, never on the lookups before it. What it kept of an entry
// and those after it is dropped when the entry is replaced (AddPartition)
// or gets a pack that says otherwise (SetPack), and all of it when the map
// is emptied or cut behind the table's back (its size tells). A pack or
// offset of an entry changed by hand once the entry was looked up past is
// not seen: change packs through SetPack, offsets through SetEssence.
class RIP : public std::map<Int64, PartitionInfoPtr> {
public:
    // Entries FindPartition has stepped through in this process, in every
    // table; tests count them.
    static std::atomic<UInt64> EntriesStepped;

    // Enters a new entry, replacing any entry at Offset.
    PartitionInfoPtr AddPartition(PartitionPtr NewPartition, Int64 Offset, UInt32 BodySID);
    // The entry with the largest position below Position; null when none.
    PartitionInfoPtr FindPreviousPartition(Int64 Position);
    // The partition of essence stream BodySID holding StreamPosition, from
    // known and estimated stream offsets; null when none.
    PartitionInfoPtr FindPartition(UInt32 BodySID, Int64 StreamPosition);
    // The first entry of stream BodySID whose stream position that lookup
    // estimated, or passed over, for want of its pack and of a known
    // offset, up to the entry that decided its answer; null when the
    // answer rests on packs and known offsets alone. Giving it its pack or
    // offset and asking again leads to the answer every pack would give.
    PartitionInfoPtr FirstUnknown(UInt32 BodySID, Int64 StreamPosition);
    // Makes Pack (null: none could be read) the pack of Entry, an entry of
    // this table.
    void SetPack(PartitionInfo& Entry, PartitionPtr Pack);
    // Makes Stream the exact stream offset of Entry's first essence byte,
    // which Essence (a file position) holds: a seek into the partition
    // then needs no pack.
    void SetEssence(PartitionInfo& Entry, Int64 Stream, Int64 Essence);

private:
    // The route at one entry of the stream that it reached: the entry is
    // accepted unless its stream position lies beyond the one asked.
    // Entries it passes over (byte counts or an estimate that do not fit)
    // have no step.
    struct Step {
        PartitionInfoPtr Entry;
        Int64 Stream;        // the entry's stream position
        Int64 Reach;         // the largest stream position compared so far, this one's included
        std::ptrdiff_t Pack; // the last step whose pack gave KAG and overhead; -1 none
    };
    struct Route {
        std::vector<Step> Steps;
        bool Complete = false; // the steps reach the table's last entry
        Int64 Unknown = -1;    // the first entry reached with neither pack nor known offset; -1 none
    };
    std::map<UInt32, Route> Routes;
    std::size_t KnownSize = 0;

    // Drops every route when the map changed behind the table's back.
    void CheckSize();
    // Drops the steps of entries at From and after it, of every route or
    // of BodySID's.
    void Forget(Int64 From);
    void Forget(UInt32 BodySID, Int64 From);
    // Goes on from the last step until a stream position beyond
    // StreamPosition or the table's end.
    void Extend(Route& R, UInt32 BodySID, Int64 StreamPosition);
    // BodySID's route reaching past StreamPosition (or the table's end), and
    // its first step beyond StreamPosition there.
    Route& Reached(UInt32 BodySID, Int64 StreamPosition, std::vector<Step>::iterator& Beyond);
};

} // namespace vevido

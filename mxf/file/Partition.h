// One partition: its pack object, the header-metadata sets that follow it
// with their references linked by InstanceUID, its index table segments and
// the position of its first essence.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <set>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/file/IndexTable.h"
#include "mxf/file/MXFFile.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/ObjectInterface.h"
#include "mxf/objects/Primer.h"

namespace vevido {

class MetadataPtr;

// Bytes a reader takes in one read of the file at a partition pack: the
// pack and what follows it, up to the first essence item of a body
// partition.
const std::size_t PackReadAhead = 0x1000;

// The fewest bytes a partition pack takes: its key, a length byte and the
// fixed fields before its list of essence containers. No partition starts
// closer than that after another.
const Int64 SmallestPartitionPack = 16 + 1 + 88;

// Where the parts of a partition lie, as its pack counts them: the header
// metadata starts past a fill item right after the pack, the index follows
// the metadata, the essence the index. -1 for a part whose place does not
// fit (a count below zero, a sum past every position, a fill whose length
// cannot be read). Places past the end of the file are the caller's to
// judge.
struct PartitionParts {
    Int64 Metadata = -1, Index = -1, Essence = -1;
};
// Of the partition whose pack's KLV ends at PackEnd, with those counts.
PartitionParts PartsAfterPack(MXFFile& File, Int64 PackEnd, Int64 HeaderBytes, Int64 IndexBytes);

class Partition : public ObjectInterface, public RefCount<Partition> {
public:
    // The primer read from this partition's header metadata; null until one
    // is read, and for partitions built in memory.
    PrimerPtr LocalPrimer;
    // Every registered set, in registration order.
    MDObjectList AllObjects;
    // The registered sets that no registered set references strongly.
    // Both lists are kept by AddMetadata and ClearMetadata: read them, but
    // change them only through those.
    MDObjectList TopLevelObjects;

protected:
    // Each registered set under its reference-target value; the first set
    // of a UUID stays.
    std::map<UUID, MDObjectPtr> TargetsByUID;
    // Reference sources whose target has not been registered yet, in the
    // order they were met.
    std::multimap<UUID, MDObjectPtr> UnmatchedRefs;

    // Strong links made between registered sets, both ways, so that a link
    // that would close a loop of owning references is refused.
    std::multimap<MDObject*, MDObject*> StrongTargetsOf;
    std::multimap<MDObject*, MDObject*> StrongOwnersOf;
    // The sets registered, so that a tree built in memory with a loop is
    // registered once.
    std::set<MDObject*> Registered;
    // Where each set stands in TopLevelObjects, so that taking one out does
    // not walk the list.
    std::map<MDObject*, MDObjectList::iterator> TopLevelPlace;

public:
    // Partitions alive in this process: tests see what readers keep.
    static std::atomic<Int64> Alive;

    // A new pack object of the class of that key.
    explicit Partition(const UL& BaseUL);
    explicit Partition(ULPtr BaseUL);
    ~Partition() override;

    // Forwarded to the pack object.
    Int64 GetLocation() const { return Object->GetLocation(); }
    UInt64 ReadValue(const UInt8* Buffer, UInt64 Size, PrimerPtr UsePrimer = nullptr)
    {
        return Object->ReadValue(Buffer, Size, UsePrimer);
    }

    // Registers Set and every set strongly linked from it.
    void AddMetadata(MDObjectPtr Set);
    void AddMetadata(ObjectInterface* Wrapper);
    void ClearMetadata();

    // Reads the header metadata after the pack (from the file the pack was
    // read from); returns the bytes it covers, the fill right after the
    // pack included. 0 when there is none.
    Int64 ReadMetadata();
    // Reads and parses Size bytes of header metadata from the file's current
    // position (a fill right at that position is passed over first).
    Int64 ReadMetadata(MXFFilePtr File, UInt64 Size);

    // The index table segments of the partition; never null.
    MDObjectListPtr ReadIndex();
    MDObjectListPtr ReadIndex(MXFFilePtr File, UInt64 Size);
    // As ReadIndex, handing each segment to Take as soon as it is read and
    // keeping none, so that a long index never lies in memory as objects
    // all at once.
    typedef std::function<void(const MDObjectPtr& Segment)> SegmentHandler;
    void ReadIndex(const SegmentHandler& Take);
    void ReadIndex(MXFFilePtr File, UInt64 Size, const SegmentHandler& Take);
    // Adds the segments to Table as they are read (IndexTable::AddSegment),
    // their index entries taken from the file's bytes with no object per
    // entry.
    void ReadIndex(const IndexTablePtr& Table);
    void ReadIndex(MXFFilePtr File, UInt64 Size, const IndexTablePtr& Table);

    // Positions the file at the first essence KLV of the partition.
    bool SeekEssence();
    // The position of the first KLV after any fill at Position, or 0 when a
    // partition pack or the random index pack comes first.
    Int64 FindEssenceStart(Int64 Position);

    // Loads the metadictionaries among the registered sets (only under
    // OptionLoadMetadict).
    bool LoadMetaDictionaries();

    // Wraps the Preface and everything under it, reading the header
    // metadata first when nothing is registered yet. Defined with the
    // structural-metadata wrappers (mxf_essence), whose users link it.
    MetadataPtr ParseMetadata();

    // The recursive steps of AddMetadata.
    void AddLinkedChildren(MDObjectPtr Object);
    void LinkChildReferences(MDObjectPtr Parent);

    // Reference sources still waiting for their target.
    const std::multimap<UUID, MDObjectPtr>& GetUnmatchedRefs() const { return UnmatchedRefs; }
    // The set registered under an InstanceUID value, or null.
    MDObjectPtr FindTarget(const UUID& Target) const;

protected:
    // Links Source (in a set Owner) to Target; a strong link that would
    // make Target own Owner again is reported and refused. True when linked.
    bool LinkReference(MDObjectPtr Source, MDObject* Target);
    // True when Owner is Target or Target already owns Owner through strong
    // links: then one more strong link Owner -> Target closes a loop.
    bool WouldLoop(MDObject* Owner, MDObject* Target);
    void RecordStrong(MDObject* Owner, MDObject* Target);
    // The nearest registered set holding a property (the property's own
    // set for a plain item).
    MDObject* OwnerOf(const MDObjectPtr& Property);
    void AddTopLevel(const MDObjectPtr& Set);
    void RemoveTopLevel(MDObject* Set);

    // The file and byte count of the partition's index, the file placed at
    // its start; null (reported where it is a fault) when there is none.
    MXFFilePtr SeekIndex(UInt64& Size);
    // Hands each segment read to Take; Entries, when given, takes their
    // index entry arrays as bytes.
    void ReadSegments(const MXFFilePtr& File, UInt64 Size, const SegmentHandler& Take, IndexEntryBytes* Entries);

    Partition(const Partition&) = delete;
    Partition& operator=(const Partition&) = delete;
};

typedef SmartPtr<Partition> PartitionPtr;

} // namespace vevido

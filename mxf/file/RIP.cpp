#include "mxf/file/RIP.h"

#include <limits>

#include "core/CheckedMath.h"
#include "core/DictLabels.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"

namespace vevido {

PartitionInfo::PartitionInfo(PartitionPtr Part, Int64 Offset, UInt32 SID)
    : ThePartition(Part), ByteOffset(Offset), BodySID(SID), StreamOffset(-1), EstStreamOffset(-1),
      EssenceStart(-1)
{
    Debug("Generating new PartitionInfo\n");
}

PartitionInfo::~PartitionInfo() {}

PartitionInfoPtr RIP::AddPartition(PartitionPtr NewPartition, Int64 Offset, UInt32 BodySID)
{
    Debug("Adding a partition to a RIP\n");
    PartitionInfoPtr Info(new PartitionInfo(NewPartition, Offset, BodySID));
    erase(Offset);
    insert(value_type(Offset, Info));
    ++Changes;
    return Info;
}

PartitionInfoPtr RIP::FindPreviousPartition(Int64 Position)
{
    iterator it = lower_bound(Position);
    if (it == begin()) return nullptr;
    --it;
    return it->second;
}

namespace {

// The pack's header and index byte counts, from the file, can be added and
// fit in the file it was read from: else no essence can follow them.
bool CountsFit(const MDObjectPtr& Pack)
{
    Int64 HeaderBytes = Pack->GetInt64(Labels::HeaderByteCount, 0);
    Int64 IndexBytes = Pack->GetInt64(Labels::IndexByteCount, 0);
    Int64 Sum;
    if (HeaderBytes < 0 || IndexBytes < 0 || !CheckedAdd(Sum, HeaderBytes, IndexBytes)) return false;
    MXFFilePtr File = Pack->GetParentFile();
    Int64 End = File ? File->GetEnd() : -1;
    return End < 0 || Sum <= End;
}

} // namespace

PartitionInfoPtr RIP::FindPartition(UInt32 BodySID, Int64 StreamPosition, Span* Same)
{
    // Entries are skipped or estimated whatever the position asked: the
    // answer changes only where one of the stream offsets compared with it
    // lies on the other side.
    Span Found{std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max()};
    auto Beyond = [&](Int64 Stream) {
        if (Stream > StreamPosition) {
            Found.Until = Stream;
            return true;
        }
        if (Stream > Found.From) Found.From = Stream;
        return false;
    };

    PartitionInfoPtr Last;
    Int64 LastPack = -1;        // C: the pack of the last accepted entry
    Int64 NextPack = -1;        // B: the first partition after it
    Int64 Stream = 0;           // D: the stream position reached
    Int64 Overhead = 0;         // O: bytes of the last pack read that are not essence
    MDObjectPtr OverheadOf;     // the pack O is still to be worked out for
    UInt32 KAG = 0;

    for (iterator it = begin(); it != end(); ++it) {
        PartitionInfoPtr Entry = it->second;
        if (NextPack == -1 && LastPack != -1) NextPack = Entry->ByteOffset;
        if (Entry->BodySID != BodySID) continue;

        if (Entry->StreamOffset != -1) {
            Stream = Entry->StreamOffset;
            if (Beyond(Stream)) break;
        } else if (Entry->ThePartition) {
            MDObjectPtr Pack = Entry->ThePartition->Object;
            // Byte counts that overflow, or pass the end of the file, leave
            // no room for essence in this partition.
            if (!CountsFit(Pack)) continue;
            KAG = Pack->GetUInt(Labels::KAGSize, 0);
            // Encoding the pack costs more than a seek: only an estimate
            // further on needs it.
            OverheadOf = Pack;
            Stream = Pack->GetInt64(Labels::BodyOffset, 0);
            Entry->EstStreamOffset = Stream;
            if (Beyond(Stream)) break;
        } else if (Last) {
            if (Entry->EstStreamOffset != -1) {
                Stream = Entry->EstStreamOffset;
            } else {
                // The partition before held its pack's overhead, aligned to
                // its grid with a fill of at least 17 bytes, and essence.
                if (OverheadOf) {
                    if (!CheckedAdd(Overhead, OverheadOf->GetInt64(Labels::HeaderByteCount, 0),
                                    OverheadOf->GetInt64(Labels::IndexByteCount, 0),
                                    static_cast<Int64>(OverheadOf->WriteObject()->Size)))
                        continue;
                    OverheadOf = nullptr;
                }
                Int64 Aligned = Overhead;
                if (KAG > 1) {
                    Int64 Rest = Overhead % KAG;
                    if (Rest != 0) {
                        Int64 Fill = KAG - Rest;
                        while (Fill < 17) Fill += KAG;
                        if (!CheckedAdd(Aligned, Overhead, Fill)) continue;
                    }
                }
                // Stream + (NextPack - LastPack) - Aligned; the positions
                // came from the file.
                Int64 Span, Estimate;
                if (!CheckedSub(Span, NextPack, LastPack) || !CheckedSub(Span, Span, Aligned) ||
                    !CheckedAdd(Estimate, Stream, Span))
                    continue;
                Stream = Estimate;
                Entry->EstStreamOffset = Stream;
            }
            if (Beyond(Stream)) break;
        } else {
            Stream = 0;
        }

        Last = Entry;
        LastPack = Entry->ByteOffset;
        NextPack = -1;
    }
    if (Same) *Same = Found;
    return Last;
}

} // namespace vevido

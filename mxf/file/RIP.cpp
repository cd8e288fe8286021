#include "mxf/file/RIP.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "core/CheckedMath.h"
#include "core/DictLabels.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"

namespace vevido {

PartitionInfo::PartitionInfo(PartitionPtr Part, Int64 Offset, UInt32 SID)
    : ThePartition(Part), ByteOffset(Offset), BodySID(SID), StreamOffset(-1), EssenceStart(-1)
{
    Debug("Generating new PartitionInfo\n");
}

PartitionInfo::~PartitionInfo() {}

std::atomic<UInt64> RIP::EntriesStepped{0};

PartitionInfoPtr RIP::AddPartition(PartitionPtr NewPartition, Int64 Offset, UInt32 BodySID)
{
    Debug("Adding a partition to a RIP\n");
    CheckSize();
    PartitionInfoPtr Info(new PartitionInfo(NewPartition, Offset, BodySID));
    erase(Offset);
    insert(value_type(Offset, Info));
    Forget(Offset);
    KnownSize = size();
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

// The entry's pack values, worked out when its pack is not the one they
// were worked out from.
const PartitionInfo::PackValues& ValuesOf(PartitionInfo& Entry)
{
    PartitionInfo::PackValues& V = Entry.Values;
    if (V.Of.GetPtr() == Entry.ThePartition.GetPtr()) return V;
    V = PartitionInfo::PackValues();
    V.Of = Entry.ThePartition;
    MDObjectPtr Pack = Entry.ThePartition->Object;
    // The byte counts, from the file, must add up and fit in the file the
    // pack was read from: else no essence can follow them.
    Int64 HeaderBytes = Pack->GetInt64(Labels::HeaderByteCount, 0);
    Int64 IndexBytes = Pack->GetInt64(Labels::IndexByteCount, 0);
    if (HeaderBytes >= 0 && IndexBytes >= 0 && CheckedAdd(V.Counts, HeaderBytes, IndexBytes)) {
        MXFFilePtr File = Pack->GetParentFile();
        Int64 End = File ? File->GetEnd() : -1;
        V.CountsFit = End < 0 || V.Counts <= End;
    }
    V.KAG = Pack->GetUInt(Labels::KAGSize, 0);
    V.BodyOffset = Pack->GetInt64(Labels::BodyOffset, 0);
    return V;
}

// The overhead of the entry's pack (values worked out): false when it does
// not fit.
bool OverheadOf(PartitionInfo& Entry, Int64& Overhead)
{
    PartitionInfo::PackValues& V = Entry.Values;
    if (V.OverheadIs == PartitionInfo::PackValues::Unknown) {
        Int64 Encoded = static_cast<Int64>(Entry.ThePartition->Object->WriteObject()->Size);
        V.OverheadIs = CheckedAdd(V.Overhead, V.Counts, Encoded) ? PartitionInfo::PackValues::Known
                                                                  : PartitionInfo::PackValues::TooLarge;
    }
    Overhead = V.Overhead;
    return V.OverheadIs == PartitionInfo::PackValues::Known;
}

} // namespace

void RIP::SetPack(PartitionInfo& Entry, PartitionPtr Pack)
{
    CheckSize();
    bool Same = !Entry.ThePartition && !Pack;
    if (Entry.ThePartition && Pack) {
        const PartitionInfo::PackValues Old = ValuesOf(Entry);
        Entry.ThePartition = Pack;
        const PartitionInfo::PackValues& New = ValuesOf(Entry);
        Same = Old.CountsFit == New.CountsFit && Old.KAG == New.KAG && Old.BodyOffset == New.BodyOffset &&
               Old.Counts == New.Counts;
        // An overhead a route took must be the same too.
        if (Same && Old.OverheadIs != PartitionInfo::PackValues::Unknown) {
            Int64 Overhead;
            Same = OverheadOf(Entry, Overhead) == (Old.OverheadIs == PartitionInfo::PackValues::Known) &&
                   Overhead == Old.Overhead;
        }
    }
    Entry.ThePartition = Pack;
    if (!Same) Forget(Entry.BodySID, Entry.ByteOffset);
}

void RIP::SetEssence(PartitionInfo& Entry, Int64 Stream, Int64 Essence)
{
    CheckSize();
    Entry.EssenceStart = Essence;
    if (Entry.StreamOffset == Stream) return;
    Entry.StreamOffset = Stream;
    Forget(Entry.BodySID, Entry.ByteOffset);
}

void RIP::CheckSize()
{
    if (size() == KnownSize) return;
    Routes.clear();
    KnownSize = size();
}

void RIP::Forget(Int64 From)
{
    for (auto& Entry : Routes) Forget(Entry.first, From);
}

void RIP::Forget(UInt32 BodySID, Int64 From)
{
    auto Found = Routes.find(BodySID);
    if (Found == Routes.end()) return;
    Route& R = Found->second;
    auto Cut = std::partition_point(R.Steps.begin(), R.Steps.end(),
                                    [From](const Step& S) { return S.Entry->ByteOffset < From; });
    R.Steps.erase(Cut, R.Steps.end());
    R.Complete = false;
    if (R.Unknown >= From) R.Unknown = -1;
}

RIP::Route& RIP::Reached(UInt32 BodySID, Int64 StreamPosition, std::vector<Step>::iterator& Beyond)
{
    CheckSize();
    Route& R = Routes[BodySID];
    if (!R.Complete && (R.Steps.empty() || R.Steps.back().Reach <= StreamPosition)) Extend(R, BodySID, StreamPosition);
    // The route ends at the first entry whose stream position lies beyond
    // the one asked.
    Beyond = std::partition_point(R.Steps.begin(), R.Steps.end(),
                                  [StreamPosition](const Step& S) { return S.Reach <= StreamPosition; });
    return R;
}

PartitionInfoPtr RIP::FindPartition(UInt32 BodySID, Int64 StreamPosition)
{
    std::vector<Step>::iterator Beyond;
    Route& R = Reached(BodySID, StreamPosition, Beyond);
    // The answer is the entry accepted before the first one beyond.
    if (Beyond == R.Steps.begin()) return nullptr;
    return std::prev(Beyond)->Entry;
}

PartitionInfoPtr RIP::FirstUnknown(UInt32 BodySID, Int64 StreamPosition)
{
    std::vector<Step>::iterator Beyond;
    const Route& R = Reached(BodySID, StreamPosition, Beyond);
    // Entries after the one that decided do not count.
    if (R.Unknown < 0 || (Beyond != R.Steps.end() && R.Unknown > Beyond->Entry->ByteOffset)) return nullptr;
    const_iterator Found = find(R.Unknown);
    return Found == end() ? nullptr : Found->second;
}

void RIP::Extend(Route& R, UInt32 BodySID, Int64 StreamPosition)
{
    const Int64 Lowest = std::numeric_limits<Int64>::min();
    iterator it = R.Steps.empty() ? begin() : upper_bound(R.Steps.back().Entry->ByteOffset);
    for (; it != end(); ++it) {
        EntriesStepped.fetch_add(1, std::memory_order_relaxed);
        PartitionInfo& Entry = *it->second;
        if (Entry.BodySID != BodySID) continue;

        const Step* Last = R.Steps.empty() ? nullptr : &R.Steps.back();
        Step Next{it->second, 0, Last ? Last->Reach : Lowest, Last ? Last->Pack : -1};
        bool Compared = true;
        if (Entry.StreamOffset != -1) {
            Next.Stream = Entry.StreamOffset;
        } else if (Entry.ThePartition) {
            const PartitionInfo::PackValues& V = ValuesOf(Entry);
            // Byte counts that overflow, or pass the end of the file, leave
            // no room for essence in this partition.
            if (!V.CountsFit) continue;
            Next.Stream = V.BodyOffset;
            Next.Pack = static_cast<std::ptrdiff_t>(R.Steps.size());
        } else if (Last) {
            if (R.Unknown < 0) R.Unknown = Entry.ByteOffset;
            // The partition before held the last pack's overhead, aligned
            // to its grid with a fill of at least 17 bytes, and essence up
            // to the next partition of any stream. Worked out anew at every
            // lookup, never read back: an estimate an earlier lookup wrote may
            // rest on packs read since, and the answer would then depend on
            // the lookups before it.
            Int64 Overhead = 0;
            UInt32 KAG = 0;
            if (Last->Pack >= 0) {
                PartitionInfo& Packed = *R.Steps[static_cast<std::size_t>(Last->Pack)].Entry;
                if (!OverheadOf(Packed, Overhead)) continue;
                KAG = Packed.Values.KAG;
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
            // Last stream position + (next partition - last pack) - Aligned;
            // the positions came from the file.
            const Int64 LastPack = Last->Entry->ByteOffset;
            const Int64 NextPack = upper_bound(LastPack)->first;
            Int64 Span, Estimate;
            if (!CheckedSub(Span, NextPack, LastPack) || !CheckedSub(Span, Span, Aligned) ||
                !CheckedAdd(Estimate, Last->Stream, Span))
                continue;
            Next.Stream = Estimate;
        } else {
            // The stream's first partition starts it, wherever asked.
            if (R.Unknown < 0) R.Unknown = Entry.ByteOffset;
            Next.Stream = 0;
            Compared = false;
        }

        if (Compared) Next.Reach = std::max(Next.Reach, Next.Stream);
        R.Steps.push_back(Next);
        if (Next.Reach > StreamPosition) return;
    }
    R.Complete = true;
}

} // namespace vevido

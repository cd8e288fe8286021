// What a stream's index claims, judged against its essence and its tracks:
// the segments of a constant-rate index (what they cover, their byte
// counts, a mix with variable-rate ones), the parts of an index the reader
// does not use (durations, edit rates, stream ids, delta entries, a start
// repeated, temporal offsets), and the delta entries of each frame read.
// Other readers trust those parts: where they lie, the index is named
// once.
#include "movie/mxf/InputFile.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ByteOrder.h"
#include "core/CheckedMath.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "movie/mxf/IndexWords.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/essence/TrackKinds.h"

namespace QelMxf {

namespace {

std::string rateText(const Rational& rate)
{
    return std::to_string(rate.Numerator) + "/" + std::to_string(rate.Denominator);
}

// The edit unit after the last a constant-rate set covers: one without a
// duration covers every edit unit from its start on.
Int64 coverEnd(const vevido::IndexSetClaims& set)
{
    Int64 end;
    if (!set.HasDuration || set.Duration <= 0 || !vevido::CheckedAdd(end, set.Start, set.Duration))
        return std::numeric_limits<Int64>::max();
    return end;
}

// The frames a constant rate's byte count places in its essence, named.
std::string placedWords(Int64 frames)
{
    return vevido::CountedNoun(frames, "whole frame", "whole frames") +
           " its edit unit byte count places in its essence";
}

// What the segments of an index, so many sets, cover: said before the
// frames they do.
const char* segmentsCover(std::size_t sets)
{
    return vevido::NounFor(sets, "its index table segment covers ", "its index table segments cover ");
}

// The most delta entries of a segment a frame's read checks: more than a
// frame holds elements.
const Int32 mostDeltasChecked = 64;

// Visits the entry of each edit unit once, in order, from the segments
// of an index (those of a believed one run from 0 on, and agree where they
// overlap): Visit(unit, its temporal offset, its segment), false to stop.
template<class Visit> void eachEntry(const vevido::IndexTable& table, Visit visit)
{
    if (table.EditUnitByteCount != 0 || table.IndexEntrySize < vevido::SliceOffsetsByte) return;
    const UInt64 size = static_cast<UInt64>(table.IndexEntrySize);
    Int64 next = 0;
    for (const auto& segmentAt : table.Segments) {
        if (!segmentAt.second) continue;
        const vevido::IndexSegment& segment = *segmentAt.second;
        const UInt64 entries = std::min<UInt64>(static_cast<UInt64>(std::max(segment.EntryCount, Int32(0))),
                                                segment.IndexEntries.Size / size);
        for (UInt64 i = 0; i < entries; ++i) {
            Int64 unit;
            if (!vevido::CheckedAdd(unit, segment.StartPosition, static_cast<Int64>(i))) break;
            if (unit < next) continue;
            next = unit + 1;
            if (!visit(unit, static_cast<Int8>(segment.IndexEntries.Data[i * size + vevido::TemporalOffsetByte]),
                       segment))
                return;
        }
    }
}

// The temporal offset the entry of edit unit n gives; 0 where the index
// holds no entry for it.
Int8 offsetOf(const vevido::IndexTable& table, Int64 n)
{
    auto segment = table.Segments.upper_bound(n);
    if (segment == table.Segments.begin() || !std::prev(segment)->second ||
        table.IndexEntrySize < vevido::SliceOffsetsByte)
        return 0;
    const vevido::IndexSegment& covering = *std::prev(segment)->second;
    const UInt64 i = static_cast<UInt64>(n - covering.StartPosition);
    const UInt64 size = static_cast<UInt64>(table.IndexEntrySize);
    if (i >= static_cast<UInt64>(std::max(covering.EntryCount, Int32(0))) ||
        (i + 1) * size > covering.IndexEntries.Size)
        return 0;
    return static_cast<Int8>(covering.IndexEntries.Data[i * size + vevido::TemporalOffsetByte]);
}

std::string offsetGiven(Int64 unit, int offset)
{
    return "frame " + std::to_string(unit) + "'s entry gives TemporalOffset " + std::to_string(offset);
}

// Where element 0 of the edit unit at pos lies (the lookup of sub-item 0
// answers the edit unit's own place): its delta entry added, in the slice
// it names. False where the entry holds no such slice.
bool firstElementAt(const vevido::IndexTable& table, const vevido::IndexSegment& segment, Int64 unit,
                    vevido::IndexPos& pos)
{
    if (segment.DeltaArray.empty()) return false;
    const vevido::DeltaEntry& delta = segment.DeltaArray.front();
    Int64 at = pos.StreamPosition;
    if (delta.Slice != 0) {
        const UInt64 offset =
            static_cast<UInt64>(unit - segment.StartPosition) * static_cast<UInt64>(table.IndexEntrySize) +
            vevido::SliceOffsetsByte + 4 * static_cast<UInt64>(delta.Slice - 1);
        if (delta.Slice > table.NSL || offset + 4 > segment.IndexEntries.Size ||
            !vevido::CheckedAdd(at, at, static_cast<Int64>(vevido::GetBE32(segment.IndexEntries.Data + offset))))
            return false;
    }
    if (!vevido::CheckedAdd(at, at, static_cast<Int64>(delta.GetElementDelta()))) return false;
    pos.StreamPosition = at;
    return true;
}

} // namespace

std::string InputFile::rateSegmentsDisagree(UInt32 indexSID) const
{
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second) return std::string();
    const std::vector<vevido::IndexSetClaims>& sets = found->second->SetClaims;
    const auto constant = std::find_if(sets.begin(), sets.end(),
                                       [](const vevido::IndexSetClaims& set) { return set.EditUnitByteCount != 0; });
    if (constant == sets.end()) return std::string();
    // A constant rate and entries of a variable one: each kind would place
    // the other's frames.
    const auto variable = std::find_if(sets.begin(), sets.end(),
                                       [](const vevido::IndexSetClaims& set) { return set.EditUnitByteCount == 0; });
    // Two sets of one start are told apart by where each stands: the
    // partition, and which set of it, where both stand in one.
    auto apart = [&](const vevido::IndexSetClaims& one, const vevido::IndexSetClaims& other, std::string& mine,
                     std::string& theirs) {
        mine.clear();
        theirs.clear();
        if (one.Start != other.Start) return;
        mine = setPlace(one.Location);
        theirs = setPlace(other.Location);
        if (mine.empty() || theirs.empty()) {
            mine.clear();
            theirs.clear();
            return;
        }
        if (mine == theirs) {
            auto nth = [&](Int64 location) {
                static const char* const ordinals[] = {"first", "second", "third"};
                std::size_t before = 0;
                for (const vevido::IndexSetClaims& set : sets)
                    before += set.Location < location && setPlace(set.Location) == mine;
                return before < 3 ? std::string(ordinals[before]) : "set " + std::to_string(before + 1);
            };
            const std::string where = mine.substr(3); // past "in "
            mine = "the " + nth(one.Location) + " set in " + where;
            theirs = "the " + nth(other.Location) + " set in " + where;
        }
        mine = " (" + mine + ")";
        theirs = " (" + theirs + ")";
    };
    std::string mine, theirs;
    if (variable != sets.end()) {
        const std::string rate =
            "a constant rate (" + vevido::CountedNoun(constant->EditUnitByteCount, "byte", "bytes") + " an edit unit)";
        const std::string entries = "entries at a variable rate";
        const bool constantFirst = constant->Start <= variable->Start;
        apart(constantFirst ? *constant : *variable, constantFirst ? *variable : *constant, mine, theirs);
        return segmentStartingAt(constantFirst ? constant->Start : variable->Start) + mine + " gives " +
               (constantFirst ? rate : entries) + ", its segment starting at edit unit " +
               std::to_string(constantFirst ? variable->Start : constant->Start) + theirs + " " +
               (constantFirst ? entries : rate);
    }
    // One byte count places every frame. Of two sets that both cover a
    // frame past 0, the words name the first they place apart.
    for (const vevido::IndexSetClaims& set : sets) {
        if (set.EditUnitByteCount == constant->EditUnitByteCount) continue;
        const Int64 first = std::max({set.Start, constant->Start, Int64(1)});
        Int64 one, other;
        apart(set, *constant, mine, theirs);
        if (first < coverEnd(set) && first < coverEnd(*constant) &&
            vevido::CheckedMul(one, first, set.EditUnitByteCount) &&
            vevido::CheckedMul(other, first, constant->EditUnitByteCount))
            return segmentStartingAt(set.Start) + mine + " places frame " + std::to_string(first) +
                   " at stream offset 0x" + vevido::Int64toHexString(one, 8) + " (an edit unit byte count of " +
                   std::to_string(set.EditUnitByteCount) + "), its segment starting at edit unit " +
                   std::to_string(constant->Start) + theirs + " at 0x" + vevido::Int64toHexString(other, 8) +
                   " (one of " + std::to_string(constant->EditUnitByteCount) + ")";
        return segmentStartingAt(set.Start) + mine + " gives an edit unit byte count of " +
               std::to_string(set.EditUnitByteCount) + ", its segment starting at edit unit " +
               std::to_string(constant->Start) + theirs + " one of " + std::to_string(constant->EditUnitByteCount);
    }

    // From frame 0 on, each starting where those before it end, as far as
    // the pictures the tracks name. Sets that overlap place the frames
    // they share alike; one without a duration covers every frame from
    // its start on.
    std::vector<const vevido::IndexSetClaims*> byStart;
    for (const vevido::IndexSetClaims& set : sets) byStart.push_back(&set);
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const vevido::IndexSetClaims* one, const vevido::IndexSetClaims* other) {
                         return one->Start < other->Start;
                     });
    // The frames they must cover: those the tracks name, where the byte
    // count places them in the essence, else the whole frames it places
    // there; all it places where the tracks name none. Sets that start
    // past those are named apart (unusedClaims): the frames before them
    // are all that is read.
    const NamedLength tracksName = namedLength();
    const Int64 named = tracksName.frames;
    auto placed = bytesPlace.find(indexSID);
    const Int64 essence = placed != bytesPlace.end() ? placed->second : -1;
    const Int64 bound = essence < 0 ? named : named > 0 ? std::min(named, essence) : essence;
    Int64 next = 0;
    bool open = false;
    for (const vevido::IndexSetClaims* set : byStart) {
        if (set == byStart.front() && set->Start != 0) return firstSegmentStartsAt(set->Start);
        if (open || (bound > 0 && set->Start >= bound)) break;
        if (set->Start > next)
            return segmentStartingAt(set->Start) + " leaves " + framesFromTo(next, set->Start - 1) + " out";
        next = std::max(next, coverEnd(*set));
        open = next == std::numeric_limits<Int64>::max();
    }
    if (open || next >= bound) return std::string();
    return std::string(segmentsCover(sets.size())) + framesFromTo(0, next - 1) + " of the " +
           (named > 0
                ? std::to_string(named) + (tracksName.byPictures ? " its picture tracks name" : " its tracks name")
                : placedWords(bound));
}

std::string InputFile::setPlace(Int64 location) const
{
    // The partition the set stands in: the last that starts before it.
    const vevido::RIP& table = file->FileRIP;
    auto after = table.upper_bound(location);
    if (location < 0 || after == table.begin()) return std::string();
    const Int64 pack = std::prev(after)->first;
    KeyAndLength head;
    if (!readHead(*file, pack, head) || !vevido::IsPartitionKey(head.key)) return std::string();
    switch (head.key[13]) {
    case 0x02:
        return "in the header partition";
    case 0x04:
        return "in the footer partition";
    default:
        return "in the body partition at 0x" + vevido::Int64toHexString(pack, 8);
    }
}

std::set<UInt32> InputFile::reorderedPictures(UInt32 bodySID, UInt32 indexSID) const
{
    std::set<UInt32> numbers;
    for (const auto& entry : tracks) {
        const PictureTrack* picture = dynamic_cast<const PictureTrack*>(entry.second.get());
        if (!picture || picture->bodySID != bodySID || picture->indexSID != indexSID) continue;
        try {
            const VideoDescriptor* video = dynamic_cast<const VideoDescriptor*>(picture->descriptor());
            if (video && video->codec() == CodecMPEG) numbers.insert(picture->trackNumber);
        } catch (const NullExc&) {
            // A track without a descriptor the mapping knows codes nothing.
        }
    }
    return numbers;
}

bool InputFile::offsetsReorder(UInt32 bodySID, UInt32 indexSID, std::string& claim) const
{
    claim.clear();
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second) return false;
    const vevido::IndexTable& table = *found->second;
    // The first entry that gives an offset; of a segment whose delta
    // entries reorder none of its elements, that is the lie.
    Int64 first = -1, stored = 0;
    int firstOffset = 0;
    bool everyUnit = true; // from 0 on, none left out
    eachEntry(table, [&](Int64 unit, Int8 offset, const vevido::IndexSegment& segment) {
        everyUnit = everyUnit && unit == stored++;
        if (offset == 0) return true;
        if (!segment.DeltaArray.empty() &&
            std::none_of(segment.DeltaArray.begin(), segment.DeltaArray.end(),
                         [](const vevido::DeltaEntry& delta) { return delta.PosTableIndex < 0; })) {
            claim = offsetGiven(unit, offset) + ", where no delta entry reorders an element";
            return false;
        }
        if (first < 0) {
            first = unit;
            firstOffset = offset;
        }
        return true;
    });
    if (!claim.empty() || first < 0) return false;
    // Of the codings here, only MPEG stores a picture out of the order
    // shown: every other codes each picture alone.
    if (reorderedPictures(bodySID, indexSID).empty()) {
        const bool pictures = std::any_of(tracks.begin(), tracks.end(), [&](const auto& entry) {
            const PictureTrack* picture = dynamic_cast<const PictureTrack*>(entry.second.get());
            return picture && picture->bodySID == bodySID && picture->indexSID == indexSID;
        });
        claim = offsetGiven(first, firstOffset) +
                (pictures ? ", where each of its pictures is coded alone" : ", where it holds no picture");
        return false;
    }
    // Frames without an entry are named otherwise.
    if (!everyUnit) return false;
    // A reordering shows each frame stored once, from a frame of its own.
    std::vector<Int64> shownAs(static_cast<std::size_t>(stored), -1);
    eachEntry(table, [&](Int64 unit, Int8 offset, const vevido::IndexSegment&) {
        const Int64 picture = unit + offset;
        if (picture < 0)
            claim = offsetGiven(unit, offset) + ", before the first frame stored";
        else if (picture >= stored)
            claim = offsetGiven(unit, offset) + ", past the " + std::to_string(stored) + " frames stored";
        if (!claim.empty()) return false;
        Int64& other = shownAs[static_cast<std::size_t>(picture)];
        if (other >= 0) {
            // Of the two, the entry that gives an offset is named.
            const bool mine = offset != 0;
            claim = offsetGiven(mine ? unit : other, mine ? offset : offsetOf(table, other)) +
                    ", which shows the picture stored as frame " + std::to_string(picture) + ", as frame " +
                    std::to_string(mine ? other : unit) + "'s entry does";
            return false;
        }
        other = unit;
        return true;
    });
    return claim.empty();
}

Int64 InputFile::pictureShown(Int64 n, UInt32 indexSID) const
{
    if (!reordering.count(indexSID)) return n;
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second) return n;
    const Int64 shown = n + offsetOf(*found->second, n);
    return shown >= 0 && shown < indexedUnits(*found->second) ? shown : n;
}

std::string InputFile::refusedEntries(UInt32 indexSID) const
{
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second) return std::string();
    for (const vevido::IndexSetClaims& set : found->second->SetClaims) {
        if (set.EditUnitByteCount != 0) continue;
        const Int64 size = 11 + 4 * Int64(set.SliceCount) + 8 * Int64(set.PosTableCount);
        const std::string counts = " gives SliceCount " + std::to_string(set.SliceCount) + " and PosTableCount " +
                                   std::to_string(set.PosTableCount);
        if (set.EntrySize >= 0 && set.EntriesCounted > 0 && set.EntrySize != size)
            return segmentStartingAt(set.Start) + counts + ", for entries of " + std::to_string(size) +
                   " bytes, and holds entries of " + std::to_string(set.EntrySize);
        if (set.OtherFormat) return segmentStartingAt(set.Start) + counts + ", other than its segments before it";
    }
    return std::string();
}

std::string InputFile::unusedClaims(UInt32 bodySID, UInt32 indexSID, const std::string& besides,
                                    const std::string* offsets) const
{
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second) return std::string();
    // The edit rates of the stream's tracks: the index's is one of them.
    std::vector<Rational> rates;
    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (source && source->bodySID == bodySID && source->indexSID == indexSID) rates.push_back(source->editRate());
    }
    enum Kind { Duration, Past, Entries, Rate, Ids, Deltas, Positions, Slices, Format, Repeat, Temporal, Kinds };
    std::string said[Kinds];
    const vevido::IndexTable& table = *found->second;
    // Of a constant rate, a duration that reaches past every track (past
    // the whole frames its byte count places in the essence, where they
    // name none), but for one that covers those frames exactly (beside a
    // set without one too), of the sets that start inside them; a set that
    // starts past both, or gives a duration below 0 (read as none), is a
    // lie of its own. Of a believed byte count, those frames are the
    // essence's, which no set claims past, whatever the tracks name: the
    // movie is no longer, and its length is named apart.
    const Int64 named = namedFrames();
    auto placed = bytesPlace.find(indexSID);
    const Int64 essence = placed != bytesPlace.end() ? placed->second : -1;
    const Int64 believed = essenceFrames.count(indexSID) && essence > 0 ? essence : -1;
    const Int64 frames = believed > 0 ? believed : std::max(named, essence);
    const bool tracksWords = named > 0 && believed < 0;
    const std::string past =
        tracksWords ? vevido::CountedNoun(named, "frame", "frames") + " its tracks name" : placedWords(frames);
    Int64 reach = 0;
    bool open = false; // a set without a duration covers every frame from its start on
    for (const vevido::IndexSetClaims& set : table.SetClaims) {
        if (set.EditUnitByteCount == 0) continue;
        const std::string segment = segmentStartingAt(set.Start);
        if (set.HasDuration && set.Duration < 0 && said[Duration].empty())
            said[Duration] = segment + " gives IndexDuration " + std::to_string(set.Duration) + ", below 0";
        if (frames > 0 && set.Start >= frames) {
            if (said[Past].empty()) said[Past] = segment + " starts past the " + past;
            continue;
        }
        const Int64 end = coverEnd(set);
        if (end != std::numeric_limits<Int64>::max())
            reach = std::max(reach, end);
        else
            open = true;
    }
    // Sets of durations beside one without, which covers the rest, claim
    // no length of their own short of the essence's.
    const bool reachesPast = believed > 0 ? reach > believed
                             : named > 0  ? reach > named && reach != essence && (!open || reach > essence)
                                          : reach > essence;
    if (table.EditUnitByteCount != 0 && reachesPast && essence != 0 && said[Duration].empty())
        said[Duration] =
            std::string(segmentsCover(table.SetClaims.size())) + framesFromTo(0, reach - 1) + ", past the " +
            (tracksWords ? std::to_string(named) + " its tracks name" : placedWords(believed > 0 ? believed : essence));
    // A delta entry that names a pos-table entry or a slice its entries
    // lack (of a constant rate, a slice past its set's SliceCount): a
    // lookup answers it without one, and a frame's read finds no place for
    // its element.
    const bool constant = table.EditUnitByteCount != 0;
    auto deltaFaults = [&](Int64 start, const std::vector<vevido::DeltaEntry>& deltas, Int32 slices) {
        auto entriesHold = [](Int32 count, const char* one, const char* many) {
            return count == 0 ? "no " + std::string(one) : vevido::CountedNoun(count, one, many);
        };
        for (std::size_t k = 0; k < deltas.size(); ++k) {
            const std::string entry = segmentStartingAt(start) + " gives delta entry " + std::to_string(k);
            if (deltas[k].PosTableIndex > table.NPE && said[Positions].empty())
                said[Positions] = entry + " PosTableIndex " + std::to_string(deltas[k].PosTableIndex) +
                                  ", where its entries hold " +
                                  entriesHold(table.NPE, "pos-table entry", "pos-table entries");
            if (deltas[k].Slice > slices && said[Slices].empty())
                said[Slices] =
                    entry + " Slice " + std::to_string(deltas[k].Slice) +
                    (constant ? " and SliceCount " + std::to_string(slices)
                              : ", where its entries hold " + entriesHold(slices, "slice offset", "slice offsets"));
        }
    };
    if (constant && !table.SetClaims.empty())
        deltaFaults(table.SetClaims.front().Start, table.DeltaArray, table.SetClaims.front().SliceCount);
    for (const auto& segment : table.Segments)
        if (segment.second) deltaFaults(segment.first, segment.second->DeltaArray, table.NSL);
    // Of each start, whether a set gave it entries, and whether one gave
    // it none.
    std::map<Int64, std::pair<bool, bool>> starts;
    for (const vevido::IndexSetClaims& set : table.SetClaims) {
        const std::string segment = segmentStartingAt(set.Start);
        const bool variable = set.EditUnitByteCount == 0;
        if (variable && set.HasDuration && set.EntriesCounted >= 0 && set.Duration != set.EntriesCounted &&
            said[Duration].empty())
            said[Duration] = segment + " gives IndexDuration " + std::to_string(set.Duration) + ", and counts " +
                             vevido::CountedNoun(set.EntriesCounted, "entry", "entries");
        // More entries than its bytes hold (of an array its set's 2-byte
        // length cannot give, the bytes after it are counted too).
        if (variable && set.EntriesCounted >= 0 && set.EntrySize > 0 && set.EntriesCounted > set.EntriesHeld &&
            said[Entries].empty())
            said[Entries] = segment + " counts " + vevido::CountedNoun(set.EntriesCounted, "entry", "entries") +
                            " of " + std::to_string(set.EntrySize) + " bytes, and holds " +
                            std::to_string(set.EntriesHeld);
        if (set.HasEditRate && !rates.empty() && said[Rate].empty() &&
            std::none_of(rates.begin(), rates.end(),
                         [&](const Rational& rate) { return sameRate(rate, set.EditRate); }))
            said[Rate] = segment + " gives IndexEditRate " + rateText(set.EditRate) +
                         ", where its tracks' edit rate is " + rateText(rates.front());
        if (((set.IndexSID >= 0 && set.IndexSID != Int64(indexSID)) ||
             (set.BodySID >= 0 && set.BodySID != Int64(bodySID))) &&
            said[Ids].empty())
            said[Ids] = segment + " gives IndexSID " + std::to_string(set.IndexSID) + " and BodySID " +
                        std::to_string(set.BodySID) + ", where its essence is index stream " +
                        std::to_string(indexSID) + " of body stream " + std::to_string(bodySID);
        if (set.DeltasCounted >= 0 && (set.DeltaSize != 6 || set.DeltasCounted != set.DeltasHeld) &&
            said[Deltas].empty())
            said[Deltas] = segment + " counts " +
                           vevido::CountedNoun(set.DeltasCounted, "delta entry", "delta entries") +
                           (set.DeltaSize == 6 ? "" : " of " + std::to_string(set.DeltaSize) + " bytes") +
                           ", and holds " + std::to_string(set.DeltasHeld) + (set.DeltaSize == 6 ? "" : " of 6");
        if (variable) {
            std::pair<bool, bool>& given = starts[set.Start];
            (set.EntriesCounted > 0 ? given.first : given.second) = true;
            if (given.first && given.second && said[Repeat].empty())
                said[Repeat] = repeatsTheStart(set.Start) + ", one of the two without entries";
        }
    }
    said[Format] = refusedEntries(indexSID);
    if (offsets)
        said[Temporal] = *offsets;
    else
        offsetsReorder(bodySID, indexSID, said[Temporal]);
    std::string claims;
    for (const std::string& claim : said)
        if (!claim.empty() && claim != besides) claims += (claims.empty() ? "" : ", and ") + claim;
    return claims;
}

void InputFile::sayIndexAside(UInt32 bodySID, UInt32 indexSID, const std::string& reason, const FramePlaces& places)
{
    indexNamed.insert(indexSID);
    // Claims held back are named with the lie that set the index aside:
    // one line for the index.
    std::string why = reason;
    auto trial = onTrial.find(indexSID);
    if (trial != onTrial.end()) {
        if (!trial->second.claims.empty()) why = trial->second.claims + ", and " + reason;
        onTrial.erase(trial);
    }
    vevido::Warning("The index of stream %u of the movie file disagrees with its essence: %s: %s\n",
                    static_cast<unsigned>(indexSID), why.c_str(), readFromBytes(bodySID, indexSID, places).c_str());
    lengthSaid(bodySID, indexSID, places.frames());
}

void InputFile::sayUnusedClaims(UInt32 indexSID, bool constantRate, const std::string& claims)
{
    if (claims.empty() || !indexNamed.insert(indexSID).second) return;
    vevido::Warning("The index of stream %u of the movie file disagrees with its essence: %s: the frames are read "
                    "where its %s\n",
                    static_cast<unsigned>(indexSID), claims.c_str(),
                    constantRate ? "edit unit byte count places them" : "entries place them");
}

void InputFile::putOnTrial(UInt32 indexSID, const std::string& claims)
{
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second || indexNamed.count(indexSID) || onTrial.count(indexSID)) return;
    const vevido::IndexTable& table = *found->second;
    const bool constantRate = table.EditUnitByteCount != 0;
    // A constant rate has no delta entries a frame's read could find lying.
    if (constantRate && claims.empty()) return;
    // The frames it places: of a variable rate, those its entries give;
    // of a constant rate, no more than the file could hold (a frame holds
    // an element: a key and a length at least).
    Int64 frames = duration();
    if (constantRate) {
        const Int64 fileEnd = file->GetEnd();
        if (fileEnd >= 0) frames = std::min(frames, fileEnd / std::max(Int64(table.EditUnitByteCount), Int64(17)) + 1);
    } else {
        frames = std::min(frames, indexedUnits(table));
    }
    if (frames <= 0) {
        sayUnusedClaims(indexSID, constantRate, claims);
        return;
    }
    IndexOnTrial& trial = onTrial[indexSID];
    trial.claims = claims;
    trial.constantRate = constantRate;
    trial.placed.assign(static_cast<std::size_t>(frames), false);
}

void InputFile::holdClaim(UInt32 indexSID, const std::string& claim)
{
    if (claim.empty() || indexNamed.count(indexSID)) return;
    auto trial = onTrial.find(indexSID);
    if (trial == onTrial.end()) {
        sayUnusedClaims(indexSID, false, claim);
        return;
    }
    // One claim of a frame's delta entries, beside those of the index.
    if (!trial->second.deltas) trial->second.claims += (trial->second.claims.empty() ? "" : ", and ") + claim;
    trial->second.deltas = true;
}

void InputFile::framePlaced(UInt32 indexSID, Int64 n)
{
    auto trial = onTrial.find(indexSID);
    if (trial == onTrial.end()) return;
    std::vector<bool>& placed = trial->second.placed;
    if (n < 0 || n >= static_cast<Int64>(placed.size()) || placed[static_cast<std::size_t>(n)]) return;
    placed[static_cast<std::size_t>(n)] = true;
    if (++trial->second.count < static_cast<Int64>(placed.size())) return;
    // Every frame lies where it places it: what it claims beside is all.
    const IndexOnTrial done = std::move(trial->second);
    onTrial.erase(trial);
    if (!done.claims.empty()) sayUnusedClaims(indexSID, done.constantRate, done.claims);
}

void InputFile::sayHeldClaims() noexcept
{
    try {
        vevido::MessageScope closing(said);
        for (const auto& trial : onTrial)
            if (!trial.second.claims.empty())
                sayUnusedClaims(trial.first, trial.second.constantRate, trial.second.claims);
    } catch (...) {
        // Words that cannot be made at closing are lost, not thrown.
    }
    onTrial.clear();
}

std::string InputFile::deltaClaim(Int64 n, const Frame& frame, const vevido::GCReader& items, const Extent& extent)
{
    if (!extent.indexed || extent.constantRate || indexNamed.count(extent.indexSID)) return std::string();
    // A frame read with its items amiss names that; an overrun never gets
    // here (checkEnd takes it for the index's lie).
    if (!items.LostPlaces.empty() || !handler->extra.empty()) return std::string();
    auto found = indexTables.find(extent.indexSID);
    if (found == indexTables.end() || !found->second) return std::string();
    vevido::IndexTable& table = *found->second;
    auto after = table.Segments.upper_bound(extent.unit);
    if (after == table.Segments.begin()) return std::string();
    const vevido::IndexSegment& segment = *std::prev(after)->second;
    const Int32 deltas = std::min(segment.DeltaCount, mostDeltasChecked);
    if (deltas <= 0) return std::string();

    // Where each of the stream's tracks has its element: one, whose length
    // holds.
    std::vector<Int64> starts;
    for (const auto& share : sharesOf(extent.bodySID, extent.indexSID)) {
        auto part = frame.parts.find(share.first);
        if (part == frame.parts.end() || !part->second || !part->second->klv || part->second->lengthLies ||
            !part->second->more.empty())
            return std::string();
        starts.push_back(part->second->klv->GetLocation());
    }

    // Each exact place is where the frame starts (its system item) or one
    // of its elements starts, after the place before it.
    const std::string frameWords = "frame " + std::to_string(n);
    std::string claim;
    std::size_t placed = 0;
    Int64 before = -1;
    vevido::IndexPos pos;
    for (Int32 k = 0; k < deltas && claim.empty(); ++k) {
        table.Lookup(pos, extent.unit, k, false);
        if (!pos.IsExact || pos.IsOtherEditUnit || pos.FoundEditUnit != extent.unit) continue;
        if (k == 0 && !firstElementAt(table, segment, extent.unit, pos)) continue;
        const Int64 at = reader->Locate(extent.bodySID, pos.StreamPosition);
        const bool element = std::find(starts.begin(), starts.end(), at) != starts.end();
        const std::string delta = "its delta entry " + std::to_string(k) + " places " + frameWords + "'s element " +
                                  std::to_string(k) + " at stream offset 0x" +
                                  vevido::Int64toHexString(pos.StreamPosition, 8);
        if (at < 0 || (!element && at != extent.at))
            claim = delta + ", where none of its elements starts";
        else if (at <= before)
            claim = delta + ", not after element " + std::to_string(k - 1) + "'s";
        before = at;
        placed += element ? 1 : 0;
    }
    // A delta entry of a slice the entries lack places no element: the
    // index's claims name it (unusedClaims).
    const std::vector<vevido::DeltaEntry>& deltaEntries = segment.DeltaArray;
    const auto checked =
        deltaEntries.begin() + static_cast<std::ptrdiff_t>(std::min(deltaEntries.size(), std::size_t(deltas)));
    const bool sliceLacking = std::any_of(deltaEntries.begin(), checked,
                                          [&](const vevido::DeltaEntry& delta) { return delta.Slice > table.NSL; });
    if (claim.empty() && placed < starts.size() && !sliceLacking)
        claim = "its delta entries place " + std::to_string(placed) + " of " + frameWords + "'s " +
                std::to_string(starts.size()) + " elements";
    return claim;
}

} // namespace QelMxf

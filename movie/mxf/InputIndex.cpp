// What the input file reads of a stream's index: where it places a frame,
// where its frames lie, read from the index in memory, and how a frame's
// read checks the essence against what the index promised.
#include "movie/mxf/InputFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/ByteOrder.h"
#include "core/CheckedMath.h"
#include "core/Exceptions.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "movie/mxf/IndexWords.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/file/KLVObject.h"

namespace QelMxf {

namespace {

// Is the answer the index gives for edit unit n (looked up as stored,
// never reordered) really about n? A constant-rate table answers any edit
// unit: it holds those below its duration (units, 0 when unknown).
bool answers(const vevido::IndexTable& table, const vevido::IndexPos& pos, Int64 n, Int64 units)
{
    if (pos.IsOtherEditUnit || pos.FoundEditUnit != n) return false;
    if (table.EditUnitByteCount != 0) return units <= 0 || n < units;
    // A variable-rate table answers edit units before its first segment,
    // or when it has none, with an empty position.
    auto it = table.Segments.upper_bound(n);
    return it != table.Segments.begin();
}

// Frame-wrapped essence gives every frame bytes of its own: an entry of a
// variable-rate table that does not lie after the one before would have
// its frame read from another frame's place.
std::string notAfter(Int64 unit, Int64 at, Int64 before)
{
    return "frame " + std::to_string(unit) + "'s entry (stream offset 0x" + vevido::Int64toHexString(at, 8) +
           ") does not lie after frame " + std::to_string(unit - 1) + "'s (0x" + vevido::Int64toHexString(before, 8) +
           ")";
}

// The stream offset of the entry of edit unit n, where the table holds
// one; -1 otherwise.
Int64 entryAt(vevido::IndexTable& table, Int64 n, Int64 units)
{
    vevido::IndexPos pos;
    if (n < 0) return -1;
    table.Lookup(pos, n, 0, false);
    return !pos.IsOtherEditUnit && pos.FoundEditUnit == n && answers(table, pos, n, units) ? pos.StreamPosition : -1;
}

// Of the frames from..to-1, held by segment one and by segment other (which
// starts at from), the words after other's that name the first whose
// entries differ; empty where they are the same.
std::string sharedEntriesDiffer(const vevido::IndexSegment& one, const vevido::IndexSegment& other, Int64 from,
                                Int64 to, std::size_t size)
{
    const Int64 skip = from - one.StartPosition;
    for (Int64 f = from; f < to; ++f) {
        const UInt64 at = static_cast<UInt64>(skip + (f - from)) * size, mine = static_cast<UInt64>(f - from) * size;
        if (at + size > one.IndexEntries.Size || mine + size > other.IndexEntries.Size) return std::string();
        const UInt8* first = one.IndexEntries.Data + at;
        const UInt8* second = other.IndexEntries.Data + mine;
        if (std::memcmp(first, second, size) == 0) continue;
        const Int64 place = static_cast<Int64>(vevido::GetBE64(second + vevido::StreamOffsetByte));
        const Int64 before = static_cast<Int64>(vevido::GetBE64(first + vevido::StreamOffsetByte));
        return " gives frame " + std::to_string(f) + " another entry than its segment starting at edit unit " +
               std::to_string(one.StartPosition) +
               (place != before ? " (stream offset 0x" + vevido::Int64toHexString(place, 8) + ", for 0x" +
                                      vevido::Int64toHexString(before, 8) + ")"
                                : std::string(" (other flags or offsets)"));
    }
    return std::string();
}

// The most items followed from the place of the edit unit before a
// frame's to the frame's place: more than a frame holds.
const int mostItemsFollowed = 1024;
// The most of those items' bytes read ahead in one read.
const Int64 wholeFrameAhead = Int64(64) << 10;

} // namespace

std::string InputFile::segmentsDisagree(UInt32 indexSID) const
{
    const std::string rates = rateSegmentsDisagree(indexSID);
    if (!rates.empty()) return rates;
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second || found->second->EditUnitByteCount != 0) return std::string();
    // Two sets of one start that give other entries for the same frames:
    // either may be the one that lies.
    for (const vevido::IndexSetClaims& set : found->second->SetClaims)
        if (set.OtherEntries) return repeatsTheStart(set.Start) + ", with other entries";
    // The segments run from frame 0 on, each starting where the one before
    // ends, or inside one before it, giving the frames both hold the same
    // entries. The entries of one that starts elsewhere are looked up for
    // other frames than theirs: those a segment's start leaves out or
    // gives other entries would be found in the wrong segment, or in none.
    const vevido::IndexTable& table = *found->second;
    // An entry holds its fields before the slice offsets at least.
    const std::size_t size = static_cast<std::size_t>(std::max(table.IndexEntrySize, Int32(vevido::SliceOffsetsByte)));
    Int64 next = 0;
    const vevido::IndexSegment* reach = nullptr; // of those before, the one that ends last
    for (auto segmentAt = table.Segments.begin(); segmentAt != table.Segments.end(); ++segmentAt) {
        const Int64 start = segmentAt->first;
        const vevido::IndexSegment* segment = segmentAt->second.GetPtr();
        const Int64 count = segment ? segmentAt->second->EntryCount : 0;
        const std::string words = segmentStartingAt(start);
        if (segmentAt == table.Segments.begin() && start != 0) return firstSegmentStartsAt(start);
        if (start > next) return words + " leaves " + framesFromTo(next, start - 1) + " without an entry";
        Int64 end;
        if (!vevido::CheckedAdd(end, start, std::max(count, Int64(0))))
            return words + " holds entries past the last edit unit";
        if (start < next && reach && count > 0) {
            const std::string other = sharedEntriesDiffer(*reach, *segment, start, std::min(end, next), size);
            if (!other.empty()) return words + other;
        }
        if (end > next) {
            next = end;
            reach = segment;
        }
    }
    return std::string();
}

void InputFile::dropCoveredSegments(UInt32 indexSID)
{
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second || found->second->EditUnitByteCount != 0) return;
    // A lookup takes the segment that starts last at or before its frame:
    // one that ends inside another would answer for frames it lacks.
    auto& segments = found->second->Segments;
    Int64 next = std::numeric_limits<Int64>::min();
    for (auto segmentAt = segments.begin(); segmentAt != segments.end();) {
        Int64 end;
        if (!segmentAt->second ||
            !vevido::CheckedAdd(end, segmentAt->first, Int64(std::max(segmentAt->second->EntryCount, Int32(0)))))
            end = segmentAt->first;
        if (end <= next) {
            segmentAt = segments.erase(segmentAt);
            continue;
        }
        next = end;
        ++segmentAt;
    }
}

Int64 InputFile::constantRateFrames(UInt32 bodySID, UInt32 indexSID, Int64 upTo)
{
    auto found = indexTables.find(indexSID);
    if (upTo <= 0 || found == indexTables.end() || !found->second || found->second->EditUnitByteCount == 0)
        return upTo;
    if (!reader) reader = new vevido::BodyReader(file);
    const Int64 step = found->second->EditUnitByteCount;
    // Frame k is whole where the stream holds its last byte; the stream's
    // bytes run on from 0, so the whole frames are those before the first
    // that is not.
    auto whole = [&](Int64 k) {
        Int64 last;
        return vevido::CheckedMul(last, k + 1, step) && reader->Locate(bodySID, last - 1) >= 0;
    };
    if (whole(upTo - 1)) return upTo;
    Int64 low = 0, high = upTo - 1; // frame high is not whole
    while (low < high) {
        const Int64 middle = low + (high - low) / 2;
        if (whole(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool InputFile::indexedPlaces(UInt32 bodySID, UInt32 indexSID, Int64 count, const std::vector<Int32>& subItems,
                              std::vector<Int64>& starts, std::vector<std::vector<Int64>>& elements)
{
    vevido::MessageScope reading(said);
    starts.clear();
    elements.assign(subItems.size(), std::vector<Int64>());
    auto found = indexTables.find(indexSID);
    if (walked.count({bodySID, indexSID}) || found == indexTables.end() || !found->second ||
        found->second->EditUnitByteCount != 0)
        return false;
    vevido::IndexTable& table = *found->second;
    if (!reader) reader = new vevido::BodyReader(file);

    // The checks getFrame makes of each frame's entry, in the same order;
    // the lists grow only by entries the index holds. Each frame is its
    // content package as stored: a picture stored out of the order shown
    // is another frame's element, its sound the frame's own.
    vevido::IndexPos pos, element;
    for (Int64 n = 0; n < count; ++n) {
        table.Lookup(pos, n, 0, false);
        if (!answers(table, pos, n, 0)) throw InputExc("Frame not in index");
        // Where the entries disagree with the essence, its bytes decide.
        std::string why;
        if (n > 0 && pos.StreamPosition <= starts.back())
            why = notAfter(n, pos.StreamPosition, starts.back());
        else if (reader->Locate(bodySID, pos.StreamPosition) < 0)
            why = "frame " + std::to_string(n) + "'s entry (stream offset 0x" +
                  vevido::Int64toHexString(pos.StreamPosition, 8) + ") lies where the file holds no essence";
        if (!why.empty()) {
            setIndexAside(bodySID, indexSID, why);
            starts.clear();
            elements.assign(subItems.size(), std::vector<Int64>());
            return false;
        }
        starts.push_back(pos.StreamPosition);
        for (std::size_t i = 0; i < subItems.size(); ++i) {
            table.Lookup(element, n, subItems[i], false);
            const bool exact = element.IsExact && !element.IsOtherEditUnit && element.FoundEditUnit == n;
            elements[i].push_back(exact ? element.StreamPosition : -1);
        }
    }
    return true;
}

Int64 InputFile::frameBytes(Int64 n, UInt32 bodySID, UInt32 indexSID)
{
    vevido::MessageScope reading(said);
    if (n < 0) return -1;
    auto found = walked.find({bodySID, indexSID});
    if (found != walked.end()) {
        const FramePlaces& places = found->second;
        if (n >= places.frames()) return -1;
        const std::size_t i = static_cast<std::size_t>(n);
        return places.places[i + 1] - places.places[i];
    }
    auto indexed = indexTables.find(indexSID);
    if (indexed == indexTables.end() || !indexed->second) return -1;
    vevido::IndexTable& table = *indexed->second;
    if (table.EditUnitByteCount != 0) return table.EditUnitByteCount > 0 ? table.EditUnitByteCount : -1;
    // As the frame's read finds its end (locateIndexed), from the index
    // alone: where the next edit unit starts.
    vevido::IndexPos pos, next;
    table.Lookup(pos, n, 0, false);
    Int64 nextUnit = 0;
    if (!answers(table, pos, n, 0) || !vevido::CheckedAdd(nextUnit, pos.FoundEditUnit, 1)) return -1;
    table.Lookup(next, nextUnit, 0, false);
    if (next.IsOtherEditUnit || next.FoundEditUnit != nextUnit || !answers(table, next, nextUnit, 0) ||
        next.StreamPosition <= pos.StreamPosition)
        return -1;
    Int64 span = 0;
    return vevido::CheckedSub(span, next.StreamPosition, pos.StreamPosition) ? span : -1;
}

InputFile::Extent InputFile::locateIndexed(Int64 n, UInt32 bodySID, UInt32 indexSID)
{
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second) throw NoImplExc("Non-index seek unimplemented.");
    vevido::IndexTable& table = *found->second;

    // Only a constant-rate table needs the duration: its own, else the
    // frames its byte count places in the essence (else its tracks'), and
    // never past those (opening names one that reaches past).
    Int64 units = 0;
    if (table.EditUnitByteCount != 0) {
        auto counted = essenceFrames.find(indexSID);
        const Int64 bound = counted != essenceFrames.end() && counted->second > 0 ? counted->second : namedFrames();
        units = table.CBRDuration > 0 && (bound <= 0 || table.CBRDuration < bound) ? table.CBRDuration : bound;
    }
    vevido::IndexPos pos;
    table.Lookup(pos, n, 0, false);
    if (!answers(table, pos, n, units)) throw InputExc("Frame not in index");

    Extent extent;
    extent.indexed = true;
    extent.bodySID = bodySID;
    extent.indexSID = indexSID;
    extent.unit = pos.FoundEditUnit;
    extent.offset = pos.StreamPosition;
    extent.constantRate = table.EditUnitByteCount != 0;
    // The entries before and after the frame's, as the byte count or the
    // table gives them: in order, or the index lies. The frame's elements
    // never lie beyond the next edit unit's place.
    const Int64 step = table.EditUnitByteCount;
    Int64 next = -1;
    if (extent.constantRate) {
        if (!vevido::CheckedAdd(next, extent.offset, step)) next = -1;
        if (extent.unit > 0 && !vevido::CheckedSub(extent.before, extent.offset, step)) extent.before = -1;
    } else {
        next = entryAt(table, extent.unit + 1, units);
        extent.before = entryAt(table, extent.unit - 1, units);
        if (extent.before >= 0 && extent.offset <= extent.before)
            throw IndexDisagrees(notAfter(extent.unit, extent.offset, extent.before));
        if (next >= 0 && next <= extent.offset) throw IndexDisagrees(notAfter(extent.unit + 1, next, extent.offset));
    }
    if (extent.unit == 0) extent.before = 0;
    extent.next = next;

    // Frames never share bytes: this frame's read ends where the next
    // frame's read begins, found as that read finds it.
    const Int64 nextAt = next >= 0 ? reader->Locate(bodySID, next) : -1;
    if (next >= 0 && nextAt < 0 && !extent.constantRate)
        throw IndexDisagrees("frame " + std::to_string(extent.unit + 1) + "'s entry (stream offset 0x" +
                             vevido::Int64toHexString(next, 8) + ") lies where the file holds no essence");
    extent.limit = packBefore(nextAt);
    extent.at = reader->Seek(bodySID, pos.StreamPosition);
    if (extent.at < 0) {
        if (extent.constantRate && clipWrappedStream(bodySID, indexSID)) throw InputExc("Couldn't find frame in file");
        throw IndexDisagrees(entryOf(extent) + " lies where the file holds no essence");
    }
    return extent;
}

std::string InputFile::entryOf(const Extent& extent)
{
    return "frame " + std::to_string(extent.unit) + "'s entry (stream offset 0x" +
           vevido::Int64toHexString(extent.offset, 8) + ")";
}

Int64 InputFile::essenceBefore(UInt32 bodySID, Int64 upTo)
{
    Int64 at = reader->Locate(bodySID, 0);
    KeyAndLength head;
    // Each pass moves on by a whole item.
    for (int i = 0; i < mostItemsFollowed && at >= 0 && at < upTo; ++i) {
        if (!readHead(*file, at, head) || vevido::IsPartitionKey(head.key)) return -1;
        if (vevido::GetGCElementKindOfKey(head.key).IsValid || vevido::IsGCSystemItemKeyOf(head.key)) return at;
        if (!vevido::CheckedAdd(at, at, head.size)) return -1;
    }
    return -1;
}

void InputFile::checkPlace(const Extent& extent, const UInt8* key)
{
    // Where a constant-rate index points into an element (clip-wrapped
    // essence), the frame has no elements of its own.
    if (!key && extent.constantRate && clipWrappedStream(extent.bodySID, extent.indexSID))
        throw InputExc("Frame is not a whole essence element");
    // Frame 0 starts at the stream's first essence item: nothing but fill
    // lies before its place.
    if (extent.unit == 0 && extent.offset > 0) {
        const Int64 first = essenceBefore(extent.bodySID, extent.at);
        if (first >= 0)
            throw IndexDisagrees(entryOf(extent) + " places it at 0x" + vevido::Int64toHexString(extent.at, 8) +
                                 ", past the stream's first essence item, at 0x" + vevido::Int64toHexString(first, 8));
    }
    // A fill at the place holds the place of an element the frame lacks,
    // unless a picture follows it: then it is the fill before the frame.
    // Of the fill that holds a place, the item after it is what the frame
    // begins with.
    KeyAndLength after;
    if (key && vevido::IsFillKey(key)) {
        Int64 at = extent.at;
        for (int i = 0; i < mostItemsFollowed && readHead(*file, at, after) && vevido::IsFillKey(after.key); ++i)
            if (!vevido::CheckedAdd(at, at, after.size)) break;
        key = at > extent.at && readHead(*file, at, after) && !vevido::IsFillKey(after.key) ? after.key : nullptr;
        const auto part =
            key && vevido::GetGCElementKindOfKey(key).IsValid ? parts.find(vevido::GetBE32(key + 12)) : parts.end();
        if (part != parts.end() && part->second.picture)
            throw IndexDisagrees(entryOf(extent) + " places it at 0x" + vevido::Int64toHexString(extent.at, 8) +
                                 ", a fill item before its first element, at 0x" + vevido::Int64toHexString(at, 8));
    }
    // A place that begins no key, or begins an element that would go on
    // with a package (sound, in a movie of pictures), is where the frame
    // starts only where the items before it lead there. Elsewhere the
    // essence is damaged there, not the index: the read goes on from the
    // next key.
    bool suspect = !key;
    if (key && vevido::GetGCElementKindOfKey(key).IsValid) {
        const auto part = parts.find(vevido::GetBE32(key + 12));
        const bool pictures =
            std::any_of(parts.begin(), parts.end(), [](const auto& share) { return share.second.picture; });
        suspect = part != parts.end() && !part->second.picture && pictures;
    }
    if (!suspect) return;
    // Of a constant-rate index, the byte count itself: frame 0's items
    // lead to where it places frame 1.
    if (extent.constantRate && extent.unit > 0) {
        const Int64 step = extent.next - extent.offset;
        if (!itemsLeadTo(extent.bodySID, 0, step))
            throw IndexDisagrees(entryOf(extent) + ": frame 0's elements do not end where its edit unit byte count (" +
                                 std::to_string(step) + ") places frame 1");
    } else if (!itemsLeadTo(extent.bodySID, extent.before, extent.offset)) {
        throw IndexDisagrees(entryOf(extent) + " places it at 0x" + vevido::Int64toHexString(extent.at, 8) +
                             ", where no frame's first item starts");
    }
}

void InputFile::checkEnd(const Extent& extent, bool inside)
{
    const std::string end =
        extent.constantRate
            ? "its elements do not end where its edit unit byte count places the next frame (stream offset 0x" +
                  vevido::Int64toHexString(extent.next, 8) + ")"
            : "its elements do not end where frame " + std::to_string(extent.unit + 1) +
                  "'s entry places it (stream offset 0x" + vevido::Int64toHexString(extent.next, 8) + ")";
    if (inside) {
        if (extent.constantRate && clipWrappedStream(extent.bodySID, extent.indexSID))
            throw InputExc("Frame is not a whole essence element");
        throw IndexDisagrees(entryOf(extent) + ": " + end);
    }
    // Elements that make two frames before the end the index gives the
    // frame (movie/mxf/ContentPackage.h OneFrame).
    if (handler->overrun >= 0) throw IndexDisagrees(entryOf(extent) + ": " + end);
    // The element at that end would go on with the frame: sound of a
    // track whose share the frame has not had.
    if (extent.limit < 0 || reader->Stopped() != vevido::BodyReader::AtLimit) return;
    KeyAndLength head;
    if (!readHead(*file, extent.limit, head) || !vevido::GetGCElementKindOfKey(head.key).IsValid) return;
    const UInt32 number = vevido::GetBE32(head.key + 12);
    const auto part = parts.find(number);
    if (part != parts.end() && !part->second.picture && handler->goesOn(number, head.length))
        throw IndexDisagrees(entryOf(extent) + ": " + end);
}

bool InputFile::itemsLeadTo(UInt32 bodySID, Int64 from, Int64 to)
{
    Int64 at = reader->Locate(bodySID, from);
    const Int64 place = reader->Locate(bodySID, to);
    if (at < 0 || place < 0 || at >= place) return true;
    // One frame's bytes, or the first of them: the items' keys and lengths.
    ReadAheadScope ahead(*file);
    file->ReadAhead(at, static_cast<std::size_t>(std::min(place - at + Int64(keyAndLengthMost), wholeFrameAhead)));
    OneFrame taken(parts);
    KeyAndLength head;
    // Each pass moves on by a whole item.
    for (int i = 0; i < mostItemsFollowed && at < place; ++i) {
        if (!readHead(*file, at, head) || vevido::IsPartitionKey(head.key)) return true;
        const UInt32 number = vevido::GetBE32(head.key + 12);
        // Two frames before the place.
        if (vevido::GetGCElementKindOfKey(head.key).IsValid && parts.count(number) && !taken.take(number, head.length))
            return false;
        if (!vevido::CheckedAdd(at, at, head.size)) return true;
    }
    if (at < place) return true;
    if (at > place) return false;
    // The item at the place starts a package.
    if (!readHead(*file, at, head) || !vevido::GetGCElementKindOfKey(head.key).IsValid) return true;
    const UInt32 number = vevido::GetBE32(head.key + 12);
    return !parts.count(number) || !taken.goesOn(number, head.length);
}

} // namespace QelMxf

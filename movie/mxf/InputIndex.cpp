// What the input file reads of a stream's index: where it places a frame,
// and where its frames lie, read from the index in memory.
#include "movie/mxf/InputFile.h"

#include <string>

#include "core/CheckedMath.h"
#include "core/Exceptions.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "mxf/essence/BodyReader.h"

namespace QelMxf {

namespace {

// Is the answer the index gives for edit unit n really about n? A
// constant-rate table answers any edit unit: it holds those below its
// duration (units, 0 when unknown).
bool answers(const vevido::IndexTable& table, const vevido::IndexPos& pos, Int64 n, Int64 units)
{
    if (pos.IsOtherEditUnit) return false;
    if (pos.FoundEditUnit - pos.TemporalOffset != n) return false;
    if (table.EditUnitByteCount != 0) return units <= 0 || n < units;
    // A variable-rate table answers edit units before its first segment,
    // or when it has none, with an empty position.
    auto it = table.Segments.upper_bound(n);
    return it != table.Segments.begin();
}

// Frame-wrapped essence gives every frame bytes of its own: an entry of a
// variable-rate table that does not lie after the one before would have
// its frame read from another frame's place.
[[noreturn]] void entryNotAfter(Int64 unit, Int64 at, Int64 before)
{
    throw InputExc("Frame " + std::to_string(unit) + "'s index entry (stream offset 0x" +
                   vevido::Int64toHexString(at, 8) + ") does not lie after frame " + std::to_string(unit - 1) +
                   "'s (0x" + vevido::Int64toHexString(before, 8) + ")");
}

void checkFollows(vevido::IndexTable& table, const vevido::IndexPos& pos, Int64 units)
{
    if (pos.FoundEditUnit <= 0) return;
    const Int64 before = pos.FoundEditUnit - 1;
    vevido::IndexPos previous;
    table.Lookup(previous, before, 0, false);
    if (!previous.IsOtherEditUnit && previous.FoundEditUnit == before && answers(table, previous, before, units) &&
        pos.StreamPosition <= previous.StreamPosition)
        entryNotAfter(pos.FoundEditUnit, pos.StreamPosition, previous.StreamPosition);
}

} // namespace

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

    // The checks getFrame makes of each frame's entry, in the same order
    // (of frames the index does not reorder, the entry before is the one
    // looked up before); the lists grow only by entries the index holds.
    vevido::IndexPos pos, element;
    for (Int64 n = 0; n < count; ++n) {
        table.Lookup(pos, n, 0, true);
        if (!answers(table, pos, n, 0)) throw InputExc("Frame not in index");
        if (pos.FoundEditUnit != n) {
            starts.clear();
            elements.assign(subItems.size(), std::vector<Int64>());
            return false;
        }
        if (n > 0 && pos.StreamPosition <= starts.back()) entryNotAfter(n, pos.StreamPosition, starts.back());
        if (reader->Locate(bodySID, pos.StreamPosition) < 0) throw InputExc("Couldn't find frame in file");
        starts.push_back(pos.StreamPosition);
        for (std::size_t i = 0; i < subItems.size(); ++i) {
            table.Lookup(element, n, subItems[i], true);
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
    table.Lookup(pos, n, 0, true);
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
    const vevido::IndexTable& table = *found->second;

    // Only a constant-rate table needs the duration: its own, else its
    // tracks'.
    const Int64 units = table.EditUnitByteCount == 0 ? 0
                        : table.CBRDuration > 0      ? table.CBRDuration
                                                     : tracksDuration(indexSID);
    vevido::IndexPos pos;
    found->second->Lookup(pos, n, 0, true);
    if (!answers(table, pos, n, units)) throw InputExc("Frame not in index");

    // Where the next edit unit starts, when the index knows: the frame's
    // elements never lie beyond it.
    Int64 nextOffset = -1;
    if (table.EditUnitByteCount != 0) {
        if (!vevido::CheckedAdd(nextOffset, pos.StreamPosition, table.EditUnitByteCount)) nextOffset = -1;
    } else if (Int64 nextUnit; vevido::CheckedAdd(nextUnit, pos.FoundEditUnit, 1)) {
        vevido::IndexPos next;
        found->second->Lookup(next, nextUnit, 0, false);
        if (!next.IsOtherEditUnit && next.FoundEditUnit == nextUnit && answers(table, next, nextUnit, units) &&
            next.StreamPosition > pos.StreamPosition)
            nextOffset = next.StreamPosition;
    }

    if (table.EditUnitByteCount == 0) checkFollows(*found->second, pos, units);

    // Frames never share bytes: this frame's read ends where the next
    // frame's read begins, found as that read finds it (where that lies at
    // or before this one, the read takes nothing).
    Extent extent;
    extent.limit = nextOffset >= 0 ? packBefore(reader->Locate(bodySID, nextOffset)) : -1;
    extent.at = reader->Seek(bodySID, pos.StreamPosition);
    if (extent.at < 0) throw InputExc("Couldn't find frame in file");
    extent.constantRate = table.EditUnitByteCount != 0;
    return extent;
}

} // namespace QelMxf

/*
 * Collects one frame's essence from a generic-container read. SequentialReadHandler is armed by
 * start() with the frame's part map and the wanted tracks. Each element HandleData accepts either
 * opens a new FramePart for its track or joins that track's existing part. FramePart::data() later
 * reads the values. With a known end, the OneFrame count (taken) rejects an element that begins
 * another package and records it as overrun. With an unknown end, the ContentPackage count
 * (package) rejects it and records it as stopped. Either way, returning false stops the reader.
 */
#include "movie/mxf/Frame.h"

#include "core/Exceptions.h"

namespace QelMxf {

FramePart::FramePart(const vevido::KLVObjectPtr& item) : klv(item) {}

// Element 0 is klv and the rest come from more. A null element or a negative length counts as 0
// bytes, so length() and data() agree on what they skip.
Int64 FramePart::lengthOf(std::size_t i) const
{
    const vevido::KLVObjectPtr& item = element(i);
    Int64 length = item ? item->GetLength() : 0;
    return length < 0 ? 0 : length;
}

Int64 FramePart::length() const
{
    Int64 total = 0;
    for (std::size_t i = 0; i <= more.size(); ++i) {
        // Each element's end was checked against the file: the sum fits.
        total += lengthOf(i);
    }
    return total;
}

vevido::DataChunk& FramePart::data()
{
    if (!klv) throw NullExc("Frame part has no element");
    // One element whole: its own buffer, often the file's read-ahead.
    if (more.empty()) {
        vevido::DataChunk& value = klv->GetData();
        // A value already held, such as the file's read-ahead, is returned without another read.
        if (value.Size != 0 && value.Data) return value;
        const Int64 length = klv->GetLength();
        if (length <= 0) return value;
        std::size_t got = klv->ReadData(0);
        // Both the count read and the buffer's size must equal the element's length, so a file cut
        // inside the value throws instead of handing back short data.
        if (static_cast<Int64>(got) != length || static_cast<Int64>(value.Size) != length)
            throw InputExc("Essence element is truncated");
        return value;
    }
    // Later calls reuse the joined bytes. The read flag is set only after every element was
    // appended, so a throw leaves the next call to start over.
    if (read) return joined;
    joined.Resize(0);
    for (std::size_t i = 0; i <= more.size(); ++i) {
        const Int64 want = lengthOf(i);
        if (want <= 0) continue;
        const vevido::KLVObjectPtr& item = element(i);
        if (!item) throw NullExc("Frame part has no element");
        const std::size_t got = item->ReadData(static_cast<std::size_t>(want));
        const vevido::DataChunk& value = item->GetData();
        if (static_cast<Int64>(got) != want || static_cast<Int64>(value.Size) != want)
            throw InputExc("Essence element is truncated");
        joined.Append(value);
    }
    read = true;
    return joined;
}

namespace {

// Gives package and taken an empty set of shares before start() names the tracks, and whenever it
// is given no tracks.
const TrackShares noShares;

} // namespace

SequentialReadHandler::SequentialReadHandler()
    : frameParts(nullptr), wanted(nullptr), bounded(false), stopped(false), stoppedAt(-1), overrun(-1), extra(),
      package(noShares), taken(noShares)
{}

void SequentialReadHandler::start(std::map<UInt32, FramePartPtr>* parts, const TrackShares* tracks, bool endKnown)
{
    frameParts = parts;
    wanted = tracks;
    bounded = endKnown;
    stopped = false;
    stoppedAt = -1;
    overrun = -1;
    extra.clear();
    package.clear(tracks ? *tracks : noShares);
    taken.clear(tracks ? *tracks : noShares);
}

namespace {

// Item types of picture elements (picture items of a content package or
// of the generic container).
bool isPicture(UInt8 item)
{
    return item == 0x15 || item == 0x05;
}

} // namespace

bool SequentialReadHandler::HandleData(vevido::GCReaderPtr, vevido::KLVObjectPtr object)
{
    if (!object || !frameParts) return true;
    const vevido::GCElementKind kind = object->GetGCElementKind();
    if (!kind.IsValid) return true; // fill, system items: skipped unread

    const UInt32 number = object->GetGCTrackNumber();
    if (wanted && !wanted->count(number)) return true;
    if (bounded) {
        // The element belongs to another package, so its start is kept in overrun and returning
        // false stops the reader before the element joins any part.
        if (!taken.take(number, object->GetLength())) {
            overrun = object->GetLocation();
            return false;
        }
    } else {
        // The check comes before take(), so the element that starts the next frame is not counted
        // in this one. stoppedAt lets the next read begin there.
        if (!package.continuesWith(number, object->GetLength())) {
            stopped = true;
            stoppedAt = object->GetLocation();
            return false;
        }
        package.take(number, object->GetLength());
    }
    // One lower_bound serves both the lookup and the hint for inserting a new track.
    auto at = frameParts->lower_bound(number);
    if (at != frameParts->end() && at->first == number) {
        // A picture track's repeated element never joins its part: only its track number and place
        // go into extra.
        if (isPicture(kind.Item))
            extra.emplace_back(number, object->GetLocation());
        else if (at->second)
            at->second->more.push_back(object);
        return true;
    }
    FramePartPtr part(new FramePart(object));
    frameParts->emplace_hint(at, number, nullptr)->second.Swap(part);
    return true;
}

} // namespace QelMxf

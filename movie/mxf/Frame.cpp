#include "movie/mxf/Frame.h"

#include "core/Exceptions.h"

namespace QelMxf {

FramePart::FramePart(const vevido::KLVObjectPtr& item) : klv(item) {}

vevido::DataChunk& FramePart::data()
{
    if (!klv) throw NullExc("Frame part has no element");
    vevido::DataChunk& value = klv->GetData();
    if (value.Size != 0 && value.Data) return value;

    Int64 length = klv->GetLength();
    if (length <= 0) return value;
    std::size_t got = klv->ReadData(0);
    if (static_cast<Int64>(got) != length || static_cast<Int64>(value.Size) != length)
        throw InputExc("Essence element is truncated");
    return value;
}

Frame::Frame() : parts(), keyFrameOffset(0), temporalOffset(0), flags(-1) {}

SequentialReadHandler::SequentialReadHandler(std::map<UInt32, FramePartPtr>* parts)
    : frameParts(parts), stopped(false), frameEnd(-1), overran(false), restarted(false), lastRank(-1)
{}

namespace {

// Where an element's item type (key byte 12) stands in a content package,
// generic container or CP-compatible; -1 for item types of no known place.
int packageRank(UInt8 item)
{
    switch (item) {
    case 0x15: // picture
    case 0x05:
        return 1;
    case 0x16: // sound
    case 0x06:
        return 2;
    case 0x17: // data
    case 0x07:
        return 3;
    case 0x18: // compound
        return 4;
    default:
        return -1;
    }
}

} // namespace

bool SequentialReadHandler::HandleData(vevido::GCReaderPtr caller, vevido::KLVObjectPtr object)
{
    if (!object || !frameParts) return true;

    // The reader has checked that the item's end is a valid offset.
    if (frameEnd >= 0 && caller && caller->StreamOffset < frameEnd &&
        object->GetLength() > frameEnd - caller->StreamOffset - object->GetKLSize()) {
        overran = true;
        return false;
    }
    const vevido::GCElementKind kind = object->GetGCElementKind();
    if (!kind.IsValid) return true; // fill, system items: skipped unread

    const int rank = packageRank(kind.Item);
    if (rank >= 0 && rank < lastRank) {
        if (frameEnd < 0 || !caller || caller->StreamOffset >= frameEnd) {
            stopped = true;
            return false;
        }
        frameParts->clear();
        restarted = true;
    }
    if (rank >= 0) lastRank = rank;

    UInt32 number = object->GetGCTrackNumber();
    auto place = frameParts->lower_bound(number);
    if (place != frameParts->end() && place->first == number) {
        stopped = true;
        return false;
    }
    FramePartPtr part(new FramePart(object));
    frameParts->emplace_hint(place, number, nullptr)->second.Swap(part);
    return true;
}

} // namespace QelMxf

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
    : frameParts(parts), stopped(false), frameEnd(-1), overran(false), restarted(false), dropped(), order(nullptr),
      taken(), lastPlace(-1)
{}

void SequentialReadHandler::start(std::map<UInt32, FramePartPtr>* parts, Int64 end, const std::map<UInt32, int>* places)
{
    frameParts = parts;
    stopped = false;
    frameEnd = end;
    overran = false;
    restarted = false;
    dropped.clear();
    order = places;
    taken.clear();
    lastPlace = -1;
}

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

    const UInt32 number = object->GetGCTrackNumber();
    int place = -1;
    if (order) {
        auto found = order->find(number);
        if (found != order->end()) place = found->second;
    }
    if (place >= 0 && place < lastPlace) {
        if (frameEnd < 0 || !caller || caller->StreamOffset >= frameEnd) {
            stopped = true;
            return false;
        }
        for (const auto& part : *frameParts) dropped.push_back(part.first);
        frameParts->clear();
        taken.clear();
        restarted = true;
    }
    if (place >= 0) lastPlace = place;

    auto at = frameParts->lower_bound(number);
    if (at != frameParts->end() && at->first == number) {
        stopped = true;
        return false;
    }
    FramePartPtr part(new FramePart(object));
    frameParts->emplace_hint(at, number, nullptr)->second.Swap(part);
    taken.push_back(number);
    return true;
}

} // namespace QelMxf

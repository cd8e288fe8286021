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
    : frameParts(parts), stopped(false), frameEnd(-1), overran(false)
{}

bool SequentialReadHandler::HandleData(vevido::GCReaderPtr caller, vevido::KLVObjectPtr object)
{
    if (!object || !frameParts) return true;

    // The reader has checked that the item's end is a valid offset.
    if (frameEnd >= 0 && caller && caller->StreamOffset < frameEnd &&
        object->GetLength() > frameEnd - caller->StreamOffset - object->GetKLSize()) {
        overran = true;
        return false;
    }
    if (!object->GetGCElementKind().IsValid) return true; // fill, system items: skipped unread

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

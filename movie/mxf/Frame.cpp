#include "movie/mxf/Frame.h"

#include "core/Exceptions.h"

namespace QelMxf {

FramePart::FramePart(const vevido::KLVObjectPtr& item) : klv(item) {}

Int64 FramePart::lengthOf(std::size_t i) const
{
    const vevido::KLVObjectPtr& item = element(i);
    Int64 length = item ? item->GetLength() : 0;
    if (length < 0) length = 0;
    if (i == more.size() && held >= 0 && held < length) length = held;
    return length;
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
    if (more.empty() && held < 0) {
        vevido::DataChunk& value = klv->GetData();
        if (value.Size != 0 && value.Data) return value;
        const Int64 length = klv->GetLength();
        if (length <= 0) return value;
        std::size_t got = klv->ReadData(0);
        if (static_cast<Int64>(got) != length || static_cast<Int64>(value.Size) != length)
            throw InputExc("Essence element is truncated");
        return value;
    }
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

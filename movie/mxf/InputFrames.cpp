// Reading a frame of the input file: where it lies (through the walk over
// the essence or the index), its elements read between its place and its
// end, and what the read found amiss named.
#include "movie/mxf/InputFile.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include "core/ByteOrder.h"
#include "core/CheckedMath.h"
#include "core/Exceptions.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/essence/TrackKinds.h"

namespace QelMxf {

namespace {

// Binds the read handler to one frame's parts, and bounds the body reader
// to the frame, while a call lasts.
struct FrameRead {
    SequentialReadHandler& handler;
    vevido::BodyReader& body;
    FrameRead(SequentialReadHandler& h, vevido::BodyReader& b, Frame& frame, const TrackShares& wanted, Int64 limit)
        : handler(h), body(b)
    {
        handler.start(&frame.parts, &wanted, limit >= 0);
        body.Bound(limit);
    }
    ~FrameRead()
    {
        handler.frameParts = nullptr;
        body.Unbound();
    }
    FrameRead(const FrameRead&) = delete;
    FrameRead& operator=(const FrameRead&) = delete;
};

// The element of the frame that starts at place, with its part and track
// number; null when none does.
vevido::KLVObject* elementStartingAt(std::map<UInt32, FramePartPtr>& parts, Int64 place, FramePart*& part,
                                     UInt32& number)
{
    for (auto& entry : parts) {
        if (!entry.second) continue;
        for (std::size_t i = 0; i <= entry.second->more.size(); ++i) {
            vevido::KLVObject* klv = i == 0 ? entry.second->klv.GetPtr() : entry.second->more[i - 1].GetPtr();
            if (!klv || klv->GetLocation() != place) continue;
            part = entry.second.GetPtr();
            number = entry.first;
            return klv;
        }
    }
    return nullptr;
}

// A content package up to this size is read whole, with the key after it;
// of a larger one, and of one whose end is not known, the first bytes: its
// first keys and lengths, and any small elements at its start. What lies
// beyond is read as it is needed, element values when asked for.
const Int64 wholePackage = Int64(64) << 10;
const Int64 packageHead = Int64(4) << 10;
// The most elements of sound taken after the last frame: more than a
// movie's last seconds hold.
const std::size_t mostElementsAfter = 1024;

} // namespace

FramePtr InputFile::getFrame(Int64 n, UInt32 bodySID, UInt32 indexSID)
{
    vevido::MessageScope reading(said);
    if (n < 0) throw ArgExc("Can't get negative frame number");
    // A read that sets the index aside leaves the stream the frames the
    // walk finds: the frame is asked for anew.
    for (;;) {
        const Int64 frames = streamFrames(bodySID, indexSID);
        if (frames >= 0 && n >= frames) throw InputExc(pastTheMovie(n, frames));
        vevido::GCReader& items = itemsOf(bodySID);
        FramePtr frame = readStored(n, bodySID, indexSID, items);
        if (!frame) continue;
        const Int64 shown = pictureShown(n, indexSID);
        if (shown == n) return frame;
        // A picture stored out of the order shown: the frame's picture is
        // the one its offset names, its sound and the rest its own.
        FramePtr stored = readStored(shown, bodySID, indexSID, items);
        // That read set the index aside: the frames are read as stored.
        if (!stored || !reordering.count(indexSID)) continue;
        for (UInt32 number : reorderedPictures(bodySID, indexSID)) {
            auto picture = stored->parts.find(number);
            if (picture != stored->parts.end())
                frame->parts[number] = picture->second;
            else
                frame->parts.erase(number);
        }
        return frame;
    }
}

FramePtr InputFile::readStored(Int64 n, UInt32 bodySID, UInt32 indexSID, vevido::GCReader& items)
{
    FramePtr frame(new Frame);
    Extent extent;
    std::string deltas;
    try {
        extent = locate(n, bodySID, indexSID);
        readElements(*frame, items, extent);
        deltas = deltaClaim(n, *frame, items, extent);
    } catch (const IndexDisagrees& lie) {
        setIndexAside(bodySID, indexSID, lie.what());
        return FramePtr();
    }
    reportDamage(n, *frame, items.LostPlaces, items.CutItems);
    if (extent.indexed) {
        holdClaim(extent.indexSID, deltas);
        framePlaced(extent.indexSID, n);
    }
    return frame;
}

FramePtr InputFile::soundAfter(Int64 n, UInt32 bodySID, UInt32 indexSID)
{
    vevido::MessageScope reading(said);
    FramePtr last = getFrame(n - 1, bodySID, indexSID);
    // Where the last frame's elements end.
    Int64 at = -1;
    for (const auto& part : last->parts) {
        if (!part.second) continue;
        for (std::size_t i = 0; i <= part.second->more.size(); ++i) {
            vevido::KLVObject* klv = i == 0 ? part.second->klv.GetPtr() : part.second->more[i - 1].GetPtr();
            Int64 end;
            if (klv && vevido::CheckedAdd(end, klv->GetLocation(), Int64(klv->GetKLSize()), klv->GetLength()))
                at = std::max(at, end);
        }
    }
    FramePtr after(new Frame);
    const TrackShares shares = sharesOf(bodySID, indexSID);
    vevido::SoundElementEnds ends = soundEndsOf(shares);
    ReadAheadScope ahead(*file);
    const Int64 fileEnd = file->GetEnd();
    KeyAndLength head, following;
    std::size_t taken = 0;
    // Each pass moves on by a whole item.
    while (at >= 0 && at < fileEnd && taken < mostElementsAfter && readHead(*file, at, head)) {
        Int64 next;
        const Int64 value = at + (head.size - head.length);
        if (!vevido::CheckedAdd(next, at, head.size)) next = std::numeric_limits<Int64>::max();
        // A sound element ends as a frame's read ends it.
        next = ends.Find(*file, head.key, value, next);
        if (next > fileEnd) break;
        if (vevido::IsFillKey(head.key)) {
            at = next;
            continue;
        }
        const UInt32 number = vevido::GetBE32(head.key + 12);
        const auto share = shares.find(number);
        if (!vevido::GetGCElementKindOfKey(head.key).IsValid || share == shares.end() || share->second.picture) break;
        // Its end holds: the file ends there, or an item starts there.
        if (next < fileEnd && !readHead(*file, next, following)) break;
        file->Seek(at);
        vevido::KLVObjectPtr item = file->ReadKLV();
        if (!item) break;
        if (next - value < head.length) {
            // It fills no frame's slot: its whole samples are kept alone.
            item->SetLength(next - value);
            sayCutSound("After frame " + std::to_string(n - 1) + ", the last: a sound element", number, head.length,
                        next - value, next, false);
        }
        auto held = after->parts.find(number);
        if (held == after->parts.end())
            after->parts[number] = FramePartPtr(new FramePart(item));
        else
            held->second->more.push_back(item);
        ++taken;
        at = next;
    }
    return after;
}

Int64 InputFile::filePosition(UInt32 bodySID, Int64 streamOffset)
{
    vevido::MessageScope reading(said);
    if (!reader) reader = new vevido::BodyReader(file);
    return reader->Locate(bodySID, streamOffset);
}

vevido::GCReader& InputFile::itemsOf(UInt32 bodySID)
{
    // One body reader serves every call, so that it keeps the partition it
    // found last; its handler fills one call's frame at a time.
    if (!reader) reader = new vevido::BodyReader(file);
    if (!reader) throw LogicExc("Couldn't create reader");
    if (!handler) handler = new SequentialReadHandler;
    vevido::GCReader* items = reader->FindGCReader(bodySID);
    if (!items) {
        vevido::GCReadHandlerPtr base(handler.GetPtr());
        if (!reader->MakeGCReader(bodySID, base, base)) throw LogicExc("Couldn't make GCReader");
        items = reader->FindGCReader(bodySID);
        if (!items) throw LogicExc("Couldn't make GCReader");
        // The handler takes essence elements alone: the rest is stepped over.
        items->ElementsOnly = true;
        // Sound elements end where the walk over the essence ends them.
        items->SoundEnds = soundEndsOf(parts);
    }
    return *items;
}

InputFile::Extent InputFile::locate(Int64 n, UInt32 bodySID, UInt32 indexSID)
{
    auto found = walked.find({bodySID, indexSID});
    if (found == walked.end()) return locateIndexed(n, bodySID, indexSID);
    const FramePlaces& places = found->second;
    // getFrame asks for no frame past the walk's (streamFrames).
    if (n < 0 || n >= places.frames()) throw LogicExc("Frame outside the walk over the essence");
    const std::size_t i = static_cast<std::size_t>(n);
    Extent extent;
    extent.at = places.places[i];
    extent.limit = packBefore(places.places[i + 1]);
    if (!reader->Position(bodySID, extent.at, places.streams[i])) throw InputExc("Couldn't find frame in file");
    return extent;
}

Int64 InputFile::packBefore(Int64 place) const
{
    // What lies between a partition's pack and its first essence byte is no
    // essence: a frame whose next frame starts a partition ends at its
    // pack, which its read then never takes in.
    const vevido::RIP& table = file->FileRIP;
    auto after = table.upper_bound(place);
    if (place < 0 || after == table.begin()) return place;
    const vevido::PartitionInfo& entry = *std::prev(after)->second;
    return entry.EssenceStart == place ? entry.ByteOffset : place;
}

void InputFile::readElements(Frame& frame, vevido::GCReader& items, const Extent& extent)
{
    vevido::BodyReader& body = *reader;
    vevido::MXFFile& mxf = *file;
    FrameRead bounds(*handler, body, frame, parts, extent.limit);
    items.LostPlaces.clear();
    items.CutItems.clear();

    // The frame in one read where its end is known; the key after the
    // package is the one the body reader reads to see whether a partition
    // starts there.
    const Int64 span = extent.limit >= 0 ? extent.limit - extent.at : -1;
    ReadAheadScope ahead(mxf);
    mxf.ReadAhead(extent.at, static_cast<std::size_t>(span >= 0 && span <= wholePackage ? span + Int64(keyAndLengthMost)
                                                                                        : packageHead));

    // A place that begins no key is damage: the read goes on from the next
    // key. Of a frame the index places, the index may be what is wrong.
    UInt8 key[16];
    mxf.Seek(extent.at);
    const bool keyed = mxf.Read(key, 16) == 16 && vevido::StartsKey(key);
    if (extent.indexed) checkPlace(extent, keyed ? key : nullptr);
    mxf.Seek(extent.at);

    // Every element up to the frame's end; where that is not known, up to
    // the footer, the end of the file, a pack that does not go on with the
    // stream or an element of a track the frame holds. The body reader
    // moves on at every item it answers true for. Where the next frame's
    // place lies inside an item, a constant-rate index points into
    // clip-wrapped essence, and a variable-rate one is wrong: the frame
    // ends there.
    const Int64 fileEnd = mxf.GetEnd();
    for (;;) {
        if (body.ReadFromFile()) continue;
        if (handler->stopped || handler->overrun >= 0 || body.Stopped() != vevido::BodyReader::NotStopped) break;
        if (items.EndsInsideItem) break;
        if (fileEnd >= 0 && body.Tell() >= fileEnd) break;
        throw InputExc("Couldn't read frame");
    }
    // A sound element cut at the item after it holds less than its length
    // says, whoever reads the frame.
    for (const vevido::GCReader::CutItem& cut : items.CutItems) {
        FramePart* part = nullptr;
        UInt32 number = 0;
        if (elementStartingAt(frame.parts, cut.Offset, part, number)) part->lengthLies = true;
    }
    if (extent.indexed) checkEnd(extent, items.EndsInsideItem);
}

namespace {

// The part of the frame one of whose elements ends at place, with its
// track number; null when none does.
FramePart* partEndingAt(std::map<UInt32, FramePartPtr>& parts, Int64 place, UInt32& number)
{
    for (auto& part : parts) {
        if (!part.second) continue;
        const std::size_t pieces = part.second->more.size() + 1;
        for (std::size_t i = 0; i < pieces; ++i) {
            vevido::KLVObject* klv = i == 0 ? part.second->klv.GetPtr() : part.second->more[i - 1].GetPtr();
            Int64 end;
            if (klv && vevido::CheckedAdd(end, klv->GetLocation(), Int64(klv->GetKLSize()), klv->GetLength()) &&
                end == place) {
                number = part.first;
                return part.second.GetPtr();
            }
        }
    }
    return nullptr;
}

} // namespace

void InputFile::reportDamage(Int64 n, Frame& frame, const std::vector<Int64>& lost,
                             const std::vector<vevido::GCReader::CutItem>& cut)
{
    // Each kind of track and damage has a format of its own, so that the
    // tally counts them apart.
    for (Int64 place : lost) reportLostPlace(n, frame, place);

    for (const vevido::GCReader::CutItem& item : cut) {
        FramePart* part = nullptr;
        UInt32 number = 0;
        vevido::KLVObject* klv = elementStartingAt(frame.parts, item.Offset, part, number);
        if (!klv) continue;
        sayCutSound(vevido::FrameLead(n) + "its sound element", number, item.Claimed, item.Held,
                    item.Offset + Int64(klv->GetKLSize()) + item.Held, true);
    }

    for (const auto& extra : handler->extra)
        vevido::Warning("Frame %lld holds a second picture element of track %u at 0x%s: only the first is taken\n",
                        static_cast<long long>(n), static_cast<unsigned>(sourceTrack(extra.first).first),
                        vevido::Int64toHexString(extra.second, 8).c_str());

    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (!source || frame.parts.count(source->trackNumber)) continue;
        const unsigned id = static_cast<unsigned>(entry.first);
        const unsigned number = static_cast<unsigned>(source->trackNumber);
        if (source->kind == vevido::TrackTypeSound)
            vevido::Warning("Frame %lld ends without its element of track %u (sound, GC track number 0x%08x)\n",
                            static_cast<long long>(n), id, number);
        else
            vevido::Warning("Frame %lld ends without its element of track %u (picture, GC track number 0x%08x)\n",
                            static_cast<long long>(n), id, number);
    }
}

void InputFile::sayCutSound(const std::string& element, UInt32 number, Int64 claimed, Int64 held, Int64 itemAt,
                            bool slot) const
{
    vevido::Warning("%s of track %u claims %lld bytes, and holds %lld before the item that starts at 0x%s: the "
                    "whole samples of those are kept%s\n",
                    element.c_str(), static_cast<unsigned>(sourceTrack(number).first), static_cast<long long>(claimed),
                    static_cast<long long>(held), vevido::Int64toHexString(itemAt, 8).c_str(),
                    slot ? ", and silence makes up any rest of its slot" : "");
}

void InputFile::reportLostPlace(Int64 n, Frame& frame, Int64 place)
{
    // Where the read lost its place, the element that ends there has a
    // length that does not hold.
    const std::string lead = vevido::FrameLead(n);
    const std::string at = vevido::Int64toHexString(place, 8);
    UInt32 number = 0;
    FramePart* before = partEndingAt(frame.parts, place, number);
    if (!before) {
        vevido::Warning("%sno item starts at 0x%s, where one should: the read goes on from the next key\n",
                        lead.c_str(), at.c_str());
        return;
    }
    before->lengthLies = before->lostPlace = true;
    // The parts are the source tracks': pictures and sound.
    const auto track = sourceTrack(number);
    const unsigned id = static_cast<unsigned>(track.first);
    if (track.second == vevido::TrackTypeSound)
        vevido::Warning("%sno item starts at 0x%s, where its sound element of track %u ends: that "
                        "element's length does not hold, and the read goes on from the next key\n",
                        lead.c_str(), at.c_str(), id);
    else
        vevido::Warning("%sno item starts at 0x%s, where its picture element of track %u ends: that "
                        "element's length does not hold, the frame has no picture, and the read goes on from "
                        "the next key\n",
                        lead.c_str(), at.c_str(), id);
}

} // namespace QelMxf

#include "movie/mxf/EssenceWalk.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/ByteOrder.h"
#include "core/CheckedMath.h"
#include "core/Helpers.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/file/KLVObject.h"
#include "mxf/file/Partition.h"

namespace QelMxf {

Int64 FramePlaces::whole(Int64 count) const
{
    count = std::max(Int64(0), std::min(count, frames()));
    return count -
           static_cast<Int64>(std::lower_bound(pictureless.begin(), pictureless.end(), count) - pictureless.begin());
}

bool readHead(vevido::MXFFile& file, Int64 at, KeyAndLength& head, std::size_t* got)
{
    Int32 klSize;
    std::size_t seen = 0;
    const bool whole = file.Seek(at) == 0 && file.PeekKL(head.key, head.length, klSize, seen);
    if (got) *got = seen;
    return whole && vevido::StartsKey(head.key) && vevido::CheckedAdd(head.size, Int64(klSize), head.length);
}

vevido::SoundElementEnds soundEndsOf(const TrackShares& tracks)
{
    vevido::SoundElementEnds ends;
    for (const auto& track : tracks) ends.Tracks[track.first] = track.second.picture ? 0 : track.second.most;
    return ends;
}

namespace {

// One forward walk over the essence of a body stream, reading keys and
// lengths only: values are stepped over, and where the bytes after an item
// begin no item, or its length runs past the end of the file where the
// items after a key inside it lead to the next frame (a length that does
// not hold), the walk goes on from the next key. The elements are grouped
// into frames by the rule of movie/mxf/ContentPackage.h; a partition pack
// ends a frame. The package the file ends in is a frame where nothing
// could have joined it: the item the file ends inside, where its key and
// length are there, would have started the next frame, or every track has
// its element (an item the file ends in the key or length of adds
// nothing). A frame's read ends where the item after it starts, as the
// next frame's place bounds a frame of the index.
class Walk {
public:
    Walk(vevido::MXFFile& file, UInt32 bodySID, const TrackShares& tracks, Int64 named)
        : file(file), fileEnd(file.GetEnd()), bodySID(bodySID), tracks(tracks), named(named), package(tracks)
    {}

    Walked run()
    {
        if (fileEnd < 0 || tracks.empty()) return std::move(walk);
        ReadAheadScope ahead(file);
        // Each pass moves on by a whole item, at least its key, or to the
        // next key.
        bool inside = false; // the file ends inside the item at the place reached
        while (at < fileEnd) {
            readAhead(at);
            const Seen seen = look();
            if (seen == Seen::Nothing) {
                if (skipToNextKey()) continue;
                // Bytes that begin no item, up to the end: the frame's read
                // takes them in, as it would before the next key.
                at = fileEnd;
                break;
            }
            if (seen == Seen::Cut) break;
            Int64 end;
            if (!vevido::CheckedAdd(end, at, head.size)) end = std::numeric_limits<Int64>::max();
            const bool sound = vevido::IsSoundElementKey(head.key);
            if (sound) endSoundElement(end);
            if (end > fileEnd) {
                if (!sound && !vevido::IsPartitionKey(head.key) && takenUpToNextKnown()) continue;
                inside = true;
                if (vevido::IsFooterKey(head.key)) walk.end = Walked::InsideFooterPack;
                break;
            }
            if (!(vevido::IsPartitionKey(head.key) ? pack(end) : item(end))) break;
        }
        const bool whole = !package.empty() && (walk.end != Walked::AtFileEnd || lastFrameWhole(inside));
        // The file ends inside an item that is no frame's, where an item
        // walked before it reaches by its length (one that does not hold:
        // the walk went back into it): the last frame's read goes to the
        // end of the file, as that item's read goes on past its length.
        UInt32 number = 0;
        if (inside && !vevido::IsPartitionKey(head.key) && kindOf(head.key, at, number) == Kind::Other && at < reach)
            at = fileEnd;
        if (whole) endPackage();
        // What follows the last picture is sound that runs past it
        // (GStreamer writes it so), no frame; but a frame the tracks name
        // that holds its sound stays one without its picture. Of a movie
        // cut before its footer whose tracks name no frames, any may be
        // named: those up to the first that holds nothing but places held.
        // The last frame kept ends where the first dropped starts.
        Int64 kept = soundAfter;
        const Int64 most =
            walk.end == Walked::AtFileEnd && named <= 0 ? walk.frames.frames() : std::min(named, walk.frames.frames());
        while (kept >= 0 && kept < most && !std::binary_search(elementless.begin(), elementless.end(), kept)) ++kept;
        if (soundAfter >= 0 && kept < walk.frames.frames()) {
            if (kept > soundAfter) endBeforeSound = walk.frames.places[static_cast<std::size_t>(kept)];
            walk.frames.places.resize(static_cast<std::size_t>(kept));
            walk.frames.streams.resize(static_cast<std::size_t>(kept));
            std::vector<Int64>& lacking = walk.frames.pictureless;
            lacking.erase(std::lower_bound(lacking.begin(), lacking.end(), kept), lacking.end());
            frameEnd = endBeforeSound;
        }
        if (walk.frames.frames() > 0) walk.frames.places.push_back(frameEnd);
        return std::move(walk);
    }

private:
    // What the bytes at the place reached hold: an item's key and length
    // (head), the start of one the file ends inside (Cut; head.key holds
    // what is there), or no item.
    enum class Seen { Item, Cut, Nothing };
    Seen look()
    {
        std::memset(head.key, 0, sizeof head.key);
        std::size_t got = 0;
        if (readHead(file, at, head, &got)) return Seen::Item;
        // Fewer bytes than a key and its length, up to the end of the
        // file, that begin as a key does.
        static const UInt8 keyStart[4] = {0x06, 0x0e, 0x2b, 0x34};
        const bool cut = got > 0 && got < keyAndLengthMost && at + Int64(got) >= fileEnd &&
                         std::memcmp(head.key, keyStart, std::min<std::size_t>(got, 4)) == 0;
        if (!cut) return Seen::Nothing;
        // A pack's key tells itself from its 14th byte on.
        cutInPack = got >= 14 && vevido::IsPartitionKey(head.key);
        if (vevido::StartsFooterKey(head.key, std::min<std::size_t>(got, 16))) walk.end = Walked::InsideFooterPack;
        return Seen::Cut;
    }

    // Past a place that begins no item, to the next key; false when there
    // is none. Every byte passed over is of the stream. A length too long,
    // with no fill after its item, points past the next item's key: an
    // item the walk knows that starts in the value of the item before,
    // ahead of the place lost, is the next (item starts still move forward
    // on every pass). Else the search goes on from the place lost.
    bool skipToNextKey()
    {
        Int64 next = lastValue;
        while (lastValue >= 0 && lastValue < at && file.FindForward(next, at, 4, vevido::StartsKey)) {
            if (known(next)) {
                at = lastAt;
                stream = lastStream;
                break;
            }
            ++next;
        }
        lastValue = -1;
        if (next >= at || next < 0) {
            next = at + 1;
            if (!file.FindForward(next, -1, 4, vevido::StartsKey)) return false;
        }
        if (next <= at) return false;
        if (ours && !vevido::CheckedAdd(stream, stream, next - at)) return false;
        at = next;
        return true;
    }

    // An item whose length runs past the end of the file is the item the
    // file ends inside, unless the bytes show that its length does not
    // hold, as a frame's read finds it where the next frame starts: an item
    // the walk knows starts after its key and length, and the items from
    // there on, each where the one before ends, reach a whole one that
    // would start the next frame (an item that does not go on with the
    // package, the item taken up to the first known one, or a partition
    // pack), itself followed by an item. A key inside an element whose end
    // lies past the cut proves nothing alone (a picture's bytes may hold
    // one, and a length). The item is then taken up to that first one, as
    // its frame's read takes it. The search passes once over the bytes
    // after the key and length, and the items followed are walked again
    // only where they show it.
    bool takenUpToNextKnown()
    {
        const Int64 value = at + (head.size - head.length);
        Int64 next = value;
        while (file.FindForward(next, -1, 4, vevido::StartsKey) && !known(next)) ++next;
        if (next < value || !known(next) || !nextFrameFollows(value, next)) return false;
        head.length = next - value;
        head.size = next - at;
        return item(next);
    }

    // The sound element seen ends where a frame's read ends it
    // (soundEnds); where that is the end of the file, the file ends inside
    // it. The walk knows no next frame's place: the rule finds the item
    // there as it finds any.
    void endSoundElement(Int64& end)
    {
        const Int64 value = at + (head.size - head.length);
        // The rule looks at where the claim ends, where the walk goes on:
        // that block is read as the walk reads its own, so that the blocks
        // still grow.
        if (end < fileEnd) readAhead(end);
        const Int64 cut = soundEnds.Find(file, head.key, value, end);
        if (cut < end && cut < fileEnd) {
            head.length = cut - value;
            head.size = cut - at;
            end = cut;
        }
    }

    // Whether the items from place on reach a whole one that starts the
    // next frame, and an item after it, with the item seen (head) taken up
    // to place.
    bool nextFrameFollows(Int64 value, Int64 place)
    {
        ContentPackage trial = package;
        UInt32 number = 0;
        Kind kind = kindOf(head.key, at, number);
        if (kind != Kind::Other) {
            if (!goesOn(trial, kind, number, place - value)) trial.clear();
            take(trial, kind, number, place - value);
        }
        KeyAndLength seen;
        Int64 end;
        while (place < fileEnd && readHead(file, place, seen)) {
            if (vevido::IsPartitionKey(seen.key)) return true;
            if (!vevido::CheckedAdd(end, place, seen.size) || end > fileEnd) return false;
            kind = kindOf(seen.key, place, number);
            if (kind != Kind::Other) {
                if (!goesOn(trial, kind, number, seen.length)) return readHead(file, end, seen);
                take(trial, kind, number, seen.length);
            }
            place = end;
        }
        return false;
    }

    // Whether an item the walk knows starts at that place: a partition
    // pack, a fill, a system item or an element of its tracks.
    bool known(Int64 place)
    {
        KeyAndLength seen;
        return readHead(file, place, seen) &&
               (vevido::IsPartitionKey(seen.key) || vevido::IsFillKey(seen.key) ||
                vevido::IsGCSystemItemKeyOf(seen.key) ||
                (vevido::GetGCElementKindOfKey(seen.key).IsValid && tracks.count(vevido::GetBE32(seen.key + 12))));
    }

    // The bytes are read ahead in blocks that grow while the items lie
    // close together, and start small again after a value longer than a
    // block.
    void readAhead(Int64 from)
    {
        UInt64 offset;
        if (file.ReadAheadHolding(from, keyAndLengthMost, offset)) return;
        block = blockEnd >= 0 && from - blockEnd < static_cast<Int64>(block) ? std::min(2 * block, largestBlock)
                                                                             : smallestBlock;
        file.ReadAhead(from, block);
        blockEnd = from + static_cast<Int64>(block);
    }

    // A partition pack ends the package in progress, and the walk goes on
    // at the pack's essence, following the stream where the pack is of
    // this body stream; the footer ends the walk.
    bool pack(Int64 end)
    {
        lastValue = -1;
        endPackage();
        if (vevido::IsFooterKey(head.key)) {
            walk.end = Walked::AtFooterPack;
            return false;
        }
        // The fields the walk needs, from the pack's bytes.
        UInt8 value[vevido::PartitionPackFields::Size];
        if (head.length < Int64(sizeof value) || file.Seek(end - head.length) != 0 ||
            file.Read(value, sizeof value) != sizeof value)
            return false;
        const vevido::PartitionPackFields fields(value);
        const UInt32 kag = fields.KAGSize, packSID = fields.BodySID;
        const Int64 bodyOffset = fields.BodyOffset;
        readAhead(end);
        const Int64 essence = vevido::PartsAfterPack(file, end, fields.HeaderByteCount, fields.IndexByteCount).Essence;
        ours = packSID == bodySID;
        // A BodyOffset below zero names no place of a stream: the stream's
        // first partition starts it (as the body reader takes it).
        if (essence < 0 || essence > fileEnd || (bodyOffset < 0 && !(ours && first))) return false;
        vevido::RIP& table = file.FileRIP;
        vevido::PartitionInfoPtr entry = table.count(at) ? table[at] : table.AddPartition(nullptr, at, packSID);
        if (ours) {
            if (bodyOffset < 0) vevido::SayBodyOffsetBelowZero(file, at, bodyOffset, bodySID);
            first = false;
            table.SetEssence(*entry, std::max(bodyOffset, Int64(0)), essence);
            stream = std::max(bodyOffset, Int64(0));
            packAt = at;
            grid = kag;
        }
        at = essence;
        return true;
    }

    // What an item of that key at that place is to a package.
    enum class Kind { Element, Place, SystemItem, Other };
    Kind kindOf(const UInt8* key, Int64 place, UInt32& number) const
    {
        if (!ours) return Kind::Other;
        number = vevido::GetBE32(key + 12);
        if (vevido::GetGCElementKindOfKey(key).IsValid && tracks.count(number)) return Kind::Element;
        // Writers that align put elements on the grid and fill only up to
        // it: a fill there stands where an element was.
        if (vevido::IsFillKey(key) && grid > 1 && (place - packAt) % grid == 0) return Kind::Place;
        if (vevido::IsGCSystemItemKeyOf(key)) return Kind::SystemItem;
        return Kind::Other;
    }

    // Whether such an item (of length bytes of value) would go on with the
    // package; false where it would start the next one, or has nothing to
    // do with it (Other).
    static bool goesOn(const ContentPackage& to, Kind kind, UInt32 number, Int64 length)
    {
        switch (kind) {
        case Kind::Element:
            return to.continuesWith(number, length);
        case Kind::Place:
            return to.continuesWithPlace();
        case Kind::SystemItem:
            return to.continuesWithSystemItem();
        case Kind::Other:
            break;
        }
        return false;
    }

    static void take(ContentPackage& into, Kind kind, UInt32 number, Int64 length)
    {
        if (kind == Kind::Element)
            into.take(number, length);
        else if (kind == Kind::Place)
            into.takePlace();
        else if (kind == Kind::SystemItem)
            into.takeSystemItem();
    }

    // Any other item: an element, a place held or a system item joins the
    // package or starts the next, and every item of the stream moves its
    // offset on.
    bool item(Int64 end)
    {
        lastAt = at;
        lastValue = end - head.length;
        lastStream = stream;
        UInt32 number = 0;
        const Kind kind = kindOf(head.key, at, number);
        if (kind != Kind::Other) {
            if (!goesOn(package, kind, number, head.length)) endPackage();
            if (package.empty()) {
                start = at;
                startStream = stream;
            }
            walk.metElements = walk.metElements || kind == Kind::Element;
            take(package, kind, number, head.length);
        }
        reach = std::max(reach, end);
        if (ours && !vevido::CheckedAdd(stream, stream, end - at)) return false;
        at = end;
        return true;
    }

    // Whether the package the file ends in is a frame: the item the file
    // ends inside (Inside: its key and length are there) would not have
    // joined it, or no element can: of a track it lacks; an item the file
    // ends in the key or length of adds nothing to it. Its elements whole,
    // it is whole whatever its sound holds: only an element the file's end
    // cuts makes a frame cut. A package that lacks only its pictures,
    // among the frames the tracks name (or all, where they name none), is
    // a frame whatever follows: a frame that holds its sound is one without
    // its picture, as before the footer, and the picture the cut may have
    // left out would not be there either.
    bool lastFrameWhole(bool inside) const
    {
        if (cutInPack || (inside && vevido::IsPartitionKey(head.key))) return true;
        if (package.completeButPictures() && (named <= 0 || walk.frames.frames() < named)) return true;
        UInt32 number = 0;
        const Kind kind = inside ? kindOf(head.key, at, number) : Kind::Other;
        if (kind != Kind::Other) return !goesOn(package, kind, number, head.length);
        return package.full();
    }

    // Ends the package in progress: a frame, but for fill that stands for
    // nothing alone (where an index segment stood after a partition pack).
    void endPackage()
    {
        if (package.empty()) return;
        if (package.placesAlone()) {
            package.clear();
            return;
        }
        if (package.holdsPicture() || !pictures) {
            soundAfter = -1;
        } else if (soundAfter < 0) {
            soundAfter = walk.frames.frames();
            endBeforeSound = frameEnd;
        }
        if (pictures && !package.holdsEveryPicture()) walk.frames.pictureless.push_back(walk.frames.frames());
        if (!package.holdsElement()) elementless.push_back(walk.frames.frames());
        walk.frames.places.push_back(start);
        walk.frames.streams.push_back(startStream);
        // The frame's read ends where the item after it starts, as the
        // next frame's place bounds it, not at the end of its last element,
        // whose length may not hold.
        frameEnd = at;
        package.clear();
    }

    static constexpr std::size_t smallestBlock = std::size_t(4) << 10, largestBlock = std::size_t(64) << 10;

    vevido::MXFFile& file;
    const Int64 fileEnd;
    const UInt32 bodySID;
    const TrackShares& tracks;
    vevido::SoundElementEnds soundEnds = soundEndsOf(tracks);
    const Int64 named; // the frames the picture tracks name
    Walked walk;
    KeyAndLength head;
    std::size_t block = smallestBlock;
    Int64 blockEnd = -1;
    Int64 at = 0, stream = 0; // the item's file position, and its stream offset
    // The last item stepped over: where it starts, in the file and the
    // stream, and where its value starts (-1 once a place after it is lost
    // or a pack is met).
    Int64 lastAt = -1, lastStream = 0, lastValue = -1;
    bool ours = false;      // the partition is of this body stream
    bool first = true;      // no partition of this body stream met yet
    bool cutInPack = false; // the file ends in the key or length of a partition pack
    Int64 packAt = 0;       // its pack, where its alignment grid starts
    UInt32 grid = 0;        // its KLV alignment grid
    ContentPackage package;
    Int64 start = -1, startStream = 0, frameEnd = -1;
    Int64 reach = -1; // the furthest end of an item walked, by its length
    // Whether a track is of pictures; the first of the frames without a
    // picture that end the walk so far, and where the frame before them
    // ends.
    const bool pictures = std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return t.second.picture; });
    Int64 soundAfter = -1, endBeforeSound = -1;
    // The frames, in order, that hold no element: places held alone.
    std::vector<Int64> elementless;
};

} // namespace

Walked walkEssence(vevido::MXFFile& file, UInt32 bodySID, const TrackShares& tracks, Int64 named)
{
    return Walk(file, bodySID, tracks, named).run();
}

} // namespace QelMxf

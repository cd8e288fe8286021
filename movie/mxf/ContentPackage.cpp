/*
 * Keeps one record per track taken into a package: its byte total, and whether a picture or
 * another track's element came after its last piece. The predicates weigh these records, with the
 * counts of places and system items, against the TrackShares map the package points at. OneFrame
 * feeds elements into a first package until one shows it ended, then into a second.
 */
#include "movie/mxf/ContentPackage.h"

#include <algorithm>

#include "core/CheckedMath.h"

namespace QelMxf {

const ContentPackage::Held* ContentPackage::find(UInt32 number) const
{
    for (const Held& part : held)
        if (part.number == number) return &part;
    return nullptr;
}

bool ContentPackage::continuesWith(UInt32 number, Int64 length) const
{
    if (empty()) return true;
    const Held* had = find(number);
    const auto track = tracks->find(number);
    if (!had) {
        // Of the tracks the package lacks, this is one: the places held
        // must leave it room.
        return places == 0 || (track != tracks->end() && places < open());
    }
    // A held track goes on only as sound with a known ceiling and no picture since its last piece;
    // pictures and unknown tracks never repeat in a package.
    if (track == tracks->end() || track->second.picture || track->second.most <= 0 || had->pictureSince) return false;
    Int64 total;
    // Example with fewest 1920 and most 1924: holding 960, another 960 joins (1920 ≤ 1924);
    // holding 1920, the track no longer falls short, so the next piece starts a new package.
    return had->bytes < track->second.fewest && vevido::CheckedAdd(total, had->bytes, length) &&
           total <= track->second.most;
}

bool ContentPackage::soundFallsShort() const
{
    for (const Held& part : held) {
        const auto track = tracks->find(part.number);
        if (track != tracks->end() && !track->second.picture && track->second.most > 0 && !part.pictureSince &&
            part.bytes < track->second.fewest)
            return true;
    }
    return false;
}

bool ContentPackage::complete() const
{
    return full() && !soundFallsShort();
}

bool ContentPackage::completeButPictures() const
{
    const std::size_t ofPictures = pictureTracks();
    return ofPictures > 0 && !picture && heldTracks > 0 && heldTracks + ofPictures == tracks->size() &&
           !soundFallsShort();
}

void ContentPackage::take(UInt32 number, Int64 length)
{
    const auto track = tracks->find(number);
    const bool isPicture = track != tracks->end() && track->second.picture;
    Held* part = nullptr;
    for (Held& other : held) {
        if (other.number == number) {
            part = &other;
            continue;
        }
        // Every other held track learns that its run was interrupted, and by a picture when this
        // element is one; continuesWith and endedBefore read these marks.
        other.otherSince = true;
        if (isPicture) other.pictureSince = true;
    }
    if (!part) {
        held.push_back(Held());
        part = &held.back();
        part->number = number;
        heldTracks += track != tracks->end();
        pictures += isPicture;
    }
    picture = picture || isPicture;
    part->pictureSince = false;
    part->otherSince = false;
    Int64 total;
    // A non-positive length, or one whose sum would overflow, leaves the byte total unchanged.
    if (length > 0 && vevido::CheckedAdd(total, part->bytes, length)) part->bytes = total;
}

std::size_t ContentPackage::pictureTracks() const
{
    return static_cast<std::size_t>(
        std::count_if(tracks->begin(), tracks->end(), [](const auto& t) { return t.second.picture; }));
}

bool ContentPackage::holdsEveryPicture() const
{
    return pictures == pictureTracks();
}

bool ContentPackage::endedBefore(UInt32 number, Int64 length) const
{
    if (continuesWith(number, length)) return false;
    const Held* had = find(number);
    return complete() || (had && had->otherSince);
}

bool ContentPackage::continuesWithPlace() const
{
    return empty() || places < open();
}

void ContentPackage::takePlace()
{
    ++places;
}

void ContentPackage::clear(const TrackShares& of)
{
    tracks = &of;
    held.clear();
    heldTracks = 0;
    picture = false;
    pictures = 0;
    places = 0;
    systemItems = 0;
}

bool OneFrame::take(UInt32 number, Int64 length)
{
    // Once split, every later element goes into the second package. When the first is already
    // complete, this element is not taken and false reports two frames at once.
    if (!split && first.endedBefore(number, length)) {
        if (first.complete()) return false;
        split = true;
    }
    ContentPackage& into = split ? second : first;
    into.take(number, length);
    return !split || !second.full();
}

bool OneFrame::goesOn(UInt32 number, Int64 length) const
{
    const ContentPackage& last = split ? second : first;
    return !last.empty() && last.continuesWith(number, length);
}

void OneFrame::clear(const TrackShares& of)
{
    first.clear(of);
    second.clear(of);
    split = false;
}

} // namespace QelMxf

#include "movie/mxf/ContentPackage.h"

#include "core/CheckedMath.h"

namespace QelMxf {

std::size_t ContentPackage::open() const
{
    std::size_t lacking = 0;
    for (const auto& track : *tracks) lacking += held.count(track.first) == 0;
    return lacking;
}

bool ContentPackage::continuesWith(UInt32 number, Int64 length) const
{
    if (empty()) return true;
    const auto had = held.find(number);
    const auto track = tracks->find(number);
    if (had == held.end()) {
        // Of the tracks the package lacks, this is one: the places held
        // must leave it room.
        return places == 0 || (track != tracks->end() && places < open());
    }
    if (track == tracks->end() || track->second.picture || track->second.most <= 0 || had->second.pictureSince)
        return false;
    Int64 total;
    return had->second.bytes < track->second.fewest && vevido::CheckedAdd(total, had->second.bytes, length) &&
           total <= track->second.most;
}

void ContentPackage::take(UInt32 number, Int64 length)
{
    const auto track = tracks->find(number);
    const bool picture = track != tracks->end() && track->second.picture;
    for (auto& other : held)
        if (picture && other.first != number) other.second.pictureSince = true;
    Held& part = held[number];
    part.pictureSince = false;
    Int64 total;
    part.bytes = length > 0 && vevido::CheckedAdd(total, part.bytes, length) ? total : part.bytes;
}

bool ContentPackage::holdsPicture() const
{
    for (const auto& part : held) {
        const auto track = tracks->find(part.first);
        if (track != tracks->end() && track->second.picture) return true;
    }
    return false;
}

bool ContentPackage::continuesWithPlace() const
{
    return empty() || places < open();
}

void ContentPackage::takePlace()
{
    ++places;
}

void ContentPackage::clear(const FrameShares& of)
{
    tracks = &of;
    held.clear();
    places = 0;
    systemItems = 0;
}

} // namespace QelMxf

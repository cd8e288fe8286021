/*
 * Keeps the process's one budget of bytes held ahead, and the files that share it. Every count and
 * the member list sit under one mutex, which each call holds for its whole body, except askOthers,
 * which lets it go around each call into another file. take, takeAnyway and giveBack move taken
 * and raise most. join, rest and leave keep decoding equal to the members not resting, and share
 * divides the limit by that count. makeRoom and limitOthers walk the other members, and leave
 * waits until no such walk is calling into the leaving file.
 */
#include "movie/codecs/AheadBudget.h"

#include <algorithm>

namespace QelFiles {

using QelMxf::UInt64;

UInt64 AheadBudget::bytesForMemory(UInt64 memory)
{
    // With 4 GiB of memory a sixteenth is 256 MiB, below the 512 MiB default, so 256 MiB. With 16
    // GiB it is 1 GiB, so the default of 512 MiB stands.
    return memory == 0 ? DefaultBytes : std::min(DefaultBytes, memory / 16);
}

AheadBudget& AheadBudget::process()
{
    // Never destroyed: files left open at exit give their bytes back late.
    static AheadBudget* budget = new AheadBudget;
    return *budget;
}

UInt64 AheadBudget::limit() const
{
    std::lock_guard<std::mutex> guard(lock);
    return bytes;
}

void AheadBudget::setLimit(UInt64 limit)
{
    std::lock_guard<std::mutex> guard(lock);
    bytes = limit;
}

bool AheadBudget::take(UInt64 count)
{
    std::lock_guard<std::mutex> guard(lock);
    // fits is also false where taken is already above the limit, after takeAnyway or a lowered
    // limit. With a limit of 100, taken 90 and a take of 20, it returns false and taken stays 90.
    if (!fits(count)) return false;
    taken += count;
    most = std::max(most, taken);
    return true;
}

void AheadBudget::takeAnyway(UInt64 count)
{
    std::lock_guard<std::mutex> guard(lock);
    taken += count;
    most = std::max(most, taken);
}

void AheadBudget::giveBack(UInt64 count)
{
    std::lock_guard<std::mutex> guard(lock);
    // Giving back more than is held leaves taken at zero rather than wrapping the unsigned count.
    taken -= std::min(taken, count);
}

UInt64 AheadBudget::held() const
{
    std::lock_guard<std::mutex> guard(lock);
    return taken;
}

UInt64 AheadBudget::mostHeld() const
{
    std::lock_guard<std::mutex> guard(lock);
    return most;
}

void AheadBudget::resetMostHeld()
{
    std::lock_guard<std::mutex> guard(lock);
    // most starts again from what is held now, not from zero, so the next peak counts bytes still
    // held.
    most = taken;
}

void AheadBudget::join(Member& file)
{
    std::lock_guard<std::mutex> guard(lock);
    for (Joined& m : members)
        if (m.file == &file) {
            // A file already listed is only marked decoding again; the count rises only where it
            // was resting, so joining twice counts it once.
            if (!m.decoding) ++decoding;
            m.decoding = true;
            return;
        }
    members.push_back(Joined{&file, 0, true});
    ++decoding;
}

void AheadBudget::rest(Member& file)
{
    std::lock_guard<std::mutex> guard(lock);
    // A file not listed is left as it is.
    for (Joined& m : members)
        if (m.file == &file) {
            if (m.decoding) --decoding;
            m.decoding = false;
            return;
        }
}

void AheadBudget::leave(Member& file)
{
    std::unique_lock<std::mutex> guard(lock);
    for (auto m = members.begin(); m != members.end(); ++m) {
        if (m->file != &file) continue;
        // The wait lets the lock go; m stays valid because erasing other entries of a std::list
        // leaves it in place.
        answered.wait(guard, [m] { return m->asked == 0; });
        if (m->decoding) --decoding;
        members.erase(m);
        return;
    }
}

std::size_t AheadBudget::files() const
{
    std::lock_guard<std::mutex> guard(lock);
    return decoding;
}

UInt64 AheadBudget::share() const
{
    std::lock_guard<std::mutex> guard(lock);
    // A limit of 512 MiB with four files decoding gives 128 MiB each; with none, the whole limit.
    return decoding == 0 ? bytes : bytes / decoding;
}

bool AheadBudget::makeRoom(UInt64 count, const Member& asking)
{
    // share is called while askOthers has let the lock go, so it takes the lock itself.
    askOthers(asking, [&] { return fits(count); },
              [this](Member& file) { file.yieldAbove(share()); });
    std::lock_guard<std::mutex> guard(lock);
    return fits(count);
}

void AheadBudget::limitOthers(std::size_t threads, const Member& telling)
{
    // enough is never true, so every other member is told.
    askOthers(telling, [] { return false; }, [threads](Member& file) { file.decodeAtMost(threads); });
}

void AheadBudget::askOthers(const Member& self, const std::function<bool()>& enough,
                            const std::function<void(Member&)>& ask)
{
    std::unique_lock<std::mutex> guard(lock);
    // The file asked stays listed (leave waits for it), so the walk goes on
    // from it whatever left meanwhile.
    for (auto m = members.begin(); m != members.end() && !enough(); ++m) {
        if (m->file == &self) continue;
        // While asked is above zero, leave of that file waits, so m is still listed when the lock
        // is taken again; notify_all wakes such a waiting leave.
        ++m->asked;
        guard.unlock();
        ask(*m->file);
        guard.lock();
        --m->asked;
        answered.notify_all();
    }
}

} // namespace QelFiles

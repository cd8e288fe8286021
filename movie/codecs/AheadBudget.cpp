#include "movie/codecs/AheadBudget.h"

#include <algorithm>

namespace QelFiles {

using QelMxf::UInt64;

UInt64 AheadBudget::bytesForMemory(UInt64 memory)
{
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
    if (taken > bytes || count > bytes - taken) return false;
    taken += count;
    most = std::max(most, taken);
    return true;
}

void AheadBudget::giveBack(UInt64 count)
{
    std::lock_guard<std::mutex> guard(lock);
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
    most = taken;
}

void AheadBudget::join()
{
    std::lock_guard<std::mutex> guard(lock);
    ++joined;
}

void AheadBudget::leave()
{
    std::lock_guard<std::mutex> guard(lock);
    if (joined > 0) --joined;
}

std::size_t AheadBudget::files() const
{
    std::lock_guard<std::mutex> guard(lock);
    return joined;
}

} // namespace QelFiles

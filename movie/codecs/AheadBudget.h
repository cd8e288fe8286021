// What the input files of the process may hold, together, in frames read
// and decoded ahead of the caller's requests (InputFile), and how many of
// them decode ahead now (each takes a share of the process's threads).
// One budget for the process, however many movies are open.
#pragma once

#include <cstddef>
#include <mutex>

#include "core/Types.h"

namespace QelFiles {

class AheadBudget {
public:
    // What frames ahead may hold by default: a few frames of 4K float, many
    // of 1080p.
    static constexpr QelMxf::UInt64 DefaultBytes = QelMxf::UInt64(256) << 20;
    // The budget for a machine of that much memory: the default, or a
    // sixteenth of the memory where that is less (under 4 GiB); the default
    // where the memory is not known (0).
    static QelMxf::UInt64 bytesForMemory(QelMxf::UInt64 memory);

    static AheadBudget& process();

    QelMxf::UInt64 limit() const;
    // A lower limit takes nothing back: what is held goes back as it is
    // given back, and nothing is taken until it fits.
    void setLimit(QelMxf::UInt64 bytes);

    // Takes the bytes where they fit what is left; false, taking nothing,
    // where they do not.
    bool take(QelMxf::UInt64 bytes);
    void giveBack(QelMxf::UInt64 bytes);
    QelMxf::UInt64 held() const;
    // The most held at once since the last resetMostHeld.
    QelMxf::UInt64 mostHeld() const;
    void resetMostHeld();

    // Files decoding ahead: a file joins when frames are asked for in order
    // and leaves when they stop coming in order.
    void join();
    void leave();
    std::size_t files() const;

    AheadBudget() = default;
    AheadBudget(const AheadBudget&) = delete;
    AheadBudget& operator=(const AheadBudget&) = delete;

private:
    mutable std::mutex lock;
    QelMxf::UInt64 bytes = DefaultBytes;
    QelMxf::UInt64 taken = 0;
    QelMxf::UInt64 most = 0;
    std::size_t joined = 0;
};

// Bytes taken from the process's budget, given back when it goes.
class AheadBytes {
public:
    AheadBytes() = default;
    ~AheadBytes() { giveBack(); }
    AheadBytes(const AheadBytes&) = delete;
    AheadBytes& operator=(const AheadBytes&) = delete;

    // Holds count bytes: gives back what is above, or takes what is short
    // where it fits the budget (false, holding what it held, where not).
    bool holdExactly(QelMxf::UInt64 count)
    {
        if (count <= bytes) {
            AheadBudget::process().giveBack(bytes - count);
            bytes = count;
            return true;
        }
        if (!AheadBudget::process().take(count - bytes)) return false;
        bytes = count;
        return true;
    }
    void giveBack()
    {
        AheadBudget::process().giveBack(bytes);
        bytes = 0;
    }
    QelMxf::UInt64 held() const { return bytes; }

private:
    QelMxf::UInt64 bytes = 0;
};

} // namespace QelFiles

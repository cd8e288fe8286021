// What the files of the process may hold, together, in frames beside the
// caller: frames read and decoded ahead of its requests (InputFile), and
// frames an export codes side by side behind its calls (OutputFile); and
// which of them do so now (members): each may hold its share of the bytes
// (the limit over their count) and takes a share of the process's threads.
// One budget for the process, however many movies are open or exported.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

#include "core/Types.h"

namespace QelFiles {

class AheadBudget {
public:
    // What frames ahead may hold by default: a few frames of 4K float, many
    // of 1080p, and a 1080p JPEG 2000 frame's coding on each of four cores
    // (8-bit RGB; of 16-bit, on three).
    static constexpr QelMxf::UInt64 DefaultBytes = QelMxf::UInt64(512) << 20;
    // The budget for a machine of that much memory: the default, or a
    // sixteenth of the memory where that is less (under 8 GiB); the default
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
    // Takes the bytes even beyond the limit: the one frame an export
    // cannot do without. Nothing else is taken until they are given back.
    void takeAnyway(QelMxf::UInt64 bytes);
    void giveBack(QelMxf::UInt64 bytes);
    QelMxf::UInt64 held() const;
    // The most held at once since the last resetMostHeld.
    QelMxf::UInt64 mostHeld() const;
    void resetMostHeld();

    // A file decoding ahead, or that did and holds frames still at work, or
    // an export coding side by side, as another file's thread asks it to
    // make room. Neither call waits for the file's own thread: a file in
    // use answers nothing.
    class Member {
    public:
        // Gives back what it holds above keep bytes (all it can, where it no
        // longer decodes ahead).
        virtual void yieldAbove(QelMxf::UInt64 keep) noexcept = 0;
        // Decodes no more than threads frames at once from now on.
        virtual void decodeAtMost(std::size_t threads) noexcept = 0;

    protected:
        ~Member() = default;
    };

    // Members: a file joins when frames are asked for in order and rests
    // when they stop coming in order, asked still for what it holds until
    // it leaves (its frames at work done, or it is closed); an export joins
    // when it starts coding side by side and leaves at its end. leave
    // returns once no other member is asking it anything.
    void join(Member& file);
    void rest(Member& file);
    void leave(Member& file);
    // Members decoding ahead or coding (those resting aside).
    std::size_t files() const;
    // What each of them may hold: the limit over their count.
    QelMxf::UInt64 share() const;
    // Where count bytes do not fit what is left, asks the other files in
    // turn to give back what they hold above their share, until they fit;
    // whether they fit.
    bool makeRoom(QelMxf::UInt64 count, const Member& asking);
    // Tells the other files to decode no more than threads at once.
    void limitOthers(std::size_t threads, const Member& telling);

    AheadBudget() = default;
    AheadBudget(const AheadBudget&) = delete;
    AheadBudget& operator=(const AheadBudget&) = delete;

private:
    struct Joined {
        Member* file;
        std::size_t asked; // calls under way from other files
        bool decoding;     // not resting
    };

    mutable std::mutex lock;
    std::condition_variable answered; // a call to a file returned
    QelMxf::UInt64 bytes = DefaultBytes;
    QelMxf::UInt64 taken = 0;
    QelMxf::UInt64 most = 0;
    std::list<Joined> members; // in the order they joined
    std::size_t decoding = 0;  // of them

    // Under the lock: whether count bytes fit what is left.
    bool fits(QelMxf::UInt64 count) const { return taken <= bytes && count <= bytes - taken; }
    // Calls ask for every file but self in turn, the lock let go meanwhile,
    // until enough (under the lock) is true.
    void askOthers(const Member& self, const std::function<bool()>& enough, const std::function<void(Member&)>& ask);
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
    // Holds count bytes even beyond the budget's limit.
    void holdAnyway(QelMxf::UInt64 count)
    {
        if (holdExactly(count)) return;
        AheadBudget::process().takeAnyway(count - bytes);
        bytes = count;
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

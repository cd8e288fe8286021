// The coding of an output file's frames side by side on the process's pool
// (OutputFile.h). Shared by the output file's own parts (OutputFile.cpp,
// the file; OutputCoding.cpp, the coding; OutputWrites.cpp, the writes
// behind the caller), not by its callers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "core/LargeBlock.h"
#include "movie/codecs/AheadBudget.h"
#include "movie/codecs/OrderedJobs.h"
#include "movie/codecs/OutputFile.h"

namespace QelFiles {

// Frames coded side by side as jobs on the process's pool (OrderedJobs),
// each in a seat with a codec per video track: seat 0 holds the tracks' own
// codecs (whose descriptors go to the file), the others codecs made alike
// on the caller's thread as more frames are in flight, so that no more are
// made than frames were ever in flight at once. A member of the process's
// budget (AheadBudget): it counts among those sharing the pool's threads
// and the bytes, and gives back the memory it keeps when another asks.
class OutputFile::Encoders final : private AheadBudget::Member {
public:
    struct Job {
        // Per track: the large pages its memory lies in, if it does (first:
        // they outlive what lies in them).
        std::vector<std::unique_ptr<vevido::LargeBlock>> blocks;
        std::vector<vevido::SmartPtr<FrameBuffer>> frames;     // per video track, as its codec takes it
        std::vector<vevido::DataChunkPtr> memory;              // per track: what the frame lies in
        std::vector<std::vector<vevido::DataChunkPtr>> chunks; // per track: what its codec yielded
        UInt64 number = 0;                                     // the frame's, in the order handed on
        AheadBytes bytes;                                      // of the budget: the copy and its coding
    };
    typedef OrderedJobs<Job>::Done Done;

    // threads: frames coded at once, at most. A codec coded in turn codes
    // them in one seat.
    Encoders(const VideoCodecInfo& info, const Header& header, std::list<VideoTrackEntry>& tracks, int threads);
    // Asked nothing more by other members, then no job at work.
    ~Encoders();
    Encoders(const Encoders&) = delete;
    Encoders& operator=(const Encoders&) = delete;

    // Frames coded at once, at most (and in flight): the threads asked for,
    // the pool's limit and its share among the budget's members (at least
    // one), as set by adjust and lowered by other members since.
    std::size_t frames() const { return std::min(target.load(), most); }
    std::size_t inFlight() const { return jobs.inFlight(); }
    // What coding a frame takes besides its copy, for every track.
    UInt64 codingBytes() const { return coding; }

    // Before a frame: the frames coded at once as the pool and its share
    // allow now; the other members told the share when it first joins.
    void adjust();

    // A job for a frame that holds need bytes of the budget, with memory
    // kept from a frame before where some is; null where they fit neither
    // the output's share of the budget nor what is left of it, once the
    // memory kept has given way and the other members were asked to make
    // room; unless anyway (no frame in flight: one always goes).
    std::unique_ptr<Job> newJob(UInt64 need, bool anyway);

    // Hands the job on, with a seat for it where one can be made.
    void submit(std::unique_ptr<Job> job);

    // The oldest job once coded (or never to be); none when none is in
    // flight, or when it is not coded yet and wait is false.
    Done takeCoded(bool wait);

    // The job's memory, and as much of the budget as it takes, kept for a
    // later frame while no more are kept than frames are coded at once and
    // the budget has room; otherwise it goes.
    void keepSpare(std::unique_ptr<Job> job) noexcept;

    // The first frame whose coding failed, and what it threw; false for
    // none yet.
    bool failed(UInt64& number, std::exception_ptr& what) const;

    // Frames from number n on are not coded: those not begun are taken out
    // (their memory kept), those at work are left as they end.
    void dropFrom(UInt64 n);

    // Returns once no frame is being coded; frames not begun are never
    // coded; the output asks nothing more of the budget. Idempotent.
    void stop() noexcept;

    // Chunks the codecs yielded into jobs, written or not.
    UInt64 chunksYielded() const { return yielded; }

private:
    static constexpr UInt64 NoFrame = std::numeric_limits<UInt64>::max();
    // Seats (codec sets) an output makes at most, far above any pool's
    // limit: their list is made whole at the start.
    static constexpr std::size_t MostSeats = 1024;

    const VideoCodecInfo& info;
    const Header header; // the caller's: what the seats' codecs are made from
    const bool apart;
    const std::size_t wanted;          // frames coded at once, at most
    std::vector<ChannelList> channels; // per track, in the types its codec stores
    UInt64 coding = 0;                 // what coding a frame takes, every track's
    // Per seat, a codec per video track: made up to made (the list never
    // grows, so that workers read it while the caller fills a seat above).
    std::vector<std::vector<VideoCodec*>> seats;
    std::vector<std::unique_ptr<VideoCodec>> owned; // the codecs of seats above 0
    std::size_t made = 1;
    std::size_t most = MostSeats;       // seats that may be made
    std::atomic<std::size_t> target{1}; // frames coded at once now
    bool joined = false, told = false;
    UInt64 handedOn = 0;           // jobs submitted
    std::atomic<UInt64> flying{0}; // bytes the jobs in flight hold
    mutable std::mutex lock;       // the spares
    std::vector<std::unique_ptr<Job>> spares;
    std::atomic<UInt64> dropAt{NoFrame};
    // The first frame whose coding failed, and what it threw.
    std::atomic<UInt64> failedAt{NoFrame};
    mutable std::mutex failureLock;
    std::exception_ptr firstFailure;
    std::atomic<UInt64> yielded{0};
    // Last: no job is at work once it is gone, before what they use goes.
    OrderedJobs<Job> jobs;

    void leaveBudget() noexcept;

    // Seats for that many frames at once, up to the frames coded at once,
    // made on the caller's thread; where one cannot be made, no more are
    // tried.
    void seatFor(std::size_t count);

    std::unique_ptr<Job> takeSpare();
    bool dropSpare();
    UInt64 keptBytes() const;
    // Under the lock.
    UInt64 keptBytesHeld() const;

    // Another member's: the memory kept goes while the output holds more
    // than keep; its frames in flight go back as they are written.
    void yieldAbove(UInt64 keep) noexcept override;
    void decodeAtMost(std::size_t threads) noexcept override;

    // A failure (thrown) leaves the frames after it uncoded, not those
    // before: a seat may reach an earlier frame after a later one failed,
    // and the output is written up to the failing frame.
    void work(std::size_t seat, Job& job);
    void code(Job& job, const std::vector<VideoCodec*>& trackCodecs);
};

} // namespace QelFiles

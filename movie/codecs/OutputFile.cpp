#include "movie/codecs/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/LargeBlock.h"
#include "core/Messages.h"
#include "core/Workers.h"
#include "movie/codecs/AheadBudget.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/OrderedJobs.h"
#include "movie/codecs/Windows.h"

namespace QelFiles {

using QelMxf::UInt32;
using QelMxf::UInt64;

namespace {

bool isPositive(const Rational& rate)
{
    return rate.Numerator > 0 && rate.Denominator > 0;
}

// Replaces each channel's type the codec refuses with the nearest it takes.
template <class List, class Info>
void coerceTypes(List& channels, const Info& info)
{
    for (auto& entry : channels)
        if (!info.canCompressType(entry.second.type)) entry.second.type = info.compressedType(entry.second.type);
}

// item type | tracks in the list | element type | index in the list (from 0)
UInt32 trackKey(const QelMxf::Descriptor& descriptor, std::size_t count, std::size_t index)
{
    return UInt32(descriptor.itemType()) << 24 | UInt32(count & 0xff) << 16 | UInt32(descriptor.elementType()) << 8 |
           UInt32(index & 0xff);
}

// How the frame is copied as a track's codec takes it (copyForTrack), and
// the bytes the copy takes: planned before the copy, so that they are
// counted in the budget first. Where the channels lie side by side, pixel
// after pixel (the host's interleaved pictures), the rows are copied as
// they are, in their own types, with the samples lying beside them in each
// pixel (a codec may take the whole pixel in place): the worker converts
// them in the pass that lays them out for its library. Otherwise the frame
// is converted into one plane per channel.
struct CopyPlan {
    const FrameBuffer* frame = nullptr;
    const ChannelList* channels = nullptr;
    UInt64 width = 0, height = 0;
    // Side by side: the first channel's slice, the span of a pixel's
    // samples from it, the slices that come along and a row's bytes.
    bool sideBySide = false;
    const Slice* first = nullptr;
    std::int64_t low = 0, high = 0;
    std::vector<std::pair<const char*, Slice>> kept;
    std::size_t row = 0;
    UInt64 bytes = 0; // of the copy

    std::int64_t offsetOf(const Slice& slice) const
    {
        return std::int64_t(reinterpret_cast<std::uintptr_t>(slice.base) -
                            reinterpret_cast<std::uintptr_t>(first->base));
    }
};

CopyPlan planCopy(const FrameBuffer& frame, const ChannelList& channels)
{
    CopyPlan plan;
    plan.frame = &frame;
    plan.channels = &channels;
    const Imath::Box2i& window = frame.dataWindow;
    plan.width = UInt64(std::int64_t(window.max.x) - window.min.x + 1);
    plan.height = UInt64(std::int64_t(window.max.y) - window.min.y + 1);

    // The samples' places from the first channel's, in one pixel step.
    bool missing = false;
    std::size_t carried = 0; // bytes of a pixel the channels take
    for (const auto& entry : channels) {
        const Slice* slice = frame.findSlice(entry.first.text());
        if (!slice) {
            missing = true;
            break;
        }
        if (!plan.first) plan.first = slice;
        carried += pixelTypeSize(slice->type);
    }
    const Slice* first = plan.first;
    bool sideBySide = !missing && first && first->xStride <= 2 * carried;
    std::int64_t low = 0, high = 0;
    for (const auto& entry : channels) {
        if (!sideBySide) break;
        const Slice& slice = *frame.findSlice(entry.first.text());
        const std::int64_t offset = plan.offsetOf(slice);
        low = std::min(low, offset);
        high = std::max(high, offset + std::int64_t(pixelTypeSize(slice.type)));
        sideBySide = slice.xStride == first->xStride && slice.yStride == first->yStride &&
                     high - low <= std::int64_t(first->xStride);
    }

    if (sideBySide) {
        // The other samples within the same pixel step come along.
        for (const auto& entry : frame.slices) {
            const Slice& slice = entry.second;
            const std::int64_t offset = plan.offsetOf(slice);
            const std::int64_t size = std::int64_t(pixelTypeSize(slice.type));
            if (slice.xStride != first->xStride || slice.yStride != first->yStride ||
                std::max(high, offset + size) - std::min(low, offset) > std::int64_t(first->xStride))
                continue;
            low = std::min(low, offset);
            high = std::max(high, offset + size);
            plan.kept.emplace_back(entry.first.text(), slice);
        }
        plan.sideBySide = true;
        plan.low = low;
        plan.high = high;
        plan.row = std::size_t((plan.width - 1) * first->xStride + UInt64(high - low));
        plan.bytes = UInt64(plan.row) * plan.height;
        return plan;
    }
    for (const auto& entry : channels) plan.bytes += plan.width * plan.height * pixelTypeSize(entry.second.type);
    return plan;
}

// The frame of the plan as a track's codec takes it (compressConverting),
// in memory that stays the output file's (grown when short, never shrunk),
// so that the caller may reuse its own at once.
vevido::SmartPtr<FrameBuffer> copyForTrack(const CopyPlan& plan, vevido::DataChunkPtr& memory,
                                           std::unique_ptr<vevido::LargeBlock>& block)
{
    if (!memory) memory = new vevido::DataChunk;
    const FrameBuffer& frame = *plan.frame;
    const Imath::Box2i& window = frame.dataWindow;
    // A copy of megabytes lies in a block of large pages where it can: the
    // first frames of an export fill fresh memory, a page fault for every
    // 4 KB otherwise.
    if (plan.bytes >= vevido::LargeBlock::LargePage && memory->AllocatedSize < plan.bytes) {
        std::unique_ptr<vevido::LargeBlock> fresh(new vevido::LargeBlock(std::size_t(plan.bytes)));
        memory->View(fresh->data(), fresh->size());
        block = std::move(fresh);
    }
    memory->Resize(plan.bytes, false);
    vevido::SmartPtr<FrameBuffer> copy(new FrameBuffer(window));
    if (plan.sideBySide) {
        const Slice* first = plan.first;
        const std::size_t row = plan.row;
        const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(first->base) + std::uintptr_t(plan.low) +
                                    std::uintptr_t(std::int64_t(window.min.x)) * first->xStride;
        for (UInt64 y = 0; y < plan.height; ++y)
            std::memcpy(memory->Data + y * row,
                        reinterpret_cast<const void*>(from + std::uintptr_t(std::int64_t(window.min.y) + std::int64_t(y)) *
                                                                 first->yStride),
                        row);
        for (const auto& entry : plan.kept) {
            Slice slice = entry.second;
            char* start = reinterpret_cast<char*>(memory->Data) + (plan.offsetOf(slice) - plan.low);
            slice.base = sliceBase(start, window, slice.xStride, row);
            slice.yStride = row;
            copy->insert(entry.first, slice);
        }
        return copy;
    }

    char* start = reinterpret_cast<char*>(memory->Data);
    for (const auto& entry : *plan.channels) {
        const std::size_t size = pixelTypeSize(entry.second.type);
        copy->insert(entry.first.text(), Slice(entry.second.type, sliceBase(start, window, size, size * plan.width),
                                               size, size * plan.width));
        start += plan.width * plan.height * size;
    }
    copy->copyFromFrame(frame);
    return copy;
}

} // namespace

// ---- Coding on the process's pool ---------------------------------------------------

namespace {

// Seats (codec sets) an output makes at most, far above any pool's limit:
// their list is made whole at the start.
constexpr std::size_t MostSeats = 1024;

// The failure of frame n, its text led by the frame's number.
std::exception_ptr ledByFrame(std::exception_ptr failure, UInt64 n)
{
    try {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            QelMxf::rethrowLed(vevido::FrameLead(static_cast<long long>(n)));
        }
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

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
    Encoders(const VideoCodecInfo& info, const Header& header, std::list<VideoTrackEntry>& tracks, int threads)
        : info(info), header(header), apart(info.frameCoding() == FrameCoding::Apart),
          wanted(apart ? std::min<std::size_t>(std::size_t(std::max(threads, 1)), MostSeats) : 1), seats(wanted),
          jobs([this](std::size_t seat, Job& job) { work(seat, job); }, 1)
    {
        for (VideoTrackEntry& entry : tracks) {
            seats[0].push_back(entry.codec.get());
            channels.push_back(entry.channels);
            coding += info.codingBytes(header, entry.channels);
        }
        AheadBudget::process().join(*this);
        joined = true;
        adjust();
    }
    // Asked nothing more by other members, then no job at work.
    ~Encoders()
    {
        leaveBudget();
        jobs.stop();
    }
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
    void adjust()
    {
        AheadBudget& budget = AheadBudget::process();
        const std::size_t pool = std::size_t(std::max(vevido::Workers::process().limit(), 1));
        const std::size_t share = std::max<std::size_t>(pool / std::max<std::size_t>(budget.files(), 1), 1);
        target = std::min({wanted, pool, share});
        if (!told) {
            budget.limitOthers(share, *this);
            told = true;
        }
        jobs.setConcurrency(std::min(frames(), made));
    }

    // A job for a frame that holds need bytes of the budget, with memory
    // kept from a frame before where some is; null where they fit neither
    // the output's share of the budget nor what is left of it, once the
    // memory kept has given way and the other members were asked to make
    // room; unless anyway (no frame in flight: one always goes).
    std::unique_ptr<Job> newJob(UInt64 need, bool anyway)
    {
        AheadBudget& budget = AheadBudget::process();
        std::unique_ptr<Job> job = takeSpare();
        if (!job) {
            job.reset(new Job);
            job->blocks.resize(channels.size());
            job->frames.resize(channels.size());
            job->memory.resize(channels.size());
            job->chunks.resize(channels.size());
        }
        for (;;) {
            const UInt64 cap = budget.share();
            const UInt64 beside = flying + keptBytes();
            if (beside <= cap && need <= cap - beside &&
                (job->bytes.holdExactly(need) ||
                 (budget.makeRoom(need - job->bytes.held(), *this) && job->bytes.holdExactly(need))))
                return job;
            if (!dropSpare()) break;
        }
        if (anyway) {
            job->bytes.holdAnyway(need);
            return job;
        }
        keepSpare(std::move(job));
        return nullptr;
    }

    // Hands the job on, with a seat for it where one can be made.
    void submit(std::unique_ptr<Job> job)
    {
        seatFor(jobs.inFlight() + 1);
        job->number = handedOn;
        const UInt64 bytes = job->bytes.held();
        jobs.submit(std::move(job));
        ++handedOn;
        flying += bytes;
    }

    // The oldest job once coded (or never to be); none when none is in
    // flight, or when it is not coded yet and wait is false.
    Done takeCoded(bool wait)
    {
        Done done = jobs.takeDone(wait);
        if (done.job) flying -= done.job->bytes.held();
        return done;
    }

    // The job's memory, and as much of the budget as it takes, kept for a
    // later frame while no more are kept than frames are coded at once and
    // the budget has room; otherwise it goes.
    void keepSpare(std::unique_ptr<Job> job) noexcept
    {
        UInt64 memory = 0;
        for (std::size_t t = 0; t < job->frames.size(); ++t) {
            job->frames[t] = nullptr;
            job->chunks[t].clear();
            if (job->memory[t]) memory += job->memory[t]->AllocatedSize;
        }
        if (memory == 0 || !job->bytes.holdExactly(memory)) return;
        std::lock_guard<std::mutex> guard(lock);
        if (spares.size() >= frames()) return;
        try {
            spares.push_back(std::move(job));
        } catch (const std::bad_alloc&) {
            // Not kept: it goes.
        }
    }

    // The first frame whose coding failed, and what it threw; false for
    // none yet.
    bool failed(UInt64& number, std::exception_ptr& what) const
    {
        if (failedAt == NoFrame) return false;
        std::lock_guard<std::mutex> guard(failureLock);
        number = failedAt;
        what = firstFailure;
        return true;
    }

    // Frames from number n on are not coded: those not begun are taken out
    // (their memory kept), those at work are left as they end.
    void dropFrom(UInt64 n)
    {
        UInt64 from = dropAt;
        while (n < from && !dropAt.compare_exchange_weak(from, n)) {}
        for (std::unique_ptr<Job>& job : jobs.takeWaiting([n](const Job& j) { return j.number >= n; })) {
            flying -= job->bytes.held();
            keepSpare(std::move(job));
        }
    }

    // Returns once no frame is being coded; frames not begun are never
    // coded; the output asks nothing more of the budget. Idempotent.
    void stop() noexcept
    {
        leaveBudget();
        jobs.stop();
    }

    // Chunks the codecs yielded into jobs, written or not.
    UInt64 chunksYielded() const { return yielded; }

private:
    static constexpr UInt64 NoFrame = std::numeric_limits<UInt64>::max();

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

    void leaveBudget() noexcept
    {
        if (!joined) return;
        AheadBudget::process().leave(*this);
        joined = false;
    }

    // Seats for that many frames at once, up to the frames coded at once,
    // made on the caller's thread; where one cannot be made, no more are
    // tried.
    void seatFor(std::size_t count)
    {
        count = std::min(count, frames());
        for (; made < count; ++made) {
            try {
                std::vector<VideoCodec*> codecs;
                for (const ChannelList& group : channels) {
                    owned.push_back(info.createForWriting(header, group));
                    codecs.push_back(owned.back().get());
                }
                seats[made] = std::move(codecs);
            } catch (const std::exception& e) {
                vevido::Debug("Frames are coded in %u seats rather than %u: %s\n", unsigned(made), unsigned(count),
                              e.what());
                most = made;
                break;
            }
        }
        jobs.setConcurrency(std::min(frames(), made));
    }

    std::unique_ptr<Job> takeSpare()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (spares.empty()) return nullptr;
        std::unique_ptr<Job> job = std::move(spares.back());
        spares.pop_back();
        return job;
    }
    bool dropSpare()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (spares.empty()) return false;
        spares.pop_back();
        return true;
    }
    UInt64 keptBytes() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return keptBytesHeld();
    }
    // Under the lock.
    UInt64 keptBytesHeld() const
    {
        UInt64 bytes = 0;
        for (const std::unique_ptr<Job>& spare : spares) bytes += spare->bytes.held();
        return bytes;
    }

    // Another member's: the memory kept goes while the output holds more
    // than keep; its frames in flight go back as they are written.
    void yieldAbove(UInt64 keep) noexcept override
    {
        std::lock_guard<std::mutex> guard(lock);
        while (!spares.empty() && flying + keptBytesHeld() > keep) spares.pop_back();
    }
    void decodeAtMost(std::size_t threads) noexcept override
    {
        threads = std::max<std::size_t>(threads, 1);
        if (target > threads) target = threads;
        try {
            if (jobs.concurrency() > threads) jobs.setConcurrency(threads);
        } catch (...) {
            // Lowered at the next frame.
        }
    }

    // A failure (thrown) leaves the frames after it uncoded, not those
    // before: a seat may reach an earlier frame after a later one failed,
    // and the output is written up to the failing frame.
    void work(std::size_t seat, Job& job)
    {
        if (job.number >= dropAt || job.number >= failedAt) return;
        try {
            code(job, seats[seat]);
        } catch (...) {
            std::lock_guard<std::mutex> guard(failureLock);
            if (job.number < failedAt) {
                firstFailure = std::current_exception();
                failedAt = job.number;
            }
            throw;
        }
    }

    void code(Job& job, const std::vector<VideoCodec*>& trackCodecs)
    {
        for (std::size_t t = 0; t < trackCodecs.size(); ++t) {
            VideoCodec& codec = *trackCodecs[t];
            if (apart) codec.setFrameNumber(job.number);
            codec.compressConverting(*job.frames[t], channels[t]);
            job.frames[t] = nullptr;
            while (vevido::DataChunkPtr chunk = codec.getNextData()) {
                job.chunks[t].push_back(chunk);
                ++yielded;
            }
            // Frames coded side by side are written in their order only if
            // each yields its own chunk.
            if (apart && job.chunks[t].size() != 1) throw QelMxf::LogicExc("Codec did not yield every frame");
        }
    }
};

// ---- Writing behind the caller ------------------------------------------------------

// Chunks written on the process's pool, a batch at a time in the order
// handed on (OrderedJobs of one seat), while the caller goes on: it waits
// only for the batch before its own. A batch no thread has begun when the
// caller waits for it is the caller's.
class OutputFile::Writes {
public:
    struct Batch {
        std::vector<Write> items;
        std::size_t written = 0; // items the writer took
    };
    typedef OrderedJobs<Batch>::Done Done;

    explicit Writes(QelMxf::OutputFile& writer)
        : jobs([this, &writer](std::size_t, Batch& batch) { write(writer, batch); }, 1)
    {}

    void hand(std::vector<Write> items)
    {
        std::unique_ptr<Batch> batch(new Batch);
        batch->items = std::move(items);
        jobs.submit(std::move(batch));
    }
    // The oldest batch once written; none when none is in flight.
    Done takeWritten() { return jobs.takeDone(true); }
    // Whether a write failed (its batch perhaps not taken back yet).
    bool failed() const { return failure; }

private:
    std::atomic<bool> failure{false};
    // Last: no write is at work once it is gone.
    OrderedJobs<Batch> jobs;

    void write(QelMxf::OutputFile& writer, Batch& batch)
    {
        try {
            for (; batch.written < batch.items.size(); ++batch.written) {
                const Write& item = batch.items[batch.written];
                writer.pushFrame(item.key, item.chunk, 0, 0, -1);
            }
        } catch (...) {
            failure = true;
            throw;
        }
    }
};

OutputFile::OutputFile(QelMxf::IOStream& stream, const Header& callerHeader, int threads)
    : finished(false), videoTracks(), framesPushed(0), chunksWritten(0), audioTracks(), audioFramesWritten(0),
      header(callerHeader), writer(), encoders(), writes(), batch(), failure(),
      stopAt(std::numeric_limits<UInt64>::max()), framesCoded(0)
{
    // The codecs' libraries use the global pool: the process's, from now.
    vevido::Workers::process();
    if (!isPositive(header.frameRate())) throw QelMxf::ArgExc("Invalid frameRate");

    ChannelList& channels = header.channels();
    bool behind = false; // whether writing behind the caller pays for the pictures
    if (channels.begin() != channels.end()) {
        const VideoCodecInfo& info =
            *getVideoCodecInfo(header.typedAttribute<VideoCompression>("videoCompression").value());
        coerceTypes(channels, info);
        behind = info.writtenBehind();
        const Int32 capabilities = info.capabilities();
        if (capabilities & CarriesEveryChannel) {
            videoTracks.push_back(VideoTrackEntry{channels, info.createForWriting(callerHeader, channels), 0});
        } else {
            std::vector<const char*> names;
            if (capabilities & CarriesRGB) names.insert(names.end(), {"R", "G", "B"});
            if (capabilities & (CarriesAlpha | CarriesAlphaToo)) names.push_back("A");
            ChannelList group;
            for (const char* name : names)
                if (const Channel* channel = channels.findChannel(name)) group.insert(name, *channel);
            if (group.begin() != group.end())
                videoTracks.push_back(VideoTrackEntry{group, info.createForWriting(callerHeader, group), 0});
        }
        // Codecs made alike code frames side by side when each frame's
        // chunk is its own; they describe their pictures alike
        // (FrameCoding::Apart), so the first one's descriptor, which goes
        // to the file, is every one's. Any other codes them in turn in one
        // seat, which still frees the caller's thread, but for a codec that
        // is better left on the caller's.
        if (threads > 1 && !videoTracks.empty() && info.frameCoding() != FrameCoding::OnCaller &&
            vevido::Workers::process().limit() >= 1)
            encoders.reset(new Encoders(info, callerHeader, videoTracks, threads));
    }

    AudioChannelList& audioChannels = header.audioChannels();
    if (audioChannels.begin() != audioChannels.end()) {
        if (!isPositive(header.sampleRate())) throw QelMxf::ArgExc("Invalid sampleRate");
        const AudioCodecInfo& info =
            *getAudioCodecInfo(header.typedAttribute<AudioCompression>("audioCompression").value());
        coerceTypes(audioChannels, info);
        if (!(info.capabilities() & CarriesEveryAudioChannel))
            throw QelMxf::NoImplExc("Not ready to handle other cases yet");
        audioTracks.push_back(
            AudioTrackEntry{audioChannels, info.createForWriting(callerHeader, audioChannels), 0, nullptr});
    }

    if (videoTracks.empty() && audioTracks.empty()) throw QelMxf::ArgExc("No codecs to write");

    QelMxf::DescriptorMap descriptors;
    std::size_t index = 0;
    for (VideoTrackEntry& entry : videoTracks) {
        entry.key = trackKey(*entry.codec->descriptor(), videoTracks.size(), index++);
        descriptors[entry.key] = entry.codec->descriptor();
    }
    index = 0;
    for (AudioTrackEntry& entry : audioTracks) {
        entry.key = trackKey(*entry.codec->descriptor(), audioTracks.size(), index++);
        descriptors[entry.key] = entry.codec->descriptor();
    }
    writer.reset(new QelMxf::OutputFile(stream, descriptors, header.frameRate()));
    // With threads, the chunks are written behind the caller (those of
    // frames coded side by side always: they come back behind it).
    if (threads > 1 && !videoTracks.empty() && (encoders || behind)) writes.reset(new Writes(*writer));
}

int OutputFile::codingThreads() const
{
    return encoders ? int(encoders->frames()) : 0;
}

std::size_t OutputFile::framesInFlight() const
{
    return encoders ? encoders->inFlight() : 0;
}

void OutputFile::stopCoding()
{
    if (encoders) {
        stop(std::make_exception_ptr(QelMxf::LogicExc("Coding was stopped")), UInt64(framesCoded));
        endCoding();
    }
    if (writes) {
        // Pictures coded within pushFrame: the writes handed on are done;
        // what comes after is written at once.
        std::exception_ptr what;
        UInt64 frame = 0;
        if (settleWrites(what, frame)) stop(what, frame);
        writes.reset();
    }
}

void OutputFile::endCoding()
{
    encoders->stop();
    // Jobs left in flight by a failure go with the chunks coding their
    // frames yielded: a codec holding frames back would yield the frames
    // after those at the flush, into their places. The video then stops at
    // the chunks written.
    if (failure && encoders->chunksYielded() > UInt64(chunksWritten))
        framesPushed = std::min(framesPushed, Int32(UInt64(chunksWritten) / videoTracks.size()));
    encoders.reset();
}

OutputFile::~OutputFile()
{
    try {
        finish();
    } catch (const std::exception& e) {
        vevido::Error("Finishing the output file failed: %s\n", e.what());
    }
    encoders.reset();
}

std::size_t OutputFile::samplesInFrame(Int32 k) const
{
    return static_cast<std::size_t>(QelFiles::samplesInFrame(header.frameRate(), header.sampleRate(), k));
}

void OutputFile::write(UInt32 key, const vevido::DataChunkPtr& chunk, bool picture, UInt64 frame)
{
    if (writes) {
        batch.push_back(Write{key, chunk, picture, frame});
        return;
    }
    writer->pushFrame(key, chunk, 0, 0, -1);
    if (picture) ++chunksWritten;
}

void OutputFile::flushWrites()
{
    if (!writes || batch.empty()) return;
    awaitWrites();
    writes->hand(std::move(batch));
    batch.clear();
}

void OutputFile::awaitWrites()
{
    std::exception_ptr what;
    UInt64 frame = 0;
    if (settleWrites(what, frame)) std::rethrow_exception(stop(what, frame));
}

bool OutputFile::settleWrites(std::exception_ptr& what, UInt64& frame)
{
    bool failed = false;
    for (;;) {
        Writes::Done done = writes->takeWritten();
        if (!done.job) return failed;
        const std::vector<Write>& items = done.job->items;
        const std::size_t written = std::min(done.job->written, items.size());
        for (std::size_t i = 0; i < written; ++i)
            if (items[i].picture) ++chunksWritten;
        if (failed || (done.worked && !done.failure)) continue;
        failed = true;
        // A batch is never left unwritten but by a failure (the queue stops
        // only as it goes).
        frame = written < items.size() ? items[written].frame : 0;
        what = done.failure ? ledByFrame(done.failure, frame)
                            : std::make_exception_ptr(QelMxf::LogicExc("Coding was stopped"));
    }
}

void OutputFile::surfaceFailures()
{
    if (!failure) {
        if (writes && writes->failed()) awaitWrites();
        UInt64 n = 0;
        std::exception_ptr what;
        if (encoders && encoders->failed(n, what)) std::rethrow_exception(stop(ledByFrame(what, n), n));
    }
    if (failure) std::rethrow_exception(failure);
}

std::exception_ptr OutputFile::stop(std::exception_ptr cause, UInt64 frame)
{
    if (writes) {
        // The chunks of the frames before it go after those handed on; the
        // writes end before the frames written are counted.
        batch.erase(std::remove_if(batch.begin(), batch.end(), [frame](const Write& w) { return w.frame >= frame; }),
                    batch.end());
        std::exception_ptr what;
        UInt64 at = 0;
        bool failed = settleWrites(what, at);
        if (!failed && !batch.empty()) {
            const UInt64 firstInBatch = batch.front().frame;
            try {
                writes->hand(std::move(batch));
            } catch (...) {
                // Not handed on (memory): those frames are not whole.
                frame = std::min(frame, firstInBatch);
            }
            failed = settleWrites(what, at);
        }
        if (failed && at < frame) {
            cause = what;
            frame = at;
        }
    }
    batch.clear();
    if (!failure) failure = cause;
    stopAt = std::min(stopAt, frame);
    if (UInt64(framesPushed) > stopAt) framesPushed = Int32(stopAt);
    if (encoders) encoders->dropFrom(stopAt);
    return cause;
}

void OutputFile::drainVideo(VideoTrackEntry& entry, bool* yielded)
{
    while (vevido::DataChunkPtr chunk = entry.codec->getNextData()) {
        write(entry.key, chunk, true, UInt64(framesPushed));
        if (yielded) *yielded = true;
    }
}

void OutputFile::drainAudio(AudioTrackEntry& entry)
{
    while (vevido::DataChunkPtr chunk = entry.codec->getNextData())
        write(entry.key, chunk, false, UInt64(audioFramesWritten));
}

void OutputFile::compressPending(AudioTrackEntry& entry)
{
    vevido::SmartPtr<AudioBuffer> pending = entry.pending;
    entry.pending = nullptr;
    entry.codec->compress(*pending);
    drainAudio(entry);
}

vevido::SmartPtr<AudioBuffer> OutputFile::newFrameBuffer(const AudioChannelList& channels, std::size_t length) const
{
    vevido::SmartPtr<AudioBuffer> buffer(new AudioBuffer(length));
    for (const auto& entry : channels) {
        const std::size_t size = sampleTypeSize(entry.second.type);
        vevido::DataChunkPtr memory(new vevido::DataChunk(UInt64(length) * size));
        buffer->insert(entry.first.text(), AudioSlice(entry.second.type, reinterpret_cast<char*>(memory->Data), size));
        buffer->attachChunk(memory);
    }
    return buffer;
}

void OutputFile::takeCoded(bool wait)
{
    for (;;) {
        Encoders::Done done = encoders->takeCoded(wait);
        if (!done.job) break;
        wait = false;
        std::unique_ptr<Encoders::Job> job = std::move(done.job);
        const UInt64 n = job->number;
        if (n >= stopAt) {
            // Stopped before it: dropped.
            encoders->keepSpare(std::move(job));
            continue;
        }
        if (done.failure || !done.worked) {
            encoders->keepSpare(std::move(job));
            const std::exception_ptr cause = done.failure
                                                 ? ledByFrame(done.failure, n)
                                                 : std::make_exception_ptr(QelMxf::LogicExc("Coding was stopped"));
            std::rethrow_exception(stop(cause, n));
        }
        std::size_t t = 0;
        for (VideoTrackEntry& entry : videoTracks)
            for (const vevido::DataChunkPtr& chunk : job->chunks[t++]) write(entry.key, chunk, true, n);
        ++framesCoded;
        encoders->keepSpare(std::move(job));
    }
    flushWrites();
}

void OutputFile::pushFrame(const FrameBuffer& frame)
{
    if (finished) throw QelMxf::LogicExc("Output file is finished");
    surfaceFailures();
    if (encoders) {
        encoders->adjust();
        takeCoded(false);
        // What the frame will hold, counted before its copy is made.
        std::vector<CopyPlan> plans;
        UInt64 need = encoders->codingBytes();
        for (const VideoTrackEntry& entry : videoTracks) {
            plans.push_back(planCopy(frame, entry.channels));
            need += plans.back().bytes;
        }
        // No more in flight than are coded at once, nor than the budget
        // holds, but one.
        std::unique_ptr<Encoders::Job> job;
        for (;;) {
            const std::size_t flying = encoders->inFlight();
            if (flying < encoders->frames()) job = encoders->newJob(need, flying == 0);
            if (job) break;
            takeCoded(true);
            surfaceFailures();
        }
        // The caller's memory is its own again once this returns.
        for (std::size_t t = 0; t < plans.size(); ++t)
            job->frames[t] = copyForTrack(plans[t], job->memory[t], job->blocks[t]);
        encoders->submit(std::move(job));
        ++framesPushed;
        return;
    }
    for (VideoTrackEntry& entry : videoTracks) {
        // Converted to the channels' types on the way, where it needs it.
        entry.codec->compressConverting(frame, entry.channels);
        drainVideo(entry);
    }
    flushWrites();
    ++framesPushed;
}

void OutputFile::pushAudio(const AudioBuffer& buffer)
{
    if (finished) throw QelMxf::LogicExc("Output file is finished");
    surfaceFailures();

    // A copy of the channels some track carries, read from the caller's
    // heads on: channels nobody takes would never drain.
    vevido::SmartPtr<AudioBuffer> copy(new AudioBuffer(buffer.length));
    for (const auto& slice : buffer.slices) {
        bool carried = false;
        for (const AudioTrackEntry& entry : audioTracks)
            for (const auto& channel : entry.channels)
                if (channel.first == slice.first) carried = true;
        if (!carried) continue;
        auto head = buffer.readHeads.find(slice.first);
        if (head == buffer.readHeads.end()) throw QelMxf::LogicExc("No read head for channel.");
        copy->insert(slice.first.text(), slice.second);
        copy->readHeads[slice.first] = head->second;
    }
    if (copy->slices.empty()) throw QelMxf::LogicExc("No sound track takes any of the buffer's channels");

    auto totalRemaining = [&copy]() {
        UInt64 total = 0;
        for (const auto& slice : copy->slices) total += copy->remaining(slice.first.text());
        return total;
    };

    while (copy->maxRemaining() != 0) {
        const UInt64 before = totalRemaining();
        const std::size_t n = samplesInFrame(audioFramesWritten);
        bool allFull = true;
        for (AudioTrackEntry& entry : audioTracks) {
            if (!entry.pending) entry.pending = newFrameBuffer(entry.channels, n);
            entry.pending->copyFrom(*copy);
            if (entry.pending->maxRemaining() != 0) allFull = false;
        }
        if (allFull) {
            try {
                for (AudioTrackEntry& entry : audioTracks) compressPending(entry);
            } catch (...) {
                // Coding a frame's sound failed: with threads the output
                // stops there, as for its picture.
                if (writes)
                    std::rethrow_exception(stop(ledByFrame(std::current_exception(), UInt64(audioFramesWritten)),
                                                UInt64(audioFramesWritten)));
                throw;
            }
            ++audioFramesWritten;
        } else if (totalRemaining() == before) {
            // Some channel of the frame has nothing left while another
            // still has samples the frame cannot take. The frames made
            // before are written.
            flushWrites();
            throw QelMxf::LogicExc("Sound channels are out of step");
        }
    }
    flushWrites();
}

void OutputFile::flushVideo(bool& complete)
{
    const UInt64 expected = UInt64(framesPushed) * videoTracks.size();
    for (VideoTrackEntry& entry : videoTracks) {
        while (UInt64(chunksWritten) < expected) {
            entry.codec->endOfStream();
            bool yielded = false;
            drainVideo(entry, &yielded);
            if (!yielded) {
                complete = false;
                break;
            }
        }
    }
}

void OutputFile::completeSound()
{
    if (audioTracks.empty()) return;
    const bool withVideo = !videoTracks.empty();

    // The frame being collected is padded with silence, unless the video
    // already has all the sound frames it needs.
    bool pending = false;
    for (const AudioTrackEntry& entry : audioTracks)
        if (entry.pending) pending = true;
    if (pending && (!withVideo || audioFramesWritten < framesPushed)) {
        for (AudioTrackEntry& entry : audioTracks) {
            if (!entry.pending) entry.pending = newFrameBuffer(entry.channels, samplesInFrame(audioFramesWritten));
            entry.pending->fillRemainder();
            compressPending(entry);
        }
        ++audioFramesWritten;
    }
    for (AudioTrackEntry& entry : audioTracks) entry.pending = nullptr;

    // Sound that ended early: silent frames up to the last video frame.
    while (withVideo && audioFramesWritten < framesPushed) {
        const std::size_t n = samplesInFrame(audioFramesWritten);
        for (AudioTrackEntry& entry : audioTracks) {
            entry.pending = newFrameBuffer(entry.channels, n);
            entry.pending->fillRemainder();
            compressPending(entry);
        }
        ++audioFramesWritten;
    }
}

void OutputFile::finish()
{
    if (finished) return;
    finished = true;

    // Each step runs even when one before it failed, so the file is closed
    // with whatever could be written; the first failure is raised after.
    std::exception_ptr first;
    auto step = [&first](auto&& run) {
        try {
            run();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };

    if (encoders) {
        // The frames in flight before any failure are written; a failure
        // of theirs, or of their writes, is this call's to throw.
        step([&] {
            while (encoders->inFlight() != 0) takeCoded(true);
        });
    }
    if (writes) {
        step([&] {
            flushWrites();
            awaitWrites();
        });
    }
    if (encoders) endCoding(); // the workers end; the codecs of the tracks are the caller's thread's again
    writes.reset();            // what finishing writes, it writes itself
    bool complete = true;
    step([&] { flushVideo(complete); });
    step([&] {
        for (AudioTrackEntry& entry : audioTracks) {
            entry.codec->endOfStream();
            drainAudio(entry);
        }
    });
    step([&] { completeSound(); });
    step([&] { writer->close(); });

    if (first) std::rethrow_exception(first);
    if (!complete) throw QelMxf::LogicExc("Codec did not yield every frame");
}

} // namespace QelFiles

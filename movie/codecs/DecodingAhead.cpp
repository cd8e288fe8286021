// Decoding ahead (DecodingAhead.h tells how it goes).
#include "movie/codecs/DecodingAhead.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "core/Workers.h"
#include "movie/codecs/AheadBudget.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/OrderedJobs.h"
#include "movie/codecs/SizeLimits.h"
#include "movie/codecs/Windows.h"

namespace QelFiles {

using QelMxf::UInt64;

bool decodePicture(VideoCodec& codec, const vevido::DataChunk& chunk, FrameBuffer& destination, Int32 n)
{
    codec.setFrameNumber(static_cast<UInt64>(n));
    if (codec.decompressInto(chunk, destination)) return true;
    codec.decompress(chunk);
    vevido::SmartPtr<FrameBuffer> decoded = codec.getNextFrame();
    if (!decoded) return false;
    destination.copyFromFrame(*decoded);
    return true;
}

const vevido::DataChunk* pictureOf(const QelMxf::Frame& frame, QelMxf::UInt32 key)
{
    auto part = frame.parts.find(key);
    if (part == frame.parts.end()) return nullptr;
    if (!part->second) throw QelMxf::NullExc("Null part?!?");
    // Its bytes may be another element's, or lack some of its own: the
    // frame lacks its picture (the MXF level has named it).
    return part->second->lengthLies ? nullptr : &part->second->data();
}

namespace {

// At most this many frames of one file decode at once: each seat's codecs
// keep memory of their own (a frame or two), which the budget of the
// frames ahead does not count.
constexpr std::size_t MaxDecodingThreads = 8;

// What a destination's samples are, apart from where they lie: a frame
// decoded into a buffer of the same layout and copied gives each sample a
// draw into the destination gives (a plain copy between samples of one
// type). The buffer's samples lie as the destination's where those are
// interleaved in rows (the host's worlds, which the codecs write fastest
// and the copy moves in runs of bytes), else in a plane per channel.
struct Layout {
    struct Channel {
        FixedName name;
        Slice slice; // base: the offset of the window's first sample in the buffer
    };
    bool usable = false; // samples of known types over a window of some size
    Imath::Box2i window;
    std::int32_t yCbCrMatrix = 0;
    std::vector<Channel> channels;
    UInt64 bytes = 0; // the buffer's

    bool sameSamples(const Layout& other) const
    {
        if (usable != other.usable || window != other.window || yCbCrMatrix != other.yCbCrMatrix ||
            channels.size() != other.channels.size())
            return false;
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const Slice& a = channels[c].slice;
            const Slice& b = other.channels[c].slice;
            if (!(channels[c].name == other.channels[c].name) || a.type != b.type || a.xSampling != b.xSampling ||
                a.ySampling != b.ySampling || !sameBits(a.fillValue, b.fillValue) || a.xFlag != b.xFlag ||
                a.yFlag != b.yFlag)
                return false;
        }
        return true;
    }

    static bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};

bool knownType(PixelType type)
{
    const auto code = static_cast<std::int32_t>(type);
    return code >= 0 && code <= static_cast<std::int32_t>(PixelType::Float);
}

Layout layoutOf(const FrameBuffer& destination)
{
    Layout layout;
    layout.window = destination.dataWindow;
    layout.yCbCrMatrix = destination.yCbCrMatrix;
    const UInt64 width = UInt64(std::int64_t(layout.window.max.x) - layout.window.min.x + 1);
    const UInt64 height = UInt64(std::int64_t(layout.window.max.y) - layout.window.min.y + 1);
    if (destination.slices.empty() || width > UInt64(kMaxImageSize) || height > UInt64(kMaxImageSize)) return layout;
    UInt64 samples = 0; // bytes of every sample
    for (const auto& entry : destination.slices) {
        if (!knownType(entry.second.type)) return layout;
        samples += width * height * pixelTypeSize(entry.second.type);
        layout.channels.push_back(Layout::Channel{entry.first, entry.second});
    }
    layout.usable = true;

    // Interleaved: one pixel step and row step, rows apart, every sample
    // within a pixel of the lowest.
    const Slice& first = destination.slices.begin()->second;
    const std::size_t xStride = first.xStride, yStride = first.yStride;
    const std::size_t most = std::size_t(1) << 40;
    // Where the window's first sample lies (unsigned arithmetic, as sliceBase).
    auto startOf = [&](const Slice& slice) {
        return reinterpret_cast<std::uintptr_t>(slice.base) +
               std::uintptr_t(std::int64_t(layout.window.min.x)) * slice.xStride +
               std::uintptr_t(std::int64_t(layout.window.min.y)) * slice.yStride;
    };
    bool interleaved = xStride > 0 && xStride < most && yStride < most && yStride >= width * xStride;
    std::uintptr_t low = startOf(first);
    for (const Layout::Channel& c : layout.channels) {
        interleaved = interleaved && c.slice.xStride == xStride && c.slice.yStride == yStride;
        if (interleaved) low = std::min(low, startOf(c.slice));
    }
    std::size_t pixel = 0; // the bytes of a pixel its samples reach
    for (const Layout::Channel& c : layout.channels) {
        const std::uintptr_t offset = startOf(c.slice) - low;
        interleaved = interleaved && offset < xStride;
        pixel = std::max<std::size_t>(pixel, offset + pixelTypeSize(c.slice.type));
    }
    const UInt64 rows = interleaved ? (height - 1) * yStride + (width - 1) * xStride + pixel : 0;
    UInt64 plane = 0;
    for (Layout::Channel& c : layout.channels) {
        const std::size_t size = pixelTypeSize(c.slice.type);
        if (interleaved && rows <= 2 * samples) {
            c.slice.base = reinterpret_cast<char*>(startOf(c.slice) - low);
        } else {
            c.slice.base = reinterpret_cast<char*>(plane);
            c.slice.xStride = size;
            c.slice.yStride = size * width;
            plane += size * width * height;
        }
    }
    layout.bytes = plane != 0 ? plane : rows;
    return layout;
}

// A frame buffer of the layout over the memory, grown to its size.
vevido::SmartPtr<FrameBuffer> bufferOf(const Layout& layout, vevido::DataChunkPtr& memory)
{
    if (!memory) memory = new vevido::DataChunk;
    memory->Resize(layout.bytes, false);
    vevido::SmartPtr<FrameBuffer> buffer(new FrameBuffer(layout.window));
    buffer->yCbCrMatrix = layout.yCbCrMatrix;
    for (const Layout::Channel& c : layout.channels) {
        Slice slice = c.slice;
        char* start = reinterpret_cast<char*>(memory->Data) + reinterpret_cast<std::uintptr_t>(c.slice.base);
        slice.base = sliceBase(start, layout.window, slice.xStride, slice.yStride);
        buffer->insert(c.name.text(), slice);
    }
    return buffer;
}

} // namespace

struct DecodingAhead::Job {
    Int32 n = 0;
    QelMxf::FramePtr frame;                       // as read; null where the read failed
    std::vector<const vevido::DataChunk*> chunks; // per video track: its picture's bytes, null for none
    vevido::SmartPtr<FrameBuffer> picture;        // laid out as the file's layout
    vevido::DataChunkPtr memory;                  // what the picture lies in
    AheadBytes bytes;                             // of the budget: the picture's and the stored bytes
    vevido::MessageRecord reading;                // what reading the frame said
    vevido::MessageRecord decoding;               // what decoding it said (the job's work)
    bool wanted = true;                           // the caller's: false once dropped
    bool decoded = false;                         // the work's
};

DecodingAhead::Delivery::Delivery(DecodingAhead* from, std::unique_ptr<Job> job, bool decoded)
    : from(from), job(std::move(job)), decoded(decoded)
{}

DecodingAhead::Delivery::Delivery(Delivery&& other) noexcept
    : from(other.from), job(std::move(other.job)), decoded(other.decoded)
{}

DecodingAhead::Delivery::~Delivery()
{
    if (job) from->release(std::move(job));
}

QelMxf::FramePtr DecodingAhead::Delivery::read()
{
    if (!job || !job->frame) return nullptr;
    job->reading.Replay();
    return job->frame;
}

bool DecodingAhead::Delivery::pictureInto(FrameBuffer& destination)
{
    if (!job || !decoded) return false;
    job->decoding.Replay();
    destination.copyFromFrame(*job->picture);
    return true;
}

DecodingAhead::Delivery DecodingAhead::delivery(std::unique_ptr<Job> job, bool decoded)
{
    return Delivery(this, std::move(job), decoded);
}

namespace {

// Frames decoded ahead as ordered jobs on the process's pool (OrderedJobs),
// each in a seat with a codec per video track, made on the caller's thread
// when the seat is first needed; read, handed on, taken back and released
// on the caller's thread. Every call holds the file (use): another file's
// thread, asking it to make room, finds it in use and asks no further.
class FileAhead final : public DecodingAhead, private AheadBudget::Member {
public:
    typedef OrderedJobs<Job>::Done Done;

    FileAhead(QelMxf::InputFile& reader, QelMxf::UInt32 bodySID, QelMxf::UInt32 indexSID, const Header& header,
              std::vector<Track> tracks, int threads, UInt64 aheadBytes)
        : reader(reader), bodySID(bodySID), indexSID(indexSID), header(header), tracks(std::move(tracks)),
          wantedThreads(threads), aheadBytes(aheadBytes), seats(MaxDecodingThreads),
          jobs([this](std::size_t seat, Job& job) { decode(seat, job); }, 1)
    {}
    // No job is at work once the jobs are gone (declared last); the file's
    // share goes back first, and no other file asks it anything after.
    ~FileAhead() override
    {
        std::lock_guard<std::mutex> guard(use);
        leave();
        if (listed) AheadBudget::process().leave(*this);
    }

    // Makes the codecs of seats up to count (as each track's own codec was
    // made; what that says, it said then); the seats of those made, no
    // more than count. A debug line says why no more could be, and no more
    // are tried.
    std::size_t makeSeats(std::size_t count)
    {
        count = std::min(count, most);
        try {
            vevido::MessageRecord said;
            vevido::MessageRecording holding(said);
            for (; made < count; ++made) {
                std::vector<std::unique_ptr<VideoCodec>> codecs;
                for (const Track& track : tracks) {
                    Header copy(header);
                    ChannelList channels;
                    codecs.push_back(getVideoCodecInfoForMxfCode(track.descriptor->codec())
                                         ->createForReading(track.descriptor, copy, channels));
                    if (!codecs.back()) throw QelMxf::NullExc("Codec not created.");
                }
                seats[made] = std::move(codecs);
            }
        } catch (const std::exception& e) {
            vevido::Debug("Frames are decoded ahead in %u seats rather than %u: %s\n", unsigned(made), unsigned(count),
                          e.what());
            most = made;
        }
        return std::min(made, count);
    }

    Delivery draw(Int32 n, bool inOrder, bool lastFailed, const FrameBuffer& destination) override
    {
        std::lock_guard<std::mutex> guard(use);
        const Layout asked = layoutOf(destination);
        const bool held = holds(n);
        // The last frame a file can name has none after it.
        const bool last = n == std::numeric_limits<Int32>::max();
        const bool again = !held && !last && firstWantedIs(n + 1); // frame n again, the one delivered last
        if (held)
            dropUnless([n](Int32 k) { return k >= n; });
        else if (!again)
            dropUnless([](Int32) { return false; });
        const bool sameLayout = asked.sameSamples(layout);
        if (!sameLayout) {
            // Frame n's read still serves.
            dropUnless([n](Int32 k) { return k == n; });
            layout = asked;
        }
        Done done = held ? take(n) : Done();
        reap();
        forgetIfDone();
        // One thread reads nothing after a frame that fails: the frames
        // after one whose read failed ahead, read again now, are read from
        // the next request on; after a request that failed, from the next
        // frame that was read ahead.
        const bool readOn = done.job ? bool(done.job->frame) : !lastFailed;
        if ((held || inOrder) && asked.usable) {
            if (join() && readOn && !last) readAhead(n + 1);
        } else if (!again) {
            // No longer drawn in order: what it held ahead goes back.
            leave();
        }
        const bool decoded = done.job && done.worked && !done.failure && done.job->decoded && sameLayout;
        return delivery(std::move(done.job), decoded);
    }

    QelMxf::FramePtr readOf(Int32 n) override
    {
        std::lock_guard<std::mutex> guard(use);
        // A frame dropped may be one whose values a failed request read in
        // part.
        QelMxf::FramePtr frame;
        jobs.forEach([&](Job& job, bool) {
            if (!frame && job.wanted && job.n == n && job.frame) {
                job.reading.Replay();
                frame = job.frame;
            }
        });
        return frame;
    }

    void drop() override
    {
        std::lock_guard<std::mutex> guard(use);
        dropUnless([](Int32) { return false; });
    }

    int threads() const override
    {
        std::lock_guard<std::mutex> guard(use);
        return joined ? int(jobs.concurrency()) : 0;
    }
    std::size_t frames() const override
    {
        std::lock_guard<std::mutex> guard(use);
        return jobs.inFlight();
    }
    UInt64 bytes() const override
    {
        std::lock_guard<std::mutex> guard(use);
        return held();
    }

private:
    QelMxf::InputFile& reader;
    const QelMxf::UInt32 bodySID, indexSID;
    const Header& header;
    const std::vector<Track> tracks;
    const int wantedThreads;
    const UInt64 aheadBytes;
    // Held by every call; another file's, asking this one, only tries it.
    mutable std::mutex use;
    // Per seat, a codec per video track; made up to made, each used by the
    // job in its seat alone.
    std::vector<std::vector<std::unique_ptr<VideoCodec>>> seats;
    std::size_t made = 0;
    std::size_t most = MaxDecodingThreads; // seats that may be made
    bool joined = false;                   // counted among the files decoding ahead
    bool listed = false;                   // known to the budget: joined, or resting with frames at work
    Layout layout;                         // of the pictures of the jobs wanted
    // Jobs kept with their memory (and the budget it takes) for later frames.
    std::vector<std::unique_ptr<Job>> spares;
    // Last: no job is at work once it is gone, before what they use goes.
    OrderedJobs<Job> jobs;

    // Frames asked for in order: the file decodes ahead, with as many at
    // once as it may now (its threads, the pool's limit, and its share of
    // them among the files decoding ahead); false where it may not (a pool
    // of no thread), the frames ahead dropped. A file joining lowers the
    // others' shares at once; a file's own grows back at its requests.
    bool join()
    {
        AheadBudget& budget = AheadBudget::process();
        const bool joining = !joined;
        if (joining) budget.join(*this);
        joined = listed = true;
        const std::size_t pool = std::size_t(std::max(vevido::Workers::process().limit(), 0));
        const std::size_t share = std::max<std::size_t>(pool / std::max<std::size_t>(budget.files(), 1), 1);
        const std::size_t wanted = std::min({std::size_t(std::max(wantedThreads, 0)), MaxDecodingThreads, pool, share});
        const std::size_t concurrency = wanted == 0 ? 0 : makeSeats(wanted);
        if (concurrency == 0) {
            leave();
            return false;
        }
        jobs.setConcurrency(concurrency);
        if (joining) budget.limitOthers(share, *this);
        return true;
    }
    // Frames asked for out of order: every frame ahead dropped, the
    // memory kept for them given back, and the share too. The frames at
    // work go once done: until then, another file may ask for them.
    void leave()
    {
        dropUnless([](Int32) { return false; });
        spares.clear();
        if (joined) AheadBudget::process().rest(*this);
        joined = false;
        forgetIfDone();
    }
    // Resting with no frame left: no longer asked.
    void forgetIfDone()
    {
        if (!listed || joined || jobs.inFlight() > 0) return;
        AheadBudget::process().leave(*this);
        listed = false;
    }

    // Another file's: what this one holds above keep (all, once it no
    // longer decodes ahead) goes back, where it is not in use: the memory
    // kept, then the frames farthest ahead not at work (read again when
    // asked for).
    void yieldAbove(UInt64 keep) noexcept override
    {
        std::unique_lock<std::mutex> guard(use, std::try_to_lock);
        if (!guard) return;
        if (!joined) keep = 0;
        while (!spares.empty() && holding() > keep) spares.pop_back();
        while (holding() > keep) {
            std::unique_ptr<Job> farthest = jobs.takeNewest();
            if (!farthest) return;
        }
    }
    void decodeAtMost(std::size_t threads) noexcept override
    {
        std::unique_lock<std::mutex> guard(use, std::try_to_lock);
        if (guard && joined && jobs.concurrency() > threads) jobs.setConcurrency(threads);
    }

    // Frames in flight: those at work and one more, ready when asked for.
    std::size_t limit() const { return jobs.concurrency() + 1; }
    // What the file's frames ahead may hold: its share of the budget,
    // within aheadBytes.
    UInt64 cap() const { return std::min(aheadBytes, AheadBudget::process().share()); }

    // Whether frame n is ahead, wanted.
    bool holds(Int32 n)
    {
        bool found = false;
        jobs.forEach([&](Job& job, bool) { found = found || (job.wanted && job.n == n); });
        return found;
    }
    // The frame after the last one wanted; from where none is. Nothing
    // after a frame whose read failed: it is read again when asked for.
    Int32 nextAfter(Int32 from)
    {
        const Job* last = nullptr;
        jobs.forEach([&](Job& job, bool) { last = &job; });
        if (!last || !last->wanted) return from;
        if (!last->frame) return std::numeric_limits<Int32>::max();
        return std::max(from, last->n + 1);
    }
    bool firstWantedIs(Int32 n)
    {
        const Job* first = nullptr;
        jobs.forEach([&](Job& job, bool) {
            if (!first && job.wanted) first = &job;
        });
        return first && first->n == n;
    }
    // What the jobs in flight hold of the budget.
    UInt64 held() const
    {
        UInt64 bytes = 0;
        jobs.forEach([&](const Job& job, bool) { bytes += job.bytes.held(); });
        return bytes;
    }
    // What the file holds of the budget: its jobs in flight and spare.
    UInt64 holding() const
    {
        UInt64 bytes = held();
        for (const std::unique_ptr<Job>& spare : spares) bytes += spare->bytes.held();
        return bytes;
    }
    // The frames ahead that keep is false for are no longer wanted: those
    // not begun never are (they go now, with their bytes), those begun go
    // once done.
    template<class Keep>
    void dropUnless(Keep keep)
    {
        for (std::unique_ptr<Job>& job : jobs.takeWaiting([&](const Job& j) { return !keep(j.n); }))
            keepSpare(std::move(job));
        jobs.forEach([&](Job& job, bool) {
            if (!keep(job.n)) job.wanted = false;
        });
    }

    // A job for frame n: a spare one where one is left, with the memory
    // and the bytes it kept.
    std::unique_ptr<Job> newJob(Int32 n)
    {
        std::unique_ptr<Job> job;
        if (!spares.empty()) {
            job = std::move(spares.back());
            spares.pop_back();
        } else {
            job.reset(new Job);
        }
        job->n = n;
        return job;
    }
    // Frame n, once decoded (or not to be); the jobs before it are taken
    // back. A frame not begun is decoded on the calling thread.
    Done take(Int32 n)
    {
        while (jobs.inFlight() > 0) {
            Done done = jobs.takeDone(true);
            if (!done.job) break;
            if (done.job->wanted && done.job->n == n) return done;
            keepSpare(std::move(done.job));
        }
        return Done();
    }
    // Takes back the jobs no longer wanted that are done with.
    void reap()
    {
        for (;;) {
            bool unwanted = false, first = true;
            jobs.forEach([&](Job& job, bool) {
                if (first) unwanted = !job.wanted;
                first = false;
            });
            if (!unwanted) return;
            Done done = jobs.takeDone(false);
            if (!done.job) return;
            keepSpare(std::move(done.job));
        }
    }
    void release(std::unique_ptr<Job> job) noexcept override
    {
        std::lock_guard<std::mutex> guard(use);
        keepSpare(std::move(job));
    }
    // Keeps the job, with its memory and the budget that memory takes, for
    // a later frame, while few are kept and the file decodes ahead. What is
    // kept gives way first, to the file's frames ahead and to another
    // file's share.
    void keepSpare(std::unique_ptr<Job> job) noexcept
    {
        job->frame = nullptr;
        job->chunks.clear();
        job->picture = nullptr;
        job->reading.Clear();
        job->decoding.Clear();
        job->wanted = true;
        job->decoded = false;
        if (!joined || !job->memory || spares.size() >= limit()) return;
        job->bytes.holdExactly(std::min(job->bytes.held(), job->memory->AllocatedSize));
        try {
            spares.push_back(std::move(job));
        } catch (const std::bad_alloc&) {
            // Not kept: it goes.
        }
    }

    // The frame's bytes held by the job, from the budget: where they do
    // not fit, from what other files hold above their shares.
    bool takeBytes(Job& job, UInt64 bytes)
    {
        return job.bytes.holdExactly(bytes) ||
               (AheadBudget::process().makeRoom(bytes - job.bytes.held(), *this) && job.bytes.holdExactly(bytes));
    }

    // Reads the frames after from, up to the bounds, and hands them on.
    void readAhead(Int32 from)
    {
        const UInt64 most = cap();
        for (Int32 k = nextAfter(from); k < header.duration() && jobs.inFlight() < limit(); ++k) {
            // What the frame will hold, counted before it is read: its
            // picture, and its bytes in the file, which the index gives
            // (where it does not, the frame is not read ahead).
            const QelMxf::Int64 stored = reader.frameBytes(k, bodySID, indexSID);
            if (stored < 0) return;
            const UInt64 bytes = layout.bytes + UInt64(stored);
            if (bytes > most || held() > most - bytes) return;
            try {
                std::unique_ptr<Job> job = newJob(k);
                // The memory kept for later frames gives way to this one.
                while (!spares.empty() && holding() > most - bytes) spares.pop_back();
                if (!takeBytes(*job, bytes)) {
                    keepSpare(std::move(job));
                    return;
                }
                try {
                    // What the read says is said when the frame is delivered.
                    vevido::MessageRecording holding(job->reading);
                    job->frame = reader.getFrame(k, bodySID, indexSID);
                    if (!job->frame) throw QelMxf::NullExc("NULL frame");
                    for (const Track& track : tracks) job->chunks.push_back(pictureOf(*job->frame, track.key));
                    job->picture = bufferOf(layout, job->memory);
                } catch (...) {
                    // Handed on undecoded, holding nothing and holding up
                    // the reads after it: read again when asked for, by one
                    // thread's draw, which says and throws what it meets.
                    job->frame = nullptr;
                    job->chunks.clear();
                    job->picture = nullptr;
                    job->memory = nullptr;
                    job->bytes.holdExactly(0);
                }
                const bool read = bool(job->frame);
                jobs.submit(std::move(job));
                if (!read) return;
            } catch (const std::bad_alloc&) {
                // No memory for another frame ahead: this one is drawn when
                // asked.
                return;
            }
        }
    }

    // As one thread's draw decodes a frame (drawFrame), into the job's
    // picture; what that says is held for the frame's delivery. A frame
    // that fails (throws) is left undecoded: the caller's thread draws it
    // again.
    void decode(std::size_t seat, Job& job)
    {
        if (!job.frame) return;
        const std::vector<std::unique_ptr<VideoCodec>>& trackCodecs = seats[seat];
        vevido::MessageRecording holding(job.decoding);
        bool delivered = false;
        for (std::size_t t = 0; t < trackCodecs.size(); ++t)
            if (job.chunks[t])
                delivered = decodePicture(*trackCodecs[t], *job.chunks[t], *job.picture, job.n) || delivered;
        job.decoded = delivered;
    }
};

} // namespace

std::unique_ptr<DecodingAhead> DecodingAhead::start(QelMxf::InputFile& reader, QelMxf::UInt32 bodySID,
                                                    QelMxf::UInt32 indexSID, const Header& header,
                                                    std::vector<Track> tracks, int threads, UInt64 aheadBytes)
{
    if (tracks.empty()) return nullptr;
    for (const Track& track : tracks)
        if (getVideoCodecInfoForMxfCode(track.descriptor->codec())->frameDecoding() != FrameCoding::Apart)
            return nullptr;
    std::unique_ptr<FileAhead> made(
        new FileAhead(reader, bodySID, indexSID, header, std::move(tracks), threads, aheadBytes));
    if (made->makeSeats(1) == 0) return nullptr;
    return std::unique_ptr<DecodingAhead>(made.release());
}

} // namespace QelFiles

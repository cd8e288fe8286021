// The input file's decoding ahead (InputFile.h tells how it goes).
#include "movie/codecs/InputFile.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/DecodingAhead.h"
#include "movie/codecs/OrderedWorkers.h"
#include "movie/codecs/SizeLimits.h"
#include "movie/codecs/Windows.h"

namespace QelFiles {

using QelMxf::UInt64;

namespace {

// At most this many workers decode ahead: each one's codecs keep memory of
// their own (a frame or two), which the bound on what the frames ahead
// hold does not count.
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

// Frames decoded ahead on worker threads (OrderedWorkers), each worker with
// a codec per video track; read, handed on, taken back and released on the
// caller's thread.
class InputFile::Decoders {
public:
    struct Job {
        Int32 n = 0;
        QelMxf::FramePtr frame;                       // as read; null where the read failed
        std::vector<const vevido::DataChunk*> chunks; // per video track: its picture's bytes, null for none
        vevido::SmartPtr<FrameBuffer> picture;        // laid out as layout
        vevido::DataChunkPtr memory;                  // what the picture lies in
        UInt64 bytes = 0;                             // the picture's and the stored bytes
        vevido::MessageRecord reading;                // what reading the frame said
        vevido::MessageRecord decoding;               // what decoding it said
        std::atomic<bool> wanted{true};               // false: the worker leaves it
        bool decoded = false;
    };

    // Per worker, a codec per video track.
    explicit Decoders(std::vector<std::vector<std::unique_ptr<VideoCodec>>> codecs)
        : codecs(std::move(codecs)), queue([this](std::size_t worker, Job& job) { decode(worker, job); })
    {}
    // The workers end; the jobs left go here, on the caller's thread.
    ~Decoders() { queue.stop(); }
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;

    // False when no worker could start.
    bool start() { return queue.start(codecs.size(), "Decoding pictures") != 0; }
    std::size_t workers() const { return queue.workers(); }
    // Frames in flight: the workers' and one more, ready when asked for.
    std::size_t limit() const { return queue.workers() + 1; }
    std::size_t inFlight() const { return slots.size(); }

    // Whether frame n is ahead, wanted.
    bool holds(Int32 n) const
    {
        for (const Job* job : slots)
            if (job->wanted && job->n == n) return true;
        return false;
    }
    // The frame after the last one wanted; from where none is. Nothing
    // after a frame whose read failed: it is read again when asked for.
    Int32 nextAfter(Int32 from) const
    {
        if (slots.empty() || !slots.back()->wanted) return from;
        if (!slots.back()->frame) return std::numeric_limits<Int32>::max();
        return std::max(from, slots.back()->n + 1);
    }
    bool firstWantedIs(Int32 n) const
    {
        for (const Job* job : slots)
            if (job->wanted) return job->n == n;
        return false;
    }
    // The frames ahead that keep is false for are no longer wanted.
    template <class Keep>
    void dropUnless(Keep keep)
    {
        for (Job* job : slots)
            if (job->wanted && !keep(job->n)) job->wanted = false;
    }
    // The read of frame n, where it was read ahead and is still wanted
    // (a frame dropped may be one whose values a failed request read in
    // part): what reading it said is said now. Null where it was not.
    QelMxf::FramePtr readOf(Int32 n)
    {
        for (Job* job : slots)
            if (job->wanted && job->n == n && job->frame) {
                job->reading.Replay();
                return job->frame;
            }
        return nullptr;
    }

    // A job for frame n, its picture laid out as layout.
    std::unique_ptr<Job> newJob(Int32 n)
    {
        std::unique_ptr<Job> job(new Job);
        job->n = n;
        if (!spares.empty()) {
            job->memory = std::move(spares.back());
            spares.pop_back();
        }
        return job;
    }
    void submit(std::unique_ptr<Job> job)
    {
        slots.push_back(job.get());
        held += job->bytes;
        queue.submit(std::move(job));
    }
    // Frame n, once decoded (or left); the jobs before it are taken back.
    std::unique_ptr<Job> take(Int32 n)
    {
        while (!slots.empty()) {
            std::unique_ptr<Job> job = queue.takeDone(true);
            slots.pop_front();
            held -= job->bytes;
            if (job->wanted && job->n == n) return job;
            release(std::move(job));
        }
        return nullptr;
    }
    // Takes back the jobs no longer wanted that the workers are done with.
    void reap()
    {
        while (!slots.empty() && !slots.front()->wanted) {
            std::unique_ptr<Job> job = queue.takeDone(false);
            if (!job) return;
            slots.pop_front();
            held -= job->bytes;
            release(std::move(job));
        }
    }
    // Keeps the job's memory for a later one.
    void release(std::unique_ptr<Job> job)
    {
        job->picture = nullptr;
        if (job->memory && spares.size() < limit()) spares.push_back(std::move(job->memory));
    }

    Layout layout; // of the pictures of the jobs wanted
    UInt64 held = 0; // bytes the jobs in flight hold

private:
    const std::vector<std::vector<std::unique_ptr<VideoCodec>>> codecs;
    // The jobs in flight, in the queue's order: the queue's until taken
    // back; their workers only read them.
    std::deque<Job*> slots;
    std::vector<vevido::DataChunkPtr> spares;
    // Last: the workers end before what they use goes.
    OrderedWorkers<Job> queue;

    // As one thread's draw decodes a frame (drawFrame), into the job's
    // picture; what that says is held for the frame's delivery. A frame
    // that fails is left undecoded: the caller's thread draws it again.
    void decode(std::size_t worker, Job& job) noexcept
    {
        if (!job.wanted || !job.frame) return;
        const std::vector<std::unique_ptr<VideoCodec>>& trackCodecs = codecs[worker];
        try {
            vevido::MessageRecording holding(job.decoding);
            bool delivered = false;
            for (std::size_t t = 0; t < trackCodecs.size(); ++t)
                if (job.chunks[t]) delivered = decodePicture(*trackCodecs[t], *job.chunks[t], *job.picture) || delivered;
            job.decoded = delivered;
        } catch (...) {
            job.decoded = false;
        }
    }
};

void InputFile::EndDecoders::operator()(Decoders* decoders) const
{
    delete decoders;
}

QelMxf::FramePtr InputFile::frameReadAhead(Int32 n)
{
    return decoders ? decoders->readOf(n) : nullptr;
}

void InputFile::dropAhead()
{
    if (decoders) decoders->dropUnless([](Int32) { return false; });
}

int InputFile::decodingThreads() const
{
    return decoders ? int(decoders->workers()) : 0;
}

std::size_t InputFile::framesAhead() const
{
    return decoders ? decoders->inFlight() : 0;
}

void InputFile::stopDecodingAhead()
{
    aheadRefused = true;
    decoders.reset();
}

bool InputFile::startDecoders()
{
    if (aheadRefused || videoTracks.empty()) return false;
    aheadRefused = true; // tried once
    for (const QelMxf::VideoDescriptor* descriptor : pictureDescriptors)
        if (getVideoCodecInfoForMxfCode(descriptor->codec())->frameDecoding() != FrameCoding::Apart) return false;
    std::vector<std::vector<std::unique_ptr<VideoCodec>>> codecs(std::min(std::size_t(threads), MaxDecodingThreads));
    std::string refused;
    try {
        // Made as each track's own codec was; what that says, it said then.
        vevido::MessageRecord said;
        vevido::MessageRecording holding(said);
        for (auto& worker : codecs)
            for (const QelMxf::VideoDescriptor* descriptor : pictureDescriptors) {
                Header made(header);
                ChannelList channels;
                worker.push_back(
                    getVideoCodecInfoForMxfCode(descriptor->codec())->createForReading(descriptor, made, channels));
                if (!worker.back()) throw QelMxf::NullExc("Codec not created.");
            }
    } catch (const std::exception& e) {
        refused = e.what();
    }
    if (!refused.empty()) {
        vevido::Debug("Frames are not decoded ahead: %s\n", refused.c_str());
        return false;
    }
    decoders.reset(new Decoders(std::move(codecs)));
    if (!decoders->start()) {
        decoders.reset();
        return false;
    }
    aheadRefused = false;
    return true;
}

void InputFile::drawAhead(Int32 n, bool inOrder, FrameBuffer& destination)
{
    Decoders& d = *decoders;
    const Layout asked = layoutOf(destination);
    const bool held = d.holds(n);
    if (held)
        d.dropUnless([n](Int32 k) { return k >= n; });
    else if (!d.firstWantedIs(n + 1)) // not frame n again, the one delivered last
        d.dropUnless([](Int32) { return false; });
    const bool sameLayout = asked.sameSamples(d.layout);
    if (!sameLayout) {
        // Frame n's read still serves.
        d.dropUnless([n](Int32 k) { return k == n; });
        d.layout = asked;
    }
    std::unique_ptr<Decoders::Job> job = held ? d.take(n) : nullptr;
    d.reap();
    if ((held || inOrder) && asked.usable) readAhead(n + 1);
    if (!job || !job->frame) {
        // Not read ahead, or its read failed: read as one thread does.
        if (job) d.release(std::move(job));
        drawFrame(n, destination);
        return;
    }

    // As one thread's draw would: the read (readFrame), then the decode.
    job->reading.Replay();
    lastFrame = job->frame;
    lastRead = n;
    checkSound(n, *job->frame);
    if (job->decoded && sameLayout) {
        job->decoding.Replay();
        destination.copyFromFrame(*job->picture);
    } else {
        drawFrame(n, destination);
    }
    d.release(std::move(job));
}

void InputFile::readAhead(Int32 from)
{
    Decoders& d = *decoders;
    for (Int32 k = d.nextAfter(from);
         k < header.duration() && d.inFlight() < d.limit() && d.held + d.layout.bytes <= aheadBytes; ++k) {
        std::unique_ptr<Decoders::Job> job = d.newJob(k);
        try {
            // What the read says is said when the frame is delivered.
            vevido::MessageRecording holding(job->reading);
            job->frame = reader.getFrame(k, bodySID, indexSID);
            if (!job->frame) throw QelMxf::NullExc("NULL frame");
            UInt64 stored = 0;
            for (const VideoTrackEntry& entry : videoTracks) {
                const vevido::DataChunk* chunk = pictureOf(*job->frame, entry);
                if (chunk) stored += chunk->Size;
                job->chunks.push_back(chunk);
            }
            job->picture = bufferOf(d.layout, job->memory);
            job->bytes = d.layout.bytes + stored;
        } catch (...) {
            // Handed on undecoded, holding up the reads after it: read
            // again when asked for, by one thread's draw, which says and
            // throws what it meets.
            job->frame = nullptr;
            job->chunks.clear();
            job->picture = nullptr;
            job->bytes = 0;
        }
        const bool read = bool(job->frame);
        d.submit(std::move(job));
        if (!read) return;
    }
}

} // namespace QelFiles

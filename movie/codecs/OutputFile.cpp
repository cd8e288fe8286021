#include "movie/codecs/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "core/Workers.h"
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

// The frame as a track's codec takes it (compressConverting), in memory
// that stays the output file's (grown when short, never shrunk), so that
// the caller may reuse its own at once. Where the channels lie side by
// side, pixel after pixel (the host's interleaved pictures), the rows are
// copied as they are, in their own types, with the samples lying beside
// them in each pixel (a codec may take the whole pixel in place): the
// worker converts them in the pass that lays them out for its library.
// Otherwise the frame is converted into one plane per channel.
vevido::SmartPtr<FrameBuffer> copyForTrack(const FrameBuffer& frame, const ChannelList& channels,
                                           vevido::DataChunkPtr& memory)
{
    if (!memory) memory = new vevido::DataChunk;
    const Imath::Box2i& window = frame.dataWindow;
    const UInt64 width = UInt64(std::int64_t(window.max.x) - window.min.x + 1);
    const UInt64 height = UInt64(std::int64_t(window.max.y) - window.min.y + 1);

    // The samples' places from the first channel's, in one pixel step.
    const Slice* first = nullptr;
    bool missing = false;
    std::size_t carried = 0; // bytes of a pixel the channels take
    for (const auto& entry : channels) {
        const Slice* slice = frame.findSlice(entry.first.text());
        if (!slice) {
            missing = true;
            break;
        }
        if (!first) first = slice;
        carried += pixelTypeSize(slice->type);
    }
    auto offsetOf = [&](const Slice& slice) {
        return std::int64_t(reinterpret_cast<std::uintptr_t>(slice.base) - reinterpret_cast<std::uintptr_t>(first->base));
    };
    bool sideBySide = !missing && first && first->xStride <= 2 * carried;
    std::int64_t low = 0, high = 0;
    for (const auto& entry : channels) {
        if (!sideBySide) break;
        const Slice& slice = *frame.findSlice(entry.first.text());
        const std::int64_t offset = offsetOf(slice);
        low = std::min(low, offset);
        high = std::max(high, offset + std::int64_t(pixelTypeSize(slice.type)));
        sideBySide = slice.xStride == first->xStride && slice.yStride == first->yStride &&
                     high - low <= std::int64_t(first->xStride);
    }

    vevido::SmartPtr<FrameBuffer> copy(new FrameBuffer(window));
    if (sideBySide) {
        // The other samples within the same pixel step come along.
        std::vector<std::pair<const char*, Slice>> kept;
        for (const auto& entry : frame.slices) {
            const Slice& slice = entry.second;
            const std::int64_t offset = offsetOf(slice);
            const std::int64_t size = std::int64_t(pixelTypeSize(slice.type));
            if (slice.xStride != first->xStride || slice.yStride != first->yStride ||
                std::max(high, offset + size) - std::min(low, offset) > std::int64_t(first->xStride))
                continue;
            low = std::min(low, offset);
            high = std::max(high, offset + size);
            kept.emplace_back(entry.first.text(), slice);
        }
        const std::size_t row = std::size_t((width - 1) * first->xStride + UInt64(high - low));
        memory->Resize(UInt64(row) * height, false);
        const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(first->base) + std::uintptr_t(low) +
                                    std::uintptr_t(std::int64_t(window.min.x)) * first->xStride;
        for (UInt64 y = 0; y < height; ++y)
            std::memcpy(memory->Data + y * row,
                        reinterpret_cast<const void*>(from + std::uintptr_t(std::int64_t(window.min.y) + std::int64_t(y)) *
                                                                 first->yStride),
                        row);
        for (auto& entry : kept) {
            Slice& slice = entry.second;
            char* start = reinterpret_cast<char*>(memory->Data) + (offsetOf(slice) - low);
            slice.base = sliceBase(start, window, slice.xStride, row);
            slice.yStride = row;
            copy->insert(entry.first, slice);
        }
        return copy;
    }

    UInt64 total = 0;
    for (const auto& entry : channels) total += width * height * pixelTypeSize(entry.second.type);
    memory->Resize(total, false);
    char* start = reinterpret_cast<char*>(memory->Data);
    for (const auto& entry : channels) {
        const std::size_t size = pixelTypeSize(entry.second.type);
        copy->insert(entry.first.text(),
                     Slice(entry.second.type, sliceBase(start, window, size, size * width), size, size * width));
        start += width * height * size;
    }
    copy->copyFromFrame(frame);
    return copy;
}

} // namespace

// ---- Coding on the process's pool ---------------------------------------------------

namespace {

// A frame in flight holds a copy of the host's frame and, once coded, its
// chunk: about one host frame and a quarter. Six keep a render within eight
// host frames of a one-thread one whatever the cores; a worker more than
// the frames in flight would only wait.
constexpr std::size_t MaxFramesInFlight = 6;

} // namespace

// Frames coded as jobs on the process's pool (OrderedJobs), each in a seat
// with a codec per video track.
class OutputFile::Encoders {
public:
    struct Job {
        std::vector<vevido::SmartPtr<FrameBuffer>> frames;      // per video track, as its codec takes it
        std::vector<vevido::DataChunkPtr> memory;               // per track: what the frame lies in
        std::vector<std::vector<vevido::DataChunkPtr>> chunks;  // per track: what its codec yielded
        UInt64 number = 0; // in the order handed on
    };
    typedef OrderedJobs<Job>::Done Done;

    // codecs: per seat, a codec per video track; owned: those codecs the
    // output file's tracks do not own. apart: each frame's chunk comes from
    // its compress call alone (one per track).
    Encoders(std::vector<std::vector<VideoCodec*>> codecs, std::vector<std::unique_ptr<VideoCodec>> owned,
             std::vector<ChannelList> channels, bool apart)
        : codecs(std::move(codecs)), owned(std::move(owned)), channels(std::move(channels)), apart(apart),
          spares(this->codecs.front().size()),
          jobs([this](std::size_t seat, Job& job) { work(seat, job); }, this->codecs.size())
    {
        // Every frame's memory may come back at once; no job allocates then.
        for (auto& track : spares) track.reserve(this->codecs.size() + 2);
    }
    ~Encoders() { stop(); }
    Encoders(const Encoders&) = delete;
    Encoders& operator=(const Encoders&) = delete;

    // Frames coded at once at most: a seat each.
    int seats() const { return int(codecs.size()); }
    std::size_t limit() const { return std::min(codecs.size() + 2, MaxFramesInFlight); }
    std::size_t inFlight() { return jobs.inFlight(); }

    // A job with memory for each track's frame: spare memory when some is
    // left from frames coded before.
    std::unique_ptr<Job> newJob()
    {
        std::unique_ptr<Job> job(new Job);
        const std::size_t tracks = spares.size();
        job->frames.resize(tracks);
        job->memory.resize(tracks);
        job->chunks.resize(tracks);
        std::lock_guard<std::mutex> guard(lock);
        for (std::size_t t = 0; t < tracks; ++t)
            if (!spares[t].empty()) {
                job->memory[t] = std::move(spares[t].back());
                spares[t].pop_back();
            }
        return job;
    }

    void submit(std::unique_ptr<Job> job)
    {
        job->number = handedOn++;
        jobs.submit(std::move(job));
    }

    // The oldest job once coded (or never to be); none when none is in
    // flight, or when it is not coded yet and wait is false.
    Done takeCoded(bool wait) { return jobs.takeDone(wait); }

    // Frames not begun yet are left uncoded (and given back coded, with
    // nothing): the output stops at one before them.
    void drop() { dropping = true; }

    // Returns once no frame is being coded; frames not begun are never
    // coded. Idempotent.
    void stop() noexcept { jobs.stop(); }

    // Chunks the codecs yielded into jobs, written or not.
    UInt64 chunksYielded() const { return yielded; }

private:
    const std::vector<std::vector<VideoCodec*>> codecs;
    const std::vector<std::unique_ptr<VideoCodec>> owned;
    const std::vector<ChannelList> channels; // per track, in the types its codec stores
    const bool apart;
    std::mutex lock; // the spares
    std::vector<std::vector<vevido::DataChunkPtr>> spares; // per track
    std::atomic<bool> dropping{false};
    UInt64 handedOn = 0; // jobs submitted
    // The first frame whose coding failed.
    std::atomic<UInt64> failedAt{std::numeric_limits<UInt64>::max()};
    std::atomic<UInt64> yielded{0};
    // Last: no job is at work once it is gone, before what they use goes.
    OrderedJobs<Job> jobs;

    // A failure (thrown) drops the frames after it, not those before: a
    // seat may reach an earlier frame after a later one failed, and the
    // output is written up to the failing frame.
    void work(std::size_t seat, Job& job)
    {
        try {
            if (!dropping && job.number < failedAt) code(job, codecs[seat]);
        } catch (...) {
            UInt64 first = failedAt;
            while (job.number < first && !failedAt.compare_exchange_weak(first, job.number)) {
            }
            giveBackMemory(job);
            throw;
        }
        giveBackMemory(job);
    }

    void giveBackMemory(Job& job) noexcept
    {
        for (vevido::SmartPtr<FrameBuffer>& frame : job.frames) frame = nullptr;
        std::lock_guard<std::mutex> guard(lock);
        for (std::size_t t = 0; t < job.memory.size(); ++t)
            if (job.memory[t]) spares[t].push_back(std::move(job.memory[t]));
    }

    void code(Job& job, const std::vector<VideoCodec*>& trackCodecs)
    {
        for (std::size_t t = 0; t < trackCodecs.size(); ++t) {
            VideoCodec& codec = *trackCodecs[t];
            codec.compressConverting(*job.frames[t], channels[t]);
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

// The chunks of pictures coded on the caller's thread, and their sound,
// written on the process's pool one at a time in the order handed on
// (OrderedJobs of one seat) while the caller codes the next frame: the
// caller waits only for the write before its own, so that a frame's coding
// and the write of the one before share the cores. A write no thread has
// begun when the caller waits for it is the caller's.
class OutputFile::Writes {
public:
    struct Write {
        UInt32 key;
        vevido::DataChunkPtr chunk;
        bool picture;
    };
    typedef OrderedJobs<Write>::Done Done;

    explicit Writes(QelMxf::OutputFile& writer)
        : jobs([&writer](std::size_t, Write& w) { writer.pushFrame(w.key, w.chunk, 0, 0, -1); }, 1)
    {}

    void hand(UInt32 key, const vevido::DataChunkPtr& chunk, bool picture)
    {
        jobs.submit(std::unique_ptr<Write>(new Write{key, chunk, picture}));
    }
    // The oldest write once done; none when none is in flight.
    Done takeWritten() { return jobs.takeDone(true); }

private:
    // Last: no write is at work once it is gone.
    OrderedJobs<Write> jobs;
};

OutputFile::OutputFile(QelMxf::IOStream& stream, const Header& callerHeader, int threads)
    : finished(false), videoTracks(), framesPushed(0), chunksWritten(0), audioTracks(), audioFramesWritten(0),
      header(callerHeader), writer(), encoders(), writes(), failure(), framesCoded(0)
{
    // The codecs' libraries use the global pool: the process's, from now.
    vevido::Workers::process();
    if (!isPositive(header.frameRate())) throw QelMxf::ArgExc("Invalid frameRate");

    ChannelList& channels = header.channels();
    if (channels.begin() != channels.end()) {
        const VideoCodecInfo& info =
            *getVideoCodecInfo(header.typedAttribute<VideoCompression>("videoCompression").value());
        coerceTypes(channels, info);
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
        if (threads > 1 && !videoTracks.empty()) prepareEncoders(info, callerHeader, threads);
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
    // Pictures coded on the caller's thread with threads: written behind it.
    if (threads > 1 && !encoders && !videoTracks.empty()) writes.reset(new Writes(*writer));
}

void OutputFile::prepareEncoders(const VideoCodecInfo& info, const Header& callerHeader, int threads)
{
    // Codecs made alike code frames side by side when each frame's chunk is
    // its own; they describe their pictures alike (FrameCoding::Apart), so
    // the first one's descriptor, which goes to the file, is every one's.
    // Any other codes them in turn in one seat, which still frees the
    // caller's thread, but for a codec that is better left on the caller's.
    // Seats beyond the process's pool would only wait for its threads.
    if (info.frameCoding() == FrameCoding::OnCaller) return;
    threads = std::min({threads, static_cast<int>(MaxFramesInFlight), vevido::Workers::process().limit()});
    if (threads < 1) return;
    std::vector<std::vector<VideoCodec*>> codecs(1);
    for (VideoTrackEntry& entry : videoTracks) codecs[0].push_back(entry.codec.get());
    std::vector<std::unique_ptr<VideoCodec>> owned;
    const bool apart = info.frameCoding() == FrameCoding::Apart;
    for (int w = 1; apart && w < threads; ++w) {
        codecs.emplace_back();
        for (VideoTrackEntry& entry : videoTracks) {
            owned.push_back(info.createForWriting(callerHeader, entry.channels));
            codecs.back().push_back(owned.back().get());
        }
    }
    std::vector<ChannelList> channels;
    for (const VideoTrackEntry& entry : videoTracks) channels.push_back(entry.channels);
    encoders.reset(new Encoders(std::move(codecs), std::move(owned), std::move(channels), apart));
}

int OutputFile::codingThreads() const
{
    return encoders ? encoders->seats() : 0;
}

void OutputFile::stopCoding()
{
    if (writes) {
        // The frame handed on last was added: it is written, by this thread
        // where no other has begun it; what comes after is written at once.
        try {
            if (!failure) awaitWrites();
        } catch (...) {
        }
        writes.reset();
    }
    if (!encoders) return;
    stop(std::make_exception_ptr(QelMxf::LogicExc("Coding was stopped")));
    endCoding();
}

void OutputFile::endCoding()
{
    encoders->stop();
    // Jobs left in flight by a failure go with the chunks coding their
    // frames yielded: a codec holding frames back would yield the frames
    // after those at the flush, into their places. The video then stops at
    // the chunks written.
    if (failure && encoders->chunksYielded() > UInt64(chunksWritten))
        framesPushed = Int32(UInt64(chunksWritten) / videoTracks.size());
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

void OutputFile::write(UInt32 key, const vevido::DataChunkPtr& chunk, bool picture)
{
    if (writes) {
        awaitWrites();
        writes->hand(key, chunk, picture);
        return;
    }
    writer->pushFrame(key, chunk, 0, 0, -1);
    if (picture) ++chunksWritten;
}

void OutputFile::awaitWrites()
{
    for (;;) {
        Writes::Done done = writes->takeWritten();
        if (!done.job) return;
        try {
            if (done.failure) std::rethrow_exception(done.failure);
            if (!done.worked) throw QelMxf::LogicExc("Coding was stopped");
        } catch (...) {
            stop(std::current_exception());
            throw;
        }
        if (done.job->picture) ++chunksWritten;
    }
}

void OutputFile::drainVideo(VideoTrackEntry& entry, bool* yielded)
{
    while (vevido::DataChunkPtr chunk = entry.codec->getNextData()) {
        write(entry.key, chunk, true);
        if (yielded) *yielded = true;
    }
}

void OutputFile::drainAudio(AudioTrackEntry& entry)
{
    while (vevido::DataChunkPtr chunk = entry.codec->getNextData()) write(entry.key, chunk, false);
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

void OutputFile::throwIfStopped()
{
    if (failure) std::rethrow_exception(failure);
}

void OutputFile::stop(std::exception_ptr cause)
{
    if (!failure) failure = cause;
    // The sound is completed up to the frames written, as after a render
    // that stopped there.
    if (encoders) {
        framesPushed = framesCoded;
        encoders->drop();
    } else if (!videoTracks.empty()) {
        framesPushed = Int32(UInt64(chunksWritten) / videoTracks.size());
    }
}

void OutputFile::writeCoded(bool wait)
{
    for (;;) {
        Encoders::Done done = encoders->takeCoded(wait);
        const std::unique_ptr<Encoders::Job>& job = done.job;
        if (!job) return;
        wait = false;
        try {
            if (done.failure) std::rethrow_exception(done.failure);
            if (!done.worked) throw QelMxf::LogicExc("Coding was stopped");
            std::size_t t = 0;
            for (VideoTrackEntry& entry : videoTracks)
                for (const vevido::DataChunkPtr& chunk : job->chunks[t++]) write(entry.key, chunk, true);
            ++framesCoded;
        } catch (...) {
            stop(std::current_exception());
            throw;
        }
    }
}

void OutputFile::pushFrame(const FrameBuffer& frame)
{
    if (finished) throw QelMxf::LogicExc("Output file is finished");
    throwIfStopped();
    if (encoders) {
        writeCoded(false);
        while (encoders->inFlight() >= encoders->limit()) writeCoded(true);
        // The caller's memory is its own again once this returns.
        std::unique_ptr<Encoders::Job> job = encoders->newJob();
        std::size_t t = 0;
        for (VideoTrackEntry& entry : videoTracks) {
            job->frames[t] = copyForTrack(frame, entry.channels, job->memory[t]);
            ++t;
        }
        encoders->submit(std::move(job));
        ++framesPushed;
        return;
    }
    for (VideoTrackEntry& entry : videoTracks) {
        // Converted to the channels' types on the way, where it needs it.
        entry.codec->compressConverting(frame, entry.channels);
        drainVideo(entry);
    }
    ++framesPushed;
}

void OutputFile::pushAudio(const AudioBuffer& buffer)
{
    if (finished) throw QelMxf::LogicExc("Output file is finished");
    throwIfStopped();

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
                // Coding or writing a frame's sound failed: with threads the
                // output stops there, as for its picture.
                if (encoders || writes) stop(std::current_exception());
                throw;
            }
            ++audioFramesWritten;
        } else if (totalRemaining() == before) {
            // Some channel of the frame has nothing left while another
            // still has samples the frame cannot take.
            throw QelMxf::LogicExc("Sound channels are out of step");
        }
    }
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
        // The frames in flight are written first; a failure of theirs is
        // this call's to throw, one thrown before is not thrown again.
        step([&] {
            while (!failure && encoders->inFlight() != 0) writeCoded(true);
        });
        endCoding(); // the workers end; the codecs of the tracks are the caller's thread's again
    }
    if (writes) {
        // The last writes handed on, as the frames in flight.
        step([&] {
            if (!failure) awaitWrites();
        });
        writes.reset(); // what finishing writes, it writes itself
    }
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

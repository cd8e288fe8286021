// The coding of an output file's frames side by side on the process's
// pool: each frame copied as every track's codec takes it and handed on as
// a job (OutputFile::Encoders, OutputCoding.h), the jobs coded in seats of
// codecs made alike, and the coded frames taken back in order, their
// chunks going to the writes.
#include "movie/codecs/OutputCoding.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "core/Workers.h"
#include "movie/codecs/OutputWrites.h"
#include "movie/codecs/Windows.h"

namespace QelFiles {

namespace {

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

OutputFile::Encoders::Encoders(const VideoCodecInfo& info, const Header& header, std::list<VideoTrackEntry>& tracks,
                               int threads)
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

OutputFile::Encoders::~Encoders()
{
    leaveBudget();
    jobs.stop();
}

void OutputFile::Encoders::adjust()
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

std::unique_ptr<OutputFile::Encoders::Job> OutputFile::Encoders::newJob(UInt64 need, bool anyway)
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

void OutputFile::Encoders::submit(std::unique_ptr<Job> job)
{
    seatFor(jobs.inFlight() + 1);
    job->number = handedOn;
    const UInt64 bytes = job->bytes.held();
    jobs.submit(std::move(job));
    ++handedOn;
    flying += bytes;
}

OutputFile::Encoders::Done OutputFile::Encoders::takeCoded(bool wait)
{
    Done done = jobs.takeDone(wait);
    if (done.job) flying -= done.job->bytes.held();
    return done;
}

void OutputFile::Encoders::keepSpare(std::unique_ptr<Job> job) noexcept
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

bool OutputFile::Encoders::failed(UInt64& number, std::exception_ptr& what) const
{
    if (failedAt == NoFrame) return false;
    std::lock_guard<std::mutex> guard(failureLock);
    number = failedAt;
    what = firstFailure;
    return true;
}

void OutputFile::Encoders::dropFrom(UInt64 n)
{
    UInt64 from = dropAt;
    while (n < from && !dropAt.compare_exchange_weak(from, n)) {}
    for (std::unique_ptr<Job>& job : jobs.takeWaiting([n](const Job& j) { return j.number >= n; })) {
        flying -= job->bytes.held();
        keepSpare(std::move(job));
    }
}

void OutputFile::Encoders::stop() noexcept
{
    leaveBudget();
    jobs.stop();
}

void OutputFile::Encoders::leaveBudget() noexcept
{
    if (!joined) return;
    AheadBudget::process().leave(*this);
    joined = false;
}

void OutputFile::Encoders::seatFor(std::size_t count)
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

std::unique_ptr<OutputFile::Encoders::Job> OutputFile::Encoders::takeSpare()
{
    std::lock_guard<std::mutex> guard(lock);
    if (spares.empty()) return nullptr;
    std::unique_ptr<Job> job = std::move(spares.back());
    spares.pop_back();
    return job;
}

bool OutputFile::Encoders::dropSpare()
{
    std::lock_guard<std::mutex> guard(lock);
    if (spares.empty()) return false;
    spares.pop_back();
    return true;
}

UInt64 OutputFile::Encoders::keptBytes() const
{
    std::lock_guard<std::mutex> guard(lock);
    return keptBytesHeld();
}

UInt64 OutputFile::Encoders::keptBytesHeld() const
{
    UInt64 bytes = 0;
    for (const std::unique_ptr<Job>& spare : spares) bytes += spare->bytes.held();
    return bytes;
}

void OutputFile::Encoders::yieldAbove(UInt64 keep) noexcept
{
    std::lock_guard<std::mutex> guard(lock);
    while (!spares.empty() && flying + keptBytesHeld() > keep) spares.pop_back();
}

void OutputFile::Encoders::decodeAtMost(std::size_t threads) noexcept
{
    threads = std::max<std::size_t>(threads, 1);
    if (target > threads) target = threads;
    try {
        if (jobs.concurrency() > threads) jobs.setConcurrency(threads);
    } catch (...) {
        // Lowered at the next frame.
    }
}

void OutputFile::Encoders::work(std::size_t seat, Job& job)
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

void OutputFile::Encoders::code(Job& job, const std::vector<VideoCodec*>& trackCodecs)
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

void OutputFile::handOn(const FrameBuffer& frame)
{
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
}

} // namespace QelFiles

/*
 * Implements a fixed-length, multi-channel sound buffer in which each named channel has a slice
 * and a read head, counted in samples from 0 to length. Copies and fills work channel by channel
 * from the current read head. Each channel's work becomes a task that runs at once when small, or
 * goes to the global IlmThread pool under one TaskGroup. The head moves on as soon as its task is
 * made, and attached chunks are held until destruction.
 */
#include "movie/model/AudioBuffer.h"

#include "core/Exceptions.h"
#include "core/TaskRuns.h"
#include "movie/model/SampleConversion.h"

#include <IlmThreadPool.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace QelFiles {

namespace {

std::size_t checkedLength(std::size_t length)
{
    // Runs in the member initialiser, so the const length of a constructed buffer is never 0.
    if (length == 0)
        throw QelMxf::ArgExc("Invalid length for AudioBuffer");
    return length;
}

// Bytes a sample of the type weighs in a task's work.
std::size_t sampleWeight(SampleType type)
{
    // Int24, Int32 and Float32 all weigh 4, matching the 4 bytes sampleTypeSize gives them.
    return type == SampleType::UInt8 ? 1 : type == SampleType::Int16 ? 2 : 4;
}

// A channel's work goes to the pool only when it is worth a worker's
// waking: a frame's sound is a few kilobytes per channel, which the
// calling thread moves in less time than the queuing takes.
template<typename MakeTask>
void runOrQueue(IlmThread::TaskGroup& group, std::size_t bytes, MakeTask makeTask)
{
    // Below the threshold the task is made without a group, executed on this thread and deleted by
    // the unique_ptr; above it, the pool receives the task made with the group.
    if (bytes < vevido::kMinConversionTaskBytes) {
        std::unique_ptr<IlmThread::Task> task(makeTask(nullptr));
        task->execute();
        return;
    }
    IlmThread::ThreadPool::addGlobalTask(makeTask(&group));
}

} // namespace

AudioBuffer::AudioBuffer(std::size_t length) : length(checkedLength(length))
{
}

AudioBuffer::~AudioBuffer()
{
    // Chunk references go first, in the order attached, then heads and slices.
    while (!chunks.empty())
        chunks.pop_front();
}

void AudioBuffer::insert(const char* name, const AudioSlice& slice)
{
    if (isEmptyName(name))
        throw QelMxf::ArgExc("Frame buffer slice name cannot be an empty string.");
    const FixedName key(name);
    slices[key] = slice;
    // Replacing a slice also resets its head, so a reinserted channel is read again from sample 0.
    readHeads[key] = 0;
}

AudioSlice* AudioBuffer::findSlice(const char* name)
{
    SliceMap::iterator i = slices.find(FixedName(name));
    return i == slices.end() ? nullptr : &i->second;
}

const AudioSlice* AudioBuffer::findSlice(const char* name) const
{
    SliceMap::const_iterator i = slices.find(FixedName(name));
    return i == slices.end() ? nullptr : &i->second;
}

AudioSlice& AudioBuffer::find(const char* name)
{
    AudioSlice* slice = findSlice(name);
    if (slice == nullptr)
        throw QelMxf::ArgExc("Cannot find frame buffer slice.");
    return *slice;
}

const AudioSlice& AudioBuffer::find(const char* name) const
{
    const AudioSlice* slice = findSlice(name);
    if (slice == nullptr)
        throw QelMxf::ArgExc("Cannot find frame buffer slice.");
    return *slice;
}

AudioSlice AudioBuffer::sliceAtReadHead(const char* name) const
{
    AudioSlice slice = find(name);
    // Example: length 1920 with 1440 remaining puts the head at 480; with stride 4 the base moves
    // 1920 bytes on.
    const std::size_t head = length - remaining(name);
    // Integer arithmetic: a base that is only an address is never dereferenced here.
    slice.base = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(slice.base) +
                                         std::uintptr_t(head) * std::uintptr_t(slice.stride));
    return slice;
}

std::size_t AudioBuffer::remaining(const char* name) const
{
    HeadMap::const_iterator i = readHeads.find(FixedName(name));
    if (i == readHeads.end())
        throw QelMxf::LogicExc("No read head for channel.");
    // Heads live in a public map and can be set directly; this check keeps a head past length from
    // making the unsigned subtraction below wrap.
    if (i->second > length)
        throw QelMxf::LogicExc("Playhead beyond end of stream.");
    return length - i->second;
}

std::size_t AudioBuffer::maxRemaining() const
{
    std::size_t most = 0;
    // Loops over slices, not heads, so a head without a slice is ignored, and a slice without a
    // head throws LogicExc from remaining.
    for (const auto& entry : slices)
        most = std::max(most, remaining(entry.first.text()));
    return most;
}

void AudioBuffer::advance(const char* name, std::size_t n)
{
    HeadMap::iterator i = readHeads.find(FixedName(name));
    if (i == readHeads.end())
        throw QelMxf::ArgExc("No read head for channel.");
    // Written as n > length - head rather than head + n > length, so a huge n cannot overflow the
    // sum.
    if (i->second > length || n > length - i->second)
        throw QelMxf::ArgExc("Seeking out of buffer range");
    i->second += n;
}

void AudioBuffer::skip(std::size_t n)
{
    for (auto& entry : readHeads) {
        if (entry.second > length || n > length - entry.second)
            throw QelMxf::ArgExc("Seeking out of buffer range");
        entry.second += n;
    }
}

void AudioBuffer::rewind()
{
    for (auto& entry : readHeads)
        entry.second = 0;
}

void AudioBuffer::copyFrom(AudioBuffer& source)
{
    copy(source, 0, &source);
}

void AudioBuffer::copyFromCapped(const AudioBuffer& source, std::size_t maximum)
{
    copy(source, maximum, nullptr);
}

void AudioBuffer::copy(const AudioBuffer& source, std::size_t maximum, AudioBuffer* movedSource)
{
    // The group's destructor waits for every queued task, also when an
    // exception leaves early. Tasks get slices positioned before the heads move.
    IlmThread::TaskGroup group;
    for (const auto& entry : slices) {
        const char* name = entry.first.text();
        std::size_t n = remaining(name);
        const AudioSlice destination = sliceAtReadHead(name);
        // Example: 1000 samples left here, maximum 600 and 400 left in the source give n = 400.
        // That copies 400 samples and moves this head 400, leaving the rest unwritten.
        if (maximum != 0 && maximum < n)
            n = maximum;
        if (source.findSlice(name) != nullptr) {
            const AudioSlice from = source.sliceAtReadHead(name);
            n = std::min(n, source.remaining(name));
            runOrQueue(group, n * (sampleWeight(destination.type) + sampleWeight(from.type)),
                       [&](IlmThread::TaskGroup* g) { return new AudioCopyTask(g, destination, from, n); });
            // Only copyFrom passes the source here; copyFromCapped passes null, so its source's
            // heads stay put.
            if (movedSource != nullptr)
                movedSource->advance(name, n);
        } else if (n > 0) {
            // The source has nothing for this channel: silence, never stale memory.
            runOrQueue(group, n * sampleWeight(destination.type),
                       [&](IlmThread::TaskGroup* g) { return new AudioFillTask(g, destination, n); });
        }
        advance(name, n);
    }
}

void AudioBuffer::fillRemainder()
{
    fillCapped(0);
}

void AudioBuffer::fillCapped(std::size_t maximum)
{
    IlmThread::TaskGroup group;
    for (const auto& entry : slices) {
        const char* name = entry.first.text();
        std::size_t n = remaining(name);
        if (maximum != 0 && maximum < n)
            n = maximum;
        // Channels already at their end get no task and no head move.
        if (n == 0)
            continue;
        const AudioSlice destination = sliceAtReadHead(name);
        runOrQueue(group, n * sampleWeight(destination.type),
                   [&](IlmThread::TaskGroup* g) { return new AudioFillTask(g, destination, n); });
        advance(name, n);
    }
}

void AudioBuffer::attachChunk(vevido::SmartPtr<vevido::DataChunk> chunk)
{
    chunks.push_back(chunk);
}

} // namespace QelFiles

// The output file itself: its tracks and codecs, the frames coded within
// pushFrame, the sound cut into frames, the failure that stops the output,
// and the end of the file. The coding of frames on the pool is
// OutputCoding.cpp's, the writes behind the caller OutputWrites.cpp's.
#include "movie/codecs/OutputFile.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "core/Workers.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/OutputCoding.h"
#include "movie/codecs/OutputWrites.h"

namespace QelFiles {

using QelMxf::UInt32;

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

} // namespace

OutputFile::OutputFile(QelMxf::IOStream& stream, const Header& callerHeader, int threads)
    : finished(false), videoTracks(), framesPushed(0), chunksWritten(0), audioTracks(), audioFramesWritten(0),
      header(callerHeader), writer(), encoders(), writes(), batch(), failure(), untold(),
      stopAt(std::numeric_limits<UInt64>::max()), framesCoded(0), stopped(false)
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
    if (finished || stopped) return;
    stopped = true;
    // Every frame taken is written as finish writes it, its sound completed
    // with silence; only the file is not closed.
    std::exception_ptr met;
    bool complete = true;
    writeOut(met, complete);
    if (!met && !complete) met = std::make_exception_ptr(QelMxf::LogicExc("Codec did not yield every frame"));
    untold = met;
    // Later sound would not fit what was padded: every call after throws.
    if (!failure) failure = met ? met : std::make_exception_ptr(QelMxf::LogicExc("Coding was stopped"));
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

void OutputFile::surfaceFailures()
{
    if (!failure) {
        if (writes && writes->failed()) awaitWrites();
        UInt64 n = 0;
        std::exception_ptr what;
        if (encoders && encoders->failed(n, what)) std::rethrow_exception(stop(ledByFrame(what, n), n));
    }
    if (failure) {
        if (untold == failure) untold = nullptr;
        std::rethrow_exception(failure);
    }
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

void OutputFile::pushFrame(const FrameBuffer& frame)
{
    if (finished) throw QelMxf::LogicExc("Output file is finished");
    surfaceFailures();
    if (encoders) {
        handOn(frame);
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

void OutputFile::writeOut(std::exception_ptr& first, bool& complete)
{
    auto step = [&first](auto&& run) {
        try {
            run();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };

    if (encoders) {
        // The frames in flight before any failure are written; a failure
        // of theirs, or of their writes, is the caller's to throw.
        step([&] {
            try {
                while (encoders->inFlight() != 0) takeCoded(true);
            } catch (...) {
                // Stopped there (stop); a failure met otherwise stops it at
                // the frame under way.
                if (!failure)
                    std::rethrow_exception(
                        stop(ledByFrame(std::current_exception(), UInt64(framesCoded)), UInt64(framesCoded)));
                throw;
            }
        });
    }
    if (writes) {
        step([&] {
            flushWrites();
            awaitWrites();
        });
    }
    if (encoders) endCoding(); // the workers end; the codecs of the tracks are the caller's thread's again
    writes.reset();            // what is left to write, the caller's thread writes
    step([&] { flushVideo(complete); });
    step([&] {
        for (AudioTrackEntry& entry : audioTracks) {
            entry.codec->endOfStream();
            drainAudio(entry);
        }
    });
    step([&] { completeSound(); });
}

void OutputFile::finish()
{
    if (finished) return;
    finished = true;

    // Each step runs even when one before it failed, so the file is closed
    // with whatever could be written; the first failure is raised after,
    // or what a stop met that no call has thrown.
    std::exception_ptr first = untold;
    untold = nullptr;
    bool complete = true;
    if (!stopped) writeOut(first, complete);
    try {
        writer->close();
    } catch (...) {
        if (!first) first = std::current_exception();
    }

    if (first) std::rethrow_exception(first);
    if (!complete) throw QelMxf::LogicExc("Codec did not yield every frame");
}

} // namespace QelFiles

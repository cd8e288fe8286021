#include "movie/codecs/InputFile.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/SizeLimits.h"

namespace QelFiles {

using QelMxf::UInt64;

namespace {

const Imath::Box2i firstWindow(Imath::V2i(0, 0), Imath::V2i(63, 63));

} // namespace

InputFile::InputFile(QelMxf::IOStream& stream)
    : reader(stream), bodySID(0), indexSID(0),
      header(firstWindow, firstWindow, Rational(24, 1), Rational(0, 1), VideoCompression::Uncompressed,
             AudioCompression::PCM, 0, 0),
      videoTracks(), audioTracks(), audioPosition(0), lastRead(0), lastFrame()
{
    header.duration() = checkedDuration(reader.duration());
    header.frameRate() = reader.editRate();

    for (const auto& entry : reader.tracks) {
        if (const QelMxf::PictureTrack* picture = dynamic_cast<const QelMxf::PictureTrack*>(entry.second.get()))
            addPictureTrack(*picture);
        else if (const QelMxf::SoundTrack* sound = dynamic_cast<const QelMxf::SoundTrack*>(entry.second.get()))
            addSoundTrack(entry.first, *sound);
    }
    if (!videoTracks.empty()) header.channels() = videoTracks.front().channels;
    if (!audioTracks.empty()) {
        nameSoundChannels();
        indexSound();
    }
}

InputFile::~InputFile() {}

void InputFile::takeStreamIDs(const QelMxf::SourceTrack& track)
{
    // The first picture or sound track's essence container is read.
    if (bodySID != 0) return;
    bodySID = track.bodySID;
    indexSID = track.indexSID;
}

void InputFile::addPictureTrack(const QelMxf::PictureTrack& track)
{
    takeStreamIDs(track);
    const QelMxf::VideoDescriptor* descriptor = dynamic_cast<const QelMxf::VideoDescriptor*>(track.descriptor());
    if (!descriptor) throw QelMxf::InputExc("Picture track without a picture descriptor");
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec =
        getVideoCodecInfoForMxfCode(descriptor->codec())->createForReading(descriptor, header, channels);
    if (!codec) throw QelMxf::NullExc("Codec not created.");

    if (videoTracks.empty()) {
        const Imath::Box2i data = codec->dataWindow();
        const Imath::Box2i sampled = codec->sampledWindow();
        header.insert("dataWindow", Box2iAttribute(data));
        header.insert("displayWindow", Box2iAttribute(codec->displayWindow()));
        if (sampled != data) header.insert("sampledWindow", Box2iAttribute(sampled));
    }
    videoTracks.push_back(VideoTrackEntry{channels, std::move(codec), track.trackNumber});
}

void InputFile::addSoundTrack(QelMxf::UInt32 trackID, const QelMxf::SoundTrack& track)
{
    takeStreamIDs(track);
    const QelMxf::AudioDescriptor* descriptor = dynamic_cast<const QelMxf::AudioDescriptor*>(track.descriptor());
    if (!descriptor) throw QelMxf::InputExc("Sound track without a sound descriptor");
    Rational& sampleRate = header.sampleRate();
    if (sampleRate.Numerator == 0 && sampleRate.Denominator == 1) sampleRate = descriptor->AudioSamplingRate;

    AudioChannelList channels;
    std::unique_ptr<AudioCodec> codec =
        getAudioCodecInfoForMxfCode(descriptor->codec())->createForReading(descriptor, header, channels);
    if (!codec) throw QelMxf::NullExc("Codec not created.");
    audioTracks.push_back(AudioTrackEntry{channels, std::move(codec), track.trackNumber, trackID, {}, {}});
}

namespace {

// A track's channels in the order its codec names them by default (the
// order of the stored samples), else in name order.
std::vector<AudioChannelList::ConstIterator> inStoredOrder(const AudioChannelList& channels)
{
    std::vector<AudioChannelList::ConstIterator> order;
    std::map<std::string, AudioChannelList::ConstIterator> byName;
    for (auto i = channels.begin(); i != channels.end(); ++i) {
        order.push_back(i);
        byName[i->first.text()] = i;
    }
    std::vector<AudioChannelList::ConstIterator> stored;
    for (const std::string& name : defaultAudioChannelNames(static_cast<unsigned>(order.size()))) {
        auto found = byName.find(name);
        if (found == byName.end()) return order;
        stored.push_back(found->second);
    }
    return stored;
}

} // namespace

void InputFile::nameSoundChannels()
{
    unsigned total = 0;
    for (const AudioTrackEntry& entry : audioTracks)
        for (auto i = entry.channels.begin(); i != entry.channels.end(); ++i) ++total;

    // File names run over all tracks: "Left", "Right" for two mono tracks.
    const std::vector<std::string> names = defaultAudioChannelNames(total);
    std::size_t next = 0;
    AudioChannelList fileChannels;
    for (AudioTrackEntry& entry : audioTracks) {
        for (auto channel : inStoredOrder(entry.channels)) {
            const FixedName fileName(names[next++].c_str());
            entry.channelNames[channel->first] = fileName;
            fileChannels.insert(fileName.text(), channel->second);
        }
    }
    header.audioChannels() = fileChannels;
}

QelMxf::FramePtr InputFile::readFrame(Int32 n)
{
    if (lastFrame && lastRead == n) return lastFrame;
    lastFrame = nullptr;
    QelMxf::FramePtr frame = reader.getFrame(n, bodySID, indexSID);
    if (!frame) throw QelMxf::NullExc("NULL frame");
    lastRead = n;
    lastFrame = frame;
    return frame;
}

void InputFile::indexSound()
{
    // One entry per frame, each frame's by its own element alone
    // (samplesOfSlot). A frame without the track's element holds, when a
    // later frame has one, the silence the writer would have cut for it,
    // so the sound after it keeps its time; at the end it holds nothing.
    // Only element lengths are read, never their values.
    struct FrameSound {
        UInt64 samples;
        bool lacking;
    };
    std::vector<std::vector<FrameSound>> sound(audioTracks.size()); // per track, per frame
    const Int32 duration = header.duration();
    for (Int32 i = 0; i < duration; ++i) {
        QelMxf::FramePtr frame = readFrame(i);
        auto track = sound.begin();
        for (AudioTrackEntry& entry : audioTracks) {
            UInt64 samples = 0;
            auto part = frame->parts.find(entry.key);
            if (part != frame->parts.end()) {
                if (!part->second || !part->second->klv) throw QelMxf::NullExc("NULL frame part");
                samples = samplesOfSlot(entry, *part->second, i);
            }
            (track++)->push_back(FrameSound{samples, part == frame->parts.end()});
        }
    }

    auto track = sound.begin();
    for (AudioTrackEntry& entry : audioTracks) {
        std::vector<FrameSound>& frames = *track++;
        const auto last =
            std::find_if(frames.rbegin(), frames.rend(), [](const FrameSound& f) { return !f.lacking; }).base();
        for (auto f = frames.begin(); f != last; ++f)
            if (f->lacking)
                f->samples = samplesInFrame(header.frameRate(), header.sampleRate(), Int32(f - frames.begin()));
        entry.sampleIndex.assign(1, 0);
        for (const FrameSound& f : frames) {
            if (f.samples > std::numeric_limits<UInt64>::max() - entry.sampleIndex.back())
                throw QelMxf::InputExc("Sound out of range");
            entry.sampleIndex.push_back(entry.sampleIndex.back() + f.samples);
        }
    }
}

UInt64 InputFile::samplesOfSlot(const AudioTrackEntry& entry, const QelMxf::FramePart& part, Int32 k)
{
    // Frame-wrapped PCM gives frame k the samples the writer cuts for it,
    // or (other writers) the floor or the ceiling of the exact count per
    // frame. Any other count is named, and the frame holds the writer's
    // count, its own samples cut or padded with silence when read, so
    // that the sound after it keeps its time. The last frame may hold
    // less: sound that ends before the pictures.
    const Rational& frameRate = header.frameRate();
    const Rational& sampleRate = header.sampleRate();
    const UInt64 slot = samplesInFrame(frameRate, sampleRate, k);
    // The MXF level has named a length that does not hold.
    if (part.lengthLies) return slot;

    const QelMxf::Int64 length = part.length();
    const UInt64 bytes = length > 0 ? UInt64(length) : 0;
    const UInt64 samples = entry.codec->samplesInSize(bytes);
    // Whole samples end where a byte less holds a sample less.
    if (bytes > 0 && entry.codec->samplesInSize(bytes - 1) == samples)
        vevido::Warning("Frame %d: its sound element of track %u holds %llu bytes, not a whole number of samples: its "
                        "%llu whole samples are kept\n",
                        k, static_cast<unsigned>(entry.trackID), static_cast<unsigned long long>(bytes),
                        static_cast<unsigned long long>(samples));

    // The rates were checked positive on opening.
    const std::int64_t b = std::int64_t(frameRate.Denominator) * sampleRate.Numerator;
    const std::int64_t c = std::int64_t(frameRate.Numerator) * sampleRate.Denominator;
    const UInt64 floorCount = UInt64(b / c), ceilingCount = floorCount + (b % c != 0 ? 1 : 0);
    if (samples == slot || samples == floorCount || samples == ceilingCount) return samples;
    if (samples < slot && k == header.duration() - 1) return samples;
    if (samples > slot)
        vevido::Warning("Frame %d: its sound element of track %u holds %llu samples, more than the %llu of its slot: "
                        "the rest are left out\n",
                        k, static_cast<unsigned>(entry.trackID), static_cast<unsigned long long>(samples),
                        static_cast<unsigned long long>(slot));
    else
        vevido::Warning("Frame %d: its sound element of track %u holds %llu samples, fewer than the %llu of its slot: "
                        "silence makes up the rest\n",
                        k, static_cast<unsigned>(entry.trackID), static_cast<unsigned long long>(samples),
                        static_cast<unsigned long long>(slot));
    return slot;
}

namespace {

// Runs the request; when it fails, the frame kept goes, as its values may
// have been read only in part.
template <class Request>
void forgettingOnFailure(QelMxf::FramePtr& kept, Request request)
{
    try {
        request();
    } catch (...) {
        kept = nullptr;
        throw;
    }
}

} // namespace

void InputFile::getFrame(Int32 n, FrameBuffer& destination)
{
    forgettingOnFailure(lastFrame, [&] { drawFrame(n, destination); });
}

void InputFile::readAudio(UInt64 count, AudioBuffer& destination)
{
    forgettingOnFailure(lastFrame, [&] { readSound(count, destination); });
}

void InputFile::drawFrame(Int32 n, FrameBuffer& destination)
{
    if (n >= header.duration()) {
        // Past the end: what the codecs still hold back.
        if (videoTracks.empty()) throw QelMxf::InputExc("Can't get requested frame");
        for (VideoTrackEntry& entry : videoTracks) {
            entry.codec->endOfStream();
            vevido::SmartPtr<FrameBuffer> frame = entry.codec->getNextFrame();
            if (!frame) throw QelMxf::InputExc("Can't get requested frame");
            destination.copyFromFrame(*frame);
        }
        return;
    }

    QelMxf::FramePtr frame = readFrame(n);
    bool delivered = false;
    for (VideoTrackEntry& entry : videoTracks) {
        auto part = frame->parts.find(entry.key);
        if (part == frame->parts.end()) continue;
        if (!part->second) throw QelMxf::NullExc("Null part?!?");
        // Its bytes may be another element's, or lack some of its own: the
        // frame lacks its picture (the MXF level has named it).
        if (part->second->lengthLies) continue;
        // Straight into the destination where the codec can: no frame of
        // its own to copy from.
        if (entry.codec->decompressInto(part->second->data(), destination)) {
            delivered = true;
            continue;
        }
        entry.codec->decompress(part->second->data());
        vevido::SmartPtr<FrameBuffer> decoded = entry.codec->getNextFrame();
        if (!decoded) continue;
        destination.copyFromFrame(*decoded);
        delivered = true;
    }
    // No reading codec holds frames back: a frame not given now is missing.
    if (!delivered) throw QelMxf::InputExc("Can't get requested frame");
}

void InputFile::readSound(UInt64 count, AudioBuffer& destination)
{
    std::set<FixedName> unmatched;
    for (const auto& slice : destination.slices) {
        if (slice.first.empty()) throw QelMxf::ArgExc("Audio channel name cannot be an empty string.");
        unmatched.insert(slice.first);
    }

    // Each track's channels of the destination, from its sample 0.
    std::vector<vevido::SmartPtr<AudioBuffer>> trackBuffers;
    for (AudioTrackEntry& entry : audioTracks) {
        vevido::SmartPtr<AudioBuffer> buffer(new AudioBuffer(destination.length));
        for (const auto& names : entry.channelNames) {
            const AudioSlice* slice = destination.findSlice(names.second.text());
            if (!slice) continue;
            buffer->insert(names.first.text(), *slice);
            unmatched.erase(names.second);
        }
        trackBuffers.push_back(buffer->slices.empty() ? vevido::SmartPtr<AudioBuffer>() : buffer);
    }

    if (!unmatched.empty()) {
        vevido::SmartPtr<AudioBuffer> silent(new AudioBuffer(destination.length));
        for (const FixedName& name : unmatched) silent->insert(name.text(), destination.slices.at(name));
        silent->fillRemainder();
    }

    std::map<Int32, QelMxf::FramePtr> frames; // read once per call
    std::size_t track = 0;
    for (AudioTrackEntry& entry : audioTracks) {
        const vevido::SmartPtr<AudioBuffer>& buffer = trackBuffers[track++];
        if (buffer) readTrack(entry, *buffer, count, frames);
    }
    audioPosition += count;
}

void InputFile::readTrack(AudioTrackEntry& entry, AudioBuffer& trackBuffer, UInt64 count,
                          std::map<Int32, QelMxf::FramePtr>& frames)
{
    const std::vector<UInt64>& index = entry.sampleIndex;
    const std::size_t indexed = index.size() - 1;
    const UInt64 position = audioPosition;
    UInt64 left = std::min<UInt64>(count, trackBuffer.length);

    // The frame holding the first sample; indexed when at or past the end.
    std::size_t c = static_cast<std::size_t>(std::upper_bound(index.begin(), index.end(), position) - index.begin()) - 1;
    for (; left > 0 && c < indexed; ++c) {
        const UInt64 skip = index[c] < position ? position - index[c] : 0;
        const UInt64 held = index[c + 1] - index[c];
        if (held <= skip) continue; // frames without samples are not read
        const UInt64 take = std::min(held - skip, left);

        QelMxf::FramePtr& frame = frames[Int32(c)];
        if (!frame) frame = readFrame(Int32(c));
        auto part = frame->parts.find(entry.key);
        if (part == frame->parts.end()) {
            // A frame without its element, indexed as the silence it spans.
            trackBuffer.fillCapped(static_cast<std::size_t>(take));
            left -= take;
            continue;
        }
        if (!part->second) throw QelMxf::LogicExc("Should be a frameParts entry for each trackBuffer");
        const QelMxf::Int64 length = part->second->length();
        if (length <= 0 || entry.codec->samplesInSize(UInt64(length)) == 0) {
            // An element without a whole sample: the slot is silent.
            trackBuffer.fillCapped(static_cast<std::size_t>(take));
            left -= take;
            continue;
        }
        entry.codec->decompress(part->second->data());
        vevido::SmartPtr<AudioBuffer> audio = entry.codec->getNextAudio();
        if (!audio) throw QelMxf::LogicExc("Not currently dealing with codecs that don't return audio every time.");
        // The slot takes the element's first samples; where it has fewer,
        // silence makes up the rest.
        const std::size_t decoded = audio->maxRemaining();
        const std::size_t skipped = static_cast<std::size_t>(std::min<UInt64>(skip, decoded));
        if (skipped) audio->skip(skipped);
        const std::size_t copied = std::min<std::size_t>(decoded - skipped, static_cast<std::size_t>(take));
        if (copied) trackBuffer.copyFromCapped(*audio, copied);
        if (copied < take) trackBuffer.fillCapped(static_cast<std::size_t>(take) - copied);
        left -= take;
    }
    trackBuffer.fillRemainder();
}

} // namespace QelFiles

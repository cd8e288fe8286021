#include "movie/codecs/InputFile.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "core/Workers.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/SizeLimits.h"

namespace QelFiles {

using QelMxf::UInt64;

namespace {

const Imath::Box2i firstWindow(Imath::V2i(0, 0), Imath::V2i(63, 63));

} // namespace

InputFile::InputFile(QelMxf::IOStream& stream, int threads, UInt64 aheadBytes)
    : reader(stream), bodySID(0), indexSID(0),
      header(firstWindow, firstWindow, Rational(24, 1), Rational(0, 1), VideoCompression::Uncompressed,
             AudioCompression::PCM, 0, 0),
      videoTracks(), audioTracks(), audioPosition(0), lastRead(0), lastFrame(), pictureTracks(), threads(threads),
      aheadBytes(aheadBytes), ahead(), aheadRefused(threads <= 1), lastAsked(-2), lastFailed(false)
{
    // The codecs' libraries use the global pool: the process's, from now.
    vevido::Workers::process();
    header.duration() = checkedDuration(reader.duration());
    header.frameRate() = reader.editRate();

    // The stream read is the movie's, as the reader judges it; the
    // pictures in TrackID order.
    if (const QelMxf::SourceTrack* movie = reader.movieSource()) {
        bodySID = movie->bodySID;
        indexSID = movie->indexSID;
    }
    for (const auto& entry : reader.tracks) {
        if (const QelMxf::PictureTrack* picture = dynamic_cast<const QelMxf::PictureTrack*>(entry.second.get()))
            addPictureTrack(*picture);
    }
    // The sound in the order the package lists its tracks: the channels
    // come in the order other readers give them.
    for (const QelMxf::UInt32 id : reader.packageOrder)
        if (const QelMxf::SoundTrack* sound = dynamic_cast<const QelMxf::SoundTrack*>(reader.tracks.at(id).get()))
            addSoundTrack(id, *sound);
    // Nothing would be read: a movie of no size, rate or sound.
    if (videoTracks.empty() && audioTracks.empty()) throw QelMxf::InputExc("The file holds no picture or sound track");
    if (!videoTracks.empty()) header.channels() = videoTracks.front().channels;
    if (!audioTracks.empty()) nameSoundChannels();
    // Tracks whose codecs name no channel (a picture layout of fill only):
    // no more to read, and a caller would take a movie of no size or rate.
    if (header.channels().begin() == header.channels().end() &&
        header.audioChannels().begin() == header.audioChannels().end())
        throw QelMxf::InputExc("The file holds no picture or sound channel to import");
    if (!audioTracks.empty()) indexSound();
}

InputFile::~InputFile()
{
    ahead.reset();
}

void InputFile::addPictureTrack(const QelMxf::PictureTrack& track)
{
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
    pictureTracks.push_back(DecodingAhead::Track{descriptor, track.trackNumber});
}

void InputFile::addSoundTrack(QelMxf::UInt32 trackID, const QelMxf::SoundTrack& track)
{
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
        // Each track's channels in the order stored.
        for (auto channel : inDefaultOrder(entry.channels)) {
            const FixedName fileName(names[next++].c_str());
            entry.channelNames[channel->first] = fileName;
            fileChannels.insert(fileName.text(), channel->second);
        }
    }
    header.audioChannels() = fileChannels;
}

QelMxf::FramePtr InputFile::readFrame(Int32 n, bool* servedAhead)
{
    if (servedAhead) *servedAhead = false;
    if (lastFrame && lastRead == n) return lastFrame;
    lastFrame = nullptr;
    QelMxf::FramePtr frame = frameReadAhead(n);
    if (servedAhead) *servedAhead = bool(frame);
    // Frame "duration" is the sound after the last frame (indexSoundAfter).
    if (!frame && n == header.duration()) frame = reader.soundAfter(n, bodySID, indexSID);
    if (!frame) frame = reader.getFrame(n, bodySID, indexSID);
    if (!frame) throw QelMxf::NullExc("NULL frame");
    lastRead = n;
    lastFrame = frame;
    checkSound(n, *frame);
    return frame;
}

std::vector<InputFile::FrameSound> InputFile::soundOfFrame(Int32 k)
{
    QelMxf::FramePtr frame = readFrame(k);
    std::vector<FrameSound> sound;
    for (AudioTrackEntry& entry : audioTracks) {
        FrameSound track;
        track.known = track.read = true;
        auto part = frame->parts.find(entry.key);
        track.lacking = part == frame->parts.end();
        if (!track.lacking) {
            if (!part->second || !part->second->klv) throw QelMxf::NullExc("NULL frame part");
            track.samples = samplesOfSlot(entry, *part->second, k);
        }
        sound.push_back(track);
    }
    return sound;
}

void InputFile::indexSound()
{
    // One entry per frame, each frame's by its own element alone
    // (samplesOfSlot). A frame without the track's element holds, when a
    // later frame has one, the silence the writer would have cut for it,
    // so the sound after it keeps its time; at the end it holds nothing.
    // Only element lengths are read, never their values, and only of the
    // frames the file's index does not tell.
    Int32 duration = header.duration();
    const std::size_t tracks = audioTracks.size();
    SoundPlan plan(tracks);
    if (duration > 0) {
        const std::vector<FrameSound> first = soundOfFrame(0);
        if (!planFromIndex(first, plan)) {
            // Reading frame 0, or placing the frames, may have found an
            // index that lies: the movie's frames are the essence's now.
            duration = header.duration() = checkedDuration(reader.duration());
            // Every frame read in turn: the lists grow with what is read.
            plan.assign(tracks, {});
            for (Int32 i = 0; i < duration; ++i) {
                const std::vector<FrameSound> sound = i == 0 ? first : soundOfFrame(i);
                for (std::size_t t = 0; t < tracks; ++t) plan[t].push_back(sound[t]);
            }
        }
        for (Int32 i = 0; i < duration; ++i) {
            bool known = true;
            for (const std::vector<FrameSound>& track : plan) known = known && track[std::size_t(i)].known;
            if (known) continue;
            const std::vector<FrameSound> sound = soundOfFrame(i);
            for (std::size_t t = 0; t < tracks; ++t) plan[t][std::size_t(i)] = sound[t];
        }
    }

    auto track = plan.begin();
    unchecked.assign(tracks, {});
    auto toCheck = unchecked.begin();
    for (AudioTrackEntry& entry : audioTracks) {
        std::vector<FrameSound>& frames = *track++;
        const auto last =
            std::find_if(frames.rbegin(), frames.rend(), [](const FrameSound& f) { return !f.lacking; }).base();
        for (auto f = frames.begin(); f != last; ++f)
            if (f->lacking)
                f->samples = samplesInFrame(header.frameRate(), header.sampleRate(), Int32(f - frames.begin()));
        entry.sampleIndex.assign(1, 0);
        entry.sampleIndex.reserve(frames.size() + 1);
        std::vector<bool>& fromIndex = *toCheck++;
        fromIndex.reserve(frames.size());
        for (const FrameSound& f : frames) {
            if (f.samples > std::numeric_limits<UInt64>::max() - entry.sampleIndex.back())
                throw QelMxf::InputExc("Sound out of range");
            entry.sampleIndex.push_back(entry.sampleIndex.back() + f.samples);
            fromIndex.push_back(!f.read);
        }
    }
    indexSoundAfter(plan);
}

void InputFile::indexSoundAfter(const SoundPlan& plan)
{
    // A writer that cuts each frame's sound to the floor and the ceiling
    // of its share in turn (GStreamer) gives the frames less than the
    // movie spans, and writes the rest after the last frame's elements:
    // the movie's span is taken from there. Only where a track's last frame
    // holds a whole frame's sound: sound that ends before the pictures has
    // none after them.
    const Int32 duration = header.duration();
    if (duration <= 0) return;
    const UInt64 spanned = samplesBefore(header.frameRate(), header.sampleRate(), duration);
    const UInt64 fewest = frameShare(header.frameRate(), header.sampleRate(), duration - 1).floor;
    std::vector<bool> falling;
    auto track = plan.begin();
    for (const AudioTrackEntry& entry : audioTracks) {
        const std::vector<FrameSound>& frames = *track++;
        falling.push_back(frames.size() == std::size_t(duration) && entry.sampleIndex.size() == frames.size() + 1 &&
                          !frames.back().lacking && frames.back().samples >= fewest &&
                          entry.sampleIndex.back() < spanned);
    }
    if (std::find(falling.begin(), falling.end(), true) == falling.end()) return;

    const QelMxf::FramePtr after = reader.soundAfter(duration, bodySID, indexSID);
    auto falls = falling.begin();
    for (AudioTrackEntry& entry : audioTracks) {
        if (!*falls++) continue;
        auto part = after->parts.find(entry.key);
        if (part == after->parts.end() || !part->second) continue;
        const QelMxf::Int64 length = part->second->length();
        const UInt64 samples = entry.codec->samplesInSize(length > 0 ? UInt64(length) : 0);
        const UInt64 taken = std::min(samples, spanned - entry.sampleIndex.back());
        if (taken > 0) entry.sampleIndex.push_back(entry.sampleIndex.back() + taken);
    }
}

namespace {

// The bytes of a whole sample on every channel, where the codec's counts
// grow by one every so many bytes; 0 where they do not.
UInt64 bytesPerSample(AudioCodec& codec)
{
    const UInt64 most = UInt64(1) << 16;
    UInt64 low = 1, high = most;
    if (codec.samplesInSize(high) == 0) return 0;
    while (low < high) {
        const UInt64 middle = low + (high - low) / 2;
        if (codec.samplesInSize(middle) >= 1)
            high = middle;
        else
            low = middle + 1;
    }
    const UInt64 many = 4096;
    return codec.samplesInSize(low * many) == many && codec.samplesInSize(low * many - 1) == many - 1 ? low : 0;
}

// The count a frame holds whose element (its key and length of klSize
// bytes, then samples of bytes each) leaves the rest of span to fill:
// nothing, or a fill item, which is 17 bytes at least. Of the floor and
// the ceiling of its share, where both do, its slot; none, 0. How many of
// the two do.
int countSpanning(QelMxf::Int64 span, QelMxf::Int64 klSize, UInt64 bytes, const FrameShare& share, UInt64& samples)
{
    auto fits = [&](UInt64 count) {
        if (span < klSize) return false;
        const UInt64 room = UInt64(span - klSize);
        if (count != 0 && bytes > room / count) return false;
        const UInt64 rest = room - count * bytes;
        return rest == 0 || rest >= 17;
    };
    const bool floor = fits(share.floor), ceiling = share.ceiling != share.floor && fits(share.ceiling);
    samples = floor && ceiling ? share.slot : floor ? share.floor : ceiling ? share.ceiling : 0;
    return int(floor) + int(ceiling);
}

} // namespace

// Where the file's index places each frame and its elements, and which
// element of the index is each sound track's: the one at frame 0's
// element (else the last frame's) of a single key and a length that
// holds, with its key and length of some size, then whole samples.
class InputFile::IndexedSound {
public:
    IndexedSound(InputFile& file, SoundPlan& plan, std::size_t items)
        : file(file), plan(plan), items(items), tracks(file.audioTracks.size()), placed(tracks)
    {}

    // The places of every frame and of each of its elements, from the
    // index alone; false where the index does not give them.
    bool placeFrames(Int32 duration)
    {
        std::vector<Int32> subItems;
        for (std::size_t j = 0; j < items; ++j) subItems.push_back(Int32(j));
        if (!file.reader.indexedPlaces(file.bodySID, file.indexSID, duration, subItems, starts, elements))
            return false;
        frames = std::size_t(duration);
        return true;
    }

    // Each track's element, where frame 0 and the last (read for it) hold
    // it as the index places it; false otherwise.
    bool findElements()
    {
        if (!matches(*file.readFrame(0), 0)) return false;
        read(frames - 1);
        if (!matches(*file.readFrame(Int32(frames - 1)), frames - 1)) return false;
        for (const Element& e : placed)
            if (!e.found || e.bytes == 0) return false;
        return true;
    }

    // The frames read whatever the index says: those at the end back to
    // the last holding each track's sound (sound that ends before the
    // pictures), and the first probed ones.
    void readFrames(Int32 probed)
    {
        for (std::size_t t = 0; t < tracks; ++t)
            for (std::size_t k = frames - 1; k > 0 && plan[t][k].lacking; --k) read(k - 1);
        for (std::size_t k = 1; k < std::min(std::size_t(probed), frames); ++k) read(k);
    }

    // Every other frame: the count whose element, with fill or nothing
    // after it, spans the bytes from its place to the next element of the
    // frame, or the next frame. Where two counts do, the frame holds its
    // slot, as the frames read of a whole cycle do (else it is read);
    // where none does, the frame is read. False where the frames read hold
    // other counts than the index gives them.
    bool countRest(bool cycleRead)
    {
        const Rational& frameRate = file.header.frameRate();
        const Rational& sampleRate = file.header.sampleRate();
        for (std::size_t t = 0; t < tracks; ++t) {
            const Element& e = placed[t];
            std::vector<FrameSound>& track = plan[t];
            for (std::size_t k = 0; k + 1 < frames; ++k) {
                const QelMxf::Int64 from = elements[e.item][k];
                QelMxf::Int64 to = starts[k + 1];
                for (std::size_t j = 0; j < items; ++j)
                    if (elements[j][k] > from && elements[j][k] < to) to = elements[j][k];
                if (from < 0 || to <= from) continue;
                UInt64 samples;
                const FrameShare share = frameShare(frameRate, sampleRate, Int32(k));
                const int fit = countSpanning(to - from, e.klSize, e.bytes, share, samples);
                if (fit == 0 || (fit == 2 && !cycleRead)) continue;
                FrameSound& f = track[k];
                if (f.read) {
                    if (!f.lacking && f.samples != samples) return false;
                    continue;
                }
                f.samples = samples;
                f.known = true;
            }
        }
        return true;
    }

    // Every frame is read (those read once).
    bool readAll()
    {
        for (std::vector<FrameSound>& track : plan)
            for (FrameSound& f : track) f.known = f.read;
        return true;
    }

private:
    struct Element {
        std::size_t item = 0;
        QelMxf::Int64 klSize = 0;
        UInt64 bytes = 0;
        bool found = false;
    };

    InputFile& file;
    SoundPlan& plan;
    const std::size_t items, tracks;
    std::size_t frames = 0;
    std::vector<QelMxf::Int64> starts;
    std::vector<std::vector<QelMxf::Int64>> elements; // per sub-item, per frame
    std::vector<Element> placed;                      // per track

    // The track's part of a single element whose length holds; null
    // otherwise.
    static const QelMxf::FramePart* clean(const QelMxf::Frame& frame, QelMxf::UInt32 key)
    {
        auto part = frame.parts.find(key);
        if (part == frame.parts.end() || !part->second || !part->second->klv || part->second->lengthLies ||
            !part->second->more.empty())
            return nullptr;
        return part->second.GetPtr();
    }

    // Where the index places element j of frame k, in the file.
    QelMxf::Int64 at(std::size_t j, std::size_t k)
    {
        const QelMxf::Int64 offset = elements[j][k];
        return offset < 0 ? QelMxf::Int64(-1) : file.reader.filePosition(file.bodySID, offset);
    }

    bool matches(const QelMxf::Frame& frame, std::size_t k)
    {
        std::size_t t = 0;
        for (const AudioTrackEntry& entry : file.audioTracks) {
            Element& e = placed[t++];
            const QelMxf::FramePart* part = clean(frame, entry.key);
            if (!part) continue;
            const QelMxf::Int64 location = part->klv->GetLocation();
            if (e.found) {
                if (at(e.item, k) != location || part->klv->GetKLSize() != e.klSize) return false;
                continue;
            }
            for (std::size_t j = 0; j < items && !e.found; ++j)
                if (at(j, k) == location) e = Element{j, part->klv->GetKLSize(), bytesPerSample(*entry.codec), true};
        }
        return true;
    }

    void read(std::size_t k)
    {
        if (plan.front()[k].read) return;
        const std::vector<FrameSound> sound = file.soundOfFrame(Int32(k));
        for (std::size_t t = 0; t < tracks; ++t) plan[t][k] = sound[t];
    }
};

bool InputFile::planFromIndex(const std::vector<FrameSound>& first, SoundPlan& plan)
{
    const Int32 duration = header.duration();
    // A cycle of slots is read (so a writer that cuts its sound by another
    // cadence shows), and the last frames: where the index cannot tell
    // more, every frame is read. Of a longer cycle, the first frames are
    // read, and every frame whose element could hold either count. A
    // short movie is read whole, in order, for about as much.
    const UInt64 cycle = slotCycle(header.frameRate(), header.sampleRate());
    const UInt64 wholeCycle = 128;
    const bool cycleRead = cycle <= wholeCycle;
    const Int32 probed = Int32(cycleRead ? cycle : 8);
    const Int32 shortMovie = 16;
    auto table = reader.indexTables.find(indexSID);
    if (duration <= shortMovie || table == reader.indexTables.end() || !table->second) return false;
    const std::size_t items = table->second->DeltaArray.size();
    if (items == 0 || items > 16) return false;

    IndexedSound sound(*this, plan, items);
    if (!sound.placeFrames(duration)) return false;
    plan.assign(audioTracks.size(), std::vector<FrameSound>(std::size_t(duration)));
    for (std::size_t t = 0; t < audioTracks.size(); ++t) plan[t][0] = first[t];

    // Where the index does not place the tracks' elements where frames 0
    // and the last hold them, or the frames read hold other counts than it
    // gives, every frame is read.
    if (!sound.findElements()) return sound.readAll();
    sound.readFrames(probed);
    if (!sound.countRest(cycleRead)) return sound.readAll();
    return true;
}

namespace {

// What a sound element's count is held beside: kept as it is, its slot,
// the count the file's index gives its frame.
enum class Beside { Kept, Slot, Index };

// The one line that says what frame k's sound element of a track holds
// (its samples; or its bytes, where they hold no whole number of samples,
// partial, and the whole samples among them) and what is made of it beside
// the count given. Each case has words of its own, so that the tally
// counts them apart.
void saySoundHeld(Int32 k, QelMxf::UInt32 track, UInt64 bytes, UInt64 samples, bool partial, Beside beside,
                  UInt64 given)
{
    std::string line = vevido::FrameLead(k) + "its sound element of track " + std::to_string(track) + " holds ";
    line += partial ? std::to_string(bytes) + " bytes, not a whole number of samples"
                    : vevido::CountedNoun(static_cast<long long>(samples), "sample", "samples");
    const std::string whole = "its " +
                              vevido::CountedNoun(static_cast<long long>(samples), "whole sample", "whole samples") +
                              vevido::NounFor(samples, " is", " are");
    const char* const rest = samples > given ? ": the rest are left out" : ": silence makes up the rest";
    switch (beside) {
    case Beside::Kept:
        line += ": " + whole + " kept";
        break;
    case Beside::Slot:
        line += (partial ? ", and " + whole + " " : std::string(", ")) + (samples > given ? "more" : "fewer") +
                " than the " + std::to_string(given) + " of its slot" + rest;
        break;
    case Beside::Index:
        line += ", where the file's index gives it " + std::to_string(given) + rest;
        break;
    }
    vevido::Warning("%s\n", line.c_str());
}

} // namespace

UInt64 InputFile::samplesOfSlot(const AudioTrackEntry& entry, const QelMxf::FramePart& part, Int32 k)
{
    // Frame-wrapped PCM gives frame k the samples the writer cuts for it,
    // or (other writers) the floor or the ceiling of the exact count per
    // frame. Any other count is named, and the frame holds the writer's
    // count, its own samples cut or padded with silence when read, so
    // that the sound after it keeps its time. The last frame may hold
    // less: sound that ends before the pictures.
    const FrameShare share = frameShare(header.frameRate(), header.sampleRate(), k);
    const UInt64 slot = share.slot;
    const QelMxf::Int64 length = part.length();
    const UInt64 bytes = length > 0 ? UInt64(length) : 0;
    const UInt64 samples = entry.codec->samplesInSize(bytes);
    const bool kept = share.allows(samples) || (samples < slot && k == header.duration() - 1);
    // The MXF level has named a length that does not hold. An element cut
    // at the item inside its claim holds its own bytes: it is kept as an
    // undamaged element is (a count of the cadence, the last frame's short
    // sound), so that the writer's cadence goes on after it and the sound
    // ends where it does.
    if (part.lengthLies) return !part.lostPlace && kept ? samples : slot;
    // Whole samples end where a byte less holds a sample less. One line
    // says what the element holds and what its slot keeps of it.
    const bool partial = bytes > 0 && entry.codec->samplesInSize(bytes - 1) == samples;
    if (partial && kept) saySoundHeld(k, entry.trackID, bytes, samples, true, Beside::Kept, 0);
    if (kept) return samples;
    saySoundHeld(k, entry.trackID, bytes, samples, partial, Beside::Slot, slot);
    return slot;
}

void InputFile::checkSound(Int32 n, const QelMxf::Frame& frame)
{
    auto toCheck = unchecked.begin();
    for (const AudioTrackEntry& entry : audioTracks) {
        if (toCheck == unchecked.end()) return;
        std::vector<bool>& fromIndex = *toCheck++;
        if (n < 0 || std::size_t(n) >= fromIndex.size() || !fromIndex[std::size_t(n)]) continue;
        fromIndex[std::size_t(n)] = false;
        // A frame without its element is named by the MXF level, and its
        // slot is silent whatever its count.
        auto part = frame.parts.find(entry.key);
        if (part == frame.parts.end() || !part->second) continue;
        const UInt64 held = samplesOfSlot(entry, *part->second, n);
        const UInt64 given = entry.sampleIndex[std::size_t(n) + 1] - entry.sampleIndex[std::size_t(n)];
        // A count the rates do not give, or a length that does not hold,
        // is named already, and the slot kept.
        const QelMxf::Int64 length = part->second->length();
        if (held == given || part->second->lengthLies ||
            entry.codec->samplesInSize(length > 0 ? UInt64(length) : 0) != held)
            continue;
        saySoundHeld(n, entry.trackID, length > 0 ? UInt64(length) : 0, held, false, Beside::Index, given);
    }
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
    forgettingOnFailure(lastFrame, [&] {
        const bool inOrder = QelMxf::Int64(n) == QelMxf::Int64(lastAsked) + 1;
        const bool failedBefore = lastFailed;
        lastAsked = n;
        lastFailed = true;
        if (ahead || (inOrder && startDecodingAhead()))
            drawAhead(n, inOrder, failedBefore, destination);
        else
            drawFrame(n, destination);
        lastFailed = false;
    });
}

void InputFile::drawAhead(Int32 n, bool inOrder, bool failedBefore, FrameBuffer& destination)
{
    DecodingAhead::Delivery delivery = ahead->draw(n, inOrder, failedBefore, destination);
    // As one thread's draw would: the read (readFrame), then the decode.
    if (QelMxf::FramePtr frame = delivery.read()) {
        lastFrame = frame;
        lastRead = n;
        checkSound(n, *frame);
        if (delivery.pictureInto(destination)) return;
    }
    drawFrame(n, destination);
}

bool InputFile::startDecodingAhead()
{
    if (aheadRefused) return false;
    aheadRefused = true; // tried once
    ahead = DecodingAhead::start(reader, bodySID, indexSID, header, pictureTracks, threads, aheadBytes);
    aheadRefused = !ahead;
    return !aheadRefused;
}

QelMxf::FramePtr InputFile::frameReadAhead(Int32 n)
{
    return ahead ? ahead->readOf(n) : nullptr;
}

void InputFile::dropAhead()
{
    if (ahead) ahead->drop();
}

int InputFile::decodingThreads() const
{
    return ahead ? ahead->threads() : 0;
}

std::size_t InputFile::framesAhead() const
{
    return ahead ? ahead->frames() : 0;
}

QelMxf::UInt64 InputFile::bytesAhead() const
{
    return ahead ? ahead->bytes() : 0;
}

void InputFile::stopDecodingAhead()
{
    aheadRefused = true;
    ahead.reset();
}

void InputFile::readAudio(UInt64 count, AudioBuffer& destination)
{
    try {
        forgettingOnFailure(lastFrame, [&] { readSound(count, destination); });
    } catch (...) {
        // The frames read ahead go too: the failure may have read their
        // values in part.
        dropAhead();
        throw;
    }
}

void InputFile::drawFrame(Int32 n, FrameBuffer& destination)
{
    if (n >= header.duration()) {
        // Past the end: what the codecs still hold back.
        if (videoTracks.empty()) throw QelMxf::InputExc(FrameNotGot);
        for (VideoTrackEntry& entry : videoTracks) {
            entry.codec->endOfStream();
            vevido::SmartPtr<FrameBuffer> frame = entry.codec->getNextFrame();
            if (!frame) throw QelMxf::InputExc(FrameNotGot);
            destination.copyFromFrame(*frame);
        }
        return;
    }

    QelMxf::FramePtr frame = readFrame(n);
    bool delivered = false, pictured = false;
    for (const VideoTrackEntry& entry : videoTracks) {
        pictured = pictured || frame->parts.count(entry.key) != 0;
        if (const vevido::DataChunk* chunk = pictureOf(*frame, entry.key))
            delivered = decodePicture(*entry.codec, *chunk, destination, n) || delivered;
    }
    // No reading codec holds frames back: a frame not given now is missing.
    // A frame of a movie with pictures that holds none of them (its sound
    // alone) says so; a codec that cannot decode a picture raises its own
    // reason.
    if (!delivered && !pictured && !videoTracks.empty()) frameNotGot(FrameHoldsNoPicture);
    if (!delivered) throw QelMxf::InputExc(FrameNotGot);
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

    std::map<Int32, SoundRead> frames; // read once per call
    std::size_t track = 0;
    for (AudioTrackEntry& entry : audioTracks) {
        const vevido::SmartPtr<AudioBuffer>& buffer = trackBuffers[track++];
        if (buffer) readTrack(entry, *buffer, count, frames);
    }
    audioPosition += count;
}

namespace {

// Whether the value of the track's element in the frame reads whole, where
// a sound request reads it.
bool soundValueReads(const InputFile::AudioTrackEntry& entry, QelMxf::Frame& frame)
{
    auto part = frame.parts.find(entry.key);
    if (part == frame.parts.end() || !part->second) return true;
    const QelMxf::Int64 length = part->second->length();
    if (length <= 0 || entry.codec->samplesInSize(UInt64(length)) == 0) return true;
    try {
        part->second->data();
    } catch (const QelMxf::InputExc&) {
        return false;
    }
    return true;
}

} // namespace

void InputFile::readTrack(AudioTrackEntry& entry, AudioBuffer& trackBuffer, UInt64 count,
                          std::map<Int32, SoundRead>& frames)
{
    const std::vector<UInt64>& index = entry.sampleIndex;
    const std::size_t indexed = index.size() - 1;
    const UInt64 position = audioPosition;
    UInt64 left = std::min<UInt64>(count, trackBuffer.length);

    // The frame holding the first sample; indexed when at or past the end.
    std::size_t c = static_cast<std::size_t>(std::upper_bound(index.begin(), index.end(), position) - index.begin()) - 1;
    for (; left > 0 && c < indexed; ++c) {
        const UInt64 skip = index[c] < position ? position - index[c] : 0;
        const UInt64 inFrame = index[c + 1] - index[c];
        if (inFrame <= skip) continue; // frames without samples are not read
        const UInt64 take = std::min(inFrame - skip, left);

        SoundRead& read = frames[Int32(c)];
        if (!read.frame) read.frame = readFrame(Int32(c), &read.ahead);
        if (read.ahead && !soundValueReads(entry, *read.frame)) {
            // Read ahead, its value no longer reads (the file changed
            // since): the frame is read as one thread reads it now, and
            // fails as that read fails.
            dropAhead();
            lastFrame = nullptr;
            read = SoundRead{readFrame(Int32(c)), false};
        }
        const QelMxf::FramePtr& frame = read.frame;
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

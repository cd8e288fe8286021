// A sound element whose length claims more bytes than it holds, running
// past the item after it, read beside each kind of index: it ends where
// that item starts, and every frame and sample reads as in the movie whose
// length is right. And a frame whose sound holds less than its slot, a
// whole item, is whole in a copy cut right after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/SegmentedIndex.h"
#include "tests/support/SoundTrackMovies.h"

using namespace QelFiles;
using namespace QelFiles::test;
using vevido::test::Bytes;
using vevido::test::PictureItem;
using vevido::test::SoundItem;
using vevido::test::TopKLV;

namespace {

// What reading a movie gives: its frames drawn, every sample of every
// channel (in 24 bits: 24-bit sound whole), and the lines said.
struct Read {
    int duration = 0;
    std::vector<std::string> draws;
    std::vector<std::vector<std::int32_t>> sound;
    std::string said;

    Read(const Bytes& movie, const Imath::Box2i& window)
    {
        MemoryStream stream(movie);
        vevido::MessageCapture messages;
        InputFile in(stream);
        duration = in.header.duration();
        LaidFrame world = LaidFrame::world(PixelType::UInt8, window, 0);
        for (int f = 0; f < duration; ++f) {
            std::fill(world.memory.begin(), world.memory.end(), std::uint8_t(0xa5));
            in.getFrame(f, *world.buffer);
            draws.emplace_back(world.memory.begin(), world.memory.end());
        }
        const std::size_t count = std::size_t(in.audioTracks.front().sampleIndex.back());
        vevido::SmartPtr<AudioBuffer> buffer(new AudioBuffer(count));
        for (const auto& channel : in.header.audioChannels()) {
            sound.emplace_back(count, 0x555555);
            buffer->insert(channel.first.text(),
                           AudioSlice(SampleType::Int24, reinterpret_cast<char*>(sound.back().data()), 4));
        }
        in.readAudio(count, *buffer);
        said = vevido::test::Sorted(vevido::test::Errors(messages.Text()));
    }
};

// The elements of frame f of an item type, in file order.
std::vector<vevido::test::MovieFrames::Element> elementsOf(const Bytes& movie, std::size_t f, vevido::UInt8 item)
{
    std::vector<vevido::test::MovieFrames::Element> of;
    const vevido::test::MovieFrames frames(movie);
    if (f < frames.Frames.size())
        for (const auto& element : frames.Frames[f])
            if (element.Item == item) of.push_back(element);
    return of;
}

// Where the first item at or after a place starts (a partition pack of
// that kind, where given).
QelMxf::Int64 itemFrom(const Bytes& movie, QelMxf::Int64 place, int packKind = -1)
{
    for (const TopKLV& k : vevido::test::ParseKLVs(movie))
        if (k.Offset >= place && (packKind < 0 || vevido::test::looping::IsPack(k.Key, vevido::UInt8(packKind))))
            return k.Offset;
    return -1;
}

// What a length may run into, after an element's own bytes.
enum class Into { Fill, NextElement, NextFrame, FooterPack, RightToFooterPack, Rip, PastTheEnd };

const char* nameOf(Into into)
{
    switch (into) {
    case Into::Fill:
        return "the fill after it";
    case Into::NextElement:
        return "the next element";
    case Into::NextFrame:
        return "the next frame";
    case Into::FooterPack:
        return "the footer's pack";
    case Into::RightToFooterPack:
        return "right to the footer's pack";
    case Into::Rip:
        return "the random index pack";
    case Into::PastTheEnd:
        return "past the end of the file";
    }
    return "";
}

// The length that the element (its value at valueAt) claims to run into
// that item of the movie.
std::uint64_t claimInto(const Bytes& movie, std::size_t f, QelMxf::Int64 valueAt, QelMxf::Int64 end, Into into)
{
    QelMxf::Int64 to = -1;
    switch (into) {
    case Into::Fill:
        to = end + 16;
        break;
    case Into::NextElement:
        to = itemFrom(movie, end + 1) + 30;
        break;
    case Into::NextFrame: {
        const vevido::test::MovieFrames frames(movie);
        to = frames.Frames[f + 1].front().Offset + 30;
        break;
    }
    case Into::FooterPack:
        to = itemFrom(movie, end, 0x04) + 100;
        break;
    case Into::RightToFooterPack:
        to = itemFrom(movie, end, 0x04);
        break;
    case Into::Rip:
        to = itemFrom(movie, end, 0x11) + 20;
        break;
    case Into::PastTheEnd:
        to = QelMxf::Int64(movie.size()) + 5000;
        break;
    }
    return std::uint64_t(to - valueAt);
}

// The lines without the one that says the element of a frame and track
// holds fewer samples than its slot: the line of its cut says so too
// ("silence makes up any rest of its slot").
std::string withoutShortLine(const std::string& said, std::size_t frame, unsigned track)
{
    const std::string shortLine = std::string(vevido::WarningPrefix) + "Frame " + std::to_string(frame) +
                                  ": its sound element of track " + std::to_string(track) + " holds ";
    std::string kept;
    for (const std::string& line : vevido::test::Lines(said))
        if (line.rfind(shortLine, 0) != 0) kept += line;
    return kept;
}

struct Damage {
    std::size_t frame, element; // frame f's sound element, counted in the frame
    Into into;
};

// Each damage done to the movie beside each of its index kinds: the
// movie reads as it does undamaged, frame for frame and sample for sample,
// with one line more that names the element, cut where its own bytes end
// (in place of the line of an element short of its slot, which it says).
void expectReadAsUndamaged(const std::vector<std::pair<const char*, Bytes>>& kinds, const Imath::Box2i& window,
                           const std::vector<Damage>& damages, unsigned firstTrack)
{
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.first);
        ASSERT_FALSE(kind.second.empty()) << "the movie is laid out as the index needs";
        const Read undamaged(kind.second, window);
        for (const Damage& damage : damages) {
            SCOPED_TRACE(::testing::Message() << "frame " << damage.frame << "'s sound element " << damage.element
                                              << ", its length running into " << nameOf(damage.into));
            const std::vector<vevido::test::MovieFrames::Element> sounds =
                elementsOf(kind.second, damage.frame, SoundItem);
            ASSERT_LT(damage.element, sounds.size());
            const auto& element = sounds[damage.element];
            const std::uint64_t claim = claimInto(kind.second, damage.frame, element.Value, element.End, damage.into);
            const Read damaged(vevido::test::LengthSetAt(kind.second, element.Offset, claim), window);
            ASSERT_EQ(damaged.duration, undamaged.duration);
            EXPECT_TRUE(damaged.draws == undamaged.draws);
            ASSERT_EQ(damaged.sound.size(), undamaged.sound.size());
            for (std::size_t c = 0; c < damaged.sound.size(); ++c)
                EXPECT_TRUE(damaged.sound[c] == undamaged.sound[c]) << "channel " << c;
            EXPECT_EQ(damaged.said,
                      vevido::test::Sorted(
                          withoutShortLine(undamaged.said, damage.frame, firstTrack + unsigned(damage.element)) +
                          vevido::test::SoundCutLine((long long)damage.frame, firstTrack + unsigned(damage.element),
                                                     claim, std::uint64_t(element.End - element.Value), element.End)));
        }
    }
}

// A movie of ours: pictures of 8x6 of one size, each frame with its 1920
// samples of stereo 16-bit sound (25 fps at 48 kHz).
Bytes ours(int frames, PatternMovie& spec)
{
    spec.window = box(0, 0, 7, 5);
    spec.frames = frames;
    spec.samples = std::uint64_t(frames) * 1920;
    MemoryStream written;
    writeMovie(written, spec);
    return written.Data;
}

} // namespace

// Movies of ours (stereo 16-bit, pictures of one size): frame 0's, 2's and
// the last's sound element claiming to run into the fill after it, the
// next frame, the footer's pack, right to it, the random index pack and
// past the end of the file, beside the movie's variable-rate index, a
// constant rate and none. Beside none, an element that ran into the
// footer cost the frames after it, or itself where it ran right to its
// pack; one that ran into the next frame, or the fill, lost its place.
TEST(SoundLengths, OursReadAsUndamagedWhateverTheIndex)
{
    PatternMovie spec;
    const Bytes whole = ours(5, spec);
    const std::vector<Damage> damages = {
        {0, 0, Into::Fill},       {0, 0, Into::NextFrame},  {2, 0, Into::Fill},       {2, 0, Into::NextFrame},
        {2, 0, Into::FooterPack}, {4, 0, Into::Fill},       {4, 0, Into::FooterPack}, {4, 0, Into::RightToFooterPack},
        {4, 0, Into::Rip},        {4, 0, Into::PastTheEnd},
    };
    expectReadAsUndamaged({{"its variable-rate index", whole},
                           {"a constant-rate index", vevido::test::IndexMadeConstantRate(whole)},
                           {"no index", vevido::test::IndexRemoved(whole)}},
                          spec.window, damages, 3);
}

// The same movies whose ChannelCount says four channels: each element
// holds half a frame's sound, and a claim running into the next frame
// fits a frame's sound, which costs no search: the next frame's place
// alone bounds it, beside each index kind (the walk's places where there
// is none). Where that place did not bound it, the frame's sound was lost.
TEST(SoundLengths, AClaimFittingAFramesSoundEndsAtTheNextFrame)
{
    PatternMovie spec;
    const Bytes whole = ours(5, spec);
    const std::vector<Damage> damages = {{0, 0, Into::NextFrame}, {2, 0, Into::NextFrame}, {3, 0, Into::NextFrame}};
    const std::vector<std::pair<const char*, Bytes>> kinds = {
        {"its variable-rate index", vevido::test::ChannelCountsSetTo(whole, 4)},
        {"a constant-rate index", vevido::test::ChannelCountsSetTo(vevido::test::IndexMadeConstantRate(whole), 4)},
        {"no index", vevido::test::ChannelCountsSetTo(vevido::test::IndexRemoved(whole), 4)}};
    // A frame's sound of four 16-bit channels.
    const std::uint64_t frameSound = 1920 * 4 * 2;
    for (const auto& kind : kinds)
        for (const Damage& damage : damages) {
            ASSERT_FALSE(kind.second.empty());
            const auto element = elementsOf(kind.second, damage.frame, SoundItem).at(damage.element);
            ASSERT_LE(claimInto(kind.second, damage.frame, element.Value, element.End, damage.into), frameSound)
                << kind.first << ", frame " << damage.frame;
        }
    expectReadAsUndamaged(kinds, spec.window, damages, 3);
}

// Movies ffmpeg writes (skipped without it; each package a system item,
// then its picture and its sound, each after fill): stereo in 12 frames,
// and eight mono tracks in 5, beside ffmpeg's index and none. Frame 6's
// element running into the footer read 7 frames beside none; one track's
// element running into the next track's lost that one.
TEST(SoundLengths, FfmpegsReadAsUndamagedWhateverTheIndex)
{
    if (!vevido::test::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = scratchPath("ffmpeg_sound_lengths.mxf");
    vevido::test::writeFfmpegStereoMovie(path);
    const Bytes stereo = vevido::test::FileBytes(path);
    ASSERT_EQ(vevido::test::MovieFrames(stereo).Frames.size(), 12u);
    const std::vector<Damage> frames = {
        {0, 0, Into::Fill},       {0, 0, Into::NextFrame},   {6, 0, Into::Fill},
        {6, 0, Into::NextFrame},  {6, 0, Into::FooterPack},  {6, 0, Into::RightToFooterPack},
        {6, 0, Into::PastTheEnd}, {11, 0, Into::FooterPack}, {11, 0, Into::RightToFooterPack},
        {11, 0, Into::Rip},       {11, 0, Into::PastTheEnd},
    };
    expectReadAsUndamaged({{"ffmpeg's index", stereo}, {"no index", vevido::test::IndexRemoved(stereo)}},
                          box(0, 0, 15, 15), frames, 3);

    vevido::test::writeFfmpegSoundMovie(path, std::vector<vevido::test::SoundTrackLayout>(8, {1, 16}));
    const Bytes mono = vevido::test::FileBytes(path);
    ASSERT_EQ(elementsOf(mono, 2, SoundItem).size(), 8u);
    const std::vector<Damage> tracks = {
        {2, 0, Into::NextElement}, {2, 3, Into::NextElement}, {2, 7, Into::NextElement}, {4, 7, Into::FooterPack}};
    expectReadAsUndamaged({{"ffmpeg's index", mono}, {"no index", vevido::test::IndexRemoved(mono)}}, box(0, 0, 15, 15),
                          tracks, 3);
}

// Movies whose sound a writer cut by the other phase of the cadence of
// 29.97 fps at 48 kHz (GStreamer's: 1601, 1602, 1601, ... samples a frame,
// where the slots run 1602, 1601, ...): ffmpeg's movies of three mono
// 16-bit tracks and of a stereo 24-bit track, of 15 frames, each track's
// samples cut anew at those counts (tests/support/RelaidMovies.h
// SoundCutAtFloors), beside ffmpeg's index and none. The undamaged movie
// keeps that cadence. A sound element claiming bytes of the next track's
// element or of the next frame, in frames of either count: cut where its
// bytes end, it keeps its samples as the undamaged element does, and every
// sample after it reads as there. It was padded to its slot of 1602, or
// one of 1602 samples cut to 1601: every later sample of its track came
// one sample late or early. An element whose length claims a sample fewer
// than it holds (frame 4's of track 3, whose slot is its 1602 samples)
// was cut at no item, and its bytes are not all there: it keeps its slot,
// its last sample silent, and every later sample reads as there.
TEST(SoundLengths, DamagedSoundKeepsTheWritersCadence)
{
    if (!vevido::test::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = scratchPath("ffmpeg_sound_cadence.mxf");
    struct Movie {
        const char* name;
        std::vector<vevido::test::SoundTrackLayout> tracks;
        std::size_t sample; // bytes of a sample of every channel of a track
        std::vector<Damage> damages;
    };
    const Movie movies[] = {
        {"three mono tracks",
         {{1, 16}, {1, 16}, {1, 16}},
         2,
         {{0, 0, Into::NextElement},
          {1, 0, Into::NextElement},
          {1, 2, Into::NextFrame},
          {6, 1, Into::NextElement},
          {13, 2, Into::NextFrame}}},
        {"stereo 24-bit",
         {{2, 24}},
         6,
         {{0, 0, Into::NextFrame}, {1, 0, Into::NextFrame}, {6, 0, Into::NextFrame}, {13, 0, Into::NextFrame}}},
    };
    // Samples before frame k: floor(k x 1601.6).
    std::vector<QelMxf::UInt64> cadence;
    for (QelMxf::UInt64 k = 0; k <= 15; ++k) cadence.push_back(k * 8008 / 5);
    for (const Movie& movie : movies) {
        SCOPED_TRACE(movie.name);
        vevido::test::writeFfmpegSoundMovie(path, movie.tracks, "30000/1001", "0.5");
        const Bytes written = vevido::test::FileBytes(path);
        ASSERT_EQ(vevido::test::MovieFrames(written).Frames.size(), 15u);
        const Bytes floors = vevido::test::SoundCutAtFloors(written, movie.sample, 8008, 5);
        ASSERT_FALSE(floors.empty()) << "the movie is laid out as the change needs";
        {
            MemoryStream stream(floors);
            vevido::MessageCapture messages;
            InputFile in(stream);
            for (const InputFile::AudioTrackEntry& entry : in.audioTracks) EXPECT_EQ(entry.sampleIndex, cadence);
        }
        const std::vector<std::pair<const char*, Bytes>> kinds = {{"ffmpeg's index", floors},
                                                                  {"no index", vevido::test::IndexRemoved(floors)}};
        expectReadAsUndamaged(kinds, box(0, 0, 15, 15), movie.damages, 3);
        if (movie.tracks.size() == 1) continue;
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.first) + ", frame 4's element of track 3 a sample short");
            const auto element = elementsOf(kind.second, 4, SoundItem).at(0);
            const std::uint64_t held = std::uint64_t(element.End - element.Value);
            const Read undamaged(kind.second, box(0, 0, 15, 15));
            const Read damaged(vevido::test::LengthSetAt(kind.second, element.Offset, held - movie.sample),
                               box(0, 0, 15, 15));
            ASSERT_EQ(damaged.duration, undamaged.duration);
            EXPECT_TRUE(damaged.draws == undamaged.draws);
            std::vector<std::vector<std::int32_t>> heard = undamaged.sound;
            heard.at(0).at(cadence[5] - 1) = 0;
            EXPECT_TRUE(damaged.sound == heard);
            EXPECT_EQ(damaged.said, vevido::test::Sorted(undamaged.said + vevido::test::SoundLostPlaceLine(
                                                                              4, 3, element.End - movie.sample)));
        }
    }
}

namespace {

// Copies of the movie cut at every byte of the key and length of each
// item after each of the frames given (its fill, then the next frame's
// first element or the footer's pack): each reads the frames whose
// elements it holds whole, none refused that holds one.
void expectEveryWholeFrameKept(const Bytes& movie, const std::vector<std::size_t>& after)
{
    const vevido::test::MovieFrames frames(movie);
    const std::vector<TopKLV> items = vevido::test::ParseKLVs(movie);
    for (const std::size_t f : after) {
        ASSERT_LT(f, frames.Frames.size());
        const QelMxf::Int64 end = frames.Frames[f].back().End;
        for (const TopKLV& item : items) {
            if (item.Offset < end) continue;
            for (QelMxf::Int64 size = item.Offset; size <= QelMxf::Int64(item.ValueAt); ++size) {
                SCOPED_TRACE("cut at " + std::to_string(size) + ", " + std::to_string(size - item.Offset) +
                             " bytes into the item at " + std::to_string(item.Offset));
                int whole = 0;
                for (const auto& frame : frames.Frames)
                    whole += std::all_of(frame.begin(), frame.end(), [&](const auto& e) { return e.End <= size; });
                MemoryStream cut(Bytes(movie.begin(), movie.begin() + std::ptrdiff_t(size)));
                vevido::MessageCapture messages;
                try {
                    InputFile in(cut);
                    EXPECT_EQ(in.header.duration(), whole);
                } catch (const QelMxf::BaseExc& e) {
                    ADD_FAILURE() << "refused, where " << whole << " frames are whole: " << e.what();
                }
            }
            if (!vevido::test::looping::IsFill(item.Key)) break;
        }
    }
}

} // namespace

// Copies cut inside the key or length of the items after a frame whose
// sound holds less than its slot, each element a whole item: the fill
// after it, the next frame's first element, the footer's pack. Frames 2
// and 3 of a movie hold a byte less than their slot; the movie whose
// ChannelCount says four channels holds half of each slot in every frame.
// The item cut adds nothing to the frame before it: every frame whose
// elements the copy holds is read, its sound padded. Such a frame was
// dropped, and a copy cut after frame 0 of the movie whose every frame is
// short was refused "before its first whole frame".
TEST(SoundLengths, ACutRightAfterAShortFrameKeepsIt)
{
    PatternMovie spec;
    const Bytes whole = ours(4, spec);
    Bytes shorter = whole;
    for (const std::size_t f : {2, 3}) {
        const TopKLV sound = vevido::test::ElementOf(shorter, f, SoundItem);
        shorter = vevido::test::ElementReplaced(
            shorter, f, SoundItem,
            Bytes().Raw(sound.Key.data(), 16).BER(sound.Length - 1, 4).Raw(sound.Value.data(), sound.Length - 1));
        ASSERT_FALSE(shorter.empty());
    }
    expectEveryWholeFrameKept(shorter, {2, 3});

    const Bytes four = vevido::test::ChannelCountsSetTo(whole, 4);
    ASSERT_FALSE(four.empty());
    SCOPED_TRACE("ChannelCount 4");
    expectEveryWholeFrameKept(four, {0, 1, 2, 3});
}

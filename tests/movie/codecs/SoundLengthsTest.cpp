// A sound element whose length claims more bytes than it holds, running
// past the item after it, read beside each kind of index: it ends where
// that item starts, and every frame and sample reads as in the movie whose
// length is right. And a frame whose sound holds less than its slot, a
// whole item, is whole in a copy cut right after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "core/DictLabels.h"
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
    unsigned soundTrack = 0; // the first sound track's ID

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
        soundTrack = unsigned(in.audioTracks.front().trackID);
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
enum class Into { Fill, NextItem, NextElement, NextFrame, FooterPack, RightToFooterPack, Rip, PastTheEnd };

const char* nameOf(Into into)
{
    switch (into) {
    case Into::Fill:
        return "the fill after it";
    case Into::NextItem:
        return "the item after it";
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
    case Into::NextItem:
        to = itemFrom(movie, end) + 30;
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

// The place of the track of a frame's sound element among the frame's
// sound tracks, in the order their first elements come: the pieces of one
// track's sound share its place.
unsigned trackPlace(const std::vector<vevido::test::MovieFrames::Element>& sounds, std::size_t element)
{
    std::vector<vevido::UInt32> numbers;
    for (std::size_t e = 0; e < sounds.size(); ++e) {
        const auto known = std::find(numbers.begin(), numbers.end(), sounds[e].Number);
        if (e == element) return unsigned(known - numbers.begin());
        if (known == numbers.end()) numbers.push_back(sounds[e].Number);
    }
    return 0;
}

// Each damage alone.
std::vector<std::vector<Damage>> singly(const std::vector<Damage>& damages)
{
    std::vector<std::vector<Damage>> cases;
    for (const Damage& damage : damages) cases.push_back({damage});
    return cases;
}

// The sound element of every frame, the first of each (or all of them),
// running into that item.
std::vector<Damage> everyFrame(const Bytes& movie, Into into, Into last, bool allElements = false)
{
    std::vector<Damage> damages;
    const std::size_t frames = vevido::test::MovieFrames(movie).Frames.size();
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t elements = allElements ? elementsOf(movie, f, SoundItem).size() : 1;
        for (std::size_t e = 0; e < elements; ++e) damages.push_back({f, e, f + 1 < frames ? into : last});
    }
    return damages;
}

// Each set of damages done to the movie at once (in the order the frames
// are read), beside each of its index kinds: the movie reads as it does
// undamaged, frame for frame and sample for sample, with one line more for
// each element, that names it cut where its own bytes end (in place of the
// line of an element short of its slot, which it says).
void expectReadAsUndamaged(const std::vector<std::pair<const char*, Bytes>>& kinds, const Imath::Box2i& window,
                           const std::vector<std::vector<Damage>>& cases, unsigned firstTrack)
{
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.first);
        ASSERT_FALSE(kind.second.empty()) << "the movie is laid out as the index needs";
        const Read undamaged(kind.second, window);
        for (const std::vector<Damage>& damages : cases) {
            ::testing::Message named;
            named << "sound elements, their lengths running into";
            for (std::size_t d = 0; d < damages.size() && d < 3; ++d)
                named << (d == 0 ? " " : ", ") << nameOf(damages[d].into) << " (frame " << damages[d].frame
                      << ", element " << damages[d].element << ")";
            if (damages.size() > 3) named << " and " << damages.size() - 3 << " more";
            SCOPED_TRACE(named);
            Bytes damagedBytes = kind.second;
            std::string lines = undamaged.said, cuts;
            std::size_t cut = 0;
            for (const Damage& damage : damages) {
                const std::vector<vevido::test::MovieFrames::Element> sounds =
                    elementsOf(kind.second, damage.frame, SoundItem);
                ASSERT_LT(damage.element, sounds.size());
                const auto& element = sounds[damage.element];
                const std::uint64_t claim =
                    claimInto(kind.second, damage.frame, element.Value, element.End, damage.into);
                damagedBytes = vevido::test::LengthSetAt(damagedBytes, element.Offset, claim);
                ASSERT_FALSE(damagedBytes.empty());
                const unsigned track = firstTrack + trackPlace(sounds, damage.element);
                lines = withoutShortLine(lines, damage.frame, track);
                // The tally says the first lines of a kind as they come, in
                // the order the frames are read, and folds the rest when the
                // file is closed, after the lines read here.
                if (cut++ < vevido::MessageTally::Kept)
                    cuts += vevido::test::SoundCutLine((long long)damage.frame, track, claim,
                                                       std::uint64_t(element.End - element.Value), element.End);
            }
            const Read damaged(damagedBytes, window);
            ASSERT_EQ(damaged.duration, undamaged.duration);
            EXPECT_TRUE(damaged.draws == undamaged.draws);
            ASSERT_EQ(damaged.sound.size(), undamaged.sound.size());
            for (std::size_t c = 0; c < damaged.sound.size(); ++c)
                EXPECT_TRUE(damaged.sound[c] == undamaged.sound[c]) << "channel " << c;
            EXPECT_EQ(damaged.said, vevido::test::Sorted(lines + cuts));
        }
    }
}

// The bytes a key starts with, which 16-bit samples may spell (left 3590,
// right 13355 of a constant stereo tone).
const Bytes keyStart = {0x06, 0x0e, 0x2b, 0x34};

// The movie with four runs of 20 bytes planted in frame f's sound element,
// 1000 bytes apart: a key no item has (06 0e 2b 34 and twelve bytes 0x11)
// and a length of 0.
Bytes runsPlanted(const Bytes& movie, std::size_t f)
{
    vevido::UInt8 key[16];
    std::memset(key, 0x11, sizeof key);
    std::memcpy(key, keyStart.data(), 4);
    Bytes planted = movie;
    for (std::size_t at = 1000; at <= 4000 && !planted.empty(); at += 1000)
        planted = vevido::test::KeyPlantedInside(planted, f, SoundItem, at, key, 0);
    return planted;
}

// The movie with a body partition pack's key planted in frame f's sound
// element, with a pack's length: the bytes after it are samples, no pack
// that names its place.
Bytes packKeyPlanted(const Bytes& movie, std::size_t f)
{
    return vevido::test::KeyPlantedInside(movie, f, SoundItem, 2000, vevido::Labels::ClosedCompleteBodyPartition_Data,
                                          88);
}

// The movie in the three forms whose bytes only begin keys, or hold keys
// of no item, where a search for the item after frame f's sound element
// looks: every sound element's samples and every picture's bytes
// spelling a key's start; the runs of runsPlanted; a partition pack's key.
std::vector<std::pair<const char*, Bytes>> keyStartsIn(const Bytes& movie, std::size_t f)
{
    return {
        {"samples and pictures spelling a key's start",
         vevido::test::ValuesSpelling(vevido::test::ValuesSpelling(movie, SoundItem, keyStart), PictureItem, keyStart)},
        {"runs of a key no item has", runsPlanted(movie, f)},
        {"a partition pack's key", packKeyPlanted(movie, f)}};
}

// The lengths that lie in such a movie: frame f's running into the next
// frame, the footer's pack and past the end of the file, and every
// frame's into the next frame (the last one's into the footer's pack).
std::vector<std::vector<Damage>> keyStartDamage(const Bytes& movie, std::size_t f)
{
    std::vector<std::vector<Damage>> cases =
        singly({{f, 0, Into::NextFrame}, {f, 0, Into::FooterPack}, {f, 0, Into::PastTheEnd}});
    cases.push_back(everyFrame(movie, Into::NextFrame, Into::FooterPack));
    return cases;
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
                          spec.window, singly(damages), 3);
}

// The same movies whose ChannelCount says four channels: each element
// holds half a frame's sound, and a claim running into the fill after it
// or into the next frame fits a frame's sound. It lies all the same, as
// no whole item follows it: it ends at the item inside it, beside each
// index kind (the walk's places where there is none). Where the next
// frame's place did not bound it, the frame's sound was lost; a claim into
// the fill, which no known item bounds, took the fill's key for samples,
// and the read lost its place.
TEST(SoundLengths, AClaimFittingAFramesSoundEndsAtTheItemInsideIt)
{
    PatternMovie spec;
    const Bytes whole = ours(5, spec);
    const std::vector<Damage> damages = {{0, 0, Into::NextFrame}, {2, 0, Into::NextFrame}, {3, 0, Into::NextFrame},
                                         {0, 0, Into::Fill},      {2, 0, Into::Fill},      {3, 0, Into::Fill}};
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
    expectReadAsUndamaged(kinds, spec.window, singly(damages), 3);
}

// Movies whose ChannelCount says twice the channels their sound has, so
// that every element holds half its slot, and the last frame's is kept as
// it is, a short last frame: every element lying, into the next frame (the
// last into the footer's pack), and the last alone, into the fill after it,
// the footer's pack and past the end of the file. Cut where its length
// lied, the last frame's element keeps its samples as the undamaged one
// does, and the movie's sound ends where it ends there. It was padded to
// its slot. Movies of ours (ChannelCount 4), beside each index kind, and
// ffmpeg's of one mono track (ChannelCount 2; skipped without it), beside
// its index and none.
TEST(SoundLengths, AShortLastFrameCutWhereItsLengthLiedStaysShort)
{
    const std::vector<Into> last = {Into::Fill, Into::FooterPack, Into::PastTheEnd};
    auto cases = [&](const Bytes& movie) {
        std::vector<std::vector<Damage>> damages = {everyFrame(movie, Into::NextFrame, Into::FooterPack)};
        const std::size_t frames = vevido::test::MovieFrames(movie).Frames.size();
        for (const Into into : last) damages.push_back({{frames - 1, 0, into}});
        return damages;
    };
    PatternMovie spec;
    const Bytes whole = ours(5, spec);
    const std::vector<std::pair<const char*, Bytes>> kinds = {
        {"its variable-rate index", vevido::test::ChannelCountsSetTo(whole, 4)},
        {"a constant-rate index", vevido::test::ChannelCountsSetTo(vevido::test::IndexMadeConstantRate(whole), 4)},
        {"no index", vevido::test::ChannelCountsSetTo(vevido::test::IndexRemoved(whole), 4)}};
    expectReadAsUndamaged(kinds, spec.window, cases(whole), 3);

    if (!vevido::test::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = scratchPath("ffmpeg_mono_said_stereo.mxf");
    vevido::test::writeFfmpegSoundMovie(path, {{1, 16}});
    const Bytes mono = vevido::test::FileBytes(path);
    expectReadAsUndamaged({{"ffmpeg's index", vevido::test::ChannelCountsSetTo(mono, 2)},
                           {"no index", vevido::test::ChannelCountsSetTo(vevido::test::IndexRemoved(mono), 2)}},
                          box(0, 0, 15, 15), cases(mono), 3);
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
                          box(0, 0, 15, 15), singly(frames), 3);

    vevido::test::writeFfmpegSoundMovie(path, std::vector<vevido::test::SoundTrackLayout>(8, {1, 16}));
    const Bytes mono = vevido::test::FileBytes(path);
    ASSERT_EQ(elementsOf(mono, 2, SoundItem).size(), 8u);
    const std::vector<Damage> tracks = {
        {2, 0, Into::NextElement}, {2, 3, Into::NextElement}, {2, 7, Into::NextElement}, {4, 7, Into::FooterPack}};
    expectReadAsUndamaged({{"ffmpeg's index", mono}, {"no index", vevido::test::IndexRemoved(mono)}}, box(0, 0, 15, 15),
                          singly(tracks), 3);
}

// Movies of ours whose bytes begin keys, or hold keys of no item, where a
// search for the item after a sound element looks: every sound element's
// samples and every picture's bytes spelling the start of a key (as a
// constant tone's 16-bit samples may, more than 64 places in each); four
// runs of a key no item has with a length of 0 in frame 2's sound; a
// partition pack's key in frame 2's sound, the bytes after it no pack that
// names its place. Frame 2's length running into the next frame, the
// footer's pack and past the end of the file, and every frame's into the
// next picture (the last frame's into the footer's pack), beside each
// index kind: each element ends at the whole item after its bytes. Four
// bytes that begin a key were taken for an item, beginning the search for
// the items chained after it that gave up after 64 of them: frames were
// lost, the first run taken for an item where none starts, the partition
// key for the end of the essence.
TEST(SoundLengths, BytesThatOnlyBeginAKeyAreSound)
{
    PatternMovie spec;
    const Bytes whole = ours(5, spec);
    for (const auto& base : keyStartsIn(whole, 2)) {
        SCOPED_TRACE(base.first);
        ASSERT_FALSE(base.second.empty());
        expectReadAsUndamaged({{"its variable-rate index", base.second},
                               {"a constant-rate index", vevido::test::IndexMadeConstantRate(base.second)},
                               {"no index", vevido::test::IndexRemoved(base.second)}},
                              spec.window, keyStartDamage(base.second, 2), 3);
    }
}

// The same in ffmpeg's stereo movie (skipped without it), at frame 4,
// beside its index and none. Its tone spelling a key's start, without an
// index, frame 4's sound claiming past the end of the file: 5 frames of 12
// were read.
TEST(SoundLengths, FfmpegsBytesThatOnlyBeginAKeyAreSound)
{
    if (!vevido::test::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = scratchPath("ffmpeg_key_starts.mxf");
    vevido::test::writeFfmpegStereoMovie(path);
    const Bytes stereo = vevido::test::FileBytes(path);
    for (const auto& base : keyStartsIn(stereo, 4)) {
        SCOPED_TRACE(base.first);
        ASSERT_FALSE(base.second.empty());
        expectReadAsUndamaged({{"ffmpeg's index", base.second}, {"no index", vevido::test::IndexRemoved(base.second)}},
                              box(0, 0, 15, 15), keyStartDamage(base.second, 4), 3);
    }
}

// Sound elements side by side whose lengths all lie, in movies of ours:
// frames 2's and 3's running into the footer's pack, every frame's so,
// every frame's into the next frame (the last one's into the random index
// pack); beside each index kind. Each ends at its own true end.
TEST(SoundLengths, LyingElementsSideBySideEachEndAtTheirOwnEnd)
{
    PatternMovie spec;
    const Bytes whole = ours(5, spec);
    const std::vector<std::vector<Damage>> cases = {{{2, 0, Into::FooterPack}, {3, 0, Into::FooterPack}},
                                                    everyFrame(whole, Into::FooterPack, Into::FooterPack),
                                                    everyFrame(whole, Into::NextFrame, Into::Rip)};
    expectReadAsUndamaged({{"its variable-rate index", whole},
                           {"a constant-rate index", vevido::test::IndexMadeConstantRate(whole)},
                           {"no index", vevido::test::IndexRemoved(whole)}},
                          spec.window, cases, 3);
}

// The same in ffmpeg's movies (skipped without it), beside their index and
// none: the stereo movie's frames 4 and 5, and every frame, running past
// the footer's pack, or past the end of the file; every element of eight
// mono tracks running 30 bytes into the next track's (the last into the
// next frame's first item). Without an index, ffmpeg's movie read 11
// frames of 12, its frames 5 to 10 the movie's 6 to 11, and 3 where every
// element lied; every other mono track's element was lost.
TEST(SoundLengths, FfmpegsLyingElementsSideBySideEachEndAtTheirOwnEnd)
{
    if (!vevido::test::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = scratchPath("ffmpeg_side_by_side.mxf");
    vevido::test::writeFfmpegStereoMovie(path);
    const Bytes stereo = vevido::test::FileBytes(path);
    expectReadAsUndamaged({{"ffmpeg's index", stereo}, {"no index", vevido::test::IndexRemoved(stereo)}},
                          box(0, 0, 15, 15),
                          {{{4, 0, Into::FooterPack}, {5, 0, Into::FooterPack}},
                           everyFrame(stereo, Into::FooterPack, Into::FooterPack),
                           everyFrame(stereo, Into::PastTheEnd, Into::PastTheEnd)},
                          3);

    vevido::test::writeFfmpegSoundMovie(path, std::vector<vevido::test::SoundTrackLayout>(8, {1, 16}));
    const Bytes mono = vevido::test::FileBytes(path);
    const std::vector<Damage> every = everyFrame(mono, Into::NextElement, Into::NextElement, true);
    ASSERT_EQ(every.size(), 40u);
    expectReadAsUndamaged({{"ffmpeg's index", mono}, {"no index", vevido::test::IndexRemoved(mono)}}, box(0, 0, 15, 15),
                          {every}, 3);
}

namespace {

// The movie with frame f's sound element written in two pieces, two
// elements of its key one after the other, the first holding First bytes;
// where the fill after it leaves room, that fill made up so that the frame
// keeps its size (a constant-rate index still holds).
Bytes soundInTwoPieces(const Bytes& movie, std::size_t f, std::size_t first)
{
    const TopKLV sound = vevido::test::ElementOf(movie, f, SoundItem);
    if (sound.Offset < 0 || first > sound.Value.size()) return Bytes();
    const Bytes pieces = vevido::test::InTwoPieces(sound, first);
    const QelMxf::Int64 end = QelMxf::Int64(sound.ValueAt + sound.Length);
    for (const TopKLV& k : vevido::test::ParseKLVs(movie)) {
        if (k.Offset != end || !vevido::test::looping::IsFill(k.Key)) continue;
        const std::size_t room = k.ValueAt + std::size_t(k.Length) - std::size_t(sound.Offset);
        if (room < pieces.size() + 20) break;
        return vevido::test::ElementReplaced(
            movie, f, SoundItem,
            vevido::test::InPieces(sound, {first, sound.Value.size() - first}, 2, room - pieces.size()), true);
    }
    return vevido::test::ElementReplaced(movie, f, SoundItem, pieces);
}

// Frame f's sound, written in two pieces, lying in turn: the first
// running past the second into the fill after it, the second into the
// fill, the next frame (where there is one), the footer's pack and past the
// end of the file.
std::vector<std::vector<Damage>> piecesLying(std::size_t f, bool last)
{
    std::vector<std::vector<Damage>> cases = {{{f, 0, Into::NextElement}}};
    for (const Into into : {Into::Fill, Into::NextFrame, Into::FooterPack, Into::PastTheEnd})
        if (into != Into::NextFrame || !last) cases.push_back({{f, 1, into}});
    return cases;
}

} // namespace

// A frame's sound written in two pieces (soundInTwoPieces), the first
// piece holding half a frame's sound less a sample, or the whole of it less
// a sample (the second piece holding that sample), each piece's length
// lying (piecesLying). Each ends at the whole item after its bytes (the
// fill after it is one, its length holding): the movie reads as with its
// lengths right, one line naming the damage. Movies of ours, frame 2's and
// 4's (the last) sound so, beside each index kind.
TEST(SoundLengths, SoundInPiecesReadsAsUndamaged)
{
    PatternMovie spec;
    const Bytes whole = ours(5, spec);
    const std::size_t frameSound = 1920 * 4, sample = 4;
    for (const std::size_t f : {2, 4})
        for (const std::size_t first : {frameSound / 2 - sample, frameSound - sample}) {
            SCOPED_TRACE("frame " + std::to_string(f) + ", the first piece holding " + std::to_string(first) +
                         " bytes");
            const Bytes pieces = soundInTwoPieces(whole, f, first);
            ASSERT_EQ(pieces.size(), whole.size()) << "the frame keeps its size";
            expectReadAsUndamaged({{"its variable-rate index", pieces},
                                   {"a constant-rate index", vevido::test::IndexMadeConstantRate(pieces)},
                                   {"no index", vevido::test::IndexRemoved(pieces)}},
                                  spec.window, piecesLying(f, f == 4), 3);
        }
}

// The same in ffmpeg's stereo movie (skipped without it), frame 4's sound
// so, beside its index and none. Its second piece lying into the fill after
// it lost the read its place there, and one claiming more than a frame's
// sound cost frame 4 its picture.
TEST(SoundLengths, FfmpegsSoundInPiecesReadsAsUndamaged)
{
    if (!vevido::test::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = scratchPath("ffmpeg_sound_in_pieces.mxf");
    vevido::test::writeFfmpegStereoMovie(path);
    const Bytes stereo = vevido::test::FileBytes(path);
    const std::size_t frameSound = 1920 * 4, sample = 4;
    for (const std::size_t first : {frameSound / 2 - sample, frameSound - sample}) {
        SCOPED_TRACE("the first piece holding " + std::to_string(first) + " bytes");
        const Bytes pieces = soundInTwoPieces(stereo, 4, first);
        ASSERT_FALSE(pieces.empty()) << "the movie is laid out as the change needs";
        expectReadAsUndamaged({{"ffmpeg's index", pieces}, {"no index", vevido::test::IndexRemoved(pieces)}},
                              box(0, 0, 15, 15), piecesLying(4, false), 3);
    }
}

// GStreamer's movie (tests/data; no fill between items, and the sound past
// the last picture in two elements after the last frame's), its first
// element after the last picture claiming 30 bytes into the one after it,
// and every frame's sound element so too, beside its index and none. Every
// sample reads as in the movie: the elements after the last picture end by
// the rule a frame's read follows, and the last frame's element, lying
// into the first of them, ends at it, as it lies itself. The element after
// the last picture was taken by its claim, and the read of the sound after
// the last picture stopped there, where no item follows it: the movie's
// last samples were silent. One line names each element cut, the one after
// the last picture as such (no line named it).
TEST(SoundLengths, GStreamersSoundAfterTheLastPictureEndsAsAFramesDoes)
{
    const Bytes movie = vevido::test::FileBytes(std::string(VYR_TEST_DATA_DIR) + "/movie/gstreamer_2997_s24.mxf");
    ASSERT_EQ(vevido::test::MovieFrames(movie).Frames.size(), 5u);
    for (const auto& kind : std::vector<std::pair<const char*, Bytes>>{
             {"its index", movie}, {"no index", vevido::test::IndexRemoved(movie)}}) {
        SCOPED_TRACE(kind.first);
        ASSERT_FALSE(kind.second.empty());
        const Read undamaged(kind.second, box(0, 0, 15, 15));
        for (bool everyFrame : {false, true}) {
            SCOPED_TRACE(everyFrame ? "every element" : "the first after the last picture");
            Bytes damaged = kind.second;
            std::string lines;
            std::size_t cut = 0;
            for (std::size_t f = everyFrame ? 0 : 4; f < 5; ++f) {
                const auto sounds = elementsOf(kind.second, f, SoundItem);
                for (std::size_t e = f == 4 && !everyFrame ? 1 : 0; e < sounds.size() && e < 2; ++e) {
                    const std::uint64_t claim =
                        claimInto(kind.second, f, sounds[e].Value, sounds[e].End, Into::NextItem);
                    damaged = vevido::test::LengthSetAt(damaged, sounds[e].Offset, claim);
                    ASSERT_FALSE(damaged.empty());
                    const std::uint64_t held = std::uint64_t(sounds[e].End - sounds[e].Value);
                    if (e > 0)
                        lines += vevido::test::SoundAfterCutLine(4, undamaged.soundTrack, claim, held, sounds[e].End);
                    else if (cut++ < vevido::MessageTally::Kept)
                        lines +=
                            vevido::test::SoundCutLine((long long)f, undamaged.soundTrack, claim, held, sounds[e].End);
                }
            }
            const Read read(damaged, box(0, 0, 15, 15));
            ASSERT_EQ(read.duration, undamaged.duration);
            ASSERT_EQ(read.sound.size(), undamaged.sound.size());
            for (std::size_t c = 0; c < read.sound.size(); ++c)
                EXPECT_TRUE(read.sound[c] == undamaged.sound[c]) << "channel " << c;
            EXPECT_EQ(read.said, vevido::test::Sorted(undamaged.said + lines));
        }
    }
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
        expectReadAsUndamaged(kinds, box(0, 0, 15, 15), singly(movie.damages), 3);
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

// Files other tools wrote: OP1a files of JPEG 2000 or MPEG-2 pictures and
// PCM sound with a footer index, written at test time by ffmpeg (the setup
// script installs it; the tests are skipped where it is not), and stored
// files: OP1a files of uncompressed RGBA pictures and PCM sound, and of
// MPEG-2 pictures, that GStreamer wrote, and an OP-Atom file of sound that
// ffmpeg wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MovieFiles.h"
#include "core/Exceptions.h"
#include "core/FileHandles.h"
#include "movie/mxf/InputFile.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/RelaidMovies.h"
#include "tests/support/Scratch.h"

namespace QelMxf {
namespace {

using namespace test;

class ForeignFile : public DictionaryTest {
protected:
    // The bytes of a file ffmpeg writes; empty, and a test failure, when it
    // fails.
    static std::vector<UInt8> FfmpegFile(const std::string& Name, const std::string& Options)
    {
        std::string Path = vevido::test::scratchPath(Name);
        std::remove(Path.c_str());
        toolOutput("ffmpeg -nostdin -loglevel error -y " + Options + " '" + Path + "'");
        std::ifstream In(Path, std::ios::binary);
        return std::vector<UInt8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }

    // The bytes of a file in tests/data/movie; empty when it cannot be read.
    static std::vector<UInt8> StoredFile(const std::string& Name)
    {
        std::ifstream In(std::string(VYR_TEST_DATA_DIR) + "/movie/" + Name, std::ios::binary);
        return std::vector<UInt8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }

    // A file of tests/data/movie opened, with what opening and reading it
    // say.
    struct Stored {
        MemoryStream Stream;
        vevido::MessageCapture Messages;
        InputFile In;
        explicit Stored(const std::string& Name) : Stream(StoredFile(Name)), In(Stream) {}
    };
};

TEST_F(ForeignFile, Jpeg2000AndPcmFromFfmpeg)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<UInt8> File = FfmpegFile(
        "ffmpeg_j2k_pcm.mxf", "-f lavfi -i testsrc=size=16x16:rate=25 -f lavfi -i sine=r=48000 -t 0.12 "
                              "-c:v jpeg2000 -c:a pcm_s16le -ac 1");
    ASSERT_FALSE(File.empty());

    MemoryStream S(File);
    InputFile In(S);
    EXPECT_EQ(In.duration(), 3);
    EXPECT_EQ(In.editRate().Numerator, 25);
    EXPECT_EQ(In.editRate().Denominator, 1);

    const PictureTrack* Picture = nullptr;
    const SoundTrack* Sound = nullptr;
    for (const auto& Entry : In.tracks) {
        if (!Picture) Picture = dynamic_cast<const PictureTrack*>(Entry.second.get());
        if (!Sound) Sound = dynamic_cast<const SoundTrack*>(Entry.second.get());
    }
    ASSERT_TRUE(Picture);
    ASSERT_TRUE(Sound);
    VideoDescriptor* PD = dynamic_cast<VideoDescriptor*>(Picture->descriptor());
    ASSERT_TRUE(PD);
    EXPECT_EQ(PD->StoredWidth, 16u);
    EXPECT_EQ(PD->StoredHeight, 16u);
    AudioDescriptor* SD = dynamic_cast<AudioDescriptor*>(Sound->descriptor());
    ASSERT_TRUE(SD);
    EXPECT_EQ(SD->AudioSamplingRate.Numerator, 48000);
    EXPECT_EQ(SD->ChannelCount, 1u);
    EXPECT_EQ(SD->QuantizationBits, 16u);
    EXPECT_NE(Picture->trackNumber, Sound->trackNumber);
    EXPECT_EQ(Picture->trackNumber >> 24, 0x15u);
    EXPECT_EQ(Sound->trackNumber >> 24, 0x16u);
    ASSERT_NE(Picture->bodySID, 0u);
    ASSERT_NE(Picture->indexSID, 0u);

    for (Int64 f : {2, 0, 1}) {
        FramePtr Frame = In.getFrame(f, Picture->bodySID, Picture->indexSID);
        ASSERT_TRUE(Frame->parts.count(Picture->trackNumber)) << f;
        ASSERT_TRUE(Frame->parts.count(Sound->trackNumber)) << f;
        std::vector<UInt8> Codestream = test::Bytes(Frame->parts[Picture->trackNumber]->data());
        // A JPEG 2000 codestream (SOC, SIZ) or the JP2 signature box.
        const UInt8 Codestream_[4] = {0xff, 0x4f, 0xff, 0x51};
        const UInt8 Signature[8] = {0x00, 0x00, 0x00, 0x0c, 0x6a, 0x50, 0x20, 0x20};
        ASSERT_GE(Codestream.size(), 8u);
        EXPECT_TRUE(std::memcmp(Codestream.data(), Codestream_, 4) == 0 ||
                    std::memcmp(Codestream.data(), Signature, 8) == 0)
            << f;
        EXPECT_EQ(Frame->parts[Sound->trackNumber]->data().Size, 1920u * 2u) << f;
    }
    EXPECT_THROW(In.getFrame(3, Picture->bodySID, Picture->indexSID), InputExc);
}

// tests/data/movie/gstreamer_rgba_pcm.mxf was made once with GStreamer 1.22
// (Debian 12), which CI does not install:
//   gst-launch-1.0 -q -e mxfmux name=m ! filesink location=gstreamer_rgba_pcm.mxf
//     videotestsrc pattern=red num-buffers=3 !
//       video/x-raw,format=RGBA,width=8,height=8,framerate=25/1 ! m.
//     audiotestsrc num-buffers=3 samplesperbuffer=320 !
//       audio/x-raw,format=S16LE,rate=8000,channels=1 ! m.
// Its footer carries an index table segment (IndexSID 2, BodySID 1), so the
// file opens and every frame is read through the index.
TEST_F(ForeignFile, UncompressedRgbaAndPcmFromGStreamer)
{
    std::vector<UInt8> File = StoredFile("gstreamer_rgba_pcm.mxf");
    ASSERT_FALSE(File.empty());

    MemoryStream S(File);
    InputFile In(S);
    EXPECT_EQ(In.duration(), 3);
    EXPECT_EQ(In.editRate().Numerator, 25);
    EXPECT_EQ(In.editRate().Denominator, 1);
    EXPECT_EQ(In.indexTables.size(), 1u);

    const PictureTrack* Picture = nullptr;
    const SoundTrack* Sound = nullptr;
    for (const auto& Entry : In.tracks) {
        if (!Picture) Picture = dynamic_cast<const PictureTrack*>(Entry.second.get());
        if (!Sound) Sound = dynamic_cast<const SoundTrack*>(Entry.second.get());
    }
    ASSERT_TRUE(Picture);
    ASSERT_TRUE(Sound);
    EXPECT_EQ(Picture->duration(), 3);
    EXPECT_EQ(Sound->duration(), 3);
    VideoDescriptor* PD = dynamic_cast<VideoDescriptor*>(Picture->descriptor());
    ASSERT_TRUE(PD);
    EXPECT_EQ(PD->StoredWidth, 8u);
    EXPECT_EQ(PD->StoredHeight, 8u);
    RGBADescriptor* RGBA = dynamic_cast<RGBADescriptor*>(PD);
    ASSERT_TRUE(RGBA);
    ASSERT_EQ(RGBA->PixelLayout.size(), 4u);
    const char Codes[] = "RGBA";
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(RGBA->PixelLayout[i].Code, static_cast<UInt8>(Codes[i])) << i;
        EXPECT_EQ(RGBA->PixelLayout[i].Depth, 8u) << i;
    }
    AudioDescriptor* SD = dynamic_cast<AudioDescriptor*>(Sound->descriptor());
    ASSERT_TRUE(SD);
    EXPECT_EQ(SD->AudioSamplingRate.Numerator, 8000);
    EXPECT_EQ(SD->AudioSamplingRate.Denominator, 1);
    EXPECT_EQ(SD->ChannelCount, 1u);
    EXPECT_EQ(SD->QuantizationBits, 16u);
    EXPECT_EQ(Picture->trackNumber, 0x15010201u);
    EXPECT_EQ(Sound->trackNumber, 0x16010101u);
    ASSERT_EQ(Picture->bodySID, 1u);
    ASSERT_EQ(Picture->indexSID, 2u);

    // Every picture is 8 x 8 red RGBA pixels; the frames are told apart by
    // where their elements lie in the body.
    std::vector<UInt8> Red;
    for (int i = 0; i < 8 * 8; ++i) Red.insert(Red.end(), {0xff, 0x00, 0x00, 0xff});
    Int64 Locations[3] = {};
    for (Int64 f : {2, 0, 1}) {
        FramePtr Frame = In.getFrame(f, Picture->bodySID, Picture->indexSID);
        ASSERT_EQ(Frame->parts.size(), 2u) << f;
        ASSERT_TRUE(Frame->parts.count(Picture->trackNumber)) << f;
        ASSERT_TRUE(Frame->parts.count(Sound->trackNumber)) << f;
        EXPECT_EQ(test::Bytes(Frame->parts[Picture->trackNumber]->data()), Red) << f;
        EXPECT_EQ(Frame->parts[Sound->trackNumber]->data().Size, 320u * 2u) << f;
        Locations[f] = Frame->parts[Picture->trackNumber]->klv->GetLocation();
        EXPECT_LT(Locations[f], Frame->parts[Sound->trackNumber]->klv->GetLocation()) << f;
    }
    EXPECT_LT(Locations[0], Locations[1]);
    EXPECT_LT(Locations[1], Locations[2]);
    EXPECT_THROW(In.getFrame(3, Picture->bodySID, Picture->indexSID), InputExc);
}

// tests/data/movie/gstreamer_2997_pcm.mxf was made once with GStreamer
// 1.22 (Debian 12):
//   gst-launch-1.0 -q -e mxfmux name=m ! filesink location=gstreamer_2997_pcm.mxf
//     videotestsrc num-buffers=10 pattern=red !
//       video/x-raw,format=RGBA,width=8,height=8,framerate=30000/1001 ! m.
//     audiotestsrc num-buffers=9 samplesperbuffer=300 !
//       audio/x-raw,format=S16LE,rate=8000,channels=1 ! m.
// 10 pictures and the sound of 2700 samples: GStreamer writes the sound
// that runs past the last picture in an 11th element after the last
// frame's, and its timecode and sound tracks name 11 edit units. Its index
// covers the 10 frames: it was said not to cover the essence, which was
// read from its bytes. The movie is its 10 frames, each with its own sound,
// and nothing is said.
TEST_F(ForeignFile, SoundPastTheLastPictureFromGStreamer)
{
    Stored File("gstreamer_2997_pcm.mxf");
    InputFile& In = File.In;
    ASSERT_EQ(In.duration(), 10);
    EXPECT_EQ(In.editRate().Numerator, 30000);
    const vevido::test::MovieFrames Frames{vevido::test::Bytes(File.Stream.Data)};
    for (Int64 f = 9; f >= 0; --f) {
        FramePtr Frame = In.getFrame(f, 1, 2);
        ASSERT_EQ(Frame->parts.size(), 2u) << f;
        const FramePartPtr& Sound = Frame->parts.at(0x16010101);
        EXPECT_EQ(Sound->klv->GetLocation(), Frames.OffsetOf(std::size_t(f), vevido::test::SoundItem)) << f;
        EXPECT_TRUE(Sound->more.empty()) << f;
        EXPECT_EQ(Frame->parts.at(0x15010201)->data().Size, 8u * 8u * 4u) << f;
    }
    EXPECT_EQ(errorOf<InputExc>([&] { In.getFrame(10, 1, 2); }), "Frame 10 lies past the movie's 10 whole frames");
    EXPECT_EQ(vevido::test::Errors(File.Messages.Text()), "");
}

// The sound GStreamer writes after the last frame's elements, where it runs
// past the last picture (in gstreamer_2997_s24.mxf, whose making
// tests/movie/codecs/InputFileTest.cpp tells: 267 and 3 samples of stereo
// 24-bit sound in two elements), is the sound after the movie's last frame,
// in file order; a file of ours holds none.
TEST_F(ForeignFile, SoundAfterTheLastFrameFromGStreamer)
{
    struct Case {
        const char* Name;
        Int64 Frames;
        std::vector<Int64> Lengths; // of the elements after the last frame
    };
    for (const Case& C : {Case{"gstreamer_2997_pcm.mxf", 10, {35 * 2}},
                          Case{"gstreamer_2997_s24.mxf", 5, {267 * 6, 3 * 6}}, Case{"written_7_frames.mxf", 7, {}}}) {
        SCOPED_TRACE(C.Name);
        Stored File(C.Name);
        InputFile& In = File.In;
        ASSERT_EQ(In.duration(), C.Frames);
        const SoundTrack* Sound = nullptr;
        for (const auto& Entry : In.tracks)
            if (!Sound) Sound = dynamic_cast<const SoundTrack*>(Entry.second.get());
        ASSERT_TRUE(Sound);
        FramePtr After = In.soundAfter(C.Frames, Sound->bodySID, Sound->indexSID);
        if (C.Lengths.empty()) {
            EXPECT_TRUE(After->parts.empty());
            continue;
        }
        ASSERT_EQ(After->parts.size(), 1u);
        FramePart& Part = *After->parts.at(Sound->trackNumber);
        // In file order, right after the last frame's sound.
        const vevido::test::TopKLV Last = vevido::test::ElementOf(vevido::test::Bytes(File.Stream.Data),
                                                                  std::size_t(C.Frames - 1), vevido::test::SoundItem);
        EXPECT_EQ(Part.klv->GetLocation(), Int64(Last.ValueAt + Last.Length));
        std::vector<Int64> Lengths = {Part.klv->GetLength()};
        for (const auto& More : Part.more) Lengths.push_back(More->GetLength());
        EXPECT_EQ(Lengths, C.Lengths);
        Int64 Total = 0;
        for (Int64 L : C.Lengths) Total += L;
        EXPECT_EQ(Int64(Part.data().Size), Total);
    }
    EXPECT_THROW(Stored("written_7_frames.mxf").In.soundAfter(0, 1, 2), ArgExc);
}

// The GStreamer movie above with frame 9's picture element made a fill,
// read from its essence where its index lies (frames 0 and 1's entries
// swapped) or does not cover it (its last entry past the end of the file),
// each frame as the same movie cut before its footer reads it. Its tracks
// name 10 frames: the sound that runs past the last picture is no frame,
// but frame 9, without its picture, is. Every frame without a picture
// before the footer was taken for sound past the last picture, and the
// movie was a frame short of the cut one, frame 9's sound lost.
TEST_F(ForeignFile, AFrameWithoutItsPictureBeforeSoundPastTheLastFromGStreamer)
{
    const vevido::test::Bytes Movie = StoredFile("gstreamer_2997_pcm.mxf");
    const vevido::test::Bytes Lacking = vevido::test::ElementFilledOut(Movie, 9, vevido::test::PictureItem);
    ASSERT_FALSE(Lacking.empty());
    const Int64 Sound9 = vevido::test::MovieFrames(Movie).OffsetOf(9, vevido::test::SoundItem);
    const struct {
        const char* Name;
        vevido::test::Bytes Lying;
        const char* Words;
    } Cases[] = {
        {"two entries swapped", vevido::test::LieIn(Lacking, {vevido::test::IndexLie::EntriesSwapped, 0}),
         "disagrees with its essence: "},
        {"the last entry past the end", vevido::test::IndexEntryPointingAt(Lacking, 9, Int64(Lacking.size()) * 4),
         "does not cover its essence"},
    };
    std::vector<Int64> Forward, Backward;
    for (Int64 f = 0; f < 10; ++f) {
        Forward.push_back(f);
        Backward.push_back(9 - f);
    }
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Lying.empty());
        for (const std::vector<Int64>& Order : {Forward, Backward}) {
            std::string Named;
            ExpectReadAsWithoutFooter(C.Lying, Order, &Named);
            EXPECT_EQ(Named.rfind(std::string(IndexNamed) + C.Words, 0), 0u) << Named;
            EXPECT_NE(Named.find(": the 9 whole frames of its essence are read from their bytes\n"), std::string::npos)
                << Named;
            MemoryStream S(C.Lying);
            vevido::MessageCapture Messages;
            InputFile In(S);
            EXPECT_EQ(In.duration(), 10);
            EXPECT_EQ(In.getFrame(9, 1, 2)->parts.count(0x15010201), 0u);
            EXPECT_EQ(In.getFrame(9, 1, 2)->parts.at(0x16010101)->klv->GetLocation(), Sound9);
        }
    }
}

// The GStreamer movie above, whose sound runs past its last picture, with
// the last picture's entry 16 bytes on or back: its index was said not to
// cover its essence ("too few entries, or entries past the end of the
// file"), though it has an entry for every picture and none past the end.
// The entry that lies is named, and where it places the frame.
TEST_F(ForeignFile, TheLastPicturesEntryOffFromGStreamer)
{
    const vevido::test::Bytes Movie = StoredFile("gstreamer_2997_pcm.mxf");
    std::vector<Int64> Forward, Backward;
    for (Int64 f = 0; f < 10; ++f) {
        Forward.push_back(f);
        Backward.push_back(9 - f);
    }
    for (Int64 By : {16, -16}) {
        SCOPED_TRACE(By);
        const vevido::test::Bytes Lying = vevido::test::LieIn(Movie, {vevido::test::IndexLie::EntryMoved, 9, By});
        ASSERT_FALSE(Lying.empty());
        for (const std::vector<Int64>& Order : {Forward, Backward}) {
            std::string Named;
            ExpectReadAsWithoutFooter(Lying, Order, &Named);
            EXPECT_EQ(Named.rfind(std::string(IndexNamed) + "disagrees with its essence: frame 9's entry (stream "
                                                            "offset 0x",
                                  0),
                      0u)
                << Named;
            EXPECT_NE(Named.find(") places it at 0x"), std::string::npos) << Named;
            EXPECT_NE(Named.find(": the 10 whole frames of its essence are read from their bytes\n"),
                      std::string::npos)
                << Named;
        }
    }
}

// tests/data/movie/gstreamer_mpeg2.mxf was made once with GStreamer 1.22:
//   gst-launch-1.0 -q -e mxfmux name=m ! filesink location=gstreamer_mpeg2.mxf
//     videotestsrc num-buffers=8 pattern=black !
//       video/x-raw,width=32,height=32,framerate=25/1 ! mpeg2enc ! m.
// Its index gives each edit unit an AnchorOffset of its own number, which
// from frame 4 on names an edit unit past the segment's last: every read
// of those frames logged an error, though the reader needs no key frame.
// Every frame reads, and nothing is said.
TEST_F(ForeignFile, AnchorOffsetsPastTheSegmentFromGStreamer)
{
    Stored File("gstreamer_mpeg2.mxf");
    ASSERT_EQ(File.In.duration(), 8);
    for (Int64 f = 0; f < 8; ++f) EXPECT_EQ(File.In.getFrame(f, 1, 2)->parts.size(), 1u) << f;
    EXPECT_EQ(vevido::test::Errors(File.Messages.Text()), "");
}

// MPEG-2 pictures stored out of the order they are shown, two B-pictures
// between the others, with their sound: ffmpeg's index gives temporal
// offsets (1, 1, -2, ...) and says its picture's element is reordered, its
// system item's and its sound's not. Frame n shows the picture stored at
// n + its offset, and sounds its own package's sound. The picture's was
// read from the frame's own package. GStreamer's index of such pictures
// (tests/data/movie/gstreamer_mpeg2_gop_pcm.mxf, made once with GStreamer
// 1.22:
//   gst-launch-1.0 -q -e mxfmux name=m ! filesink location=gstreamer_mpeg2_gop_pcm.mxf
//     videotestsrc num-buffers=9 pattern=ball ! video/x-raw,width=32,height=32,framerate=25/1 !
//       mpeg2enc format=3 b-per-refframe=2 ! m.
//     audiotestsrc num-buffers=9 samplesperbuffer=320 wave=sine freq=440 !
//       audio/x-raw,format=S16LE,rate=8000,channels=1 ! m.)
// has no delta entries and gives offsets of 0: each frame is its package.
// In every order, nothing is said.
TEST_F(ForeignFile, PicturesStoredOutOfTheOrderShown)
{
    struct Case {
        const char* Name;
        std::vector<UInt8> File;
        std::vector<int> Offsets; // as the index gives them
    };
    std::vector<Case> Cases = {{"GStreamer", StoredFile("gstreamer_mpeg2_gop_pcm.mxf"), std::vector<int>(9, 0)}};
    if (ffmpegInstalled())
        Cases.push_back({"ffmpeg",
                         FfmpegFile("ffmpeg_mpeg2_gop_pcm.mxf",
                                    "-f lavfi -i testsrc=size=32x16:rate=25 -f lavfi -i sine=r=48000 -t 0.48 "
                                    "-c:v mpeg2video -bf 2 -g 6 -c:a pcm_s16le -ac 2"),
                         {0, 1, 1, -2, 1, 1, -2, 1, 1, -2, 1, -1}});
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.File.empty());
        const vevido::test::MovieFrames Frames{vevido::test::Bytes(C.File)};
        const std::size_t N = C.Offsets.size();
        ASSERT_EQ(Frames.Frames.size(), N);
        std::vector<int> Offsets;
        for (const vevido::test::MovieFrames::Entry& E : Frames.Entries)
            Offsets.push_back(static_cast<Int8>(C.File[E.StreamOffsetAt - 3]));
        ASSERT_EQ(Offsets, C.Offsets);
        std::vector<Int64> Forward, Backward;
        for (std::size_t f = 0; f < N; ++f) {
            Forward.push_back(Int64(f));
            Backward.push_back(Int64(N - 1 - f));
        }
        for (const std::vector<Int64>& Order : {Forward, Backward}) {
            SCOPED_TRACE("from frame " + std::to_string(Order.front()));
            MemoryStream S(C.File);
            vevido::MessageCapture Messages;
            {
                InputFile In(S);
                ASSERT_EQ(In.duration(), Int64(N));
                for (Int64 f : Order) {
                    const FramePtr Frame = In.getFrame(f, 1, 2);
                    const std::size_t Shown = std::size_t(f + C.Offsets[std::size_t(f)]);
                    ASSERT_EQ(Frame->parts.size(), 2u) << "frame " << f;
                    for (const auto& Part : Frame->parts) {
                        const bool Picture = (Part.first >> 24) == vevido::test::PictureItem;
                        EXPECT_EQ(Part.second->klv->GetLocation(),
                                  Frames.OffsetOf(Picture ? Shown : std::size_t(f),
                                                  Picture ? vevido::test::PictureItem : vevido::test::SoundItem))
                            << "frame " << f << (Picture ? "'s picture" : "'s sound");
                    }
                }
            }
            EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
        }
    }
}

// tests/data/movie/ffmpeg_opatom_pcm.mxf was written by ffmpeg 5.1:
//   ffmpeg -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.12
//     -c:a pcm_s16le -ac 1 -fflags +bitexact -f mxf_opatom ffmpeg_opatom_pcm.mxf
// Its sound is clip-wrapped: all 5760 samples in one element, and a
// constant-rate index of 2 bytes per edit unit (one sample) that points into
// it. No frame is a whole element: each is refused, and silently. Its
// tracks name 3 frames (its sound's 5760 samples at 48000/1, of 25 a
// second): frames past those are refused as past the movie, whatever the
// index counts in its own edit units.
TEST_F(ForeignFile, ClipWrappedSoundFromFfmpeg)
{
    std::vector<UInt8> File = StoredFile("ffmpeg_opatom_pcm.mxf");
    ASSERT_FALSE(File.empty());
    MemoryStream S(File);
    vevido::MessageCapture Messages;
    InputFile In(S);

    const SoundTrack* Sound = nullptr;
    for (const auto& Entry : In.tracks)
        if (!Sound) Sound = dynamic_cast<const SoundTrack*>(Entry.second.get());
    ASSERT_TRUE(Sound);
    EXPECT_EQ(Sound->duration(), 5760);
    ASSERT_EQ(In.indexTables.count(Sound->indexSID), 1u);
    EXPECT_EQ(In.indexTables[Sound->indexSID]->EditUnitByteCount, 2u);

    Messages.Clear();
    EXPECT_EQ(In.duration(), 3);
    for (Int64 f : {0, 1, 2, 3, 1000, 5759, 5760}) {
        try {
            In.getFrame(f, Sound->bodySID, Sound->indexSID);
            ADD_FAILURE() << "frame " << f << " read";
        } catch (const InputExc& E) {
            EXPECT_EQ(E.what(), f < 3 ? std::string("Frame is not a whole essence element")
                                      : "Frame " + std::to_string(f) + " lies past the movie's 3 whole frames")
                << f;
        }
    }
    EXPECT_EQ(Messages.Text().find("VEVIDO ERROR"), std::string::npos) << Messages.Text();

    // Cut short, inside the sound element, before the footer, in the
    // footer and in its index, it opened with no frame that could be read
    // ("Non-index seek unimplemented."), or gave the whole clip as its one
    // frame. It is refused in words; cut in the random index pack, it
    // reads as whole.
    struct Cut {
        std::size_t Size;
        const char* Where;
    };
    for (const Cut& C : {Cut{9000, "before its footer"}, Cut{17300, "before its footer"},
                         Cut{17450, "inside its footer"}, Cut{18000, "inside its footer's index"}}) {
        SCOPED_TRACE(C.Size);
        MemoryStream Short(std::vector<UInt8>(File.begin(), File.begin() + static_cast<std::ptrdiff_t>(C.Size)));
        EXPECT_EQ(errorOf<InputExc>([&] { InputFile Cut(Short); }),
                  "Couldn't get master partition: the file ends at byte " + std::to_string(C.Size) + ", " + C.Where +
                      ", and holds its sound as one element for the whole clip, not one per frame");
    }
}

// An ffmpeg movie: its header closed and complete, naming its footer, its
// index in the footer alone, a system item at the start of every frame.
// Cut short, it was taken for whole and read without a word, or with no
// more than the libraries' "Unexpected end of file in KLV" where the cut
// fell inside an item. Cut between two items, inside a picture or inside
// a sound element, it reads its whole frames as the whole movie does, and
// the cut is named with the frames its header names. A frame without its
// picture element (removed, with the fill after it) is told apart by the
// system item that starts each frame: its sound stays its own, and the
// cut's count leaves it out, as it cannot be drawn.
TEST_F(ForeignFile, CutMoviesFromFfmpeg)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::vector<UInt8> File =
        FfmpegFile("ffmpeg_mpeg2_pcm.mxf", "-f lavfi -i testsrc=size=32x16:rate=30000/1001 -f lavfi -i sine=r=48000 "
                                           "-t 0.4 -c:v mpeg2video -c:a pcm_s16le -ac 2");
    ASSERT_FALSE(File.empty());
    const vevido::test::MovieFrames Frames{vevido::test::Bytes(File)};
    ASSERT_EQ(Frames.Frames.size(), 12u);
    using vevido::test::PictureItem;
    using vevido::test::SoundItem;
    ExpectReadAsUncut(File, Frames.OffsetOf(6, PictureItem), 6, 12);
    ExpectReadAsUncut(File, Frames.OffsetOf(6, PictureItem) + 30, 6, 12);
    ExpectReadAsUncut(File, Frames.OffsetOf(6, SoundItem) + 100, 6, 12);

    const vevido::test::Bytes Lacking = vevido::test::ElementReplaced(File, 3, PictureItem, {}, true);
    ASSERT_FALSE(Lacking.empty()) << "the movie is laid out as the change needs";
    ExpectReadAsUncut(Lacking, vevido::test::MovieFrames(Lacking).OffsetOf(8, SoundItem) + 100, 9, 12, 8);

    // Its header naming no footer (FooterPartition 0): the cut, between two
    // items or inside one, went unnamed, or was named by no more than the
    // libraries' "Unexpected end of file in KLV".
    vevido::test::Bytes Unnamed(File);
    vevido::test::SetFieldAt(Unnamed,
                             vevido::test::ParseKLVs(Unnamed)[0].ValueAt + vevido::test::relaid::FooterPartition, 0);
    ExpectReadAsUncut(Unnamed, Frames.OffsetOf(6, PictureItem), 6, 12);
    ExpectReadAsUncut(Unnamed, Frames.OffsetOf(6, PictureItem) + 30, 6, 12);
    ExpectReadAsUncut(Unnamed, Frames.OffsetOf(6, SoundItem) + 100, 6, 12);
}

// ffmpeg starts a body partition about every 10 s, its index segment
// after its pack. Its movies of 256 and 266 frames (pictures of 16x16),
// their index segments made fill items of their size and their packs
// naming no index: a body partition's fill stands on the alignment grid,
// where an element could stand, but beside no element of a frame: alone,
// it stands for nothing. Every frame reads as beside the index, each part
// from the same bytes, and nothing more is said. The walk took that fill
// for a frame: of 266, a frame 262 of neither picture nor sound and the
// last frame lost; of 256, "257 frames, 256 of them whole".
TEST_F(ForeignFile, FillWhereAnIndexSegmentStoodIsNoFrameFromFfmpeg)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    for (const Int64 N : {256, 266}) {
        SCOPED_TRACE(std::to_string(N) + " frames");
        const vevido::test::Bytes File =
            FfmpegFile("ffmpeg_partitions.mxf", "-f lavfi -i testsrc=size=16x16:rate=25 -f lavfi -i sine=r=48000 -t " +
                                                    std::to_string(N / 25) + "." + std::to_string(N % 25 * 4) +
                                                    " -c:v mpeg2video -c:a pcm_s16le -ac 2");
        const vevido::test::MovieFrames Frames(File);
        ASSERT_EQ(Frames.Frames.size(), std::size_t(N));
        // A body partition between two frames, its index segment after it.
        std::size_t Packs = 0;
        for (std::size_t f = 0; f + 1 < Frames.PackAfter.size(); ++f) Packs += Frames.PackAfter[f] >= 0;
        ASSERT_GE(Packs, 1u);
        const vevido::test::Bytes Unindexed = vevido::test::IndexRemoved(File);
        ASSERT_FALSE(Unindexed.empty());

        MemoryStream Indexed(File), Walked(Unindexed);
        vevido::MessageCapture Messages;
        InputFile Beside(Indexed), Without(Walked);
        ASSERT_EQ(Beside.duration(), N);
        const Reading Expected(Beside, N);
        ASSERT_EQ(Without.duration(), N);
        const Reading Read(Without, N);
        for (Int64 f = 0; f < N; ++f)
            EXPECT_TRUE(Read.Frames[std::size_t(f)] == Expected.Frames[std::size_t(f)]) << "frame " << f;
        EXPECT_EQ(Read.Said, Expected.Said);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
    }
}

} // namespace
} // namespace QelMxf

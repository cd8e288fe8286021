// Files other tools wrote: an OP1a file of JPEG 2000 pictures and PCM
// sound with a footer index, written at test time by ffmpeg (the setup
// script installs it; the test is skipped where it is not), and a stored OP1a
// file of uncompressed RGBA pictures and PCM sound that GStreamer wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MovieTestSupport.h"
#include "core/Exceptions.h"
#include "core/FileHandles.h"
#include "movie/mxf/InputFile.h"

namespace QelMxf {
namespace {

using namespace test;

class ForeignFile : public DictionaryTest {
protected:
    // The bytes of a file ffmpeg writes; empty, and a test failure, when it
    // fails.
    static std::vector<UInt8> FfmpegFile(const std::string& Name, const std::string& Options)
    {
        std::string Path = std::string(VYR_TEST_TMP_DIR) + "/" + Name;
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

// tests/data/movie/ffmpeg_opatom_pcm.mxf was written by ffmpeg 5.1:
//   ffmpeg -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.12
//     -c:a pcm_s16le -ac 1 -fflags +bitexact -f mxf_opatom ffmpeg_opatom_pcm.mxf
// Its sound is clip-wrapped: all 5760 samples in one element, and a
// constant-rate index of 2 bytes per edit unit (one sample) that points into
// it. No frame is a whole element: each is refused, and silently.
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
    for (Int64 f : {0, 1, 2, 1000, 5759}) {
        try {
            In.getFrame(f, Sound->bodySID, Sound->indexSID);
            ADD_FAILURE() << "frame " << f << " read";
        } catch (const InputExc& E) {
            EXPECT_STREQ(E.what(), "Frame is not a whole essence element") << f;
        }
    }
    // The index has no duration: the track's bounds it.
    try {
        In.getFrame(5760, Sound->bodySID, Sound->indexSID);
        ADD_FAILURE() << "frame 5760 read";
    } catch (const InputExc& E) {
        EXPECT_STREQ(E.what(), "Frame not in index");
    }
    EXPECT_EQ(Messages.Text().find("VEVIDO ERROR"), std::string::npos) << Messages.Text();
}

TEST_F(ForeignFile, FileWithoutIndexFailsClearly)
{
    // A stream copy without an index is not a movie this reader serves:
    // opening works or fails with a message, and getFrame never crashes.
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<UInt8> File = FfmpegFile(
        "ffmpeg_j2k_pcm_cut.mxf", "-f lavfi -i testsrc=size=16x16:rate=25 -t 0.08 -c:v jpeg2000");
    ASSERT_FALSE(File.empty());
    // Cut the file before its footer: the header is all that is left.
    File.resize(File.size() * 2 / 3);
    MemoryStream S(File);
    try {
        InputFile In(S);
        for (const auto& Entry : In.tracks) {
            const SourceTrack* Source = dynamic_cast<const SourceTrack*>(Entry.second.get());
            if (!Source) continue;
            try {
                In.getFrame(0, Source->bodySID, Source->indexSID);
            } catch (const BaseExc&) {
            }
        }
    } catch (const BaseExc&) {
    }
    EXPECT_EQ(vevido::RegisteredStreamCount(), 0u);
}

} // namespace
} // namespace QelMxf

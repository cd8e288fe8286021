#include "movie/codecs/Codec.h"

#include <set>
#include <typeinfo>

#include "CodecTestSupport.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/DPXCodec.h"
#include "movie/codecs/DiracCodec.h"
#include "movie/codecs/MPEGCodec.h"
#include "movie/codecs/OpenEXRCodec.h"
#include "movie/codecs/UncompressedPCMCodec.h"
#include "movie/codecs/UncompressedVideoCodec.h"
#include "movie/codecs/Windows.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

// Short name used to cast the plain integers of the loops over types 0 to 7.
typedef PixelType P;

// A factory taking a given set of types, for the base search.
class TypesTaken : public VideoCodecInfo {
public:
    explicit TypesTaken(std::set<int> types) : types(std::move(types)) {}
    // Types are held as ints, so out-of-range values such as 8 and -1 can be asked and simply
    // match nothing. Both create methods give null and capabilities is zero: only the base class's
    // search is exercised.
    bool canCompressType(PixelType type) const override { return types.count(int(type)) != 0; }
    Int32 capabilities() const override { return 0; }
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor*, Header&, ChannelList&) const override
    {
        return nullptr;
    }
    std::unique_ptr<VideoCodec> createForWriting(const Header&, const ChannelList&) const override { return nullptr; }

private:
    std::set<int> types;
};

// A codec whose descriptor is given (null allowed), to try the base slots.
class BareCodec : public VideoCodec {
public:
    // The descriptor is not owned. The tests pass a local that outlives the codec, or null to
    // reach the base window methods' null error.
    explicit BareCodec(QelMxf::VideoDescriptor* d) : d(d) {}
    QelMxf::VideoDescriptor* descriptor() override { return d; }
    void compress(const FrameBuffer&) override {}
    void decompress(const vevido::DataChunk&) override {}

private:
    QelMxf::VideoDescriptor* d;
};

class BareAudioCodec : public AudioCodec {
public:
    QelMxf::AudioDescriptor* descriptor() override { return nullptr; }
    void compress(const AudioBuffer&) override {}
    QelMxf::UInt64 samplesInSize(QelMxf::UInt64) override { return 0; }
    void decompress(const vevido::DataChunk&) override {}
};

const char* const idChannel = "Trying to push ID channel to incompatible codec";
const char* const noType = "Unable to find a compressed type";

// Gives the found type as its number, "id" or "none" for the two known logic errors, and any other
// message as it stands. Every outcome of a search therefore fits in one vector of strings.
std::string searched(const VideoCodecInfo& info, int type)
{
    try {
        return std::to_string(int(info.compressedType(PixelType(type))));
    } catch (const QelMxf::LogicExc& e) {
        return e.what() == std::string(idChannel) ? "id" : e.what() == std::string(noType) ? "none" : e.what();
    }
}

// An uncompressed RGBA descriptor at 25 frames a second with the stored size, sampled offsets,
// display size and display offsets set; its other fields stay as its constructor set them.
QelMxf::RGBADescriptor descriptorOf(QelMxf::UInt32 sw, QelMxf::UInt32 sh, QelMxf::Int32 sx, QelMxf::Int32 sy,
                                    QelMxf::UInt32 dw, QelMxf::UInt32 dh, QelMxf::Int32 dx, QelMxf::Int32 dy)
{
    QelMxf::RGBADescriptor d(Rational(25, 1), 1, 1, QelMxf::CodecUncompressed);
    d.StoredWidth = sw;
    d.StoredHeight = sh;
    d.SampledXOffset = sx;
    d.SampledYOffset = sy;
    d.DisplayWidth = dw;
    d.DisplayHeight = dh;
    d.DisplayXOffset = dx;
    d.DisplayYOffset = dy;
    return d;
}

} // namespace

TEST(CodecQueues, FirstInFirstOut)
{
    BareCodec video(nullptr);
    EXPECT_FALSE(video.getNextData());
    EXPECT_FALSE(video.getNextFrame());
    // Chunks come back in the order stored, and the queue reads empty once both are taken.
    vevido::DataChunkPtr one(new vevido::DataChunk(1)), two(new vevido::DataChunk(2));
    video.storeData(one);
    video.storeData(two);
    EXPECT_EQ(video.getNextData().GetPtr(), one.GetPtr());
    EXPECT_EQ(video.getNextData().GetPtr(), two.GetPtr());
    EXPECT_FALSE(video.getNextData());
    vevido::SmartPtr<FrameBuffer> a(new FrameBuffer(1, 1)), b(new FrameBuffer(2, 2));
    video.storeFrame(a);
    video.storeFrame(b);
    // Ending the stream before reading still lets the stored frames come out, in order, before the
    // empty result.
    video.endOfStream();
    EXPECT_EQ(video.getNextFrame().GetPtr(), a.GetPtr());
    EXPECT_EQ(video.getNextFrame().GetPtr(), b.GetPtr());
    EXPECT_FALSE(video.getNextFrame());

    BareAudioCodec audio;
    EXPECT_FALSE(audio.getNextData());
    EXPECT_FALSE(audio.getNextAudio());
    vevido::SmartPtr<AudioBuffer> s(new AudioBuffer(3)), t(new AudioBuffer(4));
    audio.storeAudio(s);
    audio.storeAudio(t);
    // Data stored after audio goes to a queue of its own: draining the audio first leaves the
    // chunk to be read afterwards.
    audio.storeData(two);
    EXPECT_EQ(audio.getNextAudio().GetPtr(), s.GetPtr());
    EXPECT_EQ(audio.getNextAudio().GetPtr(), t.GetPtr());
    EXPECT_FALSE(audio.getNextAudio());
    EXPECT_EQ(audio.getNextData().GetPtr(), two.GetPtr());
    EXPECT_FALSE(audio.getNextData());
}

// The nearest accepted type for every type and the type sets of every
// picture codec: uncompressed; JPEG, Dirac, MPEG; JPEG 2000, DPX; JPEG-LS;
// PNG; OpenEXR. Types 8 and -1 are out of range.
TEST(CompressedType, EveryCodecAndType)
{
    struct Case {
        std::set<int> taken;
        // Reading the first row: type 4, not taken, comes out as 3, the nearest taken type below
        // it; type 6 comes out as 7; type 5 throws the ID-channel error; 8 and -1 find nothing. In
        // the last row, where 5, 6 and 7 are taken, types 0 to 4 all land on 6 and type 5 itself
        // finds none.
        std::vector<std::string> results; // for types 0 to 8, then -1
    };
    const Case cases[] = {
        {{0, 3, 7}, {"0", "3", "3", "3", "3", "id", "7", "7", "none", "none"}},
        {{0}, {"0", "0", "0", "0", "0", "id", "0", "0", "none", "none"}},
        {{0, 1, 2, 3}, {"0", "1", "2", "3", "3", "id", "3", "3", "none", "none"}},
        {{0, 1, 2}, {"0", "1", "2", "2", "2", "id", "2", "2", "none", "none"}},
        {{0, 3}, {"0", "3", "3", "3", "3", "id", "3", "3", "none", "none"}},
        {{5, 6, 7}, {"6", "6", "6", "6", "6", "none", "6", "7", "none", "none"}},
    };
    for (const Case& c : cases) {
        TypesTaken info(c.taken);
        std::vector<std::string> results;
        for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 8, -1}) results.push_back(searched(info, type));
        EXPECT_EQ(results, c.results) << "codec taking " << ::testing::PrintToString(c.taken);
    }

    // The registered factories answer the same way.
    const VideoCodecInfo& uncompressed = *getVideoCodecInfo(VideoCompression::Uncompressed);
    std::vector<std::string> results;
    for (int type = 0; type <= 7; ++type) {
        results.push_back(uncompressed.canCompressType(P(type)) ? "takes" : searched(uncompressed, type));
    }
    EXPECT_EQ(results, (std::vector<std::string>{"takes", "3", "3", "takes", "3", "id", "7", "takes"}));
    // Dirac and MPEG take only type 0, so every other type except 5 searches down to it.
    for (VideoCompression eightBits : {VideoCompression::Dirac, VideoCompression::MPEG}) {
        const VideoCodecInfo& info = *getVideoCodecInfo(eightBits);
        results.clear();
        for (int type = 0; type <= 7; ++type)
            results.push_back(info.canCompressType(P(type)) ? "takes" : searched(info, type));
        EXPECT_EQ(results, (std::vector<std::string>{"takes", "0", "0", "0", "0", "id", "0", "0"})) << int(eightBits);
    }

    // PCM takes sample types 0 to 3 but not Float32, which is searched to Int32. The out-of-range
    // values 5 and -1 find no type.
    const AudioCodecInfo& pcm = *getAudioCodecInfo(AudioCompression::PCM);
    for (int type = 0; type <= 3; ++type) EXPECT_TRUE(pcm.canCompressType(SampleType(type))) << type;
    EXPECT_FALSE(pcm.canCompressType(SampleType::Float32));
    EXPECT_EQ(pcm.compressedType(SampleType::Float32), SampleType::Int32);
    EXPECT_EQ(errorOf([&] { pcm.compressedType(SampleType(5)); }), noType);
    EXPECT_EQ(errorOf([&] { pcm.compressedType(SampleType(-1)); }), noType);
}

TEST(CompressedType, AudioSearchGoesUpThenDown)
{
    class Takes : public AudioCodecInfo {
    public:
        explicit Takes(std::set<int> t) : t(std::move(t)) {}
        bool canCompressType(SampleType type) const override { return t.count(int(type)) != 0; }
        Int32 capabilities() const override { return 0; }
        std::unique_ptr<AudioCodec> createForReading(const QelMxf::AudioDescriptor*, Header&,
                                                     AudioChannelList&) const override
        {
            return nullptr;
        }
        std::unique_ptr<AudioCodec> createForWriting(const Header&, const AudioChannelList&) const override
        {
            return nullptr;
        }
        std::set<int> t;
    };
    // With 1 and 4 taken, Int24 goes up to Float32 even though Int16 is also taken. With 1 alone,
    // it comes down to Int16. An empty set throws the no-type error.
    EXPECT_EQ(Takes({1, 4}).compressedType(SampleType::Int24), SampleType::Float32);
    EXPECT_EQ(Takes({1}).compressedType(SampleType::Int24), SampleType::Int16);
    EXPECT_EQ(Takes({0}).compressedType(SampleType::Float32), SampleType::UInt8);
    EXPECT_EQ(errorOf([] { Takes({}).compressedType(SampleType::Int16); }), noType);
}

TEST(ChooseVideoCompression, DefaultsByQualityTypeAndAlpha)
{
    typedef VideoCompression V;
    struct Case {
        bool lossless;
        PixelType type;
        V withAlpha, withoutAlpha;
    };
    // Alpha changes the choice only for lossless UInt8: PNG with alpha, Dirac without. Half and
    // Float always get OpenEXR.
    const Case cases[] = {
        {false, P::UInt8, V::Dirac, V::Dirac},         {false, P::UInt10, V::JPEG2000, V::JPEG2000},
        {false, P::UInt12, V::JPEG2000, V::JPEG2000},  {false, P::UInt16, V::JPEG2000, V::JPEG2000},
        {false, P::UInt16Scale32768, V::JPEG2000, V::JPEG2000},
        {false, P::UInt32, V::JPEG2000, V::JPEG2000},  {false, P::Half, V::OpenEXR, V::OpenEXR},
        {false, P::Float, V::OpenEXR, V::OpenEXR},     {true, P::UInt8, V::PNG, V::Dirac},
        {true, P::UInt10, V::DPX, V::DPX},             {true, P::UInt12, V::DPX, V::DPX},
        {true, P::UInt16, V::PNG, V::PNG},             {true, P::UInt16Scale32768, V::PNG, V::PNG},
        {true, P::UInt32, V::PNG, V::PNG},             {true, P::Half, V::OpenEXR, V::OpenEXR},
        {true, P::Float, V::OpenEXR, V::OpenEXR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseVideoCompression(c.lossless, c.type, true), c.withAlpha) << c.lossless << int(c.type);
        EXPECT_EQ(chooseVideoCompression(c.lossless, c.type, false), c.withoutAlpha) << c.lossless << int(c.type);
    }
}

TEST(Windows, FromDescriptor)
{
    QelMxf::RGBADescriptor plain = descriptorOf(100, 50, 0, 0, 100, 50, 0, 0);
    BareCodec codec(&plain);
    // Boxes are inclusive, so a 100 by 50 image spans 0 to 99 and 0 to 49.
    EXPECT_EQ(codec.dataWindow(), box(0, 0, 99, 49));
    EXPECT_EQ(codec.displayWindow(), box(0, 0, 99, 49));
    EXPECT_EQ(codec.sampledWindow(), box(0, 0, 99, 49));

    // Sampled and display offsets move the data window; the sampled window
    // keeps the stored size and moves by the sampled offsets alone.
    QelMxf::RGBADescriptor offsets = descriptorOf(100, 60, 3, 4, 200, 150, -10, -20);
    BareCodec moved(&offsets);
    // Traced: the sampled window starts at minus the sampled offsets (-3, -4). The data window is
    // that start minus the display offsets: -3 + 10 = 7 and -4 + 20 = 16, then it spans the stored
    // 100 by 60 (7 + 99 = 106, 16 + 59 = 75).
    EXPECT_EQ(moved.dataWindow(), box(7, 16, 106, 75));
    EXPECT_EQ(moved.displayWindow(), box(0, 0, 199, 149));
    EXPECT_EQ(moved.sampledWindow(), box(-3, -4, 96, 55));

    BareCodec none(nullptr);
    // Each window asked of a null descriptor throws NullExc with this message.
    EXPECT_EQ(errorOf([&] { none.dataWindow(); }), "NULL descriptor");
    EXPECT_EQ(errorOf([&] { none.displayWindow(); }), "NULL descriptor");
    EXPECT_EQ(errorOf([&] { none.sampledWindow(); }), "NULL descriptor");
    EXPECT_THROW(none.dataWindow(), QelMxf::NullExc);
}

TEST(Windows, OutOfRangeFromFiles)
{
    // Sizes fit checkDescriptorSizes from 1 to 65535; a zero or a size of 65536 and above is
    // "Image size out of range". The data window fails only where its bounds leave the Int32
    // range.
    const Int32 most = std::numeric_limits<Int32>::max();
    const Int32 least = std::numeric_limits<Int32>::min();
    struct Case {
        QelMxf::RGBADescriptor d;
        const char* data;    // error of the data window, "" when it fits
        const char* sizes;   // error of checkDescriptorSizes
    };
    const char* window = "Window out of range";
    const char* size = "Image size out of range";
    const Case cases[] = {
        {descriptorOf(65535, 65535, 0, 0, 65535, 65535, 0, 0), "", ""},
        {descriptorOf(1, 1, 0, 0, 1, 1, 0, 0), "", ""},
        {descriptorOf(0, 10, 0, 0, 10, 10, 0, 0), "", size},
        {descriptorOf(10, 10, 0, 0, 10, 0, 0, 0), "", size},
        {descriptorOf(65536, 10, 0, 0, 10, 10, 0, 0), "", size},
        {descriptorOf(10, 10, 0, 0, 10, 70000, 0, 0), "", size},
        {descriptorOf(0xffffffffu, 10, 0, 0, 10, 10, 0, 0), window, size},
        {descriptorOf(10, 10, most, 0, 10, 10, most, 0), window, window},
        {descriptorOf(10, 10, least, 0, 10, 10, 0, 0), window, window},
        {descriptorOf(10, 10, 0, least, 10, 10, 0, -1), window, window},
        {descriptorOf(10, 10, least, 0, 10, 10, most, 0), "", window},
    };
    for (const Case& c : cases) {
        // errorOf reports "(nothing thrown)" when the call returns, which the empty strings of the
        // table stand for.
        const std::string data = errorOf([&] { descriptorDataWindow(&c.d); });
        EXPECT_EQ(data, *c.data ? c.data : "(nothing thrown)") << c.d.StoredWidth << " " << c.d.SampledXOffset;
        const std::string sizes = errorOf([&] { checkDescriptorSizes(c.d); });
        EXPECT_EQ(sizes, *c.sizes ? c.sizes : "(nothing thrown)") << c.d.StoredWidth << " " << c.d.SampledXOffset;
    }
    // The window error is an InputExc, the kind raised for bad data read from a file.
    QelMxf::RGBADescriptor huge = descriptorOf(10, 10, most, 0, 10, 10, most, 0);
    EXPECT_THROW(descriptorDataWindow(&huge), QelMxf::InputExc);
}

TEST(Windows, HeaderToDescriptorAndBack)
{
    // Data window 10 to 109 in a 200 by 200 display. Writing it gives a stored size of 100 and
    // display offsets of -10, the negated data origin. Reading back gives both windows again, with
    // the sampled window at 0 to 99.
    Header header(box(10, 10, 109, 109), box(0, 0, 199, 199), Rational(25, 1), Rational(48000, 1),
                  VideoCompression::Uncompressed, AudioCompression::PCM, 0, 0);
    QelMxf::RGBADescriptor d(Rational(25, 1), 200, 200, QelMxf::CodecUncompressed);
    setDescriptorWindows(d, header);
    EXPECT_EQ(d.StoredWidth, 100u);
    EXPECT_EQ(d.StoredHeight, 100u);
    EXPECT_EQ(d.SampledWidth, 100u);
    EXPECT_EQ(d.SampledXOffset, 0);
    EXPECT_EQ(d.DisplayWidth, 200u);
    EXPECT_EQ(d.DisplayHeight, 200u);
    EXPECT_EQ(d.DisplayXOffset, -10);
    EXPECT_EQ(d.DisplayYOffset, -10);
    EXPECT_EQ(descriptorDataWindow(&d), box(10, 10, 109, 109));
    EXPECT_EQ(descriptorDisplayWindow(&d), box(0, 0, 199, 199));
    EXPECT_EQ(descriptorSampledWindow(&d), box(0, 0, 99, 99));

    // With a sampled window of its own, every window comes back.
    header.insert("sampledWindow", Box2iAttribute(box(20, 30, 59, 89)));
    setDescriptorWindows(d, header);
    // Sampled window 20 to 59 by 30 to 89 gives 40 by 60, with sampled offsets 20 - 10 and 30 -
    // 10. The display offsets become its negated origin (-20, -30), and the data window still
    // comes back at 10 to 109.
    EXPECT_EQ(d.SampledWidth, 40u);
    EXPECT_EQ(d.SampledHeight, 60u);
    EXPECT_EQ(d.SampledXOffset, 10);
    EXPECT_EQ(d.SampledYOffset, 20);
    EXPECT_EQ(d.DisplayXOffset, -20);
    EXPECT_EQ(d.DisplayYOffset, -30);
    EXPECT_EQ(descriptorDataWindow(&d), box(10, 10, 109, 109));
    EXPECT_EQ(descriptorDisplayWindow(&d), box(0, 0, 199, 199));

    // A data window 65536 wide is refused, and the descriptor keeps its earlier stored width of 5.
    Header wide(box(0, 0, 65535, 9), box(0, 0, 9, 9), Rational(25, 1), Rational(48000, 1),
                VideoCompression::Uncompressed, AudioCompression::PCM, 0, 0);
    QelMxf::RGBADescriptor untouched(Rational(25, 1), 5, 5, QelMxf::CodecUncompressed);
    EXPECT_EQ(errorOf([&] { setDescriptorWindows(untouched, wide); }), "Image size out of range");
    EXPECT_EQ(untouched.StoredWidth, 5u);
    // A data window starting at the lowest int cannot be expressed as offsets and throws the
    // window error.
    Header far(box(std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::min() + 9, 9), box(0, 0, 9, 9),
               Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed, AudioCompression::PCM, 0, 0);
    EXPECT_EQ(errorOf([&] { setDescriptorWindows(untouched, far); }), "Window out of range");
    Header bare(box(0, 0, 9, 9), box(0, 0, 9, 9), Rational(25, 1), Rational(48000, 1),
                VideoCompression::Uncompressed, AudioCompression::PCM, 0, 0);
    // Without a display window attribute, the header cannot be read into the descriptor.
    bare.erase("displayWindow");
    EXPECT_EQ(errorOf([&] { setDescriptorWindows(untouched, bare); }), "Cannot find image attribute");
}

TEST(Windows, SliceBaseAddressesTheWindowFromItsCorner)
{
    // A 4 by 3 window of 2-byte samples in rows of 8 bytes, 24 bytes in all. sliceBase offsets the
    // base so that the window's corner (-5, 7) lands on the start. The far corner (-2, 9) is 3 * 2
    // + 2 * 8 = 22 bytes in.
    std::vector<std::uint8_t> memory(4 * 3 * 2);
    char* start = reinterpret_cast<char*>(memory.data());
    const Imath::Box2i window = box(-5, 7, -2, 9); // 4 by 3
    char* base = sliceBase(start, window, 2, 8);
    EXPECT_EQ(base + std::ptrdiff_t(-5) * 2 + std::ptrdiff_t(7) * 8, start);
    EXPECT_EQ(base + std::ptrdiff_t(-2) * 2 + std::ptrdiff_t(9) * 8, start + 22);

    // Each channel gets a chunk of its own, packed to the window's width. G, of 1-byte samples,
    // has strides of 1 and 4. R, of 4-byte floats, has 4 and 16.
    vevido::SmartPtr<FrameBuffer> planar = newPlanarFrameBuffer(window, [] {
        ChannelList list;
        list.insert("R", Channel(P::Float));
        list.insert("G", Channel(P::UInt8));
        return list;
    }());
    EXPECT_EQ(planar->dataWindow, window);
    ASSERT_EQ(planar->chunks.size(), 2u);
    const Slice& g = *planar->findSlice("G");
    const Slice& r = *planar->findSlice("R");
    EXPECT_EQ(g.xStride, 1u);
    EXPECT_EQ(g.yStride, 4u);
    EXPECT_EQ(r.xStride, 4u);
    EXPECT_EQ(r.yStride, 16u);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(g.base - 5 + 7 * 4), planar->chunks.front()->Data);
    // R's far corner is its last float, 3 * 4 + 2 * 16 = 44 bytes into its chunk. The test finds
    // G's chunk first and R's last.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r.base + (-2) * 4 + 9 * 16), planar->chunks.back()->Data + 44);
}

TEST(Registry, LookUps)
{
    const VideoCodecInfo* uncompressed = getVideoCodecInfo(VideoCompression::Uncompressed);
    ASSERT_NE(uncompressed, nullptr);
    EXPECT_EQ(getVideoCodecInfo(VideoCompression::Uncompressed), uncompressed);
    EXPECT_NE(dynamic_cast<const UncompressedVideoCodecInfo*>(uncompressed), nullptr);
    EXPECT_EQ(uncompressed->capabilities(), 0x13);
    EXPECT_EQ(getVideoCodecInfoForMxfCode(QelMxf::CodecUncompressed), uncompressed);
    const VideoCodecInfo* dirac = getVideoCodecInfo(VideoCompression::Dirac);
    EXPECT_NE(dynamic_cast<const DiracCodecInfo*>(dirac), nullptr);
    EXPECT_EQ(dirac->capabilities(), CarriesRGB);
    EXPECT_EQ(getVideoCodecInfoForMxfCode(QelMxf::CodecDiracYCbCr), dirac);
    EXPECT_EQ(getVideoCodecInfoForMxfCode(QelMxf::CodecDiracRGB), dirac);
    const VideoCodecInfo* mpeg = getVideoCodecInfo(VideoCompression::MPEG);
    EXPECT_NE(dynamic_cast<const MPEGCodecInfo*>(mpeg), nullptr);
    EXPECT_EQ(getVideoCodecInfoForMxfCode(QelMxf::CodecMPEG), mpeg);
    // An out-of-range compression throws ArgExc with this message. MXF codes that no factory
    // claims throw InputExc instead.
    EXPECT_EQ(errorOf([] { getVideoCodecInfo(VideoCompression(9)); }),
              "Requested VideoCodecInfo for unknown compression.");
    EXPECT_THROW(getVideoCodecInfo(VideoCompression(-1)), QelMxf::ArgExc);
    for (int number : {0, 8, 12, -1, 1000}) {
        EXPECT_EQ(errorOf([=] { getVideoCodecInfoForMxfCode(number); }), "Unknown video codec") << number;
        EXPECT_THROW(getVideoCodecInfoForMxfCode(number), QelMxf::InputExc);
    }

    const AudioCodecInfo* pcm = getAudioCodecInfo(AudioCompression::PCM);
    ASSERT_NE(pcm, nullptr);
    EXPECT_NE(dynamic_cast<const UncompressedPCMCodecInfo*>(pcm), nullptr);
    EXPECT_EQ(pcm->capabilities(), 0x0f);
    EXPECT_EQ(getAudioCodecInfoForMxfCode(QelMxf::CodecWave), pcm);
    EXPECT_EQ(getAudioCodecInfoForMxfCode(QelMxf::CodecAES3), pcm);
    // Only PCM is registered for audio. Compression 1 and MXF code 2 are unknown.
    EXPECT_EQ(errorOf([] { getAudioCodecInfo(AudioCompression(1)); }),
              "Requested AudioCodecInfo for unknown compression.");
    EXPECT_THROW(getAudioCodecInfoForMxfCode(2), QelMxf::InputExc);
}

// The image codecs' rows: factory, codec number, capabilities and
// the types it takes (0 to 7).
TEST(Registry, PictureCodecRows)
{
    struct Row {
        VideoCompression compression;
        const std::type_info& factory;
        QelMxf::Int32 codecNumber;
        Int32 capabilities;
        // One character for each type from 0 to 7, '1' where the factory takes it. DPX takes 0 to
        // 3; OpenEXR takes 5 to 7.
        std::string taken;
    };
    const Row rows[] = {
        {VideoCompression::DPX, typeid(DPXCodecInfo), QelMxf::CodecDPX, 0x03, "11110000"},
        {VideoCompression::OpenEXR, typeid(OpenEXRCodecInfo), QelMxf::CodecOpenEXR, 0x3f, "00000111"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.compression));
        const VideoCodecInfo* info = getVideoCodecInfo(row.compression);
        EXPECT_TRUE(typeid(*info) == row.factory);
        EXPECT_EQ(getVideoCodecInfoForMxfCode(row.codecNumber), info);
        EXPECT_EQ(info->capabilities(), row.capabilities);
        std::string taken;
        for (int type = 0; type <= 7; ++type) taken += info->canCompressType(P(type)) ? '1' : '0';
        EXPECT_EQ(taken, row.taken);
    }
}

TEST(Registry, StandInsAreSwappedInAndOut)
{
    std::unique_ptr<VideoCodecInfo> before =
        swapVideoCodecInfo(VideoCompression::MPEG, std::unique_ptr<VideoCodecInfo>(new TypesTaken({0})));
    const VideoCodecInfo* standIn = getVideoCodecInfo(VideoCompression::MPEG);
    EXPECT_NE(dynamic_cast<const TypesTaken*>(standIn), nullptr);
    EXPECT_EQ(getVideoCodecInfoForMxfCode(QelMxf::CodecMPEG), standIn);
    std::unique_ptr<VideoCodecInfo> mine = swapVideoCodecInfo(VideoCompression::MPEG, std::move(before));
    EXPECT_EQ(mine.get(), standIn);
    EXPECT_NE(dynamic_cast<const MPEGCodecInfo*>(getVideoCodecInfo(VideoCompression::MPEG)), nullptr);
    // The swap touched no other compression's entry.
    if (!getVideoCodecInfo(VideoCompression::Uncompressed)) FAIL();
}

/*
 * Exercises the uncompressed PCM audio codec in both directions. A writing codec is built from a
 * header's named audio channels, and each AudioBuffer passed to compress becomes one chunk of
 * interleaved little-endian samples, taken back with getNextData. A reading codec is built from a
 * WaveAudioDescriptor and fills the caller's AudioChannelList with the channels it will produce.
 * It then turns each chunk passed to decompress into a buffer, taken with getNextAudio. The
 * helpers build headers, codecs, buffers over per-channel vectors and per-channel copies of
 * decoded samples.
 */
#include "movie/codecs/UncompressedPCMCodec.h"

#include "CodecTestSupport.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

// The header has an 8 by 8 picture window, no video channels and a 25 fps frame rate; only the
// audio channel names, sample type and audio rate (48000 by default) vary between tests.
Header soundHeader(const std::vector<std::string>& names, SampleType type,
                   Rational sampleRate = Rational(48000, 1))
{
    return movieHeader(box(0, 0, 7, 7), VideoCompression::Uncompressed, {}, PixelType::UInt8, names, type,
                       Rational(25, 1), sampleRate);
}

std::unique_ptr<AudioCodec> writer(const Header& header)
{
    // The writer is always given the header's own audio channel list, so it packs exactly the
    // channels named in soundHeader.
    return UncompressedPCMCodecInfo().createForWriting(header, header.audioChannels());
}

std::unique_ptr<AudioCodec> reader(QelMxf::UInt32 channels, QelMxf::UInt32 bits, AudioChannelList& list)
{
    // The descriptor has a 25 fps edit rate and 48000 Hz audio, and only the channel count and bit
    // depth vary; createForReading writes the channels it will decode into list, which callers
    // then inspect.
    QelMxf::WaveAudioDescriptor d(Rational(25, 1), Rational(48000, 1), channels, bits);
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed, AudioCompression::PCM,
                   0, 0);
    return UncompressedPCMCodecInfo().createForReading(&d, ignored, list);
}

template <class T>
vevido::SmartPtr<AudioBuffer> samples(const std::vector<std::string>& names, SampleType type,
                                      std::vector<std::vector<T>>& planes)
{
    // The buffer length is the first plane's size, and channel c gets a slice over planes[c] with
    // a one-sample stride, so planes must hold at least as many vectors as there are names and
    // must stay alive while the buffer is used.
    vevido::SmartPtr<AudioBuffer> buffer(new AudioBuffer(planes.front().size()));
    for (std::size_t c = 0; c < names.size(); ++c)
        buffer->insert(names[c].c_str(), AudioSlice(type, reinterpret_cast<char*>(planes[c].data()), sizeof(T)));
    return buffer;
}

template <class T>
std::vector<T> channel(const AudioBuffer& buffer, const char* name)
{
    const AudioSlice& slice = buffer.find(name);
    std::vector<T> values(buffer.length);
    // Each sample is read at base + s * stride with memcpy, which works for any stride and for a
    // base not aligned for T.
    for (std::size_t s = 0; s < buffer.length; ++s) std::memcpy(&values[s], slice.base + s * slice.stride, sizeof(T));
    return values;
}

} // namespace

TEST(PCM, GoldenStereo)
{
    std::unique_ptr<AudioCodec> codec = writer(soundHeader({"Left", "Right"}, SampleType::Int16));
    // The expected bytes interleave by position, Left then Right, low byte first: 1 is 01 00 and
    // -1 is ff ff, then 2, -2, 3, -3.
    std::vector<std::vector<std::int16_t>> planes = {{1, 2, 3}, {-1, -2, -3}};
    codec->compress(*samples({"Left", "Right"}, SampleType::Int16, planes));
    vevido::DataChunkPtr chunk = codec->getNextData();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(BytesOf(*chunk),
              (std::vector<QelMxf::UInt8>{0x01, 0x00, 0xff, 0xff, 0x02, 0x00, 0xfe, 0xff, 0x03, 0x00, 0xfd, 0xff}));
    // One compress call yields exactly one chunk, and the queue is empty afterwards.
    EXPECT_FALSE(codec->getNextData());

    const QelMxf::AudioDescriptor& d = *codec->descriptor();
    EXPECT_EQ(d.codec(), QelMxf::CodecWave);
    EXPECT_EQ(d.ChannelCount, 2u);
    EXPECT_EQ(d.QuantizationBits, 16u);
    EXPECT_EQ(d.AudioSamplingRate.Numerator, 48000);
    // The audio rate comes from the header's sampleRate and the edit rate from its 25 fps frame
    // rate.
    EXPECT_EQ(d.SampleRate.Numerator, 25);

    AudioChannelList list;
    // A two-channel reader names its channels Left and Right, which channel() then looks up.
    std::unique_ptr<AudioCodec> reading = reader(2, 16, list);
    reading->decompress(*chunk);
    vevido::SmartPtr<AudioBuffer> decoded = reading->getNextAudio();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->length, 3u);
    EXPECT_EQ(channel<std::int16_t>(*decoded, "Left"), planes[0]);
    EXPECT_EQ(channel<std::int16_t>(*decoded, "Right"), planes[1]);
    // One decompress call likewise yields exactly one buffer.
    EXPECT_FALSE(reading->getNextAudio());
}

TEST(PCM, EveryDepthBothWays)
{
    // 8 bits unsigned as they stand; 24 bits in 3 bytes, sign-extended back.
    struct Case {
        SampleType type;
        std::vector<std::int32_t> values;
        std::vector<QelMxf::UInt8> stored;
    };
    // Worked rows: Int16 -32768 is stored as 00 80, and Int24 -8388608 is stored as 00 00 80, the
    // low three bytes of its 32-bit value.
    const Case cases[] = {
        {SampleType::UInt8, {128, 0, 255}, {128, 0, 255}},
        {SampleType::Int16, {-32768, 32767, 0x1234}, {0x00, 0x80, 0xff, 0x7f, 0x34, 0x12}},
        {SampleType::Int24, {-1, -8388608, 8388607}, {0xff, 0xff, 0xff, 0x00, 0x00, 0x80, 0xff, 0xff, 0x7f}},
        {SampleType::Int32, {-2, 0x12345678}, {0xfe, 0xff, 0xff, 0xff, 0x78, 0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        const std::size_t size = sampleTypeSize(c.type);
        std::vector<std::uint8_t> memory(c.values.size() * size);
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // Only sizes 1, 2 and 4 are written here, and Int24 takes the 4-byte branch: it is
            // held in memory as a full int32, while the chunk keeps three bytes a sample.
            if (size == 1) memory[i] = std::uint8_t(c.values[i]);
            if (size == 2) { std::int16_t v = std::int16_t(c.values[i]); std::memcpy(&memory[2 * i], &v, 2); }
            if (size == 4) std::memcpy(&memory[4 * i], &c.values[i], 4);
        }
        vevido::SmartPtr<AudioBuffer> mono(new AudioBuffer(c.values.size()));
        mono->insert("Mono", AudioSlice(c.type, reinterpret_cast<char*>(memory.data()), size));
        std::unique_ptr<AudioCodec> codec = writer(soundHeader({"Mono"}, c.type));
        // QuantizationBits follows sampleTypeBits, for example 24 for Int24 even though each
        // sample fills four bytes in memory.
        EXPECT_EQ(codec->descriptor()->QuantizationBits, QelMxf::UInt32(sampleTypeBits(c.type)));
        codec->compress(*mono);
        vevido::DataChunkPtr chunk = codec->getNextData();
        ASSERT_TRUE(chunk);
        EXPECT_EQ(BytesOf(*chunk), c.stored) << int(c.type);

        AudioChannelList list;
        std::unique_ptr<AudioCodec> reading = reader(1, QelMxf::UInt32(sampleTypeBits(c.type)), list);
        // The reader maps the bit depth back to the same sample type the writer was given.
        EXPECT_EQ(list.sampleType(), c.type);
        reading->decompress(*chunk);
        vevido::SmartPtr<AudioBuffer> decoded = reading->getNextAudio();
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->find("Mono").type, c.type);
        EXPECT_EQ(decoded->find("Mono").stride, size);
        // The raw memory comparison means the Int24 value -1 must come back as ff ff ff ff, not ff
        // ff ff 00.
        EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(decoded->find("Mono").base),
                                            reinterpret_cast<std::uint8_t*>(decoded->find("Mono").base) + memory.size()),
                  memory)
            << int(c.type);
    }
}

TEST(PCM, OtherTypesAreConvertedAndMissingChannelsSilent)
{
    std::unique_ptr<AudioCodec> codec = writer(soundHeader({"Left", "Right"}, SampleType::Int16));
    // Only Left is supplied, and as Float32, while the header asks for Int16 Left and Right.
    std::vector<std::vector<float>> planes = {{0.5f, -1.0f}};
    codec->compress(*samples({"Left"}, SampleType::Float32, planes));
    vevido::DataChunkPtr chunk = codec->getNextData();
    ASSERT_TRUE(chunk);
    // Two positions of two 16-bit channels make 8 bytes: Left sits at offsets 0 and 4, Right at 2
    // and 6.
    ASSERT_EQ(chunk->Size, 8u);
    std::int16_t left[2];
    std::memcpy(&left[0], chunk->Data, 2);
    std::memcpy(&left[1], chunk->Data + 4, 2);
    EXPECT_EQ(left[0], 16384);
    // The expected conversions are 0.5 to 16384 and -1.0 to -32767, so a full-scale negative float
    // does not reach -32768.
    EXPECT_EQ(left[1], -32767);
    EXPECT_EQ(chunk->Data[2] | chunk->Data[3] | chunk->Data[6] | chunk->Data[7], 0); // Right is silent

    std::unique_ptr<AudioCodec> eight = writer(soundHeader({"Mono"}, SampleType::UInt8));
    std::vector<std::vector<std::int16_t>> other = {{1, 2, 3}};
    eight->compress(*samples({"Elsewhere"}, SampleType::Int16, other));
    // No header channel is supplied, since Elsewhere is not Mono, so all 3 positions get 8-bit
    // silence: the mid-scale value 128, not 0.
    EXPECT_EQ(BytesOf(*eight->getNextData()), (std::vector<QelMxf::UInt8>{128, 128, 128}));
}

TEST(PCM, ChannelNamesAndCounts)
{
    struct Case {
        QelMxf::UInt32 count;
        std::vector<std::string> names; // chunk order
    };
    // Counts 1, 2 and 6 give named layouts, while 3 and 4 use Channel1 onward.
    const Case cases[] = {
        {1, {"Mono"}},
        {2, {"Left", "Right"}},
        {3, {"Channel1", "Channel2", "Channel3"}},
        {4, {"Channel1", "Channel2", "Channel3", "Channel4"}},
        {6, {"Left", "Right", "Center", "RearLeft", "RearRight", "LFE"}},
    };
    for (const Case& c : cases) {
        AudioChannelList list;
        // For counts that name Left, this entry must come out as Int16; for 3 and 4 it stays in
        // the list but adds no slice to the decoded buffer, as the slice count check shows.
        list.insert("Left", AudioChannel(SampleType::Float32)); // overwritten where named again
        std::unique_ptr<AudioCodec> reading = reader(c.count, 16, list);
        ASSERT_TRUE(reading);
        for (const std::string& name : c.names) {
            bool found = false;
            for (const auto& entry : list)
                if (name == entry.first.text()) found = entry.second.type == SampleType::Int16;
            EXPECT_TRUE(found) << name;
        }
        // A chunk of sample positions interleaving the channels in that order.
        const std::size_t positions = 3;
        vevido::DataChunkPtr chunk(new vevido::DataChunk(c.count * positions * 2));
        for (std::size_t s = 0; s < positions; ++s)
            for (std::size_t i = 0; i < c.count; ++i) {
                // Channel i at position s holds 100 * i + s at byte (s * count + i) * 2; with 2
                // channels, Right at position 1 is 101, in bytes 6 and 7.
                const std::int16_t v = std::int16_t(100 * i + s);
                std::memcpy(chunk->Data + (s * c.count + i) * 2, &v, 2);
            }
        reading->decompress(*chunk);
        vevido::SmartPtr<AudioBuffer> decoded = reading->getNextAudio();
        ASSERT_TRUE(decoded);
        // The decoded buffer has exactly count slices, whatever else the list held beforehand.
        ASSERT_EQ(decoded->slices.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(channel<std::int16_t>(*decoded, c.names[i].c_str()),
                      (std::vector<std::int16_t>{std::int16_t(100 * i), std::int16_t(100 * i + 1),
                                                 std::int16_t(100 * i + 2)}))
                << c.names[i];

        // Writing takes 1, 2 and 6 channels, and packs them in the same order.
        if (c.count == 1 || c.count == 2 || c.count == 6) {
            // Re-encoding the decoded buffer must reproduce the chunk byte for byte, so writer and
            // reader agree on channel order.
            std::unique_ptr<AudioCodec> codec = writer(soundHeader(c.names, SampleType::Int16));
            codec->compress(*decoded);
            EXPECT_EQ(BytesOf(*codec->getNextData()), BytesOf(*chunk)) << c.count;
        } else {
            // Three- and four-channel configurations can be read, but the writer refuses them.
            EXPECT_EQ(errorOf([&] { writer(soundHeader(c.names, SampleType::Int16)); }),
                      "Can't handle this channel config");
        }
    }
}

TEST(PCM, SizesAndRefusals)
{
    AudioChannelList list;
    std::unique_ptr<AudioCodec> stereo24 = reader(2, 24, list);
    // Stereo 24-bit takes 6 bytes a position, so 1000 bytes hold 166 whole positions (996 bytes)
    // and 5 bytes hold none.
    EXPECT_EQ(stereo24->samplesInSize(1000), 166u);
    EXPECT_EQ(stereo24->samplesInSize(5), 0u);

    // Trailing bytes that make no whole sample position are ignored.
    vevido::DataChunkPtr odd(new vevido::DataChunk(3 * 3));
    for (int i = 0; i < 9; ++i) odd->Data[i] = QelMxf::UInt8(i);
    stereo24->decompress(*odd);
    vevido::SmartPtr<AudioBuffer> one = stereo24->getNextAudio();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->length, 1u);
    // Bytes 00 01 02 form Left low byte first, giving 0x020100, and 03 04 05 form Right; decoded
    // 24-bit samples are read here as 32-bit integers.
    EXPECT_EQ(channel<std::int32_t>(*one, "Left"), std::vector<std::int32_t>{0x020100});
    EXPECT_EQ(channel<std::int32_t>(*one, "Right"), std::vector<std::int32_t>{0x050403});

    vevido::DataChunkPtr tooShort(new vevido::DataChunk(5));
    // A chunk shorter than one position is an error rather than an empty buffer; an empty chunk
    // raises ArgExc, and neither call queues a buffer.
    EXPECT_EQ(errorOf([&] { stereo24->decompress(*tooShort); }), "Invalid length for AudioBuffer");
    vevido::DataChunk empty;
    EXPECT_THROW(stereo24->decompress(empty), QelMxf::ArgExc);
    EXPECT_FALSE(stereo24->getNextAudio());

    // A depth of 20 bits is refused with a message, and a depth of 0 with a LogicExc.
    EXPECT_EQ(errorOf([&] { reader(2, 20, list); }), "Not handling the provided bit depth");
    EXPECT_THROW(reader(2, 0, list), QelMxf::LogicExc);
    EXPECT_EQ(errorOf([&] { reader(0, 16, list); }), "No channels in sound descriptor");
    EXPECT_THROW(reader(0, 16, list), QelMxf::InputExc);
    // Zero channels raises an InputExc, and 70000 channels is refused as out of range.
    EXPECT_EQ(errorOf([&] { reader(70000, 16, list); }), "Channel count out of range");

    Header noChannels = soundHeader({}, SampleType::Int16);
    EXPECT_EQ(errorOf([&] { writer(noChannels); }), "No channels in ChannelList");
    Header noRate = soundHeader({"Mono"}, SampleType::Int16);
    noRate.erase("sampleRate");
    // A header with its sampleRate attribute erased fails on lookup, and a rate with a zero
    // denominator raises ArgExc.
    EXPECT_EQ(errorOf([&] { writer(noRate); }), "Cannot find image attribute");
    EXPECT_THROW(writer(soundHeader({"Mono"}, SampleType::Int16, Rational(48000, 0))), QelMxf::ArgExc);

    // An AES3 descriptor reads as Wave.
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed, AudioCompression::PCM,
                   0, 0);
    // A null descriptor is refused with its own message.
    EXPECT_EQ(errorOf([&] { UncompressedPCMCodecInfo().createForReading(nullptr, ignored, list); }),
              "NULL descriptor");
}

TEST(PCM, ChannelsPackInParallelRuns)
{
    // 6 channels of 20000 32-bit samples: more than one run of channels.
    const std::vector<std::string> names = {"Left", "Right", "Center", "RearLeft", "RearRight", "LFE"};
    // The final check relies on sample s of channel c holding soundPattern(c, s).
    TestSound sound(names, 20000, 0, SampleType::Int32);
    std::vector<QelMxf::UInt8> atZero, atFour;
    // The same buffer is packed once without pool threads and once with four; the bytes must not
    // depend on how the work is split.
    for (int threads : {0, 4}) {
        PoolThreads pool(threads);
        std::unique_ptr<AudioCodec> codec = writer(soundHeader(names, SampleType::Int32));
        codec->compress(*sound.buffer);
        (threads ? atFour : atZero) = BytesOf(*codec->getNextData());
    }
    // 6 channels times 20000 positions times 4 bytes gives 480000 bytes.
    ASSERT_EQ(atZero.size(), 6u * 20000u * 4u);
    EXPECT_EQ(atZero, atFour);
    std::int32_t v;
    // Center is channel 2, so at position 7 it starts at byte (7 * 6 + 2) * 4 = 176.
    std::memcpy(&v, &atZero[(7 * 6 + 2) * 4], 4); // Center, position 7
    EXPECT_EQ(v, soundPattern(2, 7));
}

/*
 * Tests for AudioBuffer's per-channel read heads and for sample-type conversion between buffers.
 * Each test builds buffers with the local Sound helper, which owns the sample memory and prefills
 * it with 0xa5 so untouched samples can be told apart from written ones. Tests then move heads
 * with advance, skip and rewind, copy or fill through copyFrom, copyFromCapped, fillRemainder and
 * fillCapped, and read samples back through storeSample and loadSample. The conversion tests check
 * single values from a table, exact 8-bit widening, the fill and copy tasks run on the IlmThread
 * pool, convertAudioBuffer, and byte-identical output with and without pool threads.
 */
#include "movie/model/AudioBuffer.h"
#include "movie/model/SampleConversion.h"

#include "core/DataChunk.h"
#include "core/Exceptions.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PoolThreads.h"

#include <IlmThreadPool.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <random>
#include <string>
#include <vector>

using namespace QelFiles;
using vevido::test::errorOf;

namespace {

// Used as an input in the conversion table, where NaN is expected to become each type's silence.
const double NaN = std::numeric_limits<double>::quiet_NaN();

using vevido::test::PoolThreads;

// Writes v into one sample through memcpy, so p need not be aligned for the sample's C++ type.
// Int24 is written here as a 4-byte int32, the same width the tests read back for it.
void storeSample(SampleType type, void* p, double v)
{
    switch (type) {
    case SampleType::UInt8: { std::uint8_t x = std::uint8_t(v); std::memcpy(p, &x, 1); break; }
    case SampleType::Int16: { std::int16_t x = std::int16_t(v); std::memcpy(p, &x, 2); break; }
    case SampleType::Int24:
    case SampleType::Int32: { std::int32_t x = std::int32_t(v); std::memcpy(p, &x, 4); break; }
    case SampleType::Float32: { float x = float(v); std::memcpy(p, &x, 4); break; }
    }
}

// Reads one sample back as a double, using the same layouts as storeSample; -1 is returned only
// for a type value outside the listed cases.
double loadSample(SampleType type, const void* p)
{
    switch (type) {
    case SampleType::UInt8: { std::uint8_t x; std::memcpy(&x, p, 1); return x; }
    case SampleType::Int16: { std::int16_t x; std::memcpy(&x, p, 2); return x; }
    case SampleType::Int24:
    case SampleType::Int32: { std::int32_t x; std::memcpy(&x, p, 4); return x; }
    case SampleType::Float32: { float x; std::memcpy(&x, p, 4); return x; }
    }
    return -1;
}

// An audio buffer over memory the test owns, each channel in its own block
// (or interleaved), prefilled with a recognisable byte.
class Sound
{
public:
    // AudioBuffer rejects a length of 0 (see Construction), so a Sound always has at least one
    // sample per channel.
    explicit Sound(std::size_t length) : buffer_(new AudioBuffer(length)) {}

    AudioBuffer& buffer() { return *buffer_; }
    vevido::SmartPtr<AudioBuffer> pointer() { return buffer_; }

    // Gives the channel its own packed block: the stride equals the sample size, so sample i lies
    // i * size bytes from the start.
    void addChannel(const char* name, SampleType type)
    {
        const std::size_t size = sampleTypeSize(type);
        blocks_.emplace_back(size * buffer_->length, std::uint8_t(0xa5));
        buffer_->insert(name, AudioSlice(type, reinterpret_cast<char*>(blocks_.back().data()), size));
    }

    // All channels share one block with frames laid side by side. Channel c starts c * size bytes
    // in, and the stride is one whole frame. For example, two Int32 channels give a stride of 8,
    // with Right starting at byte 4.
    void addInterleaved(const std::vector<std::string>& names, SampleType type)
    {
        const std::size_t size = sampleTypeSize(type);
        blocks_.emplace_back(size * names.size() * buffer_->length, std::uint8_t(0xa5));
        for (std::size_t c = 0; c < names.size(); ++c)
            buffer_->insert(names[c].c_str(), AudioSlice(type, reinterpret_cast<char*>(blocks_.back().data() + c * size),
                                                         size * names.size()));
    }

    // Addresses sample i directly from the slice's base and stride, ignoring the read head, so
    // tests can set or inspect any position.
    void set(const char* name, std::size_t i, double v)
    {
        const AudioSlice& s = buffer_->find(name);
        storeSample(s.type, s.base + i * s.stride, v);
    }

    double get(const char* name, std::size_t i) const
    {
        const AudioSlice& s = buffer_->find(name);
        return loadSample(s.type, s.base + i * s.stride);
    }

    // Sample i of the channel holds i + offset.
    void ramp(const char* name, double offset)
    {
        for (std::size_t i = 0; i < buffer_->length; ++i)
            set(name, i, double(i) + offset);
    }

    // Overwrites every byte of every block, fill bytes included. Float sources therefore get
    // arbitrary bit patterns.
    void randomise(std::mt19937& random)
    {
        for (auto& block : blocks_)
            for (auto& byte : block)
                byte = std::uint8_t(random());
    }

    // Copies the blocks out in insertion order, so two runs can be compared byte for byte.
    std::vector<std::vector<std::uint8_t>> bytes() const { return {blocks_.begin(), blocks_.end()}; }

private:
    vevido::SmartPtr<AudioBuffer> buffer_;
    // A std::list never relocates its elements, so adding a channel keeps earlier slices' base
    // pointers valid; a vector of blocks could reallocate and leave them dangling.
    std::list<std::vector<std::uint8_t>> blocks_;
};

// Derives the head position from remaining. For length 100 with 60 remaining, the head is at 40.
// Like remaining, it throws for a channel without a read head.
std::size_t head(const AudioBuffer& buffer, const char* name)
{
    return buffer.length - buffer.remaining(name);
}

} // namespace

// A buffer with no slices reports 0 for maxRemaining, and a zero length is refused with an ArgExc.
TEST(AudioBuffer, Construction)
{
    vevido::SmartPtr<AudioBuffer> one(new AudioBuffer(1));
    EXPECT_EQ(one->length, 1u);
    EXPECT_EQ(one->maxRemaining(), 0u);
    EXPECT_EQ(errorOf([] { AudioBuffer buffer(0); }), "Invalid length for AudioBuffer");
    EXPECT_THROW(AudioBuffer(0), QelMxf::ArgExc);
}

TEST(AudioBuffer, InsertResetsThatHeadOnly)
{
    Sound sound(100);
    sound.addChannel("Left", SampleType::Int16);
    sound.addChannel("Right", SampleType::Int16);
    sound.buffer().skip(40);
    // Re-inserting an existing name replaces its slice and puts only that channel's head back to
    // 0. Right keeps its position of 40.
    sound.buffer().insert("Left", sound.buffer().find("Right"));
    EXPECT_EQ(head(sound.buffer(), "Left"), 0u);
    EXPECT_EQ(head(sound.buffer(), "Right"), 40u);
    EXPECT_EQ(sound.buffer().find("Left").base, sound.buffer().find("Right").base);

    // An empty name is refused, and the slice count shows nothing was added.
    EXPECT_EQ(errorOf([&] { sound.buffer().insert("", AudioSlice()); }),
              "Frame buffer slice name cannot be an empty string.");
    EXPECT_EQ(sound.buffer().slices.size(), 2u);

    const std::string longName(300, 'L');
    sound.addChannel(longName.c_str(), SampleType::UInt8);
    // A 300-character name is found again under its first 255 characters, so only that prefix
    // identifies the slice.
    EXPECT_NE(sound.buffer().findSlice(std::string(255, 'L').c_str()), nullptr);
    EXPECT_EQ(sound.buffer().remaining(std::string(255, 'L').c_str()), 100u);
}

// A missing slice and a missing read head raise different exception types: ArgExc for an unknown
// name in find and sliceAtReadHead, and LogicExc from remaining.
TEST(AudioBuffer, ReadHeadErrors)
{
    Sound sound(10);
    sound.addChannel("Left", SampleType::Int16);
    AudioBuffer& b = sound.buffer();

    EXPECT_EQ(b.findSlice("Right"), nullptr);
    EXPECT_EQ(errorOf([&] { b.find("Right"); }), "Cannot find frame buffer slice.");
    EXPECT_EQ(errorOf([&] { b.sliceAtReadHead("Right"); }), "Cannot find frame buffer slice.");
    EXPECT_THROW(b.sliceAtReadHead("Right"), QelMxf::ArgExc);
    EXPECT_EQ(errorOf([&] { b.remaining("Right"); }), "No read head for channel.");
    EXPECT_THROW(b.remaining("Right"), QelMxf::LogicExc);
    EXPECT_EQ(errorOf([&] { b.advance("Right", 1); }), "No read head for channel.");
    EXPECT_THROW(b.advance("Right", 1), QelMxf::ArgExc);

    // A slice put into the map by hand has no read head.
    b.slices["Bare"] = AudioSlice();
    EXPECT_EQ(errorOf([&] { b.sliceAtReadHead("Bare"); }), "No read head for channel.");
    EXPECT_THROW(b.sliceAtReadHead("Bare"), QelMxf::LogicExc);
    b.slices.erase("Bare");

    b.advance("Left", 4);
    const AudioSlice at = b.sliceAtReadHead("Left");
    // Four Int16 samples past the start are 4 * 2 = 8 bytes on, because sliceAtReadHead offsets
    // base by head * stride.
    EXPECT_EQ(at.base, b.find("Left").base + 8);
    // From head 4, advancing 7 would reach 11, past the length of 10, so it is refused. Advancing
    // by size_t max is refused as well rather than wrapping, and the head stays at 4.
    EXPECT_EQ(errorOf([&] { b.advance("Left", 7); }), "Seeking out of buffer range");
    EXPECT_THROW(b.advance("Left", std::numeric_limits<std::size_t>::max()), QelMxf::ArgExc);
    EXPECT_EQ(head(b, "Left"), 4u);
    // Reaching exactly the length is allowed and leaves nothing remaining.
    b.advance("Left", 6);
    EXPECT_EQ(b.remaining("Left"), 0u);

    // A head set beyond the end by hand is caught by both remaining and sliceAtReadHead. rewind
    // puts it back to 0.
    b.readHeads["Left"] = 11;  // beyond the end, set by hand
    EXPECT_EQ(errorOf([&] { b.remaining("Left"); }), "Playhead beyond end of stream.");
    EXPECT_EQ(errorOf([&] { b.sliceAtReadHead("Left"); }), "Playhead beyond end of stream.");
    b.rewind();
    EXPECT_EQ(b.remaining("Left"), 10u);
}

TEST(AudioBuffer, SkipAndRewind)
{
    Sound sound(1000);
    for (const char* name : {"Center", "Left", "Right"})
        sound.addChannel(name, SampleType::Float32);
    AudioBuffer& b = sound.buffer();
    // skip moves every head. After skipping the whole length, even one more sample is out of
    // range.
    b.skip(1000);
    EXPECT_EQ(b.maxRemaining(), 0u);
    EXPECT_EQ(errorOf([&] { b.skip(1); }), "Seeking out of buffer range");

    // A failing skip leaves the channels before the failing one moved.
    b.rewind();
    b.advance("Left", 500);
    // Channels are visited in name order. Center goes 0 to 600, then Left would go 500 to 1100 and
    // throws, so Right is never reached. maxRemaining then reports Right's untouched 1000.
    EXPECT_THROW(b.skip(600), QelMxf::ArgExc);
    EXPECT_EQ(head(b, "Center"), 600u);
    EXPECT_EQ(head(b, "Left"), 500u);
    EXPECT_EQ(head(b, "Right"), 0u);
    EXPECT_EQ(b.maxRemaining(), 1000u);
}

TEST(AudioBuffer, CopyFromMovesBothHeads)
{
    Sound destination(1000);
    destination.addChannel("Left", SampleType::Int16);
    destination.addChannel("Right", SampleType::Int16);
    Sound first(600);
    first.addChannel("Left", SampleType::Int16);
    first.addChannel("Right", SampleType::Int16);
    first.addChannel("Extra", SampleType::Int16);  // the destination lacks it: neither read nor moved
    first.ramp("Left", 0);
    first.ramp("Right", 1000);

    // copyFrom copies, per shared channel, as many samples as both heads have left: min(1000, 600)
    // = 600. Both buffers' heads advance by that amount.
    destination.buffer().copyFrom(first.buffer());
    EXPECT_EQ(head(destination.buffer(), "Left"), 600u);
    EXPECT_EQ(head(destination.buffer(), "Right"), 600u);
    EXPECT_EQ(first.buffer().remaining("Left"), 0u);
    EXPECT_EQ(first.buffer().remaining("Right"), 0u);
    EXPECT_EQ(first.buffer().remaining("Extra"), 600u);

    Sound second(600);
    second.addChannel("Left", SampleType::Int16);
    second.addChannel("Right", SampleType::Int16);
    second.ramp("Left", 5000);
    second.ramp("Right", 7000);
    // The destination now has only 400 left, so 400 of the second source's 600 are copied, leaving
    // 200 in the source.
    destination.buffer().copyFrom(second.buffer());
    EXPECT_EQ(destination.buffer().maxRemaining(), 0u);
    EXPECT_EQ(second.buffer().remaining("Left"), 200u);

    for (std::size_t i : {0, 1, 599}) {
        EXPECT_EQ(destination.get("Left", i), double(i));
        EXPECT_EQ(destination.get("Right", i), double(i + 1000));
    }
    // Samples from 600 on come from the start of the second ramp. For example, Left at 601 holds
    // 601 - 600 + 5000 = 5001.
    for (std::size_t i : {600, 601, 999}) {
        EXPECT_EQ(destination.get("Left", i), double(i - 600 + 5000));
        EXPECT_EQ(destination.get("Right", i), double(i - 600 + 7000));
    }
}

// A channel the source lacks gets silence where it was copied to, never the
// memory's old contents.
TEST(AudioBuffer, ChannelsTheSourceLacksGetSilence)
{
    Sound destination(1000);
    destination.addChannel("Center", SampleType::UInt8);
    destination.addChannel("LFE", SampleType::Int16);
    destination.addChannel("Left", SampleType::Int16);
    destination.addChannel("Right", SampleType::Int16);
    Sound source(600);
    source.addChannel("Left", SampleType::Int16);
    source.addChannel("Right", SampleType::Int16);

    // Center starts at 0 and LFE at 100. Both are filled from their own head to the end, not just
    // for the 600 copied samples, which is why their remaining is 0. maxRemaining is 400 from Left
    // and Right.
    destination.buffer().advance("LFE", 100);
    destination.buffer().copyFrom(source.buffer());
    EXPECT_EQ(destination.buffer().remaining("Center"), 0u);
    EXPECT_EQ(destination.buffer().remaining("LFE"), 0u);
    EXPECT_EQ(destination.buffer().maxRemaining(), 400u);
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(destination.get("Center", i), 128);
    EXPECT_EQ(destination.get("LFE", 99), double(std::int16_t(0xa5a5)));  // before the head: untouched
    for (std::size_t i = 100; i < 1000; ++i)
        ASSERT_EQ(destination.get("LFE", i), 0);

    // Capped: only the capped run is silenced.
    Sound capped(10);
    capped.addChannel("Center", SampleType::Float32);
    capped.buffer().copyFromCapped(source.buffer(), 4);
    EXPECT_EQ(head(capped.buffer(), "Center"), 4u);
    EXPECT_EQ(capped.get("Center", 3), 0.0);
    EXPECT_NE(capped.get("Center", 4), 0.0);
}

TEST(AudioBuffer, CopyFromCappedLeavesTheSourceHeads)
{
    Sound destination(1000);
    destination.addInterleaved({"Left", "Right"}, SampleType::Int32);
    Sound source(600);
    source.addInterleaved({"Left", "Right"}, SampleType::Int32);
    source.ramp("Left", 0);
    source.ramp("Right", -600);

    // At most 256 samples are copied into both interleaved channels. The source's heads do not
    // move, so it still has all 600 remaining.
    destination.buffer().copyFromCapped(source.buffer(), 256);
    EXPECT_EQ(head(destination.buffer(), "Left"), 256u);
    EXPECT_EQ(head(destination.buffer(), "Right"), 256u);
    EXPECT_EQ(source.buffer().remaining("Left"), 600u);
    EXPECT_EQ(destination.get("Right", 255), 255.0 - 600);
    EXPECT_EQ(destination.get("Left", 256), double(std::int32_t(0xa5a5a5a5)));

    destination.buffer().rewind();
    // A cap of 0 means no cap: min(1000, 600) = 600 samples are copied. The source heads still
    // stay put, so the same source can be copied repeatedly.
    destination.buffer().copyFromCapped(source.buffer(), 0);
    EXPECT_EQ(head(destination.buffer(), "Left"), 600u);
    EXPECT_EQ(source.buffer().remaining("Right"), 600u);
    EXPECT_EQ(destination.get("Left", 599), 599.0);
}

TEST(AudioBuffer, FillRemainder)
{
    Sound sound(1000);
    sound.addChannel("Left", SampleType::Int24);
    sound.addChannel("Mono", SampleType::UInt8);
    sound.buffer().skip(300);
    // After skip(300), each channel is silenced from its head to the end; sample 299 keeps the
    // fill.
    sound.buffer().fillRemainder();
    EXPECT_EQ(sound.buffer().maxRemaining(), 0u);
    EXPECT_EQ(sound.get("Left", 299), double(std::int32_t(0xa5a5a5a5)));
    EXPECT_EQ(sound.get("Mono", 299), 0xa5);
    for (std::size_t i = 300; i < 1000; ++i) {
        ASSERT_EQ(sound.get("Left", i), 0);
        ASSERT_EQ(sound.get("Mono", i), 128);
    }
    sound.set("Mono", 999, 7);
    // With every head at the end, a second call writes nothing, so the 7 set by hand survives.
    sound.buffer().fillRemainder();  // nothing left: nothing written
    EXPECT_EQ(sound.get("Mono", 999), 7);
}

// Silence for so many samples from each head on: the heads move by as much,
// and what lies after is untouched; a cap beyond the end stops at it.
TEST(AudioBuffer, FillCapped)
{
    Sound sound(1000);
    sound.addChannel("Left", SampleType::Int16);
    sound.addChannel("Mono", SampleType::UInt8);
    sound.buffer().advance("Left", 300);
    sound.buffer().advance("Mono", 900);
    sound.buffer().fillCapped(200);
    // Left goes from 300 by the full 200 to 500. Mono starts at 900, so only 100 samples fit
    // before the end at 1000.
    EXPECT_EQ(head(sound.buffer(), "Left"), 500u);
    EXPECT_EQ(head(sound.buffer(), "Mono"), 1000u);
    EXPECT_EQ(sound.get("Left", 299), double(std::int16_t(0xa5a5)));
    for (std::size_t i = 300; i < 500; ++i) ASSERT_EQ(sound.get("Left", i), 0);
    EXPECT_EQ(sound.get("Left", 500), double(std::int16_t(0xa5a5)));
    EXPECT_EQ(sound.get("Mono", 899), 0xa5);
    for (std::size_t i = 900; i < 1000; ++i) ASSERT_EQ(sound.get("Mono", i), 128);

    sound.buffer().fillCapped(0); // no cap: to the end
    EXPECT_EQ(sound.buffer().maxRemaining(), 0u);
    EXPECT_EQ(sound.get("Left", 999), 0);
}

// Each case copies one sample between one-sample buffers with copyFrom. The values show float full
// scale is ±127 about 128 for UInt8: 0.5 gives 128 + 63.5, rounded to 192, and anything at or
// below -1 clamps to 1. Integer types use ±(2^(n-1) - 1), so the most negative integer converts
// beyond -1.0 in float and lands on the symmetric limit elsewhere. For example, Int16 -32768
// becomes Int24 -8388607. Same-type copies pass values unchanged.
TEST(SampleConversion, SampleTable)
{
    typedef SampleType S;
    struct Case
    {
        S from;
        S to;
        double value;
        double expected;
    };
    const Case cases[] = {
        {S::Float32, S::UInt8, 0.0, 128},
        {S::Float32, S::UInt8, 1.0, 255},
        {S::Float32, S::UInt8, -1.0, 1},
        {S::Float32, S::UInt8, 2.0, 255},
        {S::Float32, S::UInt8, -3.0, 1},
        {S::Float32, S::UInt8, 0.5, 192},
        {S::Float32, S::UInt8, NaN, 128},
        {S::UInt8, S::Float32, 128, 0.0},
        {S::UInt8, S::Float32, 127, float(-1.0 / 127)},
        {S::UInt8, S::Float32, 0, float(-128.0 / 127)},
        {S::Float32, S::UInt8, float(-1.0 / 127), 127},
        {S::Float32, S::Int16, 0.5, 16384},
        {S::Float32, S::Int16, -0.5, -16384},
        {S::Float32, S::Int16, 1.5, 32767},
        {S::Float32, S::Int16, -1.5, -32767},
        {S::Float32, S::Int16, NaN, 0},
        {S::Float32, S::Int24, NaN, 0},
        {S::Float32, S::Int32, NaN, 0},
        {S::Float32, S::Int32, 1.0, 2147483647},
        {S::Float32, S::Int32, -1.0, -2147483647},
        {S::Float32, S::Int24, 1.0, 8388607},
        {S::Int16, S::Float32, -32768, float(-32768.0 / 32767)},
        {S::Int16, S::Int24, 32767, 8388607},
        {S::Int16, S::Int24, -32768, -8388607},
        {S::Int16, S::Int32, 32767, 2147483647},
        {S::Int24, S::Float32, 8388607, 1.0},
        {S::Int24, S::Float32, -8388608, float(-8388608.0 / 8388607)},
        {S::Int24, S::Int16, -8388608, -32767},
        {S::UInt8, S::Int16, 128, 0},
        {S::UInt8, S::Int24, 128, 0},
        {S::UInt8, S::Int32, 128, 0},
        {S::UInt8, S::Int16, 255, 32512},
        {S::Int32, S::UInt8, 2147483647, 255},
        {S::Int32, S::Int16, 0, 0},
        {S::Int32, S::Int32, -5, -5},
        {S::Float32, S::Float32, -7.5, -7.5},
        {S::UInt8, S::UInt8, 3, 3},
    };
    for (const Case& c : cases) {
        // The trace prints the enums as numbers, so a failing case is identified by its types and
        // input.
        SCOPED_TRACE(std::to_string(int(c.from)) + " " + std::to_string(c.value) + " -> " + std::to_string(int(c.to)));
        Sound source(1);
        source.addChannel("C", c.from);
        source.set("C", 0, c.value);
        Sound destination(1);
        destination.addChannel("C", c.to);
        destination.buffer().copyFrom(source.buffer());
        EXPECT_EQ(destination.get("C", 0), c.expected);
    }
}

// 8-bit samples widen exactly, the value in the top bits, as readers widen
// them: through float (scaled by 127 and clamped) 0x00 and 0x01 both gave
// -32767. Every value, by a copy and by a buffer's conversion.
TEST(SampleConversion, EightBitSamplesWidenExactly)
{
    // For each width, expected is (v - 128) shifted into the top bits. For example, v = 255 to
    // Int24 is 127 * 65536 = 8323072, and v = 0 to Int16 is -32768.
    Sound source(256);
    source.addChannel("C", SampleType::UInt8);
    source.ramp("C", 0);
    const struct {
        SampleType to;
        int shift;
    } widths[] = {{SampleType::Int16, 8}, {SampleType::Int24, 16}, {SampleType::Int32, 24}};
    for (const auto& width : widths) {
        SCOPED_TRACE(int(width.to));
        // copyFrom moved the source heads to the end on the previous width. Without this rewind,
        // later widths would copy nothing.
        source.buffer().rewind();
        Sound copied(256);
        copied.addChannel("C", width.to);
        copied.buffer().copyFrom(source.buffer());
        // convertAudioBuffer reads the whole length whatever the heads are (see
        // ConvertAudioBuffer), so both paths see all 256 values.
        vevido::SmartPtr<AudioBuffer> converted = convertAudioBuffer(source.buffer(), width.to);
        const AudioSlice& slice = converted->find("C");
        for (int v = 0; v < 256; ++v) {
            const double expected = double(v - 128) * double(1 << width.shift);
            ASSERT_EQ(copied.get("C", std::size_t(v)), expected) << v;
            ASSERT_EQ(loadSample(width.to, slice.base + std::size_t(v) * slice.stride), expected) << v;
        }
    }
}

TEST(SampleConversion, FillWritesSilenceAtTheStride)
{
    std::uint8_t bytes[10];
    std::memset(bytes, 0x11, sizeof bytes);
    {
        // The TaskGroup's destructor waits for its tasks, so each closing brace guarantees the
        // writes are done before the checks. With count 5 and stride 2, bytes 0, 2, 4, 6 and 8
        // become 128 and the odd bytes keep 0x11.
        IlmThread::TaskGroup group;
        IlmThread::ThreadPool::addGlobalTask(
            new AudioFillTask(&group, AudioSlice(SampleType::UInt8, reinterpret_cast<char*>(bytes), 2), 5));
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bytes[i], i % 2 == 0 ? 128 : 0x11) << i;

    float floats[3] = {-1, -1, -1};
    {
        IlmThread::TaskGroup group;
        // A count of 0 writes nothing here, so floats[0] stays -1. Float silence must be +0.0:
        // signbit is checked because -0.0 would compare equal to 0.0.
        IlmThread::ThreadPool::addGlobalTask(
            new AudioFillTask(&group, AudioSlice(SampleType::Float32, reinterpret_cast<char*>(floats), 4), 0));
        IlmThread::ThreadPool::addGlobalTask(
            new AudioFillTask(&group, AudioSlice(SampleType::Float32, reinterpret_cast<char*>(floats + 1), 4), 2));
    }
    EXPECT_EQ(floats[0], -1.0f);
    EXPECT_EQ(floats[1], 0.0f);
    EXPECT_FALSE(std::signbit(floats[2]));

    // An unknown type is neither read nor written.
    {
        IlmThread::TaskGroup group;
        IlmThread::ThreadPool::addGlobalTask(
            new AudioFillTask(&group, AudioSlice(SampleType(9), reinterpret_cast<char*>(bytes), 1), 10));
        IlmThread::ThreadPool::addGlobalTask(new AudioCopyTask(
            &group, AudioSlice(SampleType::UInt8, reinterpret_cast<char*>(bytes), 1),
            AudioSlice(SampleType(-1), reinterpret_cast<char*>(floats), 1), 3));
    }
    // bytes[0] still holds 128 from the first fill, and bytes[1] still holds 0x11.
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 0x11);
}

TEST(SampleConversion, ConvertAudioBuffer)
{
    Sound source(480);
    source.addInterleaved({"Left", "Right"}, SampleType::Float32);
    for (std::size_t i = 0; i < 480; ++i) {
        source.set("Left", i, 0.5);
        source.set("Right", i, -1.5);
    }
    // Heads are moved on purpose: the conversion must ignore them and leave them unchanged.
    source.buffer().advance("Left", 100);
    source.buffer().advance("Right", 479);

    vevido::SmartPtr<AudioBuffer> converted = convertAudioBuffer(source.buffer(), SampleType::Int16);
    EXPECT_EQ(converted->length, 480u);
    EXPECT_EQ(head(source.buffer(), "Left"), 100u);
    EXPECT_EQ(head(source.buffer(), "Right"), 479u);
    ASSERT_EQ(converted->slices.size(), 2u);
    // Each channel gets its own packed chunk of 480 * 2 = 960 bytes, with its slice based at the
    // chunk's data and its head at the end. The loop assumes the chunks are ordered like the
    // names, Left then Right.
    ASSERT_EQ(converted->chunks.size(), 2u);
    auto chunk = converted->chunks.begin();
    for (const char* name : {"Left", "Right"}) {
        const AudioSlice& slice = converted->find(name);
        EXPECT_EQ(slice.type, SampleType::Int16);
        EXPECT_EQ(slice.stride, 2u);
        EXPECT_EQ((*chunk)->Size, 960u);
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(slice.base), (*chunk)->Data);
        EXPECT_EQ(converted->remaining(name), 0u);
        ++chunk;
    }
    for (std::size_t i : {0, 1, 479}) {
        std::int16_t left, right;
        std::memcpy(&left, converted->find("Left").base + 2 * i, 2);
        std::memcpy(&right, converted->find("Right").base + 2 * i, 2);
        // 0.5 * 32767 = 16383.5 rounds to 16384, and -1.5 clamps to -32767.
        EXPECT_EQ(left, 16384);
        EXPECT_EQ(right, -32767);
    }

    // An unknown target type is refused with an ArgExc when there is a slice to convert. With no
    // slices, the same target returns an empty buffer of the same length.
    EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { convertAudioBuffer(source.buffer(), SampleType(5)); }),
              "Unknown sample type");
    // Without slices there is nothing to convert, whatever the target.
    Sound empty(7);
    vevido::SmartPtr<AudioBuffer> none = convertAudioBuffer(empty.buffer(), SampleType(5));
    EXPECT_EQ(none->length, 7u);
    EXPECT_TRUE(none->slices.empty());
}

TEST(SampleConversion, ThreadedMatchesUnthreaded)
{
    const std::vector<std::string> six = {"Left", "Right", "Center", "RearLeft", "RearRight", "LFE"};
    // The fixed seed gives both runs identical input. Each of the 301 source frames is copied.
    // RearLeft and RearRight have no destination and are ignored, Other gets silence, and
    // fillRemainder silences the last 99 destination samples. Comparing whole blocks also catches
    // stray writes outside those ranges.
    auto run = [&](SampleType from, SampleType to) {
        std::mt19937 random(99);
        Sound source(301);
        source.addInterleaved(six, from);
        source.randomise(random);
        // Whole-range integers and floats with NaN, infinities and denormals.
        Sound destination(400);
        destination.addChannel("Left", to);
        destination.addChannel("Right", to);
        destination.addInterleaved({"Center", "LFE", "Other"}, to);
        destination.buffer().copyFrom(source.buffer());
        destination.buffer().fillRemainder();
        return destination.bytes();
    };
    // Type values 0 to 4 cover every pairing of source and destination types, including same-type
    // copies.
    for (int from = 0; from < 5; ++from)
        for (int to = 0; to < 5; ++to) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            const auto alone = run(SampleType(from), SampleType(to));
            std::vector<std::vector<std::uint8_t>> pooled;
            {
                // The pooled run differs only in having PoolThreads(2) in scope while it runs.
                PoolThreads threads(2);
                pooled = run(SampleType(from), SampleType(to));
            }
            EXPECT_EQ(alone, pooled);
        }
}

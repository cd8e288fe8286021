// Frames asked for in order decoded ahead on the process's pool: every
// request gives what one thread's draw gives (the frame, its sound, its log
// lines, its failure) whatever the order of the requests; a frame that
// fails fails for itself alone; random access reads no more than one
// thread reads; the frames ahead are bounded; and no decoding of the input
// file outlives it.
#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <typeinfo>

#include "CodecTestSupport.h"
#include "core/Messages.h"
#include "movie/codecs/AheadBudget.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/Gate.h"
#include "tests/support/LongMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/PNGStreams.h"
#include "tests/support/RelaidMovies.h"

using namespace QelFiles;
using namespace QelFiles::test;
using vevido::test::Bytes;

namespace {

typedef PixelType P;

const std::vector<std::string> stereo = {"Left", "Right"};

// Frames of 24x16 with their sound, 1920 samples a frame.
PatternMovie movieOf(VideoCompression compression, std::vector<std::string> channels, PixelType type, int frames = 12,
                     std::int32_t quality = 0)
{
    PatternMovie spec;
    spec.window = box(0, 0, 23, 15);
    spec.channels = std::move(channels);
    spec.type = type;
    spec.frames = frames;
    spec.samples = std::uint64_t(frames) * 1920;
    spec.compression = compression;
    spec.quality = quality;
    return spec;
}

Bytes written(const PatternMovie& spec)
{
    MemoryStream stream;
    writeMovie(stream, spec);
    return stream.Data;
}

double opaque(PixelType type)
{
    return type == P::UInt8 ? 255 : type == P::Float ? 1 : 32768;
}

// A world as the host lays its pictures out ("A", "R", "G", "B" side by
// side, rows padded), or a plane per channel; every byte 0xa5 at first.
LaidFrame worldOf(const Imath::Box2i& window, PixelType type, bool planes = false)
{
    if (!planes)
        return LaidFrame::interleaved(window, {{"A", type}, {"R", type}, {"G", type}, {"B", type}}, 8, opaque(type));
    const std::size_t size = pixelTypeSize(type);
    const std::size_t width = std::size_t(window.max.x - window.min.x + 1);
    const std::size_t plane = size * width * std::size_t(window.max.y - window.min.y + 1);
    LaidFrame frame(window, 4 * plane, 0xa5);
    const char* names[4] = {"A", "R", "G", "B"};
    for (std::size_t c = 0; c < 4; ++c) {
        char* start = reinterpret_cast<char*>(frame.memory.data()) + c * plane;
        frame.buffer->insert(names[c], Slice(type, sliceBase(start, window, size, size * width), size, size * width, 1,
                                             1, c == 0 ? opaque(type) : 0.0));
    }
    return frame;
}

// One request of a draw: a frame into a world of the type, then (when
// sound is) soundSamples samples from that sound frame's start.
struct Request {
    int frame;
    PixelType world;
    bool planes = false;
    int sound = -1;
    int grown = 0; // pixels the world's window reaches past the movie's at its far corner (fewer when below 0)
    int soundSamples = 1920;
};

// What one request gave.
struct Given {
    std::vector<std::uint8_t> world; // its bytes, padding included
    std::string failure;             // the exception's kind and text; empty for none
    std::string said;                // what was logged meanwhile
    std::string printed;             // what a library printed on standard output, then on standard error
    std::vector<std::vector<std::int16_t>> sound;

    bool operator==(const Given& o) const
    {
        return world == o.world && failure == o.failure && said == o.said && printed == o.printed &&
               sound == o.sound;
    }
};

std::string failureOf(const std::exception& e)
{
    return std::string(typeid(e).name()) + ": " + e.what();
}

// The requests in turn through an input file of that many threads (on a
// pool of as many, where more than one), within one tally as the plug-in's
// record holds one; each request's results.
struct Draw {
    std::vector<Given> given;
    int workers = 0;           // decodingThreads after the requests
    std::size_t mostAhead = 0; // framesAhead after any request
    std::vector<std::size_t> ahead;         // framesAhead after each request
    std::vector<int> decoding;              // decodingThreads after each request
    std::vector<std::uint64_t> bytesAhead;  // bytesAhead after each request
    std::uint64_t budgetHeld = 0;           // what the process's budget held after the last request
    std::size_t reads = 0;     // read calls after opening
    std::uint64_t bytes = 0;   // bytes read after opening
    std::string lastWords;     // what the tally held back, said when it ends

    // Runs before request i is made.
    typedef std::function<void(std::size_t i)> BeforeRequest;

    // tallied: within a tally, as the plug-in's record holds one; else as
    // a library user with none hears the lines.
    Draw(const Bytes& movie, const std::vector<Request>& requests, int threads,
         QelMxf::UInt64 aheadBytes = InputFile::DefaultAheadBytes, const BeforeRequest& before = nullptr,
         bool tallied = true)
    {
        MemoryStream stored(movie);
        run(stored, requests, threads, aheadBytes, before, tallied);
    }
    // The same of a movie the stream holds.
    Draw(QelMxf::IOStream& stored, const std::vector<Request>& requests, int threads)
    {
        run(stored, requests, threads, InputFile::DefaultAheadBytes, nullptr, true);
    }

private:
    void run(QelMxf::IOStream& stored, const std::vector<Request>& requests, int threads, QelMxf::UInt64 aheadBytes,
             const BeforeRequest& before, bool tallied)
    {
        std::unique_ptr<PoolThreads> pool(threads > 1 ? new PoolThreads(threads) : nullptr);
        vevido::test::CountingStream counted(stored);
        vevido::MessageCapture messages;
        std::unique_ptr<vevido::MessageTally> said(tallied ? new vevido::MessageTally : nullptr);
        std::unique_ptr<vevido::MessageScope> reading(tallied ? new vevido::MessageScope(*said) : nullptr);
        InputFile in(counted, threads, aheadBytes);
        const std::size_t openingReads = counted.ReadCalls;
        const std::uint64_t openingBytes = counted.BytesRead;
        const Imath::Box2i window = in.header.typedAttribute<Imath::Box2i>("dataWindow").value();
        for (const Request& r : requests) {
            if (before) before(given.size());
            messages.Clear();
            Given g;
            const Imath::Box2i sized(window.min, window.max + Imath::V2i(r.grown, r.grown));
            LaidFrame world = worldOf(sized, r.world, r.planes);
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            try {
                in.getFrame(r.frame, *world.buffer);
            } catch (const std::exception& e) {
                g.failure = failureOf(e);
            }
            g.printed = ::testing::internal::GetCapturedStdout();
            g.printed += ::testing::internal::GetCapturedStderr();
            g.world = world.memory;
            if (r.sound >= 0) {
                SoundSink sink(stereo, std::size_t(r.soundSamples));
                in.audioPosition = std::uint64_t(r.sound) * 1920;
                try {
                    in.readAudio(std::uint64_t(r.soundSamples), *sink.buffer);
                } catch (const std::exception& e) {
                    g.failure += " / sound: " + failureOf(e);
                }
                g.sound = sink.planes;
            }
            g.said = messages.Text();
            given.push_back(g);
            mostAhead = std::max(mostAhead, in.framesAhead());
            ahead.push_back(in.framesAhead());
            decoding.push_back(in.decodingThreads());
            bytesAhead.push_back(in.bytesAhead());
        }
        budgetHeld = AheadBudget::process().held();
        workers = in.decodingThreads();
        reads = counted.ReadCalls - openingReads;
        bytes = counted.BytesRead - openingBytes;
        messages.Clear();
        reading.reset();
        said.reset();
        lastWords = messages.Text();
    }
};

// Each request of the threaded draw gives what the one-thread draw gives.
::testing::AssertionResult sameRequests(const Draw& threaded, const Draw& one, const std::vector<Request>& requests)
{
    if (threaded.given.size() != one.given.size()) return ::testing::AssertionFailure() << "requests differ";
    for (std::size_t i = 0; i < one.given.size(); ++i) {
        const Given& a = threaded.given[i];
        const Given& b = one.given[i];
        if (a == b) continue;
        return ::testing::AssertionFailure()
               << "request " << i << " (frame " << requests[i].frame << "): "
               << (a.world != b.world ? "pictures differ; " : "") << (a.sound != b.sound ? "sound differs; " : "")
               << "failure \"" << a.failure << "\" / \"" << b.failure << "\"; said \"" << a.said << "\" / \""
               << b.said << "\"; printed \"" << a.printed << "\" / \"" << b.printed << "\"";
    }
    return ::testing::AssertionSuccess();
}

// The requests drawn by one thread and through that many threads, of
// which workers decode ahead: each request of the threaded draw gives
// what the one-thread draw gives.
struct BothWays {
    Draw one, threaded;
};
BothWays drawnBothWays(const Bytes& movie, const std::vector<Request>& requests, int threads, int workers)
{
    BothWays both{Draw(movie, requests, 1), Draw(movie, requests, threads)};
    EXPECT_EQ(both.one.workers, 0);
    EXPECT_EQ(both.threaded.workers, workers);
    EXPECT_TRUE(sameRequests(both.threaded, both.one, requests));
    return both;
}

// Frames 0 to n - 1 in order into 8-bit worlds, each followed by the
// sound of the frame after it when sound is.
std::vector<Request> inOrder(int n, PixelType world = P::UInt8, bool sound = true)
{
    std::vector<Request> requests;
    for (int f = 0; f < n; ++f) requests.push_back(Request{f, world, false, sound ? f + 1 : -1});
    return requests;
}

} // namespace

// Every picture codec, its frames drawn in order, again, after steps back,
// jumps within and beyond what was decoded ahead, into worlds of the host's
// layout and of planes, changing layout part way, with the sound of the
// frame just drawn or the next: each request gives the bytes, sound and
// lines of one thread's. The codecs whose frames decode alone decode ahead;
// those that keep every core busy on one frame (DPX rows and uncompressed
// copies on the global pool, OpenJPEG's threads) decode on the caller's.
TEST(DecodingAhead, EveryRequestGivesWhatOneThreadGives)
{
    PoolThreads pool(2);
    struct Case {
        const char* name;
        PatternMovie movie;
        PixelType world;
        bool ahead;
    };
    const Case cases[] = {
        {"JPEG", movieOf(VideoCompression::JPEG, {"R", "G", "B"}, P::UInt8, 12, 70), P::UInt8, true},
        {"JPEG-LS RGBA", movieOf(VideoCompression::JPEGLS, {"R", "G", "B", "A"}, P::UInt8), P::UInt8, true},
        {"JPEG-LS 12-bit", movieOf(VideoCompression::JPEGLS, {"R", "G", "B"}, P::UInt12), P::UInt16Scale32768, true},
        {"PNG 16-bit", movieOf(VideoCompression::PNG, {"R", "G", "B", "A"}, P::UInt16), P::UInt16Scale32768, true},
        {"OpenEXR", movieOf(VideoCompression::OpenEXR, {"R", "G", "B", "A"}, P::Half), P::Float, true},
        {"Dirac", movieOf(VideoCompression::Dirac, {"R", "G", "B"}, P::UInt8), P::UInt8, true},
        {"DPX", movieOf(VideoCompression::DPX, {"R", "G", "B"}, P::UInt10), P::UInt16Scale32768, false},
        {"JPEG 2000", movieOf(VideoCompression::JPEG2000, {"R", "G", "B", "A"}, P::UInt8, 12, 50), P::UInt8, false},
        {"uncompressed", movieOf(VideoCompression::Uncompressed, {"R", "G", "B", "A"}, P::UInt8), P::UInt8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes movie = written(c.movie);
        const PixelType w = c.world;
        const PixelType other = w == P::Float ? P::UInt8 : P::Float;
        const std::vector<Request> requests = {
            {0, w, false, 0},  {1, w, false, 2},  {2, w, false, -1}, {3, w, false, 3},  {4, w, false, 5},
            {5, w},            {5, w, false, 5},  {6, w},            {7, w, false, 9},  {10, w, false, 10},
            {11, w, false, 0}, {3, w},            {4, w, true, 4},   {5, w, true, 6},   {6, w, true},
            {7, other},        {8, other, false, 8}, {9, w},         {12, w},           {0, w},
            {1, w},            {2, w},           {1, w, false, 1},   {2, w},            {3, w},
            {4, w},            {5, w},           {6, w},             {7, w},            {8, w},
            {9, w},            {10, w},          {11, w, false, 11},
        };
        const Draw one = drawnBothWays(movie, requests, 4, c.ahead ? 4 : 0).one;
        EXPECT_EQ(one.given[18].failure, "N6QelMxf8InputExcE: Can't get requested frame") << "past the end";
        EXPECT_EQ(vevido::test::Errors(one.given[0].said), "");
    }
}

// The last frames a file can name: of a movie of 12 frames, past its end,
// asked for in order after frames decoded ahead, then the last again, and
// frames in order after them; of a PNG movie of pictures alone of as many
// frames as a file can name (2^31 - 1, its four pictures over and over:
// tests/support/LongMovies.h), its last ones, asked for in order and
// decoded ahead up to the last it holds, then the one after it (the last
// a file can name) in order and again, the first negative frame after
// that, and its last ones again. Each is drawn, or refused, as one thread
// draws or refuses it. Reckoned in 32 bits, the frame after the last a
// file can name overflowed: it was read ahead from the last, and the first
// negative frame after the last was asked for in order, decoding on
// ahead.
TEST(DecodingAhead, TheLastFramesAFileCanNameAreDrawnAndRefusedAsByOneThread)
{
    const int last = std::numeric_limits<std::int32_t>::max();
    {
        const Bytes movie = written(movieOf(VideoCompression::PNG, {"R", "G", "B"}, P::UInt8));
        const std::vector<Request> requests = {
            {0, P::UInt8},    {1, P::UInt8}, {2, P::UInt8}, {last - 1, P::UInt8}, {last, P::UInt8, false, 3},
            {last, P::UInt8}, {3, P::UInt8}, {4, P::UInt8}, {5, P::UInt8},
        };
        const Draw one = drawnBothWays(movie, requests, 4, 4).one;
        for (const std::size_t i : {3, 4, 5})
            EXPECT_EQ(one.given[i].failure, "N6QelMxf8InputExcE: Can't get requested frame") << "request " << i;
        EXPECT_EQ(one.given[8].failure, "");
    }

    PoolThreads pool(2);
    PatternMovie spec = movieOf(VideoCompression::PNG, {"R", "G", "B"}, P::UInt8, 4);
    spec.window = box(0, 0, 3, 3);
    spec.sound = {};
    spec.samples = 0;
    const Bytes written4 = written(spec);
    const vevido::test::MovieFrames frames(written4);
    ASSERT_EQ(frames.Frames.size(), 4u);
    const QelMxf::Int64 step = frames.Frames[1].front().Offset - frames.Frames[0].front().Offset;
    vevido::test::LongMovie movie(vevido::test::IndexInSegments(written4, {{0, 0, 4, QelMxf::UInt32(step)}}), last);
    ASSERT_TRUE(movie.Ok) << "the movie is laid out as the change needs";
    const int first = std::numeric_limits<std::int32_t>::min();
    const std::vector<Request> requests = {
        {last - 4, P::UInt8}, {last - 3, P::UInt8}, {last - 2, P::UInt8}, {last - 1, P::UInt8}, {last, P::UInt8},
        {last, P::UInt8},     {first, P::UInt8},    {last - 2, P::UInt8}, {last - 1, P::UInt8}, {last, P::UInt8},
    };
    const Draw one(movie, requests, 1), threaded(movie, requests, 2);
    EXPECT_TRUE(sameRequests(threaded, one, requests));
    for (const std::size_t i : {0, 1, 2, 3, 7, 8}) {
        EXPECT_EQ(one.given[i].failure, "") << "request " << i;
        EXPECT_EQ(one.given[i].said, "") << "request " << i;
    }
    // Frame k shows the short movie's frame k modulo 4.
    for (const std::size_t i : {0, 1, 2, 3}) {
        MemoryStream stored(written4);
        InputFile in(stored);
        LaidFrame world = worldOf(spec.window, P::UInt8);
        in.getFrame(int(std::uint32_t(requests[i].frame) % 4), *world.buffer);
        EXPECT_TRUE(world.memory == one.given[i].world) << "request " << i;
    }
    for (const std::size_t i : {4, 5, 9})
        EXPECT_EQ(one.given[i].failure, "N6QelMxf8InputExcE: Can't get requested frame") << "request " << i;
    EXPECT_EQ(one.given[6].failure, "N6QelMxf6ArgExcE: Can't get negative frame number");
    // Read ahead at the second request: the two frames after it, the last
    // the movie holds; nothing past them.
    EXPECT_EQ(threaded.ahead, (std::vector<std::size_t>{0, 2, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_GT(threaded.decoding[1], 0);
    // The first negative frame, asked for after the last a file can name,
    // is no frame in order: nothing decodes ahead.
    EXPECT_EQ(threaded.decoding[6], 0);
}

// A movie of 12 frames asked for the last frame a file can name, then for
// the first negative frame (the one after it, reckoned in 32 bits), then
// for frames from 0 in order: each is refused or drawn as one thread does,
// and the negative frame is no frame in order: nothing decodes ahead
// until frames are asked for in order again. Taken for the frame after
// the last, it began decoding ahead, in an optimised build too.
TEST(DecodingAhead, TheFirstNegativeFrameIsNoFrameAfterTheLastAFileCanName)
{
    const Bytes movie = written(movieOf(VideoCompression::PNG, {"R", "G", "B"}, P::UInt8));
    const std::vector<Request> requests = {
        {std::numeric_limits<std::int32_t>::max(), P::UInt8},
        {std::numeric_limits<std::int32_t>::min(), P::UInt8},
        {0, P::UInt8},
        {1, P::UInt8},
        {2, P::UInt8},
    };
    const Draw one(movie, requests, 1), threaded(movie, requests, 2);
    EXPECT_TRUE(sameRequests(threaded, one, requests));
    EXPECT_EQ(one.given[0].failure, "N6QelMxf8InputExcE: Can't get requested frame");
    EXPECT_EQ(one.given[1].failure, "N6QelMxf6ArgExcE: Can't get negative frame number");
    for (const std::size_t i : {0, 1, 2}) EXPECT_EQ(threaded.decoding[i], 0) << "request " << i;
    for (const std::size_t i : {3, 4}) EXPECT_GT(threaded.decoding[i], 0) << "request " << i;
}

namespace {

// Requests as a host's scrubbing makes them, drawn from the seed: runs of
// frames in order (of 1 to 8 frames, now and then one frame again) from a
// frame anywhere, the one past the end too, or a few frames back; the
// world changing type, layout or size at a third of the requests; the
// sound of a frame at times.
std::vector<Request> scrubbing(std::uint32_t seed, int frames, std::size_t count)
{
    struct World {
        PixelType type;
        bool planes;
        int grown;
    };
    const World worlds[] = {
        {P::UInt8, false, 0}, {P::UInt16Scale32768, false, 0}, {P::Float, false, 0}, {P::Float, true, 0},
        {P::UInt8, true, 0},  {P::UInt8, false, -5},           {P::Float, false, 3},
    };
    const std::size_t kinds = sizeof worlds / sizeof worlds[0];
    std::mt19937 draw(seed);
    auto below = [&draw](int n) { return int(draw() % std::uint32_t(n)); };
    World world = worlds[below(int(kinds))];
    std::vector<Request> requests;
    int f = 0, run = 0;
    while (requests.size() < count) {
        if (run == 0) {
            f = below(3) == 0 ? std::max(0, f - 1 - below(3)) : below(frames + 1);
            run = 1 + below(8);
        } else if (below(10) != 0) {
            f = std::min(f + 1, frames);
        }
        --run;
        if (below(3) == 0) world = worlds[below(int(kinds))];
        const int sound = below(10) == 0 ? f + below(2) : -1;
        requests.push_back(Request{f, world.type, world.planes, sound, world.grown});
    }
    return requests;
}

} // namespace

// Requests as scrubbing makes them, drawn from fixed seeds, over codecs of
// 8-bit, 16-bit and half samples: each request gives the bytes, sound and
// lines of one thread's draw. Some faults show only now and then, as the
// workers happen to be mid-frame when a request comes (a frame decoded
// ahead for one world served to the next, after a jump and a change of
// world): hence many runs.
TEST(DecodingAhead, ScrubbingGivesWhatOneThreadGives)
{
    struct Case {
        const char* name;
        PatternMovie movie;
    };
    const Case cases[] = {
        {"PNG 16-bit", movieOf(VideoCompression::PNG, {"R", "G", "B", "A"}, P::UInt16, 24)},
        {"JPEG", movieOf(VideoCompression::JPEG, {"R", "G", "B"}, P::UInt8, 24, 70)},
        {"OpenEXR", movieOf(VideoCompression::OpenEXR, {"R", "G", "B", "A"}, P::Half, 24)},
    };
    const std::uint32_t runs = 32;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes movie = written(c.movie);
        for (std::uint32_t seed = 1; seed <= runs; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const std::vector<Request> requests = scrubbing(seed, c.movie.frames, 60);
            const Draw one(movie, requests, 1), threaded(movie, requests, 4);
            const ::testing::AssertionResult same = sameRequests(threaded, one, requests);
            EXPECT_TRUE(same);
            if (!same) break;
        }
    }
}

// A damaged movie drawn whole, in order, with the sound of each frame
// after its picture: the same log lines frame by frame (the reader's words
// for a frame without its sound element and for a picture whose length
// does not hold, the sound counts held against the index, also of a frame
// first read ahead), the same
// failure for the frame that has no picture, and no read more than one
// thread makes; without a tally too, each line once.
TEST(DecodingAhead, ADamagedMovieSaysWhatOneThreadSays)
{
    using vevido::test::PictureItem;
    using vevido::test::SoundItem;
    const PatternMovie spec = movieOf(VideoCompression::PNG, {"R", "G", "B", "A"}, P::UInt8, 24);
    const Bytes written = ::written(spec);
    // Frame 13's sound element 16 bytes longer, its fill after it: the
    // index gives it its slot, and the frame, first read ahead, holds more.
    const vevido::test::TopKLV sound = vevido::test::ElementOf(written, 13, SoundItem);
    Bytes longer(sound.Key);
    longer.BER(sound.Value.size() + 16, 4).Add(sound.Value).Fill(16, 0x34);
    const Bytes whole = vevido::test::ElementReplaced(written, 13, SoundItem, longer);
    ASSERT_FALSE(whole.empty());
    Bytes damaged = vevido::test::ElementFilledOut(whole, 5, SoundItem);
    ASSERT_FALSE(damaged.empty());
    damaged = vevido::test::ElementFilledOut(damaged, 14, PictureItem);
    ASSERT_FALSE(damaged.empty());
    const vevido::test::TopKLV picture = vevido::test::ElementOf(damaged, 9, PictureItem);
    damaged = vevido::test::ElementLengthSetTo(damaged, 9, PictureItem, picture.Length - 16);
    ASSERT_FALSE(damaged.empty());
    // The sound of the frame drawn, or of the next one (read before its
    // picture is asked for).
    std::vector<Request> requests = inOrder(spec.frames);
    for (Request& r : requests) r.sound = r.frame + r.frame % 2;
    const BothWays both = drawnBothWays(damaged, requests, 3, 3);
    const Draw &one = both.one, &threaded = both.threaded;
    EXPECT_EQ(threaded.reads, one.reads);
    EXPECT_EQ(threaded.bytes, one.bytes);
    EXPECT_EQ(vevido::test::Errors(one.given[5].said),
              "vevido Warning: Frame 5 ends without its element of track 3 (sound, GC track number 0x16010101)\n");
    EXPECT_NE(vevido::test::Errors(one.given[9].said), "") << "the picture of frame 9, whose length does not hold";
    EXPECT_EQ(vevido::test::Errors(one.given[13].said),
              "vevido Warning: Frame 13: its sound element of track 3 holds 1924 samples, more than the 1920 of its "
              "slot: the rest are left out\n"
              "vevido Warning: Frame 14 ends without its element of track 2 (picture, GC track number 0x15010201)\n")
        << "frame 14 without its picture, read for its sound";
    EXPECT_EQ(one.given[9].failure, "N6QelMxf8InputExcE: Can't get requested frame");
    EXPECT_EQ(one.given[14].failure, "N6QelMxf8InputExcE: Can't get requested frame: the frame holds no picture");
    EXPECT_EQ(one.given[8].failure, "");

    // A library user with no tally of its own, asking the sound of each
    // frame and part of the next before their pictures: what one thread
    // says, each line once.
    for (Request& r : requests) r.soundSamples = 2400;
    const Draw untallied(damaged, requests, 1, InputFile::DefaultAheadBytes, nullptr, false);
    const Draw untalliedAhead(damaged, requests, 3, InputFile::DefaultAheadBytes, nullptr, false);
    EXPECT_EQ(untalliedAhead.workers, 3);
    EXPECT_TRUE(sameRequests(untalliedAhead, untallied, requests));
    std::vector<std::string> lines;
    for (const Given& g : untalliedAhead.given) {
        const std::string said = vevido::test::Errors(g.said);
        for (std::size_t at = 0, end; at < said.size(); at = end + 1) {
            end = said.find('\n', at);
            lines.push_back(said.substr(at, end - at));
        }
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << "a line said twice";
}

// JPEG frames the library refuses: what its error manager prints on
// standard output for a frame is printed when that frame is drawn, once,
// as one thread prints it (a frame that fails ahead is drawn again on the
// caller's thread).
TEST(DecodingAhead, ALibraryPrintsWhatOneThreadPrints)
{
    using vevido::test::PictureItem;
    const PatternMovie spec = movieOf(VideoCompression::JPEG, {"R", "G", "B"}, P::UInt8, 12, 70);
    Bytes damaged = written(spec);
    for (std::size_t f : {3, 4, 8}) {
        const vevido::test::TopKLV picture = vevido::test::ElementOf(damaged, f, PictureItem);
        ASSERT_GE(picture.Offset, 0);
        std::fill(damaged.begin() + std::ptrdiff_t(picture.ValueAt),
                  damaged.begin() + std::ptrdiff_t(picture.ValueAt + picture.Value.size()), 0x42);
    }
    const std::vector<Request> requests = inOrder(spec.frames);
    const Draw one = drawnBothWays(damaged, requests, 4, 4).one;
    EXPECT_EQ(one.given[3].printed, "my_error_exit\n");
    EXPECT_EQ(one.given[3].failure,
              "N6QelMxf6ArgExcE: JPEG decompression error: Not a JPEG file: starts with 0x42 0x42");
    EXPECT_EQ(one.given[5].printed, "");
}

// PNG pictures libpng refuses (a row filter PNG does not define): the
// frame fails with libpng's reason, said once where it is drawn and never
// printed, frame 1 drawn on the caller's thread and frame 5 first decoded
// ahead (and drawn again on the caller's) as one thread draws them.
TEST(DecodingAhead, APNGPictureRefusedFailsOnceWithItsReason)
{
    using vevido::test::PictureItem;
    const PatternMovie spec = movieOf(VideoCompression::PNG, {"R", "G", "B", "A"}, P::UInt8);
    Bytes damaged = written(spec);
    const Bytes refused = vevido::test::PNGWithBadFilter(24, 16, 6);
    for (std::size_t f : {1, 5}) {
        Bytes picture(vevido::test::ElementOf(damaged, f, PictureItem).Key);
        damaged = vevido::test::ElementReplaced(damaged, f, PictureItem, picture.BER(refused.size(), 4).Add(refused));
        ASSERT_FALSE(damaged.empty());
    }
    const Draw one = drawnBothWays(damaged, inOrder(spec.frames), 4, 4).one;
    for (std::size_t f = 0; f < one.given.size(); ++f) {
        const bool fails = f == 1 || f == 5;
        EXPECT_EQ(one.given[f].failure,
                  fails ? "N6QelMxf5IoExcE: Problem reading PNG file: bad adaptive filter value" : "")
            << "frame " << f;
        EXPECT_EQ(one.given[f].printed, "") << "frame " << f;
        EXPECT_EQ(vevido::test::Errors(one.given[f].said), "") << "frame " << f;
    }
}

// Random access (no frame right after the one before) reads what one
// thread reads; so does a whole draw in order with the sound of each frame
// read before its picture, or after it, or with frames asked for again.
TEST(DecodingAhead, ReadsNoMoreThanOneThread)
{
    const Bytes movie = written(movieOf(VideoCompression::JPEGLS, {"R", "G", "B"}, P::UInt8, 16));
    std::vector<Request> scattered;
    for (int f : {7, 2, 9, 4, 0, 15, 11, 3, 13, 5, 5, 1, 14})
        scattered.push_back(Request{f, P::UInt8, false, f % 3 == 0 ? f : -1});
    std::vector<Request> soundFirst = inOrder(16);
    for (Request& r : soundFirst) r.sound = r.frame + 1;
    // In order, every even frame asked for twice: the frames ahead stay.
    std::vector<Request> twice;
    for (const Request& r : inOrder(16, P::UInt8, false)) {
        twice.push_back(r);
        if (r.frame % 2 == 0) twice.push_back(r);
    }
    std::vector<Request> all = inOrder(16);
    for (const std::vector<Request>* requests : {&scattered, &all, &soundFirst, &twice}) {
        const BothWays both = drawnBothWays(movie, *requests, 4, requests == &scattered ? 0 : 4);
        EXPECT_EQ(both.threaded.reads, both.one.reads);
        EXPECT_EQ(both.threaded.bytes, both.one.bytes);
    }

    // A movie whose frame 12 cannot be drawn (its picture element filled
    // out; without sound, opening reads no frame): read ahead, it holds up
    // the reads after it, and fails when asked for, as one thread's draw
    // fails, each time; the frames after it read as before.
    using vevido::test::PictureItem;
    PatternMovie silent = movieOf(VideoCompression::JPEGLS, {"R", "G", "B"}, P::UInt8, 24);
    silent.sound = {};
    silent.samples = 0;
    const Bytes unreadable = vevido::test::ElementFilledOut(written(silent), 12, PictureItem);
    ASSERT_FALSE(unreadable.empty());
    std::vector<Request> again = inOrder(24, P::UInt8, false);
    again.insert(again.begin() + 13, Request{12, P::UInt8});
    const BothWays both = drawnBothWays(unreadable, again, 4, 4);
    const Draw &one = both.one, &threaded = both.threaded;
    EXPECT_EQ(threaded.reads, one.reads);
    EXPECT_EQ(threaded.bytes, one.bytes);
    EXPECT_EQ(one.given[12].failure, "N6QelMxf8InputExcE: Can't get requested frame: the frame holds no picture");
    EXPECT_EQ(one.given[13].failure, one.given[12].failure);
    EXPECT_EQ(one.given[14].failure, "");
}

// A movie cut inside frame 12 once opened (its index read whole), drawn
// from frame 9 on: frame 12's read ahead fails and holds up the reads
// after it, holding nothing of the budget, when it fails and at the
// request after; asked for, it is read again, and fails, before any frame
// after it is read. Each request gives what one thread's gives.
TEST(DecodingAhead, AFailedReadHoldsUpTheReadsAfterIt)
{
    using vevido::test::PictureItem;
    PatternMovie spec = movieOf(VideoCompression::JPEGLS, {"R", "G", "B"}, P::UInt8, 24);
    spec.sound = {};
    spec.samples = 0;
    const Bytes movie = written(spec);
    const vevido::test::TopKLV twelve = vevido::test::ElementOf(movie, 12, PictureItem);
    ASSERT_GE(twelve.Offset, 0);
    struct Drawn {
        std::vector<Given> given;
        std::vector<std::size_t> ahead;
        std::vector<std::uint64_t> bytes;
        std::size_t reads = 0;
    };
    auto drawn = [&](int threads) {
        PoolThreads pool(threads);
        MemoryStream stored(movie);
        vevido::test::CountingStream counted(stored);
        vevido::MessageCapture messages;
        InputFile in(counted, threads);
        stored.Data.resize(twelve.ValueAt + 10);
        const std::size_t opening = counted.ReadCalls;
        Drawn d;
        for (int n = 9; n < 14; ++n) {
            messages.Clear();
            Given g;
            LaidFrame world = worldOf(spec.window, P::UInt8);
            try {
                in.getFrame(n, *world.buffer);
            } catch (const std::exception& e) {
                g.failure = failureOf(e);
            }
            g.world = world.memory;
            g.said = messages.Text();
            d.given.push_back(g);
            d.ahead.push_back(in.framesAhead());
            d.bytes.push_back(in.bytesAhead());
        }
        d.reads = counted.ReadCalls - opening;
        return d;
    };
    const Drawn one = drawn(1), threaded = drawn(4);
    EXPECT_EQ(one.given[3].failure, "N6QelMxf8InputExcE: Couldn't read frame");
    EXPECT_EQ(one.given[4].failure, one.given[3].failure);
    for (std::size_t i = 0; i < one.given.size(); ++i) EXPECT_TRUE(threaded.given[i] == one.given[i]) << "frame " << 9 + i;
    EXPECT_EQ(threaded.ahead, (std::vector<std::size_t>{0, 2, 1, 0, 0})) << "frames 11 and 12, then 12 alone";
    EXPECT_EQ(threaded.bytes[2], 0u);
}

// A movie whose file is cut inside frame 4's sound element once frames 2
// to 6 are read ahead: its sound read fails each time it is asked for, with
// one thread's words, lines and sound. One thread reads the frame after the
// cut and fails reading it; the frame read before the cut, whose value
// cannot be read now, is read again as one thread reads it.
TEST(DecodingAhead, ASoundReadThatFailedFailsAgain)
{
    using vevido::test::SoundItem;
    // Packages over 64 KiB: an element's value is read when asked for.
    PatternMovie spec = movieOf(VideoCompression::PNG, {"R", "G", "B", "A"}, P::UInt16, 8);
    spec.window = box(0, 0, 511, 383);
    const Bytes movie = written(spec);
    const vevido::test::TopKLV element = vevido::test::ElementOf(movie, 4, SoundItem);
    ASSERT_GE(element.Offset, 0);
    auto drawn = [&](int threads) {
        PoolThreads pool(threads);
        MemoryStream stored(movie);
        vevido::MessageCapture messages;
        InputFile in(stored, threads);
        const Imath::Box2i window = in.header.typedAttribute<Imath::Box2i>("dataWindow").value();
        LaidFrame world = worldOf(window, P::UInt16Scale32768);
        in.getFrame(0, *world.buffer);
        in.getFrame(1, *world.buffer);
        EXPECT_EQ(in.framesAhead(), threads > 1 ? 5u : 0u);
        stored.Data.resize(element.ValueAt + 1000);
        std::vector<Given> given(2);
        for (Given& g : given) {
            messages.Clear();
            SoundSink sink(stereo, 1920);
            in.audioPosition = in.audioTracks.front().sampleIndex[4];
            try {
                in.readAudio(1920, *sink.buffer);
            } catch (const std::exception& e) {
                g.failure = failureOf(e);
            }
            g.sound = sink.planes;
            g.said = messages.Text();
        }
        return given;
    };
    const std::vector<Given> one = drawn(1), threaded = drawn(4);
    EXPECT_EQ(one[0].failure, "N6QelMxf8InputExcE: Couldn't read frame");
    EXPECT_EQ(one[1].failure, one[0].failure);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(threaded[i].failure, one[i].failure) << "time " << i;
        EXPECT_EQ(threaded[i].said, one[i].said) << "time " << i;
        EXPECT_TRUE(threaded[i].sound == one[i].sound) << "time " << i;
    }
}

// What each frame of the movie spans in the file, as its index gives it
// (-1 where it does not: the last frame).
std::vector<QelMxf::Int64> frameSpans(const Bytes& movie)
{
    MemoryStream stored(movie);
    InputFile file(stored);
    MemoryStream again(movie);
    QelMxf::InputFile reader(again);
    std::vector<QelMxf::Int64> spans;
    for (int k = 0; k < file.header.duration(); ++k)
        spans.push_back(reader.frameBytes(k, file.bodySID, file.indexSID));
    return spans;
}

// No more frames ahead than those at work at once and one; none beyond
// what aheadBytes holds (two frames and a half, pictures and stored bytes:
// two frames), nor beyond what the process's budget has left (as much,
// the rest held elsewhere) though aheadBytes would hold more; a frame larger
// than that is never read ahead, nor one whose bytes the index does not
// give (the last). Once the last frame is drawn, the file holds only the
// memory kept for the frames to come: a picture's for each frame it may
// hold ahead, none of the stored bytes.
TEST(DecodingAhead, FramesAheadAreBounded)
{
    const PatternMovie spec = movieOf(VideoCompression::PNG, {"R", "G", "B", "A"}, P::UInt8, 16);
    const Bytes movie = written(spec);
    const std::vector<QelMxf::Int64> spans = frameSpans(movie);
    ASSERT_EQ(spans.size(), 16u);
    EXPECT_EQ(spans.back(), -1) << "no index entry after the last frame";
    QelMxf::Int64 least = spans.front(), most = spans.front();
    for (std::size_t k = 0; k + 1 < spans.size(); ++k) {
        EXPECT_GT(spans[k], 7680) << "frame " << k << ": its sound and picture";
        least = std::min(least, spans[k]);
        most = std::max(most, spans[k]);
    }
    const std::vector<Request> requests = inOrder(spec.frames, P::UInt8, false);
    const Draw one(movie, requests, 1);
    const Draw three(movie, requests, 3);
    EXPECT_EQ(three.mostAhead, 4u);
    const QelMxf::UInt64 picture = worldOf(spec.window, P::UInt8).memory.size() - 8; // the last row's padding aside
    EXPECT_EQ(three.bytesAhead.back(), 0u);
    EXPECT_EQ(three.budgetHeld, 4 * picture) << "the memory kept for four frames ahead";
    const QelMxf::UInt64 twoAndAHalf = (picture + QelMxf::UInt64(most)) * 5 / 2;
    const Draw capped(movie, requests, 3, twoAndAHalf);
    EXPECT_EQ(capped.mostAhead, 2u);
    const Draw none(movie, requests, 3, picture + QelMxf::UInt64(least) - 1);
    EXPECT_EQ(none.mostAhead, 0u);
    AheadBudget& budget = AheadBudget::process();
    ASSERT_EQ(budget.held(), 0u);
    AheadBytes elsewhere;
    ASSERT_TRUE(elsewhere.holdExactly(budget.limit() - twoAndAHalf));
    const Draw squeezed(movie, requests, 3);
    elsewhere.giveBack();
    EXPECT_EQ(squeezed.mostAhead, 2u) << "no more read than the budget takes";
    for (const Draw* d : {&three, &capped, &none, &squeezed}) EXPECT_TRUE(sameRequests(*d, one, requests));
}

namespace {

// A picture codec standing in for PNG's reader: the PNG codec's pictures,
// and a warning naming the frame ("R" at the window's corner holds its
// number, 257 times it in 16-bit samples); frame failsAt fails.
struct StandInWay {
    int failsAt = -1;
    vevido::test::Gate* gate = nullptr; // frames gateFrom to gateTo wait, decoded, until it opens
    int gateFrom = 0;
    int gateTo = std::numeric_limits<int>::max();
    int codecs = -1; // codecs made before the next cannot be (ArgExc "No codec left"); -1: no limit
};

class StandInCodec : public VideoCodec {
public:
    StandInCodec(std::unique_ptr<VideoCodec> png, const StandInWay& way) : png(std::move(png)), way(way) {}
    QelMxf::VideoDescriptor* descriptor() override { return png->descriptor(); }
    void compress(const FrameBuffer&) override {}
    void decompress(const vevido::DataChunk& data) override
    {
        png->decompress(data);
        vevido::SmartPtr<FrameBuffer> frame = png->getNextFrame();
        const Slice& red = *frame->findSlice("R");
        const int n = int(sampleAt(red, frame->dataWindow.min.x, frame->dataWindow.min.y)) /
                      (red.type == P::UInt16 ? 257 : 1);
        vevido::Warning("Stand-in decoded frame %d\n", n);
        if (way.gate && n >= way.gateFrom && n <= way.gateTo) way.gate->pass();
        if (n == way.failsAt) throw QelMxf::ArgExc("frame " + std::to_string(n) + " failed");
        storeFrame(frame);
    }

private:
    std::unique_ptr<VideoCodec> png;
    StandInWay way;
};

class StandInInfo : public VideoCodecInfo {
public:
    StandInInfo(const VideoCodecInfo& png, const StandInWay& way) : png(png), way(way) {}
    bool canCompressType(PixelType type) const override { return png.canCompressType(type); }
    Int32 capabilities() const override { return png.capabilities(); }
    FrameCoding frameDecoding() const override { return FrameCoding::Apart; }
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor* descriptor, Header& header,
                                                 ChannelList& channels) const override
    {
        if (made++ == way.codecs) throw QelMxf::ArgExc("No codec left");
        return std::unique_ptr<VideoCodec>(
            new StandInCodec(png.createForReading(descriptor, header, channels), way));
    }
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList& channels) const override
    {
        return png.createForWriting(header, channels);
    }

    mutable std::atomic<int> made{0};

private:
    const VideoCodecInfo& png;
    StandInWay way;
};

// Stands the codec in for PNG while it lives.
class StandIn {
public:
    explicit StandIn(const StandInWay& way)
        : info(new StandInInfo(*getVideoCodecInfo(VideoCompression::PNG), way)),
          previous(swapVideoCodecInfo(VideoCompression::PNG, std::unique_ptr<VideoCodecInfo>(info)))
    {}
    ~StandIn() { swapVideoCodecInfo(VideoCompression::PNG, std::move(previous)); }

    StandInInfo* info;

private:
    std::unique_ptr<VideoCodecInfo> previous;
};

// A PNG movie whose frame n has n in every "R" sample (257 n in 16-bit
// ones), "G" and "B" of the pattern: of 16 bits, samples no 8-bit world
// keeps.
Bytes numberedMovie(int frames, PixelType type = P::UInt8)
{
    PatternMovie spec = movieOf(VideoCompression::PNG, {"R", "G", "B"}, type, frames);
    MemoryStream stream;
    Header header = movieHeader(spec.window, spec.compression, spec.channels, spec.type, stereo);
    OutputFile out(stream, header);
    for (int f = 0; f < frames; ++f) {
        TestFrame frame(spec.window, spec.channels, type, f);
        const Slice& red = *frame.buffer->findSlice("R");
        for (int y = spec.window.min.y; y <= spec.window.max.y; ++y)
            for (int x = spec.window.min.x; x <= spec.window.max.x; ++x)
                TestFrame::set(red, x, y, type == P::UInt16 ? 257.0 * f : f);
        out.pushFrame(*frame.buffer);
        TestSound sound(stereo, 1920, std::uint64_t(f) * 1920);
        out.pushAudio(*sound.buffer);
    }
    out.finish();
    return stream.Data;
}

} // namespace

// A frame whose decoding fails ahead fails when it is asked for, with the
// words one thread gives, and no other frame with it; what the codec says
// while decoding a frame is said when that frame is delivered, through the
// tally (a line said before is not said again, and of a kind only three
// are, the others counted), and what it says of frames decoded ahead but
// never delivered, never.
TEST(DecodingAhead, AFailingFrameFailsForItselfAlone)
{
    StandIn standIn(StandInWay{2});
    const Bytes movie = numberedMovie(12);
    std::vector<Request> requests = inOrder(10);
    for (int f : {0, 1, 2, 2, 3, 6, 7}) requests.push_back(Request{f, P::UInt8});
    const BothWays both = drawnBothWays(movie, requests, 4, 4);
    const Draw &one = both.one, &threaded = both.threaded;
    EXPECT_EQ(one.given[1].said, "vevido Warning: Stand-in decoded frame 1\n");
    EXPECT_EQ(one.given[2].said, "vevido Warning: Stand-in decoded frame 2\n");
    EXPECT_EQ(one.given[2].failure, "N6QelMxf6ArgExcE: frame 2 failed");
    EXPECT_EQ(one.given[3].failure, "");
    EXPECT_EQ(one.given[3].said, "") << "a fourth line of its kind is counted";
    EXPECT_EQ(one.given[12].failure, "N6QelMxf6ArgExcE: frame 2 failed");
    EXPECT_EQ(one.given[13].failure, "N6QelMxf6ArgExcE: frame 2 failed");
    // Frames 10 and 11 were decoded ahead, never delivered: not counted.
    EXPECT_EQ(one.lastWords, "vevido Warning: 7 more warnings like \"Stand-in decoded frame 0\" (the same words, other "
                             "values) were left out\n");
    EXPECT_EQ(threaded.lastWords, one.lastWords);
}

// Frames are decoded ahead on the pool's threads once asked for in order,
// no more at once than the file's threads. Closed while each of those
// decodes, the file waits for them, and none of its work goes on after:
// the frame it had not begun never is, and the pool is idle (at limit 0,
// without threads). Stopped, the file draws every frame itself.
TEST(DecodingAhead, NoDecodingOutlivesTheInputFile)
{
    const Bytes movie = numberedMovie(12);
    const int before = vevido::test::threadsOfProcess();
    {
        PoolThreads pool(3);
        vevido::test::Gate gate;
        StandIn standIn(StandInWay{-1, &gate, 2});
        MemoryStream stored(movie);
        std::unique_ptr<InputFile> in(new InputFile(stored, 3));
        const Imath::Box2i window = in->header.typedAttribute<Imath::Box2i>("dataWindow").value();
        LaidFrame world = worldOf(window, P::UInt8);
        in->getFrame(0, *world.buffer);
        in->getFrame(1, *world.buffer);
        const bool held = gate.waitFor(3); // frames 2 to 4 decoded, held; frame 5 waits for a thread
        if (!held) gate.release();
        ASSERT_TRUE(held) << "never decoded ahead";
        EXPECT_EQ(in->framesAhead(), 4u);
        EXPECT_EQ(vevido::test::threadsOfProcess(), before + 3);
        // Closed while every frame at work decodes: each ends with its frame.
        // They go on once the closing file has left the budget, frame 5 taken
        // back before it: released on a time, a slow closing thread let a
        // freed worker begin it.
        AheadBudget& budget = AheadBudget::process();
        const std::size_t decodingFiles = budget.files();
        std::thread closing([&] { in.reset(); });
        const bool left = vevido::test::eventually([&] { return budget.files() != decodingFiles; });
        gate.release();
        closing.join();
        EXPECT_TRUE(left);
        vevido::Workers::process().waitIdle();
        std::lock_guard<std::mutex> guard(gate.lock);
        EXPECT_EQ(gate.waiting, 3) << "frame 5 never decoded";
    }
    EXPECT_EQ(vevido::test::threadsOfProcess(), before);

    PoolThreads pool(3);
    StandIn standIn(StandInWay{});
    MemoryStream stored(movie);
    InputFile in(stored, 3);
    const Imath::Box2i window = in.header.typedAttribute<Imath::Box2i>("dataWindow").value();
    LaidFrame world = worldOf(window, P::UInt8);
    in.getFrame(0, *world.buffer);
    EXPECT_EQ(in.decodingThreads(), 0) << "not until frames come in order";
    EXPECT_EQ(in.framesAhead(), 0u);
    in.getFrame(1, *world.buffer);
    EXPECT_EQ(in.decodingThreads(), 3);
    EXPECT_LE(vevido::test::threadsOfProcess(), before + 3);
    EXPECT_EQ(in.framesAhead(), 4u);
    const int made = standIn.info->made;
    in.stopDecodingAhead();
    EXPECT_EQ(in.decodingThreads(), 0);
    EXPECT_EQ(in.framesAhead(), 0u);
    for (int f = 2; f < 12; ++f) {
        in.getFrame(f, *world.buffer);
        EXPECT_EQ(sampleAt(*world.buffer->findSlice("R"), 0, 0), f);
    }
    EXPECT_EQ(in.framesAhead(), 0u);
    EXPECT_EQ(standIn.info->made, made) << "never started again";
}

// A frame being decoded ahead for an 8-bit world when the host moves to a
// float world, and read again for it: asked for next, in order, it is the
// frame one thread draws into the float world, never the one decoded for
// the 8-bit world.
TEST(DecodingAhead, AFrameDecodedForAnEarlierWorldIsNotServed)
{
    const Bytes movie = numberedMovie(12, P::UInt16);
    std::vector<Request> requests = {{0, P::UInt8}, {1, P::UInt8}};
    for (int f = 2; f < 8; ++f) requests.push_back(Request{f, P::Float});
    const Draw one = [&] {
        StandIn standIn(StandInWay{});
        return Draw(movie, requests, 1);
    }();

    vevido::test::Gate gate;
    StandInWay way;
    way.gate = &gate;
    way.gateFrom = way.gateTo = 3;
    bool held = false;
    const Draw threaded = [&] {
        StandIn standIn(way);
        return Draw(movie, requests, 4, InputFile::DefaultAheadBytes, [&](std::size_t i) {
            // The world changes while frame 3 is decoded for the 8-bit one;
            // that decoding ends before frame 3 is asked for.
            if (i == 2) held = gate.waitFor(1);
            if (i == 3) gate.release();
        });
    }();
    ASSERT_TRUE(held) << "frame 3 was not decoded ahead";
    EXPECT_EQ(threaded.workers, 4);
    EXPECT_TRUE(sameRequests(threaded, one, requests));
}

// Seats whose codecs cannot be made (the track's, then two seats' made;
// the third seat's refused): the file decodes ahead in the seats made, a
// debug line says why no more, once, and no more are tried at the
// requests after. Every frame is one thread's.
TEST(DecodingAhead, SeatsThatCannotBeMadeAreNotTriedAgain)
{
    const Bytes movie = numberedMovie(12);
    const std::vector<Request> requests = inOrder(12, P::UInt8, false);
    const Draw one = [&] {
        StandIn standIn(StandInWay{});
        return Draw(movie, requests, 1);
    }();
    StandInWay way;
    way.codecs = 3;
    StandIn standIn(way);
    const Draw threaded(movie, requests, 4);
    EXPECT_EQ(threaded.workers, 2);
    EXPECT_EQ(standIn.info->made, 4) << "the seat refused is not tried again";
    std::size_t lines = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& said = threaded.given[i].said;
        for (std::size_t at = said.find("Frames are decoded ahead in 2 seats rather than 4: No codec left");
             at != std::string::npos; at = said.find("Frames are decoded ahead in", at + 1))
            ++lines;
        EXPECT_TRUE(threaded.given[i].world == one.given[i].world) << "frame " << i;
        EXPECT_EQ(threaded.given[i].failure, one.given[i].failure) << "frame " << i;
    }
    EXPECT_EQ(lines, 1u);
}

namespace {

// A movie open for reading on that many threads, drawn into a world of the
// host's.
struct OpenMovie {
    MemoryStream stored;
    InputFile in;
    LaidFrame world;

    OpenMovie(const Bytes& movie, int threads, QelMxf::UInt64 aheadBytes = InputFile::DefaultAheadBytes)
        : stored(movie), in(stored, threads, aheadBytes),
          world(worldOf(in.header.typedAttribute<Imath::Box2i>("dataWindow").value(), P::UInt8))
    {}
    // Frame n's bytes as drawn.
    std::vector<std::uint8_t> draw(int n)
    {
        in.getFrame(n, *world.buffer);
        return world.memory;
    }
};

// Every frame of the movie as one thread draws it.
std::vector<std::vector<std::uint8_t>> framesOf(const Bytes& movie)
{
    OpenMovie one(movie, 1);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int n = 0; n < one.in.header.duration(); ++n) frames.push_back(one.draw(n));
    return frames;
}

// Files of the movie (pictures of that window) drawn on a pool of four
// within a budget of four of its largest frames (picture and stored
// bytes): each frame drawn is one thread's, and the files together never
// hold more than the budget.
struct FourFramesShared {
    const std::vector<std::vector<std::uint8_t>> expected;
    const QelMxf::UInt64 frame; // what the largest frame holds
    PoolThreads pool{4};
    BudgetOf budget{4 * frame};

    FourFramesShared(const Bytes& movie, const Imath::Box2i& window)
        : expected(framesOf(movie)), frame(largestFrame(movie, window))
    {}
    void drawn(OpenMovie& file, int n)
    {
        EXPECT_TRUE(file.draw(n) == expected[std::size_t(n)]) << "frame " << n;
        EXPECT_LE(budget.budget.held(), budget.budget.limit());
    }

    static QelMxf::UInt64 largestFrame(const Bytes& movie, const Imath::Box2i& window)
    {
        const std::vector<QelMxf::Int64> spans = frameSpans(movie);
        const QelMxf::Int64 most = *std::max_element(spans.begin(), spans.end());
        return worldOf(window, P::UInt8).memory.size() - 8 + QelMxf::UInt64(most);
    }
};

} // namespace

// Files decoding ahead share the pool's threads as they come and go, and
// as its limit changes: a file alone on a pool of four decodes four frames
// at once and holds five ahead; at a limit of two, two and three; with
// three more files decoding ahead, one, lowered as they join (it is not
// drawn meanwhile), and it holds two ahead once drawn on; as two of them
// stop drawing in order, its share grows back at its next request. Every
// frame is one thread's.
TEST(DecodingAhead, ThreadSharesFollowTheFiles)
{
    const Bytes movie = written(movieOf(VideoCompression::PNG, {"R", "G", "B", "A"}, P::UInt8, 24));
    const std::vector<std::vector<std::uint8_t>> expected = framesOf(movie);
    PoolThreads pool(4);
    std::vector<std::unique_ptr<OpenMovie>> files;
    for (int f = 0; f < 4; ++f) files.emplace_back(new OpenMovie(movie, 4));
    OpenMovie& first = *files.front();
    auto drawn = [&](OpenMovie& file, int n) {
        EXPECT_TRUE(file.draw(n) == expected[std::size_t(n)]) << "frame " << n;
    };

    drawn(first, 0);
    drawn(first, 1);
    EXPECT_EQ(first.in.decodingThreads(), 4);
    EXPECT_EQ(first.in.framesAhead(), 5u);
    {
        PoolThreads fewer(2);
        drawn(first, 2);
        EXPECT_EQ(first.in.decodingThreads(), 2);
        for (int n = 3; n < 6; ++n) drawn(first, n);
        EXPECT_EQ(first.in.framesAhead(), 3u);
    }
    drawn(first, 6);
    EXPECT_EQ(first.in.decodingThreads(), 4);
    EXPECT_EQ(first.in.framesAhead(), 5u);

    for (std::size_t f = 1; f < 4; ++f) {
        drawn(*files[f], 0);
        drawn(*files[f], 1);
        EXPECT_EQ(files[f]->in.decodingThreads(), int(4 / (f + 1))) << "file " << f;
    }
    for (std::size_t f = 0; f < 4; ++f) EXPECT_EQ(files[f]->in.decodingThreads(), 1) << "file " << f;
    for (int n = 7; n < 11; ++n) drawn(first, n);
    EXPECT_EQ(first.in.framesAhead(), 2u);

    drawn(*files[1], 20);
    drawn(*files[2], 20);
    EXPECT_EQ(files[1]->in.decodingThreads(), 0);
    drawn(first, 11);
    EXPECT_EQ(first.in.decodingThreads(), 2);
    for (int n = 12; n < 24; ++n) drawn(first, n);
}

// Files decoding ahead share the budget of bytes ahead (four frames): a
// file alone holds the frames ahead that the budget holds (four of the
// five its threads would hold; three beside the frame it delivers); a
// second file drawn in order while the first is left undrawn takes back
// what the first holds above its half (the memory it keeps for frames to
// come, then its frame farthest ahead), and holds frames ahead of its own; drawn by turns, the two never hold more than the
// budget; once the second stops drawing in order, the first's share grows
// back; and beside a file whose own bound holds no frame, a file holds no
// more than its share. Every frame is one thread's.
TEST(DecodingAhead, BytesAheadAreShared)
{
    const PatternMovie spec = movieOf(VideoCompression::PNG, {"R", "G", "B", "A"}, P::UInt8, 24);
    const Bytes movie = written(spec);
    FourFramesShared s(movie, spec.window);
    OpenMovie first(movie, 4), second(movie, 4);

    s.drawn(first, 0);
    s.drawn(first, 1);
    EXPECT_EQ(first.in.framesAhead(), 4u);
    for (int n = 2; n < 6; ++n) s.drawn(first, n);
    EXPECT_EQ(first.in.framesAhead(), 3u) << "beside the frame delivered";
    EXPECT_GT(s.budget.budget.held(), first.in.bytesAhead()) << "memory kept for a frame to come";
    // The first file's frames decoded: none is at work when the second asks.
    vevido::Workers::process().waitIdle();
    s.drawn(second, 0);
    s.drawn(second, 1);
    EXPECT_EQ(second.in.framesAhead(), 2u);
    EXPECT_EQ(first.in.framesAhead(), 2u) << "its memory kept gave way before its frames";
    EXPECT_LE(first.in.bytesAhead(), 2 * s.frame);

    for (int n = 2; n < 12; ++n) {
        if (n >= 6) s.drawn(first, n);
        s.drawn(second, n);
    }
    s.drawn(second, 3);
    EXPECT_EQ(second.in.decodingThreads(), 0);
    EXPECT_EQ(s.budget.budget.files(), 1u);
    // What the second had at work decoded: the first takes it back.
    vevido::Workers::process().waitIdle();
    s.drawn(first, 12);
    EXPECT_EQ(first.in.framesAhead(), 3u) << "as many as the budget holds beside the frame delivered";

    // A third file whose own bound is one frame: the first, drawn on, holds
    // no more than its half, though the budget has room.
    OpenMovie third(movie, 4, s.frame / 2);
    s.drawn(third, 0);
    s.drawn(third, 1);
    for (int n = 13; n < 24; ++n) {
        s.drawn(first, n);
        if (n > 14) {
            EXPECT_LE(first.in.bytesAhead(), 2 * s.frame) << "frame " << n;
        }
        s.drawn(third, n - 11);
        EXPECT_EQ(third.in.framesAhead(), 0u);
    }
    EXPECT_LE(s.budget.budget.mostHeld(), s.budget.budget.limit());
}

// A file that stops drawing in order while four of its frames are being
// decoded ahead (held at a gate) no longer decodes ahead; once they are
// decoded, another file short of its share takes their bytes back, though
// the first is not drawn again. Every frame is one thread's.
TEST(DecodingAhead, FramesAtWorkOfAFileThatStoppedGoBackOnceDone)
{
    const Bytes movie = numberedMovie(24);
    FourFramesShared s(movie, box(0, 0, 23, 15));
    vevido::test::Gate gate;
    StandInWay way;
    way.gate = &gate;
    way.gateFrom = 2;
    way.gateTo = 5;
    StandIn standIn(way);
    OpenMovie first(movie, 4), second(movie, 4);

    s.drawn(first, 0);
    s.drawn(first, 1);
    const bool held = gate.waitFor(4);
    s.drawn(first, 20);
    gate.release();
    ASSERT_TRUE(held) << "frames 2 to 5 never decoded ahead";
    EXPECT_EQ(first.in.decodingThreads(), 0);
    EXPECT_EQ(s.budget.budget.files(), 0u);
    vevido::Workers::process().waitIdle();
    EXPECT_GT(s.budget.budget.held(), 0u) << "the frames decoded, not taken back";

    s.drawn(second, 0);
    s.drawn(second, 1);
    EXPECT_EQ(second.in.framesAhead(), 4u);
    for (int n = 2; n < 8; ++n) s.drawn(second, n);
    s.drawn(first, 21);
}

// Pictures coded side by side as jobs on the process's pool: the file one
// thread writes, byte for byte but for IDs and dates; no more frames in
// flight than the pool's threads (and its share among the budget's
// members) and the process's budget of bytes allow, but one; the budget
// shared with a movie decoding ahead; a frame that fails, and a stream
// that refuses writes, stop the output at that frame, thrown by the next
// call naming the frame, leaving the frames before it readable; a stop
// writes every frame taken before it, as finish does, and a failure it
// meets is thrown once, by the next call or by finish; each codec coding
// side by side is told its frame's place; and no coding of the output file
// goes on once it is finished, stopped or gone.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "CodecTestSupport.h"
#include "movie/codecs/AheadBudget.h"
#include "platform/Clock.h"
#include "tests/support/Gate.h"
#include "tests/support/HostSound.h"
#include "tests/support/SameMovie.h"

using namespace QelFiles;
using namespace QelFiles::test;
using vevido::test::Bytes;
using vevido::test::SameMovieApartFromIdsAndDates;

namespace {

typedef PixelType P;

const std::vector<std::string> rgba = {"R", "G", "B", "A"};
const std::vector<std::string> stereo = {"Left", "Right"};

// A frame laid out as the host lays its pictures: "A", "R", "G", "B" side
// by side in each pixel, rows padded; samples of samplePattern (channel
// numbers in the order R, G, B, A).
struct HostFrame {
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::uint8_t> pixels;

    HostFrame(const Imath::Box2i& window, PixelType type, int f) : buffer(new FrameBuffer(window))
    {
        const std::size_t size = pixelTypeSize(type);
        const int w = window.max.x - window.min.x + 1;
        const int h = window.max.y - window.min.y + 1;
        const std::size_t row = size * 4 * std::size_t(w + 3);
        pixels.assign(row * std::size_t(h), 0xee);
        const char* names[4] = {"A", "R", "G", "B"};
        const int numbers[4] = {3, 0, 1, 2};
        for (int c = 0; c < 4; ++c) {
            char* start = reinterpret_cast<char*>(pixels.data()) + std::size_t(c) * size;
            buffer->insert(names[c], Slice(type, sliceBase(start, window, 4 * size, row), 4 * size, row));
            for (int y = window.min.y; y <= window.max.y; ++y)
                for (int x = window.min.x; x <= window.max.x; ++x)
                    TestFrame::set(*buffer->findSlice(names[c]), x, y, samplePattern(type, f, numbers[c], x, y));
        }
    }
};

struct Movie {
    VideoCompression compression = VideoCompression::Uncompressed;
    PixelType stored = P::UInt8; // the header's channels
    PixelType given = P::UInt8;  // the frames'
    bool hostLayout = true;      // HostFrame, else TestFrame's planes
    std::int32_t quality = 0;    // "videoQuality" when above 0
    Imath::Box2i window = box(0, 0, 23, 15);
    int frames = 7;
};

Header headerOf(const Movie& m)
{
    Header header = movieHeader(m.window, m.compression, rgba, m.stored, stereo);
    if (m.quality > 0) header.setVideoQuality(m.quality);
    return header;
}

// Pushes frame f of the movie, then its sound.
void pushFrameAndSound(OutputFile& out, const Movie& m, int f)
{
    if (m.hostLayout) {
        HostFrame frame(m.window, m.given, f);
        out.pushFrame(*frame.buffer);
    } else {
        TestFrame frame(m.window, rgba, m.given, f);
        out.pushFrame(*frame.buffer);
    }
    TestSound sound(stereo, 1920, std::uint64_t(f) * 1920);
    out.pushAudio(*sound.buffer);
}

// The whole movie written on that many threads (a pool of as many).
Bytes written(const Movie& m, int threads, int* coding = nullptr)
{
    PoolThreads pool(threads);
    MemoryStream stream;
    {
        OutputFile out(stream, headerOf(m), threads);
        if (coding) *coding = out.codingThreads();
        for (int f = 0; f < m.frames; ++f) pushFrameAndSound(out, m, f);
        out.finish();
    }
    return stream.Data;
}

// ---- Stand-in codecs ------------------------------------------------------------

// Frame numbers the stand-ins read from the frames: the "R" sample at the
// window's corner.
int frameNumberOf(const FrameBuffer& frame)
{
    const Slice* red = frame.findSlice("R");
    return red ? int(sampleAt(*red, frame.dataWindow.min.x, frame.dataWindow.min.y)) : -1;
}

// A frame whose "R", "G", "B" planes hold n (8-bit).
struct NumberedFrame {
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::uint8_t> plane;
    NumberedFrame(const Imath::Box2i& window, int n)
        : buffer(new FrameBuffer(window)),
          plane(std::size_t(window.max.x - window.min.x + 1) * std::size_t(window.max.y - window.min.y + 1),
                std::uint8_t(n))
    {
        const std::size_t w = std::size_t(window.max.x - window.min.x + 1);
        for (const char* name : {"R", "G", "B"})
            buffer->insert(name, Slice(P::UInt8, sliceBase(reinterpret_cast<char*>(plane.data()), window, 1, w), 1, w));
    }
};

// A picture codec standing in for PNG: one 4-byte chunk a frame holding its
// number, in one of these ways.
struct StandInWay {
    FrameCoding coding = FrameCoding::Apart; // as it says
    bool holds = false;          // holds every chunk back until endOfStream
    bool lags = false;           // yields each frame's chunk at the next compress
    int failsAt = -1;            // the frame whose compress throws
    int alsoFailsAt = -1;        // another whose compress throws (failing is not called)
    int oddFrame = -1;           // the frame whose compress yields oddChunks chunks, not one
    int oddChunks = 1;
    vevido::test::Gate* gate = nullptr;  // compress waits until it opens
    int gatedFrame = -1;                 // the one frame that waits at the gate (-1: every frame)
    std::atomic<int>* codedAfterFailure = nullptr; // counts compress calls for frames after failsAt
    std::function<void()> failing;                 // called as frame failsAt throws
    std::function<void(int n)> compressing;        // called as frame n's compress begins
    QelMxf::UInt64 codingBytes = 0;                // what it says coding a frame takes (0: the default)
    // Its chunk holds the frame's place in the stream as the codec knows
    // it, not the number read from the frame: the frames it compressed
    // counted, or the place it was told last (setFrameNumber) and on.
    bool numbersItself = false;

    // As frame failsAt throws, met is signalled by a task posted to the
    // pool: it runs once a worker is free (at once where none takes it).
    void signalAsItFails(vevido::test::Event& met)
    {
        failing = [&met] {
            if (!vevido::Workers::process().post([&met] { met.signal(); })) met.signal();
        };
    }
};

class StandInCodec : public VideoCodec {
public:
    StandInCodec(const Header& header, const StandInWay& way)
        : d(header.frameRate(), header.width(), header.height(), QelMxf::CodecUncompressed), way(way)
    {
        d.PixelLayout = {{'R', 8}};
    }
    QelMxf::VideoDescriptor* descriptor() override { return &d; }
    void setFrameNumber(QelMxf::UInt64 number) override { place = int(number); }
    void compress(const FrameBuffer& frame) override
    {
        const int n = frameNumberOf(frame);
        const int stored = way.numbersItself ? place++ : n;
        if (way.compressing) way.compressing(n);
        if (way.gate && (way.gatedFrame < 0 || n == way.gatedFrame)) way.gate->pass();
        if (way.codedAfterFailure && way.failsAt >= 0 && n > way.failsAt) ++*way.codedAfterFailure;
        if (n == way.failsAt || n == way.alsoFailsAt) {
            if (n == way.failsAt && way.failing) way.failing();
            throw QelMxf::ArgExc("frame " + std::to_string(n) + " failed");
        }
        vevido::DataChunkPtr chunk(new vevido::DataChunk(4));
        std::memcpy(chunk->Data, &stored, 4);
        if (way.lags) endOfStream();
        for (int c = n == way.oddFrame ? way.oddChunks : 1; c > 0; --c) {
            if (way.holds || way.lags)
                held.push_back(chunk);
            else
                storeData(chunk);
        }
    }
    void decompress(const vevido::DataChunk&) override {}
    void endOfStream() override
    {
        for (const vevido::DataChunkPtr& chunk : held) storeData(chunk);
        held.clear();
    }

private:
    QelMxf::RGBADescriptor d;
    StandInWay way;
    std::vector<vevido::DataChunkPtr> held;
    int place = 0; // of the frame compressed next, as the codec knows it
};

class StandInInfo : public VideoCodecInfo {
public:
    StandInInfo(const StandInWay& way, std::atomic<int>* made) : way(way), made(made) {}
    bool canCompressType(PixelType type) const override { return type == P::UInt8; }
    Int32 capabilities() const override { return CarriesRGB; }
    FrameCoding frameCoding() const override { return way.coding; }
    QelMxf::UInt64 codingBytes(const Header& header, const ChannelList& channels) const override
    {
        return way.codingBytes != 0 ? way.codingBytes : VideoCodecInfo::codingBytes(header, channels);
    }
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor*, Header&, ChannelList&) const override
    {
        return nullptr;
    }
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList&) const override
    {
        ++*made;
        return std::unique_ptr<VideoCodec>(new StandInCodec(header, way));
    }

private:
    StandInWay way;
    std::atomic<int>* made;
};

// Stands the codec in for PNG while it lives.
class StandIn {
public:
    explicit StandIn(const StandInWay& way)
        : previous(swapVideoCodecInfo(VideoCompression::PNG, std::unique_ptr<VideoCodecInfo>(new StandInInfo(way, &made))))
    {}
    ~StandIn() { swapVideoCodecInfo(VideoCompression::PNG, std::move(previous)); }

    std::atomic<int> made{0}; // codecs created

private:
    std::unique_ptr<VideoCodecInfo> previous;
};

const Imath::Box2i standInWindow = box(0, 0, 7, 5);

Header standInHeader()
{
    return movieHeader(standInWindow, VideoCompression::PNG, {"R", "G", "B"}, P::UInt8, stereo);
}

// Pushes the frame numbered f, then its sound.
void pushNumbered(OutputFile& out, int f)
{
    NumberedFrame frame(standInWindow, f);
    out.pushFrame(*frame.buffer);
    TestSound sound(stereo, 1920, std::uint64_t(f) * 1920);
    out.pushAudio(*sound.buffer);
}

// A stream that refuses writes once one was refused: a full disk that
// stays full.
struct FullDisk : MemoryStream {
    std::atomic<bool> full{false};
    QelMxf::Int64 write(const QelMxf::UInt8* buffer, std::size_t count) override
    {
        const QelMxf::Int64 n = full ? -1 : MemoryStream::write(buffer, count);
        full = n < 0;
        return n;
    }
};

// The frame numbers the stand-in stored, frame after frame of the file,
// and each frame's sound element's samples per channel.
std::vector<int> storedNumbers(MemoryStream& stream, std::vector<std::int64_t>* soundSamples = nullptr)
{
    StoredMovie stored(stream);
    std::vector<int> numbers;
    for (const std::vector<QelMxf::UInt8>& picture : stored.pictures) {
        int n = -1;
        if (picture.size() == 4) std::memcpy(&n, picture.data(), 4);
        numbers.push_back(n);
    }
    if (soundSamples)
        for (std::int64_t size : stored.soundSizes) soundSamples->push_back(size < 0 ? -1 : size / 4);
    return numbers;
}

std::vector<int> upTo(int n)
{
    std::vector<int> numbers;
    for (int i = 0; i < n; ++i) numbers.push_back(i);
    return numbers;
}

} // namespace

// Each codec on one thread and on four (PNG on eight too, as many as the
// pool has): the same bytes but for IDs and dates, frames given as the
// host lays them or as planes, of the stored types or converted; every
// compressing codec codes frames on workers, side by side, the others (the
// uncompressed and DPX) on the caller's thread.
TEST(ThreadedOutputFile, TheFileOfOneThread)
{
    platform::SetClock(1300000000); // the DPX frames' creation time
    struct Case {
        const char* name;
        Movie movie;
        int workers;     // on that many threads
        int threads = 4;
    };
    const Movie away{VideoCompression::PNG, P::UInt16, P::UInt16, false, 0, box(10, 20, 33, 35)};
    const Case cases[] = {
        {"uncompressed", Movie{VideoCompression::Uncompressed, P::UInt8, P::UInt8, true}, 0},
        {"PNG 16-bit planes away from the corner", away, 4},
        {"JPEG", Movie{VideoCompression::JPEG, P::UInt8, P::UInt8, true, 70}, 4},
        {"JPEG 2000 lossy", Movie{VideoCompression::JPEG2000, P::UInt8, P::UInt8, true, 50}, 4},
        {"JPEG 2000 12-bit planes", Movie{VideoCompression::JPEG2000, P::UInt12, P::UInt16, false}, 4},
        {"JPEG-LS", Movie{VideoCompression::JPEGLS, P::UInt8, P::UInt8, true}, 4},
        {"JPEG-LS 12-bit planes", Movie{VideoCompression::JPEGLS, P::UInt12, P::UInt16, false}, 4},
        {"PNG", Movie{VideoCompression::PNG, P::UInt8, P::UInt8, true}, 4},
        {"PNG on eight threads", Movie{VideoCompression::PNG, P::UInt8, P::UInt8, true}, 8, 8},
        {"PNG 16-bit from the host's", Movie{VideoCompression::PNG, P::UInt16, P::UInt16Scale32768, true}, 4},
        {"DPX 10-bit from the host's", Movie{VideoCompression::DPX, P::UInt10, P::UInt16Scale32768, true}, 0},
        {"OpenEXR half from float", Movie{VideoCompression::OpenEXR, P::Half, P::Float, true}, 4},
        {"OpenEXR lossy", Movie{VideoCompression::OpenEXR, P::Half, P::Half, false, 60}, 4},
        {"Dirac", Movie{VideoCompression::Dirac, P::UInt8, P::UInt8, true, 60}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int one = -1, many = -1;
        const Bytes single = written(c.movie, 1, &one);
        const Bytes threaded = written(c.movie, c.threads, &many);
        EXPECT_EQ(one, 0);
        EXPECT_EQ(many, c.workers);
        EXPECT_TRUE(SameMovieApartFromIdsAndDates(single, threaded));
    }
    platform::UseSystemClock();
}

// The comparison itself: two writings on one thread agree, and a changed
// sample of a picture is found.
TEST(ThreadedOutputFile, TheComparisonFindsAChangedSample)
{
    Movie m;
    const Bytes first = written(m, 1);
    const Bytes second = written(m, 1);
    EXPECT_TRUE(SameMovieApartFromIdsAndDates(first, second));
    EXPECT_NE(first, second) << "IDs are new at each writing";

    MemoryStream stream(first);
    StoredMovie stored(stream);
    ASSERT_FALSE(stored.pictures.empty());
    const std::vector<QelMxf::UInt8>& picture = stored.pictures[3];
    const auto at = std::search(first.begin(), first.end(), picture.begin(), picture.end());
    ASSERT_NE(at, first.end());
    Bytes changed = first;
    changed[std::size_t(at - first.begin()) + 40] ^= 1;
    EXPECT_FALSE(SameMovieApartFromIdsAndDates(first, changed));
}

// And a changed label is found, though labels are 16 bytes as IDs are: the
// first descriptor's essence container.
TEST(ThreadedOutputFile, TheComparisonFindsAChangedLabel)
{
    const Bytes first = written(Movie{}, 1);
    Bytes changed = first;
    int labels = 0;
    for (const vevido::test::TopKLV& item : vevido::test::ParseKLVs(first)) {
        if (!vevido::test::same_movie::IsLocalSet(item.Key)) continue;
        vevido::test::same_movie::ForEachCommonItem(item.Value, item.Value,
                                                    [&](unsigned tag, std::size_t at, std::size_t length) {
                                                        if (tag != 0x3004 || length != 16) return;
                                                        if (labels++ == 0) changed[item.ValueAt + at + 15] ^= 1;
                                                    });
    }
    ASSERT_GE(labels, 1);
    EXPECT_FALSE(SameMovieApartFromIdsAndDates(first, changed));
}

// And two sets of one writing given one ID, where the other writing gives
// them two: the second set's ID, wherever it stands (its own, and the
// references to it), made the first's. Each of the other's IDs then
// pairs with that one ID, and the two files are not the same on either
// side.
TEST(ThreadedOutputFile, TheComparisonFindsTwoSetsSharingAnId)
{
    const Bytes first = written(Movie{}, 1), second = written(Movie{}, 1);
    ASSERT_TRUE(SameMovieApartFromIdsAndDates(first, second));
    std::vector<Bytes> ids; // the sets' instance IDs, in the order written
    for (const vevido::test::TopKLV& item : vevido::test::ParseKLVs(second)) {
        if (!vevido::test::same_movie::IsLocalSet(item.Key)) continue;
        vevido::test::same_movie::ForEachCommonItem(item.Value, item.Value,
                                                    [&](unsigned tag, std::size_t at, std::size_t length) {
                                                        if (tag != 0x3c0a || length != 16) return;
                                                        const auto from = item.Value.begin() + std::ptrdiff_t(at);
                                                        ids.emplace_back(from, from + 16);
                                                    });
    }
    const auto other = std::find_if(ids.begin(), ids.end(), [&](const Bytes& id) { return id != ids.front(); });
    ASSERT_NE(other, ids.end());
    Bytes shared = second;
    int replaced = 0;
    for (auto at = std::search(shared.begin(), shared.end(), other->begin(), other->end()); at != shared.end();
         at = std::search(at + 16, shared.end(), other->begin(), other->end()), ++replaced)
        std::copy(ids.front().begin(), ids.front().end(), at);
    ASSERT_GE(replaced, 2) << "the set's ID and a reference to it";
    EXPECT_FALSE(SameMovieApartFromIdsAndDates(first, shared));
    EXPECT_FALSE(SameMovieApartFromIdsAndDates(shared, first));
}

// What each call of a render said: "(nothing thrown)" or the words of
// what it threw.
struct Said {
    std::vector<std::string> calls; // in the order made
    std::size_t firstThrown = std::string::npos;

    void add(const std::string& error)
    {
        if (firstThrown == std::string::npos && error != "(nothing thrown)") firstThrown = calls.size();
        calls.push_back(error);
    }
    std::string first() const { return firstThrown == std::string::npos ? "(nothing thrown)" : calls[firstThrown]; }
    // Whether every call from the first that threw threw the same.
    bool sameFromTheFirst() const
    {
        for (std::size_t c = firstThrown; c < calls.size(); ++c)
            if (calls[c] != calls[firstThrown]) return false;
        return true;
    }
};

// A frame whose coding fails stops the output there, whenever its failure
// is met: a later call throws it, its words led by the frame's number (at
// the latest the pushFrame that waits for it, once as many frames are in
// flight as are coded at once), or finish does when no call came after;
// every pushFrame and pushAudio after throws it too; the frames before it
// and their sound are written, in order, and the file is finished as
// usual.
TEST(ThreadedOutputFile, AFailingFrameIsThrownLaterAndStopsTheOutput)
{
    struct Case {
        int threads, frames, failsAt;
    };
    for (const Case& c : {Case{3, 12, 3}, Case{3, 6, 5}, Case{2, 9, 0}}) {
        SCOPED_TRACE("frame " + std::to_string(c.failsAt) + " of " + std::to_string(c.frames));
        PoolThreads pool(c.threads);
        StandInWay way;
        way.failsAt = c.failsAt;
        StandIn standIn(way);
        MemoryStream stream;
        const std::string failure = vevido::FrameLead(c.failsAt) + "frame " + std::to_string(c.failsAt) + " failed";
        {
            OutputFile out(stream, standInHeader(), c.threads);
            ASSERT_EQ(out.codingThreads(), c.threads);
            Said said;
            std::size_t lastFrameCall = 0; // the pushFrame that waits for the failing frame
            for (int f = 0; f < c.frames; ++f) {
                NumberedFrame frame(standInWindow, f);
                if (f == c.failsAt + c.threads) lastFrameCall = said.calls.size();
                said.add(errorOf([&] { out.pushFrame(*frame.buffer); }));
                TestSound sound(stereo, 1920, std::uint64_t(f) * 1920);
                said.add(errorOf([&] { out.pushAudio(*sound.buffer); }));
            }
            const std::string last = errorOf([&] { out.finish(); });
            if (said.firstThrown == std::string::npos) {
                EXPECT_EQ(last, failure) << "thrown by finish";
            } else {
                EXPECT_EQ(said.first(), failure);
                EXPECT_TRUE(said.sameFromTheFirst());
                EXPECT_GT(said.firstThrown, std::size_t(2 * c.failsAt)) << "not before the frame was handed on";
                if (lastFrameCall != 0) {
                    EXPECT_LE(said.firstThrown, lastFrameCall);
                }
                EXPECT_EQ(last, "(nothing thrown)") << "thrown once";
            }
            EXPECT_EQ(out.framesPushed, c.failsAt);
        }
        std::vector<std::int64_t> sound;
        if (c.failsAt == 0) {
            // Nothing was written: the header waits for the first frame.
            EXPECT_THROW(StoredMovie{stream}, QelMxf::BaseExc);
            continue;
        }
        EXPECT_EQ(storedNumbers(stream, &sound), upTo(c.failsAt));
        EXPECT_EQ(sound, std::vector<std::int64_t>(std::size_t(c.failsAt), 1920));
    }
}

// Stopped after a frame failed (the host going away): every later call
// still throws the frame's own failure, and finish closes the file with
// the frames before it.
TEST(ThreadedOutputFile, StoppingAfterAFailureKeepsItsWords)
{
    StandInWay way;
    way.failsAt = 2;
    StandIn standIn(way);
    PoolThreads pool(3);
    MemoryStream stream;
    {
        OutputFile out(stream, standInHeader(), 3);
        std::string first;
        for (int f = 0; f < 12 && first.empty(); ++f) {
            const std::string error = errorOf([&] { pushNumbered(out, f); });
            if (error != "(nothing thrown)") first = error;
        }
        ASSERT_EQ(first, "Frame 2: frame 2 failed");
        out.stopCoding();
        NumberedFrame late(standInWindow, 12);
        EXPECT_EQ(errorOf([&] { out.pushFrame(*late.buffer); }), first);
        TestSound sound(stereo, 1920, 12 * 1920);
        EXPECT_EQ(errorOf([&] { out.pushAudio(*sound.buffer); }), first);
        EXPECT_EQ(errorOf([&] { out.finish(); }), "(nothing thrown)");
    }
    EXPECT_EQ(storedNumbers(stream), upTo(2));
}

// A call made on a thread of its own while work it waits for is held at
// the gate: the gate opens once the call waits (asleep), or has returned.
struct HeldCall {
    bool waited = false;            // slept, or returned, within a time only a hang exceeds
    bool returnedWhileHeld = false; // returned before the gate opened
};

HeldCall callWhileHeld(vevido::test::Gate& gate, const std::function<void()>& call)
{
    std::atomic<long> id{0};
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        id = vevido::test::threadId();
        call();
        returned = true;
    });
    HeldCall held;
    held.waited = vevido::test::eventually([&] { return returned || (id != 0 && vevido::test::threadSleeps(id)); });
    held.returnedWhileHeld = returned;
    gate.release();
    caller.join();
    return held;
}

// Stopped (the host going away) while frames are in flight, each of them
// taken (its pushFrame returned): every one is coded and written, in order,
// as finish would write them, the last held at a gate while the stop waits
// for it. After a failure, so are the frames before the failing one: frame
// 1 is held while frame 2 fails (the task posted as it fails runs once its
// worker is done, the other being held) and the next call throws it. The
// calls after the stop throw; finish closes the file with those frames and
// their sound.
TEST(ThreadedOutputFile, StoppingKeepsEveryFrameTaken)
{
    struct Case {
        const char* name;
        int frames;         // handed on
        int heldFrame;      // held until the stop waits for it
        int failsAt;        // -1: none
        const char* thrown; // by the calls after the stop
    };
    for (const Case& c : {Case{"frames in flight", 4, 3, -1, "Coding was stopped"},
                          Case{"a frame before a failure", 3, 1, 2, "Frame 2: frame 2 failed"}}) {
        SCOPED_TRACE(c.name);
        vevido::test::Gate gate;
        vevido::test::Event met;
        StandInWay way;
        way.gate = &gate;
        way.gatedFrame = c.heldFrame;
        way.failsAt = c.failsAt;
        way.signalAsItFails(met);
        StandIn standIn(way);
        PoolThreads pool(2);
        MemoryStream stream;
        {
            OutputFile out(stream, standInHeader(), 2);
            ASSERT_EQ(out.codingThreads(), 2);
            // The sound first: no frame is whole until its picture comes.
            for (int f = 0; f < c.frames; ++f) {
                TestSound sound(stereo, 1920, std::uint64_t(f) * 1920);
                out.pushAudio(*sound.buffer);
            }
            for (int f = 0; f < c.frames; ++f) {
                NumberedFrame frame(standInWindow, f);
                EXPECT_EQ(errorOf([&] { out.pushFrame(*frame.buffer); }), "(nothing thrown)") << "frame " << f;
            }
            bool failed = true;
            std::string error = c.thrown;
            if (c.failsAt >= 0) {
                failed = met.wait();
                NumberedFrame next(standInWindow, c.frames);
                error = errorOf([&] { out.pushFrame(*next.buffer); });
            }
            const bool held = gate.waitFor(1);

            // The stop: the frame held goes on once the stop waits.
            const HeldCall stop = callWhileHeld(gate, [&] { out.stopCoding(); });
            ASSERT_TRUE(failed);
            ASSERT_TRUE(held);
            EXPECT_EQ(error, c.thrown) << "thrown while frame " << c.heldFrame << " is coded";
            EXPECT_TRUE(stop.waited);
            EXPECT_FALSE(stop.returnedWhileHeld) << "the stop waits for the frame being coded";

            EXPECT_EQ(out.codingThreads(), 0);
            NumberedFrame late(standInWindow, c.frames + 1);
            EXPECT_EQ(errorOf([&] { out.pushFrame(*late.buffer); }), c.thrown);
            TestSound sound(stereo, 1920, std::uint64_t(c.frames + 1) * 1920);
            EXPECT_EQ(errorOf([&] { out.pushAudio(*sound.buffer); }), c.thrown);
            EXPECT_EQ(errorOf([&] { out.finish(); }), "(nothing thrown)");
        }
        const int kept = c.failsAt >= 0 ? c.failsAt : c.frames;
        std::vector<std::int64_t> sound;
        EXPECT_EQ(storedNumbers(stream, &sound), upTo(kept));
        EXPECT_EQ(sound, std::vector<std::int64_t>(std::size_t(kept), 1920));
    }
}

// Stopped (the host going away) while a frame in flight fails: frame 2 is
// held until the stop waits for it, then fails. The stop throws nothing;
// the failure it met is thrown once, by the first call after it, else by
// finish, however often the host stops. Frames 0 and 1 and their sound are
// written by the stop and kept by finish, which closes the file.
TEST(ThreadedOutputFile, AFailureTheStopMetIsThrownOnce)
{
    struct Case {
        const char* name;
        bool stopsTwice;
        bool callsAfter; // a pushFrame and a pushAudio before finish
    };
    const std::string failure = "Frame 2: frame 2 failed";
    const std::string none = "(nothing thrown)";
    for (const Case& c :
         {Case{"then ended", false, false}, Case{"then a call", false, true},
          Case{"stopped twice, then ended", true, false}, Case{"stopped twice, then a call", true, true}}) {
        SCOPED_TRACE(c.name);
        vevido::test::Gate gate;
        StandInWay way;
        way.gate = &gate;
        way.gatedFrame = 2;
        way.failsAt = 2;
        StandIn standIn(way);
        PoolThreads pool(3);
        MemoryStream stream;
        Bytes cut;
        {
            OutputFile out(stream, standInHeader(), 3);
            ASSERT_EQ(out.codingThreads(), 3);
            // The sound first: no frame is whole until its picture comes.
            for (int f = 0; f < 3; ++f) {
                TestSound sound(stereo, 1920, std::uint64_t(f) * 1920);
                out.pushAudio(*sound.buffer);
            }
            for (int f = 0; f < 3; ++f) {
                NumberedFrame frame(standInWindow, f);
                EXPECT_EQ(errorOf([&] { out.pushFrame(*frame.buffer); }), none) << "frame " << f;
            }
            const bool held = gate.waitFor(1);
            std::string stopped;
            const HeldCall stop = callWhileHeld(gate, [&] { stopped = errorOf([&] { out.stopCoding(); }); });
            ASSERT_TRUE(held);
            EXPECT_TRUE(stop.waited);
            EXPECT_FALSE(stop.returnedWhileHeld) << "the stop waits for the frame failing";
            EXPECT_EQ(stopped, none);
            cut = stream.Data;
            if (c.stopsTwice) {
                EXPECT_EQ(errorOf([&] { out.stopCoding(); }), none);
            }
            if (c.callsAfter) {
                NumberedFrame late(standInWindow, 3);
                EXPECT_EQ(errorOf([&] { out.pushFrame(*late.buffer); }), failure);
                TestSound sound(stereo, 1920, 3 * 1920);
                EXPECT_EQ(errorOf([&] { out.pushAudio(*sound.buffer); }), failure);
            }
            EXPECT_EQ(errorOf([&] { out.finish(); }), c.callsAfter ? none : failure);
            EXPECT_EQ(errorOf([&] { out.finish(); }), none) << "finish runs once";
        }
        Bytes closed = stream.Data;
        EXPECT_LT(cut.size(), closed.size()) << "no footer at the stop";
        for (const Bytes* bytes : {&cut, &closed}) {
            SCOPED_TRACE(bytes == &cut ? "stopped" : "finished");
            MemoryStream left(*bytes);
            std::vector<std::int64_t> sound;
            EXPECT_EQ(storedNumbers(left, &sound), upTo(2));
            EXPECT_EQ(sound, std::vector<std::int64_t>(2, 1920));
        }
    }
}

// What a stopped output left in its stream (the file still open, or
// closed): the frame numbers stored, the samples each frame's sound holds,
// and the sound read back, channel after channel; or why it cannot be read.
struct LeftByStop {
    std::vector<int> numbers;
    std::vector<std::int64_t> soundSizes;
    std::vector<std::vector<std::int16_t>> sound;
    std::string error;
};

LeftByStop leftByStop(const Bytes& bytes, std::uint64_t samples)
{
    LeftByStop left;
    left.error = errorOf([&] {
        MemoryStream stored(bytes);
        left.numbers = storedNumbers(stored, &left.soundSizes);
        MemoryStream read(bytes);
        InputFile in(read);
        SoundSink sink(stereo, std::size_t(samples));
        in.readAudio(samples, *sink.buffer);
        left.sound = sink.planes;
    });
    return left;
}

// Stopped (the host going away) after k frames at 29.97 frames a second,
// each frame then its sound, the host's sound floor(k × 1601.6) samples in
// all: one short of the frames' share (round(k × 1601.6)) after one frame
// and after three. Every frame taken is written, in order, with the sound
// given for it, the sample short of the last frame silent; the file is
// left open (cut: no footer), and finish closes it with the same frames.
// Whether the frames are coded side by side, in turn by a codec that holds
// them back or yields them a frame late, or within pushFrame (written
// behind it, or there on one thread). Every call after the stop throws,
// so that no sound lands after the silence.
TEST(ThreadedOutputFile, AStopWritesEveryFrameTakenWithItsSound)
{
    struct Case {
        const char* name;
        FrameCoding coding;
        bool holds, lags;
        int threads;
    };
    const Case cases[] = {
        {"side by side", FrameCoding::Apart, false, false, 3},
        {"in turn, held back", FrameCoding::InTurn, true, false, 3},
        {"in turn, a frame late", FrameCoding::InTurn, false, true, 3},
        {"on the caller's thread, written behind", FrameCoding::OnCaller, false, false, 3},
        {"on one thread", FrameCoding::Apart, false, false, 1},
        {"on one thread, held back", FrameCoding::InTurn, true, false, 1},
    };
    const Header header = movieHeader(standInWindow, VideoCompression::PNG, {"R", "G", "B"}, P::UInt8, stereo,
                                      SampleType::Int16, Rational(30000, 1001));
    for (const Case& c : cases) {
        for (int k = 1; k <= 4; ++k) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(k) + " frames");
            StandInWay way;
            way.coding = c.coding;
            way.holds = c.holds;
            way.lags = c.lags;
            StandIn standIn(way);
            PoolThreads pool(c.threads);
            MemoryStream stream;
            const auto given = vevido::test::soundGivenBefore;
            const auto shared = vevido::test::soundSharedBefore;
            Bytes cut, closed;
            {
                OutputFile out(stream, header, c.threads);
                for (int f = 0; f < k; ++f) {
                    NumberedFrame frame(standInWindow, f);
                    out.pushFrame(*frame.buffer);
                    TestSound sound(stereo, std::size_t(given(f + 1) - given(f)), given(f));
                    out.pushAudio(*sound.buffer);
                }
                out.stopCoding();
                cut = stream.Data;
                NumberedFrame late(standInWindow, k);
                EXPECT_EQ(errorOf([&] { out.pushFrame(*late.buffer); }), "Coding was stopped");
                TestSound sound(stereo, 1, given(k));
                EXPECT_EQ(errorOf([&] { out.pushAudio(*sound.buffer); }), "Coding was stopped");
                EXPECT_EQ(errorOf([&] { out.finish(); }), "(nothing thrown)");
                closed = stream.Data;
            }
            std::vector<std::int64_t> sizes;
            for (int f = 0; f < k; ++f) sizes.push_back(std::int64_t(shared(f + 1) - shared(f)));
            for (const Bytes* bytes : {&cut, &closed}) {
                SCOPED_TRACE(bytes == &cut ? "stopped" : "finished");
                const LeftByStop left = leftByStop(*bytes, shared(k));
                EXPECT_EQ(left.error, "(nothing thrown)");
                if (left.error != "(nothing thrown)") continue;
                EXPECT_EQ(left.numbers, upTo(k));
                EXPECT_EQ(left.soundSizes, sizes);
                for (int ch = 0; ch < 2; ++ch) {
                    // The first sample that is neither the one given nor, past
                    // them, silence; -1 for none.
                    std::int64_t wrong = -1;
                    for (std::uint64_t i = 0; i < shared(k) && wrong < 0; ++i)
                        if (left.sound[std::size_t(ch)][i] != (i < given(k) ? soundPattern(ch, i) : 0))
                            wrong = std::int64_t(i);
                    EXPECT_EQ(wrong, -1) << "channel " << ch;
                }
            }
            EXPECT_LT(cut.size(), closed.size()) << "no footer at the stop";
        }
    }
}

// Codecs made alike coding frames side by side are each told the place in
// the stream of the frame they code (a Dirac stream numbers its pictures):
// with frame 0 held in the first codec, frame 1 goes to a second one,
// which has coded nothing before, yet gives place 1; every frame after,
// on either codec, gives its own place.
TEST(ThreadedOutputFile, EachCodecIsToldItsFramesPlace)
{
    vevido::test::Gate gate;
    vevido::test::Event second;
    StandInWay way;
    way.numbersItself = true;
    way.gate = &gate;
    way.gatedFrame = 0;
    way.compressing = [&second](int n) {
        if (n == 1) second.signal();
    };
    StandIn standIn(way);
    PoolThreads pool(2);
    MemoryStream stream;
    {
        OutputFile out(stream, standInHeader(), 2);
        ASSERT_EQ(out.codingThreads(), 2);
        pushNumbered(out, 0);
        pushNumbered(out, 1);
        const bool held = gate.waitFor(1);
        const bool begun = second.wait(); // while frame 0 holds the first codec
        gate.release();
        ASSERT_TRUE(held);
        ASSERT_TRUE(begun);
        for (int f = 2; f < 8; ++f) pushNumbered(out, f);
        out.finish();
        EXPECT_EQ(standIn.made, 2);
    }
    EXPECT_EQ(storedNumbers(stream), upTo(8));
}

// A codec that says it codes frames apart, yet yields no chunk for a frame,
// or two: the frames coded beside it cannot be put in their places. The
// output stops at that frame, thrown by a later call as a failing frame
// is; the frames before it are written, in order.
TEST(ThreadedOutputFile, AFrameCodedApartYieldsOneChunk)
{
    for (int chunks : {0, 2}) {
        SCOPED_TRACE(std::to_string(chunks) + " chunks");
        StandInWay way;
        way.oddFrame = 3;
        way.oddChunks = chunks;
        StandIn standIn(way);
        PoolThreads pool(3);
        MemoryStream stream;
        std::string first;
        {
            OutputFile out(stream, standInHeader(), 3);
            ASSERT_EQ(out.codingThreads(), 3);
            for (int f = 0; f < 12; ++f) {
                const std::string error = errorOf([&] { pushNumbered(out, f); });
                if (first.empty() && error != "(nothing thrown)") first = error;
            }
            const std::string last = errorOf([&] { out.finish(); });
            if (first.empty()) first = last;
        }
        EXPECT_EQ(first, "Frame 3: Codec did not yield every frame");
        std::vector<std::int64_t> sound;
        EXPECT_EQ(storedNumbers(stream, &sound), upTo(3));
        EXPECT_EQ(sound, std::vector<std::int64_t>(3, 1920));
    }
}

// One rule, whatever the timing: a frame's failure, once met, is thrown by
// the next call, though a frame before it is still being coded; and of two
// frames failing side by side, the words name the earlier, whichever failed
// first. A frame is held while another fails on the other worker (where
// the held one is the later, the other fails only once it is held); a task
// posted as that one fails runs once its worker is done with its job (the
// other is held), and tells the failure met. The next call (a sound
// chunk's) throws it at once, waiting for nothing, the held frame still
// being coded; or, where the held frame fails too, it is let go and fails
// before the call, which names the earlier. So does every pushFrame after,
// and no frame after those two is coded; the frames before the one named
// are written by finish.
TEST(ThreadedOutputFile, AFailureIsThrownByTheNextCall)
{
    struct Case {
        const char* name;
        int held, fails;
        bool heldFails; // the held frame fails too, let go before the call
        int named;
    };
    for (const Case& c : {Case{"a frame before it being coded", 0, 1, false, 1},
                          Case{"two frames failing, the later first", 3, 4, true, 3},
                          Case{"two frames failing, the earlier first", 4, 3, true, 3}}) {
        SCOPED_TRACE(c.name);
        vevido::test::Gate gate;
        vevido::test::Event met;
        std::atomic<int> codedAfter{0};
        StandInWay way;
        way.failsAt = c.fails;
        way.alsoFailsAt = c.heldFails ? c.held : -1;
        way.gate = &gate;
        way.gatedFrame = c.held;
        way.codedAfterFailure = &codedAfter;
        way.signalAsItFails(met);
        if (c.held > c.fails)
            way.compressing = [&gate, &c](int n) {
                if (n == c.fails) gate.waitFor(1);
            };
        StandIn standIn(way);
        PoolThreads pool(2);
        MemoryStream stream;
        const std::string thrown = vevido::FrameLead(c.named) + "frame " + std::to_string(c.named) + " failed";
        const int last = std::max(c.held, c.fails);
        {
            OutputFile out(stream, standInHeader(), 2);
            ASSERT_EQ(out.codingThreads(), 2);
            for (int f = 0; f <= last; ++f) {
                NumberedFrame frame(standInWindow, f);
                EXPECT_EQ(errorOf([&] { out.pushFrame(*frame.buffer); }), "(nothing thrown)") << "frame " << f;
            }
            const bool failed = met.wait();
            const bool held = gate.waitFor(1);
            if (c.heldFails) {
                gate.release();
                vevido::Workers::process().waitIdle(); // the held frame failed too
            }
            TestSound sound(stereo, 1920, 0);
            const std::string error = errorOf([&] { out.pushAudio(*sound.buffer); });
            gate.release();
            ASSERT_TRUE(failed);
            EXPECT_TRUE(held) << "frame " << c.held << " still being coded";
            EXPECT_EQ(error, thrown);
            NumberedFrame next(standInWindow, last + 1);
            EXPECT_EQ(errorOf([&] { out.pushFrame(*next.buffer); }), thrown);
            EXPECT_EQ(errorOf([&] { out.finish(); }), "(nothing thrown)") << "thrown once";
        }
        // Only a held frame after the failing one had begun.
        EXPECT_EQ(codedAfter.load(), c.held > c.fails ? 1 : 0);
        EXPECT_EQ(storedNumbers(stream), upTo(c.named));
    }
}

// A codec coded in turn that yields each frame's chunk a frame late,
// stopped with frames in flight: they are coded and written, each yielding
// the chunk of the frame before it, and the chunk the codec still holds
// comes at the flush, in its place: every frame is written, in order.
TEST(ThreadedOutputFile, StoppedWhileALateCodecHoldsAFrame)
{
    vevido::test::Gate gate;
    StandInWay way;
    way.coding = FrameCoding::InTurn;
    way.lags = true;
    way.gate = &gate;
    way.gatedFrame = 7;
    StandIn standIn(way);
    PoolThreads pool(3);
    MemoryStream stream;
    {
        OutputFile out(stream, standInHeader(), 3);
        ASSERT_EQ(out.codingThreads(), 1);
        for (int f = 0; f < 8; ++f) pushNumbered(out, f);
        // Frame 7 is being coded, yielding frame 6's chunk into its job.
        const bool held = gate.waitFor(1);
        gate.release();
        ASSERT_TRUE(held);
        out.stopCoding();
        EXPECT_EQ(errorOf([&] { out.finish(); }), "(nothing thrown)");
    }
    EXPECT_EQ(storedNumbers(stream), upTo(8));
}

// The same codec, its writes refused (a full disk): the frame it yielded
// last went with the job that held it, whose write was refused, so the
// flush must not put the chunk the codec still holds into that frame's
// place; the video stops at the chunks written, the frames the file holds.
// The sound comes first, so that each frame's write comes with its picture.
TEST(ThreadedOutputFile, ALateCodecWhoseWritesAreRefused)
{
    StandInWay way;
    way.coding = FrameCoding::InTurn;
    way.lags = true;
    StandIn standIn(way);
    PoolThreads pool(3);
    FullDisk disk;
    disk.WritesAllowed = 40000;
    Int32 pushed = -1;
    {
        OutputFile out(disk, standInHeader(), 3);
        ASSERT_EQ(out.codingThreads(), 1);
        for (int f = 0; f < 12; ++f) {
            TestSound sound(stereo, 1920, std::uint64_t(f) * 1920);
            out.pushAudio(*sound.buffer);
        }
        std::string first;
        for (int f = 0; f < 12; ++f) {
            NumberedFrame frame(standInWindow, f);
            const std::string error = errorOf([&] { out.pushFrame(*frame.buffer); });
            if (first.empty() && error != "(nothing thrown)") first = error;
        }
        const std::string last = errorOf([&] { out.finish(); });
        if (first.empty()) first = last;
        EXPECT_NE(first.find("Error writing file"), std::string::npos) << first;
        pushed = out.framesPushed;
    }
    MemoryStream cut(disk.Data);
    InputFile in(cut);
    EXPECT_GE(in.header.duration(), 1);
    EXPECT_EQ(pushed, in.header.duration());
    MemoryStream again(disk.Data);
    EXPECT_EQ(storedNumbers(again), upTo(int(in.header.duration())));
}

// A stream that refuses writes (a full disk that stays full) stops the
// output at the frame it refused: thrown by the call that wrote, or by a
// later one, or by finish, naming the frame with threads; the bytes
// written are those one thread writes before the same refusal, and the
// whole frames in them, those before the frame named, read back. Pictures
// coded on workers (PNG) and on the caller's thread, written behind it
// (DPX).
TEST(ThreadedOutputFile, AFullDiskStopsTheOutput)
{
    platform::SetClock(1300000000); // the DPX frames' creation time
    for (VideoCompression compression : {VideoCompression::PNG, VideoCompression::DPX}) {
        SCOPED_TRACE(compression == VideoCompression::PNG ? "PNG" : "DPX");
        Movie m;
        m.compression = compression;
        m.window = box(0, 0, 63, 47);
        m.frames = 16;
        std::vector<Bytes> files;
        long long failedAt = -1;
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            PoolThreads pool(threads);
            FullDisk disk;
            disk.WritesAllowed = 80000; // some eight frames of PNG and their sound, three of DPX
            {
                OutputFile out(disk, headerOf(m), threads);
                std::string first;
                for (int f = 0; f < m.frames; ++f) {
                    const std::string error = errorOf([&] { pushFrameAndSound(out, m, f); });
                    if (first.empty() && error != "(nothing thrown)") {
                        first = error;
                    } else if (!first.empty() && threads > 1) {
                        // Stopped: the picture is refused, not only the sound.
                        HostFrame frame(m.window, m.given, f);
                        EXPECT_EQ(errorOf([&] { out.pushFrame(*frame.buffer); }), first) << "frame " << f;
                    }
                }
                const std::string last = errorOf([&] { out.finish(); });
                if (first.empty()) first = last;
                if (threads == 1) {
                    EXPECT_EQ(first, "Error writing file");
                } else {
                    failedAt = vevido::LeadingFrame(first);
                    EXPECT_EQ(first, vevido::FrameLead(failedAt) + "Error writing file");
                }
                EXPECT_EQ(last, "Error writing file") << "the footer cannot be written either";
            }
            files.push_back(disk.Data);

            MemoryStream cut(disk.Data);
            InputFile in(cut);
            EXPECT_GE(in.header.duration(), 1);
            EXPECT_LT(in.header.duration(), m.frames);
            if (threads > 1) {
                EXPECT_EQ(in.header.duration(), failedAt) << "the frames before the one named";
            }
            ChannelList wanted;
            for (const std::string& name : rgba) wanted.insert(name.c_str(), Channel(P::UInt8));
            for (int f = 0; f < in.header.duration(); ++f) {
                vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(m.window, wanted);
                in.getFrame(f, *frame);
                EXPECT_TRUE(holdsPattern(*frame, rgba, P::UInt8, f)) << "frame " << f;
            }
        }
        EXPECT_TRUE(SameMovieApartFromIdsAndDates(files[0], files[1]));
    }
    platform::UseSystemClock();
}

// A stream whose writes, once it is shut, wait at a gate, but for those
// from the thread that made it, which are counted.
struct GatedStream : MemoryStream {
    vevido::test::Gate gate;
    std::atomic<bool> shut{false};
    std::atomic<int> callersWrites{0};
    const std::thread::id caller = std::this_thread::get_id();

    QelMxf::Int64 write(const QelMxf::UInt8* buffer, std::size_t count) override
    {
        if (shut && std::this_thread::get_id() == caller)
            ++callersWrites;
        else if (shut)
            gate.pass();
        return MemoryStream::write(buffer, count);
    }
};

// Pictures coded on the caller's thread with threads are written behind
// it: a frame and its sound handed on, the calls return while the frame is
// written on the pool, and the frames after it follow it in order.
TEST(ThreadedOutputFile, PicturesCodedOnTheCallersThreadAreWrittenBehindIt)
{
    StandInWay onCaller;
    onCaller.coding = FrameCoding::OnCaller;
    StandIn standIn(onCaller);
    PoolThreads pool(2);
    GatedStream stream;
    {
        OutputFile out(stream, standInHeader(), 2);
        EXPECT_EQ(out.codingThreads(), 0);
        stream.shut = true;
        pushNumbered(out, 0); // whole with its sound: written now
        const bool held = stream.callersWrites == 0 && stream.gate.waitFor(1);
        stream.shut = false;
        stream.gate.release();
        EXPECT_TRUE(held) << "frame 0 written on the pool, the calls returned";
        EXPECT_EQ(stream.callersWrites, 0);
        for (int f = 1; f < 8; ++f) pushNumbered(out, f);
        out.finish();
    }
    EXPECT_EQ(storedNumbers(stream), upTo(8));

    // Stopped (the host going away) while every thread of the pool is
    // busy: the frame handed on last was added, and is written all the
    // same; later ones are refused, as in every mode.
    MemoryStream other;
    OutputFile out(other, standInHeader(), 2);
    for (int f = 0; f < 3; ++f) pushNumbered(out, f);
    vevido::test::Gate busy;
    for (int t = 0; t < 2; ++t) EXPECT_TRUE(vevido::Workers::process().post([&busy] { busy.pass(); }));
    const bool occupied = busy.waitFor(2);
    pushNumbered(out, 3);
    out.stopCoding();
    busy.release();
    ASSERT_TRUE(occupied);
    EXPECT_EQ(errorOf([&] { pushNumbered(out, 4); }), "Coding was stopped");
    out.finish();
    EXPECT_EQ(storedNumbers(other), upTo(4));
}

// The pictures ahead of the sound: the writes happen as the sound comes,
// and the one refused there stops the output as well: every pushFrame and
// pushAudio after throws it; the whole frames before it read back.
TEST(ThreadedOutputFile, AWriteRefusedForTheSoundStopsTheOutput)
{
    StandIn standIn(StandInWay{});
    PoolThreads pool(3);
    FullDisk disk;
    disk.WritesAllowed = 40000;
    long long failedAt = -1;
    {
        OutputFile out(disk, standInHeader(), 3);
        for (int f = 0; f < 12; ++f) {
            NumberedFrame frame(standInWindow, f);
            out.pushFrame(*frame.buffer); // no frame is whole without its sound: nothing written
        }
        std::string first;
        for (int f = 0; f < 12; ++f) {
            TestSound sound(stereo, 1920, std::uint64_t(f) * 1920);
            const std::string error = errorOf([&] { out.pushAudio(*sound.buffer); });
            if (first.empty() && error != "(nothing thrown)") {
                first = error;
            } else if (!first.empty()) {
                EXPECT_EQ(error, first) << "sound of frame " << f;
            }
        }
        failedAt = vevido::LeadingFrame(first);
        EXPECT_EQ(first, vevido::FrameLead(failedAt) + "Error writing file");
        // Stopped at the frame whose write was refused.
        EXPECT_EQ(out.framesPushed, failedAt);
        NumberedFrame late(standInWindow, 12);
        EXPECT_EQ(errorOf([&] { out.pushFrame(*late.buffer); }), first);
        EXPECT_EQ(errorOf([&] { out.finish(); }), "Error writing file") << "nor the footer";
    }
    MemoryStream cut(disk.Data);
    InputFile in(cut);
    EXPECT_GE(in.header.duration(), 1);
    EXPECT_EQ(in.header.duration(), failedAt);
    MemoryStream again(disk.Data);
    EXPECT_EQ(storedNumbers(again), upTo(int(in.header.duration())));
}

// A write refused behind the caller (a disk that fills) stops the output
// at the next call, whatever it is: once the refusal has come (the pool
// idle after a call, the disk full), the next pushFrame throws it, naming
// the frame refused, and codes nothing: neither a frame coded on the
// caller's thread (before its own write would meet the refusal) nor one
// coded side by side. The frames before the one named read back.
TEST(ThreadedOutputFile, AWriteRefusedBehindTheCallerStopsTheNextCall)
{
    for (FrameCoding coding : {FrameCoding::OnCaller, FrameCoding::Apart}) {
        SCOPED_TRACE(coding == FrameCoding::Apart ? "side by side" : "on the caller's thread");
        std::atomic<int> coded{0};
        StandInWay way;
        way.coding = coding;
        way.compressing = [&coded](int) { ++coded; };
        StandIn standIn(way);
        PoolThreads pool(3);
        FullDisk disk;
        disk.WritesAllowed = 40000;
        long long named = -1;
        {
            OutputFile out(disk, standInHeader(), 3);
            int f = 0;
            for (; f < 256 && !disk.full; ++f) {
                NumberedFrame frame(standInWindow, f);
                ASSERT_EQ(errorOf([&] { out.pushFrame(*frame.buffer); }), "(nothing thrown)") << "frame " << f;
                vevido::Workers::process().waitIdle();
                if (disk.full) break;
                TestSound sound(stereo, 1920, std::uint64_t(f) * 1920);
                ASSERT_EQ(errorOf([&] { out.pushAudio(*sound.buffer); }), "(nothing thrown)") << "sound of frame " << f;
                vevido::Workers::process().waitIdle();
            }
            ASSERT_TRUE(disk.full);
            const int codedBefore = coded;
            NumberedFrame next(standInWindow, f + 1);
            const std::string error = errorOf([&] { out.pushFrame(*next.buffer); });
            named = vevido::LeadingFrame(error);
            EXPECT_EQ(error, vevido::FrameLead(named) + "Error writing file");
            EXPECT_LE(named, f);
            EXPECT_EQ(coded.load(), codedBefore) << "no frame coded after the refusal";
            EXPECT_EQ(errorOf([&] { out.finish(); }), "Error writing file") << "nor the footer";
        }
        MemoryStream cut(disk.Data);
        InputFile in(cut);
        EXPECT_EQ(in.header.duration(), named);
    }
}

// A stream whose writes, once armed, wait at a gate and are then refused
// (a disk that fills while a write is under way).
struct FillingDisk : MemoryStream {
    vevido::test::Gate gate;
    std::atomic<bool> armed{false};
    QelMxf::Int64 write(const QelMxf::UInt8* buffer, std::size_t count) override
    {
        if (!armed) return MemoryStream::write(buffer, count);
        gate.pass();
        return -1;
    }
};

// The output stops counting the frames written only once the writes under
// way have ended: frame 2 fails while the write of frames 0 and 1 waits
// (the task posted as frame 2 fails runs once its worker is done, the
// other being held by the write). The next call waits for that write,
// which is refused: the output stops at frame 0, and says so; no frame is
// written. Frame 0 is held until frame 1 is handed on, so that both are
// taken back, and written, together.
TEST(ThreadedOutputFile, StoppedOnceTheWritesUnderWayHaveEnded)
{
    vevido::test::Gate gate;
    vevido::test::Event met;
    StandInWay way;
    way.gate = &gate;
    way.gatedFrame = 0;
    way.failsAt = 2;
    way.signalAsItFails(met);
    StandIn standIn(way);
    PoolThreads pool(2);
    FillingDisk disk;
    {
        OutputFile out(disk, standInHeader(), 2);
        // The sound first: no frame is whole, nothing is written yet.
        for (int f = 0; f < 3; ++f) {
            TestSound sound(stereo, 1920, std::uint64_t(f) * 1920);
            out.pushAudio(*sound.buffer);
        }
        for (int f = 0; f < 2; ++f) {
            NumberedFrame frame(standInWindow, f);
            out.pushFrame(*frame.buffer);
        }
        const bool held = gate.waitFor(1);
        gate.release();
        ASSERT_TRUE(held);
        vevido::Workers::process().waitIdle(); // frames 0 and 1 coded
        disk.armed = true;
        NumberedFrame third(standInWindow, 2);
        out.pushFrame(*third.buffer); // frames 0 and 1 to the writer, held; frame 2 on, failing
        const bool failed = met.wait();
        const bool writing = disk.gate.waitFor(1);

        // The next call: it returns, or waits for the write, which is then
        // let go.
        std::string error;
        const HeldCall next = callWhileHeld(disk.gate, [&] {
            NumberedFrame fourth(standInWindow, 3);
            error = errorOf([&] { out.pushFrame(*fourth.buffer); });
        });
        ASSERT_TRUE(failed);
        ASSERT_TRUE(writing);
        EXPECT_TRUE(next.waited);
        EXPECT_EQ(error, "Frame 0: Error writing file");
        EXPECT_EQ(out.framesPushed, 0);
        EXPECT_EQ(errorOf([&] { out.finish(); }), "Error writing file") << "nor the footer";
    }
}

// A codec that holds frames back codes the frames in turn on one worker:
// in order, the held ones written by finish; one better left on the
// caller's thread codes them there.
TEST(ThreadedOutputFile, CodecsThatCannotCodeApart)
{
    struct Case {
        const char* name;
        StandInWay way;
        int made;    // codecs created
        int workers;
    };
    StandInWay holds;
    holds.coding = FrameCoding::InTurn;
    holds.holds = true;
    StandInWay onCaller;
    onCaller.coding = FrameCoding::OnCaller;
    PoolThreads pool(4);
    for (const Case& c : {Case{"holds frames back", holds, 1, 1}, Case{"on the caller's thread", onCaller, 1, 0}}) {
        SCOPED_TRACE(c.name);
        StandIn standIn(c.way);
        MemoryStream stream;
        {
            OutputFile out(stream, standInHeader(), 4);
            EXPECT_EQ(out.codingThreads(), c.workers);
            EXPECT_EQ(standIn.made, c.made);
            for (int f = 0; f < 10; ++f) pushNumbered(out, f);
            out.finish();
        }
        EXPECT_EQ(storedNumbers(stream), upTo(10));
    }
}

// A render of 20 numbered frames, on a host thread of its own, while each
// frame's coding is held at a gate: once the host waits in a pushFrame
// (asleep) with at least atLeast frames handed on and held, the frames
// handed on, those held, and what the process's budget holds then; the
// frames stored in the end.
struct HeldRender {
    int handed = 0;
    int held = 0;
    QelMxf::UInt64 budgetHeld = 0;
    std::vector<int> stored;
};

HeldRender heldRender(int threads, StandInWay way, int atLeast)
{
    vevido::test::Gate gate;
    way.gate = &gate;
    StandIn standIn(way);
    MemoryStream stream;
    HeldRender r;
    {
        OutputFile out(stream, standInHeader(), threads);
        std::atomic<int> handed{0};
        std::atomic<long> id{0};
        std::atomic<bool> done{false};
        std::thread host([&] {
            id = vevido::test::threadId();
            for (int f = 0; f < 20; ++f) {
                pushNumbered(out, f);
                ++handed;
            }
            done = true;
        });
        // Frames are handed on until at least atLeast are, all held, and
        // the host sleeps waiting.
        const bool waits = vevido::test::eventually([&] {
            if (done) return true;
            std::lock_guard<std::mutex> guard(gate.lock);
            return handed >= atLeast && gate.waiting >= atLeast && vevido::test::threadSleeps(id);
        });
        const bool waited = !done;
        r.handed = handed;
        r.budgetHeld = AheadBudget::process().held();
        {
            std::lock_guard<std::mutex> guard(gate.lock);
            r.held = gate.waiting;
        }
        gate.release();
        host.join();
        EXPECT_TRUE(waits);
        EXPECT_TRUE(waited) << "the host never waited";
        out.finish();
    }
    r.stored = storedNumbers(stream);
    return r;
}

// A member of the process's budget that holds nothing and gives nothing.
struct IdleMember : AheadBudget::Member {
    void yieldAbove(QelMxf::UInt64) noexcept override {}
    void decodeAtMost(std::size_t) noexcept override {}
};

// No more frames are in flight than are coded at once: as many as the
// pool's threads, whatever the threads asked for (sixteen of sixteen here;
// three of a pool of three); with them all held, the host waits in its
// next pushFrame, the frames handed on all being coded, each counted in
// the process's budget. Within a budget of two and a half frames (what the
// stand-in says coding one takes), two are in flight on a pool of four;
// within twice that shared with another member, two on a pool of sixteen;
// within a budget smaller than a frame, one still goes, beyond it. The
// frames are written in order, and the budget gets its bytes back.
TEST(ThreadedOutputFile, FramesInFlightAreBounded)
{
    {
        PoolThreads pool(3);
        StandIn standIn(StandInWay{});
        MemoryStream stream;
        OutputFile out(stream, standInHeader(), 16);
        EXPECT_EQ(out.codingThreads(), 3);
    }
    AheadBudget& budget = AheadBudget::process();
    const QelMxf::UInt64 coding = 1 << 20;
    StandInWay way;
    way.codingBytes = coding;
    struct Case {
        const char* name;
        int pool;
        QelMxf::UInt64 budget;
        bool shared; // with another member of the budget, holding nothing
        int inFlight;
    };
    for (const Case& c : {Case{"the pool's threads", 16, 64 * coding, false, 16},
                          Case{"two frames in the budget", 4, 5 * coding / 2, false, 2},
                          Case{"two frames in its share of the budget", 16, 5 * coding, true, 2},
                          Case{"less than a frame in the budget", 4, coding / 2, false, 1}}) {
        SCOPED_TRACE(c.name);
        PoolThreads pool(c.pool);
        BudgetOf limit(c.budget);
        IdleMember other;
        if (c.shared) budget.join(other);
        const HeldRender r = heldRender(16, way, c.inFlight);
        if (c.shared) budget.leave(other);
        EXPECT_EQ(r.handed, c.inFlight);
        EXPECT_EQ(r.held, c.inFlight) << "every frame handed on being coded";
        EXPECT_GE(r.budgetHeld, QelMxf::UInt64(c.inFlight) * coding);
        EXPECT_LT(r.budgetHeld, QelMxf::UInt64(c.inFlight + 1) * coding);
        if (c.inFlight > 1) {
            EXPECT_LE(budget.mostHeld(), c.budget);
        }
        EXPECT_EQ(r.stored, upTo(20));
        EXPECT_EQ(budget.held(), 0u) << "given back";
    }
}

// With every thread of the pool busy elsewhere, the host hands on as many
// frames as are coded at once, then, before another, codes the oldest
// itself.
TEST(ThreadedOutputFile, AHostWithoutThreadsCodesTheOldestItself)
{
    PoolThreads pool(4);
    vevido::test::Gate busy;
    for (int t = 0; t < 4; ++t) ASSERT_TRUE(vevido::Workers::process().post([&] { busy.pass(); }));
    const bool held = busy.waitFor(4);
    std::thread::id host;
    int handed = 0;
    int handedAtFirstOwn = -1; // frames handed on when the host first coded one
    StandInWay way;
    way.compressing = [&](int) {
        if (std::this_thread::get_id() == host && handedAtFirstOwn < 0) handedAtFirstOwn = handed;
    };
    StandIn standIn(way);
    MemoryStream stream;
    OutputFile out(stream, standInHeader(), 16);
    EXPECT_EQ(out.codingThreads(), 4);
    std::thread pushing([&] {
        host = std::this_thread::get_id();
        for (int f = 0; f < 20; ++f) {
            pushNumbered(out, f);
            ++handed;
        }
    });
    pushing.join();
    busy.release();
    ASSERT_TRUE(held);
    out.finish();
    EXPECT_EQ(handedAtFirstOwn, 4);
    EXPECT_EQ(storedNumbers(stream), upTo(20));
}

// An export coding side by side and a movie decoding ahead in one process
// share its threads and its budget of bytes (four of the larger frames):
// drawn and exported by turns, each takes half the pool, neither holds
// more than the budget, both make progress (frames ahead, frames in
// flight), every frame drawn is one thread's, the file exported the one a
// thread writes; once the export is finished and the movie closed, the
// budget has every byte back.
TEST(ThreadedOutputFile, TheBudgetIsSharedWithDecodingAhead)
{
    Movie shown;
    shown.compression = VideoCompression::PNG;
    shown.window = box(0, 0, 63, 47);
    shown.frames = 16;
    Movie exported = shown;
    exported.compression = VideoCompression::JPEGLS;
    const Bytes movie = written(shown, 1);
    const Bytes alone = written(exported, 1);

    PoolThreads pool(4);
    AheadBudget& budget = AheadBudget::process();
    // What a frame of either holds: the export's measured alone, the
    // movie's a picture and its stored bytes (the file at most).
    QelMxf::UInt64 exportFrame = 0;
    {
        MemoryStream scratch;
        OutputFile out(scratch, headerOf(exported), 4);
        HostFrame frame(exported.window, exported.given, 0);
        out.pushFrame(*frame.buffer);
        exportFrame = budget.held();
    }
    ASSERT_GT(exportFrame, 0u);
    const QelMxf::UInt64 shownFrame = 64 * 48 * 4 + movie.size() / std::size_t(shown.frames) * 2;
    BudgetOf limit(4 * std::max(exportFrame, shownFrame));

    MemoryStream target;
    MemoryStream source(movie);
    bool ahead = false, inFlight = false;
    {
        OutputFile out(target, headerOf(exported), 4);
        InputFile in(source, 4);
        ChannelList wanted;
        for (const std::string& name : rgba) wanted.insert(name.c_str(), Channel(P::UInt8));
        for (int f = 0; f < shown.frames; ++f) {
            vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(shown.window, wanted);
            in.getFrame(f, *frame);
            EXPECT_TRUE(holdsPattern(*frame, rgba, P::UInt8, f)) << "frame " << f;
            EXPECT_LE(budget.held(), limit.budget.limit());
            pushFrameAndSound(out, exported, f);
            EXPECT_LE(budget.held(), limit.budget.limit());
            ahead = ahead || in.framesAhead() > 0;
            inFlight = inFlight || out.framesInFlight() > 0;
            if (f >= 2) {
                EXPECT_EQ(budget.files(), 2u) << "frame " << f;
                EXPECT_EQ(in.decodingThreads(), 2) << "frame " << f;
                EXPECT_EQ(out.codingThreads(), 2) << "frame " << f;
            }
        }
        out.finish();
    }
    EXPECT_TRUE(ahead);
    EXPECT_TRUE(inFlight);
    EXPECT_LE(budget.mostHeld(), limit.budget.limit());
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_TRUE(SameMovieApartFromIdsAndDates(alone, target.Data));
}

// The frames are coded on the pool's threads, no more than it holds; an
// output file left without finish finishes the file with the frames in
// flight, and once gone, finished or stopped, none of its coding goes on:
// the pool's threads are idle, and at limit 0 gone.
TEST(ThreadedOutputFile, NoCodingOutlivesTheOutputFile)
{
    const int before = vevido::test::threadsOfProcess();
    vevido::Workers& workers = vevido::Workers::process();
    {
        vevido::test::Gate gate;
        StandInWay way;
        way.gate = &gate;
        StandIn standIn(way);
        PoolThreads pool(4);
        MemoryStream stream;
        {
            OutputFile out(stream, standInHeader(), 4);
            EXPECT_EQ(out.codingThreads(), 4);
            for (int f = 0; f < 4; ++f) pushNumbered(out, f);
            const bool held = gate.waitFor(4);
            EXPECT_EQ(vevido::test::threadsOfProcess(), before + 4);
            gate.release();
            ASSERT_TRUE(held);
        }
        workers.waitIdle();
        EXPECT_EQ(storedNumbers(stream), upTo(4));
    }
    EXPECT_EQ(vevido::test::threadsOfProcess(), before) << "the pool at 0 holds no thread";

    // Finished, the output codes nothing more.
    PoolThreads pool(3);
    StandIn standIn(StandInWay{});
    MemoryStream other;
    OutputFile out(other, standInHeader(), 3);
    for (int f = 0; f < 4; ++f) pushNumbered(out, f);
    out.finish();
    EXPECT_EQ(out.codingThreads(), 0);
    EXPECT_EQ(storedNumbers(other), upTo(4));

    // Stopped: the frames in flight are coded and written, later ones
    // refused, and finish closes the file with them.
    MemoryStream third;
    OutputFile stopped(third, standInHeader(), 3);
    for (int f = 0; f < 8; ++f) pushNumbered(stopped, f);
    stopped.stopCoding();
    EXPECT_EQ(stopped.codingThreads(), 0);
    NumberedFrame late(standInWindow, 8);
    EXPECT_EQ(errorOf([&] { stopped.pushFrame(*late.buffer); }), "Coding was stopped");
    EXPECT_EQ(errorOf([&] { stopped.finish(); }), "(nothing thrown)");
    EXPECT_EQ(storedNumbers(third), upTo(8));
}

// Many movies open at once, drawn by turns as a host draws the layers of a
// composition: together they stay within the process's threads (the pool's
// limit, whatever decodes ahead, OpenEXR's tasks, the Dirac stand-in's
// slices and OpenJPEG's threads included) and its budget of bytes ahead,
// and every frame is the one a single thread draws.
#include <algorithm>
#include <atomic>
#include <thread>

#include "CodecTestSupport.h"
#include "core/Workers.h"
#include "movie/codecs/AheadBudget.h"

using namespace QelFiles;
using namespace QelFiles::test;
using vevido::test::Bytes;

namespace {

typedef PixelType P;

// Counts, on a thread of its own, the most threads the process holds and
// the most bytes held ahead while it lives.
class Watch {
public:
    Watch()
        : counting([this] {
              while (!done) {
                  threads = std::max(threads.load(), vevido::test::threadsOfProcess());
                  std::this_thread::sleep_for(std::chrono::microseconds(100));
              }
          })
    {}
    ~Watch() { stop(); }
    void stop()
    {
        done = true;
        if (counting.joinable()) counting.join();
    }
    std::atomic<int> threads{0};

private:
    std::atomic<bool> done{false};
    std::thread counting;
};

struct Kind {
    VideoCompression compression;
    std::vector<std::string> channels;
    PixelType type;
    std::int32_t quality;
    PixelType world;
    Imath::Box2i window = box(0, 0, 63, 47);
};

Bytes written(const Kind& kind, int frames)
{
    PatternMovie spec;
    spec.window = kind.window;
    spec.channels = kind.channels;
    spec.type = kind.type;
    spec.frames = frames;
    spec.samples = std::uint64_t(frames) * 1920;
    spec.compression = kind.compression;
    spec.quality = kind.quality;
    MemoryStream stream;
    writeMovie(stream, spec);
    return stream.Data;
}

// Frame n of the file into a world of the host's, as its bytes.
std::vector<std::uint8_t> drawn(InputFile& in, int n, const Kind& kind)
{
    LaidFrame frame = LaidFrame::world(kind.world, kind.window, 8);
    in.getFrame(n, *frame.buffer);
    return frame.memory;
}

} // namespace

// 32 movies of five codecs decoded ahead and two of JPEG 2000 (drawn on the
// caller's thread with OpenJPEG's threads), each frame drawn by turns in
// order, then out of order, then closed one by one: the process never
// holds more threads than the pool's limit and the test's own, nor more
// bytes ahead than the budget, and every frame is one thread's.
TEST(ManyMovies, StayWithinTheProcessThreadsAndBytes)
{
    const int frames = 10;
    const Kind kinds[] = {
        {VideoCompression::PNG, {"R", "G", "B", "A"}, P::UInt8, 0, P::UInt8},
        {VideoCompression::JPEGLS, {"R", "G", "B"}, P::UInt8, 0, P::UInt8},
        {VideoCompression::JPEG, {"R", "G", "B"}, P::UInt8, 70, P::UInt8},
        {VideoCompression::OpenEXR, {"R", "G", "B", "A"}, P::Half, 0, P::Float},
        {VideoCompression::Dirac, {"R", "G", "B"}, P::UInt8, 0, P::UInt8},
        // Large enough for OpenJPEG's threads to be seen at work.
        {VideoCompression::JPEG2000, {"R", "G", "B", "A"}, P::UInt8, 0, P::UInt8, box(0, 0, 383, 287)},
    };
    const std::size_t movies = 34; // the last two of JPEG 2000
    std::vector<Bytes> written6;
    for (const Kind& kind : kinds) written6.push_back(written(kind, frames));
    std::vector<Bytes> files;
    std::vector<const Kind*> kindOf;
    for (std::size_t m = 0; m < movies; ++m) {
        const std::size_t k = m + 2 >= movies ? 5 : m % 5;
        kindOf.push_back(&kinds[k]);
        files.push_back(written6[k]);
    }

    // Every frame as one thread draws it.
    std::vector<std::vector<std::vector<std::uint8_t>>> expected(movies);
    for (std::size_t m = 0; m < movies; ++m) {
        MemoryStream stored(files[m]);
        InputFile in(stored);
        for (int n = 0; n < frames; ++n) expected[m].push_back(drawn(in, n, *kindOf[m]));
    }

    const int limit = 4;
    PoolThreads pool(limit);
    // Room for some twenty frames ahead: fewer than the files would take.
    BudgetOf budget(600 << 10);
    std::vector<std::unique_ptr<MemoryStream>> streams;
    std::vector<std::unique_ptr<InputFile>> open;
    for (std::size_t m = 0; m < movies; ++m) {
        streams.emplace_back(new MemoryStream(files[m]));
        open.emplace_back(new InputFile(*streams.back(), limit));
    }
    Watch watch;
    const int own = vevido::test::threadsOfProcess(); // the test's, the watch's: the pool has none yet
    EXPECT_EQ(vevido::Workers::process().threads(), 0);

    // By turns, in order: each file asked for frame n, then every one for
    // n + 1.
    std::size_t mostFilesAhead = 0;
    for (int n = 0; n < frames; ++n)
        for (std::size_t m = 0; m < movies; ++m) {
            EXPECT_TRUE(drawn(*open[m], n, *kindOf[m]) == expected[m][std::size_t(n)])
                << "movie " << m << " frame " << n;
            EXPECT_LE(budget.budget.held(), budget.budget.limit());
            mostFilesAhead = std::max(mostFilesAhead, budget.budget.files());
            if (m + 2 < movies && n > 0) {
                EXPECT_GE(open[m]->decodingThreads(), 1) << "movie " << m;
            }
        }
    EXPECT_EQ(mostFilesAhead, movies - 2) << "all but JPEG 2000 decode ahead";
    EXPECT_GT(budget.budget.mostHeld(), 0u);

    // Out of order (no frame right after the one before, nor the same
    // again): each file gives back what it held ahead, and its share.
    for (int n : {7, 2, 9, 4, 0, 5})
        for (std::size_t m = 0; m < movies; ++m) {
            EXPECT_TRUE(drawn(*open[m], n, *kindOf[m]) == expected[m][std::size_t(n)])
                << "movie " << m << " frame " << n << " out of order";
            EXPECT_EQ(open[m]->decodingThreads(), 0) << "movie " << m;
            EXPECT_LE(budget.budget.held(), budget.budget.limit());
        }
    EXPECT_EQ(budget.budget.files(), 0u);

    // In order again, then closed one by one.
    for (int n = 0; n < 4; ++n)
        for (std::size_t m = 0; m < movies; ++m)
            EXPECT_TRUE(drawn(*open[m], n, *kindOf[m]) == expected[m][std::size_t(n)])
                << "movie " << m << " frame " << n << " again";
    for (std::size_t m = 0; m < movies; ++m) {
        open[m].reset();
        EXPECT_LE(budget.budget.held(), budget.budget.limit());
    }
    EXPECT_EQ(budget.budget.held(), 0u) << "every file gave its bytes back";
    EXPECT_EQ(budget.budget.files(), 0u);
    vevido::Workers::process().waitIdle();
    watch.stop();
    EXPECT_LE(watch.threads.load(), own + limit);
    EXPECT_LE(budget.budget.mostHeld(), budget.budget.limit());
}

// An OpenEXR frame decoded on one of the pool's threads (a frame decoded
// ahead beside others) is read by a file opened with no threads: its line
// tasks would run on that thread one after another anyway, and threads
// would only give the file more line buffers. Counted as the bytes the
// decoding thread asks for: what decoding it with no pool thread at all
// asks for.
#include <gtest/gtest.h>

#include "Allocations.h"
#include "CodecTestSupport.h"
#include "core/Workers.h"
#include "tests/support/Gate.h"

using namespace QelFiles;
using namespace QelFiles::test;

TEST(OpenEXRThreads, AFrameDecodedOnAPoolThreadOpensItsFileWithoutThreads)
{
    const Imath::Box2i window = box(0, 0, 255, 191);
    const std::vector<std::string> rgba = {"R", "G", "B", "A"};
    TestFrame frame(window, rgba, PixelType::Half, 0);
    std::unique_ptr<VideoCodec> writing = writingCodec(movieHeader(window, VideoCompression::OpenEXR, rgba,
                                                                   PixelType::Half, {}));
    const vevido::DataChunkPtr chunk = compressed(*writing, *frame.buffer);
    ChannelList channels;
    std::unique_ptr<VideoCodec> reading = readingCodec(*writing, channels);
    // The bytes the calling thread asks for, decoding the frame; the third
    // decode's, the memory the codec keeps made by then.
    auto decodingBytes = [&] {
        unsigned long long bytes = 0;
        for (int run = 0; run < 3; ++run) {
            const unsigned long long before = bytesAllocated();
            EXPECT_TRUE(decompressed(*reading, *chunk));
            bytes = bytesAllocated() - before;
        }
        return bytes;
    };
    unsigned long long alone;
    {
        PoolThreads none(0);
        alone = decodingBytes();
    }
    PoolThreads pool(8);
    vevido::test::Event done;
    unsigned long long onPool = 0;
    ASSERT_TRUE(vevido::Workers::process().post([&] {
        onPool = decodingBytes();
        done.signal();
    }));
    ASSERT_TRUE(done.wait());
    EXPECT_GT(alone, 0u);
    EXPECT_EQ(onPool, alone);
}

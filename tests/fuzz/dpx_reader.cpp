// A DPX file: its header, and a block of every defined element (at most 64
// pixels by 16 lines from the first corner) in every sample type, read out
// of the stream's memory and again through reads (as from a file).
#include <algorithm>
#include <vector>

#include <OpenEXR/IlmThreadPool.h>

#include "dpx/Reader.h"
#include "tests/support/DpxMemoryStream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The line tasks run on the calling thread: one input, one thread.
    IlmThread::ThreadPool::globalThreadPool().setNumThreads(0);
    return 0;
}

static void ReadBlocks(const uint8_t* Data, size_t Size, bool Memory)
{
    vevido::test::DpxMemoryStream In(std::vector<vevido::UInt8>(Data, Data + Size));
    // A read limit no read reaches: the stream gives no memory.
    if (!Memory) In.Memory.MaxRead = Size + 1;
    dpx::Reader Reader(&In);
    Reader.resetStreams();
    if (!Reader.readHeader()) return;

    const dpx::FileHeader& Header = Reader.header;
    const int32_t Width = static_cast<int32_t>(std::min<uint32_t>(Header.width(), 64));
    const int32_t Height = static_cast<int32_t>(std::min<uint32_t>(Header.height(), 16));
    for (int Element = 0; Element < dpx::kMaxElements; ++Element) {
        const int Components = Header.componentCount(Element);
        if (Width <= 0 || Height <= 0 || Components <= 0) continue;
        std::vector<double> Samples(static_cast<size_t>(Width) * static_cast<size_t>(Height) *
                                    static_cast<size_t>(Components));
        for (dpx::SampleType Type : {dpx::kUInt8, dpx::kUInt16, dpx::kUInt32, dpx::kFloat32, dpx::kFloat64}) {
            dpx::PixelRect Block{0, 0, Width - 1, Height - 1};
            Reader.readImageBlock(Samples.data(), Type, Block, Header.chan[Element].descriptor);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    for (bool Memory : {true, false}) ReadBlocks(Data, Size, Memory);
    return 0;
}

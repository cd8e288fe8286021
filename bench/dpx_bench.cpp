// DPX element reading and writing of a 1920 x 1080 RGB image at 10 and 16
// bits, in both byte orders, with the process's pool at 0 threads and at the
// processor count, beside a plain memcpy of the same bytes.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/Baselines.h"
#include "dpx/Reader.h"
#include "dpx/Writer.h"
#include "tests/support/DpxMemoryStream.h"
#include "tests/support/PoolThreads.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// 1920 x 1080 x 3 = 6,220,800 samples of 16 bits, one per R, G and B of each pixel.
constexpr size_t kSamples = size_t(kWidth) * kHeight * 3;

// Files in memory, so that the file system stays out of it.
using vevido::test::DpxMemoryStream;

// A fixed-seed linear congruential generator keeps only the high 16 bits, so every run and both
// benchmarks get the same full-range samples.
std::vector<uint16_t> source()
{
    std::vector<uint16_t> v(kSamples);
    uint32_t seed = 1;
    for (uint16_t& s : v) {
        seed = seed * 1103515245u + 12345u;
        s = static_cast<uint16_t>(seed >> 16);
    }
    return v;
}

// Element 0 is unsigned with the given depth, no padding and no encoding, with packing 1 only at
// 10 bits; otherOrder sets the swapped magic number so the file is written in the other byte
// order.
void setUp(dpx::Writer& w, int depth, bool otherOrder)
{
    w.header.imageOrientation = 0;
    w.header.pixelsPerLine = kWidth;
    w.header.linesPerElement = kHeight;
    dpx::ElementInfo& e = w.header.chan[0];
    e.dataSign = 0;
    e.descriptor = 50;
    e.bitDepth = static_cast<uint8_t>(depth);
    e.packing = depth == 10 ? 1 : 0;
    e.encoding = 0;
    e.endOfLinePadding = 0;
    e.endOfImagePadding = 0;
    if (otherOrder)
        w.header.magicNumber = dpx::kMagicSwapped;
    w.header.updateElementCount();
}

bool writeImage(DpxMemoryStream& out, const std::vector<uint16_t>& src, int depth, bool otherOrder)
{
    // The write restarts at offset 0 of the same memory, overwriting the last image instead of
    // appending to it, and ClearLog keeps the log from growing across iterations.
    out.Memory.Position = 0;
    out.ClearLog();
    dpx::Writer w(&out);
    setUp(w, depth, otherOrder);
    // The && chain stops at the first step that fails and reports false.
    return w.writeHeader() && w.writeElement(0, src.data(), dpx::kUInt16) && w.finish();
}

// Benchmark argument 0 means no pool threads, and any other value means the processor count.
int threadsArg(int64_t code)
{
    return code == 0 ? 0 : vevido::test::processorCount();
}

size_t elementBytes(int depth)
{
    // At 10 bits, three samples fill one 32-bit word, rounded up per line: (5760 + 2) / 3 = 1920
    // words, so 7680 bytes x 1080 = 8,294,400. At 16 bits the element takes 6,220,800 x 2 =
    // 12,441,600 bytes.
    return depth == 10 ? size_t(kHeight) * 4 * ((kWidth * 3 + 2) / 3) : kSamples * 2;
}

void BM_DpxWrite(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    const bool otherOrder = state.range(1) != 0;
    const std::vector<uint16_t> src = source();
    DpxMemoryStream out;
    // Memory is sized once, with room ahead of the element, so that no iteration pays for growing
    // it.
    out.Memory.Data.resize(2048 + elementBytes(depth));
    for (auto _ : state) {
        if (!writeImage(out, src, depth, otherOrder))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(out.Memory.Data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(elementBytes(depth)));
}

void BM_DpxRead(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    const bool otherOrder = state.range(1) != 0;
    vevido::test::PoolThreads pool(threadsArg(state.range(2)));
    // The counter records the limit the pool really has while this scope's PoolThreads is in
    // effect.
    state.counters["threads"] = vevido::Workers::process().limit();
    const std::vector<uint16_t> src = source();
    DpxMemoryStream in;
    if (!writeImage(in, src, depth, otherOrder)) {
        state.SkipWithError("write failed");
        return;
    }
    in.rewind();
    dpx::Reader reader(&in);
    reader.resetStreams();
    if (!reader.readHeader()) {
        state.SkipWithError("header failed");
        return;
    }
    std::vector<uint16_t> dst(kSamples);
    for (auto _ : state) {
        // The rectangle's corners are inclusive, so the last column is width minus 1.
        dpx::PixelRect block{0, 0, int32_t(kWidth) - 1, int32_t(kHeight) - 1};
        if (!reader.readImageBlock(dst.data(), dpx::kUInt16, block, 50))
            state.SkipWithError("read failed");
        // Clearing the log each iteration keeps it from growing over the run.
        in.ClearLog();
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(elementBytes(depth)));
}

void BM_Memcpy(benchmark::State& state)
{
    bench::MemcpyBaseline(state, elementBytes(static_cast<int>(state.range(0))));
}

}  // namespace

BENCHMARK(BM_Memcpy)->ArgName("depth")->Arg(10)->Arg(16)->Unit(benchmark::kMillisecond);
// The product of depths and orders gives four runs: 10 and 16 bits, each in both byte orders.
BENCHMARK(BM_DpxWrite)
    ->ArgNames({"depth", "other_order"})
    ->ArgsProduct({{10, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
// threads: 0 for none, 1 for the processor count.
BENCHMARK(BM_DpxRead)
    ->ArgNames({"depth", "other_order", "pool"})
    ->ArgsProduct({{10, 16}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

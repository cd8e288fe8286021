/*
 * Microbenchmarks of the core library's small operations: copying a SmartPtr, appending to a
 * DataChunk at two Granularity settings, building BER chunks, comparing two ULs, and formatting a
 * UL once the label table holds 50 masked entries. Each benchmark keeps its result alive through
 * DoNotOptimize so the measured work is not dropped.
 */
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/DataChunk.h"
#include "core/Helpers.h"
#include "core/Identifiers.h"
#include "core/Label.h"

using namespace vevido;

// Each iteration copy-constructs a second pointer to the same 16-byte chunk and destroys it at the
// end of the loop body.
static void BM_SmartPtrCopy(benchmark::State& State)
{
    DataChunkPtr p = new DataChunk(16);
    for (auto _ : State) {
        DataChunkPtr q = p;
        benchmark::DoNotOptimize(q.GetPtr());
    }
}
BENCHMARK(BM_SmartPtrCopy);

static void BM_DataChunkAppend(benchmark::State& State)
{
    const UInt8 Bytes[64] = {};
    for (auto _ : State) {
        DataChunk d;
        // The run uses Granularity 0 and 65536; each iteration appends 1024 x 64 = 65536 bytes to
        // a fresh chunk.
        d.Granularity = static_cast<UInt64>(State.range(0));
        for (int i = 0; i < 1024; ++i) d.AppendBytes(sizeof(Bytes), Bytes);
        benchmark::DoNotOptimize(d.Data);
    }
}
BENCHMARK(BM_DataChunkAppend)->Arg(0)->Arg(65536);

static void BM_MakeBERChunk(benchmark::State& State)
{
    UInt64 Length = 0;
    for (auto _ : State) {
        // Masking to 24 bits makes the length cycle through 0 to 0xffffff rather than grow without
        // bound.
        DataChunkPtr c = MakeBERChunk(Length++ & 0xffffff, 4);
        benchmark::DoNotOptimize(c->Data);
    }
}
BENCHMARK(BM_MakeBERChunk);

static void BM_ULMatches(benchmark::State& State)
{
    // The two keys differ only at byte 5 (0x53 vs 0x13) and byte 7 (0x01 vs 0x02).
    const UInt8 a[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2f, 0x00};
    const UInt8 b[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x13, 0x01, 0x02, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2f, 0x00};
    UL x(a), y(b);
    for (auto _ : State) benchmark::DoNotOptimize(x.Matches(y));
}
BENCHMARK(BM_ULMatches);

static void BM_LabelFindMasked(benchmark::State& State)
{
    // Label::Insert is static, so entries outlive a run; the flag keeps repeated runs of this
    // function from inserting the 50 labels again.
    static bool Filled = false;
    if (!Filled) {
        Filled = true;
        for (int i = 0; i < 50; ++i) {
            UInt8 Key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02,
                             static_cast<UInt8>(i), 0x00, 0x00};
            UInt8 Mask[16] = {};
            Mask[14] = 0xff;
            Mask[15] = 0xff;
            Label::Insert("L" + std::to_string(i), "", new UL(Key), Mask);
        }
    }
    // The key shares the inserted keys' first 13 bytes; its byte 13, 0x20 (32), matches one
    // inserted label, and its last two bytes are nonzero.
    const UInt8 Wanted[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x20, 0x60, 0x01};
    UL w(Wanted);
    for (auto _ : State) benchmark::DoNotOptimize(UL::FormatString(w.GetValue()));
}
BENCHMARK(BM_LabelFindMasked);

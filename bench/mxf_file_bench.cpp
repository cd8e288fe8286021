// Reading every KLV item of a file through MXFFile and KLVObject against
// reading the same bytes raw from the stream: the per-item overhead of the
// file layer (handle lookups, item objects, capped reads).
#include <benchmark/benchmark.h>

#include <vector>

#include "mxf/file/KLVObject.h"
#include "mxf/file/MXFFile.h"
#include "tests/support/MemoryStream.h"

namespace {

using namespace vevido;

// A stream over bytes in memory, so that the file system stays out of it.
using test::MemoryStream;

// A header-like first key, then Count items of ValueSize bytes with 4-byte
// BER lengths.
std::vector<UInt8> ManyItems(std::size_t Count, std::size_t ValueSize)
{
    static const UInt8 Key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                  0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01};
    std::vector<UInt8> Bytes;
    Bytes.reserve(Count * (20 + ValueSize));
    for (std::size_t i = 0; i < Count; ++i) {
        Bytes.insert(Bytes.end(), Key, Key + 16);
        Bytes.push_back(0x83);
        Bytes.push_back(static_cast<UInt8>(ValueSize >> 16));
        Bytes.push_back(static_cast<UInt8>(ValueSize >> 8));
        Bytes.push_back(static_cast<UInt8>(ValueSize));
        Bytes.insert(Bytes.end(), ValueSize, static_cast<UInt8>(i));
    }
    return Bytes;
}

void BM_ItemsThroughMXFFile(benchmark::State& State)
{
    const std::size_t Count = 10000;
    MemoryStream Stream(ManyItems(Count, static_cast<std::size_t>(State.range(0))));
    MXFFilePtr File(new MXFFile);
    File->OpenNewHandle(Stream.GetHandle());
    for (auto _ : State) {
        File->Seek(0);
        std::size_t Bytes = 0;
        for (;;) {
            KLVObjectPtr Item = File->ReadKLV();
            if (!Item) break;
            Bytes += Item->ReadData();
            File->Seek(Item->GetLocation() + Item->GetKLSize() + Item->GetLength());
        }
        benchmark::DoNotOptimize(Bytes);
    }
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Count));
    File->Close();
}
BENCHMARK(BM_ItemsThroughMXFFile)->Arg(64)->Arg(4096);

void BM_ItemsRawFromStream(benchmark::State& State)
{
    const std::size_t Count = 10000;
    MemoryStream Stream(ManyItems(Count, static_cast<std::size_t>(State.range(0))));
    std::vector<UInt8> Value;
    for (auto _ : State) {
        Stream.seek(0);
        std::size_t Bytes = 0;
        UInt8 KeyAndLength[20];
        while (Stream.read(KeyAndLength, 20) == 20) {
            std::size_t Length = (std::size_t(KeyAndLength[17]) << 16) | (std::size_t(KeyAndLength[18]) << 8)
                                 | KeyAndLength[19];
            Value.resize(Length);
            Bytes += static_cast<std::size_t>(Stream.read(Value.data(), Length));
        }
        benchmark::DoNotOptimize(Bytes);
    }
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Count));
}
BENCHMARK(BM_ItemsRawFromStream)->Arg(64)->Arg(4096);

} // namespace

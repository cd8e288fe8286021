// PlatformIOStream writing and then reading a file in 8 MiB pieces, beside
// QelMxf::StdIOStream on the same file: what the Win32 stand-in and the
// share-mode table add to plain descriptor I/O. Sizes 64 MiB and 1 GiB
// (pick one with --benchmark_filter=/1073741824).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/IOStream.h"
#include "plugin/PlatformIOStream.h"

namespace {

constexpr std::size_t Piece = std::size_t(8) << 20;

const std::string& Path()
{
    static const std::string P = "vyr_stream_bench.bin";
    return P;
}

std::unique_ptr<QelMxf::IOStream> OpenPlatform(int Mode)
{
    std::u16string Wide(Path().begin(), Path().end());
    return std::make_unique<plugin::PlatformIOStream>(Wide.c_str(), Mode);
}

std::unique_ptr<QelMxf::IOStream> OpenStd(int Mode)
{
    return std::make_unique<QelMxf::StdIOStream>(Path().c_str(), Mode);
}

template<std::unique_ptr<QelMxf::IOStream> (*Open)(int)>
void Write(benchmark::State& State)
{
    const std::size_t Size = static_cast<std::size_t>(State.range(0));
    std::vector<QelMxf::UInt8> Buffer(Piece, 0x5a);
    for (auto _ : State) {
        // Emptying the last round's file is not what is measured.
        State.PauseTiming();
        ::unlink(Path().c_str());
        State.ResumeTiming();
        auto Stream = Open(1);
        for (std::size_t Done = 0; Done < Size; Done += Piece)
            if (Stream->write(Buffer.data(), Piece) != static_cast<QelMxf::Int64>(Piece))
                State.SkipWithError("short write");
    }
    ::unlink(Path().c_str());
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Size));
}

template<std::unique_ptr<QelMxf::IOStream> (*Open)(int)>
void Read(benchmark::State& State)
{
    const std::size_t Size = static_cast<std::size_t>(State.range(0));
    {
        auto Stream = Open(1);
        std::vector<QelMxf::UInt8> Buffer(Piece, 0x5a);
        for (std::size_t Done = 0; Done < Size; Done += Piece) Stream->write(Buffer.data(), Piece);
    }
    std::vector<QelMxf::UInt8> Buffer(Piece);
    for (auto _ : State) {
        auto Stream = Open(0);
        for (std::size_t Done = 0; Done < Size; Done += Piece)
            if (Stream->read(Buffer.data(), Piece) != static_cast<QelMxf::Int64>(Piece))
                State.SkipWithError("short read");
        benchmark::DoNotOptimize(Buffer.data());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Size));
    ::unlink(Path().c_str());
}

void Sizes(benchmark::internal::Benchmark* B)
{
    B->Arg(int64_t(64) << 20)->Arg(int64_t(1) << 30)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Write<OpenStd>)->Name("StdIOStream/Write")->Apply(Sizes);
BENCHMARK(Write<OpenPlatform>)->Name("PlatformIOStream/Write")->Apply(Sizes);
BENCHMARK(Read<OpenStd>)->Name("StdIOStream/Read")->Apply(Sizes);
BENCHMARK(Read<OpenPlatform>)->Name("PlatformIOStream/Read")->Apply(Sizes);

} // namespace

// Importing a movie cut short, as a render or a copy that stopped leaves
// it (no footer, no index, no random index pack: one walk over the
// essence finds each frame), beside the same movie whole, in turns within
// each iteration: opening through the file-level input file, as the
// plug-in does, which reads every frame of the cut movie once to index the
// sound, and of the whole movie only a few (its index tells the rest;
// movie_codecs_open_bench counts them). The movie has
// 100,000 frames of 2x2 RGBA with stereo sound at 1 kHz (40 samples a
// frame), so that the libraries' own work per frame shows; the cut falls
// at 90 % of its bytes.
//
// The iteration's time is the cut movie's; "time_ratio" is its time over
// the whole movie's. "peak_MB" and "whole_peak_MB" are the most memory
// each opening held at once (AllocationCounter.h: every
// operator new, by the bytes malloc gave it, from when the opening starts
// to when the opened file is let go), "peak_ratio" the one over the other.
// The files go to the temporary folder ($TMPDIR).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "TinyMovies.h"
#include "core/IOStream.h"
#include "core/Messages.h"
#include "movie/codecs/InputFile.h"

namespace {

using namespace QelFiles;

const int Frames = 100000;

std::string TempPath(const std::string& Name)
{
    return (std::filesystem::temp_directory_path() / ("vyr_cut_bench_" + std::to_string(getpid()) + "_" + Name))
        .string();
}

// The whole movie and its first 90 %, written once; removed at exit.
struct Movies {
    std::string Whole = TempPath("whole.vyr"), Cut = TempPath("cut.vyr");

    Movies()
    {
        bench::WriteTinyMovie(Whole, Frames, Rational(25, 1), Rational(1000, 1));
        std::ifstream In(Whole, std::ios::binary);
        const std::string Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        std::ofstream(Cut, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size() / 10 * 9));
    }
    ~Movies()
    {
        std::remove(Whole.c_str());
        std::remove(Cut.c_str());
    }
};

void Discard(const char*, std::size_t, void*) {}

struct Opening {
    double Seconds = 0;
    double PeakBytes = 0;
    long long Frames = 0;
};

// Opens the file as the plug-in does, and lets it go.
Opening Open(const std::string& Path)
{
    Opening O;
    QelMxf::StdIOStream Stream(Path.c_str(), 0);
    const long long Before = bench::StartPeak();
    const auto Start = std::chrono::steady_clock::now();
    {
        InputFile In(Stream);
        O.Frames = In.header.duration();
        benchmark::DoNotOptimize(O.Frames);
    }
    O.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    O.PeakBytes = double(bench::PeakBytes() - Before);
    return O;
}

void BM_OpenCutMovie(benchmark::State& State)
{
    // The cut is named in one warning per opening: kept out of the output.
    vevido::SetMessageWriter(&Discard, nullptr);
    static const Movies M;
    // The dictionary and the codec registry, loaded by the first opening
    // and kept, stay out of the peaks.
    Open(M.Whole);
    double Cut = 0, Whole = 0, CutPeak = 0, WholePeak = 0;
    long long CutFrames = 0, WholeFrames = 0;
    bool CutFirst = true;
    for (auto _ : State) {
        for (int Turn = 0; Turn < 2; ++Turn) {
            if ((Turn == 0) == CutFirst) {
                const Opening O = Open(M.Cut);
                Cut += O.Seconds;
                CutPeak = std::max(CutPeak, O.PeakBytes);
                CutFrames = O.Frames;
                State.SetIterationTime(O.Seconds);
            } else {
                const Opening O = Open(M.Whole);
                Whole += O.Seconds;
                WholePeak = std::max(WholePeak, O.PeakBytes);
                WholeFrames = O.Frames;
            }
        }
        CutFirst = !CutFirst;
    }
    vevido::SetMessageWriter(nullptr, nullptr);
    const double Iterations = double(State.iterations());
    State.counters["whole_s"] = Whole / Iterations;
    State.counters["time_ratio"] = Whole > 0 ? Cut / Whole : 0;
    State.counters["peak_MB"] = CutPeak / 1e6;
    State.counters["whole_peak_MB"] = WholePeak / 1e6;
    State.counters["peak_ratio"] = WholePeak > 0 ? CutPeak / WholePeak : 0;
    State.counters["frames"] = double(CutFrames);
    State.counters["whole_frames"] = double(WholeFrames);
}
BENCHMARK(BM_OpenCutMovie)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(5);

} // namespace

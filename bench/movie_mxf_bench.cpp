// Movie files end to end through the MXF-level output and input files.
//
// Tiny frames (64-byte picture, 32-byte sound) show the library's own work
// per frame for movies of 1,000, 10,000 and 100,000 frames: writing with
// close, close alone, opening with closing, reading every frame in order and
// in random order. Costs are per frame ("per_frame", seconds); opening also
// gives the bytes the open file holds and the most it held while opening,
// per frame, from this program's own allocation counter, and is timed beside
// a pread() of each run of bytes it reads. Reading takes turns with a
// pread() of each frame's content package, at its offset and in the same
// order, from the same file ("pread_per_frame"; "above_pread" is the
// difference per frame).
//
// 200 frames of 1920x1080 8-bit RGBA with stereo 24-bit sound are written
// beside plain write() of the same bytes in the same element sizes to the
// same file ("plain_per_frame"), and read beside a pread() of each
// element's value, at its offset and in the same order, from the same file
// ("pread_per_frame"). Files go to the temporary folder ($TMPDIR): on a
// tmpfs (TMPDIR=/dev/shm) the figures show the library rather than the
// disk.
//
// A tiny movie with a body partition pack before every frame is opened and
// read whole from memory with its partition table read from the random
// index pack, beside the same movie whose table is rebuilt from the packs
// (an entry moved into a picture): the bytes each held at most, and its
// time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "core/DataChunk.h"
#include "core/IOStream.h"
#include "core/Messages.h"
#include "movie/mxf/Descriptor.h"
#include "movie/mxf/InputFile.h"
#include "movie/mxf/OutputFile.h"
#include "mxf/objects/DictLoad.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/RelaidMovies.h"

namespace {

using namespace QelMxf;

// Track keys as the file-level writer forms them, and as stored.
const UInt32 PictureKey = 0x15010200;
const UInt32 SoundKey = 0x16010100;
const UInt32 PictureNumber = 0x15010201;
const UInt32 SoundNumber = 0x16010101;

void Discard(const char*, std::size_t, void*) {}

// The library's diagnostics (a debug line per index entry) stay out of the
// figures and the output. Called by every benchmark, once static
// initialisation is over.
void Quiet()
{
    static const bool Done = [] {
        vevido::SetMessageWriter(&Discard, nullptr);
        vevido::initDictionary();
        return true;
    }();
    (void)Done;
}

std::string TempPath(const std::string& Name)
{
    return (std::filesystem::temp_directory_path() / ("vyr_bench_" + std::to_string(getpid()) + "_" + Name)).string();
}

// Removes the program's files at exit.
struct TempFiles {
    std::vector<std::string> Paths;
    const std::string& Add(const std::string& Path)
    {
        Paths.push_back(Path);
        return Paths.back();
    }
    ~TempFiles()
    {
        for (const std::string& Path : Paths) std::remove(Path.c_str());
    }
};
TempFiles Files;

vevido::DataChunkPtr Filled(std::size_t Size, UInt8 Seed)
{
    vevido::DataChunkPtr Chunk(new vevido::DataChunk(Size));
    for (std::size_t i = 0; i < Size; ++i) Chunk->Data[i] = static_cast<UInt8>(Seed + i * 7 + (i >> 9));
    return Chunk;
}

struct Movie {
    int Width, Height;
    std::size_t SoundBytes; // per frame
    vevido::DataChunkPtr Picture, Sound;

    Movie(int W, int H, std::size_t PictureBytes, std::size_t SoundSize)
        : Width(W), Height(H), SoundBytes(SoundSize), Picture(Filled(PictureBytes, 1)), Sound(Filled(SoundSize, 2))
    {}

    // Writes Frames frames; returns the seconds the close took.
    double Write(const std::string& Path, Int64 Frames) const
    {
        StdIOStream Stream(Path.c_str(), 1);
        return Write(Stream, Frames);
    }
    double Write(IOStream& Stream, Int64 Frames) const
    {
        RGBADescriptor PictureD(Rational(25, 1), Width, Height, CodecUncompressed);
        PictureD.PixelLayout = {{'R', 8}, {'G', 8}, {'B', 8}, {'A', 8}};
        WaveAudioDescriptor SoundD(Rational(25, 1), Rational(48000, 1), 2, 24);
        DescriptorMap Map;
        Map[PictureKey] = &PictureD;
        Map[SoundKey] = &SoundD;

        OutputFile Out(Stream, Map, Rational(25, 1));
        for (Int64 f = 0; f < Frames; ++f) {
            Out.pushFrame(PictureKey, Picture);
            Out.pushFrame(SoundKey, Sound);
        }
        auto Start = std::chrono::steady_clock::now();
        Out.close();
        std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
        return Took.count();
    }
};

const Movie& Tiny()
{
    static const Movie M(4, 4, 64, 32);
    return M;
}

// The tiny movie of Frames frames, written once.
const std::string& TinyFile(Int64 Frames)
{
    static std::map<Int64, std::string> Written;
    auto Found = Written.find(Frames);
    if (Found != Written.end()) return Found->second;
    const std::string& Path = Files.Add(TempPath("tiny_" + std::to_string(Frames) + ".mxf"));
    Tiny().Write(Path, Frames);
    return Written[Frames] = Path;
}

double Seconds(std::chrono::steady_clock::time_point Since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

// Each iteration does the plain work and the movie's work one after the
// other, taking turns at going first, so that both meet the same load of
// the machine; the iteration's time is the movie's. Returns the seconds of
// each in all.
struct Totals {
    double Plain = 0, Ours = 0;
};

template<typename PlainPass, typename OurPass>
Totals Alternate(benchmark::State& State, PlainPass PlainWork, OurPass OurWork)
{
    Totals T;
    bool PlainFirst = true;
    for (auto _ : State) {
        for (int Turn = 0; Turn < 2; ++Turn) {
            const bool DoPlain = (Turn == 0) == PlainFirst;
            const auto Start = std::chrono::steady_clock::now();
            if (DoPlain) {
                PlainWork();
                T.Plain += Seconds(Start);
            } else {
                OurWork();
                const double Took = Seconds(Start);
                T.Ours += Took;
                State.SetIterationTime(Took);
            }
        }
        PlainFirst = !PlainFirst;
    }
    return T;
}

benchmark::Counter PerFrame(Int64 Frames)
{
    return benchmark::Counter(static_cast<double>(Frames),
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Reads every part's value of frame n.
std::size_t ReadFrame(InputFile& In, Int64 n)
{
    FramePtr Frame = In.getFrame(n, 1, 2);
    std::size_t Bytes = 0;
    for (auto& Part : Frame->parts) Bytes += static_cast<std::size_t>(Part.second->data().Size);
    return Bytes;
}

void BM_TinyWrite(benchmark::State& State)
{
    Quiet();
    const Int64 Frames = State.range(0);
    const std::string& Path = Files.Add(TempPath("tiny_write.mxf"));
    double Closing = 0;
    for (auto _ : State) Closing += Tiny().Write(Path, Frames);
    State.counters["per_frame"] = PerFrame(Frames);
    State.counters["close_per_frame"] =
        benchmark::Counter(Closing / static_cast<double>(Frames), benchmark::Counter::kAvgIterations);
}

// A stream that notes which bytes are read through it, as runs merged where
// they meet or overlap.
class ReadRecorder : public IOStream {
public:
    explicit ReadRecorder(IOStream& To) : Base(To) {}

    std::vector<std::pair<UInt64, UInt64>> Runs() const
    {
        std::vector<std::pair<UInt64, UInt64>> Sorted = Reads, Merged;
        std::sort(Sorted.begin(), Sorted.end());
        for (const auto& Run : Sorted)
            if (!Merged.empty() && Run.first <= Merged.back().second)
                Merged.back().second = std::max(Merged.back().second, Run.second);
            else
                Merged.push_back(Run);
        return Merged;
    }

    Int32 seek(UInt64 Position) override { return Base.seek(Position); }
    Int64 read(UInt8* Buffer, std::size_t Count) override
    {
        const Int64 At = Base.tell();
        const Int64 Got = Base.read(Buffer, Count);
        if (At >= 0 && Got > 0)
            Reads.emplace_back(static_cast<UInt64>(At), static_cast<UInt64>(At) + static_cast<UInt64>(Got));
        return Got;
    }
    Int64 write(const UInt8* Buffer, std::size_t Count) override { return Base.write(Buffer, Count); }
    Int64 tell() override { return Base.tell(); }
    Int32 flush() override { return Base.flush(); }
    Int32 truncate(UInt64 Size) override { return Base.truncate(Size); }
    Int64 size() override { return Base.size(); }

private:
    IOStream& Base;
    std::vector<std::pair<UInt64, UInt64>> Reads;
};

// Opening and closing beside one pread() of each run of bytes the opening
// reads, taking turns at going first; the iteration's time is the opening's
// and closing's, "ratio" its time over the preads'.
void BM_TinyOpenClose(benchmark::State& State)
{
    Quiet();
    const Int64 Frames = State.range(0);
    const std::string& Path = TinyFile(Frames);
    StdIOStream Stream(Path.c_str(), 0);

    std::vector<std::pair<UInt64, UInt64>> Runs;
    {
        ReadRecorder Recorder(Stream);
        InputFile Opened(Recorder);
        Runs = Recorder.Runs();
    }
    std::size_t Longest = 0, Bytes = 0;
    for (const auto& Run : Runs) {
        Longest = std::max<std::size_t>(Longest, Run.second - Run.first);
        Bytes += Run.second - Run.first;
    }
    std::vector<UInt8> Buffer(Longest);
    const int Fd = ::open(Path.c_str(), O_RDONLY);

    double Held = 0, Most = 0, Closing = 0;
    const Totals T = Alternate(
        State,
        [&] {
            for (const auto& Run : Runs) {
                const std::size_t Count = Run.second - Run.first;
                if (::pread(Fd, Buffer.data(), Count, static_cast<off_t>(Run.first)) != static_cast<ssize_t>(Count))
                    State.SkipWithError("short read");
            }
            benchmark::DoNotOptimize(Buffer.data());
        },
        [&] {
            const long long Before = bench::StartPeak();
            InputFile* In = new InputFile(Stream);
            Held += static_cast<double>(bench::LiveBytes() - Before);
            Most += static_cast<double>(bench::PeakBytes() - Before);
            const auto Close = std::chrono::steady_clock::now();
            delete In;
            Closing += Seconds(Close);
        });
    ::close(Fd);
    const double N = static_cast<double>(Frames);
    const double All = N * static_cast<double>(State.iterations());
    State.counters["per_frame"] = T.Ours / All;
    State.counters["pread_per_frame"] = T.Plain / All;
    State.counters["ratio"] = T.Plain > 0 ? T.Ours / T.Plain : 0;
    State.counters["pread_bytes"] = static_cast<double>(Bytes);
    State.counters["close_per_frame"] = benchmark::Counter(Closing / N, benchmark::Counter::kAvgIterations);
    State.counters["held_B_per_frame"] = benchmark::Counter(Held / N, benchmark::Counter::kAvgIterations);
    State.counters["peak_B_per_frame"] = benchmark::Counter(Most / N, benchmark::Counter::kAvgIterations);
}

// Where a frame's content package lies: from its first element's key, as
// long as the index measures it (to the next edit unit), the last one to
// its last element's end.
struct Package {
    off_t Offset;
    std::size_t Size;
};

std::vector<Package> Packages(InputFile& In, Int64 Frames)
{
    std::vector<Package> Result;
    const vevido::IndexTablePtr& Index = In.indexTables.at(2);
    for (Int64 n = 0; n < Frames; ++n) {
        FramePtr Frame = In.getFrame(n, 1, 2);
        Int64 Begin = INT64_MAX, End = 0;
        for (auto& Part : Frame->parts) {
            const vevido::KLVObjectPtr& Item = Part.second->klv;
            Begin = std::min(Begin, Item->GetLocation());
            End = std::max(End, Item->GetLocation() + Item->GetKLSize() + Item->GetLength());
        }
        if (n + 1 < Frames) End = Begin + Index->Lookup(n + 1)->StreamPosition - Index->Lookup(n)->StreamPosition;
        Result.push_back({static_cast<off_t>(Begin), static_cast<std::size_t>(End - Begin)});
    }
    return Result;
}

void TinyRead(benchmark::State& State, bool Shuffled)
{
    Quiet();
    const Int64 Frames = State.range(0);
    const std::string& Path = TinyFile(Frames);
    StdIOStream Stream(Path.c_str(), 0);
    InputFile In(Stream);
    std::vector<Int64> Order(static_cast<std::size_t>(Frames));
    std::iota(Order.begin(), Order.end(), Int64(0));
    if (Shuffled) std::shuffle(Order.begin(), Order.end(), std::mt19937(1234));

    const std::vector<Package> At = Packages(In, Frames);
    std::size_t Largest = 0;
    for (const Package& P : At) Largest = std::max(Largest, P.Size);
    std::vector<UInt8> Buffer(Largest);
    const int Fd = ::open(Path.c_str(), O_RDONLY);
    if (Fd < 0) State.SkipWithError("open failed");

    std::size_t Bytes = 0;
    const Totals T = Alternate(
        State,
        [&] {
            for (Int64 n : Order) {
                const Package& P = At[static_cast<std::size_t>(n)];
                if (::pread(Fd, Buffer.data(), P.Size, P.Offset) != static_cast<ssize_t>(P.Size)) {
                    State.SkipWithError("short pread");
                    break;
                }
            }
            benchmark::DoNotOptimize(Buffer.data());
        },
        [&] {
            for (Int64 n : Order) Bytes += ReadFrame(In, n);
        });
    // What one system call costs on this machine beside the reads: a frame
    // asks the file's size once, so that a file cut after the frame was
    // located is still reported when its data is asked for.
    struct stat Info;
    const auto StatStart = std::chrono::steady_clock::now();
    for (Int64 n = 0; n < Frames; ++n) benchmark::DoNotOptimize(::fstat(Fd, &Info));
    const double StatSeconds = Seconds(StatStart);
    ::close(Fd);
    if (Bytes != static_cast<std::size_t>(State.iterations()) * static_cast<std::size_t>(Frames) * 96)
        State.SkipWithError("frames read short");
    const double Reads = static_cast<double>(Frames * State.iterations());
    State.counters["per_frame"] = PerFrame(Frames);
    State.counters["pread_per_frame"] = T.Plain / Reads;
    State.counters["above_pread"] = (T.Ours - T.Plain) / Reads;
    State.counters["fstat_per_call"] = StatSeconds / static_cast<double>(Frames);
}

void BM_TinyReadInOrder(benchmark::State& State)
{
    TinyRead(State, false);
}
void BM_TinyReadRandom(benchmark::State& State)
{
    TinyRead(State, true);
}

// ---- 1080p ------------------------------------------------------------------------

const Int64 LargeFrames = 200;

const Movie& Large()
{
    // 1920 samples of 2 x 3 bytes: one frame of 48 kHz sound at 25 fps.
    static const Movie M(1920, 1080, 1920 * 1080 * 4, 1920 * 6);
    return M;
}

// Plain write() of the frames' bytes, picture then sound, as the movie
// holds them.
bool WritePlain(const std::string& Path)
{
    const Movie& M = Large();
    int Fd = ::open(Path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    if (Fd < 0) return false;
    bool Ok = true;
    for (Int64 f = 0; f < LargeFrames && Ok; ++f)
        Ok = ::write(Fd, M.Picture->Data, M.Picture->Size) == static_cast<ssize_t>(M.Picture->Size) &&
             ::write(Fd, M.Sound->Data, M.Sound->Size) == static_cast<ssize_t>(M.Sound->Size);
    return ::close(Fd) == 0 && Ok;
}

// The plain work's time per frame under PlainName; "ratio": the movie's
// time over the plain one.
void SetLargeCounters(benchmark::State& State, const char* PlainName, double Plain, double Ours)
{
    const Movie& M = Large();
    State.SetBytesProcessed(State.iterations() * LargeFrames * static_cast<Int64>(M.Picture->Size + M.Sound->Size));
    const double Frames = static_cast<double>(LargeFrames * State.iterations());
    State.counters[PlainName] = Plain / Frames;
    State.counters["per_frame"] = Ours / Frames;
    State.counters["ratio"] = Plain > 0 ? Ours / Plain : 0;
}

template<typename PlainPass, typename OurPass>
void Beside(benchmark::State& State, const char* PlainName, PlainPass PlainWork, OurPass OurWork)
{
    const Totals T = Alternate(State, PlainWork, OurWork);
    SetLargeCounters(State, PlainName, T.Plain, T.Ours);
}

// The large files are removed as soon as they have served: each is 1.7 GB.
// Both writes make the same file, each emptying what the other wrote: of two
// files written in turns on a tmpfs, the one made first took 1.2 to 1.3
// times as long whatever wrote it.
void BM_LargeWrite(benchmark::State& State)
{
    Quiet();
    const std::string Path = TempPath("large_write.mxf");
    Beside(
        State, "plain_per_frame",
        [&] {
            if (!WritePlain(Path)) State.SkipWithError("write failed");
        },
        [&] { Large().Write(Path, LargeFrames); });
    std::remove(Path.c_str());
}

// Where one element's value lies in the file.
struct Value {
    off_t Offset;
    std::size_t Size;
};

// The values of each frame's elements, in file order.
std::vector<std::vector<Value>> Values(InputFile& In, Int64 Frames)
{
    std::vector<std::vector<Value>> Result;
    for (Int64 n = 0; n < Frames; ++n) {
        FramePtr Frame = In.getFrame(n, 1, 2);
        std::vector<Value> Elements;
        for (auto& Part : Frame->parts) {
            const vevido::KLVObjectPtr& Item = Part.second->klv;
            Elements.push_back({static_cast<off_t>(Item->GetLocation() + Item->GetKLSize()),
                                static_cast<std::size_t>(Item->GetLength())});
        }
        std::sort(Elements.begin(), Elements.end(), [](const Value& A, const Value& B) { return A.Offset < B.Offset; });
        Result.push_back(Elements);
    }
    return Result;
}

// The pread()s read the movie's own file: how fast a tmpfs copies out of a
// file depends on the pages that hold it. Of three files of the same bytes
// written one after another, the first read at 1.05 ms a frame and the
// others at 0.6 to 0.7 ms (one core): a floor read from another file is no
// floor.
void BM_LargeRead(benchmark::State& State)
{
    Quiet();
    const Movie& M = Large();
    const std::string MoviePath = TempPath("large_read.mxf");
    M.Write(MoviePath, LargeFrames);
    const std::size_t FrameBytes = M.Picture->Size + M.Sound->Size;
    {
        StdIOStream Stream(MoviePath.c_str(), 0);
        std::vector<std::vector<Value>> At;
        {
            InputFile In(Stream);
            At = Values(In, LargeFrames);
        }
        // A buffer kept between frames for each element, as the reader keeps
        // its own.
        std::vector<std::vector<UInt8>> Buffers;
        for (const std::vector<Value>& Elements : At) {
            if (Buffers.size() < Elements.size()) Buffers.resize(Elements.size());
            for (std::size_t e = 0; e < Elements.size(); ++e)
                if (Buffers[e].size() < Elements[e].Size) Buffers[e].resize(Elements[e].Size);
        }
        const int Fd = ::open(MoviePath.c_str(), O_RDONLY);
        if (Fd < 0) State.SkipWithError("open failed");
        Beside(
            State, "pread_per_frame",
            [&] {
                for (const std::vector<Value>& Elements : At)
                    for (std::size_t e = 0; e < Elements.size(); ++e)
                        if (::pread(Fd, Buffers[e].data(), Elements[e].Size, Elements[e].Offset) !=
                            static_cast<ssize_t>(Elements[e].Size)) {
                            State.SkipWithError("short pread");
                            return;
                        }
                for (std::vector<UInt8>& Buffer : Buffers) benchmark::DoNotOptimize(Buffer.data());
            },
            [&] {
                InputFile In(Stream);
                for (Int64 f = 0; f < LargeFrames; ++f)
                    if (ReadFrame(In, f) != FrameBytes) {
                        State.SkipWithError("frame read short");
                        break;
                    }
            });
        if (Fd >= 0) ::close(Fd);
    }
    std::remove(MoviePath.c_str());
}

// ---- A pack before every frame -------------------------------------------------------

// The tiny movie of Frames frames with a body partition pack before every
// frame (tests/support/RelaidMovies.h), as written, and with the random
// index pack's entry of frame 1's pack moved 20 bytes into that frame's
// picture: no pack stands there, and the table is rebuilt from the packs.
struct Relaid {
    vevido::test::Bytes Listed, Moved;
    explicit Relaid(Int64 Frames)
    {
        vevido::test::MemoryStream Written;
        Tiny().Write(Written, Frames);
        Listed = vevido::test::PackPerFrame(Written.Data);
        vevido::test::RipEntries Entries = vevido::test::RipOf(Listed);
        if (Entries.size() < 3) return;
        const vevido::test::MovieFrames Elements(Listed);
        Entries[2].second = static_cast<UInt64>(Elements.OffsetOf(1, vevido::test::PictureItem) + 20);
        Moved = vevido::test::WithRip(Listed, Entries);
    }
};

// Opening and reading every frame of each, taking turns at going first;
// the iteration's time is the rebuilt table's. "peak_B_per_frame" is the
// most bytes the library held while opening and reading, per frame, with
// the table rebuilt; "read_peak_B_per_frame" the same with the table read;
// "ratio" the rebuilt one's time over the read one's.
void BM_TinyOpenRelaid(benchmark::State& State)
{
    Quiet();
    const Int64 Frames = State.range(0);
    const Relaid Movies(Frames);
    if (Movies.Moved.empty()) {
        State.SkipWithError("the movie is not laid out as the layout needs");
        return;
    }
    vevido::test::MemoryStream Listed(Movies.Listed), Moved(Movies.Moved);
    double ReadPeak = 0, RebuiltPeak = 0;
    auto OpenAndRead = [&](vevido::test::MemoryStream& Stream, double& Most) {
        const long long Before = bench::StartPeak();
        {
            InputFile In(Stream);
            std::size_t Bytes = 0;
            for (Int64 n = 0; n < Frames; ++n) Bytes += ReadFrame(In, n);
            if (Bytes != static_cast<std::size_t>(Frames) * 96) State.SkipWithError("frames read short");
        }
        Most = std::max(Most, static_cast<double>(bench::PeakBytes() - Before));
    };
    const Totals T = Alternate(
        State, [&] { OpenAndRead(Listed, ReadPeak); }, [&] { OpenAndRead(Moved, RebuiltPeak); });
    const double N = static_cast<double>(Frames), All = N * static_cast<double>(State.iterations());
    State.counters["per_frame"] = T.Ours / All;
    State.counters["read_per_frame"] = T.Plain / All;
    State.counters["ratio"] = T.Plain > 0 ? T.Ours / T.Plain : 0;
    State.counters["peak_B_per_frame"] = RebuiltPeak / N;
    State.counters["read_peak_B_per_frame"] = ReadPeak / N;
}

void TinyArgs(benchmark::internal::Benchmark* B)
{
    B->ArgName("frames")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

// A pack per frame: three lengths, whose figures per frame stay flat.
void RelaidArgs(benchmark::internal::Benchmark* B)
{
    B->ArgName("frames")->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_TinyWrite)->Apply(TinyArgs);
BENCHMARK(BM_TinyOpenClose)->Apply(TinyArgs)->UseManualTime();
BENCHMARK(BM_TinyReadInOrder)->Apply(TinyArgs)->UseManualTime();
BENCHMARK(BM_TinyReadRandom)->Apply(TinyArgs)->UseManualTime();
BENCHMARK(BM_TinyOpenRelaid)->Apply(RelaidArgs)->UseManualTime();
// A few seconds each, so that no single pass decides.
BENCHMARK(BM_LargeWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(5);
BENCHMARK(BM_LargeRead)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(5);

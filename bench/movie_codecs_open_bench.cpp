// Opening a movie with sound through the file-level input file, as the
// plug-in opens it, at 1,000, 10,000 and 100,000 frames, from a file on
// disk: the read() calls and bytes it asks of the file ("reads", "bytes",
// through a counting stream) and its time, beside the baseline in the same
// iteration: the bytes every reader of the file needs, the header partition
// with its metadata, the footer partition with its metadata and index, and
// the random index pack (found from the file's last four bytes), read with
// plain pread() calls of up to 1 MiB ("base_reads", "base_bytes", "base_s").
// The same movies again ("no_index", negative counts) with their partition
// packs naming no index, so that opening walks the essence to find the
// frames.
// "time_ratio" is opening's time over the baseline's; "index_bytes" the
// footer's index table segments, which grow with the frames.
//
// The movies: 2x2 RGBA uncompressed pictures with stereo 16-bit sound at
// 48 kHz and 29.97 fps (1601 or 1602 samples a frame: 717 MB at 100,000
// frames), written once per run to the temporary folder ($TMPDIR) and
// removed at exit. The page cache is warm: the counts, not the seconds,
// tell what a cold opening costs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TinyMovies.h"
#include "core/ByteOrder.h"
#include "core/IOStream.h"
#include "core/Messages.h"
#include "movie/codecs/InputFile.h"
#include "tests/support/MemoryStream.h"

namespace {

using namespace QelFiles;

const Rational FrameRate(30000, 1001);
const Rational SampleRate(48000, 1);

std::string TempPath(int Frames)
{
    return (std::filesystem::temp_directory_path() /
            ("vyr_open_bench_" + std::to_string(getpid()) + "_" + std::to_string(Frames) + ".vyr"))
        .string();
}

// Each partition pack the random index pack lists made to name no index
// (IndexSID and IndexByteCount 0): the reader finds the frames by a walk
// over the essence. False where the file is not laid out so.
bool NameNoIndex(const std::string& Path)
{
    const int Descriptor = ::open(Path.c_str(), O_RDWR);
    if (Descriptor < 0) return false;
    const off_t End = ::lseek(Descriptor, 0, SEEK_END);
    std::uint8_t Field[8];
    bool Done = End > 4 && ::pread(Descriptor, Field, 4, End - 4) == 4;
    const off_t Rip = Done ? End - off_t(vevido::GetBE32(Field)) : 0;
    std::vector<std::uint8_t> Entries(std::size_t(Done && Rip > 0 && Rip < End ? End - Rip : 0));
    Done = !Entries.empty() && ::pread(Descriptor, Entries.data(), Entries.size(), Rip) == ssize_t(Entries.size());
    for (std::size_t At = 20; Done && At + 12 <= Entries.size() - 4; At += 12) {
        const off_t Pack = off_t(vevido::GetBE64(Entries.data() + At + 4));
        std::uint8_t Length = 0;
        Done = ::pread(Descriptor, &Length, 1, Pack + 16) == 1 && Length > 0x80 && Length <= 0x88;
        const off_t Value = Pack + 17 + (Length - 0x80);
        std::memset(Field, 0, sizeof Field);
        Done =
            Done && ::pwrite(Descriptor, Field, 8, Value + 40) == 8 && ::pwrite(Descriptor, Field, 4, Value + 48) == 4;
    }
    ::close(Descriptor);
    return Done;
}

// The movies of each length, written on first use; removed at exit.
struct Movies {
    std::map<int, std::string> Paths;
    const std::string& Of(int Frames)
    {
        auto Found = Paths.find(Frames);
        if (Found != Paths.end()) return Found->second;
        const std::string Path = TempPath(Frames);
        // A negative count: the same movie without its index.
        bench::WriteTinyMovie(Path, Frames < 0 ? -Frames : Frames, FrameRate, SampleRate);
        if (Frames < 0 && !NameNoIndex(Path)) std::remove(Path.c_str());
        return Paths[Frames] = Path;
    }
    ~Movies()
    {
        for (const auto& Entry : Paths) std::remove(Entry.second.c_str());
    }
};

struct Cost {
    double Seconds = 0;
    std::size_t Reads = 0;
    std::uint64_t Bytes = 0;
    std::uint64_t IndexBytes = 0; // the footer pack's IndexByteCount
};

// The baseline: what any reader of the file reads to know its frames.
Cost ReadHeaderFooterAndIndex(const std::string& Path)
{
    Cost C;
    const auto Start = std::chrono::steady_clock::now();
    const int Descriptor = ::open(Path.c_str(), O_RDONLY);
    if (Descriptor < 0) return C;
    std::vector<std::uint8_t> Buffer(std::size_t(1) << 20);
    auto Read = [&](std::uint64_t From, std::uint64_t To) {
        std::uint64_t Got = 0;
        while (From + Got < To) {
            const std::size_t Count = std::size_t(std::min<std::uint64_t>(Buffer.size(), To - From - Got));
            const ssize_t Now = ::pread(Descriptor, Buffer.data(), Count, off_t(From + Got));
            ++C.Reads;
            if (Now <= 0) break;
            Got += std::uint64_t(Now);
        }
        C.Bytes += Got;
        return Got == To - From;
    };
    const off_t End = ::lseek(Descriptor, 0, SEEK_END);
    // The random index pack's length ends the file; its entries name the
    // body partition (where the header's metadata ends) and the footer.
    if (End > 4 && Read(std::uint64_t(End) - 4, std::uint64_t(End))) {
        const std::uint64_t Rip = std::uint64_t(End) - vevido::GetBE32(Buffer.data());
        if (Rip < std::uint64_t(End) && Read(Rip, std::uint64_t(End))) {
            std::vector<std::uint64_t> Packs;
            for (std::size_t At = 20; At + 12 <= std::uint64_t(End) - Rip - 4; At += 12)
                Packs.push_back(vevido::GetBE64(Buffer.data() + At + 4));
            if (Packs.size() >= 3) {
                Read(0, Packs[1]);
                Read(Packs.back(), Rip);
                // The footer pack's IndexByteCount, 40 bytes into its
                // value, after its key and BER length; not counted.
                std::uint8_t Pack[17 + 8 + 48];
                if (::pread(Descriptor, Pack, sizeof Pack, off_t(Packs.back())) == ssize_t(sizeof Pack) &&
                    Pack[16] > 0x80 && Pack[16] <= 0x88)
                    C.IndexBytes = vevido::GetBE64(Pack + 17 + (Pack[16] - 0x80u) + 40);
            }
        }
    }
    ::close(Descriptor);
    C.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    return C;
}

Cost Open(const std::string& Path)
{
    Cost C;
    QelMxf::StdIOStream File(Path.c_str(), 0);
    vevido::test::CountingStream Counted(File);
    const auto Start = std::chrono::steady_clock::now();
    {
        InputFile In(Counted);
        benchmark::DoNotOptimize(In.audioTracks.front().sampleIndex.back());
    }
    C.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    C.Reads = Counted.ReadCalls;
    C.Bytes = Counted.BytesRead;
    return C;
}

void BM_OpenMovie(benchmark::State& State)
{
    // The writer's and reader's debug lines are kept out of the output.
    vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
    static Movies M;
    const std::string& Path = M.Of(int(State.range(0)));
    Open(Path); // the dictionary and the codec registry, loaded once
    Cost Opened, Base;
    bool OpenFirst = true;
    for (auto _ : State) {
        Cost O, B;
        if (OpenFirst) {
            O = Open(Path);
            B = ReadHeaderFooterAndIndex(Path);
        } else {
            B = ReadHeaderFooterAndIndex(Path);
            O = Open(Path);
        }
        OpenFirst = !OpenFirst;
        State.SetIterationTime(O.Seconds);
        Opened.Seconds += O.Seconds;
        Base.Seconds += B.Seconds;
        Opened.Reads = O.Reads;
        Opened.Bytes = O.Bytes;
        Base.Reads = B.Reads;
        Base.Bytes = B.Bytes;
        Base.IndexBytes = B.IndexBytes;
    }
    vevido::SetMessageWriter(nullptr, nullptr);
    const double Iterations = double(State.iterations());
    State.counters["reads"] = double(Opened.Reads);
    State.counters["bytes"] = double(Opened.Bytes);
    State.counters["base_reads"] = double(Base.Reads);
    State.counters["base_bytes"] = double(Base.Bytes);
    State.counters["base_s"] = Base.Seconds / Iterations;
    State.counters["index_bytes"] = double(Base.IndexBytes);
    State.counters["time_ratio"] = Base.Seconds > 0 ? Opened.Seconds / Base.Seconds : 0;
}
BENCHMARK(BM_OpenMovie)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();
// The same movies without an index: opening walks the essence.
BENCHMARK(BM_OpenMovie)
    ->ArgName("no_index")
    ->Arg(-1000)
    ->Arg(-10000)
    ->Arg(-100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

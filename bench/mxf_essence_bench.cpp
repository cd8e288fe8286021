// Essence streaming: 1000 frames of 64 KiB and of 8 MiB written through
// the body writer (movie configuration: KAG 512, 4-byte BER fill, full
// footer index) and read back through the body reader, beside raw stream
// writes and reads of the same frames. Files go to the temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/DataChunk.h"
#include "core/FileHandles.h"
#include "core/IOStream.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/essence/BodyWriter.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/MDObject.h"

using namespace vevido;

namespace {

// Every benchmark moves this many frames, so its byte totals are FrameCount times the frame size:
// 1000 × 65,536 = 65,536,000 bytes for the 64 KiB case.
const Int64 FrameCount = 1000;

// Appends Name to the system temporary directory. Each benchmark reuses one name, so every run
// overwrites the previous file.
std::string BenchPath(const char* Name)
{
    return (std::filesystem::temp_directory_path() / Name).string();
}

// Hands out the same frame again and again.
class RepeatSource : public EssenceSource {
public:
    // The one chunk returned for every frame. Byte i holds i*7 wrapped to 8 bits, so its contents
    // form a pattern rather than all zeros.
    DataChunkPtr Frame;
    Int64 Frames;
    // Counts the frames handed out so far and also serves as the current position.
    Int64 Pos = 0;
    RepeatSource(std::size_t Size, Int64 Count) : Frame(new DataChunk(Size)), Frames(Count)
    {
        for (std::size_t i = 0; i < Size; ++i) Frame->Data[i] = static_cast<UInt8>(i * 7);
    }
    UInt64 GetEssenceDataSize() override { return Frame->Size; }
    // Ignores both size arguments and returns the whole frame. It returns null once Frames have
    // been given, which together with EndOfData ends the stream.
    DataChunkPtr GetEssenceData(UInt64, UInt64) override
    {
        if (Pos >= Frames) return nullptr;
        ++Pos;
        return Frame;
    }
    // Each call yields one complete item.
    bool EndOfItem() override { return true; }
    bool EndOfData() override { return Pos >= Frames; }
    UInt8 GetGCEssenceType() override { return 0x15; }
    UInt8 GetGCElementType() override { return 0x02; }
    // 25 edit units per second.
    Rational GetEditRate() override { return Rational(25, 1); }
    Int64 GetCurrentPosition() override { return Pos; }
};

// Reads each essence value and keeps a byte count.
class CountingHandler : public GCReadHandler_Base {
public:
    UInt64 Bytes = 0;
    bool HandleData(GCReaderPtr, KLVObjectPtr Object) override
    {
        // Counts only items that decode as a GC element. Any other KLV is passed over but still
        // accepted, so reading goes on.
        if (!Object->GetGCElementKind().IsValid) return true;
        Bytes += Object->ReadData();
        return true;
    }
};

PartitionPtr BasePartition(const MDObjectPtr& Preface, UInt32 IndexSID)
{
    // Given a Preface, this builds a header partition carrying it as metadata. Given nullptr, it
    // builds a partition with no metadata, which the body uses.
    PartitionPtr Part(new Partition(Labels::OpenHeader));
    Part->Object->SetUInt(Labels::KAGSize, 512);
    Part->Object->SetUInt(Labels::IndexSID, IndexSID);
    if (Preface) Part->AddMetadata(Preface);
    return Part;
}

void WriteMovie(const std::string& Path, std::size_t FrameSize)
{
    // Mode 1 opens the stream for writing and 0, in ReadMovie, for reading. The stream is
    // registered under a handle that MXFFile opens, so it must stay alive until after Close and
    // unregisterStream.
    QelMxf::StdIOStream Stream(Path.c_str(), 1);
    FileHandle Handle = registerStream(&Stream);
    MXFFilePtr File(new MXFFile);
    File->OpenNewHandle(static_cast<int>(Handle));
    {
        MDObjectPtr Preface(new MDObject(Labels::Preface));
        BodyStreamPtr Body(new BodyStream(1, EssenceSourcePtr(new RepeatSource(FrameSize, FrameCount))));
        // Asks for the stream's index in the footer. The footer partition below gets IndexSID 2,
        // matching Body->IndexSID.
        Body->StreamIndex = BodyStream::StreamIndexFullFooter;
        Body->IndexSID = 2;
        BodyWriterPtr Writer(new BodyWriter(File));
        Writer->SetKAG(512);
        Writer->SetForceBER4(true);
        Writer->AddStream(Body);
        Writer->SetPartition(BasePartition(Preface, 0));
        Writer->WriteHeader();
        // Ends the header partition so that essence starts in a new partition without metadata.
        Writer->EndPartition();
        Writer->SetPartition(BasePartition(nullptr, 0));
        // One call per frame of the source, followed by WriteBody to finish the body.
        for (Int64 i = 0; i < FrameCount; ++i) Writer->WritePartition(1, 0, false);
        Writer->WriteBody();
        Writer->EndPartition();
        Writer->SetPartition(BasePartition(Preface, 2));
        Writer->WriteFooter();
    }
    File->Close();
    unregisterStream(Handle);
}

UInt64 ReadMovie(const std::string& Path)
{
    QelMxf::StdIOStream Stream(Path.c_str(), 0);
    FileHandle Handle = registerStream(&Stream);
    MXFFilePtr File(new MXFFile);
    File->OpenHandle(static_cast<int>(Handle));
    // Keeps a raw pointer next to the owning HandlerRef so the byte count can still be read after
    // reading ends.
    CountingHandler* Handler = new CountingHandler;
    GCReadHandlerPtr HandlerRef(Handler);
    UInt64 Bytes;
    {
        BodyReaderPtr Reader(new BodyReader(File));
        // Binds body SID 1, the one WriteMovie uses, to the counting handler. Seek(1, 0) starts at
        // that stream's first byte, and ReadFromFile is called until it returns false.
        Reader->MakeGCReader(1, HandlerRef);
        Reader->Seek(1, 0);
        while (Reader->ReadFromFile()) {
        }
        Bytes = Handler->Bytes;
    }
    File->Close();
    unregisterStream(Handle);
    return Bytes;
}

void BM_BodyWriterWrite(benchmark::State& State)
{
    // The dictionary is loaded before any MDObject is built. MessageCapture keeps library messages
    // out of the benchmark output while it lives.
    initDictionary();
    MessageCapture Quiet;
    std::size_t Size = static_cast<std::size_t>(State.range(0));
    std::string Path = BenchPath("mxf_essence_bench_write.mxf");
    for (auto _ : State) WriteMovie(Path, Size);
    // Counts only essence bytes, not keys, lengths, fill or index, so the figure compares directly
    // with the raw benchmarks.
    State.SetBytesProcessed(State.iterations() * FrameCount * static_cast<Int64>(Size));
    std::remove(Path.c_str());
}

void BM_BodyReaderRead(benchmark::State& State)
{
    initDictionary();
    MessageCapture Quiet;
    std::size_t Size = static_cast<std::size_t>(State.range(0));
    std::string Path = BenchPath("mxf_essence_bench_read.mxf");
    // The file is written once before timing, so only reading is measured.
    WriteMovie(Path, Size);
    for (auto _ : State) {
        UInt64 Bytes = ReadMovie(Path);
        // Expects every essence byte back, for example 1000 × 8,388,608 bytes for 8 MiB. Any
        // shortfall marks the run as failed.
        if (Bytes != FrameCount * Size) State.SkipWithError("frames lost");
    }
    State.SetBytesProcessed(State.iterations() * FrameCount * static_cast<Int64>(Size));
    std::remove(Path.c_str());
}

void BM_RawStreamWrite(benchmark::State& State)
{
    std::size_t Size = static_cast<std::size_t>(State.range(0));
    std::string Path = BenchPath("mxf_essence_bench_raw.bin");
    DataChunk Frame(Size);
    for (auto _ : State) {
        // A new stream each iteration, so opening the file is timed, as it is in WriteMovie.
        QelMxf::StdIOStream Stream(Path.c_str(), 1);
        for (Int64 i = 0; i < FrameCount; ++i) Stream.write(Frame.Data, Size);
        Stream.flush();
    }
    State.SetBytesProcessed(State.iterations() * FrameCount * static_cast<Int64>(Size));
    std::remove(Path.c_str());
}

void BM_RawStreamRead(benchmark::State& State)
{
    std::size_t Size = static_cast<std::size_t>(State.range(0));
    std::string Path = BenchPath("mxf_essence_bench_rawread.bin");
    DataChunk Frame(Size);
    {
        // Closing the stream at the end of this scope completes the file before it is read back.
        QelMxf::StdIOStream Stream(Path.c_str(), 1);
        for (Int64 i = 0; i < FrameCount; ++i) Stream.write(Frame.Data, Size);
    }
    // One buffer for every frame, as the reader reads each value into the
    // buffer the last one let go of.
    DataChunk Buffer(Size);
    for (auto _ : State) {
        QelMxf::StdIOStream Stream(Path.c_str(), 0);
        UInt64 Total = 0;
        for (Int64 i = 0; i < FrameCount; ++i) {
            Int64 Got = Stream.read(Buffer.Data, Size);
            // Zero or negative returns add nothing, so a failed read shows up as a short total.
            if (Got > 0) Total += static_cast<UInt64>(Got);
        }
        if (Total != FrameCount * Size) State.SkipWithError("short read");
    }
    State.SetBytesProcessed(State.iterations() * FrameCount * static_cast<Int64>(Size));
    std::remove(Path.c_str());
}

} // namespace

// The sizes are 64 << 10 = 65,536 and 8 << 20 = 8,388,608 bytes. Each runs exactly one iteration,
// reported in milliseconds.
BENCHMARK(BM_BodyWriterWrite)->Arg(64 << 10)->Arg(8 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStreamWrite)->Arg(64 << 10)->Arg(8 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyReaderRead)->Arg(64 << 10)->Arg(8 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStreamRead)->Arg(64 << 10)->Arg(8 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);

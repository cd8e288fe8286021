// Helpers of the movie mapping tests: the compiled-in dictionary, and sets
// passed through real KLV bytes (a header partition written to memory and
// read back).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/DictLabels.h"
#include "core/LabelConstants.h"
#include "core/IOStream.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/MDObject.h"

namespace QelMxf {
namespace test {

class DictionaryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vevido::initDictionary(); }
};

// The sets read back from a closed header partition holding Sets' trees.
struct ReadBack {
    vevido::MXFFilePtr File;
    vevido::PartitionPtr Partition;
    std::vector<vevido::MDObjectPtr> Sets; // read sets, file order

    // The first read set with that key; null when there is none.
    vevido::MDObjectPtr Find(const vevido::UL& Key) const
    {
        for (const vevido::MDObjectPtr& Set : Sets)
            if (Set->GetUL() && *Set->GetUL() == Key) return Set;
        return vevido::MDObjectPtr();
    }
};

inline ReadBack ThroughKLV(std::initializer_list<vevido::MDObjectPtr> Sets)
{
    ReadBack Result;
    vevido::MXFFilePtr Writer(new vevido::MXFFile);
    Writer->OpenMemory();
    vevido::PartitionPtr Out(new vevido::Partition(vevido::Labels::ClosedCompleteHeader));
    for (const vevido::MDObjectPtr& Set : Sets) Out->AddMetadata(Set);
    Writer->WritePartition(Out, true);
    Writer->Seek(0);
    vevido::DataChunkPtr Bytes = Writer->Read(static_cast<std::size_t>(Writer->GetEnd()));
    Writer->Close();

    Result.File = vevido::MXFFilePtr(new vevido::MXFFile);
    Result.File->OpenMemory(Bytes, 0);
    Result.Partition = Result.File->ReadPartition();
    if (!Result.Partition) return Result;
    Result.Partition->ReadMetadata();
    for (const vevido::MDObjectPtr& Set : Result.Partition->AllObjects) Result.Sets.push_back(Set);
    return Result;
}

inline vevido::UL MakeLabel(const UInt8* Bytes, int ChangedByte = -1, UInt8 NewValue = 0)
{
    UInt8 Copy[16];
    std::memcpy(Copy, Bytes, 16);
    if (ChangedByte >= 0) Copy[ChangedByte] = NewValue;
    return vevido::UL(Copy);
}

// A growable in-memory stream; writes fail once FailWritesAt bytes have
// been written in all (never when negative).
class MemoryStream : public IOStream {
public:
    std::vector<UInt8> Data;
    UInt64 Position = 0;
    long long FailWritesAt = -1;
    UInt64 Written = 0;

    MemoryStream() {}
    explicit MemoryStream(std::vector<UInt8> Bytes) : Data(std::move(Bytes)) {}

    Int32 seek(UInt64 To) override
    {
        Position = To;
        return 0;
    }
    Int64 read(UInt8* Buffer, std::size_t Count) override
    {
        if (Position >= Data.size()) return 0;
        std::size_t Got = std::min<std::size_t>(Count, static_cast<std::size_t>(Data.size() - Position));
        std::memcpy(Buffer, Data.data() + Position, Got);
        Position += Got;
        return static_cast<Int64>(Got);
    }
    Int64 write(const UInt8* Buffer, std::size_t Count) override
    {
        if (FailWritesAt >= 0 && Written + Count > static_cast<UInt64>(FailWritesAt)) return -1;
        if (Position + Count > Data.size()) Data.resize(static_cast<std::size_t>(Position + Count));
        if (Count) std::memcpy(Data.data() + Position, Buffer, Count);
        Position += Count;
        Written += Count;
        return static_cast<Int64>(Count);
    }
    Int64 tell() override { return static_cast<Int64>(Position); }
    Int32 flush() override { return 0; }
    Int32 truncate(UInt64 Size) override
    {
        if (Size == ~UInt64(0)) Size = Position;
        Data.resize(static_cast<std::size_t>(Size));
        return 0;
    }
    Int64 size() override { return static_cast<Int64>(Data.size()); }
};

inline vevido::DataChunkPtr Chunk(std::size_t Size, UInt8 Seed)
{
    vevido::DataChunkPtr Result(new vevido::DataChunk(Size));
    for (std::size_t i = 0; i < Size; ++i) Result->Data[i] = static_cast<UInt8>(Seed + i * 7);
    return Result;
}

inline std::vector<UInt8> Bytes(const vevido::DataChunk& Chunk)
{
    if (!Chunk.Data) return {};
    return std::vector<UInt8>(Chunk.Data, Chunk.Data + Chunk.Size);
}

} // namespace test
} // namespace QelMxf

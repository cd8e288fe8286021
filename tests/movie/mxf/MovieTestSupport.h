// Helpers of the movie mapping tests: the compiled-in dictionary, sets
// passed through real KLV bytes (a header partition written to memory and
// read back) and the shared in-memory stream.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/DictLabels.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/MDObject.h"
#include "tests/support/Bytes.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/Tools.h"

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

using vevido::test::errorOf;
using vevido::test::ffmpegInstalled;
using vevido::test::MemoryStream;
using vevido::test::toolOutput;

inline vevido::DataChunkPtr Chunk(std::size_t Size, UInt8 Seed)
{
    vevido::DataChunkPtr Result(new vevido::DataChunk(Size));
    for (std::size_t i = 0; i < Size; ++i) Result->Data[i] = static_cast<UInt8>(Seed + i * 7);
    return Result;
}

inline std::vector<UInt8> Bytes(const vevido::DataChunk& Chunk)
{
    return vevido::test::BytesOf(Chunk);
}

} // namespace test
} // namespace QelMxf

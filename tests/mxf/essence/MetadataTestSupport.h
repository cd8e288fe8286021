// Helpers of the structural-metadata tests: the compiled-in dictionary,
// value bytes, and writing a header partition to memory and reading it back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/DictLabels.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/essence/Metadata.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/DictLoad.h"

namespace vevido {
namespace test {

class MetadataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initDictionary(); }
};

// The value bytes of an object as written; empty without the object.
inline std::string ValueBytes(const MDObjectPtr& Obj)
{
    if (!Obj) return std::string();
    DataChunkPtr Bytes = Obj->WriteValue();
    return std::string(reinterpret_cast<const char*>(Bytes->Data), static_cast<std::size_t>(Bytes->Size));
}

inline std::string LabelBytes(const UL& Label)
{
    return std::string(reinterpret_cast<const char*>(Label.GetValue()), 16);
}

// The set a child reference of Obj leads to.
inline MDObjectPtr Linked(const MDObjectPtr& Obj, const UL& ChildType)
{
    return MDObjectPtr(Obj->GetChildLink(ChildType));
}

struct ReadBack {
    MXFFilePtr File;
    PartitionPtr Part;
};

// Writes the roots and every set they strongly reference as a closed
// complete header partition in memory, then reads the pack back (not its
// metadata).
inline ReadBack WriteAndReopen(std::initializer_list<MDObjectPtr> Roots)
{
    PartitionPtr Out(new Partition(Labels::ClosedCompleteHeader));
    Out->Object->SetUInt(Labels::KAGSize, 1);
    for (const MDObjectPtr& Root : Roots) Out->AddMetadata(Root);
    MXFFilePtr File(new MXFFile);
    File->OpenMemory();
    File->WritePartition(Out, true);
    EXPECT_FALSE(File->WriteFailed());
    File->Seek(0);
    DataChunkPtr Content = File->Read(1 << 24);

    ReadBack R;
    R.File = MXFFilePtr(new MXFFile);
    R.File->OpenMemory(DataChunkPtr(new DataChunk(*Content)), 0);
    R.Part = R.File->ReadPartition();
    return R;
}

inline ReadBack WriteAndReopen(const MDObjectPtr& Root)
{
    return WriteAndReopen({Root});
}

} // namespace test
} // namespace vevido

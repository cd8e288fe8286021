// A file written by another tool (ffmpeg: three MPEG-2 frames, closed
// complete header, one body partition, complete footer with an index table
// segment, random index pack): its partitions, header metadata, index and
// essence as this layer reads them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FileDictionary.h"
#include "core/DictLabels.h"
#include "core/Messages.h"
#include "mxf/file/KLVObject.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"

namespace vevido {
namespace {

// The file sits under the directory the build passes in VYR_TEST_DATA_DIR.
const std::string Path = std::string(VYR_TEST_DATA_DIR) + "/mxf/ffmpeg_mpeg2_3frames.mxf";

typedef std::vector<std::pair<Int64, UInt32>> Entries;

// Turns the partition table into offset and BodySID pairs in its iteration order, so that the
// three ways of building it can be compared against one vector.
Entries EntriesOf(const RIP& Table)
{
    Entries Result;
    for (const RIP::value_type& Entry : Table) Result.push_back(std::make_pair(Entry.first, Entry.second->BodySID));
    return Result;
}

// The MessageCapture member is constructed before SetUp runs, so messages from opening the file
// are captured as well; test::FileDict() is called before each open.
class ForeignFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::FileDict();
        File = MXFFilePtr(new MXFFile);
        ASSERT_TRUE(File->Open(Path, true));
    }
    MXFFilePtr File;
    MessageCapture Messages;
};

// ReadKLV leaves the file just after the key and length, so each step seeks past the value. A null
// item ends the walk, which must stop exactly at the end, 9785, after 46 items.
TEST_F(ForeignFile, EveryKLVInTurn)
{
    EXPECT_EQ(File->GetRunInSize(), 0u);
    Int64 End = File->GetEnd();
    EXPECT_EQ(End, 9785);
    int Items = 0;
    for (;;) {
        KLVObjectPtr Item = File->ReadKLV();
        if (!Item) break;
        ++Items;
        File->Seek(Item->GetLocation() + Item->GetKLSize() + Item->GetLength());
    }
    EXPECT_EQ(File->Tell(), End);
    EXPECT_EQ(Items, 46);
}

TEST_F(ForeignFile, PartitionTableThreeWays)
{
    // Reading the stored pack, building from the partitions and scanning the file must give the
    // same three entries, with no error.
    const Entries Expected = {{0, 0}, {5120, 1}, {8704, 0}};
    ASSERT_TRUE(File->ReadRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), Expected);
    ASSERT_TRUE(File->BuildRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), Expected);
    ASSERT_TRUE(File->ScanRIP());
    EXPECT_EQ(EntriesOf(File->FileRIP), Expected);
    EXPECT_EQ(Messages.Text().find("VEVIDO ERROR"), std::string::npos) << Messages.Text();
}

TEST_F(ForeignFile, HeaderMetadata)
{
    PartitionPtr Master = File->ReadMasterPartition();
    ASSERT_TRUE(Master);
    EXPECT_EQ(Master->Name(), "ClosedCompleteHeader");
    EXPECT_EQ(Master->GetUInt(Labels::KAGSize), 512u);
    // 8704 is where the footer is read in the last test.
    EXPECT_EQ(Master->GetUInt64(Labels::FooterPartition), 8704u);

    // 4608 bytes of header metadata after a 388-byte fill.
    EXPECT_EQ(Master->ReadMetadata(), 4608 + 388);
    EXPECT_TRUE(Master->LocalPrimer);
    EXPECT_EQ(Master->AllObjects.size(), 19u);
    EXPECT_EQ(Master->AllObjects.front()->Name(), "Preface");
    // The sets of classes the dictionary knows are reference targets.
    MDObjectPtr Pref = Master->AllObjects.front();
    ASSERT_TRUE(Pref->Child(Labels::InstanceUID));
    // The Preface is found again through its own InstanceUID, and it is the same object.
    EXPECT_EQ(Master->FindTarget(UUID(Pref->Child(Labels::InstanceUID)->Value.Data)).GetPtr(), Pref.GetPtr());
    EXPECT_EQ(Messages.Text().find("VEVIDO ERROR"), std::string::npos) << Messages.Text();
}

TEST_F(ForeignFile, FooterIndexAndBodyEssence)
{
    File->Seek(8704);
    PartitionPtr Footer = File->ReadPartition();
    ASSERT_TRUE(Footer);
    MDObjectListPtr Segments = Footer->ReadIndex();
    ASSERT_EQ(Segments->size(), 1u);
    EXPECT_EQ(Segments->front()->GetUInt(Labels::IndexSID, 0), 2u);
    EXPECT_EQ(Segments->front()->GetUInt(Labels::BodySID, 0), 1u);

    File->Seek(5120);
    PartitionPtr Body = File->ReadPartition();
    ASSERT_TRUE(Body);
    ASSERT_TRUE(Body->SeekEssence());
    // 5632 is 5120 + 512: the essence starts one 512-byte KAG step after the body partition's
    // start, and the first item there is a system item.
    EXPECT_EQ(File->Tell(), 5632);
    KLVObjectPtr System = File->ReadKLV();
    ASSERT_TRUE(System);
    EXPECT_TRUE(System->IsGCSystemItem());
    EXPECT_EQ(Messages.Text().find("VEVIDO ERROR"), std::string::npos) << Messages.Text();
}

} // namespace
} // namespace vevido

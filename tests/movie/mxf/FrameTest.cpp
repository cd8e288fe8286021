// Frames, frame parts and the read handler over KLV items of a file in memory.
#include <gtest/gtest.h>

#include <vector>

#include "MovieTestSupport.h"
#include "core/Exceptions.h"
#include "movie/mxf/Frame.h"

namespace QelMxf {
namespace {

using namespace test;

class FrameTest : public DictionaryTest {
protected:
    std::vector<UInt8> Content;

    void Item(const std::vector<UInt8>& Key16, std::size_t Length, UInt8 Seed)
    {
        Content.insert(Content.end(), Key16.begin(), Key16.end());
        Content.push_back(0x83);
        Content.push_back(static_cast<UInt8>(Length >> 16));
        Content.push_back(static_cast<UInt8>(Length >> 8));
        Content.push_back(static_cast<UInt8>(Length));
        for (std::size_t i = 0; i < Length; ++i) Content.push_back(static_cast<UInt8>(Seed + i));
    }
    static std::vector<UInt8> Element(UInt32 Number)
    {
        return {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01,
                static_cast<UInt8>(Number >> 24), static_cast<UInt8>(Number >> 16), static_cast<UInt8>(Number >> 8),
                static_cast<UInt8>(Number)};
    }
    static std::vector<UInt8> Fill()
    {
        return {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    }

    std::vector<vevido::KLVObjectPtr> Items(vevido::MXFFilePtr& File)
    {
        File = new vevido::MXFFile;
        File->OpenMemory(vevido::DataChunkPtr(new vevido::DataChunk(Content.size(), Content.data())), 0);
        std::vector<vevido::KLVObjectPtr> Result;
        File->Seek(0);
        while (File->Tell() < static_cast<Int64>(Content.size())) {
            vevido::KLVObjectPtr Object = File->ReadKLV();
            if (!Object) break;
            Result.push_back(Object);
            File->Seek(Object->GetLocation() + Object->GetKLSize() + Object->GetLength());
        }
        return Result;
    }
};

TEST_F(FrameTest, NewFrame)
{
    FramePtr F(new Frame);
    EXPECT_TRUE(F->parts.empty());
}

TEST_F(FrameTest, HandlerCollectsElementsAndSkipsTheRest)
{
    Item(Element(0x15010201), 10, 1);
    Item(Fill(), 30, 0);
    Item(Element(0x16010101), 0, 0);
    Item(Element(0x15010201), 12, 50);
    vevido::MXFFilePtr File;
    std::vector<vevido::KLVObjectPtr> All = Items(File);
    ASSERT_EQ(All.size(), 4u);

    FramePtr F(new Frame);
    vevido::SmartPtr<SequentialReadHandler> H(new SequentialReadHandler);
    H->start(&F->parts, nullptr, false);
    EXPECT_TRUE(H->HandleData(nullptr, All[0]));
    EXPECT_TRUE(H->HandleData(nullptr, All[1]));
    EXPECT_EQ(All[1]->GetData().Size, 0u); // dropped unread
    EXPECT_TRUE(H->HandleData(nullptr, All[2]));
    EXPECT_EQ(F->parts.size(), 2u);
    EXPECT_FALSE(H->stopped);

    // The same track number again belongs to the next frame.
    EXPECT_FALSE(H->HandleData(nullptr, All[3]));
    EXPECT_TRUE(H->stopped);
    EXPECT_EQ(F->parts.size(), 2u);
    EXPECT_EQ(Bytes(F->parts[0x15010201]->data()), (std::vector<UInt8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(F->parts[0x16010101]->data().Size == 0);
}

// Where the frame's end is known, every element before it is the frame's
// while its elements of a track lie together: a sound track's later
// element joins its part, in file order (sound written in pieces, of 10
// bytes a frame), and a picture track's is counted and left.
TEST_F(FrameTest, WithinAKnownEndTheTracksElementsAreAllTheFrames)
{
    Item(Element(0x15010201), 3, 20);
    Item(Element(0x15010201), 2, 60);
    Item(Element(0x16010101), 4, 1);
    Item(Element(0x16010101), 5, 40);
    Item(Element(0x17010101), 2, 80); // a data element no track wants
    vevido::MXFFilePtr File;
    std::vector<vevido::KLVObjectPtr> All = Items(File);
    ASSERT_EQ(All.size(), 5u);

    FramePtr F(new Frame);
    TrackShares Wanted;
    Wanted[0x15010201].picture = true;
    Wanted[0x16010101].fewest = Wanted[0x16010101].most = 10;
    vevido::SmartPtr<SequentialReadHandler> H(new SequentialReadHandler);
    H->start(&F->parts, &Wanted, true);
    for (const vevido::KLVObjectPtr& Object : All) EXPECT_TRUE(H->HandleData(nullptr, Object));
    EXPECT_FALSE(H->stopped);
    EXPECT_EQ(H->overrun, -1);
    ASSERT_EQ(F->parts.size(), 2u);
    EXPECT_EQ(Bytes(F->parts[0x16010101]->data()), (std::vector<UInt8>{1, 2, 3, 4, 40, 41, 42, 43, 44}));
    EXPECT_EQ(F->parts[0x16010101]->length(), 9);
    EXPECT_EQ(Bytes(F->parts[0x15010201]->data()), (std::vector<UInt8>{20, 21, 22}));
    ASSERT_EQ(H->extra.size(), 1u);
    EXPECT_EQ(H->extra[0].first, 0x15010201u);
    EXPECT_EQ(H->extra[0].second, All[1]->GetLocation());
}

// Within a known end, elements that make two frames show the end is not
// the frame's: after a frame that lacks nothing, an element of a track it
// holds (a picture after the frame's sound, sound after its sound); after
// one that lacks sound still (a frame's sound is 100 bytes), a picture
// after its sound, then sound: a frame of every track of its own. The
// handler stops there (overrun), and the frame keeps what came before.
// A picture alone after the sound is a frame's damage: counted and left.
TEST_F(FrameTest, WithinAKnownEndTwoFramesAreAnOverrun)
{
    Item(Element(0x16010101), 4, 10);
    Item(Element(0x15010201), 3, 1);
    Item(Element(0x16010101), 4, 10);
    Item(Element(0x15010201), 3, 20);
    Item(Element(0x16010101), 4, 30);
    vevido::MXFFilePtr File;
    std::vector<vevido::KLVObjectPtr> All = Items(File);
    ASSERT_EQ(All.size(), 5u);

    TrackShares Wanted;
    Wanted[0x15010201].picture = true;
    struct Case {
        std::vector<std::size_t> Read; // the last makes two frames
        Int64 Share;
        std::size_t Extra;
    };
    for (const Case& C :
         {Case{{0, 1, 2}, 4, 0}, Case{{1, 2, 3}, 4, 0}, Case{{1, 0, 2}, 4, 0}, Case{{1, 2, 3, 4}, 100, 1}}) {
        SCOPED_TRACE(C.Read.back() + 10 * C.Read.size());
        Wanted[0x16010101].fewest = Wanted[0x16010101].most = C.Share;
        FramePtr F(new Frame);
        vevido::SmartPtr<SequentialReadHandler> H(new SequentialReadHandler);
        H->start(&F->parts, &Wanted, true);
        for (std::size_t i = 0; i + 1 < C.Read.size(); ++i) EXPECT_TRUE(H->HandleData(nullptr, All[C.Read[i]]));
        EXPECT_EQ(H->overrun, -1);
        EXPECT_FALSE(H->HandleData(nullptr, All[C.Read.back()]));
        EXPECT_EQ(H->overrun, All[C.Read.back()]->GetLocation());
        EXPECT_FALSE(H->stopped);
        EXPECT_EQ(F->parts.size(), 2u);
        EXPECT_EQ(H->extra.size(), C.Extra);
    }
}

TEST_F(FrameTest, DataIsReadOnce)
{
    Item(Element(0x15010201), 5, 9);
    vevido::MXFFilePtr File;
    std::vector<vevido::KLVObjectPtr> All = Items(File);
    ASSERT_EQ(All.size(), 1u);
    FramePartPtr Part(new FramePart(All[0]));
    EXPECT_EQ(Part->klv->GetData().Size, 0u);
    vevido::DataChunk& First = Part->data();
    EXPECT_EQ(Bytes(First), (std::vector<UInt8>{9, 10, 11, 12, 13}));
    File->Close();
    vevido::DataChunk& Second = Part->data();
    EXPECT_EQ(&First, &Second);
    EXPECT_EQ(Bytes(Second), (std::vector<UInt8>{9, 10, 11, 12, 13}));
}

TEST_F(FrameTest, ShortElementThrows)
{
    Item(Element(0x15010201), 40, 0);
    Content.resize(Content.size() - 15);
    vevido::MXFFilePtr File;
    std::vector<vevido::KLVObjectPtr> All = Items(File);
    ASSERT_EQ(All.size(), 1u);
    FramePartPtr Part(new FramePart(All[0]));
    EXPECT_THROW(Part->data(), InputExc);
}

} // namespace
} // namespace QelMxf

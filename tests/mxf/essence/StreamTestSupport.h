// Helpers of the essence-streaming tests: frame sources with known bytes,
// a collecting read handler and the movie mapping's way of writing a file.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/DataChunk.h"
#include "core/LabelConstants.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/essence/BodyWriter.h"
#include "mxf/essence/EssenceSource.h"
#include "mxf/essence/GCReader.h"
#include "mxf/file/IndexTable.h"
#include "mxf/file/KLVObject.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/MDObject.h"
#include "tests/support/Bytes.h"
#include "tests/support/MemoryStream.h"

namespace vevido {
namespace stest {

using test::Bytes;
using test::HexOf;
using test::MemoryStream;
using test::ParseKLVs;
using test::TopKLV;

// The bytes of a frame: a pattern from the track seed and the frame number.
inline Bytes FrameBytes(UInt8 Seed, Int64 Frame, std::size_t Size)
{
    Bytes Result;
    Result.reserve(Size);
    for (std::size_t i = 0; i < Size; ++i) Result.push_back(static_cast<UInt8>(Seed * 31 + Frame * 7 + i * 13));
    return Result;
}

// A frame-wrapped source of Frames edit units; SizeOf gives each one's size.
class FrameSource : public EssenceSource {
public:
    UInt8 ItemType;
    UInt8 ElementType;
    Int64 Frames;
    UInt8 Seed;
    std::function<std::size_t(Int64)> SizeOf;
    Int64 Pos = 0;
    Int64 Precharge = 0;
    Int32 DataCalls = 0;
    UInt32 FixedSize = 0;   // non-zero: constant-size edit units

    FrameSource(UInt8 Item, UInt8 Element, Int64 Count, UInt8 TrackSeed, std::function<std::size_t(Int64)> Size)
        : ItemType(Item), ElementType(Element), Frames(Count), Seed(TrackSeed), SizeOf(Size)
    {
    }

    UInt64 GetEssenceDataSize() override { return Pos < Frames ? SizeOf(Pos) : 0; }
    DataChunkPtr GetEssenceData(UInt64, UInt64) override
    {
        ++DataCalls;
        if (Pos >= Frames) return nullptr;
        Bytes B = FrameBytes(Seed, Pos, SizeOf(Pos));
        ++Pos;
        DataChunkPtr Chunk(new DataChunk);
        Chunk->AppendBytes(B.size(), B.data());
        return Chunk;
    }
    bool EndOfItem() override { return true; }
    bool EndOfData() override { return Pos >= Frames; }
    UInt8 GetGCEssenceType() override { return ItemType; }
    UInt8 GetGCElementType() override { return ElementType; }
    Rational GetEditRate() override { return Rational(25, 1); }
    Int64 GetCurrentPosition() override { return Pos; }
    Int64 GetPrechargeSize() override { return Precharge; }
    UInt32 GetBytesPerEditUnit(UInt32) override { return FixedSize; }
};

} // namespace stest
template<> struct CountedBase<stest::FrameSource> { typedef EssenceSource type; };
namespace stest {
typedef SmartPtr<FrameSource> FrameSourcePtr;

// One item handed to a read handler.
struct ReadItem {
    UL Key;
    Bytes Value;
    Int64 Location;
};

// Keeps every generic-container essence element it is handed; other items
// are counted and skipped.
class Collector : public GCReadHandler_Base {
public:
    std::vector<ReadItem> Items;
    int Others = 0;
    std::size_t StopAfter = 0;  // 0: never stop

    bool HandleData(GCReaderPtr, KLVObjectPtr Object) override
    {
        GCElementKind Kind = Object->GetGCElementKind();
        if (!Kind.IsValid) {
            ++Others;
            return true;
        }
        ReadItem Item;
        Item.Key = *Object->GetUL();
        Item.Location = Object->GetLocation();
        if (Object->GetLength() > 0) {
            Object->ReadData();
            DataChunk& D = Object->GetData();
            Item.Value.assign(D.Data, D.Data + D.Size);
        }
        Items.push_back(Item);
        return StopAfter == 0 || Items.size() < StopAfter;
    }
};

} // namespace stest
template<> struct CountedBase<stest::Collector> { typedef GCReadHandler_Base type; };
namespace stest {
typedef SmartPtr<Collector> CollectorPtr;

// A partition with KAG 512 and, when asked, a bare Preface as metadata.
inline PartitionPtr MoviePartition(const MDObjectPtr& Preface, UInt32 BodySID = 0, UInt32 IndexSID = 0)
{
    PartitionPtr Part(new Partition(Labels::OpenHeader));
    Part->Object->SetUInt(Labels::KAGSize, 512);
    Part->Object->SetUInt(Labels::BodySID, BodySID);
    Part->Object->SetUInt(Labels::IndexSID, IndexSID);
    if (Preface) Part->AddMetadata(Preface);
    return Part;
}

// The movie mapping's configuration: one body stream (BodySID 1, IndexSID
// 2, full footer index) over the sources, KAG 512, 4-byte BER fill.
struct MovieWriter {
    MXFFilePtr File;
    BodyWriterPtr Writer;
    BodyStreamPtr Stream;
    MDObjectPtr Preface;

    MovieWriter(int Handle, const std::vector<EssenceSourcePtr>& Sources)
    {
        initDictionary();
        File = new MXFFile;
        File->OpenNewHandle(Handle);
        Preface = new MDObject(Labels::Preface);
        Stream = new BodyStream(1, Sources.front());
        for (std::size_t i = 1; i < Sources.size(); ++i) Stream->AddSubStream(Sources[i]);
        Stream->StreamIndex = BodyStream::StreamIndexFullFooter;
        Stream->IndexSID = 2;
        Writer = new BodyWriter(File);
        Writer->SetKAG(512);
        Writer->SetForceBER4(true);
        Writer->AddStream(Stream);
    }

    void Header()
    {
        Writer->SetPartition(MoviePartition(Preface));
        Writer->WriteHeader(false, false);
        Writer->EndPartition();
        Writer->SetPartition(MoviePartition(nullptr));
    }

    // Returns the number of calls that did not answer 1.
    int Frames(Int64 Count)
    {
        int Bad = 0;
        for (Int64 i = 0; i < Count; ++i)
            if (Writer->WritePartition(1, 0, false) != 1) ++Bad;
        return Bad;
    }

    bool Finish()
    {
        bool Body = Writer->WriteBody(0, 0);
        Writer->EndPartition();
        Writer->SetPartition(MoviePartition(Preface, 0, 2));
        Writer->WriteFooter(false, true);
        return Body;
    }
};

// The footer's index table of a written file.
inline IndexTablePtr FooterIndex(const MXFFilePtr& File)
{
    IndexTablePtr Table(new IndexTable);
    if (File->FileRIP.empty() && !File->ReadRIP()) return Table;
    File->Seek(File->FileRIP.rbegin()->first);
    PartitionPtr Footer = File->ReadPartition();
    if (!Footer) return Table;
    MDObjectListPtr Segments = Footer->ReadIndex();
    for (MDObjectPtr& Segment : *Segments) Table->AddSegment(Segment);
    return Table;
}

} // namespace stest
} // namespace vevido

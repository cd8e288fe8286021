/*
 * Queues the KLV items of one body stream and writes them out, one content package per Flush.
 * Streams are defined first: each gets an entry in StreamTable and a write order, a 32-bit key
 * whose top bits (order >> 25) give the item's class. The Add calls build each item's key and
 * length into a WriteBlock and queue it under its stream's write order. Flush then writes the
 * blocks in ascending write order, with fill to the KAG, and reports each item's offset to its
 * index manager. StreamOffset counts the bytes written, including fill, and ShortWrite stays set
 * after the first short write.
 */
#include "mxf/essence/GCWriter.h"

#include <algorithm>
#include <cstring>

#include "core/Helpers.h"
#include "core/Messages.h"
#include "mxf/essence/BodyStream.h"
#include "mxf/file/LibraryOptions.h"

namespace vevido {

namespace {

// The most bytes requested from an essence source in one call while writing a clip-wrapped item.
const UInt32 MaxClipPiece = 0x2000000;
// The most bytes read from a KLV object source in one read during Flush.
const std::size_t MaxKLVCopy = 0x20000;

} // namespace

// StreamBase is stored one below Base, so the first stream of a type (position 1) gets element
// number Base.
GCWriter::GCWriter(MXFFilePtr TheFile, UInt32 SID, Int32 Base)
    : File(TheFile), BodySID(SID), StreamBase(static_cast<UInt8>(Base - 1))
{
    StreamTable.reserve(static_cast<std::size_t>(StreamTableSize));
}

GCWriter::~GCWriter()
{
    // Releases any items still queued without writing them.
    ClearQueue();
}

void GCWriter::ClearQueue()
{
    // Moved out first: releasing a stream may release this writer.
    std::map<UInt32, WriteBlock> Old;
    // The swapped-out items are destroyed when Old goes out of scope, after WriteQueue is already
    // empty.
    Old.swap(WriteQueue);
}

Int32 GCWriter::NewStream()
{
    // Capacity doubles when the table is full, so a reallocation can move every StreamInfo and
    // invalidate pointers from GetStreamInfo.
    if (StreamCount == StreamTableSize) {
        StreamTableSize *= 2;
        StreamTable.reserve(static_cast<std::size_t>(StreamTableSize));
    }
    StreamTable.emplace_back();
    // The new stream's ID is its index in StreamTable.
    return StreamCount++;
}

// Packs the class into bits 25 and up, the position from bit 14 and the number into the low bits,
// with a marker in between. For example, GC type 0x15 at position 2 with number 3 gives class 5
// and (5<<25)|(2<<14)|3|0xC00000 = 0x0AC08003. Type 0x05 uses marker 0x400000 instead, so within
// class 5 it sorts before type 0x15 at the same position.
UInt32 GCWriter::ComputeWriteOrder(UInt8 Type, UInt32 Position, UInt8 Number, bool NonGC) const
{
    UInt32 Class = Type;
    UInt32 Marker = 0xC00000;
    if (!NonGC) {
        if (Type >= 0x04 && Type <= 0x07) {
            Marker = 0x400000;
        } else if (Type >= 0x14 && Type <= 0x18) {
            // Types 0x14 to 0x18 share the class of the type 0x10 below them.
            Class = Type - 0x10;
        }
    }
    return (Class << 25) | (Position << 14) | Number | Marker;
}

Int32 GCWriter::DefineStream(UInt8 Type, UInt8 Element, UInt32 LenSize)
{
    // The position is one more than the number of streams already defined with this type. With two
    // earlier 0x15 streams it is 3, and the element number becomes StreamBase + 3.
    UInt32 Position = 1;
    for (const StreamInfo& Info : StreamTable)
        if (Info.Type == Type) ++Position;

    Int32 ID = NewStream();
    StreamInfo& Info = StreamTable[static_cast<std::size_t>(ID)];
    Info.NonGC = false;
    Info.Type = Type;
    Info.Element = Element;
    Info.RegVer = 1;
    Info.RegDes = 0x02;
    Info.SchemeOrCount = static_cast<UInt8>(Position);
    Info.SubOrNumber = static_cast<UInt8>(StreamBase + Position);
    Info.CountFixed = false;
    Info.IndexMan = nullptr;
    Info.IndexFiller = false;
    Info.LenSize = LenSize;

    Info.WriteOrder = ComputeWriteOrder(Type, Position, Info.SubOrNumber, false);
    // std::map::emplace leaves an existing entry unchanged, so a clashing order stays mapped to
    // the earlier stream.
    WriteOrderMap.emplace(Info.WriteOrder, ID);
    return ID;
}

Int32 GCWriter::DefineKeyedStream(DataChunkPtr Key, UInt32 LenSize, bool NonGC)
{
    // Bytes 7, 12 and 14 are read from the key, so anything shorter than 16 bytes is refused with
    // -1.
    if (!Key || Key->Size < 16) {
        Error("GCWriter::DefineKeyedStream() called with a key that is not 16 bytes long\n");
        return -1;
    }
    UInt8 Type = Key->Data[12];
    UInt32 Position = 1;
    for (const StreamInfo& Info : StreamTable)
        if (Info.Type == Type) ++Position;

    Int32 ID = NewStream();
    StreamInfo& Info = StreamTable[static_cast<std::size_t>(ID)];
    Info.SpecifiedKey = Key;
    Info.NonGC = NonGC;
    Info.Type = Type;
    // A GC stream keeps the registry version byte of its given key, and BuildEssenceKey writes it
    // back.
    Info.RegVer = NonGC ? 1 : Key->Data[7];
    Info.RegDes = 0x02;
    // A non-GC stream keeps its key unchanged; its position and number
    // serve its write order only.
    Info.SchemeOrCount = static_cast<UInt8>(Position);
    Info.SubOrNumber = static_cast<UInt8>(StreamBase + Position);
    Info.Element = Key->Data[14];
    Info.CountFixed = false;
    Info.IndexMan = nullptr;
    Info.IndexFiller = false;
    Info.LenSize = LenSize;

    Info.WriteOrder = ComputeWriteOrder(Type, Position, Info.SubOrNumber, NonGC);
    WriteOrderMap.emplace(Info.WriteOrder, ID);
    return ID;
}

const GCWriter::StreamInfo* GCWriter::GetStreamInfo(Int32 StreamID) const
{
    // Returns a pointer into StreamTable, which stays valid only until a later define grows the
    // table.
    if (StreamID < 0 || StreamID >= StreamCount) return nullptr;
    return &StreamTable[static_cast<std::size_t>(StreamID)];
}

void GCWriter::AddStreamIndex(Int32 StreamID, IndexManagerPtr IndexMan, Int32 IndexSubStream, bool /*IndexFiller*/,
                              bool IndexClip)
{
    if (StreamID < 0 || StreamID >= StreamCount) {
        Error("Unknown stream ID in GCWriter::AddStreamIndex()\n");
        return;
    }
    StreamInfo& Info = StreamTable[static_cast<std::size_t>(StreamID)];
    Info.IndexMan = IndexMan;
    Info.IndexSubStream = IndexSubStream;
    Info.IndexFiller = false;
    Info.IndexClip = IndexClip;
    // A newly attached manager takes the current precharge, matching managers already attached.
    if (IndexMan) IndexMan->PrechargeSize = PrechargeSize;
}

void GCWriter::SetPrechargeSize(Int64 Precharge)
{
    // Kept so that managers added later by AddStreamIndex receive the same value.
    PrechargeSize = Precharge;
    for (StreamInfo& Info : StreamTable)
        if (Info.IndexMan) Info.IndexMan->PrechargeSize = Precharge;
}

void GCWriter::BuildEssenceKey(StreamInfo& Info, UInt8* Key)
{
    // The first key built for a GC stream replaces its position with the number of streams of its
    // type defined so far, and fixes that count. For example, with three 0x15 streams each one
    // writes 3 into byte 13, and streams defined afterwards do not change it.
    if (!Info.NonGC && !Info.CountFixed) {
        UInt8 Count = 0;
        for (const StreamInfo& Other : StreamTable)
            if (Other.Type == Info.Type) ++Count;
        Info.SchemeOrCount = Count;
        Info.CountFixed = true;
    }

    if (Info.SpecifiedKey) {
        std::memcpy(Key, Info.SpecifiedKey->Data, 16);
        // A non-GC key is written exactly as given. A given GC key keeps its first 12 bytes and
        // has bytes 7 and 12 to 15 rewritten below.
        if (Info.NonGC) return;
    } else {
        static const UInt8 Head[12] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01};
        std::memcpy(Key, Head, 12);
    }
    Key[7] = Info.RegVer;
    Key[12] = Info.Type;
    Key[13] = Info.SchemeOrCount;
    Key[14] = Info.Element;
    Key[15] = Info.SubOrNumber;
}

void GCWriter::Queue(Int32 StreamID, WriteBlock&& Block)
{
    // Not range-checked here: each caller validates StreamID before queuing.
    const StreamInfo& Info = StreamTable[static_cast<std::size_t>(StreamID)];
    // The stream's length size and index settings are copied into the block, so Flush works from
    // the block alone.
    Block.LenSize = Info.LenSize;
    Block.IndexMan = Info.IndexMan;
    if (Info.IndexMan) {
        Block.IndexSubStream = Info.IndexSubStream;
        Block.IndexFiller = Info.IndexFiller;
        Block.IndexClip = Info.IndexClip;
    } else {
        Block.IndexFiller = false;
    }
    // A second item for one write order before Flush is not written.
    WriteQueue.emplace(Info.WriteOrder, std::move(Block));
}

void GCWriter::AddSystemData(Int32 StreamID, UInt64 Size, const UInt8* Data)
{
    if (StreamID < 0 || StreamID >= StreamCount) {
        Error("Unknown stream ID in GCWriter::AddSystemData()\n");
        return;
    }
    StreamInfo& Info = StreamTable[static_cast<std::size_t>(StreamID)];

    WriteBlock Block;
    // Room for the 16-byte key, a length of up to 9 bytes, and the value.
    Block.Buffer.reset(new UInt8[static_cast<std::size_t>(Size) + 25]);
    // System item keys are built byte by byte from RegDes and RegVer. They never use a specified
    // key, and they do not fix the type count.
    UInt8* Key = Block.Buffer.get();
    static const UInt8 Head[4] = {0x06, 0x0e, 0x2b, 0x34};
    std::memcpy(Key, Head, 4);
    Key[4] = 0x02;
    Key[5] = Info.RegDes;
    Key[6] = 0x01;
    Key[7] = Info.RegVer;
    Key[8] = 0x0d;
    Key[9] = 0x01;
    Key[10] = 0x03;
    Key[11] = 0x01;
    Key[12] = Info.Type;
    Key[13] = Info.SchemeOrCount;
    Key[14] = Info.Element;
    Key[15] = Info.SubOrNumber;
    UInt32 LenBytes = MakeBER(Key + 16, Size, 0);
    if (Size > 0) std::memcpy(Key + 16 + LenBytes, Data, static_cast<std::size_t>(Size));
    Block.Size = 16 + LenBytes + Size;
    Queue(StreamID, std::move(Block));
}

void GCWriter::AddSystemData(Int32 StreamID, DataChunkPtr Chunk)
{
    if (!Chunk) {
        // A null chunk queues an item with a zero length and no value.
        AddSystemData(StreamID, 0, nullptr);
        return;
    }
    AddSystemData(StreamID, Chunk->Size, Chunk->Data);
}

void GCWriter::AddEssenceData(Int32 StreamID, UInt64 Size, const UInt8* Data, BodyStreamPtr Stream)
{
    // The caller's bytes need not outlive the call: the item takes a copy.
    DataChunkPtr Copy(new DataChunk);
    // With Size zero the chunk stays empty, and the item is queued with a zero length.
    if (Size > 0) Copy->SetBytes(Size, Data);
    AddEssenceData(StreamID, Copy, Stream);
}

void GCWriter::AddEssenceData(Int32 StreamID, DataChunkPtr Chunk, BodyStreamPtr Stream)
{
    if (StreamID < 0 || StreamID >= StreamCount) {
        Error("Unknown stream ID in GCWriter::AddEssenceData()\n");
        return;
    }
    StreamInfo& Info = StreamTable[static_cast<std::size_t>(StreamID)];

    // The buffer holds the key and the length; the chunk itself is written
    // after them from where it lies, not copied.
    WriteBlock Block;
    Block.Buffer.reset(new UInt8[16 + 9]);
    BuildEssenceKey(Info, Block.Buffer.get());
    // A null chunk gives a zero-length item with nothing to write after the key.
    const UInt64 Size = Chunk ? Chunk->Size : 0;
    Block.Size = 16 + MakeBER(Block.Buffer.get() + 16, Size, 0);
    if (Size > 0) {
        Block.Data = Chunk;
        Block.DataSize = Size;
    }
    Block.Stream = Stream;
    Queue(StreamID, std::move(Block));
}

void GCWriter::AddEssenceData(Int32 StreamID, EssenceSourcePtr Source, bool FastClipWrap, BodyStreamPtr Stream)
{
    if (StreamID < 0 || StreamID >= StreamCount) {
        Error("Unknown stream ID in GCWriter::AddEssenceData()\n");
        return;
    }
    StreamInfo& Info = StreamTable[static_cast<std::size_t>(StreamID)];

    WriteBlock Block;
    // Only the key is built now. WriteClip writes the length and the value during Flush, once the
    // source has been read.
    Block.Buffer.reset(new UInt8[16]);
    BuildEssenceKey(Info, Block.Buffer.get());
    Block.Size = 16;
    Block.Source = Source;
    Block.FastClipWrap = FastClipWrap;
    Block.Stream = Stream;
    Queue(StreamID, std::move(Block));
}

void GCWriter::WriteCounted(const UInt8* Data, std::size_t Size, const UInt8* More, std::size_t MoreSize,
                            std::size_t MoreWanted)
{
    // A write returning -1 counts as nothing written.
    auto WriteSome = [this](const UInt8* Bytes, std::size_t Count) -> std::size_t {
        if (Count == 0) return 0;
        std::size_t Written = File->Write(Bytes, Count);
        return Written == static_cast<std::size_t>(-1) ? 0 : Written;
    };
    std::size_t Written = WriteSome(Data, Size);
    // More is written only if all of Data went out, so a short first part is not followed by the
    // rest.
    if (Written == Size) Written += WriteSome(More, MoreSize);
    // The expected size is the whole item. For example, a 20-byte key and length whose value
    // announces 120 bytes, with only 100 held, expects 140 and is reported short even when all 120
    // bytes that were available are written.
    Size += MoreWanted > MoreSize ? MoreWanted : MoreSize;
    // Only the bytes actually written move StreamOffset, so later index entries match the file.
    StreamOffset += static_cast<Int64>(Written);
    // Only the first short write of this writer is reported.
    if (Written != Size && !ShortWrite) {
        ShortWrite = true;
        Error("GCWriter::Flush() wrote %s of %s bytes of essence for BodySID %u to file \"%s\"\n",
              UInt64toString(Written).c_str(), UInt64toString(Size).c_str(), static_cast<unsigned>(BodySID),
              File->Name.c_str());
    }
}

void GCWriter::FillToKAG()
{
    Int64 Before = File->Tell();
    Int64 After = File->Align(ForceFillerBER4, KAGSize);
    // Fill bytes count toward StreamOffset just like item bytes.
    if (After > Before) StreamOffset += After - Before;
    // Align writes through the file, which notes a short write itself.
    if (File->WriteFailed() && !ShortWrite) {
        ShortWrite = true;
        Error("GCWriter::Flush() could not write KLV fill for BodySID %u to file \"%s\"\n",
              static_cast<unsigned>(BodySID), File->Name.c_str());
    }
}

void GCWriter::WriteClip(WriteBlock& Block, Int64 OffsetAtEntry)
{
    EssenceSourcePtr Source = Block.Source;
    UInt64 Length;
    Int64 LengthAt = 0;
    // Fast clip wrap writes a placeholder with the largest value the length size can hold,
    // remembers where it is, and patches it once the data has been written.
    if (Block.FastClipWrap) {
        Length = (Block.LenSize == 4) ? 0xFFFFFF : UInt64(0xFFFFFFFFFFFFFF);
        LengthAt = File->Tell();
    } else {
        Length = Source->GetEssenceDataSize();
    }
    DataChunkPtr BER = MakeBERChunk(Length, Block.LenSize);
    WriteCounted(BER->Data, static_cast<std::size_t>(BER->Size));
    UInt32 LenBytes = static_cast<UInt32>(BER->Size);

    // Clip-indexed items record an edit unit for each new source position, not one for the whole
    // item.
    bool PieceIndex = Block.IndexMan && Block.IndexClip;
    Int64 Correction = 0;
    // With relative offsets, the bytes written earlier in this Flush are taken off. For example,
    // if Flush began at 5000 and the value starts at 5200, the correction is 200, and a piece
    // written at 5700 is recorded as 5500.
    if (PieceIndex && Block.IndexMan->RelativeOffsets) Correction = StreamOffset - OffsetAtEntry;

    bool HavePrevious = false;
    Int64 Previous = 0;
    for (;;) {
        bool NewPosition = false;
        Int64 Position = 0;
        if (PieceIndex) {
            // The position is read before the piece is fetched, so it belongs to that piece.
            Position = Source->GetCurrentPosition();
            NewPosition = !HavePrevious || Position != Previous;
            HavePrevious = true;
            Previous = Position;
        }
        DataChunkPtr Piece = Source->GetEssenceData(0, MaxClipPiece);
        // A null piece ends the source.
        if (!Piece) break;
        if (Piece->Size == 0) {
            Warning("GetEssenceData returned zero bytes (request to try again later)\n");
            // An empty piece is asked for again at once, without a pause.
            continue;
        }
        if (NewPosition) Block.IndexMan->RecordEditUnit(Block.IndexSubStream, Position, StreamOffset - Correction);
        WriteCounted(Piece->Data, static_cast<std::size_t>(Piece->Size));
    }

    if (Block.FastClipWrap) {
        Int64 End = File->Tell();
        // The value's length runs from after the placeholder to the end. For example, LengthAt
        // 1000, 9 length bytes and End 5009 give 4000.
        UInt64 DataLength = static_cast<UInt64>(End - LenBytes - LengthAt);
        // Encoded in the same number of bytes as the placeholder, so it can overwrite it in place.
        DataChunkPtr Real = MakeBERChunk(DataLength, LenBytes);
        File->Seek(LengthAt);
        if (Real->Size != LenBytes)
            Error("Clip wrapped essence item greater than will fit in the required %d-byte BER length\n",
                  static_cast<int>(LenBytes));
        // Written over the placeholder: not counted again.
        std::size_t Written = File->Write(Real);
        if (Written != Real->Size && !ShortWrite) {
            ShortWrite = true;
            Error("GCWriter::Flush() could not rewrite a clip length for BodySID %u in file \"%s\"\n",
                  static_cast<unsigned>(BodySID), File->Name.c_str());
        }
        // Returns to the end so that following items are appended after the clip.
        File->Seek(End);
    }
}

bool GCWriter::Flush()
{
    // Releasing the last queued item may release the stream that owns
    // this writer.
    GCWriterPtr Self(this);
    // No class reaches 0xFF, so the first item is always preceded by fill unless it is class 4.
    UInt32 PreviousClass = 0xFF;
    Int64 OffsetAtEntry = StreamOffset;

    while (!WriteQueue.empty()) {
        auto it = WriteQueue.begin();
        UInt32 Class = it->first >> 25;
        WriteBlock& Block = it->second;

        // Fill goes before an item when its class differs from the previous one, or before every
        // item when OptionFillSameClass is set. Class 4 items get no fill before them, and no fill
        // is written when the file does its own block alignment.
        if (KAGSize > 1 && Class != 4 && (Class != PreviousClass || (LibraryOptions & OptionFillSameClass))
            && File->BlockAlign == 0)
            FillToKAG();

        // Recorded after the fill and before the key, so the offset points at the item's key.
        // Every non-clip item in this Flush shares one edit unit, IndexEditUnit.
        if (Block.IndexMan && !Block.IndexClip)
            Block.IndexMan->RecordEditUnit(Block.IndexSubStream, IndexEditUnit, StreamOffset);

        // A chunk cut short since it was queued cannot fill its length:
        // what it holds is written and the item reported as short.
        const UInt64 Held = Block.Data ? std::min(Block.Data->Size, Block.DataSize) : 0;
        WriteCounted(Block.Buffer.get(), static_cast<std::size_t>(Block.Size), Held ? Block.Data->Data : nullptr,
                     static_cast<std::size_t>(Held), static_cast<std::size_t>(Block.DataSize));
        // Buffer and chunk are released as soon as they are written, while the queue still holds
        // the block.
        Block.Buffer.reset();
        Block.Data = nullptr;

        if (Block.KLVSource) {
            Int64 Length = Block.KLVSource->GetLength();
            // A negative length is written as an empty value.
            if (Length < 0) Length = 0;
            DataChunkPtr BER = MakeBERChunk(static_cast<UInt64>(Length), 0);
            WriteCounted(BER->Data, static_cast<std::size_t>(BER->Size));
            Int64 Done = 0;
            while (Done < Length) {
                std::size_t Want = static_cast<std::size_t>(std::min<Int64>(Length - Done, MaxKLVCopy));
                std::size_t Got = Block.KLVSource->ReadDataFrom(Done, Want);
                // The copy stops when a read returns nothing, leaving the value shorter than its
                // written length.
                if (Got == 0) break;
                DataChunk& Data = Block.KLVSource->GetData();
                WriteCounted(Data.Data, static_cast<std::size_t>(Data.Size));
                Done += static_cast<Int64>(Got);
            }
        } else if (Block.Source) {
            WriteClip(Block, OffsetAtEntry);
        }

        PreviousClass = Class;
        // The item (and the stream it holds) goes before the next is taken.
        WriteBlock Done = std::move(Block);
        WriteQueue.erase(it);
    }

    // Closing fill after the last item aligns whatever follows.
    if (KAGSize > 1 && File->BlockAlign == 0) FillToKAG();
    // The next Flush indexes its items as the next edit unit.
    ++IndexEditUnit;
    // ShortWrite is never cleared, so after one short write every later Flush returns false.
    return !ShortWrite;
}

void GCWriter::SetRelativeWriteOrder(Int32 StreamID, UInt32 Type, Int32 Position)
{
    if (StreamID < 0 || StreamID >= StreamCount) {
        Error("Unknown stream ID in GCWriter::SetRelativeWriteOrder()\n");
        return;
    }
    UInt32 Class = Type;
    if (Type >= 0x14 && Type <= 0x18) Class = Type - 0x10;
    // A larger Position gives a smaller band and so an earlier order. Position 0 gives 0x1FFFE0,
    // and position 1 gives 0x1FFFC0.
    UInt32 Band = (~(static_cast<UInt32>(Position) << 5)) & 0x1FFFE0;
    UInt32 Order;
    // Bits 22 to 24 are set, above the markers used by ComputeWriteOrder. A non-negative position
    // therefore sorts after the computed orders of the class (for positions below 1024), and a
    // negative one lands at the top of the class below.
    if (Position >= 0)
        Order = (Class << 25) | Band | 0x1C00000;
    else
        Order = ((Class - 1) << 25) | Band | 0x1C00000;

    // A taken order moves one step up or down, away from the band, until it is free.
    while (WriteOrderMap.count(Order)) {
        if (Position >= 0)
            ++Order;
        else
            --Order;
    }
    WriteOrderMap.emplace(Order, StreamID);
    // The stream's earlier entry stays in WriteOrderMap.
    StreamTable[static_cast<std::size_t>(StreamID)].WriteOrder = Order;
}

Int32 GCWriter::GetWriteOrder(Int32 StreamID)
{
    // The map is scanned in ascending order, so this returns the lowest order mapped to the
    // stream, or -1 if there is none.
    for (const auto& Entry : WriteOrderMap)
        if (Entry.second == StreamID) return static_cast<Int32>(Entry.first);
    return -1;
}

} // namespace vevido

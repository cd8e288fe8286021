/*
 * Implements MXFFile's positioning and raw writing, its read-ahead access, KLV and partition
 * reading, partition writing with fill to the KAG grid, and the ways a file's partition table
 * (FileRIP) is found: from the random index pack, from the PreviousPartition chain back from the
 * footer, or by scanning forward from the header. Positions given to callers exclude the run-in;
 * RunInSize is added where the stream is addressed and subtracted from its end. The read-ahead
 * buffer Ahead starts at AheadStart; every stream write ends it and increments Changes, and
 * StillHolds compares that counter with a buffer's FilledAt so a KLVObject never serves bytes from
 * before a write.
 */
#include "mxf/file/MXFFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/BER.h"
#include "core/ByteOrder.h"
#include "core/CheckedMath.h"
#include "core/DictLabels.h"
#include "mxf/dictionary/MetaDictBuilder.h"
#include "mxf/file/KLVObject.h"
#include "mxf/file/LibraryOptions.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/Primer.h"

namespace vevido {

namespace {

// Messages show positions as 8-digit hexadecimal.
std::string Hex(Int64 Value)
{
    return Int64toHexString(Value, 8);
}

// The fill key as written under OptionVersion1KLVFill.
const UInt8 KLVFillV1[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01,
                             0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

// A pack with a null key is not a footer.
bool IsFooter(const MDObjectPtr& Pack)
{
    const ULPtr& Key = Pack->GetUL();
    return Key && IsFooterKey(Key->GetValue());
}

// Copies Source's value bytes into Dest (a label, or a batch of labels).
void CopyValue(const MDObjectPtr& Dest, const MDObjectPtr& Source)
{
    // The value is written out and read back, so Dest takes Source's bytes in its own type; the
    // modified flag makes sure it is written.
    DataChunkPtr Bytes = Source->WriteValue();
    Dest->ReadValue(Bytes->Data, Bytes->Size);
    Dest->SetModified(true);
}

} // namespace

// ---- Positions and raw output -------------------------------------------------

Int64 MXFFile::SeekEnd()
{
    if (!isOpen) return 0;
    if (isMemoryFile) {
        Error("MXFFile::SeekEnd() not supported on memory files\n");
        // A memory file still moves to its buffer's end after the error.
        BufferCurrentPos = BufferOffset + static_cast<Int64>(Buffer ? Buffer->Size : 0);
        return Tell();
    }
    // A stream that cannot tell its size cannot be put at its end.
    Int64 Size = KnownStreamSize(TheStream());
    // A stream of unknown size gives -1 and leaves the position alone; on success 0 is returned,
    // not the position.
    if (Size < 0) return -1;
    StreamPos = Size;
    return 0;
}

bool MXFFile::Eof()
{
    if (!isOpen) return true;
    if (isMemoryFile) {
        Error("MXFFile::Eof() not supported on memory files\n");
        return BufferCurrentPos - BufferOffset >= static_cast<Int64>(Buffer ? Buffer->Size : 0);
    }
    return StreamPos >= KnownStreamSize(TheStream());
}

Int64 MXFFile::GetEnd()
{
    if (!isOpen) return 0;
    // Example: a 1000-byte stream behind a 16-byte run-in ends at 984; an unknown stream size
    // gives -1.
    if (isMemoryFile) return BufferOffset + static_cast<Int64>(Buffer ? Buffer->Size : 0) - RunInSize;
    Int64 Size = KnownStreamSize(TheStream());
    if (Size < 0) return -1;
    return Size - RunInSize;
}

std::size_t MXFFile::Write(const UInt8* Data, std::size_t Size)
{
    // An empty write is not an error, even on a closed file.
    if (Size == 0) return 0;
    if (!isOpen) {
        NoteWriteError(0);
        return 0;
    }
    if (isMemoryFile) {
        std::size_t Written = MemoryWrite(Data, Size);
        if (Written != Size) NoteWriteError(Tell() - static_cast<Int64>(Written));
        return Written;
    }
    QelMxf::IOStream* Stream = TheStream();
    // Bytes read before may no longer be the file's.
    EndReadAhead();
    // Incrementing Changes makes StillHolds reject every buffer filled before this write.
    ++Changes;
    // A failed sync counts as a failed write, and the caller gets -1 cast to size_t, which
    // Base_WriteKL tests for.
    Int64 Written = SyncStream(Stream) ? Stream->write(Data, Size) : -1;
    if (Written < 0) {
        // After a failure the stream's own position is unknown, so the next access must resync.
        StreamAt = -1;
        NoteWriteError(Tell());
        return static_cast<std::size_t>(-1);
    }
    StreamPos += Written;
    StreamAt = StreamPos;
    // The cached size only grows when it is known at all.
    if (StreamSize >= 0 && StreamPos > StreamSize) StreamSize = StreamPos;
    // A short write is reported at the position where it began.
    if (static_cast<std::size_t>(Written) != Size) NoteWriteError(Tell() - Written);
    return static_cast<std::size_t>(Written);
}

std::size_t MXFFile::Write(const DataChunk& Data)
{
    return Write(Data.Data, static_cast<std::size_t>(Data.Size));
}

std::size_t MXFFile::Write(DataChunkPtr Data)
{
    if (!Data) return 0;
    return Write(Data->Data, static_cast<std::size_t>(Data->Size));
}

void MXFFile::WriteU8(UInt8 Value)
{
    Write(&Value, 1);
}

UInt32 MXFFile::WriteBER(UInt64 Length, UInt32 Size)
{
    // The size of the length field is returned even if the write failed.
    DataChunkPtr BER = MakeBERChunk(Length, Size);
    Write(BER);
    return static_cast<UInt32>(BER->Size);
}

// ---- Reading ahead --------------------------------------------------------------

std::size_t MXFFile::ReadAhead(Int64 Position, std::size_t Size)
{
    EndReadAhead();
    Int64 Target;
    // Memory files have no read-ahead; a position that overflows or lands before the stream start
    // reads nothing.
    if (!isOpen || isMemoryFile || !CheckedAdd(Target, Position, RunInSize) || Target < 0) return 0;
    return FillAhead(TheStream(), Target, Size);
}

ReadBufferPtr MXFFile::ReadAheadHolding(Int64 Position, UInt64 Size, UInt64& At)
{
    Int64 Target;
    // The buffer is shared, not copied, and read-ahead is not ended. Example: AheadStart 1000,
    // Position 1200, no run-in, Size 50, buffer of 400 bytes gives At 200.
    if (!Ahead || !CheckedAdd(Target, Position, RunInSize) || Target < AheadStart) return nullptr;
    UInt64 Offset = static_cast<UInt64>(Target - AheadStart);
    if (Offset > Ahead->Size || Size > Ahead->Size - Offset) return nullptr;
    At = Offset;
    return Ahead;
}

bool MXFFile::StillHolds(const ReadBufferPtr& Held, Int64 End)
{
    // FilledAt differing from Changes means a write came after the buffer was filled.
    if (!isOpen || isMemoryFile || !Held || Held->FilledAt != Changes) return false;
    // -2 marks a size not yet asked for; the stream is asked once per buffer and the answer
    // cached.
    if (Held->SizeSeen == -2) {
        Int64 Size = TheStream()->size();
        Held->SizeSeen = Size < 0 ? -1 : Size;
    }
    Int64 Target;
    // A stream of unknown size (-1) is taken to hold the bytes.
    return Held->SizeSeen < 0 || (CheckedAdd(Target, End, RunInSize) && Target <= Held->SizeSeen);
}

// ---- KLV reading ---------------------------------------------------------------

ULPtr MXFFile::ReadKey()
{
    UInt8 Key[16];
    // Fewer than 16 bytes left gives a null key.
    if (Read(Key, 16) < 16) return nullptr;
    return ULPtr(new UL(Key));
}

Int64 MXFFile::ReadBER()
{
    // The length field is read as far as its first byte announces, then
    // decoded. A length becomes a position, so any length up to 2^63 - 1 is
    // taken: what a KLV may hold is checked against the file where its
    // value is read.
    UInt8 Field[1 + BERMaxCountBytes];
    if (Read(Field, 1) < 1) {
        Error("Incomplete BER length in file \"%s\" at 0x%s\n", Name.c_str(), Hex(Tell()).c_str());
        return -1;
    }
    // A first byte below 0x80 is the length itself; 0x8N announces N more bytes. Example: 83 00 01
    // 00 is a length of 256.
    std::size_t Count = Field[0] < 0x80 ? 0 : (Field[0] & 0x7f);
    if (Count != 0 && Read(Field + 1, Count) < Count) {
        Error("Incomplete BER length in file \"%s\" at 0x%s\n", Name.c_str(), Hex(Tell()).c_str());
        return -1;
    }

    BERLength Length = DecodeBER(Field, 1 + Count, static_cast<UInt64>(std::numeric_limits<Int64>::max()));
    if (Length.Result != BERResult::OK) {
        Error("BER length in file \"%s\" at 0x%s does not fit in 63 bits\n", Name.c_str(),
              Hex(Tell() - static_cast<Int64>(Count) - 1).c_str());
        return -1;
    }
    return static_cast<Int64>(Length.Value);
}

bool LengthAfterKey(const UInt8* Bytes, std::size_t Got, Int64& Length, Int32& KLSize)
{
    // At least one length byte must follow the key. Example: bytes from 16 on of 83 00 02 00 give
    // Length 512 and KLSize 20.
    if (Got <= 16) return false;
    const BERLength Field = DecodeBER(Bytes + 16, Got - 16, static_cast<UInt64>(std::numeric_limits<Int64>::max()));
    if (Field.Result != BERResult::OK) return false;
    Length = static_cast<Int64>(Field.Value);
    KLSize = 16 + static_cast<Int32>(Field.Size);
    return true;
}

bool MXFFile::PeekKLAhead(const UInt8*& Key, Int64& Length, Int32& KLSize)
{
    // Only a position inside the buffer can be answered from it.
    if (!isOpen || isMemoryFile || !Ahead || StreamPos < AheadStart) return false;
    // As every read, through the stream's registry entry.
    TheStream();
    const UInt64 Offset = static_cast<UInt64>(StreamPos - AheadStart);
    if (Offset > Ahead->Size) return false;
    const UInt8* Bytes = Ahead->Data + Offset;
    // Only the bytes the buffer still holds past the position are offered to the decoder, so a
    // field cut off there fails.
    if (!LengthAfterKey(Bytes, static_cast<std::size_t>(Ahead->Size - Offset), Length, KLSize)) return false;
    Key = Bytes;
    return true;
}

bool MXFFile::PeekKL(UInt8* Key, Int64& Length, Int32& KLSize, std::size_t& Got)
{
    const UInt8* Seen;
    if (PeekKLAhead(Seen, Length, KLSize)) {
        std::memcpy(Key, Seen, 16);
        Got = static_cast<std::size_t>(KLSize);
        return true;
    }
    const Int64 At = Tell();
    // 25 bytes: a key and the longest length field, 0x88 and eight bytes.
    UInt8 Head[16 + 9];
    Got = Read(Head, sizeof Head);
    // The position is restored, so peeking never consumes the key and length.
    Seek(At);
    // With fewer than 16 bytes read, only those are copied and LengthAfterKey fails.
    std::memcpy(Key, Head, std::min<std::size_t>(Got, 16));
    return LengthAfterKey(Head, Got, Length, KLSize);
}

bool MXFFile::ReadKLAhead(ULPtr& Key, Int64& Length)
{
    const UInt8* Bytes;
    Int32 KLSize;
    if (!PeekKLAhead(Bytes, Length, KLSize)) return false;
    // The position moves past key and length, as if they had been read from the stream.
    StreamPos += KLSize;
    // The last four distinct keys are cached, so items repeating a key share one UL object; new
    // keys replace the slots in turn.
    for (const ULPtr& Recent : RecentKeys) {
        if (Recent && std::memcmp(Recent->GetValue(), Bytes, 16) == 0) {
            Key = Recent;
            return true;
        }
    }
    ULPtr& Slot = RecentKeys[NextRecentKey];
    NextRecentKey = (NextRecentKey + 1) % 4;
    Slot = new UL(Bytes);
    Key = Slot;
    return true;
}

std::size_t MXFFile::PeekAt(Int64 Position, UInt8* Data, std::size_t Size)
{
    // Neither form moves the file's position: the memory form restores it and the stream form
    // reads at an absolute place.
    if (!isOpen || Size == 0 || Position < 0) return 0;
    if (isMemoryFile) {
        const Int64 Was = Tell();
        std::size_t Got = Seek(Position) == 0 ? MemoryRead(Data, Size) : 0;
        Seek(Was);
        return Got;
    }
    Int64 Target;
    if (!CheckedAdd(Target, Position, Int64(RunInSize))) return 0;
    QelMxf::IOStream* Stream = TheStream();
    // A range wholly inside the read-ahead buffer is copied from it without touching the stream.
    if (AheadHolds(Target, Size)) {
        std::memcpy(Data, Ahead->Data + (Target - AheadStart), Size);
        return Size;
    }
    const Int64 End = KnownStreamSize(Stream);
    if (End >= 0) {
        if (Target >= End) return 0;
        // Known-size streams clip the read at the end; example: Target 990, End 1000, Size 25
        // reads 10.
        Size = static_cast<std::size_t>(std::min<Int64>(static_cast<Int64>(Size), End - Target));
    }
    // readAt may move the stream, so its position is marked unknown.
    StreamAt = -1;
    const Int64 Got = Stream->readAt(static_cast<UInt64>(Target), Data, Size);
    return Got > 0 ? static_cast<std::size_t>(Got) : 0;
}

bool MXFFile::FindForward(Int64& At, Int64 Stop, std::size_t Width, bool (*Match)(const UInt8*))
{
    const std::size_t First = 32, Most = 0x10000;
    // Blocks double from 32 bytes up to 64 KiB, so a near match costs little and a far one few
    // reads.
    for (std::size_t Size = First;; Size = std::min(2 * Size, Most)) {
        if (Stop >= 0 && At >= Stop) {
            At = Stop;
            return false;
        }
        if (Seek(At) != 0) return false;
        // A place below Stop may hold bytes beyond it.
        std::size_t Want = Size;
        // Example: At 100, Stop 110, Width 16 reads 25 bytes, so places 100 to 109 are tried and
        // none beyond.
        if (Stop >= 0) Want = static_cast<std::size_t>(std::min<Int64>(static_cast<Int64>(Want), Stop - At + Int64(Width) - 1));
        DataChunkPtr Block = Read(Want);
        // Fewer than Width bytes left: At is moved past them and nothing is found.
        if (Block->Size < Width) {
            At += static_cast<Int64>(Block->Size);
            return false;
        }
        for (std::size_t k = 0; k + Width <= Block->Size; ++k) {
            if (Match(Block->Data + k)) {
                At += static_cast<Int64>(k);
                return true;
            }
        }
        // Blocks overlap by Width - 1 bytes, so that a place across two is found.
        At += static_cast<Int64>(Block->Size - (Width - 1));
    }
}

KLVObjectPtr MXFFile::ReadKLV()
{
    KLVObjectPtr Item(new KLVObject(nullptr));
    Item->SetSource(MXFFilePtr(this), -1);
    Item->ReadKL();
    // A failed ReadKL leaves KLSize at 0 or -1; 17 is the least a key and a length can take.
    if (Item->GetKLSize() < 17) return nullptr;
    return Item;
}

MDObjectPtr MXFFile::ReadObject(PrimerPtr UsePrimer, const ItemReader& Reader)
{
    Int64 Location = Tell();
    ULPtr Key = ReadKey();
    if (!Key) return nullptr;

    MDObjectPtr Object(new MDObject(Key));
    Int64 Length = ReadBER();
    // A zero or unreadable length gives an object with no value and no read position.
    if (Length > 0) {
        Int64 ValueLocation = Tell();
        DataChunkPtr Value = Read(static_cast<std::size_t>(Length));
        // A short value is reported but still parsed from the bytes that were read.
        if (Value->Size < static_cast<UInt64>(Length))
            Error("Not enough data in file for object %s at 0x%s\n", Object->Name().c_str(), Hex(Location).c_str());
        Object->SetReadPosition(MXFFilePtr(this), Location, static_cast<UInt32>(ValueLocation - Location));
        Object->ReadValue(Value->Data, Value->Size, UsePrimer, Reader);
    }
    return Object;
}

// ---- Partition packs and fill ------------------------------------------------------

PartitionPtr MXFFile::ReadPartition()
{
    Int64 Location = Tell();
    ULPtr Key = ReadKey();
    if (!Key) return nullptr;

    Int64 Length = ReadBER();
    Int64 ValueLocation = Tell();

    // The key is tested before anything is read for the value: any other
    // KLV is skipped, never beyond the end of the file.
    if (!IsPartitionKey(Key->GetValue())) {
        // The object is built only to name the key in the message.
        MDObjectPtr Found(new MDObject(Key));
        Error("ReadPartition() found %s at 0x%s where a Partition Pack was expected\n", Found->FullName().c_str(),
              Hex(Location).c_str());
        if (Length > 0) {
            Int64 End = GetEnd();
            Int64 After;
            // Example: value at 200 with an overflowing length and the file ending at 500 skips to
            // 500; with the end unknown the position stays at 200.
            if (!CheckedAdd(After, ValueLocation, Length) || (End >= 0 && After > End))
                After = std::max(End, ValueLocation);
            Seek(After);
        }
        return nullptr;
    }

    PartitionPtr NewPartition(new Partition(Key));
    if (Length > 0) {
        DataChunkPtr Value = Read(static_cast<std::size_t>(Length));
        if (Value->Size < static_cast<UInt64>(Length))
            Error("Not enough data in file for object %s at 0x%s\n", NewPartition->Name().c_str(),
                  Hex(Location).c_str());
        NewPartition->Object->SetReadPosition(MXFFilePtr(this), Location,
                                              static_cast<UInt32>(ValueLocation - Location));
        NewPartition->Object->ReadValue(Value->Data, Value->Size);
    }
    return NewPartition;
}

void MXFFile::WritePartitionPack(PartitionPtr NewPartition, PrimerPtr UsePrimer)
{
    MDObjectPtr Pack = NewPartition->Object;
    Int64 Position = Tell();

    // ThisPartition is always the position the pack is written at.
    Pack->SetUInt64(Labels::ThisPartition, static_cast<UInt64>(Position));
    if (IsFooter(Pack)) {
        Pack->SetUInt64(Labels::FooterPartition, static_cast<UInt64>(Position));
        Pack->SetUInt(Labels::BodySID, 0);
        Pack->SetUInt64(Labels::BodyOffset, 0);
    }

    // PreviousPartition comes from the table, 0 when no partition precedes this one.
    PartitionInfoPtr Previous = FileRIP.FindPreviousPartition(Position);
    Pack->SetUInt64(Labels::PreviousPartition, Previous ? static_cast<UInt64>(Previous->ByteOffset) : 0);

    // The entry is added before the pack is written, with the BodySID the pack carries after the
    // footer reset.
    FileRIP.AddPartition(NewPartition, Position, Pack->GetUInt(Labels::BodySID, 0));

    DataChunkPtr Bytes = Pack->WriteObject(UsePrimer);
    Write(Bytes);
}

UInt32 MXFFile::FillLength(bool ForceBER4, Int64 From, UInt32 KAG, UInt32 MinSize)
{
    // A KAG of 0 is treated as 1.
    if (KAG == 0) KAG = 1;
    UInt64 Rest = static_cast<UInt64>(From) % KAG;
    // Already on the grid with no minimum: no fill at all.
    if (Rest == 0 && MinSize == 0) return 0;

    // In 64 bits and without stepping, so that no size wraps or loops long.
    UInt64 Fill = KAG - Rest;
    // MinSize is met by adding whole KAGs, keeping the end on the grid.
    if (Fill < MinSize) Fill += (MinSize - Fill + KAG - 1) / KAG * KAG;
    UInt64 Least = ForceBER4 ? 20 : 17;
    if (Fill < Least) Fill += (Least - Fill + KAG - 1) / KAG * KAG;

    if (Fill > 0xffffff) {
        Error("Maximum supported filler is 0x00ffffff bytes long, but attempt to fill from 0x%s to KAG of 0x%08x "
              "with MinSize=0x%08x requires a filler of size 0x%s\n",
              Hex(From).c_str(), KAG, MinSize, Hex(static_cast<Int64>(Fill)).c_str());
        // The largest filler is returned, which does not end on the grid.
        return 0xffffff;
    }
    return static_cast<UInt32>(Fill);
}

Int64 MXFFile::Align(bool ForceBER4, UInt32 KAG, UInt32 MinSize)
{
    UInt32 Fill = FillLength(ForceBER4, Tell(), KAG, MinSize);
    if (Fill == 0) return Tell();

    UInt8 Head[20];
    // The fill item's key and length take 17 or 20 of the Fill bytes; the rest are zero value
    // bytes.
    const UInt32 HeadSize = FillHead(Head, Fill, ForceBER4);
    Write(Head, HeadSize);

    UInt32 ValueSize = Fill - HeadSize;
    // Zeros are written in pieces of at most 256 bytes.
    static const UInt8 Zeros[256] = {};
    while (ValueSize > 0) {
        UInt32 Piece = std::min<UInt32>(ValueSize, 256);
        Write(Zeros, Piece);
        ValueSize -= Piece;
    }
    return Tell();
}

UInt32 MXFFile::FillHead(UInt8 (&Head)[20], UInt32 Size, bool ForceBER4)
{
    std::memcpy(Head, (LibraryOptions & OptionVersion1KLVFill) ? KLVFillV1 : Labels::KLVFill_Data, 16);
    // Sizes 17 to 19 use a one-byte length of 0 to 2; example: Size 18 gets length 1 and one zero
    // byte.
    if (!ForceBER4 && Size >= 17 && Size <= 19) {
        Head[16] = static_cast<UInt8>(Size - 17);
        return 17;
    }
    Head[16] = 0x83;
    // A four-byte length field, 0x83 and three bytes; example: Size 524 gets a value of 504 bytes.
    // Size is never below 20 here, since FillLength gives 17 to 19 only without ForceBER4.
    PutBigEndian(Head + 17, Size - 20, 3);
    return 20;
}

// ---- Partition writer ----------------------------------------------------------------

void MXFFile::WritePartition(PartitionPtr NewPartition, bool IncludeMetadata, PrimerPtr UsePrimer,
                             UInt32 MinFillSize, UInt32 MinPartitionSize)
{
    WritePartitionInternal(NewPartition, IncludeMetadata, nullptr, UsePrimer, MinFillSize, MinPartitionSize);
}

void MXFFile::WritePartitionWithIndex(PartitionPtr NewPartition, DataChunkPtr IndexData, bool IncludeMetadata,
                                      PrimerPtr UsePrimer, UInt32 MinFillSize, UInt32 MinPartitionSize)
{
    WritePartitionInternal(NewPartition, IncludeMetadata, IndexData, UsePrimer, MinFillSize, MinPartitionSize);
}

void MXFFile::WriteMetadict(DataChunkPtr MetaBuffer, PartitionPtr NewPartition, PrimerPtr UsePrimer)
{
    // The warning does not stop the metadictionary being written.
    if (LibraryOptions & OptionAllClassesMetadict)
        Warning("Full metadictionary of all known classes, properties and types, not currently supported\n");

    MDObjectPtr Preface;
    // A Preface found later among the top-level sets replaces one found earlier.
    for (MDObjectPtr& Set : NewPartition->TopLevelObjects) {
        if (Set->IsA(Labels::Preface)) {
            Preface = Set;
        } else if (Set->IsA(Labels::Root)) {
            MDObjectPtr RootPreface = Set->Child(Labels::RootPreface);
            if (RootPreface) {
                MDObjectPtr Linked(RootPreface->GetLink());
                if (Linked) Preface = Linked;
            }
        }
    }
    // Only when no top-level set gives it, the first Preface among all objects is taken.
    if (!Preface) {
        for (MDObjectPtr& Set : NewPartition->AllObjects) {
            if (Set->IsA(Labels::Preface)) {
                Preface = Set;
                break;
            }
        }
    }
    if (!Preface) {
        Error("No Preface set found in WriteMetadict()\n");
        return;
    }

    MDObjectPtr Dict = BuildMetadict(&NewPartition->AllObjects, UsePrimer);
    // A failed build writes nothing; WritePartitionInternal then sees no growth in MetaBuffer.
    if (!Dict) return;

    if (LibraryOptions & OptionExtensionScheme) {
        // Root refers to the dictionary through RootExtensions and to the Preface through
        // RootPreface, so writing Root's linked objects writes all three.
        MDObjectPtr Root(new MDObject(Labels::Root));
        Root->AddReference(Labels::RootExtensions, Dict.GetPtr());
        Root->SetUInt(Labels::RootFormatVersion, 18);
        Root->MakeReference(Labels::RootPreface, Preface.GetPtr());
        Root->WriteLinkedObjects(MetaBuffer, UsePrimer);
    } else {
        Dict->WriteLinkedObjects(MetaBuffer, UsePrimer);
    }
}

void MXFFile::WritePartitionInternal(PartitionPtr NewPartition, bool IncludeMetadata, DataChunkPtr IndexData,
                                     PrimerPtr UsePrimer, UInt32 MinFillSize, UInt32 MinPartitionSize)
{
    PrimerPtr ThisPrimer = UsePrimer;
    // The primer used is the one given, else the partition's own, else a new one.
    if (!ThisPrimer) ThisPrimer = NewPartition->LocalPrimer;
    if (!ThisPrimer) ThisPrimer = Primer::Create();

    DataChunkPtr PrimerBuffer(new DataChunk);
    DataChunkPtr MetaBuffer(new DataChunk);

    // Only the extension-scheme form writes the Preface itself (through
    // RootPreface); a plain metadictionary leaves it to the loop below.
    bool PrefaceWritten = false;
    if (IncludeMetadata && (LibraryOptions & OptionMetadict)) {
        UInt64 Before = MetaBuffer->Size;
        WriteMetadict(MetaBuffer, NewPartition, ThisPrimer);
        // PrefaceWritten needs both growth of the buffer and the extension-scheme form.
        PrefaceWritten = MetaBuffer->Size != Before && (LibraryOptions & OptionExtensionScheme);
    }

    MDObjectPtr ThePreface;
    for (MDObjectPtr& Set : NewPartition->TopLevelObjects) {
        bool IsPreface = Set->IsA(Labels::Preface);
        if (IncludeMetadata && !(PrefaceWritten && IsPreface)) Set->WriteLinkedObjects(MetaBuffer, ThisPrimer);
        // With several Preface sets the last one fills the pack.
        if (IsPreface) ThePreface = Set;
    }

    MDObjectPtr Pack = NewPartition->Object;
    bool Footer = IsFooter(Pack);

    // The pack tells the pattern and the containers the Preface names.
    if (ThePreface) {
        MDObjectPtr PackPattern = Pack->Child(Labels::OperationalPattern);
        MDObjectPtr PrefacePattern = ThePreface->Child(Labels::OperationalPattern);
        if (PackPattern && PrefacePattern) CopyValue(PackPattern, PrefacePattern);

        MDObjectPtr PackContainers = Pack->Child(Labels::EssenceContainers);
        if (PackContainers) {
            // The list is emptied first, so the pack carries none when the Preface names none.
            PackContainers->Resize(0);
            MDObjectPtr PrefaceContainers = ThePreface->Child(Labels::EssenceContainers);
            if (PrefaceContainers) CopyValue(PackContainers, PrefaceContainers);
        }
    }

    // A KAG of 0 or 1 means no alignment before the pack.
    UInt32 KAG = Pack->GetUInt(Labels::KAGSize, 0);

    // Writing at the end of the file, or over an old partition pack, the
    // pack starts on the grid; over essence nothing is written before it.
    if (KAG > 1) {
        Int64 Here = Tell();
        Int64 Left = BytesLeft();
        // Fewer than 16 bytes left cannot hold a key, so the position counts as the end; an
        // unknown size (negative) is settled by reading.
        bool AtEnd = Left >= 0 && Left < 16;
        bool OverPack = false;
        if (!AtEnd) {
            ULPtr Key = ReadKey();
            AtEnd = !Key;
            OverPack = Key && IsPartitionKey(Key->GetValue());
            // The key was only peeked; the pack is written where it stood.
            Seek(Here);
        }
        if (AtEnd || OverPack) Align(false, KAG, 0);
    }

    UInt64 HeaderByteCount = 0;
    if (IncludeMetadata) {
        // After the metadata, so that the primer holds every tag it used.
        ThisPrimer->WritePrimer(PrimerBuffer);
        // HeaderByteCount counts primer, metadata and the fill after them.
        HeaderByteCount = PrimerBuffer->Size + MetaBuffer->Size;
        // Example: MinPartitionSize 4096, 3000 header bytes, MinFillSize 0, KAG 1: Least is 1096,
        // FillLength gives 1096, HeaderByteCount becomes 4096.
        if ((MinFillSize != 0 || MinPartitionSize > HeaderByteCount) && !IndexData) {
            Int64 Wanted = static_cast<Int64>(MinPartitionSize) - static_cast<Int64>(HeaderByteCount);
            UInt32 Least = Wanted > static_cast<Int64>(MinFillSize) ? static_cast<UInt32>(Wanted) : MinFillSize;
            HeaderByteCount += FillLength(false, static_cast<Int64>(HeaderByteCount), KAG, Least);
        } else if (!(Footer && !IndexData)) {
            HeaderByteCount += FillLength(false, static_cast<Int64>(HeaderByteCount), KAG, 0);
        }
    }
    Pack->SetUInt64(Labels::HeaderByteCount, HeaderByteCount);

    UInt64 IndexByteCount = 0;
    if (IndexData) {
        IndexByteCount = IndexData->Size;
        // Index fill is left out only for a footer with no minimum sizes to meet.
        if (!(Footer && MinFillSize == 0 && MinPartitionSize <= HeaderByteCount)) {
            Int64 Wanted = static_cast<Int64>(MinPartitionSize) - static_cast<Int64>(HeaderByteCount)
                           - static_cast<Int64>(IndexByteCount);
            UInt32 Least = Wanted > static_cast<Int64>(MinFillSize) ? static_cast<UInt32>(Wanted) : MinFillSize;
            IndexByteCount += FillLength(false, static_cast<Int64>(IndexByteCount), KAG, Least);
        }
        Pack->SetUInt64(Labels::IndexByteCount, IndexByteCount);
    } else {
        // Without index data the pack names no index stream.
        Pack->SetUInt(Labels::IndexSID, 0);
        Pack->SetUInt64(Labels::IndexByteCount, 0);
    }

    WritePartitionPack(NewPartition, nullptr);

    // A pack with nothing after it but a minimum fill gets that fill; otherwise the pack is
    // aligned, except for a footer carrying nothing.
    if (!IncludeMetadata && !IndexData && MinFillSize != 0)
        Align(false, KAG, MinFillSize);
    else if (KAG > 1 && !(Footer && !IncludeMetadata && !IndexData))
        Align(false, KAG, 0);

    if (IncludeMetadata) {
        Write(PrimerBuffer);
        Write(MetaBuffer);
    }

    // Rest is the fill counted in HeaderByteCount; with KAG 1, Align writes exactly Rest bytes,
    // e.g. 1096. Without metadata both buffers are empty and Rest is 0.
    UInt64 Rest = HeaderByteCount - PrimerBuffer->Size - MetaBuffer->Size;
    if (Rest != 0) Align(false, 1, static_cast<UInt32>(Rest));

    if (IndexData) {
        Write(IndexData);
        Rest = IndexByteCount - IndexData->Size;
        if (Rest != 0) Align(false, 1, static_cast<UInt32>(Rest));
    }
}

// ---- Random index pack and master partition -------------------------------------------

bool MXFFile::FindRIP(Int64& Start, Int64& Length, MDOTypePtr& KeyClass)
{
    SeekEnd();
    if (!isOpen) return false;

    Int64 End = Tell();
    // 20 bytes is the least a key, a length and the trailing 4-byte size can take.
    if (End < 20) return false;

    Seek(End - 4);
    UInt8 Bytes[4];
    UInt32 PackSize = 0;
    if (Read(Bytes, 4) == 4) PackSize = GetBE32(Bytes);
    // Example: End 10000 and a trailing size of 40 put the pack's key at 9960; a size larger than
    // the file is refused.
    if (End - 4 < static_cast<Int64>(PackSize)) return false;

    Start = End - PackSize;
    Seek(Start);
    ULPtr Key = ReadKey();
    if (!Key) return false;
    KeyClass = MDOType::Find(*Key);
    // Only a key of the random index pack class is accepted; the position is left at the value's
    // start.
    if (!KeyClass || !KeyClass->IsA(Labels::RandomIndexMetadata)) return false;
    Length = ReadBER();
    return true;
}

bool MXFFile::ReadRIP()
{
    // The table is emptied first, so any failure leaves it empty.
    FileRIP.clear();
    Int64 Start, Length;
    MDOTypePtr KeyClass;
    if (!FindRIP(Start, Length, KeyClass)) return false;

    // The entries are taken as the numbers they are, 12 bytes each before
    // the pack's 4-byte Length: an object each would take many times that.
    DataChunkPtr Value(new DataChunk);
    if (Length > 0) {
        Value = Read(static_cast<std::size_t>(Length));
        if (Value->Size < static_cast<UInt64>(Length))
            Error("Not enough data in file for object %s at 0x%s\n", KeyClass->Name().c_str(), Hex(Start).c_str());
    }
    // Example: a 40-byte value holds (40 - 4) / 12 = 3 entries.
    const UInt64 Count = Value->Size >= 5 ? (Value->Size - 4) / 12 : 0;
    // Each entry is a 4-byte BodySID followed by an 8-byte offset, both big-endian.
    auto BodySIDOf = [&](UInt64 i) { return GetBE32(Value->Data + 12 * i); };
    auto OffsetOf = [&](UInt64 i) { return GetBE64(Value->Data + 12 * i + 4); };

    // Each entry names where a partition pack starts: in the file, far
    // enough before this pack and after the entry before it for a pack to
    // stand there. A table that names other places is not taken; the
    // partitions are then found from their own packs.
    const Int64 Last = Start - SmallestPartitionPack;
    UInt64 Damaged = 0, FirstDamaged = 0;
    Int64 Previous = -1;
    for (UInt64 i = 0; i < Count; ++i) {
        const UInt64 Offset = OffsetOf(i);
        Int64 Room;
        const bool Fits = Last >= 0 && Offset <= static_cast<UInt64>(Last) &&
                          (Previous < 0 || (CheckedSub(Room, static_cast<Int64>(Offset), Previous) &&
                                            Room >= SmallestPartitionPack));
        if (Fits) {
            Previous = static_cast<Int64>(Offset);
        } else if (Damaged++ == 0) {
            FirstDamaged = Offset;
        }
    }
    // One bad entry rejects the whole table.
    if (Damaged != 0) {
        Error("Random index pack in file \"%s\" is not used: %s of its %s entries name places where no partition pack "
              "can stand, the first 0x%s\n",
              Name.c_str(), UInt64toString(Damaged).c_str(), UInt64toString(Count).c_str(),
              Int64toHexString(static_cast<Int64>(FirstDamaged), 8).c_str());
        return false;
    }

    for (UInt64 i = 0; i < Count; ++i) {
        const UInt32 BodySID = BodySIDOf(i);
        const Int64 ByteOffset = static_cast<Int64>(OffsetOf(i));
        Debug("BodySID = 0x%04x, ByteOffset = %s\n", BodySID, Int64toString(ByteOffset).c_str());
        FileRIP.AddPartition(nullptr, ByteOffset, BodySID);
    }
    return true;
}

bool MXFFile::BuildRIP()
{
    FileRIP.clear();
    Seek(0);
    PartitionPtr Header = ReadPartition();
    if (!Header) return false;

    Int64 End = GetEnd();
    // The footer search scans at most 1 MiB back from the end.
    PartitionPtr Footer = FindFooterPack(Header, 0x100000);
    if (!Footer) return false;
    Int64 Position = Footer->Object->GetLocation();

    bool Result = true;
    for (;;) {
        // A position outside the file holds no partition.
        PartitionPtr Current;
        if (Position >= 0 && (End < 0 || Position < End)) {
            Seek(Position);
            Current = ReadPartition();
        }
        // An unreadable pack breaks the chain: the header is still entered, but the result is
        // false; failing at 0 gives false at once.
        if (!Current) {
            if (Position == 0) return false;
            // Enter at least the header.
            Position = 0;
            Result = false;
            continue;
        }

        UInt32 BodySID = Current->GetUInt(Labels::BodySID, 0);
        Debug("Adding %s for BodySID 0x%04x at 0x%s\n", Current->Name().c_str(), BodySID, Hex(Position).c_str());
        // As a table read from a random index pack: the pack, many times
        // its bytes in memory, is read again where it is needed.
        FileRIP.AddPartition(nullptr, Position, BodySID);

        // The header at 0 ends the walk.
        if (Position == 0) return Result;

        Int64 Previous = Current->GetInt64(Labels::PreviousPartition, 0);
        // Each step must go strictly backwards, so the walk always ends. Example: a pack at 0x8000
        // naming 0x8000 or 0x9000 stops it.
        if (Previous >= Position || Previous < 0) {
            Error("%s/PreviousPartition in partition pack at %s is 0x%s, but this cannot be the location of the "
                  "previous partition\n",
                  Current->FullName().c_str(), Current->Object->GetSourceLocation().c_str(), Hex(Previous).c_str());
            return false;
        }
        Position = Previous;
    }
}

Int64 MXFFile::FindFooter(Int64 MaxScan, Int64 Before)
{
    Int64 End = Before;
    // A negative Before scans from the end of the file.
    if (End < 0) {
        SeekEnd();
        End = Tell();
    }
    Int64 Remaining = MaxScan;
    const Int64 BlockSize = 0x4000;

    for (;;) {
        Int64 Count = std::min(std::min(Remaining, BlockSize), End);
        // Nothing left to scan: 0 means not found, as the header alone stands at 0.
        if (Count <= 0) return 0;

        Int64 Start = End - Count;
        Seek(Start);
        DataChunkPtr Block = Read(static_cast<std::size_t>(Count));
        if (Block->Size < static_cast<UInt64>(Count)) return 0;
        Remaining -= Count;

        // Within a block the lowest footer key is taken, so a key inside a pack's value can match
        // before a later real one.
        for (Int64 i = 0; i < Count; ++i) {
            if (Block->Data[i] != 0x06) continue;
            UInt8 Next = 0;
            if (i + 1 < Count) {
                Next = Block->Data[i + 1];
            } else {
                // The key may run on into the block after this one.
                Seek(End);
                if (Read(&Next, 1) != 1) Next = 0;
            }
            if (Next != 0x0e) continue;

            // A key inside the block is taken from its bytes, not read again.
            ULPtr Key;
            if (i + 16 <= Count) {
                Key = new UL(Block->Data + i);
            } else {
                Seek(Start + i);
                Key = ReadKey();
            }
            if (!Key || !IsFooterKey(Key->GetValue())) continue;
            Debug("Found a footer partition pack at 0x%s\n", Hex(Start + i).c_str());
            // A footer key at 0 is not taken: the header stands there.
            if (Start + i != 0) return Start + i;
            break;
        }

        if (End <= Count) return 0;
        End = Start;
        if (Remaining <= 0) return 0;
    }
}

bool MXFFile::ScanRIP()
{
    FileRIP.clear();
    Seek(0);
    PartitionPtr Current = ReadPartition();
    // No partition pack at 0 gives true with an empty table.
    if (!Current) return true;

    if (!Current->Object->IsA(Labels::PartitionMetadata)) {
        Error("First KLV in file \"%s\" is not a known partition type\n", Name.c_str());
        return false;
    }

    Int64 End = GetEnd();
    Int64 Position = 0;
    for (;;) {
        // As a table read from a random index pack: no pack is kept.
        FileRIP.AddPartition(nullptr, Position, Current->GetUInt(Labels::BodySID, 0));

        Int64 KeyAt = 0;
        ScanStep Step = SkipCountedBytes(Current, Position, End);
        if (Step == ScanStep::Go) Step = StepToNextPartition(End, KeyAt);
        // Reaching the end of the file is success; a Failed step is not.
        if (Step != ScanStep::Go) return Step == ScanStep::Ended;

        Seek(KeyAt);
        Current = ReadPartition();
        Position = KeyAt;
        if (!Current) return false;
    }
}

bool MXFFile::SeekWithin(Int64 Next, Int64 End)
{
    // With a known end a place past it is refused; with an unknown end success is reaching Next.
    if (End >= 0 && Next > End) return false;
    Seek(Next);
    return End >= 0 || Tell() == Next;
}

// The header metadata and index bytes the pack counts are skipped in one
// step when a key follows them; otherwise the partition is scanned KLV by KLV
// from the pack (or the fill after it).
MXFFile::ScanStep MXFFile::SkipCountedBytes(const PartitionPtr& Current, Int64 Position, Int64 End)
{
    UInt64 HeaderBytes = Current->GetUInt64(Labels::HeaderByteCount);
    UInt64 IndexBytes = Current->GetUInt64(Labels::IndexByteCount);
    // Without counts the partition is scanned KLV by KLV from just after the pack.
    if (HeaderBytes == 0 && IndexBytes == 0) return ScanStep::Go;

    Int64 After = Tell();
    MDObjectPtr First = ReadObject(nullptr);
    if (!First) {
        Error("Error reading first KLV after %s at 0x%s in %s\n", Current->FullName().c_str(), Hex(Position).c_str(),
              Current->Object->GetSource().c_str());
        return ScanStep::Failed;
    }
    // Fill after the pack is not counted, so the counted bytes start after it.
    if (First->GetUL() && IsFillKey(First->GetUL()->GetValue()))
        After = Tell();
    else
        ReportFirstAfterPack(First, HeaderBytes);

    // The counts come from the file: add them without wrapping.
    const UInt64 Limit = static_cast<UInt64>(std::numeric_limits<Int64>::max());
    Int64 Next = std::numeric_limits<Int64>::max();
    bool Overflow = HeaderBytes > Limit || IndexBytes > Limit ||
                    !CheckedAdd(Next, After, static_cast<Int64>(HeaderBytes), static_cast<Int64>(IndexBytes));

    if (Overflow || !SeekWithin(Next, End)) {
        Error("Unexpected end of file in partition starting at 0x%s in file \"%s\" (Trying to skip from 0x%s to "
              "0x%s)\n",
              Hex(Position).c_str(), Name.c_str(), Hex(After).c_str(), Hex(Next).c_str());
        // Counts reaching past the end finish the scan as if the file had ended.
        return ScanStep::Ended;
    }
    TrustCountsIfKeyFollows(Position, After, Next);
    return ScanStep::Go;
}

// A first KLV after a pack other than fill, a primer (with header metadata)
// or an index segment (with index bytes only) is reported and tolerated.
void MXFFile::ReportFirstAfterPack(const MDObjectPtr& First, UInt64 HeaderBytes)
{
    if (HeaderBytes != 0 && !First->IsA(Labels::Primer)) {
        Error("When HeaderByteCount is not zero, the first KLV following a partition pack (and any trailing "
              "filler) must be a Primer, however %s found at 0x%s in %s\n",
              First->FullName().c_str(), Hex(First->GetLocation()).c_str(), First->GetSource().c_str());
    } else if (HeaderBytes == 0 && !First->IsA(Labels::IndexTableSegment)) {
        Error("When HeaderByteCount is zero, but IndexByteCount is not zero, the first KLV following a "
              "partition pack (and any trailing filler) must be an IndexTableSegment, however %s found at "
              "0x%s in %s\n",
              First->FullName().c_str(), Hex(First->GetLocation()).c_str(), First->GetSource().c_str());
    }
}

// The counts are trusted when a key (06 0e) starts at Next; two other bytes
// are reported and the scan goes back to After. Fewer than two bytes (the
// end of the file) go back to After silently.
void MXFFile::TrustCountsIfKeyFollows(Int64 Position, Int64 After, Int64 Next)
{
    UInt8 Peek[2];
    std::size_t Got = Read(Peek, 2);
    // A key start at Next makes the counts trustworthy, and scanning continues there.
    if (Got == 2 && Peek[0] == 0x06 && Peek[1] == 0x0e) {
        Seek(Next);
        return;
    }
    if (Got == 2)
        Error("Byte counts in partition pack at 0x%s in file \"%s\" are not valid\n", Hex(Position).c_str(),
              Name.c_str());
    Seek(After);
}

// KLV by KLV to the next partition pack, whose key position goes to KeyAt.
MXFFile::ScanStep MXFFile::StepToNextPartition(Int64 End, Int64& KeyAt)
{
    for (;;) {
        KeyAt = Tell();
        ULPtr Key = ReadKey();
        if (!Key) return ScanStep::Ended;

        MDOTypePtr KeyClass = MDOType::Find(*Key);
        // Only a class with a base that is a partition pack stops the walk.
        if (KeyClass && KeyClass->GetBase() && KeyClass->IsA(Labels::PartitionMetadata)) return ScanStep::Go;

        ScanStep Step = SkipKLVValue(KeyAt, End);
        if (Step != ScanStep::Go) return Step;
    }
}

// Skips the value of the KLV whose key was read at KeyAt.
MXFFile::ScanStep MXFFile::SkipKLVValue(Int64 KeyAt, Int64 End)
{
    Int64 Length = ReadBER();
    Int64 ValueAt = Tell();
    Int64 Next = ValueAt;
    // An overflowing length becomes the largest position, which no known end accepts.
    if (Length >= 0 && !CheckedAdd(Next, ValueAt, Length)) Next = std::numeric_limits<Int64>::max();

    if (Length == 0) {
        UInt8 Sixteen[16];
        // The 16 bytes read here are undone by the seek to Next below.
        if (Read(Sixteen, 16) == 16 && std::all_of(Sixteen, Sixteen + 16, [](UInt8 b) { return b == 0; })) {
            Error("Unexpected sequence of zero bytes where a KLV stream was expected starting at 0x%s in "
                  "file \"%s\"\n",
                  Hex(Next).c_str(), Name.c_str());
            return ScanStep::Failed;
        }
    }

    if (Length < 0 || !SeekWithin(Next, End)) {
        Error("Unexpected end of file in KLV starting at 0x%s in file \"%s\" (Trying to skip from 0x%s to "
              "0x%s)\n",
              Hex(KeyAt).c_str(), Name.c_str(), Hex(ValueAt).c_str(), Hex(Next).c_str());
        return ScanStep::Ended;
    }

    // With an unknown end, Eof decides whether the stream is exhausted.
    if (End >= 0 ? Next >= End : Eof()) return ScanStep::Ended;
    return ScanStep::Go;
}

void MXFFile::WriteRIP()
{
    MDObjectPtr Pack(new MDObject(Labels::RandomIndexMetadata));
    MDObjectPtr Entries = Pack->AddChild(Labels::PartitionArray, true);
    if (!Entries) {
        Error("Unable to build valid Random Index Pack - is the dictionary wrong?\n");
        return;
    }

    for (RIP::iterator it = FileRIP.begin(); it != FileRIP.end(); ++it) {
        MDObjectPtr Element = Entries->AddChild();
        // Each entry must have exactly two members: BodySID first, then ByteOffset.
        if (!Element || Element->size() != 2) {
            Error("Unable to build valid Random Index Pack - is the dictionary wrong?\n");
            return;
        }
        MDObjectULList::iterator Member = Element->begin();
        Member->second->SetUInt(it->second->BodySID);
        ++Member;
        Member->second->SetInt64(it->second->ByteOffset);
    }

    // The pack's total size, which FindRIP reads from its last four bytes; example: three entries
    // give 60.
    Pack->SetUInt(Labels::Length, static_cast<UInt32>(12 * FileRIP.size() + 24));
    Write(Pack->WriteObject());
}

PartitionPtr MXFFile::FindFooterPack(const PartitionPtr& Header, Int64 MaxScan)
{
    std::vector<Int64> Tried;
    auto FooterAt = [&](Int64 Position) -> PartitionPtr {
        // The header stands at 0.
        if (Position <= 0 || std::find(Tried.begin(), Tried.end(), Position) != Tried.end()) return nullptr;
        Tried.push_back(Position);
        Int64 End = GetEnd();
        // A place with fewer than 16 bytes after it cannot hold a key.
        if (End >= 0 && Position > End - 16) return nullptr;
        // The key and length are looked at before the pack is read: a
        // place that holds none, or a pack the file ends inside (a copy or
        // a render that stopped), is passed over silently. All come in one
        // read.
        ReadAhead(Position, PackReadAhead);
        Seek(Position);
        UInt8 Key[16];
        Int64 Length, PackEnd;
        Int32 KLSize;
        std::size_t Got;
        PartitionPtr Pack;
        if (PeekKL(Key, Length, KLSize, Got) && IsFooterKey(Key) &&
            CheckedAdd(PackEnd, Position, Int64(KLSize), Length) && (End < 0 || PackEnd <= End)) {
            Seek(Position);
            Pack = ReadPartition();
        }
        EndReadAhead();
        // The read-ahead buffer is released whatever was found.
        return Pack && IsFooter(Pack->Object) ? Pack : nullptr;
    };

    const Int64 Named = Header->GetInt64(Labels::FooterPartition, 0);
    PartitionPtr Found = FooterAt(Named);
    if (!Found && !FileRIP.empty()) Found = FooterAt(FileRIP.rbegin()->first);
    if (!Found) {
        // A random index pack the table did not take may still name the
        // footer last; the footer partition ends where the pack starts.
        Int64 Start = -1, Length = 0;
        MDOTypePtr KeyClass;
        if (!FindRIP(Start, Length, KeyClass)) Start = -1;
        Int64 Last;
        UInt8 Offset[8];
        // Tell() is now the pack's value start; the last entry's offset sits Length - 12 bytes
        // into it, before the trailing size. Example: Length 40 puts it at value start + 28.
        if (Start >= 0 && Length >= 16 && CheckedAdd(Last, Tell(), Length - 12) && Seek(Last) == 0 &&
            Read(Offset, 8) == 8)
            Found = FooterAt(static_cast<Int64>(GetBE64(Offset)));
        // Without a random index pack Start is -1 and the scan starts from the file's end.
        if (!Found) Found = FooterAt(FindFooter(MaxScan, Start));
    }
    // A header naming a place where no footer stands is warned about, not refused.
    if (Found && Named != 0 && Found->Object->GetLocation() != Named)
        Warning("Header partition of file \"%s\" names the footer at 0x%s, where none stands: the footer at 0x%s is "
                "taken\n",
                Name.c_str(), Hex(Named).c_str(), Hex(Found->Object->GetLocation()).c_str());
    return Found;
}

PartitionPtr MXFFile::ReadMasterPartition(Int64 MaxScan)
{
    Seek(0);
    PartitionPtr Header = ReadPartition();
    if (!Header) return nullptr;

    // A closed header is taken as the master partition without looking for the footer.
    if (Header->Object->IsA(Labels::ClosedCompleteHeader) || Header->Object->IsA(Labels::ClosedHeader)) return Header;

    // Without a footer named, the random index pack is read into the table.
    if (Header->GetInt64(Labels::FooterPartition, 0) == 0 && FileRIP.size() <= 1) ReadRIP();
    PartitionPtr Candidate = FindFooterPack(Header, MaxScan);
    // The footer is only taken when it carries header metadata; otherwise there is no master
    // partition.
    if (Candidate && Candidate->GetInt64(Labels::HeaderByteCount, 0) != 0) return Candidate;
    return nullptr;
}

} // namespace vevido

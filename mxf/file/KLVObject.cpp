/*
 * Classifies MXF keys as generic-container elements, system items or generic-stream items, and
 * implements KLVObject, which reads an item's key and BER length from a source file, reads its
 * value on demand, and writes key, length and value to a destination. Source and Dest are
 * KLVLocation records; until SetDestination is called, Dest is a copy of Source, so a rewritten
 * item lands where it was read. ReadKL must come before value reads: it fills the lengths and
 * KLSize of both sides and, when the file already holds the value in its read-ahead buffer, keeps
 * that buffer so ReadData need not read again. WriteKL sets Dest.KLSize, which every value write
 * uses to place its bytes. A read handler, once set, takes over every value read.
 */
#include "mxf/file/KLVObject.h"

#include <algorithm>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/CheckedMath.h"
#include "core/Helpers.h"
#include "core/Messages.h"

namespace vevido {

// Each entry is compared over its own length, at most 16 bytes; element prefixes skip byte 7 only,
// system-item prefixes skip bytes 5 and 7.
std::list<DataChunkPtr> GCElementKeyPrefixes;
std::list<DataChunkPtr> GCSystemKeyPrefixes;

namespace {

// Leading bytes of Key equal Prefix, the version byte (7) not counted, and
// byte 5 not counted either when IgnoreByte5.
bool MatchesPrefix(const UInt8* Key, const DataChunkPtr& Prefix, bool IgnoreByte5)
{
    // A null prefix, or one longer than a key, never matches; a prefix of size 0 matches every
    // key.
    if (!Prefix || Prefix->Size > 16) return false;
    for (UInt64 i = 0; i < Prefix->Size; ++i) {
        if (i == 7 || (IgnoreByte5 && i == 5)) continue;
        if (Key[i] != Prefix->Data[i]) return false;
    }
    return true;
}

bool AnyPrefix(const UInt8* Key, const std::list<DataChunkPtr>& Prefixes, bool IgnoreByte5)
{
    for (const DataChunkPtr& Prefix : Prefixes)
        if (MatchesPrefix(Key, Prefix, IgnoreByte5)) return true;
    return false;
}

// The tests over a key held by reference: an item asks them without
// copying (and counting) its key.
GCElementKind ElementKind(const UInt8* Key)
{
    GCElementKind Result = {false, 0, 0, 0, 0};
    // The built-in pattern fixes bytes 4 to 6 and 8 to 10; bytes 7 and 11 are not tested.
    Result.IsValid = StartsKey(Key) && Key[4] == 0x01
                     && Key[5] == 0x02 && Key[6] == 0x01 && Key[8] == 0x0d && Key[9] == 0x01 && Key[10] == 0x03;
    // The registered prefixes are only consulted when the built-in pattern fails.
    if (!Result.IsValid) Result.IsValid = AnyPrefix(Key, GCElementKeyPrefixes, false);
    // Bytes 12 to 15 are filled in even when IsValid is false, so callers must test IsValid before
    // using them.
    Result.Item = Key[12];
    Result.Count = Key[13];
    Result.ElementType = Key[14];
    Result.Number = Key[15];
    return Result;
}

GCElementKind ElementKind(const ULPtr& TheUL)
{
    // A null key gives an invalid kind with all fields zero.
    if (!TheUL) return {false, 0, 0, 0, 0};
    return ElementKind(TheUL->GetValue());
}

// A set or pack (byte 4) of the generic container (bytes 8 to 10) whose
// item type (byte 12) is a system item's: of a content package (0x04) or
// of the generic container (0x14). The container's other items, data and
// compound items among them, may be sets too.
bool SystemItemKey(const UInt8* Key)
{
    // Unlike ElementKind, byte 5 is not tested here, so any set or pack coding with that item type
    // passes.
    if (StartsKey(Key) && Key[4] == 0x02 && Key[6] == 0x01 && Key[8] == 0x0d && Key[9] == 0x01 &&
        Key[10] == 0x03 && (Key[12] == 0x04 || Key[12] == 0x14))
        return true;
    return AnyPrefix(Key, GCSystemKeyPrefixes, true);
}

bool SystemItemKey(const ULPtr& TheUL)
{
    return TheUL && SystemItemKey(TheUL->GetValue());
}

bool GenericStreamKey(const ULPtr& TheUL)
{
    if (!TheUL) return false;
    const UInt8* Key = TheUL->GetValue();
    // A generic stream key differs from an element key in byte 10 (0x05, not 0x03); no prefix list
    // extends it.
    return StartsKey(Key) && Key[4] == 0x01 && Key[5] == 0x01
           && Key[6] == 0x01 && Key[8] == 0x0d && Key[9] == 0x01 && Key[10] == 0x05;
}

UInt32 TrackNumber(const ULPtr& TheUL)
{
    // A key that is not an element gives 0, as does an element key whose bytes 12 to 15 are all
    // zero.
    if (!ElementKind(TheUL).IsValid) return 0;
    const UInt8* Key = TheUL->GetValue();
    // Example: bytes 12 to 15 of 15 01 02 01 give 0x15010201.
    return GetBE32(Key + 12);
}

} // namespace

// The public entry points forward to the tests above; those taking a pointer give an invalid
// result for a null key.
GCElementKind GetGCElementKind(ULPtr TheUL)
{
    return ElementKind(TheUL);
}

GCElementKind GetGCElementKindOfKey(const UInt8* Key)
{
    return ElementKind(Key);
}

bool IsGCSystemItemKey(ULPtr TheUL)
{
    return SystemItemKey(TheUL);
}

bool IsGCSystemItemKeyOf(const UInt8* Key)
{
    return SystemItemKey(Key);
}

bool IsGenericStreamKey(ULPtr TheUL)
{
    return GenericStreamKey(TheUL);
}

UInt32 GetGCTrackNumber(ULPtr TheUL)
{
    return TrackNumber(TheUL);
}

// Both locations start with Offset and KLSize at -1, so reads and writes fail until a source or
// destination is set.
KLVObject::KLVObject(ULPtr ObjectUL)
    : Source(), Dest(), TheUL(ObjectUL), ValueLength(0), Data(), DataBase(0), ReadHandler()
{
}

KLVObject::~KLVObject() {}

// Only the length and DataBase are reset; key, locations, read handler and Data are left as they
// were.
void KLVObject::Init()
{
    ValueLength = 0;
    DataBase = 0;
}

void KLVObject::SetSource(MXFFilePtr File, Int64 Location)
{
    // The held read-ahead bytes belong to the old source position and must not be served for the
    // new one.
    Held = nullptr;
    Source.Valid = true;
    Source.File.Swap(File);
    // Example: SetSource(File) with the file at 0x2000 records Offset 0x2000; without a file the
    // offset is 0.
    if (Location < 0) Location = Source.File ? Source.File->Tell() : 0;
    Source.Offset = Location;
    // The whole record is copied, KLSize and Length included, so a later WriteKL keeps the old
    // length width.
    if (!Dest.Valid) Dest = Source;
}

void KLVObject::SetDestination(MXFFilePtr File, Int64 Location)
{
    Dest.Valid = true;
    // KLSize and Length on the destination side keep whatever they held, from the copy made by
    // SetSource or -1 and 0.
    Dest.File = File;
    if (Location < 0) Location = File ? File->Tell() : 0;
    Dest.Offset = Location;
}

ULPtr KLVObject::GetUL()
{
    return TheUL;
}

void KLVObject::SetUL(ULPtr NewUL)
{
    TheUL = NewUL;
}

Int64 KLVObject::GetLocation()
{
    return Source.Offset;
}

std::string KLVObject::GetSourceLocation()
{
    if (Source.File) return Source.File->Name;
    return "memory buffer";
}

Int32 KLVObject::GetKLSize()
{
    // Before anything is read, Source.KLSize is -1, so a size set through SetKLSize is what this
    // returns.
    return Source.KLSize >= 0 ? Source.KLSize : Dest.KLSize;
}

void KLVObject::SetKLSize(Int32 NewKLSize)
{
    Dest.KLSize = NewKLSize;
}

GCElementKind KLVObject::GetGCElementKind()
{
    return ElementKind(TheUL);
}

bool KLVObject::IsGCSystemItem()
{
    return SystemItemKey(TheUL);
}

bool KLVObject::IsGenericStreamItem()
{
    return GenericStreamKey(TheUL);
}

UInt32 KLVObject::GetGCTrackNumber()
{
    return TrackNumber(TheUL);
}

Int64 KLVObject::GetDataBase()
{
    return DataBase;
}

void KLVObject::SetDataBase(Int64 NewValue)
{
    DataBase = NewValue;
}

Int32 KLVObject::ReadKL()
{
    return Base_ReadKL();
}

std::size_t KLVObject::ReadData(std::size_t Size)
{
    return Base_ReadDataFrom(Data, 0, Size);
}

std::size_t KLVObject::ReadDataFrom(Int64 Offset, std::size_t Size)
{
    return Base_ReadDataFrom(Data, Offset, Size);
}

Int32 KLVObject::WriteKL(Int32 LenSize)
{
    return Base_WriteKL(LenSize);
}

std::size_t KLVObject::WriteData(std::size_t Size)
{
    // Writes all of Data to the start of the destination value.
    return WriteDataTo(Int64(0), Int64(0), Size);
}

std::size_t KLVObject::WriteData(Int64 Start, std::size_t Size)
{
    // Start is an offset into Data, not into the value: the bytes go to value offset 0.
    return WriteDataTo(Int64(0), Start, Size);
}

std::size_t KLVObject::WriteDataTo(const UInt8* Buffer, Int64 Offset, std::size_t Size)
{
    return Base_WriteDataTo(Buffer, Offset, Size);
}

std::size_t KLVObject::WriteDataTo(Int64 Offset, std::size_t Size)
{
    return WriteDataTo(Offset, Int64(0), Size);
}

std::size_t KLVObject::WriteDataTo(Int64 Offset, Int64 Start, std::size_t Size)
{
    // A start beyond the chunk leaves nothing to write.
    UInt64 From = Start < 0 ? 0 : static_cast<UInt64>(Start);
    // A negative start counts from 0; one past the chunk's end leaves Count 0, which
    // Base_WriteDataTo turns into a return of 0.
    if (From > Data.Size) From = Data.Size;
    UInt64 Count = Data.Size - From;
    // Example: Data.Size 100, Start 40, Size 0 writes 60 bytes; Size 25 writes 25.
    if (Size != 0 && Size < Count) Count = Size;
    return Base_WriteDataTo(Data.Data ? Data.Data + From : nullptr, Offset, static_cast<std::size_t>(Count));
}

void KLVObject::SetReadHandler(KLVReadHandlerPtr Handler)
{
    ReadHandler = Handler;
}

Int64 KLVObject::GetLength()
{
    return ValueLength;
}

void KLVObject::SetLength(Int64 NewLength)
{
    // The value is not rewritten; the next WriteKL writes this length.
    Source.Length = NewLength;
    Dest.Length = NewLength;
    ValueLength = NewLength;
}

DataChunk& KLVObject::GetData()
{
    return Data;
}

Int32 KLVObject::Base_ReadKL()
{
    if (!Source.File) {
        Error("KLVObject::Base_ReadKL() called with no SourceFile defined\n");
        return 0;
    }

    // A buffer held for the previous key read must not serve this one.
    Held = nullptr;
    Source.File->Seek(Source.Offset);
    Int64 Length;
    // On success ReadKLAhead takes key and length from the file's read-ahead buffer and moves the
    // position past them; otherwise they are read from the stream.
    if (!Source.File->ReadKLAhead(TheUL, Length)) {
        ULPtr Key = Source.File->ReadKey();
        TheUL.Swap(Key);
        // At the end of the file TheUL becomes null and 0 is returned.
        if (!TheUL) return 0;
        // An unreadable length leaves the item without one.
        Length = Source.File->ReadBER();
        // The new key is kept, but lengths and KLSize stay as they were.
        if (Length < 0) return 0;
    }
    Source.Length = Length;
    Dest.Length = Length;
    ValueLength = Length;

    // Example: a 16-byte key and a 4-byte BER field (0x83 and three bytes) give KLSize 20.
    Int32 KLSize = static_cast<Int32>(Source.File->Tell() - Source.Offset);
    Source.KLSize = KLSize;
    Dest.KLSize = KLSize;

    Int64 ValueAt;
    // Held is only set when the value position does not overflow and the read-ahead buffer covers
    // the whole value; otherwise the swap leaves Held null.
    if (CheckedAdd(ValueAt, Source.Offset, KLSize)) {
        ReadBufferPtr Holding = Source.File->ReadAheadHolding(ValueAt, static_cast<UInt64>(Length), HeldAt);
        Held.Swap(Holding);
        HeldLength = Length;
    }
    return KLSize;
}

std::size_t KLVObject::Base_ReadDataFrom(DataChunk& Buffer, Int64 Offset, std::size_t Size)
{
    // The handler receives a counted pointer to this item and returns its own count.
    if (ReadHandler) return ReadHandler->ReadData(Buffer, KLVObjectPtr(this), Offset, Size);

    if (Source.Offset < 0) {
        Error("Call to KLVObject::Base_ReadDataFrom() with no read handler defined and DataBase undefined\n");
        return 0;
    }
    if (!Source.File) {
        Error("Call to KLVObject::Base_ReadDataFrom() with no read handler defined and source file not set\n");
        return 0;
    }

    // The length and the item's place came from the file.
    Int64 Count, Start;
    // Example: Length 100, Offset 30 gives Count 70 and Start = Source.Offset + KLSize + 30;
    // Offset 100 or more empties Buffer and returns 0.
    if (!CheckedSub(Count, Source.Length, Offset) || Count <= 0 ||
        !CheckedAdd(Start, Source.Offset, Source.KLSize, Offset)) {
        Buffer.Resize(0);
        return 0;
    }
    if (Size != 0 && Size < static_cast<UInt64>(Count)) Count = static_cast<Int64>(Size);

    // Bytes read ahead with the key and length are not read again; into the
    // item's own chunk they are not even copied.
    Int64 After;
    // The held bytes serve only when the whole range lies inside them and StillHolds confirms no
    // write has happened since the buffer was filled and the file reaches After.
    if (Held && Offset >= 0 && Offset <= HeldLength && Count <= HeldLength - Offset &&
        CheckedAdd(After, Start, Count) && Source.File->StillHolds(Held, After)) {
        UInt8* Bytes = Held->Data + HeldAt + Offset;
        if (&Buffer == &Data) {
            // Data becomes a view into the file's buffer; DataBytes keeps that buffer alive as
            // long as Data shows it.
            Data.View(Bytes, static_cast<UInt64>(Count));
            DataBytes = Held;
        } else {
            Buffer.Size = 0;
            Buffer.Resize(static_cast<UInt64>(Count));
            // Any other chunk gets its own copy, so it does not depend on the file's buffer.
            std::memcpy(Buffer.Data, Bytes, static_cast<std::size_t>(Count));
        }
        return static_cast<std::size_t>(Count);
    }

    Source.File->Seek(Start);

    // The length came from the file: never size the buffer beyond what the
    // file still holds. Of a stream that cannot tell its size, the buffer
    // grows by at most 1 MiB per read.
    Int64 End = Source.File->GetEnd();
    // Example: a value claiming 1,000,000 bytes with 400 left in the file reads 400; with an
    // unknown end (-1) the full count is tried in 1 MiB steps.
    UInt64 Step = static_cast<UInt64>(Count);
    if (End >= 0) {
        Int64 Left = End > Start ? End - Start : 0;
        if (Count > Left) Count = Left;
        Step = static_cast<UInt64>(Count);
    } else if (Step > (UInt64(1) << 20)) {
        Step = UInt64(1) << 20;
    }

    // Into the item's own chunk, a stream file reads into a buffer that it
    // hands out again once the item lets go of it: no new pages per item.
    if (&Buffer == &Data && End >= 0 && Count > 0 && Source.File->IsOpen() && !Source.File->IsMemoryFile()) {
        ReadBufferPtr Bytes = Source.File->FreeReadBuffer(static_cast<UInt64>(Count));
        // A short read leaves Data showing only the Got bytes read.
        std::size_t Got = Source.File->Read(Bytes->Data, static_cast<std::size_t>(Count));
        Data.View(Bytes->Data, Got);
        DataBytes = Bytes;
        return Got;
    }

    Buffer.Size = 0;
    UInt64 Done = 0;
    while (Done < static_cast<UInt64>(Count)) {
        UInt64 Want = std::min(Step, static_cast<UInt64>(Count) - Done);
        // Doubling, so that a long read copies each byte a few times only.
        if (Done + Want > Buffer.AllocatedSize && Done > 0)
            Buffer.ResizeBuffer(std::max(Done + Want, 2 * Buffer.AllocatedSize));
        Buffer.Resize(Done + Want);
        std::size_t Got = Source.File->Read(Buffer.Data + Done, static_cast<std::size_t>(Want));
        Done += Got;
        // A short read means the stream ended; the loop stops with what it has.
        if (Got < Want) break;
    }
    // The buffer is trimmed to the bytes actually read, so its Size always equals the return
    // value.
    if (Done != Buffer.Size) Buffer.Resize(Done);
    return static_cast<std::size_t>(Done);
}

Int32 KLVObject::Base_WriteKL(Int32 LenSize)
{
    if (!Dest.File) {
        Error("Call to KLVObject::Base_WriteKL() with destination file not set\n");
        return 0;
    }
    if (Dest.Offset < 0) {
        Error("Call to KLVObject::Base_WriteKL() with destination file location undefined\n");
        return 0;
    }

    if (!TheUL) {
        Error("Call to KLVObject::Base_WriteKL() with no key defined\n");
        return 0;
    }

    Dest.File->Seek(Dest.Offset);
    std::size_t Written = Dest.File->Write(TheUL->GetValue(), 16);
    // MXFFile::Write returns -1 cast to size_t when the stream fails.
    if (Written == static_cast<std::size_t>(-1)) return 0;

    // Rewritten in place, the item keeps the width of its old length field.
    if (LenSize == 0 && Dest.KLSize - static_cast<Int64>(Written) > 0)
        LenSize = static_cast<Int32>(Dest.KLSize - static_cast<Int64>(Written));

    Dest.File->WriteBER(static_cast<UInt64>(Dest.Length), static_cast<UInt32>(LenSize));

    // Dest.KLSize now holds the bytes written, which Base_WriteDataTo uses to place the value.
    Dest.KLSize = static_cast<Int32>(Dest.File->Tell() - Dest.Offset);
    return Dest.KLSize;
}

std::size_t KLVObject::Base_WriteDataTo(const UInt8* Buffer, Int64 Offset, std::size_t Size)
{
    // An empty write returns before any check, so it succeeds even with no destination.
    if (Size == 0) return 0;
    if (!Dest.File) {
        Error("Call to KLVObject::Base_WriteDataTo() with destination file not set\n");
        return 0;
    }
    if (Dest.Offset < 0) {
        Error("Call to KLVObject::Base_WriteDataTo() with destination file location undefined\n");
        return 0;
    }
    if (Dest.KLSize < 0) {
        Error("Call to KLVObject::Base_WriteDataTo() before call to KLVObject::Base_WriteKL()\n");
        return 0;
    }

    // Value bytes go after the key and length written by Base_WriteKL, Offset bytes into the
    // value.
    Dest.File->Seek(Dest.Offset + Dest.KLSize + Offset);
    return Dest.File->Write(Buffer, Size);
}

} // namespace vevido

// An MXF file being read or written: a registered stream or a memory buffer,
// with every position counted from the end of the run-in, KLV reading,
// partition packs, KLV fill, partition writing and the random index pack.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/CheckedMath.h"
#include "core/DataChunk.h"
#include "core/FileHandles.h"
#include "core/Helpers.h"
#include "core/IOStream.h"
#include "core/Identifiers.h"
#include "core/Messages.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/file/RIP.h"
#include "mxf/objects/Forward.h"
#include "mxf/objects/MDObjectPtr.h"

namespace vevido {

class KLVObject;
typedef SmartPtr<KLVObject> KLVObjectPtr;

// The length after the 16-byte key that Bytes (Got of them) start with:
// false where they do not hold all of its field or it does not fit 63
// bits, else Length, and KLSize counting the key and the field.
bool LengthAfterKey(const UInt8* Bytes, std::size_t Got, Int64& Length, Int32& KLSize);

// Bytes a file read for KLV items to keep: read ahead of their use
// (MXFFile::ReadAhead) or an item's value. The file hands the buffer out
// again once nothing but the file holds it.
class ReadBuffer : public DataChunk {
public:
    UInt64 FilledAt = 0; // the file's count of changes when the bytes were read
    Int64 SizeSeen = -2; // the stream's size when first checked; -2: not yet

    // Reads the count as a release by another holder left it, so that the
    // buffer is taken for new bytes only after that holder's last use.
    bool HeldElsewhere() { return Count.load(std::memory_order_acquire) > 1; }
};

template<> struct CountedBase<ReadBuffer> { typedef DataChunk type; };
typedef SmartPtr<ReadBuffer> ReadBufferPtr;

// The byte-level part (opening, positions, raw reads and writes, run-in
// detection) is defined inline below: metadata objects keep back pointers to
// the file they were read from, so the object layer constructs and destroys
// files without linking this library. The KLV, partition and random index
// pack operations live in MXFFile.cpp.
class MXFFile : public RefCount<MXFFile> {
protected:
    bool isOpen;
    bool isMemoryFile;
    bool isExternalHandle;      // handed in by the caller: never closed here
    int Handle;                 // 0: none
    UInt32 RunInSize;           // added to every position given to the stream
    DataChunkPtr Buffer;        // bytes of a memory file
    Int64 BufferOffset;         // file position of the buffer's first byte
    Int64 BufferCurrentPos;     // in the same coordinates as BufferOffset

    // A stream file's position and size as far as this object knows them
    // (run-in included): positions inside the known size need no call to
    // the stream, and every read names its position.
    Int64 StreamPos;
    Int64 StreamAt;   // where the stream itself stands; -1 when not known
    Int64 StreamSize; // -1 until asked, and while the stream cannot tell
    UInt64 Changes;   // openings, writes and truncations

    // The stream last looked up, for its handle, while the registry has
    // removed no entry since.
    FileHandle KeptHandle;
    QelMxf::IOStream* KeptStream;
    UInt64 KeptRemovals;

    std::vector<ReadBufferPtr> ReadBuffers; // kept for reuse, a few at most
    ReadBufferPtr Ahead;                    // the read-ahead, while it stands
    Int64 AheadStart;                       // position of its first byte (run-in included)
    std::size_t AheadAsked;                 // the size it was asked for
    ULPtr RecentKeys[4];                    // keys read from the read-ahead lately
    unsigned NextRecentKey = 0;             // the one to replace next

public:
    UInt32 BlockAlign;          // 0: no block alignment (nothing sets it)
    RIP FileRIP;                // the file's partitions
    DataChunk RunIn;            // the run-in found when opened for reading

    // The path given when the file was opened, or "Memory File",
    // "Existing Open File" or "New Open Handle" for files not opened by path.
    std::string Name;

protected:
    bool WriteError;            // a write failed since the file was opened

public:
    MXFFile();
    ~MXFFile() override;

    // ---- Opening and closing ------------------------------------------------

    // Opens an existing file read-only (whatever ReadOnly says) and finds
    // its run-in. False when it cannot be opened or has no partition key in
    // its first 65536 bytes (then the file stays open all the same).
    virtual bool Open(std::string FileName, bool ReadOnly = false);
    // Creates or empties a file for reading and writing.
    virtual bool OpenNew(std::string FileName);
    // A memory file over Buff (a new empty chunk when null) standing for the
    // bytes from file position Offset on.
    virtual bool OpenMemory(DataChunkPtr Buff = nullptr, Int64 Offset = 0);
    // Over a stream the caller registered and keeps: for reading (with
    // run-in detection) and for writing.
    virtual bool OpenHandle(int NewHandle);
    // The same, the file called Named in messages (its path, where the
    // stream knows it).
    bool OpenHandle(int NewHandle, const std::string& Named);
    virtual bool OpenNewHandle(int NewHandle);
    // Always true. A stream opened by path is closed and unregistered; a
    // handed-in one stays with its owner.
    virtual bool Close();
    // Sets the size of a file opened by path (the run-in is not added).
    // False on a memory file or when the stream refuses.
    virtual bool Truncate(Int64 Size);
    virtual std::size_t MemoryWrite(const UInt8* Data, std::size_t Size);
    virtual std::size_t MemoryRead(UInt8* Data, std::size_t Size);

    // ---- State ----------------------------------------------------------------

    bool IsOpen() const { return isOpen; }
    bool IsMemoryFile() const { return isMemoryFile; }
    bool IsExternalHandle() const { return isExternalHandle; }
    int GetHandle() const { return Handle; }
    UInt32 GetRunInSize() const { return RunInSize; }
    // True once a write of this file failed or came short (reported once);
    // cleared only by opening again.
    bool WriteFailed() const { return WriteError; }

    // ---- Positions --------------------------------------------------------------

    Int64 Tell();
    // 0, or -1 when the stream refuses. A memory file accepts any position.
    int Seek(Int64 Position);
    // To the end; a stream gives the seek result, a memory file its Tell.
    Int64 SeekEnd();
    bool Eof();
    // The position just past the last byte of the file or memory buffer
    // (relative to the run-in like every position); -1 when the stream
    // cannot tell its size, 0 when not open.
    Int64 GetEnd();

    // ---- Raw input and output ------------------------------------------------

    // Up to Size bytes from the current position, never more than the file
    // still holds: the chunk has the bytes that arrived (never null).
    DataChunkPtr Read(std::size_t Size);
    std::size_t Read(UInt8* Data, std::size_t Size);

    // ---- Reading ahead (stream files) -------------------------------------------

    // Reads up to Size bytes from Position, no more than the file holds, in
    // one read. Until the next read-ahead, EndReadAhead, a write, a
    // truncation or a reopening, reads that lie wholly inside those bytes
    // are served from them, a smaller read outside them reads ahead as much
    // again from where it starts, and KLV items read there keep the bytes
    // of their values. Returns the bytes read; a memory file reads nothing.
    std::size_t ReadAhead(Int64 Position, std::size_t Size);
    void EndReadAhead();
    // The read-ahead when it holds all of the Size bytes at Position, with
    // their offset in it (At); null otherwise.
    ReadBufferPtr ReadAheadHolding(Int64 Position, UInt64 Size, UInt64& At);
    // Whether bytes read into Held may stand for the file up to position
    // End: nothing was written since, and the stream, asked once per
    // buffer filled, still reaches End (a file may be cut after it was
    // read; a stream that cannot tell its size is trusted).
    bool StillHolds(const ReadBufferPtr& Held, Int64 End);
    // A buffer of Size bytes for a read that a KLV item keeps: one the file
    // kept, once nothing else holds it, else a new one.
    ReadBufferPtr FreeReadBuffer(UInt64 Size);

    // The count written; a failed stream write gives (size_t)-1. A failure
    // or short count sets the write-error flag.
    std::size_t Write(const UInt8* Data, std::size_t Size);
    std::size_t Write(const DataChunk& Data);
    std::size_t Write(DataChunkPtr Data);
    void WriteU8(UInt8 Value);
    // MakeBERChunk(Length, Size) written; returns its byte count.
    UInt32 WriteBER(UInt64 Length, UInt32 Size = 0);

    // ---- KLV reading at the current position --------------------------------

    // Null when fewer than 16 bytes are left.
    ULPtr ReadKey();
    // The length, or -1 (reported) when incomplete or 2^63 or more.
    Int64 ReadBER();
    // The key and the length as ReadKey and ReadBER give them, taken from
    // the read-ahead when it holds both and the length is valid; false,
    // with nothing read, otherwise. The key is the one read last with the
    // same bytes where the file still knows it: a movie repeats a few keys
    // in every frame, and items share keys, which no one changes in place.
    bool ReadKLAhead(ULPtr& Key, Int64& Length);
    // The same seen without reading: Key points at the key's bytes in the
    // read-ahead (good while it stands), KLSize counts the key and the
    // length field; the position stays.
    bool PeekKLAhead(const UInt8*& Key, Int64& Length, Int32& KLSize);
    // The same from the read-ahead or the file, wherever the bytes are,
    // with the key's bytes copied to Key (16 bytes): false where fewer than
    // 17 bytes are left or the length cannot be read, with Got counting the
    // bytes there were (up to 25) and Key holding the first 16 of them. No
    // error is reported: the bytes may be no item at all.
    bool PeekKL(UInt8* Key, Int64& Length, Int32& KLSize, std::size_t& Got);
    // Up to Size bytes at Position, for a look away from where reading
    // goes on: from the read-ahead where it holds them all, else in one
    // read that leaves the read-ahead and the position as they stand. No
    // more than the file holds; no error is reported.
    std::size_t PeekAt(Int64 Position, UInt8* Data, std::size_t Size);
    // Scans from At for the first place, below Stop (-1: the end of the
    // file), where Width bytes (1 to 16) satisfy Match: true with At there;
    // false with At where the scan ended, at Stop or the end of the file.
    // Blocks start small and double up to 64 KiB, so that a place near At
    // costs the bytes up to it, not a block of what follows.
    bool FindForward(Int64& At, Int64 Stop, std::size_t Width, bool (*Match)(const UInt8*));
    // The item with its key and length read and its value not; null at the
    // end of the file or for an unreadable length.
    KLVObjectPtr ReadKLV();
    // One KLV as a metadata object of its key's class, its value read with
    // UsePrimer (a set's items offered to Reader first, when there is one).
    MDObjectPtr ReadObject(PrimerPtr UsePrimer = nullptr, const ItemReader& Reader = nullptr);

    // ---- Partition packs and KLV fill ----------------------------------------

    PartitionPtr ReadPartition();
    void WritePartitionPack(PartitionPtr NewPartition, PrimerPtr UsePrimer = nullptr);
    // Size of the fill item that takes From to the next multiple of KAG,
    // at least MinSize bytes long; 0 when no fill is needed.
    UInt32 FillLength(bool ForceBER4, Int64 From, UInt32 KAG, UInt32 MinSize = 0);
    // Writes that fill item here; returns the new position.
    Int64 Align(bool ForceBER4, UInt32 KAG, UInt32 MinSize = 0);
    // The key and length of a fill item Size bytes long in all (at least
    // 17, or 20 with ForceBER4), its key's version as LibraryOptions
    // choose: the bytes of Head they take (17 or 20). Zeros make up the rest.
    static UInt32 FillHead(UInt8 (&Head)[20], UInt32 Size, bool ForceBER4);

    // ---- Partition writer ----------------------------------------------------

    void WritePartition(PartitionPtr NewPartition, bool IncludeMetadata, PrimerPtr UsePrimer = nullptr,
                        UInt32 MinFillSize = 0, UInt32 MinPartitionSize = 0);
    void WritePartitionWithIndex(PartitionPtr NewPartition, DataChunkPtr IndexData, bool IncludeMetadata,
                                 PrimerPtr UsePrimer = nullptr, UInt32 MinFillSize = 0,
                                 UInt32 MinPartitionSize = 0);
    // Appends a metadictionary for the partition (only under OptionMetadict).
    void WriteMetadict(DataChunkPtr MetaBuffer, PartitionPtr NewPartition, PrimerPtr UsePrimer);

    // ---- Random index pack and master partition ------------------------------

    // Fills FileRIP from the random index pack at the end of the file.
    // False, with nothing entered, without such a pack, and with a message
    // when an entry names a place where no partition pack can stand
    // (outside the file, or closer than a pack's size to the pack itself
    // or to the entry before): the partitions are then to be found from
    // their packs.
    bool ReadRIP();
    // Rebuilds FileRIP from the footer back, pack by pack through their
    // PreviousPartition. The footer is found as FindFooterPack finds it.
    // The entries hold no packs, as those read from a random index pack:
    // a pack, many times its bytes in memory, is read again where it is
    // needed. False when there is no footer, and (with the header entered
    // at least) when a PreviousPartition cannot lead back to the header.
    bool BuildRIP();
    // Rebuilds FileRIP by scanning the file from its start, partition pack
    // by partition pack and KLV by KLV, entering no packs (as BuildRIP).
    // True when the scan ends at the end of the file (a file without a
    // readable first pack gives an empty table), and also when it ends at
    // a skip or a KLV that would run past the end: that is reported, and
    // the partitions found before stay entered, so a file cut short stays
    // readable up to there. False, with a message, when the file cannot be
    // scanned: a first KLV that is no partition pack, a first KLV after a
    // pack that cannot be read, zero bytes where a KLV should start, or a
    // partition pack that cannot be read where a key announced one. What
    // was entered before stays.
    bool ScanRIP();
    // The position of the first footer key (06 0e ... 04) found in the
    // blocks of the last MaxScan bytes before Before (-1: the end of the
    // file), scanned from the last block back; 0 when there is none.
    Int64 FindFooter(Int64 MaxScan, Int64 Before = -1);
    // The footer pack: at the header's FooterPartition, else at the last
    // entry of FileRIP, else at the last entry of the random index pack
    // that ends the file (taken or not), else at FindFooter's place, found
    // MaxScan bytes at most before that pack (the footer partition ends
    // where it starts) or, without one, before the end. Each place counts
    // only where a footer pack stands; a header that names another place
    // is warned of. Null when none is found.
    PartitionPtr FindFooterPack(const PartitionPtr& Header, Int64 MaxScan);
    void WriteRIP();
    // A closed header, else the footer pack FindFooterPack finds when it
    // counts header metadata; null otherwise. Reads the random index pack
    // into FileRIP first when the header names no footer.
    PartitionPtr ReadMasterPartition(Int64 MaxScan = 0x100000);

protected:
    // How one step of ScanRIP ends: go on scanning, stop with true (at the
    // end of the file or at damage that leaves what was found readable), or
    // stop with false.
    enum class ScanStep { Go, Ended, Failed };
    ScanStep SkipCountedBytes(const PartitionPtr& Current, Int64 Position, Int64 End);
    void ReportFirstAfterPack(const MDObjectPtr& First, UInt64 HeaderBytes);
    void TrustCountsIfKeyFollows(Int64 Position, Int64 After, Int64 Next);
    ScanStep StepToNextPartition(Int64 End, Int64& KeyAt);
    ScanStep SkipKLVValue(Int64 KeyAt, Int64 End);
    // The random index pack that ends the file: where it starts, its key's
    // class and the length of its value, at which the file then stands.
    // False when the file does not end with one.
    bool FindRIP(Int64& Start, Int64& Length, MDOTypePtr& KeyClass);
    // Seeks to Next unless it lies beyond the end: past End when the size
    // is known (End >= 0), else where the seek stops short. False, without
    // seeking in the first case, when beyond.
    bool SeekWithin(Int64 Next, Int64 End);

    void WritePartitionInternal(PartitionPtr NewPartition, bool IncludeMetadata, DataChunkPtr IndexData,
                                PrimerPtr UsePrimer, UInt32 MinFillSize, UInt32 MinPartitionSize);
    bool GetRunIn();
    // The stream of Handle, as lookupStream gives it.
    QelMxf::IOStream* TheStream();
    // Bytes between the current position and the end; -1 when unknown.
    Int64 BytesLeft();
    // The stream's size (run-in included), asked once and then kept as
    // writes change it; -1 while the stream cannot tell.
    Int64 KnownStreamSize(QelMxf::IOStream* Stream);
    // Takes the position and size of a stream just opened.
    void StartStream(bool FromStreamPosition);
    // Puts the stream itself at StreamPos, for a call that works at its
    // position; false when it cannot be moved there.
    bool SyncStream(QelMxf::IOStream* Stream);
    // Reads at StreamPos, from the read-ahead when it holds all the bytes.
    Int64 StreamRead(QelMxf::IOStream* Stream, UInt8* Data, std::size_t Size);
    bool AheadHolds(Int64 Target, std::size_t Size) const;
    // The read-ahead at Target (run-in included), as ReadAhead.
    std::size_t FillAhead(QelMxf::IOStream* Stream, Int64 Target, std::size_t Size);
    // Sets the write-error flag, reporting the first failure only.
    void NoteWriteError(Int64 Position);
    void ReportReadError();

    MXFFile(const MXFFile&) = delete;
    MXFFile& operator=(const MXFFile&) = delete;
};

// ============================================================================
// Inline part: everything the constructor, the destructor and the virtual
// operations reach, so that none of it needs this library's objects.
// ============================================================================

inline MXFFile::MXFFile()
    : isOpen(false), isMemoryFile(false), isExternalHandle(false), Handle(0), RunInSize(0), Buffer(), BufferOffset(0),
      BufferCurrentPos(0), StreamPos(0), StreamAt(-1), StreamSize(-1), Changes(0), KeptHandle(0), KeptStream(nullptr),
      KeptRemovals(0), ReadBuffers(), Ahead(),
      AheadStart(-1), AheadAsked(0), BlockAlign(0), FileRIP(), RunIn(), Name(), WriteError(false)
{
}

inline MXFFile::~MXFFile()
{
    if (isOpen) MXFFile::Close();
}

inline bool MXFFile::Open(std::string FileName, bool /*ReadOnly*/)
{
    if (isOpen) Close();
    isMemoryFile = false;
    isExternalHandle = false;
    WriteError = false;
    Name = FileName;
    Handle = static_cast<int>(openFileStream(FileName.c_str()));
    if (Handle == 0) return false;
    isOpen = true;
    StartStream(false);
    return GetRunIn();
}

inline bool MXFFile::OpenNew(std::string FileName)
{
    if (isOpen) Close();
    isMemoryFile = false;
    isExternalHandle = false;
    WriteError = false;
    Name = FileName;
    Handle = static_cast<int>(createFileStream(FileName.c_str()));
    if (Handle == 0) return false;
    isOpen = true;
    RunInSize = 0;
    StartStream(true);
    return true;
}

inline bool MXFFile::OpenMemory(DataChunkPtr Buff, Int64 Offset)
{
    if (isOpen) Close();
    isMemoryFile = true;
    isExternalHandle = false;
    WriteError = false;
    Name = "Memory File";
    RunInSize = 0;
    Buffer = Buff ? Buff : DataChunkPtr(new DataChunk);
    if (Buffer->Granularity == 0) Buffer->Granularity = 0x10000;
    BufferOffset = Offset;
    BufferCurrentPos = Offset;
    isOpen = true;
    return true;
}

inline bool MXFFile::OpenHandle(int NewHandle)
{
    return OpenHandle(NewHandle, "Existing Open File");
}

inline bool MXFFile::OpenHandle(int NewHandle, const std::string& Named)
{
    if (isOpen) Close();
    isMemoryFile = false;
    isExternalHandle = true;
    WriteError = false;
    Name = Named;
    Handle = NewHandle;
    if (Handle == 0) return false;
    isOpen = true;
    StartStream(false);
    return GetRunIn();
}

inline bool MXFFile::OpenNewHandle(int NewHandle)
{
    if (isOpen) Close();
    isMemoryFile = false;
    isExternalHandle = true;
    WriteError = false;
    Name = "New Open Handle";
    Handle = NewHandle;
    if (Handle == 0) return false;
    isOpen = true;
    RunInSize = 0;
    StartStream(true);
    return true;
}

inline bool MXFFile::Close()
{
    if (isOpen) {
        if (isMemoryFile) {
            Buffer = nullptr;
        } else if (!isExternalHandle) {
            closeStream(static_cast<FileHandle>(Handle));
        }
        // A closed file must not reach the stream again, least of all one
        // its owner may still be using.
        Handle = 0;
    }
    isOpen = false;
    // Items that still hold buffers keep them.
    EndReadAhead();
    ReadBuffers.clear();
    return true;
}

inline bool MXFFile::Truncate(Int64 Size)
{
    if (!isOpen) return true;
    if (isMemoryFile) return false;
    if (isExternalHandle) return true;
    QelMxf::IOStream* Stream = TheStream();
    // All ones cut at the stream's own position: put it at ours.
    if (Size == -1 && !SyncStream(Stream)) return false;
    bool Done = Stream->truncate(static_cast<UInt64>(Size)) == 0;
    EndReadAhead();
    ++Changes;
    StreamSize = -1;
    return Done;
}

inline void MXFFile::EndReadAhead()
{
    Ahead = nullptr;
    AheadStart = -1;
    AheadAsked = 0;
}

inline void MXFFile::StartStream(bool FromStreamPosition)
{
    EndReadAhead();
    ReadBuffers.clear();
    // Bytes read in an earlier opening never stand for this one.
    ++Changes;
    StreamSize = -1;
    StreamPos = 0;
    StreamAt = -1;
    if (FromStreamPosition) {
        // A file for writing goes on where its stream stands.
        Int64 Here = TheStream()->tell();
        if (Here >= 0) StreamPos = StreamAt = Here;
    }
}

inline QelMxf::IOStream* MXFFile::TheStream()
{
    const FileHandle Current = static_cast<FileHandle>(Handle);
    const UInt64 Removals = removedStreamCount();
    if (KeptStream && KeptHandle == Current && KeptRemovals == Removals) return KeptStream;
    QelMxf::IOStream* Found = lookupStream(Current);
    KeptHandle = Current;
    KeptStream = Found;
    KeptRemovals = Removals;
    return Found;
}

inline Int64 MXFFile::KnownStreamSize(QelMxf::IOStream* Stream)
{
    if (StreamSize < 0) {
        Int64 Size = Stream->size();
        StreamSize = Size < 0 ? -1 : Size;
    }
    return StreamSize;
}

inline bool MXFFile::SyncStream(QelMxf::IOStream* Stream)
{
    if (StreamAt == StreamPos) return true;
    StreamAt = -1;
    if (Stream->seek(static_cast<UInt64>(StreamPos)) != 0) return false;
    StreamAt = StreamPos;
    return true;
}

inline bool MXFFile::AheadHolds(Int64 Target, std::size_t Size) const
{
    return Ahead && Target >= AheadStart && static_cast<UInt64>(Target - AheadStart) <= Ahead->Size &&
           Size <= Ahead->Size - static_cast<UInt64>(Target - AheadStart);
}

inline Int64 MXFFile::StreamRead(QelMxf::IOStream* Stream, UInt8* Data, std::size_t Size)
{
    // The keys and lengths after a value larger than the read-ahead come
    // in one read more (none for a read that runs past the end).
    if (Ahead && Size < AheadAsked && !AheadHolds(StreamPos, Size)) {
        const bool Inside =
            StreamSize < 0 || (StreamPos <= StreamSize && static_cast<UInt64>(StreamSize - StreamPos) >= Size);
        if (Inside) FillAhead(Stream, StreamPos, AheadAsked);
    }
    if (AheadHolds(StreamPos, Size)) {
        if (Size > 0) std::memcpy(Data, Ahead->Data + (StreamPos - AheadStart), Size);
        return static_cast<Int64>(Size);
    }
    StreamAt = -1;
    return Stream->readAt(static_cast<UInt64>(StreamPos), Data, Size);
}

inline std::size_t MXFFile::FillAhead(QelMxf::IOStream* Stream, Int64 Target, std::size_t Size)
{
    EndReadAhead();
    // As every read: never more than the file holds, and of a stream that
    // cannot tell its size at most 1 MiB.
    const std::size_t Asked = Size;
    Int64 End = KnownStreamSize(Stream);
    if (End >= 0 && static_cast<UInt64>(End > Target ? End - Target : 0) < Size)
        Size = static_cast<std::size_t>(End > Target ? End - Target : 0);
    else if (End < 0 && Size > (std::size_t(1) << 20))
        Size = std::size_t(1) << 20;
    if (Size == 0) return 0;

    ReadBufferPtr Bytes = FreeReadBuffer(Size);
    StreamAt = -1;
    // A failed read is left to the reads that follow to report.
    Int64 Got = Stream->readAt(static_cast<UInt64>(Target), Bytes->Data, Size);
    if (Got <= 0) return 0;
    Bytes->Resize(static_cast<UInt64>(Got));
    Ahead = Bytes;
    AheadStart = Target;
    AheadAsked = Asked;
    return static_cast<std::size_t>(Got);
}

inline ReadBufferPtr MXFFile::FreeReadBuffer(UInt64 Size)
{
    // The smallest free buffer that is large enough, else the largest free
    // one, grown: each keeps the pages of its largest use.
    const std::size_t Kept = 4;
    ReadBuffer* Best = nullptr;
    for (ReadBufferPtr& Candidate : ReadBuffers) {
        if (Candidate->HeldElsewhere()) continue;
        UInt64 Room = Candidate->AllocatedSize;
        if (!Best || (Room >= Size ? Best->AllocatedSize < Size || Room < Best->AllocatedSize
                                   : Room > Best->AllocatedSize && Best->AllocatedSize < Size))
            Best = Candidate.GetPtr();
    }
    ReadBufferPtr Result(Best);
    if (!Result) {
        Result = new ReadBuffer;
        if (ReadBuffers.size() < Kept) ReadBuffers.push_back(Result);
    }
    Result->Resize(0);
    Result->Resize(Size, false);
    Result->FilledAt = Changes;
    Result->SizeSeen = -2;
    return Result;
}

inline void MXFFile::NoteWriteError(Int64 Position)
{
    if (WriteError) return;
    WriteError = true;
    Error("Error writing file \"%s\" at 0x%s\n", Name.c_str(), Int64toHexString(Position, 8).c_str());
}

inline std::size_t MXFFile::MemoryWrite(const UInt8* Data, std::size_t Size)
{
    if (!Buffer) {
        NoteWriteError(BufferCurrentPos);
        return 0;
    }
    if (BufferCurrentPos < BufferOffset) {
        Error("Cannot currently write to a memory file before the buffer start\n");
        NoteWriteError(BufferCurrentPos);
        return 0;
    }
    UInt64 At = static_cast<UInt64>(BufferCurrentPos - BufferOffset);
    if (Buffer->Size < At + Size) {
        UInt64 OldSize = Buffer->Size;
        Buffer->Resize(At + Size);
        // Bytes skipped over by a write beyond the end read as zero.
        if (At > OldSize) std::memset(Buffer->Data + OldSize, 0, static_cast<std::size_t>(At - OldSize));
    }
    if (Size > 0) std::memcpy(Buffer->Data + At, Data, Size);
    BufferCurrentPos += static_cast<Int64>(Size);
    return Size;
}

inline std::size_t MXFFile::MemoryRead(UInt8* Data, std::size_t Size)
{
    if (!Buffer) return 0;
    if (BufferCurrentPos < BufferOffset) {
        Error("Cannot currently read from a memory file before the buffer start\n");
        return 0;
    }
    UInt64 At = static_cast<UInt64>(BufferCurrentPos - BufferOffset);
    if (At >= Buffer->Size) {
        Error("Cannot currently read beyond the end of a memory file buffer\n");
        return 0;
    }
    UInt64 Left = Buffer->Size - At;
    std::size_t Count = Size < Left ? Size : static_cast<std::size_t>(Left);
    if (Count > 0) std::memcpy(Data, Buffer->Data + At, Count);
    BufferCurrentPos += static_cast<Int64>(Count);
    return Count;
}

inline Int64 MXFFile::Tell()
{
    if (!isOpen) return 0;
    if (isMemoryFile) return BufferCurrentPos - RunInSize;
    return StreamPos - RunInSize;
}

inline int MXFFile::Seek(Int64 Position)
{
    if (!isOpen) return 0;
    // Positions often come from the file itself.
    Int64 Target;
    if (!CheckedAdd(Target, Position, RunInSize)) return -1;
    if (isMemoryFile) {
        BufferCurrentPos = Target;
        return 0;
    }
    // Any stream reaches a position inside the file; whether it reaches
    // others it says itself.
    if (Target >= 0 && StreamSize >= 0 && Target <= StreamSize) {
        StreamPos = Target;
        return 0;
    }
    if (TheStream()->seek(static_cast<UInt64>(Target)) != 0) return -1;
    StreamPos = StreamAt = Target;
    return 0;
}

inline Int64 MXFFile::BytesLeft()
{
    if (!isOpen) return 0;
    if (isMemoryFile) {
        // Nothing can be read before the buffer's start either.
        if (!Buffer || BufferCurrentPos < BufferOffset) return 0;
        Int64 Left = BufferOffset + static_cast<Int64>(Buffer->Size) - BufferCurrentPos;
        return Left > 0 ? Left : 0;
    }
    Int64 Size = KnownStreamSize(TheStream());
    if (Size < 0) return -1;
    return Size > StreamPos ? Size - StreamPos : 0;
}

inline void MXFFile::ReportReadError()
{
    int Code = errno;
    Error("Error reading file \"%s\" at 0x%s - %s\n", Name.c_str(), Int64toHexString(Tell(), 8).c_str(),
          std::strerror(Code));
}

inline DataChunkPtr MXFFile::Read(std::size_t Size)
{
    DataChunkPtr Result(new DataChunk);
    if (Size == 0 || !isOpen) return Result;

    // A length read from the file never sizes the buffer alone: ask for no
    // more than the file still holds.
    Int64 Left = BytesLeft();
    std::size_t Want = Size;
    if (Left >= 0 && static_cast<UInt64>(Left) < Want) Want = static_cast<std::size_t>(Left);

    if (isMemoryFile) {
        Result->Resize(Want, false);
        std::size_t Got = MemoryRead(Result->Data, Want);
        if (Got != Want) Result->Resize(Got);
        return Result;
    }

    // Of a stream that cannot tell its size, take at most 1 MiB per read.
    const std::size_t Block = std::size_t(1) << 20;
    QelMxf::IOStream* Stream = TheStream();
    std::size_t Done = 0;
    while (Done < Want) {
        std::size_t Step = Want - Done;
        if (Left < 0 && Step > Block) Step = Block;
        // Doubling, so that a long read copies each byte a few times only.
        if (Done + Step > Result->AllocatedSize && Done > 0)
            Result->ResizeBuffer(std::max<UInt64>(Done + Step, 2 * Result->AllocatedSize));
        Result->Resize(Done + Step);
        Int64 Got = StreamRead(Stream, Result->Data + Done, Step);
        if (Got < 0) {
            ReportReadError();
            Got = 0;
        }
        Done += static_cast<std::size_t>(Got);
        StreamPos += Got;
        if (static_cast<std::size_t>(Got) < Step) break;
    }
    Result->Resize(Done);
    return Result;
}

inline std::size_t MXFFile::Read(UInt8* Data, std::size_t Size)
{
    if (!isOpen || Size == 0) return 0;
    if (isMemoryFile) return MemoryRead(Data, Size);
    Int64 Got = StreamRead(TheStream(), Data, Size);
    if (Got < 0) {
        ReportReadError();
        return 0;
    }
    StreamPos += Got;
    return static_cast<std::size_t>(Got);
}

inline bool MXFFile::GetRunIn()
{
    RunInSize = 0;
    RunIn.Resize(0);
    Seek(0);

    // Fixed amounts, read without asking the stream for its size.
    UInt8 First[16];
    if (Read(First, 16) < 16) return false;
    if (std::memcmp(First, PartitionKeyPrefix, PartitionKeyPrefixSize) == 0) {
        Seek(0);
        return true;
    }

    // A key starting anywhere in the first 64 KiB.
    Seek(0);
    DataChunkPtr Window(new DataChunk(0x10000 + PartitionKeyPrefixSize - 1));
    Window->Resize(Read(Window->Data, Window->Size));
    const Int64 Found = FindPartitionKeyPrefix(Window->Data, Window->Size);
    if (Found >= 0) {
        RunIn.AppendBytes(static_cast<UInt64>(Found), Window->Data);
        RunInSize = static_cast<UInt32>(Found);
        Seek(0);
        return true;
    }

    Error("Cannot find valid key in first 65536 bytes of file \"%s\"\n", Name.c_str());
    return false;
}

} // namespace vevido

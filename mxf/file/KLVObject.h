// Raw KLV items of an MXF file (key, BER length, value read on demand) with
// their source and destination positions, and the tests on generic-container
// keys.
#pragma once

#include <cstddef>
#include <list>
#include <string>

#include "core/DataChunk.h"
#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/file/MXFFile.h"

namespace vevido {

class KLVObject;
typedef SmartPtr<KLVObject> KLVObjectPtr;

// Where an item was read from or is to be written to.
struct KLVLocation {
    MXFFilePtr File;    // null when not set
    Int64 Offset;       // position of the first key byte; -1 = undefined
    Int64 Length;       // value length as last read or set
    Int32 KLSize;       // key plus length field bytes; -1 = undefined
    bool Valid;         // a file has been given for this side

    KLVLocation() : File(), Offset(-1), Length(0), KLSize(-1), Valid(false) {}
};

// Reads the value of an item from somewhere other than its source file.
class KLVReadHandler_Base : public RefCount<KLVReadHandler_Base> {
public:
    ~KLVReadHandler_Base() override {}
    // Fills Buffer with up to Size bytes of Object's value from Offset bytes
    // into it; returns the count.
    virtual std::size_t ReadData(DataChunk& Buffer, KLVObjectPtr Object, Int64 Offset, std::size_t Size) = 0;
};

typedef SmartPtr<KLVReadHandler_Base> KLVReadHandlerPtr;

// The generic-container element a key names: key bytes 12 to 15.
struct GCElementKind {
    bool IsValid;
    UInt8 Item;
    UInt8 Count;
    UInt8 ElementType;
    UInt8 Number;
};

// Further key prefixes accepted as generic-container elements and system
// items (empty unless someone adds to them).
extern std::list<DataChunkPtr> GCElementKeyPrefixes;
extern std::list<DataChunkPtr> GCSystemKeyPrefixes;

GCElementKind GetGCElementKind(ULPtr TheUL);
// The same for a key's 16 bytes.
GCElementKind GetGCElementKindOfKey(const UInt8* Key);
bool IsGCSystemItemKey(ULPtr TheUL);
// The same for a key's 16 bytes.
bool IsGCSystemItemKeyOf(const UInt8* Key);
bool IsGenericStreamKey(ULPtr TheUL);
// Key bytes 12 to 15 big-endian for a valid element key, else 0.
UInt32 GetGCTrackNumber(ULPtr TheUL);

class KLVObject : public RefCount<KLVObject> {
public:
    explicit KLVObject(ULPtr ObjectUL = nullptr);
    ~KLVObject() override;

    KLVObject(const KLVObject&) = delete;
    KLVObject& operator=(const KLVObject&) = delete;

    virtual void Init();
    // Location < 0: the file's current position.
    virtual void SetSource(MXFFilePtr File, Int64 Location = -1);
    virtual void SetDestination(MXFFilePtr File, Int64 Location = -1);
    virtual ULPtr GetUL();
    virtual void SetUL(ULPtr NewUL);
    virtual Int64 GetLocation();
    virtual std::string GetSourceLocation();
    virtual Int32 GetKLSize();
    virtual void SetKLSize(Int32 NewKLSize);
    virtual GCElementKind GetGCElementKind();
    virtual bool IsGCSystemItem();
    virtual bool IsGenericStreamItem();
    virtual UInt32 GetGCTrackNumber();
    virtual Int64 GetDataBase();
    virtual void SetDataBase(Int64 NewValue);
    virtual Int32 ReadKL();
    // Size 0 (or more than the value holds) reads the whole value.
    virtual std::size_t ReadData(std::size_t Size = 0);
    virtual std::size_t ReadDataFrom(Int64 Offset, std::size_t Size = 0);
    // LenSize 0: keep the width of a length already written there, else the
    // automatic size.
    virtual Int32 WriteKL(Int32 LenSize = 0);
    virtual std::size_t WriteData(std::size_t Size = 0);
    virtual std::size_t WriteData(Int64 Start, std::size_t Size);
    virtual std::size_t WriteDataTo(const UInt8* Buffer, Int64 Offset, std::size_t Size);
    virtual std::size_t WriteDataTo(Int64 Offset, std::size_t Size = 0);
    virtual std::size_t WriteDataTo(Int64 Offset, Int64 Start, std::size_t Size);
    virtual void SetReadHandler(KLVReadHandlerPtr Handler);
    virtual Int64 GetLength();
    virtual void SetLength(Int64 NewLength);
    virtual DataChunk& GetData();

    Int32 Base_ReadKL();
    std::size_t Base_ReadDataFrom(DataChunk& Buffer, Int64 Offset, std::size_t Size = 0);
    Int32 Base_WriteKL(Int32 LenSize = 0);
    std::size_t Base_WriteDataTo(const UInt8* Buffer, Int64 Offset, std::size_t Size);

    // The key GetUL gives, without a copy of the pointer.
    const ULPtr& Key() const { return TheUL; }

    // Read-only views of the two sides.
    const KLVLocation& GetSource() const { return Source; }
    const KLVLocation& GetDestination() const { return Dest; }

protected:
    KLVLocation Source;
    KLVLocation Dest;
    ULPtr TheUL;
    Int64 ValueLength;
    DataChunk Data;
    Int64 DataBase;
    KLVReadHandlerPtr ReadHandler;

    // The value's bytes when the source file had read them ahead with the
    // key and length: HeldLength bytes of Held from HeldAt on.
    ReadBufferPtr Held;
    UInt64 HeldAt = 0;
    Int64 HeldLength = 0;
    // The file's buffer that Data shows, when Data is not its own.
    ReadBufferPtr DataBytes;
};

} // namespace vevido

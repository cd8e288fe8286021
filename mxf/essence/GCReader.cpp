#include "mxf/essence/GCReader.h"

#include <cstring>

#include "core/CheckedMath.h"
#include "core/Helpers.h"
#include "core/Messages.h"

namespace vevido {

GCReader::GCReader(MXFFilePtr TheFile, GCReadHandlerPtr Default, GCReadHandlerPtr Filler)
    : File(TheFile), DefaultHandler(Default), FillerHandler(Filler)
{
}

GCReader::~GCReader() {}

namespace {

// Only the fill key with version byte 0x01 counts as fill here.
const UInt8 FillKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01,
                           0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

} // namespace

bool GCReader::ReadFromFile()
{
    ItemStreamOffset = StreamOffset;
    if (!File) return false;
    if (File->Seek(FileOffset) != 0) return false;

    // An item no handler is given needs no object: its key and length are
    // enough to step over it.
    KLVObjectPtr Object;
    Int64 KLSize, Length;
    const UInt8* Seen;
    Int32 SeenKLSize;
    const bool Peeked = File->PeekKLAhead(Seen, Length, SeenKLSize);
    if (Peeked && !AtKey(Seen)) return true;
    if (ElementsOnly && Peeked && !IsPartitionKey(Seen) && !GetGCElementKindOfKey(Seen).IsValid) {
        KLSize = SeenKLSize;
    } else {
        Object = File->ReadKLV();
        if (!Object) {
            // No length can be read after bytes that begin no key either.
            UInt8 Head[4];
            File->Seek(FileOffset);
            return File->Read(Head, 4) == 4 && !AtKey(Head);
        }
        const ULPtr& Key = Object->Key();
        if (Key && !AtKey(Key->GetValue())) return true;
        if (Key && IsPartitionKey(Key->GetValue())) return true;
        KLSize = Object->GetKLSize();
        Length = Object->GetLength();
    }

    // A length from the file never moves the reader beyond its end, and
    // the stream offset (from a partition pack) must not overflow.
    Int64 End = File->GetEnd();
    Int64 Size, NextFileOffset, NextStreamOffset;
    if (Length < 0 || !CheckedAdd(Size, KLSize, Length) || !CheckedAdd(NextFileOffset, FileOffset, Size) ||
        (End >= 0 && NextFileOffset > End)) {
        Error("GCReader::ReadFromFile() found a KLV at 0x%s whose length 0x%s runs past the end of file \"%s\"\n",
              Int64toHexString(FileOffset, 8).c_str(), Int64toHexString(Length, 8).c_str(), File->Name.c_str());
        return false;
    }
    if (!CheckedAdd(NextStreamOffset, StreamOffset, Size)) {
        Error("GCReader::ReadFromFile() found a KLV at 0x%s beyond the largest stream offset in file \"%s\"\n",
              Int64toHexString(FileOffset, 8).c_str(), File->Name.c_str());
        return false;
    }

    bool Handled = !Object || HandleData(Object);

    FileOffset = NextFileOffset;
    StreamOffset = NextStreamOffset;

    if (!Handled) return false;
    return File->Seek(FileOffset) == 0;
}

bool GCReader::AtKey(const UInt8* Seen)
{
    if (StartsKey(Seen)) return true;
    FindNextKey();
    return false;
}

bool GCReader::AtItem()
{
    UInt8 Head[4];
    if (!File || File->Seek(FileOffset) != 0) return true;
    const std::size_t Got = File->Read(Head, 4);
    if (Got == 0) return true;
    if (Got < 4) {
        FindNextKey();
        return false;
    }
    return AtKey(Head);
}

void GCReader::FindNextKey()
{
    LostPlaces.push_back(FileOffset);
    // The essence bytes up to the next key, the limit or the end of the
    // file, once: the reader moves on by one byte at least.
    Int64 At = FileOffset + 1;
    File->FindForward(At, Limit, 4, StartsKey);
    if (At <= FileOffset) At = FileOffset + 1;
    Int64 Moved = At - FileOffset, NextStreamOffset;
    if (CheckedAdd(NextStreamOffset, StreamOffset, Moved)) StreamOffset = NextStreamOffset;
    FileOffset = At;
}

bool GCReader::HandleData(const KLVObjectPtr& Object)
{
    const ULPtr& Key = Object->Key();
    if (ElementsOnly && !Object->GetGCElementKind().IsValid) return true;
    if (Key && std::memcmp(Key->GetValue(), FillKey, 16) == 0) {
        if (FillerHandler) return FillerHandler->HandleData(GCReaderPtr(this), Object);
        return true;
    }
    if (DefaultHandler) return DefaultHandler->HandleData(GCReaderPtr(this), Object);
    return true;
}

} // namespace vevido

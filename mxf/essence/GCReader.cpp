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
    if (ElementsOnly && File->PeekKLAhead(Seen, Length, SeenKLSize) && !IsPartitionKey(Seen) &&
        !GetGCElementKindOfKey(Seen).IsValid) {
        KLSize = SeenKLSize;
    } else {
        Object = File->ReadKLV();
        if (!Object) return false;
        const ULPtr& Key = Object->Key();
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

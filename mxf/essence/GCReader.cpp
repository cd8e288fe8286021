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

bool GCReader::ReadFromFile()
{
    ItemStreamOffset = StreamOffset;
    EndsInsideItem = false;
    if (!File) return false;
    if (File->Seek(FileOffset) != 0) return false;

    // The key and a length that can be read, or else a lost place: the
    // bytes are looked at before an item is made of them, so that a false
    // key costs no error of its own.
    UInt8 Seen[16];
    Int64 Length;
    Int32 KLSize;
    std::size_t Got;
    if (!File->PeekKL(Seen, Length, KLSize, Got)) {
        if (Got == 0) return false;
        if (Got >= 16 && IsPartitionKey(Seen)) return true;
        SkipToNextKey();
        return true;
    }
    if (!StartsKey(Seen)) {
        SkipToNextKey();
        return true;
    }
    // A partition pack is left for the body reader.
    if (IsPartitionKey(Seen)) return true;

    Int64 End, NextStreamOffset;
    if (!CheckedAdd(End, FileOffset, Int64(KLSize), Length)) {
        SkipToNextKey();
        return true;
    }
    switch (ItemFits(End)) {
    case Fit::Fits:
        break;
    case Fit::Skipped:
        return true;
    case Fit::EndsInside:
        return false;
    }
    // The stream offset (from a partition pack) must not overflow.
    if (!CheckedAdd(NextStreamOffset, StreamOffset, End - FileOffset)) {
        Error("GCReader::ReadFromFile() found a KLV at 0x%s beyond the largest stream offset in file \"%s\"\n",
              Int64toHexString(FileOffset, 8).c_str(), File->Name.c_str());
        return false;
    }

    // An item no handler is given needs no object: its key and length are
    // enough to step over it.
    bool Handled = true;
    if (!ElementsOnly || GetGCElementKindOfKey(Seen).IsValid) {
        KLVObjectPtr Object = File->ReadKLV();
        if (!Object) return false;
        Handled = HandleData(Object);
    }

    FileOffset = End;
    StreamOffset = NextStreamOffset;

    if (!Handled) return false;
    return File->Seek(FileOffset) == 0;
}

GCReader::Fit GCReader::ItemFits(Int64 End)
{
    // A length never moves the reader beyond the end of the file, nor past
    // the stretch's end: where the next stretch starts with a key, the
    // length does not hold; elsewhere the stretch ends inside the item.
    const Int64 FileEnd = File->GetEnd();
    if (FileEnd >= 0 && End > FileEnd && (Limit < 0 || Limit >= FileEnd)) {
        SkipToNextKey();
        return Fit::Skipped;
    }
    if (Limit < 0 || End <= Limit) return Fit::Fits;
    UInt8 Next[4];
    if (File->Seek(Limit) == 0 && File->Read(Next, 4) == 4 && StartsKey(Next)) {
        SkipToNextKey();
        return Fit::Skipped;
    }
    EndsInsideItem = true;
    return Fit::EndsInside;
}

void GCReader::SkipToNextKey()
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
    if (Key && IsFillKey(Key->GetValue())) {
        if (FillerHandler) return FillerHandler->HandleData(GCReaderPtr(this), Object);
        return true;
    }
    if (DefaultHandler) return DefaultHandler->HandleData(GCReaderPtr(this), Object);
    return true;
}

} // namespace vevido

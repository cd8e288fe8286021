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
    // A sound element whose length runs past an item known to be there
    // holds the bytes before that item, whole samples among them: it is
    // cut there rather than lost with the whole of its frame's sound.
    const GCElementKind Kind = GetGCElementKindOfKey(Seen);
    Int64 Held = -1;
    if (Kind.IsValid && (Kind.Item == 0x16 || Kind.Item == 0x06)) {
        const Int64 Next = KnownItemBefore(FileOffset + KLSize, End);
        if (Next >= 0) {
            End = FirstItemLeadingTo(FileOffset + KLSize, Next);
            Held = End - (FileOffset + KLSize);
        }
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
        if (Held >= 0) {
            CutItems.push_back({FileOffset, Length, Held});
            Object->SetLength(Held);
        }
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

Int64 GCReader::KnownItemBefore(Int64 From, Int64 End)
{
    // The stretch's end where a key starts there (the next frame, or the
    // pack the read stops at), a partition pack the file's table lists and
    // its bytes hold, the end of the file.
    Int64 Next = -1;
    UInt8 Bytes[16];
    if (Limit >= From && Limit < End && File->Seek(Limit) == 0 && File->Read(Bytes, 4) == 4 && StartsKey(Bytes))
        Next = Limit;
    const RIP& Table = File->FileRIP;
    for (RIP::const_iterator it = Table.lower_bound(From); it != Table.end() && it->first < End; ++it) {
        if (Next >= 0 && it->first >= Next) break;
        if (File->Seek(it->first) == 0 && File->Read(Bytes, 16) == 16 && IsPartitionKey(Bytes)) {
            Next = it->first;
            break;
        }
    }
    const Int64 FileEnd = File->GetEnd();
    if (Next < 0 && FileEnd >= From && FileEnd < End) Next = FileEnd;
    File->Seek(FileOffset);
    return Next;
}

Int64 GCReader::FirstItemLeadingTo(Int64 From, Int64 To)
{
    // The element's own bytes may end before the item known to follow: the
    // fill after them, and any item a writer puts there, leads to it.
    const int MostPlaces = 64, MostItems = 4;
    Int64 At = From;
    // Each pass moves on by a byte at least.
    for (int Tried = 0; Tried < MostPlaces && At < To && File->FindForward(At, To, 4, StartsKey); ++Tried, ++At) {
        Int64 Place = At;
        for (int i = 0; i < MostItems && Place >= 0 && Place < To; ++i) {
            UInt8 Key[16];
            Int64 Length;
            Int32 KLSize;
            std::size_t Got;
            if (File->Seek(Place) != 0 || !File->PeekKL(Key, Length, KLSize, Got) || !StartsKey(Key) ||
                !CheckedAdd(Place, Place, Int64(KLSize), Length))
                Place = -1;
        }
        if (Place == To) {
            File->Seek(FileOffset);
            return At;
        }
    }
    File->Seek(FileOffset);
    return To;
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

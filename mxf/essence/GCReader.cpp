#include "mxf/essence/GCReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/ByteOrder.h"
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

    // A length past the largest position runs past the end of the file.
    const Int64 Farthest = std::numeric_limits<Int64>::max();
    Int64 End, NextStreamOffset;
    if (!CheckedAdd(End, FileOffset, Int64(KLSize), Length)) End = Farthest;
    // A sound element whose length runs past the item after it holds the
    // bytes before that item, whole samples among them: it is cut there
    // rather than lost with the whole of its frame's sound, or taking in
    // the items after it.
    const Int64 ValueAt = FileOffset + KLSize;
    const auto Most = MostSoundBytes.find(GetBE32(Seen + 12));
    const Int64 Cut =
        SoundElementEnd(*File, Seen, ValueAt, End, Most != MostSoundBytes.end() ? Most->second : 0, Limit);
    Int64 Held = -1;
    if (Cut < End) {
        End = Cut;
        Held = Cut - ValueAt;
    }
    if (End == Farthest) {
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

bool IsSoundElementKey(const UInt8* Key)
{
    const GCElementKind Kind = GetGCElementKindOfKey(Key);
    return Kind.IsValid && (Kind.Item == 0x16 || Kind.Item == 0x06);
}

namespace {

// Where the first item known to start at or after From, and before End,
// starts: Limit where a key starts there (the next frame, or the pack a
// read stops at), a partition pack the file's table lists and its bytes
// hold, the end of the file; -1 where none is known.
Int64 KnownItemBefore(MXFFile& File, Int64 From, Int64 End, Int64 Limit)
{
    Int64 Next = -1;
    UInt8 Bytes[16];
    if (Limit >= From && Limit < End && File.Seek(Limit) == 0 && File.Read(Bytes, 4) == 4 && StartsKey(Bytes))
        Next = Limit;
    const RIP& Table = File.FileRIP;
    for (RIP::const_iterator it = Table.lower_bound(From); it != Table.end() && it->first < End; ++it) {
        if (Next >= 0 && it->first >= Next) break;
        if (File.Seek(it->first) == 0 && File.Read(Bytes, 16) == 16 && IsPartitionKey(Bytes)) {
            Next = it->first;
            break;
        }
    }
    const Int64 FileEnd = File.GetEnd();
    if (Next < 0 && FileEnd >= From && FileEnd < End) Next = FileEnd;
    return Next;
}

// Whether the items from a key at At, each where the one before ends, lead
// on to a known item without passing over it: To where ToKnown, a
// partition pack (told by its key), the end of the file, or an item the
// file ends inside, after a whole item or where its whole key is one an
// essence container holds; or run on whole for a few items.
bool LeadsOn(MXFFile& File, Int64 At, Int64 To, bool ToKnown)
{
    const int MostItems = 4;
    const Int64 FileEnd = File.GetEnd();
    Int64 Place = At;
    for (int Whole = 0; Whole < MostItems; ++Whole) {
        UInt8 Key[16];
        Int64 Length, Next;
        Int32 KLSize;
        std::size_t Got = 0;
        if (File.Seek(Place) != 0) return false;
        const bool Read = File.PeekKL(Key, Length, KLSize, Got);
        if (Got >= 16 && IsPartitionKey(Key)) return true;
        static const UInt8 KeyStart[4] = {0x06, 0x0e, 0x2b, 0x34};
        if (Got == 0 || std::memcmp(Key, KeyStart, std::min<std::size_t>(Got, 4)) != 0) return false;
        const bool Added = Read && CheckedAdd(Next, Place, Int64(KLSize), Length);
        if (FileEnd >= 0 && (Read ? !Added || Next > FileEnd : Place + Int64(Got) >= FileEnd))
            return Whole > 0 ||
                   (Got >= 16 && (IsFillKey(Key) || IsGCSystemItemKeyOf(Key) || GetGCElementKindOfKey(Key).IsValid));
        if (!Added) return false;
        Place = Next;
        if (ToKnown && Place > To) return false;
        if ((ToKnown && Place == To) || Place == FileEnd) return true;
    }
    return true;
}

// The first place from From on, before To, where a key starts that leads
// on (LeadsOn); -1 where none does. Each pass moves on by a byte at least,
// and a few keys are tried.
Int64 FirstItemLeading(MXFFile& File, Int64 From, Int64 To, bool ToKnown)
{
    const int MostPlaces = 64;
    Int64 At = From;
    for (int Tried = 0; Tried < MostPlaces && At < To && File.FindForward(At, To, 4, StartsKey); ++Tried, ++At)
        if (LeadsOn(File, At, To, ToKnown)) return At;
    return -1;
}

} // namespace

Int64 SoundElementEnd(MXFFile& File, const UInt8* Key, Int64 ValueAt, Int64 End, Int64 Most, Int64 Limit)
{
    if (End <= ValueAt || !IsSoundElementKey(Key)) return End;
    const Int64 Was = File.Tell();
    // A claim that fits a frame's sound and overruns no known item costs
    // no search.
    const Int64 Known = KnownItemBefore(File, ValueAt, End, Limit);
    Int64 Found = -1;
    if (Known >= 0 || (Most > 0 && End - ValueAt > Most))
        Found = FirstItemLeading(File, ValueAt, Known >= 0 ? Known : End, Known >= 0);
    File.Seek(Was);
    return Found >= 0 ? Found : Known >= 0 ? Known : End;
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

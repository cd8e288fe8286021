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
    // An item no handler is given needs no object: its key and length are
    // enough to step over it. The object is made before the look for where
    // the item ends, which may read ahead from there.
    KLVObjectPtr Object;
    if (!ElementsOnly || GetGCElementKindOfKey(Seen).IsValid) {
        Object = File->ReadKLV();
        if (!Object) return false;
    }
    // A sound element whose length runs past the item after it holds the
    // bytes before that item, whole samples among them: it is cut there
    // rather than lost with the whole of its frame's sound, or taking in
    // the items after it.
    const Int64 ValueAt = FileOffset + KLSize;
    const Int64 Cut = SoundEnds.Find(*File, Seen, ValueAt, End, Limit);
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

    bool Handled = true;
    if (Object) {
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

// The most bytes a look at a place takes: a key, the longest BER length
// and a partition pack's fields up to its ThisPartition.
const std::size_t LookSize = 16 + 9 + 16;

// The bytes at a place, Got of them.
struct Look {
    UInt8 Bytes[LookSize] = {};
    std::size_t Got = 0;

    bool Keyed() const { return Got >= 16; }
    // The length after the key; false where it cannot be read.
    bool Length(Int64& Length, Int32& KLSize) const { return LengthAfterKey(Bytes, Got, Length, KLSize); }
    // A partition pack whose ThisPartition names At, its own place.
    bool PackNaming(Int64 At) const
    {
        Int64 Length;
        Int32 KLSize;
        if (!Keyed() || !IsPartitionKey(Bytes) || !this->Length(Length, KLSize) ||
            Length < Int64(PartitionPackFields::Size) || Got < std::size_t(KLSize) + 16)
            return false;
        // ThisPartition, 8 bytes into the value.
        return static_cast<Int64>(GetBE64(Bytes + KLSize + 8)) == At;
    }
};

// Whether 16 bytes take the shape of a partition pack's key or of one an
// essence's items may have: the only places the search looks at closer.
bool ItemKeyShape(const UInt8* Bytes)
{
    return StartsKey(Bytes) && (GetGCElementKindOfKey(Bytes).IsValid || IsFillKey(Bytes) ||
                                IsGCSystemItemKeyOf(Bytes) || IsPartitionKey(Bytes));
}

} // namespace

bool SoundElementEnds::Holds(const UInt8* Key) const
{
    if (IsFillKey(Key) || IsGCSystemItemKeyOf(Key)) return true;
    if (!GetGCElementKindOfKey(Key).IsValid) return false;
    return Tracks.empty() || Tracks.count(GetBE32(Key + 12)) != 0;
}

// One call's search, over the bytes of a file with the known items it has.
class SoundElementEnds::Search {
public:
    Search(SoundElementEnds& Ends, MXFFile& File, Int64 Limit)
        : Ends(Ends), File(File), Limit(Limit), FileEnd(File.GetEnd())
    {}

    Int64 EndOf(const UInt8* Key, Int64 ValueAt, Int64 End)
    {
        const auto Track = Ends.Tracks.find(GetBE32(Key + 12));
        const Int64 Most = Track != Ends.Tracks.end() ? Track->second : 0;
        // A claim that fits a frame's sound and is followed by a whole item
        // holds: one look at where it ends, which is where reading goes on.
        const Int64 Known = KnownItem(ValueAt, End);
        if (Known < 0 && (Most <= 0 || End - ValueAt <= Most) && WholeAt(End, true)) return End;
        // The first known item from the claim's end on is looked for only
        // where an item's claim reaches past it.
        const Int64 Region = Known >= 0 ? Known : End;
        if (Known >= 0) FirstKnown = Known;
        const Int64 Found = FirstWhole(ValueAt, Region);
        return Found >= 0 ? Found : Region;
    }

private:
    SoundElementEnds& Ends;
    MXFFile& File;
    const Int64 Limit;
    const Int64 FileEnd;
    Int64 FirstKnown = -2; // the first known item from the claim on; -2 until looked for

    // The first known item from the claim on, End being where the claim
    // ends where none stands inside it (the largest position where none is
    // known).
    Int64 Bound(Int64 End)
    {
        if (FirstKnown == -2) FirstKnown = KnownItem(End, -1);
        return FirstKnown >= 0 ? FirstKnown : std::numeric_limits<Int64>::max();
    }

    // A sound element that lies, met by the search: where its key and
    // value start, and where its claim ends.
    struct Lying {
        Int64 At, ValueAt, Claimed;
    };

    // Up to Size bytes at a place: read where reading goes on after the
    // look (Follow), else looked at without moving the read-ahead.
    Look LookAt(Int64 At, bool Follow, std::size_t Size = LookSize)
    {
        Look L;
        if (Follow)
            L.Got = File.Seek(At) == 0 ? File.Read(L.Bytes, Size) : 0;
        else
            L.Got = File.PeekAt(At, L.Bytes, Size);
        return L;
    }

    // The first item known to be there at or after From, before Before
    // (-1: anywhere); -1 where there is none.
    Int64 KnownItem(Int64 From, Int64 Before)
    {
        Int64 Next = -1;
        auto Earlier = [&](Int64 At) { return At >= From && (Before < 0 || At < Before) && (Next < 0 || At < Next); };
        UInt8 Bytes[16];
        if (Earlier(Limit) && File.PeekAt(Limit, Bytes, 4) == 4 && StartsKey(Bytes)) Next = Limit;
        const RIP& Table = File.FileRIP;
        for (RIP::const_iterator it = Table.lower_bound(From); it != Table.end() && Earlier(it->first); ++it) {
            if (File.PeekAt(it->first, Bytes, 16) == 16 && IsPartitionKey(Bytes)) {
                Next = it->first;
                break;
            }
        }
        if (FileEnd >= 0 && Earlier(FileEnd)) Next = FileEnd;
        return Next;
    }

    // Whether a whole item stands at At, looked at alone: a known item, a
    // partition pack naming its place, or a whole key of the essence's.
    bool WholeAt(Int64 At, bool Follow)
    {
        if (At == FileEnd) return true;
        // The key alone, no more than the reader looks at there next.
        const Look L = LookAt(At, Follow, 16);
        // Where the file ends in the key of the item, as far as it goes.
        static const UInt8 KeyStart[4] = {0x06, 0x0e, 0x2b, 0x34};
        if (!L.Keyed())
            return L.Got > 0 && FileEnd >= 0 && At + Int64(L.Got) >= FileEnd &&
                   std::memcmp(L.Bytes, KeyStart, std::min<std::size_t>(L.Got, 4)) == 0;
        if (Ends.Holds(L.Bytes) || (At == Limit && StartsKey(L.Bytes))) return true;
        return IsPartitionKey(L.Bytes) && (File.FileRIP.count(At) != 0 || LookAt(At, false).PackNaming(At));
    }

    // The first whole item from ValueAt on, before Region (the claim's
    // end, or the known item inside it); -1 where none is. Items are whole
    // as the rule says. A sound element that lies is whole where a whole
    // item stands inside its claim, or its claim reaches the first known
    // item; so the sound elements that lie in a row, each inside the claim
    // of one before it, are whole or not together with the first whole
    // item inside their claims, which the search goes on to find past
    // Region, up to that known item. Each pass moves on by a byte at
    // least.
    Int64 FirstWhole(Int64 ValueAt, Int64 Region)
    {
        std::vector<Lying> Row;
        Int64 Reach = -1; // where the row's claims reach
        Int64 At = ValueAt;
        for (;;) {
            const Int64 Stop = Row.empty() ? Region : std::min(Reach, Bound(Region));
            if (At >= Stop || !File.FindForward(At, Stop, 16, ItemKeyShape)) {
                // Nothing whole inside the row's claims: none of them ends
                // at an item, and its bytes are sound.
                if (Row.empty() || At < Stop) return -1;
                Row.clear();
                if (At >= Region) return -1;
                continue;
            }
            const Int64 X = At++;
            const Look L = LookAt(X, false);
            Int64 Length, Claimed;
            Int32 KLSize;
            bool Whole = L.PackNaming(X);
            if (!Whole && Ends.Holds(L.Bytes)) {
                // Where the end of the file is the first known item, the
                // item it ends inside, in its length or its value, is whole
                // as far as the file goes.
                const Int64 Known = Bound(Region);
                if (!L.Length(Length, KLSize)) {
                    Whole = Known == FileEnd && X + Int64(L.Got) >= FileEnd;
                    Claimed = -1;
                } else {
                    if (!CheckedAdd(Claimed, X, Int64(KLSize), Length)) Claimed = std::numeric_limits<Int64>::max();
                    Whole = Claimed < Known ? WholeAt(Claimed, false) : Claimed == Known || Known == FileEnd;
                }
                if (!Whole && Claimed >= 0 && IsSoundElementKey(L.Bytes)) {
                    Row.push_back({X, X + KLSize, Claimed});
                    Reach = std::max(Reach, Claimed);
                    if (Claimed < Known) continue;
                    // It runs past the first known item, and ends there or
                    // before: whole, as the row before it.
                    Remember(Row, -1);
                    return Row.front().At;
                }
            }
            if (Whole) {
                Remember(Row, X);
                return Row.empty() ? X : Row.front().At;
            }
        }
    }

    // Keeps where the sound elements of the row end, the first whole item
    // after them at To (-1: the last of the row is whole, its end found by
    // a search of its own): each at the first whole one inside its claim,
    // or at its claim where none is.
    void Remember(const std::vector<Lying>& Row, Int64 To)
    {
        Ends.Ahead.clear();
        Ends.AheadLimit = Limit;
        std::size_t Count = Row.size();
        Int64 Next = To;
        if (To < 0 && Count > 0) Next = Row[--Count].At;
        for (std::size_t i = Count; i-- > 0;) {
            const Lying& Element = Row[i];
            const bool Whole = Next >= 0 && Next < Element.Claimed;
            Ends.Ahead[Element.ValueAt] = {Element.Claimed, Whole ? Next : Element.Claimed};
            if (Whole) Next = Element.At;
        }
    }
};

Int64 SoundElementEnds::Find(MXFFile& File, const UInt8* Key, Int64 ValueAt, Int64 End, Int64 Limit)
{
    if (End <= ValueAt || !IsSoundElementKey(Key)) return End;
    if (Limit == AheadLimit) {
        const auto Known = Ahead.find(ValueAt);
        if (Known != Ahead.end() && Known->second.Claimed == End) return Known->second.End;
    }
    const Int64 Was = File.Tell();
    const Int64 Ends = Search(*this, File, Limit).EndOf(Key, ValueAt, End);
    File.Seek(Was);
    return Ends;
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

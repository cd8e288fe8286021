// Movies of our own with one frame's essence damaged in place, no byte
// moved: an element's key made a fill key (the frame lacks that element),
// its length changed, cut short by an item planted inside it or holding a
// false item, or an index entry pointed elsewhere; their index made
// constant-rate, made to reorder frames, or made to lie (an entry moved,
// pointed at an element or swapped, a byte count changed); their tracks of
// one kind made another, or naming fewer frames (or other lengths, in edit
// units of their own); and the movie cut before its footer.
// Each takes the bytes of a movie as the movie mapping writes it (every
// content package starts with its picture element, the elements of a frame
// follow each other, index table segments with entries of 11 bytes or
// more) and returns the changed bytes, or empty bytes when the movie is not
// laid out so.
//
//   Bytes NoSound = test::ElementFilledOut(Written, 2, test::SoundItem);
//   const test::MovieFrames Frames(Written);
//   Bytes Early = test::IndexEntryPointingAt(Written, 3, Frames.StreamOffsetOf(2, test::SoundItem));
//   Bytes Bounded = test::IndexMadeConstantRate(Written);
//   Bytes Swapped = test::IndexReordering(Written, {{10, 1}, {11, -1}}, {0, 1});
//   Bytes NoPicture = test::TracksRetyped(Written, test::PictureTrackKind, test::DataTrackKind);
//   Bytes Fewer = test::DurationsSetTo(Written, 9, 8); // the tracks name 8 of its 9 frames
//   Bytes Samples = test::TrackDurationsSetTo(Written, test::EssenceDefinition(test::SoundTrackKind).data(), 17280,
//                                             test::RationalValue(48000, 1)); // sound counting its samples
//   Bytes Moved = test::LieIn(Written, {test::IndexLie::EntryMoved, 3, 16});
//   Bytes Footless = test::BeforeFooter(Written);
//   Bytes Spelling = test::ValuesSpelling(Written, test::SoundItem, {0x06, 0x0e, 0x2b, 0x34});
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/Helpers.h"
#include "core/Types.h"
#include "tests/support/Bytes.h"
#include "tests/support/LoopingMovies.h"

namespace vevido {
namespace test {

// Item types of generic-container elements (key byte 12).
const UInt8 PictureItem = 0x15;
const UInt8 SoundItem = 0x16;

// The key of an IndexTableSegment set.
const UInt8 IndexSegmentKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                   0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};

// Each local item (a 2-byte tag, a 2-byte length, the value) of the set K
// of the movie, in order: Each(Tag, where its value starts, its length).
// False where the set or an item runs past the bytes.
template<class Function>
bool ForEachLocalItem(const Bytes& Movie, const TopKLV& K, Function Each)
{
    const std::size_t End = K.ValueAt + static_cast<std::size_t>(K.Length);
    if (End > Movie.size()) return false;
    for (std::size_t p = K.ValueAt; p + 4 <= End;) {
        const std::size_t Length = static_cast<std::size_t>(FieldAt(Movie, p + 2, 2));
        if (p + 4 + Length > End) return false;
        Each(static_cast<UInt16>(FieldAt(Movie, p, 2)), p + 4, Length);
        p += 4 + Length;
    }
    return true;
}

// The frames of a movie: each frame's elements where the file holds them,
// and each index entry's stream offset where the file holds it.
struct MovieFrames {
    struct Element {
        UInt8 Item;
        Int64 Offset; // of the key in the file
        Int64 End;    // past its value
        UInt32 Number; // its GC track number (key bytes 12 to 15)
        Int64 Value;   // where its value starts: past its key and length
    };
    struct Entry {
        Int64 Frame;
        std::size_t StreamOffsetAt; // the entry's 8-byte StreamOffset in the file
        std::size_t Slices;         // the 4-byte slice offsets after it
    };
    std::vector<std::vector<Element>> Frames;
    // Per frame, where the first partition pack after its last element
    // starts (before the next frame's first); -1 where none does.
    std::vector<Int64> PackAfter;
    std::vector<Entry> Entries;
    std::vector<std::size_t> ByteCounts; // each segment's 4-byte EditUnitByteCount in the file
    // Each segment's delta entries: where each one's 6 bytes start in the
    // file (PosTableIndex, Slice, ElementDelta), and its sub-item.
    struct Delta {
        std::size_t At;
        std::size_t SubItem;
    };
    std::vector<Delta> Deltas;
    Bytes Movie;

    explicit MovieFrames(const Bytes& Written) : Movie(Written)
    {
        static const UInt8 Element[12] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01};
        std::size_t End = 0;
        for (const TopKLV& K : ParseKLVs(Movie, &End)) {
            if (std::memcmp(K.Key.data(), Element, 12) == 0) {
                if (K.Key[12] == PictureItem) Frames.emplace_back();
                PackAfter.resize(Frames.size(), -1);
                if (!Frames.empty()) PackAfter.back() = -1;
                if (!Frames.empty())
                    Frames.back().push_back(
                        {K.Key[12], K.Offset, static_cast<Int64>(K.ValueAt + K.Length),
                         static_cast<UInt32>(FieldAt(Movie, static_cast<std::size_t>(K.Offset) + 12, 4)),
                         static_cast<Int64>(K.ValueAt)});
            } else if (std::memcmp(K.Key.data(), IndexSegmentKey, 16) == 0) {
                ReadSegment(K);
            } else if (!Frames.empty() && PackAfter.back() < 0 && IsPartitionPack(K.Key)) {
                PackAfter.back() = K.Offset;
            }
        }
        // Bytes cut short inside a pack's key or length.
        if (!Frames.empty() && PackAfter.back() < 0 && End + 16 <= Movie.size() &&
            IsPartitionPack(Bytes(Movie.begin() + static_cast<std::ptrdiff_t>(End),
                                  Movie.begin() + static_cast<std::ptrdiff_t>(End + 16))))
            PackAfter.back() = static_cast<Int64>(End);
    }

    // Where frame f's element of that item type starts in the file, and in
    // the essence stream (its frame's entry, moved by its place in the
    // package); -1 when the movie has no such element or entry.
    Int64 OffsetOf(std::size_t Frame, UInt8 Item) const
    {
        if (Frame >= Frames.size()) return -1;
        for (const Element& E : Frames[Frame])
            if (E.Item == Item) return E.Offset;
        return -1;
    }
    Int64 StreamOffsetOf(std::size_t Frame, UInt8 Item) const
    {
        const Int64 At = OffsetOf(Frame, Item);
        for (const Entry& E : Entries)
            if (At >= 0 && E.Frame == static_cast<Int64>(Frame))
                return static_cast<Int64>(FieldAt(Movie, E.StreamOffsetAt)) + At - Frames[Frame].front().Offset;
        return -1;
    }

    // The frames a copy cut at byte Size holds whole, as the movie library
    // reads a cut movie (movie/mxf/ContentPackage.h): those before the first
    // with an element the copy holds the key and length of but not its
    // whole value. A frame whose elements are whole is whole whatever its
    // sound holds, but the last of them that lacks an element of a track
    // the movie has (as a render killed between a picture and its sound
    // leaves it) is whole only where the key and the length of the element
    // after it are inside the copy: that element starts the next frame,
    // where the element lacking could have followed; so where 14 bytes of
    // a partition pack's key after it are. An item the copy ends in the key
    // or length of adds nothing to the frame before it.
    // The movie's tracks are those its elements are of: bytes that hold no
    // element of a track yet count frames without it.
    Int64 WholeFrames(Int64 Size) const
    {
        const std::set<UInt32> Of = Tracks();
        Int64 Whole = 0;
        for (std::size_t f = 0; f < Frames.size(); ++f) {
            std::set<UInt32> Held;
            for (const Element& E : Frames[f]) {
                if (E.Value > Size) break;
                if (E.End > Size) return Whole;
                Held.insert(E.Number);
            }
            if (Held.empty()) return Whole;
            // A partition pack's key tells itself from its 14th byte on.
            const bool Next = (f + 1 < Frames.size() && Frames[f + 1].front().Value <= Size) ||
                              (PackAfter[f] >= 0 && PackAfter[f] + 14 <= Size);
            if (!Next && Held.size() < Of.size()) return Whole;
            ++Whole;
        }
        return Whole;
    }

    // The GC track numbers of the elements.
    std::set<UInt32> Tracks() const
    {
        std::set<UInt32> Of;
        for (const std::vector<Element>& Frame : Frames)
            for (const Element& E : Frame) Of.insert(E.Number);
        return Of;
    }

private:
    static bool IsPartitionPack(const Bytes& Key)
    {
        return Key.size() == 16 && std::memcmp(Key.data(), PartitionKeyPrefix, PartitionKeyPrefixSize) == 0;
    }

    // The entries of one index table segment: a local set of 2-byte tags
    // and lengths; EditUnitByteCount (0x3f05), IndexStartPosition (0x3f0c),
    // DeltaEntryArray (0x3f09: count, size, then entries of 6 bytes) and
    // IndexEntryArray (0x3f0a: count, size, then entries whose
    // TemporalOffset is at byte 0, StreamOffset at byte 3).
    void ReadSegment(const TopKLV& K)
    {
        const std::size_t End = K.ValueAt + static_cast<std::size_t>(K.Length);
        if (End > Movie.size()) return;
        Int64 Start = 0;
        std::size_t Array = 0, ArrayLength = 0;
        for (std::size_t p = K.ValueAt; p + 4 <= End;) {
            const UInt64 Tag = FieldAt(Movie, p, 2);
            const std::size_t Length = static_cast<std::size_t>(FieldAt(Movie, p + 2, 2));
            p += 4;
            if (p + Length > End) return;
            if (Tag == 0x3f0c && Length == 8) Start = static_cast<Int64>(FieldAt(Movie, p));
            if (Tag == 0x3f05 && Length == 4) ByteCounts.push_back(p);
            if (Tag == 0x3f09 && Length >= 8 && FieldAt(Movie, p + 4, 4) == 6)
                for (std::size_t d = 0; d < FieldAt(Movie, p, 4) && 8 + 6 * (d + 1) <= Length; ++d)
                    Deltas.push_back({p + 8 + 6 * d, d});
            if (Tag == 0x3f0a) {
                Array = p;
                ArrayLength = Length;
            }
            p += Length;
        }
        if (ArrayLength < 8) return;
        const UInt64 Count = FieldAt(Movie, Array, 4), Size = FieldAt(Movie, Array + 4, 4);
        if (Size < 11 || Count > ArrayLength / Size || 8 + Count * Size > ArrayLength) return;
        for (UInt64 i = 0; i < Count; ++i)
            Entries.push_back({Start + static_cast<Int64>(i), Array + 8 + static_cast<std::size_t>(i * Size) + 3,
                               static_cast<std::size_t>((Size - 11) / 4)});
    }
};

// Frame f's element of that item type takes the fill key: readers pass
// over it as fill, and the frame lacks the element.
inline Bytes ElementFilledOut(const Bytes& Movie, std::size_t Frame, UInt8 Item)
{
    const MovieFrames F(Movie);
    const Int64 At = F.OffsetOf(Frame, Item);
    if (At < 0) return Bytes();
    Bytes Result = Movie;
    std::memcpy(Result.data() + At, looping::FillKey, 16);
    return Result;
}

// The item whose key starts at At given another length in its BER field
// (of 2 bytes or more; Length must fit), its bytes and those after it
// unmoved: the length no longer leads to the next item.
inline Bytes LengthSetAt(const Bytes& Movie, Int64 At, UInt64 Length)
{
    if (At < 0) return Bytes();
    const std::size_t Field = static_cast<std::size_t>(At) + 16;
    if (Field >= Movie.size() || Movie[Field] < 0x81 || Movie[Field] > 0x88) return Bytes();
    const std::size_t Size = Movie[Field] - 0x80u;
    if (Field + 1 + Size > Movie.size() || (Size < 8 && Length >> (8 * Size) != 0)) return Bytes();
    Bytes Result = Movie;
    SetFieldAt(Result, Field + 1, Length, static_cast<int>(Size));
    return Result;
}

// The same for frame f's element of that item type.
inline Bytes ElementLengthSetTo(const Bytes& Movie, std::size_t Frame, UInt8 Item, UInt64 Length)
{
    return LengthSetAt(Movie, MovieFrames(Movie).OffsetOf(Frame, Item), Length);
}

// The movie without an index: its index table segments made fill, and no
// partition pack naming an IndexSID or index bytes. Empty where it has no
// segment.
inline Bytes IndexRemoved(const Bytes& Movie)
{
    Bytes Result = Movie;
    bool Removed = false;
    for (const TopKLV& K : ParseKLVs(Movie)) {
        if (std::memcmp(K.Key.data(), IndexSegmentKey, 16) == 0) {
            std::memcpy(Result.data() + K.Offset, looping::FillKey, 16);
            Removed = true;
        } else if (looping::IsPack(K.Key, 0x02) || looping::IsPack(K.Key, 0x03) || looping::IsPack(K.Key, 0x04)) {
            if (K.ValueAt + 52 > Movie.size()) return Bytes();
            SetFieldAt(Result, K.ValueAt + 40, 0);    // IndexByteCount
            SetFieldAt(Result, K.ValueAt + 48, 0, 4); // IndexSID
        }
    }
    return Removed ? Result : Bytes();
}

// Frame f's element of that item type made Length bytes long (in its BER
// field), and an item of Key planted where its value now ends, with a
// 4-byte BER length that leads to where the element ended: every length
// holds, and the element loses its bytes after Length to the planted
// item. Empty when fewer than 20 bytes are left for that item.
inline Bytes ElementCutAtPlantedItem(const Bytes& Movie, std::size_t Frame, UInt8 Item, UInt64 Length, const UInt8* Key)
{
    const MovieFrames F(Movie);
    const Int64 At = F.OffsetOf(Frame, Item);
    if (At < 0) return Bytes();
    for (const TopKLV& K : ParseKLVs(Movie)) {
        if (K.Offset != At) continue;
        if (K.Length < Length || K.Length - Length < 20 || (K.Length - Length - 20) >> 24 != 0 ||
            K.ValueAt + K.Length > Movie.size())
            return Bytes();
        Bytes Result = ElementLengthSetTo(Movie, Frame, Item, Length);
        if (Result.empty()) return Result;
        const std::size_t Planted = K.ValueAt + static_cast<std::size_t>(Length);
        std::memcpy(Result.data() + Planted, Key, 16);
        Result[Planted + 16] = 0x83;
        SetFieldAt(Result, Planted + 17, K.Length - Length - 20, 3);
        return Result;
    }
    return Bytes();
}

// Frame f's element of that item type holds, At bytes into its value, the
// key given and a 4-byte BER length of Length: a false item inside it,
// every length holding. Empty when the value has too few bytes after At.
inline Bytes KeyPlantedInside(const Bytes& Movie, std::size_t Frame, UInt8 Item, std::size_t At, const UInt8* Key,
                              UInt32 Length)
{
    const MovieFrames F(Movie);
    const Int64 Element = F.OffsetOf(Frame, Item);
    for (const TopKLV& K : ParseKLVs(Movie)) {
        if (Element < 0 || K.Offset != Element) continue;
        if (K.Length < At + 20 || K.ValueAt + K.Length > Movie.size() || Length >> 24 != 0) return Bytes();
        Bytes Result = Movie;
        std::memcpy(Result.data() + K.ValueAt + At, Key, 16);
        Result[K.ValueAt + At + 16] = 0x83;
        SetFieldAt(Result, K.ValueAt + At + 17, Length, 3);
        return Result;
    }
    return Bytes();
}

// Every element of that item type holding Pattern over and over in place
// of its value, no length changed: sound whose samples spell the start of
// a key, say. Empty where the movie has no such element.
inline Bytes ValuesSpelling(const Bytes& Movie, UInt8 Item, const Bytes& Pattern)
{
    Bytes Result = Movie;
    bool Any = false;
    for (const std::vector<MovieFrames::Element>& Frame : MovieFrames(Movie).Frames)
        for (const MovieFrames::Element& E : Frame) {
            if (E.Item != Item || Pattern.empty() || E.End > static_cast<Int64>(Movie.size())) continue;
            for (Int64 p = E.Value; p < E.End; ++p)
                Result[static_cast<std::size_t>(p)] = Pattern[static_cast<std::size_t>(p - E.Value) % Pattern.size()];
            Any = true;
        }
    return Any ? Result : Bytes();
}

// Frame f's element of that item type as the movie holds it (its offset,
// length and where its value starts); Offset -1 when there is none.
inline TopKLV ElementOf(const Bytes& Movie, std::size_t Frame, UInt8 Item)
{
    const MovieFrames F(Movie);
    const Int64 At = F.OffsetOf(Frame, Item);
    for (const TopKLV& K : ParseKLVs(Movie))
        if (At >= 0 && K.Offset == At) return K;
    return TopKLV{-1, Bytes(), 0, 0, Bytes()};
}

// Frame f's index entries (in every segment that holds one) give the
// stream offset To.
inline Bytes IndexEntryPointingAt(const Bytes& Movie, std::size_t Frame, Int64 To)
{
    const MovieFrames F(Movie);
    Bytes Result = Movie;
    bool Changed = false;
    for (const MovieFrames::Entry& E : F.Entries) {
        if (E.Frame != static_cast<Int64>(Frame)) continue;
        SetFieldAt(Result, E.StreamOffsetAt, static_cast<UInt64>(To));
        Changed = true;
    }
    return Changed && To >= 0 ? Result : Bytes();
}

// The index made to reorder, as an index of pictures stored out of the
// order they are shown in does: frame f's entries (in every segment that
// holds one) give the temporal offset Offsets[f], for each f Offsets
// names, and the delta entries of the sub-items Reordered (in the order
// of the package's elements: 0 its picture, 1 its sound) say their
// element is reordered (PosTableIndex -1). A lookup of such a sub-item
// for frame f answers with frame f + Offsets[f]. Empty when the movie has
// no such entries.
inline Bytes IndexReordering(const Bytes& Movie, const std::map<std::size_t, int>& Offsets,
                             const std::set<std::size_t>& Reordered)
{
    const MovieFrames F(Movie);
    Bytes Result = Movie;
    std::set<std::size_t> Set, Marked;
    for (const MovieFrames::Entry& E : F.Entries) {
        if (E.Frame < 0) continue;
        const auto Offset = Offsets.find(static_cast<std::size_t>(E.Frame));
        if (Offset == Offsets.end()) continue;
        SetFieldAt(Result, E.StreamOffsetAt - 3, static_cast<UInt8>(static_cast<Int8>(Offset->second)), 1);
        Set.insert(Offset->first);
    }
    for (const MovieFrames::Delta& D : F.Deltas) {
        if (!Reordered.count(D.SubItem)) continue;
        Result[D.At] = 0xff;
        Marked.insert(D.SubItem);
    }
    return Set.size() == Offsets.size() && Marked == Reordered ? Result : Bytes();
}

// The index made constant-rate: every segment's EditUnitByteCount gives
// the size of a content package, so a reader finds where each frame ends,
// the last one's too. For movies whose packages are all of one size (the
// entries lie that far apart from 0 on).
inline Bytes IndexMadeConstantRate(const Bytes& Movie)
{
    const MovieFrames F(Movie);
    if (F.Entries.size() < 2 || F.ByteCounts.empty()) return Bytes();
    auto At = [&](std::size_t i) { return F.StreamOffsetOf(i, PictureItem); };
    const Int64 Size = At(1) - At(0);
    for (std::size_t i = 0; i < F.Frames.size(); ++i)
        if (At(i) != static_cast<Int64>(i) * Size) return Bytes();
    if (Size <= 0 || Size > 0xffffffff) return Bytes();
    Bytes Result = Movie;
    for (std::size_t Place : F.ByteCounts) SetFieldAt(Result, Place, static_cast<UInt64>(Size), 4);
    return Result;
}

// The movie as a copy cut just before its footer partition pack leaves
// it: its essence, with no index to read it by. Empty where it has no
// footer.
inline Bytes BeforeFooter(const Bytes& Movie)
{
    for (const TopKLV& K : ParseKLVs(Movie))
        if (K.Key.size() == 16 && std::memcmp(K.Key.data(), PartitionKeyPrefix, PartitionKeyPrefixSize) == 0 &&
            K.Key[13] == 0x04)
            return Bytes(Movie.begin(), Movie.begin() + static_cast<std::ptrdiff_t>(K.Offset));
    return Bytes();
}

// The index made to lie, one way each (LieIn): frame f's entries (in every
// segment that holds one) moved by Moved bytes, made to point at another
// frame's element (PointingAt), or swapped with frame f + 1's; every
// segment's edit unit byte count moved by Moved bytes, or made Times
// times what it is. Empty where the movie has no such entries, or the
// change would make no lie.
struct IndexLie {
    enum Kind { EntryMoved, EntryAtElement, EntriesSwapped, ByteCountMoved, ByteCountTimes } What;
    std::size_t Frame = 0;
    Int64 Moved = 0;
    std::size_t Of = 0; // EntryAtElement: the frame whose element,
    UInt8 Item = 0;     // and its item type
    double Times = 1;
};

inline Bytes LieIn(const Bytes& Movie, const IndexLie& Lie)
{
    const MovieFrames F(Movie);
    Bytes Result = Movie;
    auto EntriesOf = [&](std::size_t Frame) {
        std::vector<std::size_t> At;
        for (const MovieFrames::Entry& E : F.Entries)
            if (E.Frame == static_cast<Int64>(Frame)) At.push_back(E.StreamOffsetAt);
        return At;
    };
    switch (Lie.What) {
    case IndexLie::EntryMoved: {
        const std::vector<std::size_t> At = EntriesOf(Lie.Frame);
        if (At.empty() || Lie.Moved == 0) return Bytes();
        for (std::size_t Place : At)
            SetFieldAt(Result, Place, static_cast<UInt64>(static_cast<Int64>(FieldAt(Movie, Place)) + Lie.Moved));
        return Result;
    }
    case IndexLie::EntryAtElement:
        return IndexEntryPointingAt(Movie, Lie.Frame, F.StreamOffsetOf(Lie.Of, Lie.Item));
    case IndexLie::EntriesSwapped: {
        const std::vector<std::size_t> One = EntriesOf(Lie.Frame), Other = EntriesOf(Lie.Frame + 1);
        if (One.empty() || One.size() != Other.size()) return Bytes();
        for (std::size_t i = 0; i < One.size(); ++i) {
            SetFieldAt(Result, One[i], FieldAt(Movie, Other[i]));
            SetFieldAt(Result, Other[i], FieldAt(Movie, One[i]));
        }
        return Result;
    }
    case IndexLie::ByteCountMoved:
    case IndexLie::ByteCountTimes:
        for (std::size_t Place : F.ByteCounts) {
            const UInt64 Count = FieldAt(Movie, Place, 4);
            const Int64 Lying = Lie.What == IndexLie::ByteCountMoved
                                    ? static_cast<Int64>(Count) + Lie.Moved
                                    : static_cast<Int64>(static_cast<double>(Count) * Lie.Times);
            if (Count == 0 || Lying <= 0 || Lying > 0xffffffff || static_cast<UInt64>(Lying) == Count) return Bytes();
            SetFieldAt(Result, Place, static_cast<UInt64>(Lying), 4);
        }
        return F.ByteCounts.empty() ? Bytes() : Result;
    }
    return Bytes();
}

// Every Duration (local tag 0x0202, 8 bytes) of From in the movie's
// header metadata sets (of header and footer) made To: the tracks name To
// frames, the essence holding what it holds. Empty where none is From.
inline Bytes DurationsSetTo(const Bytes& Movie, UInt64 From, UInt64 To)
{
    Bytes Result = Movie;
    bool Changed = false;
    for (const TopKLV& K : ParseKLVs(Movie)) {
        // Local sets of 2-byte tags and lengths, index table segments aside.
        if (K.Key[4] != 0x02 || K.Key[5] != 0x53 || std::memcmp(K.Key.data(), IndexSegmentKey, 16) == 0) continue;
        ForEachLocalItem(Movie, K, [&](UInt16 Tag, std::size_t At, std::size_t Length) {
            if (Tag == 0x0202 && Length == 8 && FieldAt(Movie, At) == From) {
                SetFieldAt(Result, At, To);
                Changed = true;
            }
        });
    }
    return Changed ? Result : Bytes();
}

// The data definition of a timecode track's components.
const UInt8 TimecodeDefinition[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                      0x01, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
// That of a picture (Kind 0x01) or sound (0x02) track's components.
inline std::vector<UInt8> EssenceDefinition(UInt8 Kind)
{
    return {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, Kind, 0x00, 0x00, 0x00};
}

// The tracks whose components' DataDefinition (local tag 0x0201) is
// Definition, in the movie's header metadata (both packages, header and
// footer): each sequence's and clip's Duration (tag 0x0202) made To, and,
// where Rate is given (RationalValue), each such track's EditRate (tag
// 0x4b01, of the track set whose Sequence, tag 0x4803, is one of those
// sequences). The essence holds what it holds. Empty where no component is
// of that definition.
inline Bytes TrackDurationsSetTo(const Bytes& Movie, const UInt8* Definition, UInt64 To, const Bytes& Rate = Bytes())
{
    const std::vector<TopKLV> Items = ParseKLVs(Movie);
    auto IsLocalSet = [](const TopKLV& K) {
        return K.Key[4] == 0x02 && K.Key[5] == 0x53 && std::memcmp(K.Key.data(), IndexSegmentKey, 16) != 0;
    };
    auto ValueAt = [&](std::size_t At, std::size_t Length) {
        return Bytes(Movie.begin() + std::ptrdiff_t(At), Movie.begin() + std::ptrdiff_t(At + Length));
    };
    // The components of that definition, by InstanceUID (tag 0x3c0a).
    std::set<Bytes> Components;
    Bytes Result = Movie;
    bool Changed = false;
    for (const TopKLV& K : Items) {
        if (!IsLocalSet(K)) continue;
        bool Ours = false;
        Bytes ID;
        std::size_t DurationAt = 0;
        ForEachLocalItem(Movie, K, [&](UInt16 Tag, std::size_t At, std::size_t Length) {
            if (Tag == 0x0201 && Length == 16) Ours = std::memcmp(&Movie[At], Definition, 16) == 0;
            if (Tag == 0x3c0a && Length == 16) ID = ValueAt(At, Length);
            if (Tag == 0x0202 && Length == 8) DurationAt = At;
        });
        if (!Ours) continue;
        Components.insert(ID);
        if (!DurationAt) continue;
        SetFieldAt(Result, DurationAt, To);
        Changed = true;
    }
    if (!Changed || Rate.empty()) return Changed ? Result : Bytes();
    for (const TopKLV& K : Items) {
        if (!IsLocalSet(K)) continue;
        bool Ours = false;
        std::size_t RateAt = 0;
        ForEachLocalItem(Movie, K, [&](UInt16 Tag, std::size_t At, std::size_t Length) {
            if (Tag == 0x4803 && Length == 16) Ours = Components.count(ValueAt(At, Length)) > 0;
            if (Tag == 0x4b01 && Length == Rate.size()) RateAt = At;
        });
        if (!Ours || !RateAt) continue;
        std::copy(Rate.begin(), Rate.end(), Result.begin() + std::ptrdiff_t(RateAt));
    }
    return Result;
}

// Every sound descriptor's ChannelCount (local tag 0x3d07, 4 bytes) in the
// movie's header metadata (of header and footer) made To, the essence
// unchanged. Empty where the movie has none.
inline Bytes ChannelCountsSetTo(const Bytes& Movie, UInt32 To)
{
    Bytes Result = Movie;
    bool Changed = false;
    for (const TopKLV& K : ParseKLVs(Movie)) {
        if (K.Key[4] != 0x02 || K.Key[5] != 0x53 || std::memcmp(K.Key.data(), IndexSegmentKey, 16) == 0) continue;
        ForEachLocalItem(Movie, K, [&](UInt16 Tag, std::size_t At, std::size_t Length) {
            if (Tag != 0x3d07 || Length != 4) return;
            SetFieldAt(Result, At, To, 4);
            Changed = true;
        });
    }
    return Changed ? Result : Bytes();
}

// Every track of the material package (in header and footer) whose
// TrackID (local tag 0x4801, 4 bytes) is From made To: two of its tracks
// may share one. The file package's tracks, which clips name, stay. Empty
// where none is From.
inline Bytes MaterialTrackIDsSetTo(const Bytes& Movie, UInt32 From, UInt32 To)
{
    const std::vector<TopKLV> Items = ParseKLVs(Movie);
    auto IsSet = [](const TopKLV& K, UInt8 Kind) {
        return K.Key[4] == 0x02 && K.Key[5] == 0x53 && K.Key[13] == 0x01 && K.Key[14] == Kind;
    };
    // The InstanceUIDs of the package's tracks: an array of 16-byte
    // references after its count and size.
    std::set<Bytes> Tracks;
    for (const TopKLV& K : Items) {
        if (!IsSet(K, 0x36)) continue;
        ForEachLocalItem(Movie, K, [&](UInt16 Tag, std::size_t At, std::size_t Length) {
            if (Tag != 0x4403) return;
            for (std::size_t r = At + 8; r + 16 <= At + Length; r += 16)
                Tracks.insert(Bytes(Movie.begin() + std::ptrdiff_t(r), Movie.begin() + std::ptrdiff_t(r + 16)));
        });
    }
    Bytes Result = Movie;
    bool Changed = false;
    for (const TopKLV& K : Items) {
        if (!IsSet(K, 0x3b)) continue;
        bool Ours = false;
        std::size_t IDAt = 0;
        ForEachLocalItem(Movie, K, [&](UInt16 Tag, std::size_t At, std::size_t Length) {
            if (Tag == 0x3c0a && Length == 16)
                Ours = Tracks.count(
                           Bytes(Movie.begin() + std::ptrdiff_t(At), Movie.begin() + std::ptrdiff_t(At + 16))) > 0;
            if (Tag == 0x4801 && Length == 4 && FieldAt(Movie, At, 4) == From) IDAt = At;
        });
        if (!Ours || !IDAt) continue;
        SetFieldAt(Result, IDAt, To, 4);
        Changed = true;
    }
    return Changed ? Result : Bytes();
}

// Data definitions of tracks (key byte 12): what a track holds.
const UInt8 PictureTrackKind = 0x01;
const UInt8 SoundTrackKind = 0x02;
const UInt8 DataTrackKind = 0x03;

// Every track of one kind (its sequence and clips, in both packages, header
// and footer) made one of another, its data definition label changed in
// place; the frames stay as they were. Empty where the movie has no track
// of that kind.
inline Bytes TracksRetyped(const Bytes& Movie, UInt8 From, UInt8 To)
{
    static const UInt8 Definition[12] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02};
    Bytes Result = Movie;
    bool Changed = false;
    for (std::size_t At = 0; At + 16 <= Result.size(); ++At) {
        if (std::memcmp(&Result[At], Definition, 12) != 0 || Result[At + 12] != From || Result[At + 13] != 0 ||
            Result[At + 14] != 0 || Result[At + 15] != 0)
            continue;
        Result[At + 12] = To;
        Changed = true;
    }
    return Changed ? Result : Bytes();
}

} // namespace test
} // namespace vevido

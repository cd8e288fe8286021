// Movies of our own whose footer index is cut into index table segments
// anew: each segment a run of the movie's entries under a start position of
// its own, so that the segments may start anywhere, leave a gap between
// them or overlap, while every entry keeps the bytes it had. The sets take
// the place of the movie's one set and the fill after it; nothing else
// moves but what follows them, where they need more room than the set and
// its fill had (the partition's pack then counts the index bytes anew).
// A run may instead be a constant-rate segment: its edit unit byte count,
// no entries (nor delta entries), and its edit units as its duration.
// Takes the bytes of a movie as the movie mapping writes it (one
// IndexTableSegment set, in the footer, followed by fill) and returns the
// new bytes, or empty bytes when the movie is not laid out so or a run
// names entries the set does not hold. Local items may be left out of
// every set (Without). Of each set, a local item may be given another
// value of its size (IndexItemSet), and a frame's entry its last byte
// (EntryLastByteChanged). The sets may stand in the body partitions
// instead, each in its start's (IndexInBodyPartitions).
//
//   // Two segments of 4 entries, the second starting one edit unit late.
//   Bytes Gap = test::IndexInSegments(Written, {{0, 0, 4}, {5, 4, 4}});
//   // A constant-rate segment of 3 edit units of 100 bytes.
//   Bytes Short = test::IndexInSegments(Written, {{0, 0, 3, 100}});
//   // Two constant-rate segments of one start, the first without an
//   // IndexDuration.
//   Bytes Two = test::IndexInSegments(Written, {{0, 0, 0, 100, false, true}, {0, 0, 20, 100}});
//   // The same with the movie's delta entries.
//   Bytes Deltas = test::IndexInSegments(Written, {{0, 0, 3, 100, true}});
//   // The movie's one set without its IndexEditRate.
//   Bytes NoRate = test::IndexInSegments(Written, {{0, 0, 8}}, {test::IndexEditRateTag});
//   // Every set's IndexEditRate 30/1.
//   Bytes Rate = test::IndexItemSet(Written, test::IndexEditRateTag, test::RationalValue(30, 1));
//   // A constant-rate segment in each of 8 frames' body partitions, the last
//   // without a duration, and no index in the footer.
//   Bytes InBodies = test::IndexInBodyPartitions(test::PackPerFrame(Written), PerFrame);
//   // The movie without an index: no set anywhere, no pack naming one.
//   Bytes Unindexed = test::IndexInBodyPartitions(Written, {});
//   // A constant-rate segment without a duration in the header partition
//   // alone, as a writer that indexes when it starts leaves it.
//   Bytes InHeader = test::IndexInHeader(Written, {{0, 0, 0, 100}});
//   // Frame 3's entry in the second of two sets that overlap, its last byte
//   // other than the first set's.
//   Bytes Other = test::EntryLastByteChanged(test::IndexInSegments(Written, {{0, 0, 4}, {3, 3, 5}}), 3);
//   // Frame 3's entry at the fill after frame 2's sound.
//   Bytes AtFill = test::IndexEntryPointingAt(Written, 3, test::StreamOffsetAfter(Frames, 2, test::SoundItem));
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/Types.h"
#include "tests/support/Bytes.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/LoopingMovies.h"
#include "tests/support/RelaidMovies.h"

namespace vevido {
namespace test {

// One segment: the entries From to From + Count - 1 of the movie's set,
// the first of them the entry of edit unit Start; with a ByteCount, a
// constant-rate segment of Count edit units from Start instead (with
// Deltas, it keeps the set's delta entries). Undated: its set holds no
// IndexDuration.
struct IndexRun {
    Int64 Start;
    std::size_t From;
    std::size_t Count;
    UInt32 ByteCount = 0;
    bool Deltas = false;
    bool Undated = false;
};

// Local tags of an IndexTableSegment set's items.
const UInt16 IndexEditRateTag = 0x3f0b;
const UInt16 IndexStartTag = 0x3f0c;
const UInt16 IndexDurationTag = 0x3f0d;
const UInt16 EditUnitByteCountTag = 0x3f05;
const UInt16 IndexSIDTag = 0x3f06;
const UInt16 BodySIDTag = 0x3f07;
const UInt16 SliceCountTag = 0x3f08;
const UInt16 DeltaEntriesTag = 0x3f09;
const UInt16 IndexEntriesTag = 0x3f0a;

// A rational's 8 bytes as a set holds it.
inline Bytes RationalValue(UInt32 Numerator, UInt32 Denominator)
{
    Bytes Value(8);
    SetFieldAt(Value, 0, Numerator, 4);
    SetFieldAt(Value, 4, Denominator, 4);
    return Value;
}

// Where frame f's element of that item type ends, in the essence stream:
// the fill after it starts there. -1 where the movie has no such element
// or entry.
inline Int64 StreamOffsetAfter(const MovieFrames& Frames, std::size_t Frame, UInt8 Item)
{
    if (Frame >= Frames.Frames.size() || Frames.StreamOffsetOf(Frame, Item) < 0) return -1;
    for (const MovieFrames::Element& E : Frames.Frames[Frame])
        if (E.Item == Item) return Frames.StreamOffsetOf(Frame, Item) + (E.End - E.Offset);
    return -1;
}

namespace segmented {

// The movie's one IndexTableSegment set (Items[Set]) and the fill after it,
// bytes From to To of the movie, and a set made of it for each run; Ok
// where the movie is laid out so and every run names entries it holds.
struct CutIndex {
    std::vector<TopKLV> Items;
    std::size_t Set = 0, From = 0, To = 0;
    std::vector<Bytes> Sets;
    bool Ok = false;

    CutIndex(const Bytes& Movie, const std::vector<IndexRun>& Runs, const std::vector<UInt16>& Without)
        : Items(ParseKLVs(Movie)), Set(Items.size())
    {
        for (std::size_t i = 0; i < Items.size(); ++i) {
            if (std::memcmp(Items[i].Key.data(), IndexSegmentKey, 16) != 0) continue;
            if (Set != Items.size()) return; // one set only
            Set = i;
        }
        if (Set + 1 >= Items.size() || !looping::IsFill(Items[Set + 1].Key) ||
            Items[Set].Value.size() != Items[Set].Length)
            return;
        From = static_cast<std::size_t>(Items[Set].Offset);
        To = Items[Set + 1].ValueAt + static_cast<std::size_t>(Items[Set + 1].Length);
        if (To > Movie.size()) return;

        // The set's local items.
        struct Local {
            UInt16 Tag;
            Bytes Value;
        };
        std::vector<Local> Locals;
        if (!ForEachLocalItem(Movie, Items[Set], [&](UInt16 Tag, std::size_t At, std::size_t Length) {
                const auto Start = Movie.begin() + static_cast<std::ptrdiff_t>(At);
                Locals.push_back({Tag, Bytes(Start, Start + static_cast<std::ptrdiff_t>(Length))});
            }))
            return;
        const Bytes* Entries = nullptr;
        for (const Local& L : Locals)
            if (L.Tag == IndexEntriesTag) Entries = &L.Value;
        if (!Entries || Entries->size() < 8) return;
        const std::size_t Held = static_cast<std::size_t>(FieldAt(*Entries, 0, 4));
        const std::size_t Size = static_cast<std::size_t>(FieldAt(*Entries, 4, 4));
        if (Size == 0 || 8 + Held * Size != Entries->size()) return;

        for (std::size_t r = 0; r < Runs.size(); ++r) {
            const IndexRun& Run = Runs[r];
            const bool Constant = Run.ByteCount != 0;
            if (!Constant && (Run.From > Held || Run.Count > Held - Run.From)) return;
            Bytes Body;
            for (const Local& L : Locals) {
                Bytes V = L.Value;
                if (Constant && (L.Tag == IndexEntriesTag || (L.Tag == DeltaEntriesTag && !Run.Deltas))) continue;
                if (std::find(Without.begin(), Without.end(), L.Tag) != Without.end()) continue;
                if (Run.Undated && L.Tag == IndexDurationTag) continue;
                if (L.Tag == 0x3c0a && V.size() == 16) V[15] = static_cast<UInt8>(V[15] ^ (r + 1)); // InstanceUID
                if (L.Tag == IndexStartTag && V.size() == 8) SetFieldAt(V, 0, static_cast<UInt64>(Run.Start));
                if (L.Tag == IndexDurationTag && V.size() == 8) SetFieldAt(V, 0, Run.Count);
                if (L.Tag == EditUnitByteCountTag && V.size() == 4) SetFieldAt(V, 0, Run.ByteCount, 4);
                if (Constant && L.Tag == SliceCountTag && V.size() == 1) V[0] = 0;
                if (!Constant && L.Tag == IndexEntriesTag) {
                    V.assign(Entries->begin(), Entries->begin() + 8);
                    SetFieldAt(V, 0, Run.Count, 4);
                    V.insert(V.end(), Entries->begin() + static_cast<std::ptrdiff_t>(8 + Run.From * Size),
                             Entries->begin() + static_cast<std::ptrdiff_t>(8 + (Run.From + Run.Count) * Size));
                }
                if (V.size() > 0xffff) return;
                Body.Raw(
                    {L.Tag >> 8, L.Tag & 0xff, static_cast<int>(V.size() >> 8), static_cast<int>(V.size() & 0xff)});
                Body.Add(V);
            }
            Bytes One;
            One.Raw(IndexSegmentKey, 16);
            One.Raw({0x83, static_cast<int>(Body.size() >> 16), static_cast<int>((Body.size() >> 8) & 0xff),
                     static_cast<int>(Body.size() & 0xff)});
            Sets.push_back(One.Add(Body));
        }
        Ok = true;
    }
};

} // namespace segmented

inline Bytes IndexInSegments(const Bytes& Movie, const std::vector<IndexRun>& Runs,
                             const std::vector<UInt16>& Without = {})
{
    const segmented::CutIndex Cut(Movie, Runs, Without);
    if (!Cut.Ok) return Bytes();
    const std::vector<TopKLV>& Items = Cut.Items;
    const std::size_t Set = Cut.Set, From = Cut.From, To = Cut.To;
    Bytes Sets;
    for (const Bytes& One : Cut.Sets) Sets.Add(One);
    // Where they fit, a fill keeps the bytes after them in their place (a
    // key and a 4-byte length at least). Elsewhere those bytes move on,
    // and the partition's pack counts the index bytes it now holds.
    const std::size_t Room = To - From;
    if (Sets.size() + 20 <= Room) {
        const std::size_t Fill = Room - Sets.size() - 20;
        Sets.Raw(looping::FillKey, 16);
        Sets.Raw(
            {0x83, static_cast<int>(Fill >> 16), static_cast<int>((Fill >> 8) & 0xff), static_cast<int>(Fill & 0xff)});
        Sets.Add(Bytes(Fill));
    }
    Bytes Result(Movie.begin(), Movie.begin() + static_cast<std::ptrdiff_t>(From));
    if (Sets.size() != Room) {
        auto IsPartitionPack = [](const Bytes& Key) {
            return looping::IsPack(Key, 0x02) || looping::IsPack(Key, 0x03) || looping::IsPack(Key, 0x04);
        };
        std::size_t Pack = Set;
        while (Pack > 0 && !IsPartitionPack(Items[Pack].Key)) --Pack;
        const std::size_t Count = Items[Pack].ValueAt + 40; // IndexByteCount
        if (!IsPartitionPack(Items[Pack].Key) || Count + 8 > From) return Bytes();
        SetFieldAt(Result, Count, FieldAt(Result, Count) + (Sets.size() - Room));
    }
    Result.Add(Sets);
    Result.insert(Result.end(), Movie.begin() + static_cast<std::ptrdiff_t>(To), Movie.end());
    return Result;
}

// The movie, laid out with a body partition pack before every frame (as
// PackPerFrame lays it out), with each run's set in the body partition of
// its start's frame in place of the footer's index: after the pack and the
// fill after it, then fill that keeps the essence on the KAG's grid, the
// pack naming the footer's index stream and counting those bytes. The
// footer holds no index, or the sets of its own runs (Footer) as
// IndexInSegments lays them out. The partitions after move, their packs
// and the random index pack saying so. Empty where the movie is not laid
// out so or a run starts at no frame of it.
inline Bytes IndexInBodyPartitions(const Bytes& Movie, const std::vector<IndexRun>& Runs,
                                   const std::vector<IndexRun>& Footer = {})
{
    using looping::IsFill;
    using looping::IsPack;
    const segmented::CutIndex Cut(Movie, Runs, {});
    if (!Cut.Ok) return Bytes();
    const bool FooterIndex = !Footer.empty();
    const Bytes Base = FooterIndex ? IndexInSegments(Movie, Footer) : Movie;
    if (Base.empty()) return Bytes();
    const std::vector<TopKLV> Items = ParseKLVs(Base);
    auto IsPartition = [](const Bytes& Key) { return IsPack(Key, 0x02) || IsPack(Key, 0x03) || IsPack(Key, 0x04); };

    // Each frame's body pack: frames start with the key that starts the
    // first body's essence. The footer's pack names the index stream.
    std::vector<std::size_t> PackOf;
    std::size_t Body = Items.size(), FooterPack = Items.size();
    const Bytes* First = nullptr;
    for (std::size_t i = 0; i < Items.size() && FooterPack == Items.size(); ++i) {
        const Bytes& Key = Items[i].Key;
        if (IsPack(Key, 0x03))
            Body = i;
        else if (IsPack(Key, 0x04))
            FooterPack = i;
        else if (Body < i && !IsFill(Key) && (!First || Key == *First)) {
            First = &Key;
            PackOf.push_back(Body);
        }
    }
    if (FooterPack == Items.size() || !IsPack(Items.back().Key, 0x11)) return Bytes();
    const std::size_t PackValue = Items[FooterPack].ValueAt - static_cast<std::size_t>(Items[FooterPack].Offset);
    const UInt64 IndexSID = FieldAt(Base, Items[FooterPack].ValueAt + relaid::IndexSID, 4);

    // The sets to go after each pack's fill, keyed by the item they follow.
    struct Index {
        std::size_t Pack;
        Bytes Sets;
    };
    std::map<std::size_t, Index> After;
    for (std::size_t r = 0; r < Runs.size(); ++r) {
        if (Runs[r].Start < 0 || Runs[r].Start >= static_cast<Int64>(PackOf.size())) return Bytes();
        const std::size_t Pack = PackOf[static_cast<std::size_t>(Runs[r].Start)];
        Index& Held = After[Pack + 1 < Items.size() && IsFill(Items[Pack + 1].Key) ? Pack + 1 : Pack];
        Held.Pack = Pack;
        Held.Sets.Add(Cut.Sets[r]);
    }

    Bytes Out;
    std::map<UInt64, UInt64> Moved; // partition packs, old place to new
    for (std::size_t i = 0; i < Items.size(); ++i) {
        const std::size_t At = static_cast<std::size_t>(Items[i].Offset), End = Items[i].ValueAt + Items[i].Length;
        if (!FooterIndex && At >= Cut.From && At < Cut.To) continue;
        if (IsPartition(Items[i].Key) || IsPack(Items[i].Key, 0x11)) Moved[At] = Out.size();
        Out.insert(Out.end(), Base.begin() + static_cast<std::ptrdiff_t>(At),
                   Base.begin() + static_cast<std::ptrdiff_t>(End));
        const auto Held = After.find(i);
        if (Held == After.end()) continue;
        Bytes Sets = Held->second.Sets;
        const std::size_t Pack = static_cast<std::size_t>(Moved[static_cast<UInt64>(Items[Held->second.Pack].Offset)]);
        const UInt64 KAG = FieldAt(Out, Pack + PackValue + relaid::KAGSize, 4);
        std::size_t Pad = KAG > 1 ? static_cast<std::size_t>((KAG - Sets.size() % KAG) % KAG) : 0;
        while (Pad != 0 && Pad < 20) Pad += static_cast<std::size_t>(KAG);
        if (Pad != 0) Sets.Add(looping::Item(looping::FillKey, Pad));
        Out.Add(Sets);
        SetFieldAt(Out, Pack + PackValue + relaid::IndexByteCount, Sets.size());
        SetFieldAt(Out, Pack + PackValue + relaid::IndexSID, IndexSID, 4);
    }
    if (!FooterIndex) {
        const std::size_t Pack = static_cast<std::size_t>(Moved[static_cast<UInt64>(Items[FooterPack].Offset)]);
        const UInt64 Count = FieldAt(Out, Pack + PackValue + relaid::IndexByteCount);
        if (Count < Cut.To - Cut.From) return Bytes();
        SetFieldAt(Out, Pack + PackValue + relaid::IndexByteCount, Count - (Cut.To - Cut.From));
        SetFieldAt(Out, Pack + PackValue + relaid::IndexSID, 0, 4);
    }
    // Every place a pack or the random index pack names, where it now is.
    auto Move = [&](std::size_t Field) {
        const auto To = Moved.find(FieldAt(Out, Field));
        if (To != Moved.end()) SetFieldAt(Out, Field, To->second);
    };
    for (const TopKLV& K : Items) {
        if (!IsPartition(K.Key)) continue;
        const std::size_t Value = static_cast<std::size_t>(Moved[static_cast<UInt64>(K.Offset)]) + PackValue;
        for (std::size_t Field : {relaid::ThisPartition, relaid::PreviousPartition, relaid::FooterPartition})
            Move(Value + Field);
    }
    const TopKLV& Rip = Items.back();
    const std::size_t RipValue = static_cast<std::size_t>(Moved[static_cast<UInt64>(Rip.Offset)]) +
                                 (Rip.ValueAt - static_cast<std::size_t>(Rip.Offset));
    for (std::size_t e = 0; 12 * e + 16 <= Rip.Length && RipValue + 12 * e + 12 <= Out.size(); ++e)
        Move(RipValue + 12 * e + 4);
    return Out;
}

// The movie with each run's set in its header partition in place of the
// footer's index: after the header metadata, the header's pack naming
// the footer's index stream and counting those bytes; the footer holds
// no index. The partitions after the header move, their packs and the
// random index pack saying so. Empty where the movie is not laid out so.
inline Bytes IndexInHeader(const Bytes& Movie, const std::vector<IndexRun>& Runs)
{
    const segmented::CutIndex Cut(Movie, Runs, {});
    if (!Cut.Ok) return Bytes();
    UInt64 IndexSID = 0;
    for (const TopKLV& K : ParseKLVs(Movie))
        if (looping::IsPack(K.Key, 0x04)) IndexSID = FieldAt(Movie, K.ValueAt + relaid::IndexSID, 4);
    relaid::Parts P(IndexInBodyPartitions(Movie, {}));
    if (!P.Ok || IndexSID == 0) return Bytes();
    const std::vector<TopKLV> Head = ParseKLVs(P.Head);
    if (Head.empty() || !looping::IsPack(Head[0].Key, 0x02)) return Bytes();
    Bytes NewHead(P.Head.begin(), P.Head.begin() + static_cast<std::ptrdiff_t>(P.BodyAt));
    std::size_t Counted = 0;
    for (const Bytes& One : Cut.Sets) {
        NewHead.Add(One);
        Counted += One.size();
    }
    SetFieldAt(NewHead, Head[0].ValueAt + relaid::IndexByteCount, Counted);
    SetFieldAt(NewHead, Head[0].ValueAt + relaid::IndexSID, IndexSID, 4);
    const std::size_t BodyAt = NewHead.size();
    NewHead.insert(NewHead.end(), P.Head.begin() + static_cast<std::ptrdiff_t>(P.BodyAt), P.Head.end());
    SetFieldAt(NewHead, BodyAt + P.PackValue + relaid::ThisPartition, BodyAt);
    P.Head = NewHead;
    P.BodyAt = BodyAt;
    return P.Assembled(P.Essence, {});
}

// Frame f's entry in the last set that holds one, its last byte (its last
// slice offset's) changed: where sets overlap, an entry the sets before
// give otherwise in that byte alone. Empty where no set holds the frame.
inline Bytes EntryLastByteChanged(const Bytes& Movie, Int64 Frame)
{
    if (Movie.empty()) return Bytes();
    const MovieFrames Sets(Movie);
    for (auto E = Sets.Entries.rbegin(); E != Sets.Entries.rend(); ++E)
        if (E->Frame == Frame) {
            Bytes Changed = Movie;
            Changed[E->StreamOffsetAt + 8 + 4 * E->Slices - 1] ^= 1;
            return Changed;
        }
    return Bytes();
}

// The local item Tag of the movie's IndexTableSegment sets (of set Of
// alone, counted from 0 in file order, where given) with Value in place of
// its value, which must be of its size. Empty where no set changes.
inline Bytes IndexItemSet(const Bytes& Movie, UInt16 Tag, const Bytes& Value, int Of = -1)
{
    Bytes Result = Movie;
    bool Changed = false, Fits = true;
    int Sets = 0;
    for (const TopKLV& K : ParseKLVs(Movie)) {
        if (std::memcmp(K.Key.data(), IndexSegmentKey, 16) != 0) continue;
        if (Of >= 0 && Sets++ != Of) continue;
        const bool Whole = ForEachLocalItem(Movie, K, [&](UInt16 Item, std::size_t At, std::size_t Length) {
            if (Item != Tag) return;
            if (Length != Value.size()) {
                Fits = false;
                return;
            }
            std::copy(Value.begin(), Value.end(), Result.begin() + static_cast<std::ptrdiff_t>(At));
            Changed = true;
        });
        Fits = Fits && Whole;
    }
    return Changed && Fits ? Result : Bytes();
}

} // namespace test
} // namespace vevido

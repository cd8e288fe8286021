// Movies of our own laid out anew, as other writers may lay out a movie or
// as damage leaves it. Each takes the bytes of a movie as the movie mapping
// writes it (a header partition, one body partition of content packages
// whose elements are each followed by KAG fill, a footer partition with the
// index, the random index pack) and returns the new bytes, or empty bytes
// when the movie is not laid out so. The partitions after the body are
// moved where the new body ends, their packs and the random index pack
// saying so.
//
//   Bytes Split = test::PackPerFrame(Written);          // valid, read the same
//   Bytes Reordered = test::SoundFirst(Written);         // valid, read the same
//   Bytes Reversed = test::ElementsReordered(Written, Every, Reverse); // valid, read the same
//   Bytes Standing = test::StandingIndex(Written, 2000); // damage
//   Bytes Packed = test::FillThenPack(Written);          // damage
//   Bytes Nowhere = test::RipListingPlacesInTheBody(Written, 64000); // damage
//   Bytes Pieces = test::ElementReplaced(Written, 2, test::SoundItem,
//                                        test::InTwoPieces(test::ElementOf(Written, 2, test::SoundItem), 1000)); //
//                                        valid
//   Bytes Filled = test::InPieces(Element, {6, 1554}, 1, 21); // two pieces, 21 bytes of fill between them
//   Bytes Passing = test::FillInSoundAfter(GStreamers, 4, 6, true); // valid
//   Bytes Swapped = test::SoundBeforeItsPicture(GStreamers, 4); // valid
//   Bytes Floors = test::SoundCutAtFloors(Ffmpegs, 2, 8008, 5); // valid: 1601, 1602, 1601, ... a frame
//   Bytes Started = test::SystemItemBeforeEveryFrame(Written, {1, 2}); // valid, read the same
//   Bytes Packed = test::WithoutFill(Written);           // valid, read the same
//   Bytes Longer = test::ElementReplaced(Written, 2, test::SoundItem,
//                                        test::WithLengthOfSize(test::ElementOf(Written, 2, test::SoundItem), 8));
//   Bytes Late = test::ElementReplaced(Written, 0, test::SoundItem, Bytes(), true); // valid
//   Bytes Closed = test::HeaderClosed(Written);                 // valid
//   Bytes Unnamed = test::HeaderClosedNamingNoFooter(Written);  // valid
//   Bytes Bare = test::FooterWithoutMetadata(Written);          // valid
//   for (const test::Fault& F : test::FaultsOf(Written, 2)) ...  // one fault each
//   test::RipEntries Listed = test::RipOf(Split);
//   Bytes Short = test::WithRip(Split, {Listed[0], Listed[1], Listed.back()}); // damage
//   Bytes Footless = test::WithoutFooter(Split, {Listed[0], Listed[1]});       // damage
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/LoopingMovies.h"

namespace vevido {
namespace test {

namespace relaid {

// Fields of a partition pack's value, by their place in it.
const std::size_t KAGSize = 4, ThisPartition = 8, PreviousPartition = 16, FooterPartition = 24, IndexByteCount = 40,
                  IndexSID = 48, BodyOffset = 52, BodySID = 60;

// The movie cut where the layouts change it.
struct Parts {
    Bytes Head;             // the header partition, the body pack and the fill after it
    std::size_t BodyAt = 0; // where the body pack starts
    std::size_t PackValue = 0; // where a pack's value starts, from its key
    std::size_t PackSize = 0;  // the body pack's KLV, without the fill after it
    Bytes Essence;          // the body's essence: every frame's elements and their fill
    std::vector<std::size_t> Frames; // where each frame starts in the essence
    Bytes Footer;           // the footer partition, up to the random index pack
    Bytes RipKey;
    bool Ok = false;

    explicit Parts(const Bytes& Movie)
    {
        using looping::IsPack;
        const std::vector<TopKLV> Items = ParseKLVs(Movie);
        std::size_t Body = 0, Footer = 0, Rip = 0, Bodies = 0;
        for (std::size_t i = 0; i < Items.size(); ++i) {
            if (IsPack(Items[i].Key, 0x03)) {
                Body = i;
                ++Bodies;
            }
            if (IsPack(Items[i].Key, 0x04) && Footer == 0) Footer = i;
            if (IsPack(Items[i].Key, 0x11)) Rip = i;
        }
        // The body pack, its fill, then the first element.
        if (Items.empty() || !IsPack(Items[0].Key, 0x02) || Bodies != 1 || Body + 2 >= Footer ||
            Rip + 1 != Items.size() || !looping::IsFill(Items[Body + 1].Key))
            return;
        BodyAt = static_cast<std::size_t>(Items[Body].Offset);
        PackValue = Items[Body].ValueAt - BodyAt;
        PackSize = static_cast<std::size_t>(Items[Body + 1].Offset) - BodyAt;
        const std::size_t From = static_cast<std::size_t>(Items[Body + 2].Offset);
        const std::size_t To = static_cast<std::size_t>(Items[Footer].Offset);
        Head.assign(Movie.begin(), Movie.begin() + From);
        Essence.assign(Movie.begin() + From, Movie.begin() + To);
        this->Footer.assign(Movie.begin() + To, Movie.begin() + Items[Rip].Offset);
        RipKey = Items[Rip].Key;
        for (std::size_t i = Body + 2; i < Footer; ++i)
            if (Items[i].Key == Items[Body + 2].Key) Frames.push_back(static_cast<std::size_t>(Items[i].Offset) - From);
        Ok = true;
    }

    // What the packs added say of the stream, and whether the random index
    // pack lists them.
    enum class Offsets {
        InEssence, // the place in the new essence: the stream as a writer counts it
        InBody,    // where the essence after the pack and its fill lies, from the body's first essence byte
        Zero,
    };

    // A movie of Essence in place of the body's, with a copy of the body
    // pack (and the fill after it) before each of Packs (places in Essence,
    // ascending): each names its place, the pack before it and its stream
    // position.
    Bytes Assembled(const Bytes& NewEssence, const std::vector<std::size_t>& Packs,
                    Offsets Stream = Offsets::InEssence, bool Listed = true) const
    {
        Bytes Out = Head;
        const Bytes PackAndFill(Head.begin() + static_cast<std::ptrdiff_t>(BodyAt), Head.end());
        const UInt32 SID = static_cast<UInt32>(FieldAt(Head, BodyAt + PackValue + BodySID, 4));
        std::vector<std::pair<UInt32, UInt64>> Partitions = {{0, 0}, {SID, BodyAt}};
        std::size_t Previous = BodyAt, From = 0;
        for (std::size_t At : Packs) {
            Out.insert(Out.end(), NewEssence.begin() + static_cast<std::ptrdiff_t>(From),
                       NewEssence.begin() + static_cast<std::ptrdiff_t>(At));
            From = At;
            const std::size_t Pack = Out.size();
            Out.Add(PackAndFill);
            SetFieldAt(Out, Pack + PackValue + ThisPartition, Pack);
            SetFieldAt(Out, Pack + PackValue + PreviousPartition, Previous);
            const std::size_t Offset = Stream == Offsets::InEssence ? At
                                       : Stream == Offsets::InBody  ? Out.size() - Head.size()
                                                                    : 0;
            SetFieldAt(Out, Pack + PackValue + BodyOffset, Offset);
            if (Listed) Partitions.push_back({SID, Pack});
            Previous = Pack;
        }
        Out.insert(Out.end(), NewEssence.begin() + static_cast<std::ptrdiff_t>(From), NewEssence.end());

        const std::size_t FooterAt = Out.size();
        Out.Add(Footer);
        SetFieldAt(Out, FooterAt + PackValue + ThisPartition, FooterAt);
        SetFieldAt(Out, FooterAt + PackValue + PreviousPartition, Previous);
        SetFieldAt(Out, FooterAt + PackValue + FooterPartition, FooterAt);
        // The header and body packs name the footer only when they did.
        for (std::size_t Pack : {std::size_t(0), BodyAt})
            if (FieldAt(Out, Pack + PackValue + FooterPartition) != 0) SetFieldAt(Out, Pack + PackValue + FooterPartition, FooterAt);
        Partitions.push_back({0, FooterAt});

        Out.Add(RipKey).BER(12 * Partitions.size() + 4, 4);
        for (const auto& P : Partitions) Out.U32(P.first).U64(P.second);
        return Out.U32(12 * Partitions.size() + 24);
    }
};

// Sets the stream offset of every index entry in a partition's bytes to
// 0; false when there is none.
inline bool StillIndex(Bytes& Partition)
{
    const MovieFrames Index(Partition);
    for (const MovieFrames::Entry& E : Index.Entries) SetFieldAt(Partition, E.StreamOffsetAt, 0);
    return !Index.Entries.empty();
}

// Sets the stream offset of frame f's index entries (in every segment
// that holds one) to Offsets[f], for each f that Offsets holds; false
// when a frame has no entry.
inline bool SetIndex(Bytes& Movie, const std::vector<std::size_t>& Offsets)
{
    const MovieFrames Index(Movie);
    std::vector<bool> Set(Offsets.size());
    for (const MovieFrames::Entry& E : Index.Entries) {
        if (E.Frame < 0 || static_cast<std::size_t>(E.Frame) >= Offsets.size()) continue;
        SetFieldAt(Movie, E.StreamOffsetAt, Offsets[static_cast<std::size_t>(E.Frame)]);
        Set[static_cast<std::size_t>(E.Frame)] = true;
    }
    for (bool b : Set)
        if (!b) return false;
    return true;
}

} // namespace relaid

// A random index pack's entries: BodySID and the place of a pack.
typedef std::vector<std::pair<UInt32, UInt64>> RipEntries;

// The entries of the random index pack that ends a movie; empty when it
// ends with none.
inline RipEntries RipOf(const Bytes& Movie)
{
    const std::vector<TopKLV> Items = ParseKLVs(Movie);
    RipEntries Result;
    if (Items.empty() || !looping::IsPack(Items.back().Key, 0x11)) return Result;
    const TopKLV& Rip = Items.back();
    for (std::size_t e = 0; 12 * e + 16 <= Rip.Length && Rip.ValueAt + 12 * e + 12 <= Movie.size(); ++e)
        Result.push_back(
            {static_cast<UInt32>(FieldAt(Movie, Rip.ValueAt + 12 * e, 4)), FieldAt(Movie, Rip.ValueAt + 12 * e + 4)});
    return Result;
}

// The movie with its random index pack listing Entries in its place;
// empty when it ends with none.
inline Bytes WithRip(const Bytes& Movie, const RipEntries& Entries)
{
    const std::vector<TopKLV> Items = ParseKLVs(Movie);
    if (Items.empty() || !looping::IsPack(Items.back().Key, 0x11)) return Bytes();
    Bytes Out(Movie.begin(), Movie.begin() + Items.back().Offset);
    Out.Add(Items.back().Key).BER(12 * Entries.size() + 4, 4);
    for (const auto& E : Entries) Out.U32(E.first).U64(E.second);
    return Out.U32(12 * Entries.size() + 24);
}

// The movie without its footer partition: the body's essence, then a
// random index pack listing Entries, as a writer that writes the pack and
// no footer leaves it. Empty when the movie is not laid out so.
inline Bytes WithoutFooter(const Bytes& Movie, const RipEntries& Entries)
{
    const relaid::Parts P(Movie);
    if (!P.Ok) return Bytes();
    Bytes Out = P.Head;
    Out.Add(P.Essence).Add(P.RipKey).BER(12 * Entries.size() + 4, 4);
    for (const auto& E : Entries) Out.U32(E.first).U64(E.second);
    return Out.U32(12 * Entries.size() + 24);
}

// A body partition pack before every frame, as a writer that starts a
// partition at every frame lays it out: each pack a copy of the body's
// first (with the fill after it, which keeps the frames on their grid),
// naming its place, the pack before it and the frame's stream position;
// the footer naming the last. Every frame and sound sample reads as in the
// movie given.
inline Bytes PackPerFrame(const Bytes& Movie)
{
    const relaid::Parts P(Movie);
    if (!P.Ok || P.Frames.empty()) return Bytes();
    return P.Assembled(P.Essence, std::vector<std::size_t>(P.Frames.begin() + 1, P.Frames.end()));
}

// Every index entry at stream offset 0, and the body made of the first
// frame's first element, then Fills fill items, then the first sound
// element (item type 0x16), each element with the fill after it. Read as
// the index says, every frame is that first element with the sound after
// all the fill.
inline Bytes StandingIndex(const Bytes& Movie, std::size_t Fills)
{
    relaid::Parts P(Movie);
    if (!P.Ok || !relaid::StillIndex(P.Footer)) return Bytes();
    const std::vector<TopKLV> Items = ParseKLVs(P.Essence);
    std::size_t Sound = 0;
    while (Sound < Items.size() && !looping::IsSoundElement(Items[Sound].Key)) ++Sound;
    if (Items.empty() || Sound == Items.size()) return Bytes();
    // The element at Items[i] and the fill after it.
    auto Whole = [&](std::size_t i) {
        const auto From = P.Essence.begin() + Items[i].Offset;
        while (++i < Items.size() && looping::IsFill(Items[i].Key)) {}
        return Bytes(From, i < Items.size() ? P.Essence.begin() + Items[i].Offset : P.Essence.end());
    };

    Bytes Essence = Whole(0);
    for (std::size_t f = 0; f < Fills; ++f) Essence.Add(looping::Item(looping::FillKey, 20));
    return P.Assembled(Essence.Add(Whole(Sound)), {});
}

// The element (as ElementOf or ParseKLVs gives it) in KLVs of its key,
// each with a 4-byte BER length, holding the first bytes of its value in
// turn, Sizes[i] bytes each (no more than it holds); where Fill is given, a
// fill item of Fill bytes in all (20 at least) stands before piece
// FillBefore (after the last where that is Sizes.size()). Items for
// ElementReplaced or looping::Replaced: sound written in pieces, with fill
// among them.
inline Bytes InPieces(const TopKLV& Element, const std::vector<std::size_t>& Sizes, std::size_t FillBefore = 0,
                      std::size_t Fill = 0)
{
    Bytes Pieces;
    std::size_t From = 0;
    for (std::size_t i = 0; i <= Sizes.size(); ++i) {
        if (Fill > 0 && i == FillBefore) Pieces.Add(looping::Item(looping::FillKey, Fill));
        if (i == Sizes.size()) break;
        Pieces.Add(Element.Key).BER(Sizes[i], 4).Raw(Element.Value.data() + From, Sizes[i]);
        From += Sizes[i];
    }
    return Pieces;
}

// The element (as ElementOf gives it) in two KLVs of its key, each with a
// 4-byte BER length: the first holds First bytes of its value, the second
// the rest. Items for ElementReplaced: sound written in pieces.
inline Bytes InTwoPieces(const TopKLV& Element, std::size_t First)
{
    return InPieces(Element, {First, Element.Value.size() - First});
}

// The sound written past the last picture (the element after frame Last's
// sound element, as GStreamer writes it) laid out anew in its own bytes:
// a fill item, then as many of its first samples (of Sample bytes) as the
// rest holds; or (Between) its first sample, a fill item, then as many of
// the next. Every other byte stays: the same frames, the sound after them
// passing over fill. Empty where no element follows or it is too short.
inline Bytes FillInSoundAfter(const Bytes& Movie, std::size_t Last, std::size_t Sample, bool Between)
{
    const TopKLV Sound = ElementOf(Movie, Last, SoundItem);
    if (Sound.Offset < 0 || Sample == 0) return Bytes();
    const std::size_t At = Sound.ValueAt + static_cast<std::size_t>(Sound.Length);
    const std::vector<TopKLV> Items = ParseKLVs(Bytes(Movie.begin() + static_cast<std::ptrdiff_t>(At), Movie.end()));
    if (Items.empty() || !looping::IsSoundElement(Items[0].Key)) return Bytes();
    const TopKLV& After = Items[0];
    const std::size_t Size = After.ValueAt + static_cast<std::size_t>(After.Length);
    // Each piece's key and 4-byte length, and the fill's, take 20 bytes.
    const std::size_t First = Between ? Sample : 0, Heads = Between ? 60 : 40;
    if (Size < Heads + First + Sample) return Bytes();
    const std::size_t Room = Size - Heads - First, Rest = Room / Sample * Sample;
    if (After.Value.size() < First + Rest) return Bytes();
    const Bytes Laid =
        Between ? InPieces(After, {First, Rest}, 1, 20 + Room - Rest) : InPieces(After, {Rest}, 0, 20 + Room - Rest);
    return looping::Replaced(Movie, Int64(At), Int64(At + Size), Laid);
}

// Every sound track's samples cut anew, as a writer that cuts frame k's
// sound at the floor of its ideal place does (GStreamer), where the movie
// given cuts at the rounded one (the slots of ours and ffmpeg's): of each
// track's samples, in file order, its k-th element holds those from
// floor(k x Share) to floor((k + 1) x Share), Share = Numerator /
// Denominator samples a frame, and its last element the rest. Each element
// keeps its place, the fill after it taking up the difference: no other
// item moves, and the index still places every frame and element. Sample:
// the bytes of one sample of every channel of a track. Empty where an
// element has no fill after it with room, or its track's bytes hold no
// whole number of samples.
inline Bytes SoundCutAtFloors(const Bytes& Movie, std::size_t Sample, UInt64 Numerator, UInt64 Denominator)
{
    const std::vector<TopKLV> Items = ParseKLVs(Movie);
    std::map<UInt32, std::vector<std::size_t>> Tracks; // each sound track's elements, in order
    for (std::size_t i = 0; i < Items.size(); ++i) {
        if (!looping::IsSoundElement(Items[i].Key)) continue;
        if (i + 1 == Items.size() || !looping::IsFill(Items[i + 1].Key)) return Bytes();
        Tracks[static_cast<UInt32>(FieldAt(Movie, static_cast<std::size_t>(Items[i].Offset) + 12, 4))].push_back(i);
    }
    if (Tracks.empty() || Sample == 0 || Denominator == 0) return Bytes();
    Bytes Result = Movie;
    for (const auto& Track : Tracks) {
        Bytes Samples;
        for (const std::size_t i : Track.second) Samples.Add(Items[i].Value);
        if (Samples.size() % Sample != 0) return Bytes();
        const UInt64 Held = Samples.size() / Sample;
        auto Before = [&](std::size_t k) {
            return k == Track.second.size() ? Held : std::min<UInt64>(Held, k * Numerator / Denominator);
        };
        for (std::size_t k = 0; k < Track.second.size(); ++k) {
            const TopKLV& Element = Items[Track.second[k]];
            const TopKLV& Fill = Items[Track.second[k] + 1];
            const std::size_t From = static_cast<std::size_t>(Element.Offset);
            const std::size_t To = Fill.ValueAt + static_cast<std::size_t>(Fill.Length);
            const std::size_t Value = static_cast<std::size_t>((Before(k + 1) - Before(k)) * Sample);
            if (To > Movie.size() || To - From < Value + 40) return Bytes();
            Bytes Laid(Element.Key);
            Laid.BER(Value, 4).Raw(Samples.data() + Before(k) * Sample, Value);
            Laid.Add(Fill.Key).BER(To - From - Value - 40, 4).Zeros(To - From - Value - 40);
            std::copy(Laid.begin(), Laid.end(), Result.begin() + static_cast<std::ptrdiff_t>(From));
        }
    }
    return Result;
}

// Frame f's picture element and the sound element right after it (no fill
// between them) swapped in place: its sound first, the package's place and
// size kept. For movies whose index entries give no slice offsets (a
// frame's elements one slice, as GStreamer writes them): the index still
// says where every frame lies. Empty where the movie is not laid out so.
inline Bytes SoundBeforeItsPicture(const Bytes& Movie, std::size_t Frame)
{
    const TopKLV Picture = ElementOf(Movie, Frame, PictureItem), Sound = ElementOf(Movie, Frame, SoundItem);
    if (Picture.Offset < 0 || Sound.Offset < 0) return Bytes();
    const std::size_t PictureEnd = Picture.ValueAt + static_cast<std::size_t>(Picture.Length);
    const std::size_t SoundEnd = Sound.ValueAt + static_cast<std::size_t>(Sound.Length);
    if (static_cast<std::size_t>(Sound.Offset) != PictureEnd || SoundEnd > Movie.size()) return Bytes();
    for (const MovieFrames::Entry& E : MovieFrames(Movie).Entries)
        if (E.Slices != 0) return Bytes();
    Bytes Laid(Movie.begin() + Sound.Offset, Movie.begin() + static_cast<std::ptrdiff_t>(SoundEnd));
    Laid.insert(Laid.end(), Movie.begin() + Picture.Offset, Movie.begin() + static_cast<std::ptrdiff_t>(PictureEnd));
    return looping::Replaced(Movie, Picture.Offset, static_cast<Int64>(SoundEnd), Laid);
}

// The element (as ElementOf gives it) with a BER length of Size bytes in
// all (0x80 + Size - 1, then Size - 1 bytes), as writers that use another
// size of length field write it. Items for ElementReplaced.
inline Bytes WithLengthOfSize(const TopKLV& Element, int Size)
{
    Bytes Item(Element.Key);
    return Item.BER(Element.Length, Size).Add(Element.Value);
}

// Frame f's element of that item type (its KLV, and with Fill the fill
// items after it) replaced by Items (whole KLVs, as other writers or
// damage leave them): the frames after it move, their index entries with
// them. With the element's key and values of a length other than the
// frame's slot, a sound element holds another count of samples; with two
// KLVs of its key, it is written in two pieces; with none and Fill, the
// frame has no such element, and the elements after it keep their place
// on the grid.
inline Bytes ElementReplaced(const Bytes& Movie, std::size_t Frame, UInt8 Item, const Bytes& Items, bool Fill = false)
{
    const relaid::Parts P(Movie);
    if (!P.Ok || Frame >= P.Frames.size()) return Bytes();
    const std::size_t From = P.Frames[Frame];
    const std::size_t To = Frame + 1 < P.Frames.size() ? P.Frames[Frame + 1] : P.Essence.size();
    const Bytes Package(P.Essence.begin() + static_cast<std::ptrdiff_t>(From),
                        P.Essence.begin() + static_cast<std::ptrdiff_t>(To));
    for (const TopKLV& K : ParseKLVs(Package)) {
        static const UInt8 Element[12] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01};
        if (std::memcmp(K.Key.data(), Element, 12) != 0 || K.Key[12] != Item) continue;
        const std::size_t At = From + static_cast<std::size_t>(K.Offset);
        std::size_t End = From + K.ValueAt + static_cast<std::size_t>(K.Length);
        if (End > To) return Bytes();
        for (const TopKLV& After : ParseKLVs(Package))
            if (Fill && From + static_cast<std::size_t>(After.Offset) == End && looping::IsFill(After.Key))
                End = From + After.ValueAt + static_cast<std::size_t>(After.Length);
        if (End > To) return Bytes();
        Bytes Essence(P.Essence.begin(), P.Essence.begin() + static_cast<std::ptrdiff_t>(At));
        Essence.Add(Items).insert(Essence.end(), P.Essence.begin() + static_cast<std::ptrdiff_t>(End), P.Essence.end());
        std::vector<std::size_t> Offsets = P.Frames;
        for (std::size_t f = Frame + 1; f < Offsets.size(); ++f) Offsets[f] = Offsets[f] - (End - At) + Items.size();
        Bytes Out = P.Assembled(Essence, {});
        return relaid::SetIndex(Out, Offsets) ? Out : Bytes();
    }
    return Bytes();
}

// The body's essence without its fill items, as a writer that aligns
// nothing to a grid lays it out: each element right after the one before.
// Every index entry's stream offset and slice offsets move with the
// elements they name (entries of slice offsets alone: no position table).
inline Bytes WithoutFill(const Bytes& Movie)
{
    const relaid::Parts P(Movie);
    if (!P.Ok) return Bytes();
    Bytes Essence;
    std::map<UInt64, std::size_t> Moved; // each element's place, before and after
    for (const TopKLV& K : ParseKLVs(P.Essence)) {
        if (looping::IsFill(K.Key)) continue;
        const std::size_t From = static_cast<std::size_t>(K.Offset), To = K.ValueAt + static_cast<std::size_t>(K.Length);
        if (To > P.Essence.size()) return Bytes();
        Moved[From] = Essence.size();
        Essence.insert(Essence.end(), P.Essence.begin() + static_cast<std::ptrdiff_t>(From),
                       P.Essence.begin() + static_cast<std::ptrdiff_t>(To));
    }
    auto NewPlace = [&](UInt64 Old, std::size_t& New) {
        auto Found = Moved.find(Old);
        if (Found == Moved.end()) return false;
        New = Found->second;
        return true;
    };
    Bytes Out = P.Assembled(Essence, {});
    const MovieFrames Index(Out);
    for (const MovieFrames::Entry& E : Index.Entries) {
        const UInt64 Stream = FieldAt(Out, E.StreamOffsetAt);
        std::size_t Start, Element;
        if (!NewPlace(Stream, Start)) return Bytes();
        SetFieldAt(Out, E.StreamOffsetAt, Start);
        for (std::size_t s = 0; s < E.Slices; ++s) {
            const std::size_t At = E.StreamOffsetAt + 8 + 4 * s;
            if (!NewPlace(Stream + FieldAt(Out, At, 4), Element)) return Bytes();
            SetFieldAt(Out, At, Element - Start, 4);
        }
    }
    return Out;
}

// Each content package's elements in another order: its sound element
// (item type 0x16), with the fill after it, before its picture, the
// package's place and size unchanged, and the index saying so: each
// entry's slice offset is where the picture now starts (the delta entries
// name the package's elements in the order they come). The Generic
// Container puts picture before sound; files that break the rule read the
// same.
inline Bytes SoundFirst(const Bytes& Movie)
{
    const relaid::Parts P(Movie);
    const MovieFrames Index(Movie);
    if (!P.Ok || P.Frames.empty() || Index.Entries.size() != P.Frames.size()) return Bytes();
    Bytes Essence;
    std::vector<std::size_t> SoundBytes;
    for (std::size_t f = 0; f < P.Frames.size(); ++f) {
        const std::size_t To = f + 1 < P.Frames.size() ? P.Frames[f + 1] : P.Essence.size();
        const Bytes Package(P.Essence.begin() + static_cast<std::ptrdiff_t>(P.Frames[f]),
                            P.Essence.begin() + static_cast<std::ptrdiff_t>(To));
        std::size_t Sound = 0;
        for (const TopKLV& K : ParseKLVs(Package))
            if (looping::IsSoundElement(K.Key)) Sound = static_cast<std::size_t>(K.Offset);
        if (Sound == 0) return Bytes();
        Essence.insert(Essence.end(), Package.begin() + static_cast<std::ptrdiff_t>(Sound), Package.end());
        Essence.insert(Essence.end(), Package.begin(), Package.begin() + static_cast<std::ptrdiff_t>(Sound));
        SoundBytes.push_back(Package.size() - Sound);
    }
    Bytes Result = Movie;
    std::copy(Essence.begin(), Essence.end(), Result.begin() + static_cast<std::ptrdiff_t>(P.Head.size()));
    for (const MovieFrames::Entry& E : Index.Entries) {
        if (E.Frame < 0 || static_cast<std::size_t>(E.Frame) >= SoundBytes.size() || E.Slices != 1) return Bytes();
        SetFieldAt(Result, E.StreamOffsetAt + 8, SoundBytes[static_cast<std::size_t>(E.Frame)], 4);
    }
    return Result;
}

// The elements of each frame Which picks (each element with the fill
// after it) put in the order Order gives for their count: Order(n)[i] is
// the place, in the package as written, of the element that comes i-th.
// Every package keeps its place and size, and the index its entries, whose
// slice offsets say where the package's second and later elements now
// start (each element of the movies written is a slice of its own).
inline Bytes ElementsReordered(const Bytes& Movie, bool (*Which)(std::size_t Frame),
                               std::vector<std::size_t> (*Order)(std::size_t Count))
{
    const relaid::Parts P(Movie);
    const MovieFrames Index(Movie);
    if (!P.Ok || P.Frames.empty()) return Bytes();
    Bytes Result = Movie;
    for (std::size_t f = 0; f < P.Frames.size(); ++f) {
        if (!Which(f)) continue;
        const std::size_t To = f + 1 < P.Frames.size() ? P.Frames[f + 1] : P.Essence.size();
        const Bytes Package(P.Essence.begin() + static_cast<std::ptrdiff_t>(P.Frames[f]),
                            P.Essence.begin() + static_cast<std::ptrdiff_t>(To));
        std::vector<std::size_t> Starts;
        for (const TopKLV& K : ParseKLVs(Package))
            if (!looping::IsFill(K.Key)) Starts.push_back(static_cast<std::size_t>(K.Offset));
        if (Starts.empty() || Starts.front() != 0) return Bytes();
        const std::vector<std::size_t> Places = Order(Starts.size());
        if (Places.size() != Starts.size()) return Bytes();
        Bytes Reordered;
        std::vector<std::size_t> NewStarts;
        for (std::size_t Place : Places) {
            if (Place >= Starts.size()) return Bytes();
            const std::size_t End = Place + 1 < Starts.size() ? Starts[Place + 1] : Package.size();
            NewStarts.push_back(Reordered.size());
            Reordered.insert(Reordered.end(), Package.begin() + static_cast<std::ptrdiff_t>(Starts[Place]),
                             Package.begin() + static_cast<std::ptrdiff_t>(End));
        }
        std::copy(Reordered.begin(), Reordered.end(),
                  Result.begin() + static_cast<std::ptrdiff_t>(P.Head.size() + P.Frames[f]));
        for (const MovieFrames::Entry& E : Index.Entries) {
            if (E.Frame != static_cast<Int64>(f)) continue;
            if (E.Slices + 1 != NewStarts.size()) return Bytes();
            for (std::size_t s = 0; s < E.Slices; ++s)
                SetFieldAt(Result, E.StreamOffsetAt + 8 + 4 * s, NewStarts[s + 1], 4);
        }
    }
    return Result;
}

// A system item before each frame's first element, each of Units[f %
// Units.size()] times the body's KAG in all, 20 bytes or more (so that the
// elements keep their places on its grid), each frame's entry at its item,
// as a writer that starts its content packages with one lays them out. The
// index gives the system items no delta entry, as a writer may: the
// picture is element 0, at the start of slice 1 (after the system item,
// whose size varies), and the sound element 1, in slice 1 too, the bytes
// of the picture and the fill after it on. Every frame and sound sample
// reads as in the movie given. For movies whose entries give one slice
// offset, the same in every entry (pictures of one size), and two delta
// entries; empty where the movie is not laid out so.
inline Bytes SystemItemBeforeEveryFrame(const Bytes& Movie, const std::vector<std::size_t>& Units)
{
    static const UInt8 SystemItemKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                            0x0d, 0x01, 0x03, 0x01, 0x14, 0x02, 0x01, 0x00};
    const relaid::Parts P(Movie);
    const MovieFrames Index(Movie);
    if (!P.Ok || P.Frames.empty() || Units.empty() || Index.Entries.size() != P.Frames.size() ||
        Index.Deltas.size() != 2)
        return Bytes();
    // Where each frame's sound starts, past its picture and the fill after it.
    const UInt64 Sound = FieldAt(Movie, Index.Entries[0].StreamOffsetAt + 8, 4);
    for (const MovieFrames::Entry& E : Index.Entries)
        if (E.Slices != 1 || FieldAt(Movie, E.StreamOffsetAt + 8, 4) != Sound) return Bytes();
    const std::size_t KAG = static_cast<std::size_t>(FieldAt(Movie, P.BodyAt + P.PackValue + relaid::KAGSize, 4));
    Bytes Essence;
    std::vector<std::size_t> Offsets, Sizes;
    for (std::size_t f = 0; f < P.Frames.size(); ++f) {
        const std::size_t Size = Units[f % Units.size()] * KAG;
        if (Size < 20 || (Size - 20) >> 24 != 0) return Bytes();
        Offsets.push_back(Essence.size());
        Sizes.push_back(Size);
        Essence.Raw(SystemItemKey, 16).BER(Size - 20, 4).Add(Bytes(Size - 20));
        const std::size_t To = f + 1 < P.Frames.size() ? P.Frames[f + 1] : P.Essence.size();
        Essence.insert(Essence.end(), P.Essence.begin() + static_cast<std::ptrdiff_t>(P.Frames[f]),
                       P.Essence.begin() + static_cast<std::ptrdiff_t>(To));
    }
    Bytes Out = P.Assembled(Essence, {});
    if (!relaid::SetIndex(Out, Offsets)) return Bytes();
    const MovieFrames Laid(Out);
    for (const MovieFrames::Entry& E : Laid.Entries) {
        if (E.Frame < 0 || static_cast<std::size_t>(E.Frame) >= Sizes.size()) return Bytes();
        SetFieldAt(Out, E.StreamOffsetAt + 8, Sizes[static_cast<std::size_t>(E.Frame)], 4);
    }
    // Each delta entry: PosTableIndex, Slice, ElementDelta.
    for (const MovieFrames::Delta& D : Laid.Deltas) {
        Out[D.At + 1] = 1;
        SetFieldAt(Out, D.At + 2, D.SubItem == 0 ? 0 : Sound, 4);
    }
    return Out;
}

// Frames 1 to F-2 hold no elements: frame 0's elements, then for each of
// them a body partition pack (with the fill after it) that the random
// index pack does not list and that has no essence of its own (its fill,
// then the next pack), then the last frame's elements. Frame 1's index
// entry points at the fill that ends frame 0, each later one at the fill
// after the pack before it, the last at its elements, as positions from
// the body's first essence byte. Each pack's BodyOffset is where the
// essence after it lies, counted so (InBody); or where the stream has
// reached without the packs (InEssence: the last frame's first byte, as a
// writer counts); or 0.
inline Bytes FillThenPack(const Bytes& Movie, relaid::Parts::Offsets Offsets = relaid::Parts::Offsets::InBody)
{
    const relaid::Parts P(Movie);
    const std::size_t F = P.Frames.size();
    if (!P.Ok || F < 3) return Bytes();
    const Bytes First(P.Essence.begin() + static_cast<std::ptrdiff_t>(P.Frames[0]),
                      P.Essence.begin() + static_cast<std::ptrdiff_t>(P.Frames[1]));
    const std::vector<TopKLV> Items = ParseKLVs(First);
    if (Items.empty() || !looping::IsFill(Items.back().Key)) return Bytes();
    Bytes Essence = First;
    Essence.insert(Essence.end(), P.Essence.begin() + static_cast<std::ptrdiff_t>(P.Frames[F - 1]), P.Essence.end());
    Bytes Out = P.Assembled(Essence, std::vector<std::size_t>(F - 2, First.size()), Offsets, false);

    const std::size_t Packed = P.Head.size() - P.BodyAt; // a pack and its fill
    std::vector<std::size_t> Entries(F, 0);
    Entries[1] = static_cast<std::size_t>(Items.back().Offset);
    for (std::size_t f = 2; f + 1 < F; ++f) Entries[f] = First.size() + (f - 2) * Packed + P.PackSize;
    Entries[F - 1] = First.size() + (F - 2) * Packed;
    return relaid::SetIndex(Out, Entries) ? Out : Bytes();
}

// The random index pack lists, besides the movie's partitions, Entries
// more of the body's stream, Step bytes apart from where the body's
// essence starts: places where no partition pack stands. Nothing else
// changes. Empty when the body holds too few bytes for them.
inline Bytes RipListingPlacesInTheBody(const Bytes& Movie, std::size_t Entries, std::size_t Step = 1)
{
    const relaid::Parts P(Movie);
    if (!P.Ok || Step == 0 || (Entries > 0 && P.Essence.size() / Step < Entries)) return Bytes();
    const UInt32 SID = static_cast<UInt32>(FieldAt(P.Head, P.BodyAt + P.PackValue + relaid::BodySID, 4));
    const std::size_t Essence = P.Head.size(), FooterAt = Essence + P.Essence.size();
    Bytes Out(Movie.begin(), Movie.begin() + static_cast<std::ptrdiff_t>(FooterAt + P.Footer.size()));
    const std::size_t Count = 3 + Entries;
    Out.Add(P.RipKey).BER(12 * Count + 4, 4);
    Out.U32(0).U64(0).U32(SID).U64(P.BodyAt);
    for (std::size_t e = 0; e < Entries; ++e) Out.U32(SID).U64(Essence + e * Step);
    Out.U32(0).U64(FooterAt);
    return Out.U32(12 * Count + 24);
}

// The header partition pack made closed and complete, naming the footer,
// as a writer that rewrites its header when it ends leaves it (the header
// metadata stays as written, its durations unknown). Empty when the movie
// has no footer.
inline Bytes HeaderClosed(const Bytes& Movie)
{
    const std::vector<TopKLV> Items = ParseKLVs(Movie);
    Bytes Result = Movie;
    for (const TopKLV& Item : Items) {
        if (!looping::IsPack(Item.Key, 0x04)) continue;
        Result[14] = 0x04;
        SetFieldAt(Result, Items.front().ValueAt + relaid::FooterPartition, static_cast<UInt64>(Item.Offset));
        return Result;
    }
    return Bytes();
}

// The header partition made closed and complete, holding the footer's
// header metadata (which names the movie's durations) in place of its
// own, and naming no footer (FooterPartition 0), as a writer that
// rewrites its header when it ends but leaves that field may leave it.
// The partitions after the header move, their packs and the random index
// pack saying so.
inline Bytes HeaderClosedNamingNoFooter(const Bytes& Movie)
{
    relaid::Parts P(Movie);
    if (!P.Ok) return Bytes();
    const std::vector<TopKLV> Footer = ParseKLVs(P.Footer), Head = ParseKLVs(P.Head);
    if (Footer.size() < 3 || !looping::IsPack(Footer[0].Key, 0x04) || !looping::IsFill(Footer[1].Key) ||
        Head.size() < 3 || !looping::IsPack(Head[0].Key, 0x02) || !looping::IsFill(Head[1].Key))
        return Bytes();
    const std::size_t From = static_cast<std::size_t>(Footer[2].Offset);
    const UInt64 Metadata = FieldAt(P.Footer, Footer[0].ValueAt + 32);
    if (From + Metadata > P.Footer.size()) return Bytes();
    Bytes NewHead(P.Head.begin(), P.Head.begin() + Head[2].Offset);
    NewHead.insert(NewHead.end(), P.Footer.begin() + static_cast<std::ptrdiff_t>(From),
                   P.Footer.begin() + static_cast<std::ptrdiff_t>(From + Metadata));
    const std::size_t BodyAt = NewHead.size();
    NewHead.insert(NewHead.end(), P.Head.begin() + static_cast<std::ptrdiff_t>(P.BodyAt), P.Head.end());
    NewHead[14] = 0x04;
    SetFieldAt(NewHead, Head[0].ValueAt + relaid::FooterPartition, 0);
    SetFieldAt(NewHead, Head[0].ValueAt + 32, Metadata); // HeaderByteCount
    SetFieldAt(NewHead, BodyAt + P.PackValue + relaid::ThisPartition, BodyAt);
    SetFieldAt(NewHead, BodyAt + P.PackValue + relaid::FooterPartition, 0);
    P.Head = NewHead;
    P.BodyAt = BodyAt;
    return P.Assembled(P.Essence, {});
}

// The footer partition without its copy of the header metadata, which a
// footer need not hold: its pack counts none, and its index follows the
// fill after the pack. The random index pack names the partitions where
// they stand.
inline Bytes FooterWithoutMetadata(const Bytes& Movie)
{
    relaid::Parts P(Movie);
    if (!P.Ok) return Bytes();
    const std::vector<TopKLV> Items = ParseKLVs(P.Footer);
    if (Items.size() < 3 || !looping::IsPack(Items[0].Key, 0x04) || !looping::IsFill(Items[1].Key)) return Bytes();
    const std::size_t Value = Items[0].ValueAt, Counted = static_cast<std::size_t>(Items[2].Offset);
    const UInt64 Header = FieldAt(P.Footer, Value + 32);
    if (Counted + Header > P.Footer.size()) return Bytes();
    Bytes Footer(P.Footer.begin(), P.Footer.begin() + static_cast<std::ptrdiff_t>(Counted));
    Footer.insert(Footer.end(), P.Footer.begin() + static_cast<std::ptrdiff_t>(Counted + Header), P.Footer.end());
    SetFieldAt(Footer, Value + 32, 0);
    P.Footer = Footer;
    return P.Assembled(P.Essence, {});
}

// A movie with one fault that its indexed read survives, named.
struct Fault {
    std::string Name;
    Bytes Movie; // empty where the movie is not laid out as the fault needs
};

// The faults of frame f of a movie whose frames hold their picture, then
// their sound, each element with fill after it: its picture's or sound's
// length 16 bytes long or short, a false item inside its picture (a key of
// the movie's sound or picture track and a length of 32, halfway in), its
// picture's or sound's key made a fill's, its sound in two elements
// (halves); and before it, frame 0's sound before its picture, and no
// sound in frames 0 and 1.
inline std::vector<Fault> FaultsOf(const Bytes& Movie, std::size_t Frame)
{
    const TopKLV Picture = ElementOf(Movie, Frame, PictureItem), Sound = ElementOf(Movie, Frame, SoundItem);
    if (Picture.Offset < 0 || Sound.Offset < 0 || Sound.Value.size() < 2) return {};
    auto First = [](std::size_t F) { return F == 0; };
    auto Reversed = [](std::size_t Count) {
        std::vector<std::size_t> Order;
        for (std::size_t i = Count; i-- > 0;) Order.push_back(i);
        return Order;
    };
    return {
        {"picture 16 bytes long", ElementLengthSetTo(Movie, Frame, PictureItem, Picture.Length + 16)},
        {"picture 16 bytes short", ElementLengthSetTo(Movie, Frame, PictureItem, Picture.Length - 16)},
        {"sound 16 bytes long", ElementLengthSetTo(Movie, Frame, SoundItem, Sound.Length + 16)},
        {"sound 16 bytes short", ElementLengthSetTo(Movie, Frame, SoundItem, Sound.Length - 16)},
        {"a false sound key inside the picture",
         KeyPlantedInside(Movie, Frame, PictureItem, static_cast<std::size_t>(Picture.Length / 2), Sound.Key.data(), 32)},
        {"a false picture key inside the picture",
         KeyPlantedInside(Movie, Frame, PictureItem, static_cast<std::size_t>(Picture.Length / 2), Picture.Key.data(), 32)},
        {"the picture's key a fill's", ElementFilledOut(Movie, Frame, PictureItem)},
        {"the sound's key a fill's", ElementFilledOut(Movie, Frame, SoundItem)},
        {"sound in two elements", ElementReplaced(Movie, Frame, SoundItem, InTwoPieces(Sound, Sound.Value.size() / 2))},
        {"frame 0's sound before its picture", ElementsReordered(Movie, First, Reversed)},
        {"no sound in frames 0 and 1",
         ElementReplaced(ElementReplaced(Movie, 0, SoundItem, Bytes(), true), 1, SoundItem, Bytes(), true)},
    };
}

} // namespace test
} // namespace vevido

// Movies of our own changed so that a body reader meets what no valid
// movie shows it: a partition pack that sends it back over what it has
// read or keeps it where it stands, a seek that lands on a pack, an item
// that runs to the end of the file. Each takes the bytes of a movie as the
// movie mapping writes it (content packages in a body partition, every
// element followed by KAG fill, then the footer partition and the random
// index pack) with a sound element (item type 0x16) in each of its last
// two frames, and returns the changed bytes, or empty bytes when the movie
// is not laid out so.
//
//   Bytes Looping = test::BodyPackNamingAnEarlierPlace(Written);
#pragma once

#include <cstring>
#include <vector>

#include "tests/support/Bytes.h"

namespace vevido {
namespace test {

namespace looping {

// A key no reader knows, one that begins as every SMPTE label does.
const UInt8 UnknownKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01,
                              0x0f, 0x7f, 0x7f, 0x7f, 0x01, 0x02, 0x03, 0x00};
const UInt8 FillKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                           0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

// A partition pack (Kind 0x02 header, 0x03 body, 0x04 footer) or the
// random index pack (0x11).
inline bool IsPack(const Bytes& Key, UInt8 Kind)
{
    static const UInt8 Head[6] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05};
    static const UInt8 Middle[5] = {0x0d, 0x01, 0x02, 0x01, 0x01};
    return std::memcmp(Key.data(), Head, 6) == 0 && std::memcmp(Key.data() + 8, Middle, 5) == 0 && Key[13] == Kind;
}

inline bool IsFill(const Bytes& Key)
{
    return std::memcmp(Key.data(), FillKey, 7) == 0 && std::memcmp(Key.data() + 8, FillKey + 8, 8) == 0;
}

inline bool IsSoundElement(const Bytes& Key)
{
    static const UInt8 Element[12] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01};
    return std::memcmp(Key.data(), Element, 12) == 0 && Key[12] == 0x16;
}

// A KLV with a 4-byte BER length and Size bytes in all.
inline Bytes Item(const UInt8* Key, std::size_t Size)
{
    Bytes Result;
    Result.Raw(Key, 16).BER(Size - 20, 4);
    return Result.Zeros(Size - 20);
}

// The movie's KLVs and the places the shapes need.
struct Layout {
    std::vector<TopKLV> Items;
    std::size_t Footer = 0;          // the footer pack
    std::size_t Rip = 0;             // the random index pack
    std::size_t Body = 0;            // the body pack before the last sound element
    std::vector<std::size_t> Sounds; // the last two sound elements, in file order
    bool Ok = false;

    explicit Layout(const Bytes& Movie) : Items(ParseKLVs(Movie))
    {
        bool HasBody = false;
        for (std::size_t i = 0; i < Items.size(); ++i) {
            const Bytes& Key = Items[i].Key;
            if (IsPack(Key, 0x04) && Footer == 0) Footer = i;
            if (IsPack(Key, 0x11)) Rip = i;
            if (Footer != 0) continue;
            if (IsPack(Key, 0x03)) {
                Body = i;
                HasBody = true;
            }
            if (IsSoundElement(Key) && i > 0 && IsFill(Items[i - 1].Key)) Sounds.push_back(i);
        }
        if (Sounds.size() > 2) Sounds.erase(Sounds.begin(), Sounds.end() - 2);
        Ok = HasBody && Footer != 0 && Rip > Footer && Sounds.size() == 2 && Body < Sounds.front();
    }

    // Where an element and the fill after it end: the next item that is no fill.
    Int64 EndOf(std::size_t Element) const
    {
        std::size_t i = Element + 1;
        while (i < Items.size() && IsFill(Items[i].Key)) ++i;
        return i < Items.size() ? Items[i].Offset : Items.back().Offset;
    }
    // Where the body's essence starts, stream offset 0: after the body pack
    // and the fill that follows it.
    Int64 EssenceStart() const
    {
        const std::size_t First = Body + 1;
        return IsFill(Items[First].Key) ? Items[First + 1].Offset : Items[First].Offset;
    }
    // The KLV bytes of item i.
    Bytes Whole(const Bytes& Movie, std::size_t i) const
    {
        const TopKLV& K = Items[i];
        return Bytes(Movie.begin() + K.Offset, Movie.begin() + static_cast<std::ptrdiff_t>(K.ValueAt + K.Length));
    }
    // The body pack's KLV with ThisPartition (8 bytes in at value byte 8)
    // set to This, and BodyOffset (at value byte 52) to BodyOffset when it
    // is not negative.
    Bytes BodyPack(const Bytes& Movie, Int64 This, Int64 BodyOffset = -1) const
    {
        Bytes Pack = Whole(Movie, Body);
        const std::size_t Value = Items[Body].ValueAt - static_cast<std::size_t>(Items[Body].Offset);
        SetFieldAt(Pack, Value + 8, static_cast<UInt64>(This));
        if (BodyOffset >= 0) SetFieldAt(Pack, Value + 52, static_cast<UInt64>(BodyOffset));
        return Pack;
    }
};

// Bytes From to To (exclusive) of Movie replaced by Content.
inline Bytes Replaced(const Bytes& Movie, Int64 From, Int64 To, const Bytes& Content)
{
    Bytes Result(Movie.begin(), Movie.begin() + From);
    Result.Add(Content);
    Result.insert(Result.end(), Movie.begin() + To, Movie.end());
    return Result;
}

} // namespace looping

// The last frame's sound element, and the fill after it, become two items
// of keys no reader knows and a copy of the body pack whose ThisPartition
// names the fill before those items. Followed, the pack sends the reader
// back to the first of them, for ever; the file keeps its size.
inline Bytes BodyPackNamingAnEarlierPlace(const Bytes& Movie)
{
    using namespace looping;
    const Layout L(Movie);
    if (!L.Ok) return Bytes();
    const std::size_t Sound = L.Sounds.back();
    const Int64 From = L.Items[Sound].Offset;
    const Int64 To = L.EndOf(Sound);
    const Bytes Pack = L.BodyPack(Movie, L.Items[Sound - 1].Offset);
    const std::size_t Room = static_cast<std::size_t>(To - From);
    if (Room < Pack.size() + 40 + 16) return Bytes();
    Bytes Content = Item(UnknownKey, 36);
    Content.Add(Item(UnknownKey, Room - Pack.size() - 36)).Add(Pack);
    return Replaced(Movie, From, To, Content);
}

// The last frame's sound element becomes an item of a key no reader knows
// (so that a frame's read goes on past it), and a copy of the footer pack
// stands after the footer partition, before the random index pack. Its
// ThisPartition names the footer's place, where the essence after that
// partition is the copy itself: followed, the pack keeps the reader where
// it stands.
inline Bytes FooterPackCopiedAfterTheFooter(const Bytes& Movie)
{
    using namespace looping;
    const Layout L(Movie);
    if (!L.Ok) return Bytes();
    Bytes Result = Movie;
    std::memcpy(Result.data() + L.Items[L.Sounds.back()].Offset, UnknownKey, 16);
    const Int64 RipAt = L.Items[L.Rip].Offset;
    return Replaced(Result, RipAt, RipAt, L.Whole(Movie, L.Footer));
}

// The sound elements of the last two frames become copies of the body pack,
// each followed by fill to where the element's fill ended, the first naming
// the second's place and the second the first's. Followed, the first
// finds no essence after the second and the read goes on to it; the second
// sends the reader back to the last frame's picture, for ever.
inline Bytes PacksNamingEachOther(const Bytes& Movie)
{
    using namespace looping;
    const Layout L(Movie);
    if (!L.Ok) return Bytes();
    const std::size_t First = L.Sounds.front(), Second = L.Sounds.back();
    const Int64 At[2] = {L.Items[First].Offset, L.Items[Second].Offset};
    const Int64 End[2] = {L.EndOf(First), L.EndOf(Second)};
    Bytes Result = Movie;
    for (int i = 1; i >= 0; --i) {
        Bytes Content = L.BodyPack(Movie, At[1 - i]);
        const std::size_t Room = static_cast<std::size_t>(End[i] - At[i]);
        if (Room < Content.size() + 20) return Bytes();
        Content.Add(Item(FillKey, Room - Content.size()));
        Result = Replaced(Result, At[i], End[i], Content);
    }
    return Result;
}

// The frame before the last stands behind a copy of the body pack put
// where the frame started: the pack names its own place and the frame's
// stream offset, the frame's two elements follow it, then fill to where
// the frame ended. The random index pack does not list the new partition,
// so a seek to that frame lands on its pack; the file keeps its size, and
// every other element its place and stream offset.
inline Bytes FrameBehindAPackTheRipOmits(const Bytes& Movie)
{
    using namespace looping;
    const Layout L(Movie);
    if (!L.Ok) return Bytes();
    const std::size_t Sound = L.Sounds.front();
    if (Sound < L.Body + 3 || !IsFill(L.Items[Sound - 1].Key) || IsFill(L.Items[Sound - 2].Key)) return Bytes();
    const std::size_t Picture = Sound - 2;
    const Int64 From = L.Items[Picture].Offset;
    const Int64 To = L.EndOf(Sound);
    Bytes Content = L.BodyPack(Movie, From, From - L.EssenceStart());
    Content.Add(L.Whole(Movie, Picture)).Add(L.Whole(Movie, Sound));
    const std::size_t Room = static_cast<std::size_t>(To - From);
    if (Room < Content.size() + 20) return Bytes();
    Content.Add(Item(FillKey, Room - Content.size()));
    return Replaced(Movie, From, To, Content);
}

// The last frame's sound element becomes an item of a key no reader knows
// whose length runs to the end of the file, over the footer partition and
// the random index pack: a read of the last frame steps over it to the end
// of the file, without the frame's sound.
inline Bytes LastSoundRunningToTheEnd(const Bytes& Movie)
{
    using namespace looping;
    const Layout L(Movie);
    if (!L.Ok) return Bytes();
    const TopKLV& Sound = L.Items[L.Sounds.back()];
    const std::size_t At = static_cast<std::size_t>(Sound.Offset);
    const UInt64 Length = Movie.size() - Sound.ValueAt;
    // A 4-byte BER length: 0x83 and three bytes.
    if (Sound.ValueAt != At + 20 || Movie[At + 16] != 0x83 || Length >> 24) return Bytes();
    Bytes Result = Movie;
    std::memcpy(Result.data() + At, UnknownKey, 16);
    SetFieldAt(Result, At + 17, Length, 3);
    return Result;
}

} // namespace test
} // namespace vevido

// Whether two movies written from the same frames and sound are the same
// file but for what is new at each writing: the IDs of the metadata (16-byte
// instance and generation IDs and references, 32-byte package IDs, batches
// of references) and its dates. A differing value counts as an ID only
// where each side's is an ID that side gives a set, a package or a
// generation, the two paired one to one by place throughout. Every other byte must agree: the same items
// at the same places, essence elements byte for byte. Movies cut short
// compare as far as they go, and must end at the same byte.
//
//   EXPECT_TRUE(vevido::test::SameMovieApartFromIdsAndDates(OneThread, FourThreads));
//
// Header only; the user links GoogleTest (every test does).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bytes.h"

namespace vevido {
namespace test {

namespace same_movie {

// A local set: tags and lengths of two bytes each.
inline bool IsLocalSet(const Bytes& Key)
{
    static const UInt8 Prefix[5] = {0x06, 0x0e, 0x2b, 0x34, 0x02};
    return Key.size() == 16 && std::memcmp(Key.data(), Prefix, 5) == 0 && Key[5] == 0x53;
}

// The local tags of the dates the writer stamps: the preface's and the
// identification's modification dates, the packages' creation and
// modification dates.
inline bool IsDateTag(unsigned Tag)
{
    return Tag == 0x3b02 || Tag == 0x3c06 || Tag == 0x4404 || Tag == 0x4405;
}

// The local tags of what names a set, a package or a generation: instance
// IDs, package IDs and the identification's generation ID.
inline bool IsIdTag(unsigned Tag)
{
    return Tag == 0x3c0a || Tag == 0x4401 || Tag == 0x3c09;
}

// The IDs two writings give their sets, packages and generations, paired
// by place: a differing 16- or 32-byte value is an ID or a reference only
// where A's is one of A's IDs and B's the ID B gave the same thing.
struct IdPairs {
    std::map<Bytes, Bytes> AtoB, BtoA;
    bool OneToOne = true;

    void Add(const Bytes& X, const Bytes& Y)
    {
        const auto Found = AtoB.emplace(X, Y);
        const auto Back = BtoA.emplace(Y, X);
        if (Found.first->second != Y || Back.first->second != X) OneToOne = false;
    }
    bool Paired(const UInt8* X, const UInt8* Y, std::size_t Length) const
    {
        const auto Found = AtoB.find(Bytes(X, X + Length));
        return Found != AtoB.end() && std::memcmp(Found->second.data(), Y, Length) == 0;
    }
    // An ID or a reference, or a batch of references, each paired.
    bool PairedValue(const UInt8* X, const UInt8* Y, std::size_t Length) const
    {
        if (Length == 16 || Length == 32) return Paired(X, Y, Length);
        if (Length < 8 || (Length - 8) % 16 != 0 || std::memcmp(X, Y, 8) != 0) return false;
        const Bytes Header(X, X + 8); // count and size of the batch's entries
        if (FieldAt(Header, 0, 4) != (Length - 8) / 16 || FieldAt(Header, 4, 4) != 16) return false;
        for (std::size_t At = 8; At < Length; At += 16)
            if (std::memcmp(X + At, Y + At, 16) != 0 && !Paired(X + At, Y + At, 16)) return false;
        return true;
    }
};

// Calls Item(tag, offset of the value, length) for each whole item both
// sets hold with the same tag and length at the same place.
template <class Visit>
void ForEachCommonItem(const Bytes& A, const Bytes& B, Visit Item)
{
    std::size_t p = 0;
    while (p + 4 <= A.size() && p + 4 <= B.size()) {
        const unsigned Tag = unsigned(FieldAt(A, p, 2));
        const std::size_t Length = std::size_t(FieldAt(A, p + 2, 2));
        if (FieldAt(B, p, 2) != Tag || FieldAt(B, p + 2, 2) != Length || p + 4 + Length > A.size() ||
            p + 4 + Length > B.size())
            return;
        Item(Tag, p + 4, Length);
        p += 4 + Length;
    }
}

// "" when the set's values agree but for paired IDs and dates, else where not.
inline std::string SetDifference(const Bytes& A, const Bytes& B, const IdPairs& Ids)
{
    std::size_t p = 0;
    while (p + 4 <= A.size() && p + 4 <= B.size()) {
        const unsigned Tag = unsigned(FieldAt(A, p, 2));
        const std::size_t Length = std::size_t(FieldAt(A, p + 2, 2));
        if (FieldAt(B, p, 2) != Tag || FieldAt(B, p + 2, 2) != Length)
            return "items differ at " + std::to_string(p);
        const std::size_t At = p + 4;
        const std::size_t Have = std::min(Length, std::min(A.size(), B.size()) - std::min(At, A.size()));
        if (std::memcmp(A.data() + At, B.data() + At, Have) != 0 && !(IsDateTag(Tag) && Length == 8) &&
            !(Have == Length && Ids.PairedValue(A.data() + At, B.data() + At, Length))) {
            char Text[64];
            std::snprintf(Text, sizeof Text, "the value of tag %04x at %zu differs", Tag, p);
            return Text;
        }
        p = At + Length;
    }
    // A set cut inside an item's tag or length.
    if (p < A.size() && std::memcmp(A.data() + p, B.data() + p, std::min(A.size(), B.size()) - p) != 0)
        return "its last bytes differ";
    return std::string();
}

} // namespace same_movie

inline ::testing::AssertionResult SameMovieApartFromIdsAndDates(const Bytes& A, const Bytes& B)
{
    if (A.size() != B.size())
        return ::testing::AssertionFailure() << "sizes differ: " << A.size() << " and " << B.size() << " bytes";
    if (A == B) return ::testing::AssertionSuccess();
    const std::vector<TopKLV> ItemsA = ParseKLVs(A), ItemsB = ParseKLVs(B);
    same_movie::IdPairs Ids;
    for (std::size_t i = 0; i < ItemsA.size() && i < ItemsB.size(); ++i) {
        const TopKLV& X = ItemsA[i];
        const TopKLV& Y = ItemsB[i];
        if (X.Key != Y.Key || !same_movie::IsLocalSet(X.Key)) continue;
        same_movie::ForEachCommonItem(X.Value, Y.Value, [&](unsigned Tag, std::size_t At, std::size_t Length) {
            if (same_movie::IsIdTag(Tag) && (Length == 16 || Length == 32))
                Ids.Add(Bytes(X.Value.begin() + std::ptrdiff_t(At), X.Value.begin() + std::ptrdiff_t(At + Length)),
                        Bytes(Y.Value.begin() + std::ptrdiff_t(At), Y.Value.begin() + std::ptrdiff_t(At + Length)));
        });
    }
    if (!Ids.OneToOne) return ::testing::AssertionFailure() << "the IDs of the two do not pair one to one";
    for (std::size_t i = 0; i < ItemsA.size() && i < ItemsB.size(); ++i) {
        const TopKLV& X = ItemsA[i];
        const TopKLV& Y = ItemsB[i];
        if (X.Offset != Y.Offset || X.Key != Y.Key || X.Length != Y.Length)
            return ::testing::AssertionFailure() << "item " << i << " at " << X.Offset << " differs: key "
                                                 << HexOf(X.Key) << " length " << X.Length << " and key "
                                                 << HexOf(Y.Key) << " length " << Y.Length << " at " << Y.Offset;
        if (X.Value == Y.Value) continue;
        const std::string Where =
            same_movie::IsLocalSet(X.Key) ? same_movie::SetDifference(X.Value, Y.Value, Ids) : "its bytes differ";
        if (!Where.empty())
            return ::testing::AssertionFailure()
                   << "item " << i << " at " << X.Offset << " (key " << HexOf(X.Key) << "): " << Where;
    }
    if (ItemsA.size() != ItemsB.size()) return ::testing::AssertionFailure() << "the items differ in number";
    // Bytes after the last whole key and length.
    std::size_t End = 0;
    ParseKLVs(A, &End);
    if (End < A.size() && std::memcmp(A.data() + End, B.data() + End, A.size() - End) != 0)
        return ::testing::AssertionFailure() << "the bytes after " << End << " differ";
    return ::testing::AssertionSuccess();
}

} // namespace test
} // namespace vevido

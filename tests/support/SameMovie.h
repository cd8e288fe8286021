// Whether two movies written from the same frames and sound are the same
// file but for what is new at each writing: the IDs of the metadata (16-byte
// instance and generation IDs and references, 32-byte package IDs, batches
// of references) and its dates. Every other byte must agree: the same items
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

// An ID, a package ID or a batch of references, by their lengths.
inline bool IsIdShaped(const UInt8* Value, std::size_t Length)
{
    if (Length == 16 || Length == 32) return true;
    if (Length < 8 || (Length - 8) % 16 != 0) return false;
    const Bytes Header(Value, 8); // count and size of the batch's entries
    return FieldAt(Header, 0, 4) == (Length - 8) / 16 && FieldAt(Header, 4, 4) == 16;
}

// "" when the set's values agree but for IDs and dates, else where not.
inline std::string SetDifference(const Bytes& A, const Bytes& B)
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
            !(Have == Length && IsIdShaped(A.data() + At, Length) && IsIdShaped(B.data() + At, Length))) {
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
    for (std::size_t i = 0; i < ItemsA.size() && i < ItemsB.size(); ++i) {
        const TopKLV& X = ItemsA[i];
        const TopKLV& Y = ItemsB[i];
        if (X.Offset != Y.Offset || X.Key != Y.Key || X.Length != Y.Length)
            return ::testing::AssertionFailure() << "item " << i << " at " << X.Offset << " differs: key "
                                                 << HexOf(X.Key) << " length " << X.Length << " and key "
                                                 << HexOf(Y.Key) << " length " << Y.Length << " at " << Y.Offset;
        if (X.Value == Y.Value) continue;
        const std::string Where =
            same_movie::IsLocalSet(X.Key) ? same_movie::SetDifference(X.Value, Y.Value) : "its bytes differ";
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

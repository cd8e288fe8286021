// String-array values: split into a list and set from one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KLVDictionary.h"
#include "core/Messages.h"
#include "mxf/objects/StringArray.h"

namespace vevido {
namespace {

using test::ChunkOf;
using test::Hex;
using test::KLV;
using test::KLVDictionary;
using test::Value;

// Builds a string-array value straight from raw bytes, so the splitter sees exactly these bytes.
MDObjectPtr Holding(std::initializer_list<int> Data)
{
    MDObjectPtr Names = Value(KLV().StringArray);
    Names->ReadValue(*ChunkOf(Data));
    return Names;
}

TEST(StringArrays, Splitting)
{
    // Each string is big-endian UTF-16 ended by a 0x0000 unit. The last one may lack its
    // terminator, as "bc" does, and a lone terminator gives an empty string.
    EXPECT_EQ(StringList({"A"}), SplitStringArray(Holding({0, 'A', 0, 0})));
    EXPECT_EQ(StringList({"A", "bc"}), SplitStringArray(Holding({0, 'A', 0, 0, 0, 'b', 0, 'c'})));
    EXPECT_EQ(StringList({"A", "", "b"}), SplitStringArray(Holding({0, 'A', 0, 0, 0, 0, 0, 'b', 0, 0})));
    // A single unit becomes 2 bytes of UTF-8 and a surrogate pair becomes 4.
    EXPECT_EQ(StringList({"\xc3\xa9\xf0\x9f\x98\x80"}),
              SplitStringArray(Holding({0, 0xe9, 0xd8, 0x3d, 0xde, 0x00, 0, 0})));
    EXPECT_EQ(StringList(), SplitStringArray(Holding({})));
    // Value bytes of odd length: a single byte at the end is ignored.
    MDObjectPtr Raw = Value(KLV().Raw);
    Raw->SetData(1, ChunkOf({0x41})->Data);
    EXPECT_EQ(StringList(), SplitStringArray(Raw));
    // Three bytes hold one whole unit, so "A" is read and the final byte is dropped.
    Raw->SetData(3, ChunkOf({0, 'A', 0})->Data);
    EXPECT_EQ(StringList({"A"}), SplitStringArray(Raw));
    EXPECT_EQ(StringList(), SplitStringArray(MDObjectPtr()));
}

TEST(StringArrays, Setting)
{
    MDObjectPtr Names = Value(KLV().StringArray);
    SetStringArray(Names, {"a", "b"});
    // Each string is written with its own terminator, 2 + 2 bytes per one-letter string.
    EXPECT_EQ("00 61 00 00 00 62 00 00", Hex(Names->WriteValue()));
    EXPECT_TRUE(Names->GetModified());
    EXPECT_EQ(StringList({"a", "b"}), SplitStringArray(Names));

    SetStringArray(Names, {"", "\xe2\x82\xac"});
    // The empty string is written as its terminator alone, and three UTF-8 bytes become the single
    // unit 20 ac.
    EXPECT_EQ("00 00 20 ac 00 00", Hex(Names->WriteValue()));

    // An empty list, or no object, changes nothing.
    Names->ClearModified();
    SetStringArray(Names, {});
    EXPECT_EQ("00 00 20 ac 00 00", Hex(Names->WriteValue()));
    EXPECT_FALSE(Names->GetModified());
    SetStringArray(MDObjectPtr(), {"x"});
}

TEST(StringArrays, AnItemOfASet)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = test::Object(D.All);
    MDObjectPtr Names = Set->AddChild(*D.Names->GetTypeUL());
    SetStringArray(Names, {"Order", "Type", "Data"});
    EXPECT_EQ("\"Order\", \"Type\", \"Data\"", Names->GetString());
    // Three terminators plus 13 letters at 2 bytes each: 6 + 26 = 32.
    EXPECT_EQ(3u * 2 + (5 + 4 + 4) * 2, Names->WriteValue()->Size);
}

} // namespace
} // namespace vevido

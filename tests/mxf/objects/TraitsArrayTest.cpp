// Array, batch, string, string-array, raw-array and raw traits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "KLVDictionary.h"
#include "core/Messages.h"
#include "mxf/objects/Traits.h"

namespace vevido {
namespace {

using test::ChunkOf;
using test::Hex;
using test::KLV;
using test::KLVDictionary;
using test::Value;
using ::testing::HasSubstr;

// The elements' values as text, each through its own traits.
std::string Elements(const MDObjectPtr& Array)
{
    std::string Text;
    // Each element's stored bytes are hexed directly and the elements are joined by '|'. For
    // example, two 16-bit elements holding 1 and 2 give "00 01|00 02", and an array with no
    // elements gives the empty string.
    for (MDObjectULPair& Entry : *Array) Text += (Text.empty() ? "" : "|") + Hex(Entry.second->Value);
    return Text;
}

// An array holding these 16-bit units as elements.
MDObjectPtr Units(const MDTypePtr& Type, std::initializer_list<int> Values)
{
    // Value() makes a fresh object of the type, and Resize then creates exactly as many elements
    // as there are values, so the loop below never steps past the last element.
    MDObjectPtr Array = Value(Type);
    Array->Resize(static_cast<UInt32>(Values.size()));
    MDObject::iterator it = Array->begin();
    // Each unit goes through the element's own SetUInt, so the element's traits decide which bytes
    // are stored.
    for (int Unit : Values) (it++)->second->SetUInt(static_cast<UInt32>(Unit));
    return Array;
}

// Name() gives the namespace-qualified class name, the same string MDTraits::Find is given
// elsewhere in these tests to attach traits to a type.
TEST(TraitsArray, NamesOfTheClasses)
{
    EXPECT_EQ("vevido::MDTraits_BasicArray", MDTraits_BasicArray().Name());
    EXPECT_EQ("vevido::MDTraits_BasicStringArray", MDTraits_BasicStringArray().Name());
    EXPECT_EQ("vevido::MDTraits_UTF16String", MDTraits_UTF16String().Name());
    EXPECT_EQ("vevido::MDTraits_StringArray", MDTraits_StringArray().Name());
    EXPECT_EQ("vevido::MDTraits_RawArray", MDTraits_RawArray().Name());
    EXPECT_EQ("vevido::MDTraits_Raw", MDTraits_Raw().Name());
}

// Describes one batch read: the raw bytes, the expected elements in the form Elements() gives, the
// byte count ReadValue should return, and text the read should report.
struct BatchCase {
    const char* Name;
    std::vector<int> Data;
    const char* Elements;
    UInt64 Taken;
    const char* Message;   // a part of the expected report, or empty
};

TEST(TraitsArray, BatchReading)
{
    const KLVDictionary& D = KLV();
    // A batch starts with an 8-byte header: a 4-byte big-endian count, then a 4-byte item size.
    // Here that is 2 items of 16 bytes, padded to 8 + 2 x 16 = 40 bytes.
    std::vector<int> Two16 = {0, 0, 0, 2, 0, 0, 0, 16};
    Two16.resize(40, 0xab);
    // The header asks for 3 x 16 = 48 bytes (0x30), but only 28 - 8 = 20 (0x14) follow. So one
    // whole item is read and 8 + 16 = 24 bytes are taken.
    std::vector<int> Short = {0, 0, 0, 3, 0, 0, 0, 16};
    Short.resize(28, 0xcd);

    // With an item size of 0, only the 8-byte header is taken and no elements are made, as also
    // with a count of 0. Fewer than 8 bytes take nothing at all.
    const BatchCase Cases[] = {
        {"two labels of 16 bytes", Two16,
         "ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab|ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab", 40, ""},
        {"header claims more than the bytes hold", Short,
         "cd cd cd cd cd cd cd cd cd cd cd cd cd cd cd cd", 24,
         "Invalid batch of type Labels - count = 3, item size = 16 so 0x00000030 bytes required but only "
         "0x00000014 available\n"},
        {"shorter than a header", {0, 0, 0, 1, 0}, "", 0,
         "Tried to read a batch of type Labels but less than 8 bytes available\n"},
        {"items of no bytes", {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}, "", 8,
         "Malformed batch found in Labels at 0x00000000 in memory buffer - item size = 0, count = 4294967295, "
         "but bytes = 0\n"},
        {"empty batch", {0, 0, 0, 0, 0, 0, 0, 16}, "", 8, ""},
    };
    for (const BatchCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // A new object each pass keeps the elements of one case from showing in the next.
        MDObjectPtr Batch(new MDObject(D.LabelList));
        DataChunkPtr Data(new DataChunk);
        // Bytes are appended one at a time, after narrowing each int to a UInt8.
        for (int Byte : Case.Data) {
            UInt8 B = UInt8(Byte);
            Data->AppendBytes(1, &B);
        }
        // Messages reported while Capture lives are gathered into its Text().
        MessageCapture Capture;
        EXPECT_EQ(Case.Taken, Batch->ReadValue(Data->Data, Data->Size));
        EXPECT_EQ(Case.Elements, Elements(Batch));
        // An empty Message means the read must report nothing at all.
        if (*Case.Message) {
            EXPECT_THAT(Capture.Text(), HasSubstr(Case.Message));
        } else {
            EXPECT_EQ("", Capture.Text());
        }
    }
}

TEST(TraitsArray, BatchItemsStandItemSizeApart)
{
    // Items of 4 bytes holding 2-byte integers: each element reads its 2
    // bytes and the next starts 4 bytes on.
    MDObjectPtr Batch = Value(KLV().U16Batch);
    // The 8-byte header plus 2 x 4 bytes makes 16 bytes, all of them taken.
    DataChunkPtr Data = ChunkOf({0, 0, 0, 2, 0, 0, 0, 4, 0, 1, 0xee, 0xee, 0, 2, 0xee, 0xee});
    EXPECT_EQ(16u, Batch->ReadValue(*Data));
    EXPECT_EQ("00 01|00 02", Elements(Batch));

    // Items of 1 byte: each element is offered only its byte.
    DataChunkPtr Narrow = ChunkOf({0, 0, 0, 3, 0, 0, 0, 1, 7, 8, 9});
    // Reading again replaces the two earlier elements. 8 + 3 x 1 = 11 bytes are taken, and each
    // 16-bit element, built from its single byte, holds 00 07, 00 08 and 00 09.
    EXPECT_EQ(11u, Batch->ReadValue(*Narrow));
    EXPECT_EQ("00 07|00 08|00 09", Elements(Batch));
}

TEST(TraitsArray, AHugeCountIsBoundedByTheBytes)
{
    MDObjectPtr Batch = Value(KLV().U16Batch);
    // The header claims 0x7fffffff items of 2 bytes, but only 6 bytes follow it. Only the 3 whole
    // items there become elements, all 14 bytes are taken, and the shortfall is reported.
    DataChunkPtr Data = ChunkOf({0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 2, 0, 1, 0, 2, 0, 3});
    MessageCapture Capture;
    EXPECT_EQ(14u, Batch->ReadValue(*Data));
    EXPECT_EQ(3u, Batch->size());
    EXPECT_THAT(Capture.Text(), HasSubstr("Invalid batch of type U16Batch - count = 2147483647, item size = 2"));
}

TEST(TraitsArray, ArrayReading)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Array = Value(D.U16Array);
    // Without a header, an array reads 2-byte elements one after another until the bytes run out.
    DataChunkPtr Six = ChunkOf({0, 1, 0, 2, 0, 3});
    EXPECT_EQ(6u, Array->ReadValue(*Six));
    EXPECT_EQ("00 01|00 02|00 03", Elements(Array));

    // An odd byte at the end makes one more element of what is there.
    DataChunkPtr Five = ChunkOf({0, 1, 0, 2, 9});
    // The fifth byte alone becomes a third element, and all 5 bytes count as taken.
    EXPECT_EQ(5u, Array->ReadValue(*Five));
    EXPECT_EQ(3u, Array->size());

    // A fixed count of elements stops the reading.
    MDObjectPtr Fixed = Value(D.U16Fixed);
    DataChunkPtr Eight = ChunkOf({0, 1, 0, 2, 0, 3, 0, 4});
    // U16Fixed holds 3 elements, so only 6 of the 8 bytes are read.
    EXPECT_EQ(6u, Fixed->ReadValue(*Eight));
    EXPECT_EQ("00 01|00 02|00 03", Elements(Fixed));
    DataChunkPtr Two = ChunkOf({0, 9});
    // With only 2 bytes, one element is read. The earlier 00 02 and 00 03 are not kept; the
    // remaining elements are zero.
    EXPECT_EQ(2u, Fixed->ReadValue(*Two));
    EXPECT_EQ("00 09|00 00|00 00", Elements(Fixed));   // then sized to its count

    // An empty value has no elements.
    DataChunkPtr None(new DataChunk);
    // Reading an empty chunk also drops the three elements left by the previous read.
    EXPECT_EQ(0u, Array->ReadValue(*None));
    EXPECT_EQ(0u, Array->size());
}

TEST(TraitsArray, ElementsThatTakeNothingEndTheArray)
{
    // An array of variable-size raw values: the first takes everything.
    MDTypePtr Type = MDType::Find(std::string("RawList"));
    if (!Type) {
        Type = test::Array("RawList", KLV().Raw);
        Type->SetTraits(MDTraits::Find("vevido::MDTraits_BasicArray"));
    }
    MDObjectPtr Array = Value(Type);
    DataChunkPtr Data = ChunkOf({1, 2, 3});
    // The single raw element takes all 3 bytes, and no empty second element follows it.
    EXPECT_EQ(3u, Array->ReadValue(*Data));
    EXPECT_EQ("01 02 03", Elements(Array));
}

TEST(TraitsArray, CountedReadingByACaller)
{
    MDTraits_BasicArray Traits;
    MDObjectPtr Array = Value(KLV().U16Array);
    DataChunkPtr Data = ChunkOf({0, 1, 0, 2, 0, 3, 0, 4});
    // Calling the traits with a count splits 8 bytes into 2 items of 8 / 2 = 4 bytes. Each 16-bit
    // element keeps the first 2 bytes of its item, hence 1 and 3 rather than 1 and 2.
    EXPECT_EQ(8u, Traits.ReadValue(Array.GetPtr(), Data->Data, 8, 2));   // two items of 4 bytes
    EXPECT_EQ("00 01|00 03", Elements(Array));

    MessageCapture Capture;
    // Asking for 3 items from 7 bytes is reported. The item size still comes out as 7 / 3 = 2, so
    // 3 x 2 = 6 bytes are taken and 3 elements are made.
    EXPECT_EQ(6u, Traits.ReadValue(Array.GetPtr(), Data->Data, 7, 3));
    EXPECT_THAT(Capture.Text(), HasSubstr("MDTraits_BasicArray::ReadValue() requested to read 3 items from 7 bytes, "
                                          "not an integer number of items\n"));
    EXPECT_EQ(3u, Array->size());
}

TEST(TraitsArray, IntegersOfTheWholeArray)
{
    MDObjectPtr Array = Units(KLV().U16Array, {1, 2, 3});
    // The whole array's integer is that of its first element.
    EXPECT_EQ(1, Array->GetInt());
    EXPECT_EQ(1u, Array->GetUInt64());
    // SetInt writes the same number into every element.
    Array->SetInt(9);
    EXPECT_EQ("00 09|00 09|00 09", Elements(Array));
    // Each 16-bit element keeps the low 16 bits of 0x10005, which is 5.
    Array->SetUInt64(0x10005);
    EXPECT_EQ("00 05|00 05|00 05", Elements(Array));

    MDObjectPtr Empty = Value(KLV().U16Array);
    // An array with no elements gives 0.
    EXPECT_EQ(0, Empty->GetInt());
    EXPECT_EQ(0, Empty->GetInt64());
}

TEST(TraitsArray, CommaSeparatedText)
{
    MDObjectPtr Array = Value(KLV().U16Array);
    // Spaces after commas are skipped when parsing, and GetString joins the elements with ", ".
    Array->SetString("1, 2,3");
    EXPECT_EQ("00 01|00 02|00 03", Elements(Array));
    EXPECT_EQ("1, 2, 3", Array->GetString());

    MDObjectPtr Longer = Units(KLV().U16Array, {9, 9, 9, 9, 9});
    Longer->SetString("1,2,3");
    EXPECT_EQ("00 01|00 02|00 03|00 09|00 09", Elements(Longer));   // never shrinks here

    MDObjectPtr Fixed = Value(KLV().U16Fixed);
    Fixed->SetString("1,2,3,4,5");
    EXPECT_EQ("00 01|00 02|00 05", Elements(Fixed));   // the last element takes the rest

    MDObjectPtr One = Value(KLV().U16Array);
    // An empty string still yields one element, set to 0.
    One->SetString("");
    EXPECT_EQ("00 00", Elements(One));
}

TEST(TraitsArray, EightBitStrings)
{
    MDObjectPtr Text = Value(KLV().ISO7String);
    // Each character of the text becomes one 8-bit element.
    Text->SetString("abc");
    EXPECT_EQ("61|62|63", Elements(Text));
    EXPECT_EQ("abc", Text->GetString());

    MDObjectPtr Cut = Units(KLV().ISO7String, {0x61, 0, 0x62});
    // GetString stops at the first zero element, so the 'b' after it is not shown.
    EXPECT_EQ("a", Cut->GetString());

    // The zero byte ends the text, so only 'x' is stored.
    Text->SetString(std::string("x\0y", 3));
    EXPECT_EQ("78", Elements(Text));
}

TEST(TraitsArray, UTF16StringsFromText)
{
    struct Case {
        const char* Text;
        const char* Units;
    };
    // Bytes that cannot start a sequence become the unit fffd. A four-byte sequence becomes a
    // surrogate pair, and two- and three-byte sequences become one unit each. A sequence cut short
    // gives one fffd for each byte present.
    const Case Cases[] = {
        {"A\x80" "B", "00 41|ff fd|00 42"},
        {"\xf0\x9f\x98\x80", "d8 3d|de 00"},
        {"h\xc3\xa9\xe2\x82\xac", "00 68|00 e9|20 ac"},
        {"\xe2\x82", "ff fd|ff fd"},                    // cut short
        {"\xf0\x9f\x98", "ff fd|ff fd|ff fd"},
        {"", ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Units);
        MDObjectPtr Text = Value(KLV().UTF16String);
        Text->SetString(C.Text);
        EXPECT_EQ(C.Units, Elements(Text));
    }
}

TEST(TraitsArray, UTF16StringsEndAtAZeroByte)
{
    MDObjectPtr Text = Value(KLV().UTF16String);
    Text->SetString(std::string("a\0b", 3));
    EXPECT_EQ("00 61", Elements(Text));
}

TEST(TraitsArray, UTF16StringsToText)
{
    const KLVDictionary& D = KLV();
    // Conversion stops at the first zero unit.
    EXPECT_EQ("A", Units(D.UTF16String, {0x41, 0, 0x42})->GetString());
    // A high and low surrogate pair combine into one four-byte UTF-8 character. The largest pair,
    // dbff dfff, gives f4 8f bf bf.
    EXPECT_EQ("\xf0\x9f\x98\x80", Units(D.UTF16String, {0xd83d, 0xde00})->GetString());
    EXPECT_EQ("\xf4\x8f\xbf\xbf", Units(D.UTF16String, {0xdbff, 0xdfff})->GetString());
    EXPECT_EQ("a", Units(D.UTF16String, {0x61, 0xd83d})->GetString());              // a lone high surrogate at the end
    EXPECT_EQ("\xed\xb0\x80", Units(D.UTF16String, {0xdc00})->GetString());         // a lone low one
    EXPECT_EQ("\xc3\xa9\xe2\x82\xac", Units(D.UTF16String, {0xe9, 0x20ac})->GetString());

    // Text with every width round-trips.
    const std::string Mixed = "x\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80y";
    MDObjectPtr Text = Value(D.UTF16String);
    // WriteValue emits each unit big-endian, with no terminator after the last.
    Text->SetString(Mixed);
    EXPECT_EQ(Mixed, Text->GetString());
    EXPECT_EQ("00 78 00 e9 20 ac d8 3d de 00 00 79", Hex(Text->WriteValue()));
}

TEST(TraitsArray, StringArraysShowTheirStrings)
{
    const KLVDictionary& D = KLV();
    // Strings end at zero units; each is put in quotes and the strings are joined by ", ".
    EXPECT_EQ("\"ab\", \"c\"", Units(D.StringArray, {'a', 'b', 0, 'c', 0})->GetString());
    // Without a final zero, the last string gets no closing quote. With no elements at all, only
    // the opening quote remains.
    EXPECT_EQ("\"ab\", \"c", Units(D.StringArray, {'a', 'b', 0, 'c'})->GetString());
    EXPECT_EQ("\"", Value(D.StringArray)->GetString());
    EXPECT_EQ("\"\xf0\x9f\x98\x80\"", Units(D.StringArray, {0xd83d, 0xde00, 0})->GetString());

    MDObjectPtr Names = Units(D.StringArray, {'a', 0});
    MessageCapture Capture;
    // SetString is refused with an error, and the elements are left as they were.
    Names->SetString("x");
    EXPECT_EQ("VEVIDO ERROR: MDTraits_StringArray::SetString() not supported!\n", Capture.Text());
    EXPECT_EQ("00 61|00 00", Elements(Names));
}

TEST(TraitsArray, RawArrays)
{
    const KLVDictionary& D = KLV();
    // Byte elements are shown as two hex digits each, separated by spaces.
    EXPECT_EQ("01 02 ff", Units(D.UInt8Array, {1, 2, 255})->GetString());

    MDObjectPtr Many = Value(D.UInt8Array);
    // At 10241 elements the bytes are not listed; only their count is shown, in hex as 0x2801.
    Many->Resize(10241);
    EXPECT_EQ("RAW[0x00002801]", Many->GetString());

    MDObjectPtr Set = Value(D.UInt8Array);
    // Each comma-separated field is read as hex into one byte element.
    Set->SetString("0a,0b");
    EXPECT_EQ("0a|0b", Elements(Set));
    Set->SetString("123");
    EXPECT_EQ("23|0b", Elements(Set));   // the low byte; later elements keep their values

    // Elements of other sizes are shown by their width, or as a list.
    MDObjectPtr Words = Units(D.U16Array, {1, 0xabcd});
    // Wider elements are shown as hex of their full width, here 4 digits for 16 bits, with no
    // space inside an element.
    EXPECT_EQ("0001 abcd", MDTraits_RawArray().GetString(Words.GetPtr()));
    MDObjectPtr Nested = Value(D.StringBatch);
    Nested->Resize(2);
    Nested->front().second->SetString("AB");
    // Elements that are themselves arrays appear in braces, and the unset second one appears as
    // {}.
    EXPECT_EQ("{0041 0042} {}", MDTraits_RawArray().GetString(Nested.GetPtr()));
}

TEST(TraitsArray, RawValues)
{
    MDObjectPtr V = Value(KLV().Raw);
    V->SetString("01 02");
    EXPECT_EQ("", Hex(V->Value));   // an empty value stays empty

    // With 4 bytes present, SetString overwrites from the start and zeroes the bytes its text does
    // not reach.
    V->Value.Resize(4);
    std::memset(V->Value.Data, 0xee, 4);
    V->SetString("01 02");
    EXPECT_EQ("01 02 00 00", Hex(V->Value));
    EXPECT_EQ("01 02 00 00", V->GetString());
    V->SetString("abc-4,x5 6 7 8 9");
    EXPECT_EQ("bc 04 05 06", Hex(V->Value));   // non-digits end a number; extra bytes are dropped

    struct IntCase {
        std::initializer_list<int> Data;
        Int32 Int;
        UInt32 UInt;
        Int64 Int64Value;
    };
    const IntCase Cases[] = {
        {{0xff, 0xfe}, -2, 0xfffe, -2},
        {{0xff}, 255, 255, 255},
        {{0xff, 0xfe, 0xfd}, -2, 0xfffe, -2},
        {{0x80, 0, 0, 1, 2}, Int32(0x80000001), 0x80000001u, Int64(Int32(0x80000001))},
        {{1, 2, 3, 4, 0x80, 0, 0, 2}, Int32(0x80000002), 0x80000002u, 0x0102030480000002LL},
        {{}, 0, 0, 0},
    };
    // Integers from a raw value depend on its length. 1 byte is read unsigned. 2 or 3 bytes use
    // the first two, sign-extended, so ff fe gives -2. 4 to 7 bytes use the first four. 8 bytes
    // give a 64-bit value whose low 32 bits, 80 00 00 02, are what GetInt and GetUInt return. No
    // bytes give 0.
    for (const IntCase& Case : Cases) {
        DataChunkPtr Data = ChunkOf(Case.Data);
        V->SetData(Data->Size, Data->Data);
        EXPECT_EQ(Case.Int, V->GetInt());
        EXPECT_EQ(Case.UInt, V->GetUInt());
        EXPECT_EQ(Case.Int64Value, V->GetInt64());
    }

    MessageCapture Capture;
    // Raw values can be read as integers but not set from one; the call only reports.
    V->SetInt(1);
    EXPECT_EQ("VEVIDO ERROR: Called SetInt() on RAW which has traits of vevido::MDTraits_Raw and does not support "
              "SetInt()\n",
              Capture.Text());
}

} // namespace
} // namespace vevido

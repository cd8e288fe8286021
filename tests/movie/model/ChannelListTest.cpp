/*
 * Tests the name-keyed channel lists and the FixedName key they use. Names are cut to 255
 * characters and compared byte by byte as unsigned values, and the lists iterate in that order. A
 * repeated insert replaces the entry, and empty or unknown names throw. The audio list adds a
 * sample type taken from its first channel in name order, per-type size and bit tables, default
 * channel names for a count, and inDefaultOrder, which walks a list of default names in storage
 * order instead of name order. namesOf turns any of these lists into the names it iterates, so
 * order checks compare plain vectors.
 */
#include "movie/model/ChannelList.h"
#include "movie/model/FixedName.h"

#include "core/Exceptions.h"
#include "tests/support/ErrorOf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QelFiles;
using vevido::test::errorOf;

namespace {

// Works for any list whose entries are pairs with a FixedName first, so one helper serves both
// channel lists, and the order it returns is the list's own iteration order.
template <class List>
std::vector<std::string> namesOf(const List& list)
{
    std::vector<std::string> names;
    for (const auto& entry : list)
        names.push_back(entry.first.text());
    return names;
}

} // namespace

TEST(FixedName, CutsTo255Characters)
{
    const std::string longName(300, 'x');
    // A 300-character source is stored cut to its first 255 characters.
    const FixedName cut(longName.c_str());
    EXPECT_EQ(std::string(cut.text()), std::string(255, 'x'));
    EXPECT_TRUE(cut == FixedName(std::string(255, 'x').c_str()));
    // Equality sees only the stored 255 characters, so a longer name that agrees on them is equal,
    // while one character fewer is not.
    EXPECT_TRUE(cut == FixedName((std::string(255, 'x') + "yz").c_str()));
    EXPECT_FALSE(cut == FixedName(std::string(254, 'x').c_str()));
}

TEST(FixedName, OrdersAsUnsignedBytes)
{
    struct Case
    {
        const char* lower;
        const char* higher;
    };
    // Each pair is checked both ways, so the order is strict. "Channel10" precedes "Channel2"
    // because '1' is below '2'. "LFE" precedes "Left" because uppercase 'F' (0x46) is below
    // lowercase 'e' (0x65). "\x7f" before "\x80" holds only if bytes compare as unsigned.
    const Case cases[] = {
        {"A", "B"},
        {"B", "G"},
        {"G", "R"},
        {"Channel10", "Channel2"},
        {"Center", "LFE"},
        {"LFE", "Left"},
        {"Left", "RearLeft"},
        {"RearRight", "Right"},
        {"Z", "\xc3\xa9"},   // a byte above 127 sorts after ASCII
        {"\x7f", "\x80"},
        {"", "A"},
        {"R", "R2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
        EXPECT_TRUE(FixedName(c.lower) < FixedName(c.higher));
        EXPECT_FALSE(FixedName(c.higher) < FixedName(c.lower));
    }
    // A name is never less than itself.
    EXPECT_FALSE(FixedName("R") < FixedName("R"));
}

TEST(ChannelList, InsertReplacesAndIteratesInNameOrder)
{
    ChannelList list;
    list.insert("R", Channel(PixelType::UInt8));
    list.insert("G", Channel(PixelType::UInt16));
    list.insert("B", Channel(PixelType::Half));
    list.insert("A", Channel(PixelType::Float));
    // The second insert under "R" replaces the UInt8 channel instead of adding an entry. The three
    // numbers land in xSampling, ySampling and flag.
    list.insert("R", Channel(PixelType::UInt12, 2, 3, 4));

    // Insertion order was R, G, B, A, but iteration follows name order.
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"A", "B", "G", "R"}));
    const Channel& r = list.find("R");
    EXPECT_EQ(r.type, PixelType::UInt12);
    EXPECT_EQ(r.xSampling, 2);
    EXPECT_EQ(r.ySampling, 3);
    EXPECT_EQ(r.flag, 4);

    // Channels change in place through iteration.
    for (auto& entry : list)
        entry.second.type = PixelType::UInt16Scale32768;
    // Iteration hands out references to the stored channels, so the change is seen through find.
    EXPECT_EQ(list.find("A").type, PixelType::UInt16Scale32768);
}

TEST(ChannelList, LookupsAndErrors)
{
    ChannelList list;
    list.insert("R", Channel());
    // findChannel reports a missing name with null, where find throws.
    EXPECT_EQ(list.findChannel("G"), nullptr);
    EXPECT_NE(list.findChannel("R"), nullptr);
    // find throws the same message for an unknown name and for an empty one.
    EXPECT_EQ(errorOf([&] { list.find("G"); }), "Cannot find image channel");
    EXPECT_EQ(errorOf([&] { list.find(""); }), "Cannot find image channel");
    // insert and erase both refuse an empty name with ArgExc.
    EXPECT_THROW(list.insert("", Channel()), QelMxf::ArgExc);
    EXPECT_EQ(errorOf([&] { list.insert("", Channel()); }), "Image channel name cannot be an empty string.");
    EXPECT_EQ(errorOf([&] { list.erase(""); }), "Image channel name cannot be an empty string.");

    list.erase("G");  // absent: nothing happens
    list.erase("R");
    EXPECT_EQ(list.findChannel("R"), nullptr);

    const std::string longName(300, 'c');
    // The 300-character name is stored cut to 255 characters, so the cut name finds it.
    list.insert(longName.c_str(), Channel(PixelType::Float));
    EXPECT_EQ(list.find(std::string(255, 'c').c_str()).type, PixelType::Float);
}

TEST(ChannelList, AssignmentCopiesAndSelfAssignmentKeeps)
{
    ChannelList a;
    a.insert("R", Channel(PixelType::UInt8));
    a.insert("G", Channel(PixelType::UInt8));
    ChannelList b;
    b.insert("Z", Channel(PixelType::Float));
    // Assignment drops b's "Z" entry and takes copies of a's channels.
    b = a;
    EXPECT_EQ(namesOf(b), (std::vector<std::string>{"G", "R"}));
    // Changing b's channel leaves a's alone, so the copy holds channels of its own.
    b.find("R").type = PixelType::Half;
    EXPECT_EQ(a.find("R").type, PixelType::UInt8);

    ChannelList& same = a;
    // Self-assignment through a reference must keep the entries rather than lose them.
    a = same;
    EXPECT_EQ(namesOf(a), (std::vector<std::string>{"G", "R"}));

    AudioChannelList audio;
    audio.insert("Left", AudioChannel(SampleType::Int16));
    AudioChannelList& sameAudio = audio;
    audio = sameAudio;
    EXPECT_EQ(namesOf(audio), (std::vector<std::string>{"Left"}));
}

TEST(AudioChannelList, OrderSampleTypeAndErrors)
{
    AudioChannelList list;
    // sampleType on an empty list throws LogicExc instead of returning a default.
    EXPECT_EQ(errorOf([&] { list.sampleType(); }), "No channels in ChannelList");
    EXPECT_THROW(list.sampleType(), QelMxf::LogicExc);

    list.insert("Right", AudioChannel(SampleType::Int16));
    list.insert("Left", AudioChannel(SampleType::Int32));
    // The sample type comes from the first channel in name order: "Left" (Int32) sorts before
    // "Right" (Int16).
    EXPECT_EQ(list.sampleType(), SampleType::Int32);

    for (const char* name : {"RearRight", "LFE", "Center", "RearLeft"})
        list.insert(name, AudioChannel(SampleType::Float32));
    // Six names inserted out of order come back sorted by bytes, with uppercase before lowercase,
    // so "LFE" precedes "Left".
    EXPECT_EQ(namesOf(list),
              (std::vector<std::string>{"Center", "LFE", "Left", "RearLeft", "RearRight", "Right"}));

    EXPECT_EQ(errorOf([&] { list.insert("", AudioChannel()); }), "Audio channel name cannot be an empty string.");
    EXPECT_EQ(errorOf([&] { list.erase(""); }), "Audio channel name cannot be an empty string.");
    list.erase("Center");
    list.erase("Nothing");
    // Erasing "Center" makes "LFE" the first name, so its Float32 type is reported. Erasing the
    // unknown "Nothing" changed nothing.
    EXPECT_EQ(list.sampleType(), SampleType::Float32);  // "LFE" is first now
}

TEST(SampleType, SizesAndBits)
{
    // Indexed by SampleType values 0 to 4. The 24-bit type takes 4 bytes, so size is not bits
    // divided by 8 in every case.
    const int sizes[] = {1, 2, 4, 4, 4};
    const int bits[] = {8, 16, 24, 32, 32};
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(sampleTypeSize(SampleType(t)), std::size_t(sizes[t]));
        EXPECT_EQ(sampleTypeBits(SampleType(t)), bits[t]);
    }
    // Values one past either end of the enumeration throw from both functions.
    for (int t : {5, -1}) {
        EXPECT_EQ(errorOf([&] { sampleTypeSize(SampleType(t)); }), "Unknown sample type");
        EXPECT_EQ(errorOf([&] { sampleTypeBits(SampleType(t)); }), "Unknown sample type");
    }
}

TEST(SampleType, DefaultAudioChannelNames)
{
    typedef std::vector<std::string> Names;
    // A count of 0 gives no names. Counts 1, 2 and 6 have names of their own, and other counts get
    // Channel1 to ChannelN.
    EXPECT_EQ(defaultAudioChannelNames(0), Names());
    EXPECT_EQ(defaultAudioChannelNames(1), Names({"Mono"}));
    EXPECT_EQ(defaultAudioChannelNames(2), Names({"Left", "Right"}));
    EXPECT_EQ(defaultAudioChannelNames(3), Names({"Channel1", "Channel2", "Channel3"}));
    EXPECT_EQ(defaultAudioChannelNames(6), Names({"Left", "Right", "Center", "RearLeft", "RearRight", "LFE"}));
    const Names twelve = defaultAudioChannelNames(12);
    ASSERT_EQ(twelve.size(), 12u);
    // Numbering starts at 1, so index 9 is "Channel10".
    EXPECT_EQ(twelve[9], "Channel10");
    EXPECT_EQ(twelve[11], "Channel12");
}

// A list of the default names for its size comes in their order (the order
// the samples are stored in), whatever the names' order; any other list in
// name order.
TEST(SampleType, InDefaultOrder)
{
    typedef std::vector<std::string> Names;
    struct Case {
        Names inserted;
        Names order;
    };
    Names twelve = defaultAudioChannelNames(12);
    // The twelve default names inserted in reverse must come out numbered 1 to 12, where name
    // order would put Channel10 right after Channel1. Two or three names that are not the defaults
    // for that count fall back to name order, and an empty list yields nothing.
    const Case cases[] = {
        {{"Mono"}, {"Mono"}},
        {{"Right", "Left"}, {"Left", "Right"}},
        {{"LFE", "Center", "Right", "RearRight", "Left", "RearLeft"},
         {"Left", "Right", "Center", "RearLeft", "RearRight", "LFE"}},
        {{"Channel3", "Channel1", "Channel2"}, {"Channel1", "Channel2", "Channel3"}},
        {Names(twelve.rbegin(), twelve.rend()), twelve},
        // Not the default names for their number.
        {{"Channel2", "Channel10"}, {"Channel10", "Channel2"}},
        {{"Left", "Right", "Center"}, {"Center", "Left", "Right"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        AudioChannelList list;
        for (const std::string& name : c.inserted)
            list.insert(name.c_str(), AudioChannel(SampleType::Int16));
        Names order;
        // inDefaultOrder yields iterators into the list, hence i->first.
        for (auto i : inDefaultOrder(list))
            order.push_back(i->first.text());
        // The count of inserted names labels a failing case.
        EXPECT_EQ(order, c.order) << c.inserted.size();
    }
}

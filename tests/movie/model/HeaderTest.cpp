/*
 * Tests Header, a name-keyed set of typed attributes, and the Attribute types it holds. A new
 * header carries eleven standard attributes. Accessors such as width, frameRate and channels read
 * them by name and type and return references. insert replaces an attribute only with one of the
 * same type, so erase is the only way to change a type. Further tests cover deep copies, names cut
 * to 255 characters, lookups that throw or return null, attribute copies and defaults, and a
 * registry of type names that refuses a name the second time.
 */
#include "movie/model/Header.h"

#include "core/Exceptions.h"
#include "tests/support/ErrorOf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace QelFiles;
using vevido::test::errorOf;

namespace {

Rational rational(std::int32_t numerator, std::int32_t denominator)
{
    Rational r;
    r.Numerator = numerator;
    r.Denominator = denominator;
    return r;
}

Imath::Box2i box(int x0, int y0, int x1, int y1)
{
    return Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1, y1));
}

// A 1920 by 1080 header at 25 frames and 48000 samples per second. Its 250 frames last 250 / 25 =
// 10 seconds, which is 480000 audio samples, the last argument.
Header hdHeader()
{
    return Header(1920, 1080, rational(25, 1), rational(48000, 1), VideoCompression::JPEG2000,
                  AudioCompression::PCM, 250, 480000);
}

} // namespace

TEST(Header, NewHeaderHoldsElevenStandardAttributes)
{
    // The data window (100 by 200) differs from the display window (200 by 300), so the test can
    // tell which one width and height read.
    const Header header(box(10, 20, 109, 219), box(0, 0, 199, 299), rational(30000, 1001), rational(44100, 1),
                        VideoCompression::DPX, AudioCompression::PCM, 12, 34);

    // Listed in iteration order, as name and typeName pairs. Bytes compare unsigned, so
    // "audioCompression" and "audioDuration" precede "audiochannels" because uppercase 'C' and 'D'
    // sort below lowercase 'c'.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"audioCompression", "audioCompression"}, {"audioDuration", "int64"},   {"audiochannels", "audiochlist"},
        {"channels", "chlist"},                   {"dataWindow", "box2i"},      {"displayWindow", "box2i"},
        {"duration", "int"},                      {"frameRate", "rational"},    {"pixelAspectRatio", "rational"},
        {"sampleRate", "rational"},               {"videoCompression", "videoCompression"},
    };
    std::vector<std::pair<std::string, std::string>> actual;
    for (const auto& entry : header)
        actual.emplace_back(entry.first.text(), entry.second->typeName());
    EXPECT_EQ(actual, expected);

    EXPECT_EQ(header.typedAttribute<Imath::Box2i>("dataWindow").value(), box(10, 20, 109, 219));
    EXPECT_EQ(header.typedAttribute<Imath::Box2i>("displayWindow").value(), box(0, 0, 199, 299));
    // width and height come from the display window: 199 - 0 + 1 = 200 and 299 - 0 + 1 = 300.
    EXPECT_EQ(header.width(), 200);
    EXPECT_EQ(header.height(), 300);
    EXPECT_EQ(header.frameRate().Numerator, 30000);
    EXPECT_EQ(header.frameRate().Denominator, 1001);
    EXPECT_EQ(header.sampleRate().Numerator, 44100);
    // No pixel aspect ratio is passed in, so it defaults to 1/1.
    EXPECT_EQ(header.pixelAspectRatio().Numerator, 1);
    EXPECT_EQ(header.pixelAspectRatio().Denominator, 1);
    EXPECT_EQ(header.typedAttribute<VideoCompression>("videoCompression").value(), VideoCompression::DPX);
    EXPECT_EQ(header.typedAttribute<AudioCompression>("audioCompression").value(), AudioCompression::PCM);
    EXPECT_EQ(header.duration(), 12);
    EXPECT_EQ(header.typedAttribute<std::int64_t>("audioDuration").value(), 34);
    // Both channel lists start empty.
    EXPECT_EQ(header.channels().begin(), header.channels().end());
    EXPECT_EQ(header.audioChannels().begin(), header.audioChannels().end());
}

TEST(Header, WidthAndHeightConstructor)
{
    Header header = hdHeader();
    // The width-and-height constructor sets both windows to (0, 0) through (1919, 1079).
    EXPECT_EQ(header.typedAttribute<Imath::Box2i>("dataWindow").value(), box(0, 0, 1919, 1079));
    EXPECT_EQ(header.typedAttribute<Imath::Box2i>("displayWindow").value(), box(0, 0, 1919, 1079));
    EXPECT_EQ(header.width(), 1920);
    EXPECT_EQ(header.height(), 1080);
    EXPECT_EQ(header.pixelAspectRatio().Numerator, 1);
    EXPECT_EQ(header.pixelAspectRatio().Denominator, 1);

    // The accessors give references to change values in place.
    header.duration() = 99;
    header.frameRate() = rational(24, 1);
    header.channels().insert("R", Channel(PixelType::Half));
    // The attributes hold what was written through the accessor references.
    EXPECT_EQ(header.typedAttribute<std::int32_t>("duration").value(), 99);
    EXPECT_EQ(header.frameRate().Numerator, 24);
    EXPECT_NE(header.channels().findChannel("R"), nullptr);
}

TEST(Header, InsertReplacesTheStoredObject)
{
    Header header = hdHeader();
    // Comparing the addresses before and after shows that insert puts a new object in place
    // instead of writing into the old one.
    const Attribute* before = &header.find("dataWindow");
    header.insert("dataWindow", Box2iAttribute(box(1, 2, 3, 4)));
    const Attribute* after = &header.find("dataWindow");
    EXPECT_NE(before, after);
    EXPECT_EQ(header.typedAttribute<Imath::Box2i>("dataWindow").value(), box(1, 2, 3, 4));

    // An attribute of the header inserted over itself.
    header.insert("dataWindow", header.find("dataWindow"));
    // The argument here is a reference to the very object being replaced, and the value still
    // survives.
    EXPECT_EQ(header.typedAttribute<Imath::Box2i>("dataWindow").value(), box(1, 2, 3, 4));
}

TEST(Header, WrongTypeInsertLeavesHeaderUnchanged)
{
    Header header = hdHeader();
    const Attribute* stored = &header.find("dataWindow");
    // A value of another type under an existing name throws TypeExc and keeps the stored object,
    // its address and its value.
    EXPECT_EQ(errorOf([&] { header.insert("dataWindow", IntAttribute(5)); }), "Cannot assign a value to attribute");
    EXPECT_THROW(header.insert("dataWindow", IntAttribute(5)), QelMxf::TypeExc);
    EXPECT_EQ(&header.find("dataWindow"), stored);
    EXPECT_STREQ(header.find("dataWindow").typeName(), "box2i");
    EXPECT_EQ(header.typedAttribute<Imath::Box2i>("dataWindow").value(), box(0, 0, 1919, 1079));

    // Only erasing lets the type change.
    header.erase("dataWindow");
    header.insert("dataWindow", IntAttribute(5));
    EXPECT_STREQ(header.find("dataWindow").typeName(), "int");
}

TEST(Header, EmptyAndLongNames)
{
    Header header = hdHeader();
    // insert refuses an empty name with ArgExc, and find reports it as not found.
    EXPECT_EQ(errorOf([&] { header.insert("", IntAttribute(1)); }),
              "Image attribute name cannot be an empty string.");
    EXPECT_THROW(header.insert("", IntAttribute(1)), QelMxf::ArgExc);
    EXPECT_EQ(errorOf([&] { header.find(""); }), "Cannot find image attribute");

    const std::string longName(300, 'n');
    const std::string cut(255, 'n');
    // The attribute is stored under the name cut to 255 characters, so both forms reach one
    // attribute, and inserting under the cut name replaces it.
    header.insert(longName.c_str(), IntAttribute(7));
    EXPECT_EQ(header.typedAttribute<std::int32_t>(cut.c_str()).value(), 7);
    header.insert(cut.c_str(), IntAttribute(8));
    EXPECT_EQ(header.typedAttribute<std::int32_t>(longName.c_str()).value(), 8);
    // Only one entry starts with "nnn", so the two inserts did not make two attributes.
    int count = 0;
    for (const auto& entry : header)
        count += std::strncmp(entry.first.text(), "nnn", 3) == 0;
    EXPECT_EQ(count, 1);
}

TEST(Header, FindAndFindTypedAttribute)
{
    Header header = hdHeader();
    // find throws ArgExc for a missing name. findTypedAttribute returns null for a missing name
    // and also for an attribute of another type.
    EXPECT_EQ(errorOf([&] { header.find("sampledWindow"); }), "Cannot find image attribute");
    EXPECT_THROW(header.find("sampledWindow"), QelMxf::ArgExc);
    EXPECT_EQ(header.findTypedAttribute<Imath::Box2i>("sampledWindow"), nullptr);
    EXPECT_NE(header.findTypedAttribute<Imath::Box2i>("dataWindow"), nullptr);
    EXPECT_EQ(header.findTypedAttribute<std::int32_t>("dataWindow"), nullptr);
}

TEST(Header, VideoQuality)
{
    Header header = hdHeader();
    header.eraseVideoQuality();  // absent: nothing happens
    header.erase("nothing");
    EXPECT_EQ(header.findTypedAttribute<std::int32_t>("videoQuality"), nullptr);

    // setVideoQuality adds an int32 "videoQuality" attribute, which a new header lacks. A second
    // call only changes its value.
    header.setVideoQuality(80);
    ASSERT_NE(header.findTypedAttribute<std::int32_t>("videoQuality"), nullptr);
    EXPECT_EQ(header.findTypedAttribute<std::int32_t>("videoQuality")->value(), 80);
    EXPECT_EQ(header.findTypedAttribute<Imath::Box2i>("videoQuality"), nullptr);  // another type: null, no error
    header.setVideoQuality(35);
    EXPECT_EQ(header.findTypedAttribute<std::int32_t>("videoQuality")->value(), 35);

    // eraseVideoQuality removes the attribute, after which the typed lookup gives null.
    header.eraseVideoQuality();
    EXPECT_EQ(header.findTypedAttribute<std::int32_t>("videoQuality"), nullptr);
}

TEST(Header, CopyHoldsEqualValuesInDistinctObjects)
{
    Header source = hdHeader();
    source.channels().insert("R", Channel(PixelType::UInt8));
    source.setVideoQuality(50);

    // The copy holds attribute objects of its own, so adding a channel to it leaves the source's
    // list unchanged.
    Header copy(source);
    EXPECT_NE(&copy.find("channels"), &source.find("channels"));
    EXPECT_NE(copy.channels().findChannel("R"), nullptr);
    EXPECT_EQ(copy.findTypedAttribute<std::int32_t>("videoQuality")->value(), 50);
    copy.channels().insert("G", Channel(PixelType::UInt8));
    EXPECT_EQ(source.channels().findChannel("G"), nullptr);

    Header assigned = Header(2, 2, rational(1, 1), rational(0, 1), VideoCompression::PNG, AudioCompression::PCM, 0, 0);
    // Assignment replaces every attribute of the 2 by 2 header with copies from the source, the
    // optional videoQuality included.
    assigned = source;
    EXPECT_EQ(assigned.width(), 1920);
    EXPECT_EQ(assigned.findTypedAttribute<std::int32_t>("videoQuality")->value(), 50);
    assigned.channels().insert("B", Channel());
    EXPECT_EQ(source.channels().findChannel("B"), nullptr);
    Header& same = assigned;
    // Self-assignment keeps the attributes.
    assigned = same;
    EXPECT_EQ(assigned.width(), 1920);
}

// A wrongly typed attribute under a standard name is refused by the
// accessors instead of being read as the standard type.
TEST(Header, AccessorsCheckTheAttributeType)
{
    Header header = hdHeader();
    header.erase("frameRate");
    // After erase, the accessor throws the not-found message rather than creating the attribute.
    EXPECT_EQ(errorOf([&] { header.frameRate(); }), "Cannot find image attribute");
    header.insert("frameRate", IntAttribute(25));
    // An int attribute under "frameRate" is refused with TypeExc instead of being read as a
    // Rational.
    EXPECT_EQ(errorOf([&] { header.frameRate(); }), "Unexpected attribute type.");
    EXPECT_THROW(header.frameRate(), QelMxf::TypeExc);

    struct Case
    {
        const char* name;
        std::function<void(Header&)> access;
    };
    // width and height both read displayWindow, so that name appears twice.
    const Case cases[] = {
        {"displayWindow", [](Header& h) { h.width(); }},
        {"displayWindow", [](Header& h) { h.height(); }},
        {"duration", [](Header& h) { h.duration(); }},
        {"sampleRate", [](Header& h) { h.sampleRate(); }},
        {"pixelAspectRatio", [](Header& h) { h.pixelAspectRatio(); }},
        {"channels", [](Header& h) { h.channels(); }},
        {"audiochannels", [](Header& h) { h.audioChannels(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h = hdHeader();
        // Each standard attribute is swapped for an int64 one. erase must come first, because
        // insert refuses a change of type.
        h.erase(c.name);
        h.insert(c.name, Int64Attribute(1));
        EXPECT_THROW(c.access(h), QelMxf::TypeExc);
        const Header& constHeader = h;
        // The const typedAttribute checks the type as well, and int64 is not int32.
        EXPECT_THROW(constHeader.typedAttribute<std::int32_t>(c.name), QelMxf::TypeExc);
    }
}

TEST(Attribute, CopyAndCopyValueFrom)
{
    const Box2iAttribute a(box(1, 2, 3, 4));
    // copy returns a new object of the same dynamic type, which the caller deletes.
    Attribute* copy = a.copy();
    ASSERT_NE(dynamic_cast<Box2iAttribute*>(copy), nullptr);
    EXPECT_EQ(static_cast<Box2iAttribute*>(copy)->value(), box(1, 2, 3, 4));
    delete copy;

    IntAttribute i(3);
    // copyValueFrom with another type throws TypeExc and leaves the value at 3.
    EXPECT_EQ(errorOf([&] { i.copyValueFrom(a); }), "Unexpected attribute type.");
    EXPECT_THROW(i.copyValueFrom(a), QelMxf::TypeExc);
    EXPECT_EQ(i.value(), 3);
    i.copyValueFrom(IntAttribute(9));
    EXPECT_EQ(i.value(), 9);

    ChannelListAttribute list;
    list.value().insert("R", Channel());
    ChannelListAttribute other;
    other.value().insert("Z", Channel());
    // Copying a channel list's value replaces the whole list, so "Z" is gone rather than merged
    // with "R".
    other.copyValueFrom(list);
    EXPECT_NE(other.value().findChannel("R"), nullptr);
    EXPECT_EQ(other.value().findChannel("Z"), nullptr);
}

TEST(Attribute, TypeNamesAndDefaults)
{
    EXPECT_STREQ(Box2iAttribute().typeName(), "box2i");
    EXPECT_STREQ(RationalAttribute().typeName(), "rational");
    EXPECT_STREQ(VideoCompressionAttribute().typeName(), "videoCompression");
    EXPECT_STREQ(AudioCompressionAttribute().typeName(), "audioCompression");
    EXPECT_STREQ(ChannelListAttribute().typeName(), "chlist");
    EXPECT_STREQ(AudioChannelListAttribute().typeName(), "audiochlist");
    EXPECT_STREQ(IntAttribute().typeName(), "int");
    EXPECT_STREQ(Int64Attribute().typeName(), "int64");

    // makeDefault returns a new Attribute, which the caller deletes.
    Attribute* made = Box2iAttribute::makeDefault();
    const Imath::Box2i& window = static_cast<Box2iAttribute*>(made)->value();
    // The default box is empty: min sits at INT_MAX and max at INT_MIN, so no point lies inside.
    EXPECT_EQ(window.min, Imath::V2i(INT_MAX, INT_MAX));
    EXPECT_EQ(window.max, Imath::V2i(INT_MIN, INT_MIN));
    delete made;

    // A default Rational is 0/1, with a nonzero denominator.
    EXPECT_EQ(RationalAttribute().value().Numerator, 0);
    EXPECT_EQ(RationalAttribute().value().Denominator, 1);
    EXPECT_EQ(VideoCompressionAttribute().value(), VideoCompression::Uncompressed);
    EXPECT_EQ(IntAttribute().value(), 0);
    EXPECT_EQ(Int64Attribute().value(), 0);
}

namespace {
// A factory for registerAttributeType. Each call returns a new IntAttribute(42).
Attribute* makeTestAttribute()
{
    return new IntAttribute(42);
}
} // namespace

TEST(Attribute, RegistryRefusesASecondRegistration)
{
    // Headers built on several threads at once register the standard types once.
    std::vector<std::thread> threads;
    // Four threads each build twenty headers at once. The standard types they need end up
    // registered, as the refused re-registrations below show.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 20; ++i)
                hdHeader();
        });
    for (std::thread& t : threads)
        t.join();

    // Each standard type name is already taken, so registering it again throws.
    for (const char* name : {"box2i", "rational", "videoCompression", "audioCompression", "chlist"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorOf([&] { Attribute::registerAttributeType(name, makeTestAttribute); }),
                  "Cannot register image file attribute");
    }
    // A new type registers once. The registry keeps the name's pointer, so
    // the names live as long as the process (and differ on a repeated run).
    static std::list<std::string> names;
    // Uses std::list rather than a vector because list nodes never move, so the c_str pointers
    // held by the registry stay valid as names are added.
    names.push_back("testType" + std::to_string(names.size()));
    EXPECT_NO_THROW(Attribute::registerAttributeType(names.back().c_str(), makeTestAttribute));
    // The same name a second time throws ArgExc.
    EXPECT_THROW(Attribute::registerAttributeType(names.back().c_str(), makeTestAttribute), QelMxf::ArgExc);

    // The registry compares names as text, not as pointers.
    const std::string copyOfName = "box2i";
    EXPECT_THROW(Attribute::registerAttributeType(copyOfName.c_str(), makeTestAttribute), QelMxf::ArgExc);
}

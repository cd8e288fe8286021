/*
 * Keeps a movie's description as a map from FixedName to owned Attribute copies. The constructors
 * store eleven standard attributes, and the named accessors then reach them through
 * typedAttribute. That call throws ArgExc when a name is absent and TypeExc when its attribute is
 * of another type. Every store goes through insert, which clones the given attribute, so callers
 * keep their own objects. Copying a header clones each attribute the same way.
 */
#include "movie/model/Header.h"

#include <cstring>
#include <utility>

namespace QelFiles {

namespace {

// Example: 1920 by 1080 gives (0,0)-(1919,1079); the subtraction runs in 64 bits before narrowing
// back to int.
Imath::Box2i windowOfSize(std::int32_t width, std::int32_t height)
{
    // 64-bit arithmetic: no overflow for any width or height.
    return Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(static_cast<int>(std::int64_t(width) - 1),
                                                     static_cast<int>(std::int64_t(height) - 1)));
}

Rational makeRational(std::int32_t numerator, std::int32_t denominator)
{
    Rational r;
    r.Numerator = numerator;
    r.Denominator = denominator;
    return r;
}

} // namespace

Header::Header(const Imath::Box2i& dataWindow, const Imath::Box2i& displayWindow, const Rational& frameRate,
               const Rational& sampleRate, VideoCompression videoCompression, AudioCompression audioCompression,
               std::int32_t duration, std::int64_t audioDuration)
{
    registerStandardAttributeTypes();
    insert("dataWindow", Box2iAttribute(dataWindow));
    insert("displayWindow", Box2iAttribute(displayWindow));
    insert("frameRate", RationalAttribute(frameRate));
    insert("sampleRate", RationalAttribute(sampleRate));
    insert("videoCompression", VideoCompressionAttribute(videoCompression));
    insert("audioCompression", AudioCompressionAttribute(audioCompression));
    // Both channel lists start empty; callers add channels through channels() and audioChannels().
    insert("channels", ChannelListAttribute());
    insert("audiochannels", AudioChannelListAttribute());
    insert("duration", IntAttribute(duration));
    insert("audioDuration", Int64Attribute(audioDuration));
    // Pixel aspect ratio has no parameter and always starts at 1/1.
    insert("pixelAspectRatio", RationalAttribute(makeRational(1, 1)));
}

Header::Header(std::int32_t width, std::int32_t height, const Rational& frameRate, const Rational& sampleRate,
               VideoCompression videoCompression, AudioCompression audioCompression, std::int32_t duration,
               std::int64_t audioDuration)
    : Header(windowOfSize(width, height), windowOfSize(width, height), frameRate, sampleRate, videoCompression,
             audioCompression, duration, audioDuration)
{
}

Header::Header(const Header& other)
{
    // Insert clones each attribute, so the two headers share no Attribute objects.
    for (const auto& entry : other.attributes_)
        insert(entry.first.text(), *entry.second);
}

Header& Header::operator=(const Header& other)
{
    if (this != &other) {
        // The copy is built first, so if cloning throws, this header keeps its old attributes;
        // after the swap the old ones are destroyed with the copy.
        Header copy(other);
        attributes_.swap(copy.attributes_);
    }
    return *this;
}

Header::~Header()
{
}

void Header::insert(const char* name, const Attribute& attribute)
{
    if (isEmptyName(name))
        throw QelMxf::ArgExc("Image attribute name cannot be an empty string.");
    // Names that agree in their first 255 characters share one key.
    FixedName key(name);
    AttributeMap::iterator i = attributes_.find(key);
    if (i == attributes_.end()) {
        // Held in a unique_ptr so the clone is freed if emplace throws.
        std::unique_ptr<Attribute> copy(attribute.copy());
        attributes_.emplace(key, std::move(copy));
        return;
    }
    // Types are matched by their typeName strings, not by dynamic type.
    if (std::strcmp(i->second->typeName(), attribute.typeName()) != 0)
        throw QelMxf::TypeExc("Cannot assign a value to attribute");
    // The stored object is replaced, not assigned into.
    i->second.reset(attribute.copy());
}

void Header::erase(const char* name)
{
    // A null name reads as the empty name, which insert never stores.
    attributes_.erase(FixedName(name));
}

Attribute& Header::find(const char* name)
{
    AttributeMap::iterator i = attributes_.find(FixedName(name));
    if (i == attributes_.end())
        throw QelMxf::ArgExc("Cannot find image attribute");
    return *i->second;
}

const Attribute& Header::find(const char* name) const
{
    ConstIterator i = attributes_.find(FixedName(name));
    if (i == attributes_.end())
        throw QelMxf::ArgExc("Cannot find image attribute");
    return *i->second;
}

std::int32_t Header::width() const
{
    // Width comes from the display window, not the data window; (0,0)-(1919,1079) gives 1920.
    const Imath::Box2i& window = typedAttribute<Imath::Box2i>("displayWindow").value();
    return static_cast<std::int32_t>(std::int64_t(window.max.x) - window.min.x + 1);
}

std::int32_t Header::height() const
{
    const Imath::Box2i& window = typedAttribute<Imath::Box2i>("displayWindow").value();
    return static_cast<std::int32_t>(std::int64_t(window.max.y) - window.min.y + 1);
}

// These references point into the stored attribute and stay valid until insert replaces it under
// the same name or erase removes it.
std::int32_t& Header::duration() { return typedAttribute<std::int32_t>("duration").value(); }
const std::int32_t& Header::duration() const { return typedAttribute<std::int32_t>("duration").value(); }
Rational& Header::frameRate() { return typedAttribute<Rational>("frameRate").value(); }
const Rational& Header::frameRate() const { return typedAttribute<Rational>("frameRate").value(); }
Rational& Header::sampleRate() { return typedAttribute<Rational>("sampleRate").value(); }
const Rational& Header::sampleRate() const { return typedAttribute<Rational>("sampleRate").value(); }
Rational& Header::pixelAspectRatio() { return typedAttribute<Rational>("pixelAspectRatio").value(); }
const Rational& Header::pixelAspectRatio() const { return typedAttribute<Rational>("pixelAspectRatio").value(); }
ChannelList& Header::channels() { return typedAttribute<ChannelList>("channels").value(); }
const ChannelList& Header::channels() const { return typedAttribute<ChannelList>("channels").value(); }
AudioChannelList& Header::audioChannels() { return typedAttribute<AudioChannelList>("audiochannels").value(); }
const AudioChannelList& Header::audioChannels() const
{
    return typedAttribute<AudioChannelList>("audiochannels").value();
}

void Header::setVideoQuality(std::int32_t quality)
{
    // Calling again replaces the stored value; it throws TypeExc if "videoQuality" already holds
    // an attribute of another type.
    insert("videoQuality", IntAttribute(quality));
}

void Header::eraseVideoQuality()
{
    erase("videoQuality");
}

} // namespace QelFiles

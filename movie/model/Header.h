#ifndef VYR_MOVIE_MODEL_HEADER_H
#define VYR_MOVIE_MODEL_HEADER_H

#include "movie/model/Attribute.h"
#include "movie/model/FixedName.h"

#include <cstdint>
#include <map>
#include <memory>

namespace QelFiles {

// The file-level description of one movie: named, typed attributes.
// A header has no lock; one thread at a time may use it.
class Header
{
public:
    typedef std::map<FixedName, std::unique_ptr<Attribute>> AttributeMap;
    typedef AttributeMap::const_iterator ConstIterator;

    Header(const Imath::Box2i& dataWindow, const Imath::Box2i& displayWindow, const Rational& frameRate,
           const Rational& sampleRate, VideoCompression videoCompression, AudioCompression audioCompression,
           std::int32_t duration, std::int64_t audioDuration);
    // Both windows (0,0)-(width-1, height-1).
    Header(std::int32_t width, std::int32_t height, const Rational& frameRate, const Rational& sampleRate,
           VideoCompression videoCompression, AudioCompression audioCompression, std::int32_t duration,
           std::int64_t audioDuration);
    Header(const Header& other);
    Header& operator=(const Header& other);
    ~Header();

    // Stores a copy under the name (cut to 255 characters), replacing an
    // attribute of the same type. An empty name throws QelMxf::ArgExc, an
    // attribute of another type under the name QelMxf::TypeExc; the header is
    // then unchanged.
    void insert(const char* name, const Attribute& attribute);
    // No effect when there is no such attribute.
    void erase(const char* name);

    // Throws QelMxf::ArgExc "Cannot find image attribute" when absent.
    Attribute& find(const char* name);
    const Attribute& find(const char* name) const;

    // Null when absent or of another type.
    template <class T> TypedAttribute<T>* findTypedAttribute(const char* name);
    template <class T> const TypedAttribute<T>* findTypedAttribute(const char* name) const;

    // As find, and QelMxf::TypeExc "Unexpected attribute type." when the
    // attribute is not a TypedAttribute<T>.
    template <class T> TypedAttribute<T>& typedAttribute(const char* name);
    template <class T> const TypedAttribute<T>& typedAttribute(const char* name) const;

    // Size of "displayWindow".
    std::int32_t width() const;
    std::int32_t height() const;

    std::int32_t& duration();
    const std::int32_t& duration() const;
    Rational& frameRate();
    const Rational& frameRate() const;
    Rational& sampleRate();
    const Rational& sampleRate() const;
    Rational& pixelAspectRatio();
    const Rational& pixelAspectRatio() const;
    ChannelList& channels();
    const ChannelList& channels() const;
    AudioChannelList& audioChannels();
    const AudioChannelList& audioChannels() const;

    // "videoQuality" (1 to 100) for lossy codecs; its absence asks for
    // lossless coding. Read it with findTypedAttribute<std::int32_t>.
    void setVideoQuality(std::int32_t quality);
    void eraseVideoQuality();

    // Attributes in name order.
    ConstIterator begin() const { return attributes_.begin(); }
    ConstIterator end() const { return attributes_.end(); }

private:
    AttributeMap attributes_;
};

template <class T>
TypedAttribute<T>* Header::findTypedAttribute(const char* name)
{
    AttributeMap::iterator i = attributes_.find(FixedName(name));
    return i == attributes_.end() ? nullptr : dynamic_cast<TypedAttribute<T>*>(i->second.get());
}

template <class T>
const TypedAttribute<T>* Header::findTypedAttribute(const char* name) const
{
    ConstIterator i = attributes_.find(FixedName(name));
    return i == attributes_.end() ? nullptr : dynamic_cast<const TypedAttribute<T>*>(i->second.get());
}

template <class T>
TypedAttribute<T>& Header::typedAttribute(const char* name)
{
    TypedAttribute<T>* typed = dynamic_cast<TypedAttribute<T>*>(&find(name));
    if (typed == nullptr)
        throw QelMxf::TypeExc("Unexpected attribute type.");
    return *typed;
}

template <class T>
const TypedAttribute<T>& Header::typedAttribute(const char* name) const
{
    const TypedAttribute<T>* typed = dynamic_cast<const TypedAttribute<T>*>(&find(name));
    if (typed == nullptr)
        throw QelMxf::TypeExc("Unexpected attribute type.");
    return *typed;
}

} // namespace QelFiles

#endif

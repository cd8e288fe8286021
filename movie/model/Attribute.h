#ifndef VYR_MOVIE_MODEL_ATTRIBUTE_H
#define VYR_MOVIE_MODEL_ATTRIBUTE_H

#include "movie/model/ChannelList.h"
#include "movie/model/Compression.h"
#include "core/Exceptions.h"
#include "mxf/objects/Rational.h"

#include <ImathBox.h>

#include <cstdint>

namespace QelFiles {

typedef vevido::Rational Rational;

// A header value of one of the attribute types. A header owns its attributes.
class Attribute
{
public:
    typedef Attribute* (*Factory)();

    Attribute() {}
    virtual ~Attribute();

    // Name of the value's type, a static string.
    virtual const char* typeName() const = 0;
    // A new attribute of the same type and value; the caller owns it.
    virtual Attribute* copy() const = 0;
    // Takes the value of another attribute of the same type; another type
    // throws QelMxf::TypeExc "Unexpected attribute type.".
    virtual void copyValueFrom(const Attribute& other) = 0;

    // Adds a type to the process-wide registry; a name already registered
    // throws QelMxf::ArgExc "Cannot register image file attribute".
    static void registerAttributeType(const char* typeName, Factory factory);

protected:
    Attribute(const Attribute&) = default;
    Attribute& operator=(const Attribute&) = default;
};

// An attribute holding one value of type T. Instantiated for the eight
// standard types only.
template <class T>
class TypedAttribute : public Attribute
{
public:
    TypedAttribute();  // the type's default value (value-initialised)
    explicit TypedAttribute(const T& value) : value_(value) {}
    TypedAttribute(const TypedAttribute& other) : Attribute(), value_(other.value_) {}

    T& value() { return value_; }
    const T& value() const { return value_; }

    static const char* staticTypeName();
    // A new attribute holding the default value (the registry's factory).
    static Attribute* makeDefault() { return new TypedAttribute<T>(); }

    const char* typeName() const override { return staticTypeName(); }
    Attribute* copy() const override;
    void copyValueFrom(const Attribute& other) override;

private:
    T value_;
};

typedef TypedAttribute<Imath::Box2i> Box2iAttribute;
typedef TypedAttribute<Rational> RationalAttribute;
typedef TypedAttribute<VideoCompression> VideoCompressionAttribute;
typedef TypedAttribute<AudioCompression> AudioCompressionAttribute;
typedef TypedAttribute<ChannelList> ChannelListAttribute;
typedef TypedAttribute<AudioChannelList> AudioChannelListAttribute;
typedef TypedAttribute<std::int32_t> IntAttribute;
typedef TypedAttribute<std::int64_t> Int64Attribute;

template <class T>
TypedAttribute<T>::TypedAttribute() : value_()
{
}

template <class T>
Attribute* TypedAttribute<T>::copy() const
{
    TypedAttribute<T>* attribute = new TypedAttribute<T>();
    try {
        attribute->copyValueFrom(*this);
    } catch (...) {
        delete attribute;
        throw;
    }
    return attribute;
}

template <class T>
void TypedAttribute<T>::copyValueFrom(const Attribute& other)
{
    const TypedAttribute<T>* typed = dynamic_cast<const TypedAttribute<T>*>(&other);
    if (typed == nullptr)
        throw QelMxf::TypeExc("Unexpected attribute type.");
    value_ = typed->value_;
}

template <> const char* TypedAttribute<Imath::Box2i>::staticTypeName();
template <> const char* TypedAttribute<Rational>::staticTypeName();
template <> const char* TypedAttribute<VideoCompression>::staticTypeName();
template <> const char* TypedAttribute<AudioCompression>::staticTypeName();
template <> const char* TypedAttribute<ChannelList>::staticTypeName();
template <> const char* TypedAttribute<AudioChannelList>::staticTypeName();
template <> const char* TypedAttribute<std::int32_t>::staticTypeName();
template <> const char* TypedAttribute<std::int64_t>::staticTypeName();

// Registers "box2i", "rational", "videoCompression", "audioCompression" and
// "chlist" once per process; safe to call from several threads.
void registerStandardAttributeTypes();

} // namespace QelFiles

#endif

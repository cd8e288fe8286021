/*
 * Keeps a process-wide registry from attribute type names to factories, guarded by one mutex, and
 * defines the type names of the eight TypedAttribute instantiations. Registering a name that is
 * already present fails. registerStandardAttributeTypes adds its five types at most once per
 * process, however many threads call it.
 */
#include "movie/model/Attribute.h"

#include <cstring>
#include <map>
#include <mutex>

namespace QelFiles {

namespace {

// Orders keys by their text, not their address, so the same name registered through a different
// pointer still counts as a duplicate.
struct TypeNameLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

struct AttributeTypeRegistry
{
    std::mutex mutex;
    // Keys are the caller's pointers, not copies, so a registered name must outlive the registry;
    // the staticTypeName literals do.
    std::map<const char*, Attribute::Factory, TypeNameLess> factories;
};

// Created on first use and kept until the process ends.
AttributeTypeRegistry& attributeTypeRegistry()
{
    // A function-local static is initialised once, even when several threads make the first call
    // at the same time.
    static AttributeTypeRegistry* registry = new AttributeTypeRegistry;
    return *registry;
}

} // namespace

Attribute::~Attribute()
{
}

void Attribute::registerAttributeType(const char* typeName, Factory factory)
{
    AttributeTypeRegistry& registry = attributeTypeRegistry();
    bool added;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        // On a duplicate, emplace keeps the earlier factory. The lock's scope ends before the
        // throw below, so the exception leaves with the mutex free.
        added = registry.factories.emplace(typeName, factory).second;
    }
    if (!added)
        throw QelMxf::ArgExc("Cannot register image file attribute");
}

void registerStandardAttributeTypes()
{
    static std::mutex mutex;
    static bool done = false;
    // Held for the whole call: a second caller waits until the first has registered all five
    // types, then returns at the done check.
    std::lock_guard<std::mutex> lock(mutex);
    if (done)
        return;
    Attribute::registerAttributeType(Box2iAttribute::staticTypeName(), Box2iAttribute::makeDefault);
    Attribute::registerAttributeType(RationalAttribute::staticTypeName(), RationalAttribute::makeDefault);
    Attribute::registerAttributeType(VideoCompressionAttribute::staticTypeName(),
                                     VideoCompressionAttribute::makeDefault);
    Attribute::registerAttributeType(AudioCompressionAttribute::staticTypeName(),
                                     AudioCompressionAttribute::makeDefault);
    Attribute::registerAttributeType(ChannelListAttribute::staticTypeName(), ChannelListAttribute::makeDefault);
    done = true;
}

template <> const char* TypedAttribute<Imath::Box2i>::staticTypeName() { return "box2i"; }
template <> const char* TypedAttribute<Rational>::staticTypeName() { return "rational"; }
template <> const char* TypedAttribute<VideoCompression>::staticTypeName() { return "videoCompression"; }
template <> const char* TypedAttribute<AudioCompression>::staticTypeName() { return "audioCompression"; }
template <> const char* TypedAttribute<ChannelList>::staticTypeName() { return "chlist"; }
template <> const char* TypedAttribute<AudioChannelList>::staticTypeName() { return "audiochlist"; }
template <> const char* TypedAttribute<std::int32_t>::staticTypeName() { return "int"; }
template <> const char* TypedAttribute<std::int64_t>::staticTypeName() { return "int64"; }

} // namespace QelFiles

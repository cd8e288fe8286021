/*
 * Implements the image and audio channel lists as maps keyed by FixedName, plus helpers for audio
 * sample sizes and the default naming and ordering of audio channels. Lookups come in a throwing
 * form (find) and a null-returning form (findChannel).
 */
#include "movie/model/ChannelList.h"

#include "core/Exceptions.h"

namespace QelFiles {

void ChannelList::insert(const char* name, const Channel& channel)
{
    if (isEmptyName(name))
        throw QelMxf::ArgExc("Image channel name cannot be an empty string.");
    // An existing channel of the same name is overwritten.
    map_[FixedName(name)] = channel;
}

void ChannelList::erase(const char* name)
{
    if (isEmptyName(name))
        throw QelMxf::ArgExc("Image channel name cannot be an empty string.");
    // Erasing a name that is not in the list changes nothing.
    map_.erase(FixedName(name));
}

Channel& ChannelList::find(const char* name)
{
    Iterator i = map_.find(FixedName(name));
    if (i == map_.end())
        throw QelMxf::ArgExc("Cannot find image channel");
    return i->second;
}

const Channel& ChannelList::find(const char* name) const
{
    ConstIterator i = map_.find(FixedName(name));
    if (i == map_.end())
        throw QelMxf::ArgExc("Cannot find image channel");
    return i->second;
}

Channel* ChannelList::findChannel(const char* name)
{
    Iterator i = map_.find(FixedName(name));
    return i == map_.end() ? nullptr : &i->second;
}

const Channel* ChannelList::findChannel(const char* name) const
{
    ConstIterator i = map_.find(FixedName(name));
    return i == map_.end() ? nullptr : &i->second;
}

void AudioChannelList::insert(const char* name, const AudioChannel& channel)
{
    if (isEmptyName(name))
        throw QelMxf::ArgExc("Audio channel name cannot be an empty string.");
    map_[FixedName(name)] = channel;
}

void AudioChannelList::erase(const char* name)
{
    if (isEmptyName(name))
        throw QelMxf::ArgExc("Audio channel name cannot be an empty string.");
    map_.erase(FixedName(name));
}

SampleType AudioChannelList::sampleType() const
{
    if (map_.empty())
        throw QelMxf::LogicExc("No channels in ChannelList");
    // Returns the type of the map's first entry only.
    return map_.begin()->second.type;
}

std::size_t sampleTypeSize(SampleType type)
{
    switch (type) {
    case SampleType::UInt8: return 1;
    case SampleType::Int16: return 2;
    // Int24 samples take 4 bytes of storage, while sampleTypeBits reports 24 bits for them.
    case SampleType::Int24:
    case SampleType::Int32:
    case SampleType::Float32: return 4;
    }
    // Reached only for a value matching none of the cases above, since each case returns.
    throw QelMxf::ArgExc("Unknown sample type");
}

int sampleTypeBits(SampleType type)
{
    switch (type) {
    case SampleType::UInt8: return 8;
    case SampleType::Int16: return 16;
    case SampleType::Int24: return 24;
    case SampleType::Int32:
    case SampleType::Float32: return 32;
    }
    throw QelMxf::ArgExc("Unknown sample type");
}

std::vector<std::string> defaultAudioChannelNames(unsigned n)
{
    if (n == 1)
        return {"Mono"};
    if (n == 2)
        return {"Left", "Right"};
    if (n == 6)
        return {"Left", "Right", "Center", "RearLeft", "RearRight", "LFE"};
    // Other counts get numbered names from 1: n = 3 gives Channel1, Channel2, Channel3, and n = 0
    // gives none.
    std::vector<std::string> names;
    for (unsigned i = 1; i <= n; ++i)
        names.push_back("Channel" + std::to_string(i));
    return names;
}

std::vector<AudioChannelList::ConstIterator> inDefaultOrder(const AudioChannelList& channels)
{
    std::vector<AudioChannelList::ConstIterator> order;
    std::map<std::string, AudioChannelList::ConstIterator> byName;
    for (auto i = channels.begin(); i != channels.end(); ++i) {
        order.push_back(i);
        byName[i->first.text()] = i;
    }
    std::vector<AudioChannelList::ConstIterator> named;
    // Example: channels Left and Right come back as Left then Right, while channels Left and Rear
    // come back in map order because Right is missing. Any absent default name returns the map
    // order unchanged.
    for (const std::string& name : defaultAudioChannelNames(static_cast<unsigned>(order.size()))) {
        auto found = byName.find(name);
        if (found == byName.end()) return order;
        named.push_back(found->second);
    }
    return named;
}

} // namespace QelFiles

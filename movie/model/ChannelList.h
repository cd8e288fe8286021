#ifndef VYR_MOVIE_MODEL_CHANNELLIST_H
#define VYR_MOVIE_MODEL_CHANNELLIST_H

#include "movie/model/FixedName.h"
#include "movie/model/PixelType.h"
#include "movie/model/SampleType.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QelFiles {

// One image channel.
struct Channel
{
    PixelType type;
    std::int32_t xSampling;
    std::int32_t ySampling;
    std::int32_t flag;  // carried along, read by nothing

    Channel(PixelType type = PixelType::UInt8, std::int32_t xSampling = 1,
            std::int32_t ySampling = 1, std::int32_t flag = 0)
        : type(type), xSampling(xSampling), ySampling(ySampling), flag(flag)
    {
    }
};

// Image channels by name, iterated in name order ("A", "B", "G", "R").
class ChannelList
{
public:
    typedef std::map<FixedName, Channel> Map;
    typedef Map::iterator Iterator;
    typedef Map::const_iterator ConstIterator;

    // Stores or replaces; an empty name throws QelMxf::ArgExc.
    void insert(const char* name, const Channel& channel);
    // No effect when absent; an empty name throws QelMxf::ArgExc.
    void erase(const char* name);

    // Throws QelMxf::ArgExc "Cannot find image channel" when absent.
    Channel& find(const char* name);
    const Channel& find(const char* name) const;
    // Null when absent.
    Channel* findChannel(const char* name);
    const Channel* findChannel(const char* name) const;

    Iterator begin() { return map_.begin(); }
    Iterator end() { return map_.end(); }
    ConstIterator begin() const { return map_.begin(); }
    ConstIterator end() const { return map_.end(); }

private:
    Map map_;
};

// One sound channel.
struct AudioChannel
{
    SampleType type;

    AudioChannel(SampleType type = SampleType::UInt8) : type(type) {}
};

// Sound channels by name, iterated in name order ("Center" < "LFE" < "Left").
class AudioChannelList
{
public:
    typedef std::map<FixedName, AudioChannel> Map;
    typedef Map::iterator Iterator;
    typedef Map::const_iterator ConstIterator;

    AudioChannelList() {}

    // Stores or replaces; an empty name throws QelMxf::ArgExc.
    void insert(const char* name, const AudioChannel& channel);
    // No effect when absent; an empty name throws QelMxf::ArgExc.
    void erase(const char* name);

    // Type of the first channel in name order; an empty list throws
    // QelMxf::LogicExc "No channels in ChannelList".
    SampleType sampleType() const;

    Iterator begin() { return map_.begin(); }
    Iterator end() { return map_.end(); }
    ConstIterator begin() const { return map_.begin(); }
    ConstIterator end() const { return map_.end(); }

private:
    Map map_;
};

// Names of n sound channels: "Mono"; "Left", "Right"; the six surround
// names; otherwise "Channel1" to "Channel<n>".
std::vector<std::string> defaultAudioChannelNames(unsigned n);

// The list's channels in the order of defaultAudioChannelNames for their
// number where it holds exactly those names, else in name order. A codec
// names its channels so in the order it stores them, and an input file its
// channels so in file order ("Channel2" before "Channel10").
std::vector<AudioChannelList::ConstIterator> inDefaultOrder(const AudioChannelList& channels);

} // namespace QelFiles

#endif

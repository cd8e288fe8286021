#ifndef VYR_MOVIE_MODEL_AUDIOBUFFER_H
#define VYR_MOVIE_MODEL_AUDIOBUFFER_H

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "movie/model/FixedName.h"
#include "movie/model/SampleType.h"

#include <cstddef>
#include <list>
#include <map>

namespace QelFiles {

// Where one channel of an audio buffer lies: sample i is at base + i * stride.
struct AudioSlice
{
    SampleType type;
    char* base;
    std::size_t stride;

    AudioSlice(SampleType type = SampleType::UInt8, char* base = nullptr, std::size_t stride = 0)
        : type(type), base(base), stride(stride)
    {
    }
};

// A block of sound of a fixed length, one slice and one read head per
// channel name. The read heads let a consumer drain the buffer in pieces.
// Shared through SmartPtr<AudioBuffer>, never deleted directly. Only the
// reference count is locked: heads and slices are changed by one thread.
class AudioBuffer : public vevido::RefCount<AudioBuffer>
{
public:
    typedef std::map<FixedName, AudioSlice> SliceMap;
    typedef std::map<FixedName, std::size_t> HeadMap;

    // Length 0 throws QelMxf::ArgExc "Invalid length for AudioBuffer".
    explicit AudioBuffer(std::size_t length);
    ~AudioBuffer() override;

    // Stores or replaces the slice and puts its read head at 0; an empty
    // name throws QelMxf::ArgExc.
    void insert(const char* name, const AudioSlice& slice);
    // Null when there is no slice of the name.
    AudioSlice* findSlice(const char* name);
    const AudioSlice* findSlice(const char* name) const;
    // Throws QelMxf::ArgExc "Cannot find frame buffer slice." when absent.
    AudioSlice& find(const char* name);
    const AudioSlice& find(const char* name) const;

    // The channel's slice moved on to its read head.
    AudioSlice sliceAtReadHead(const char* name) const;
    // Samples from the read head to the end.
    std::size_t remaining(const char* name) const;
    // The largest remaining over all slices; 0 without slices.
    std::size_t maxRemaining() const;

    // Moves one read head on; past the end throws QelMxf::ArgExc
    // "Seeking out of buffer range" and moves nothing.
    void advance(const char* name, std::size_t n);
    // Moves every read head on, in name order; stops with an exception at the
    // first channel that would pass the end.
    void skip(std::size_t n);
    // Every read head back to 0.
    void rewind();

    // Copies from the source's read heads to this buffer's and moves both.
    // Channels the source lacks get silence up to this buffer's end.
    void copyFrom(AudioBuffer& source);
    // As copyFrom, at most maximum samples per channel (no cap when 0), and
    // the source's heads stay where they are.
    void copyFromCapped(const AudioBuffer& source, std::size_t maximum);
    // Writes silence from every read head to the end.
    void fillRemainder();
    // As fillRemainder, at most maximum samples per channel (no cap when 0).
    void fillCapped(std::size_t maximum);

    // Keeps the chunk alive as long as the buffer.
    void attachChunk(vevido::SmartPtr<vevido::DataChunk> chunk);

    SliceMap slices;
    const std::size_t length;
    HeadMap readHeads;
    std::list<vevido::SmartPtr<vevido::DataChunk>> chunks;

private:
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    void copy(const AudioBuffer& source, std::size_t maximum, AudioBuffer* movedSource);
};

// A new buffer holding every channel of the source, from sample 0 to the end,
// converted to the target type in memory of its own. The source's read heads
// do not move. A target outside 0 to 4 throws QelMxf::ArgExc
// "Unknown sample type" (when the source has a slice).
vevido::SmartPtr<AudioBuffer> convertAudioBuffer(const AudioBuffer& source, SampleType target);

} // namespace QelFiles

#endif

#ifndef VYR_MOVIE_MODEL_SAMPLECONVERSION_H
#define VYR_MOVIE_MODEL_SAMPLECONVERSION_H

#include "movie/model/AudioBuffer.h"

#include <IlmThreadPool.h>

#include <cstddef>

// The per-channel work behind the audio buffer's copy and fill operations.
// Each task is run and deleted by the global thread pool.

namespace QelFiles {

// Copies count samples from the source slice into the destination slice,
// converting between sample types: 8-bit samples to a wider integer type
// exactly ((v - 128) << (bits - 8)), every other pair through float on each
// type's full scale. Slices are positioned at their heads.
class AudioCopyTask : public IlmThread::Task
{
public:
    AudioCopyTask(IlmThread::TaskGroup* group, const AudioSlice& destination, const AudioSlice& source,
                  std::size_t count);
    void execute() override;

private:
    AudioSlice destination_;
    AudioSlice source_;
    std::size_t count_;
};

// Writes count samples of silence into the slice.
class AudioFillTask : public IlmThread::Task
{
public:
    AudioFillTask(IlmThread::TaskGroup* group, const AudioSlice& slice, std::size_t count);
    void execute() override;

private:
    AudioSlice slice_;
    std::size_t count_;
};

} // namespace QelFiles

#endif

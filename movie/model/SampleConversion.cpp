#include "movie/model/SampleConversion.h"

#include "core/DataChunk.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace QelFiles {

namespace {

template <SampleType T> struct Storage;
template <> struct Storage<SampleType::UInt8> { typedef std::uint8_t Type; };
template <> struct Storage<SampleType::Int16> { typedef std::int16_t Type; };
template <> struct Storage<SampleType::Int24> { typedef std::int32_t Type; };
template <> struct Storage<SampleType::Int32> { typedef std::int32_t Type; };
template <> struct Storage<SampleType::Float32> { typedef float Type; };

template <SampleType T> using St = typename Storage<T>::Type;

template <SampleType T>
inline St<T> load(std::uintptr_t address)
{
    St<T> v;
    std::memcpy(&v, reinterpret_cast<const void*>(address), sizeof v);
    return v;
}

template <SampleType T>
inline void store(std::uintptr_t address, St<T> v)
{
    std::memcpy(reinterpret_cast<void*>(address), &v, sizeof v);
}

inline std::uintptr_t addressOf(const AudioSlice& slice)
{
    return reinterpret_cast<std::uintptr_t>(slice.base);
}

// Full scale of the integer types, to and from float.
template <SampleType T>
constexpr double scale()
{
    return T == SampleType::UInt8 ? 127.0 : T == SampleType::Int16 ? 32767.0 : T == SampleType::Int24 ? 8388607.0
                                                                                                        : 2147483647.0;
}

// Integer sample to float, unclamped: UInt8 0 gives -1.0079, Int16 -32768 gives -1.00003.
template <SampleType S>
inline float toFloat(St<S> v)
{
    if constexpr (S == SampleType::UInt8)
        return float((double(v) - 128.0) / scale<S>());
    else
        return float(double(v) / scale<S>());
}

// Float sample to an integer type: clamped to +-1, rounded half away from
// zero. A NaN gives silence.
template <SampleType D>
inline St<D> fromFloat(float f)
{
    double d = f;
    double r = 0.0;
    if (d == d) {
        if (d > 1)
            d = 1;
        else if (d < -1)
            d = -1;
        r = d > 0 ? d * scale<D>() + 0.5 : d * scale<D>() - 0.5;
    }
    const std::int32_t v = static_cast<std::int32_t>(r);
    if constexpr (D == SampleType::UInt8)
        return St<D>(128 + v);
    else
        return St<D>(v);
}

// An 8-bit sample in a wider integer type: its value moved to the top bits,
// (v - 128) << (bits - 8), exact, as readers widen it. Through float every
// step is scaled by 127 and clamped: 0x00 and 0x01 both gave -32767.
template<SampleType D>
inline St<D> widenedFrom8(std::uint8_t v)
{
    constexpr std::int32_t step = D == SampleType::Int16 ? 1 << 8 : D == SampleType::Int24 ? 1 << 16 : 1 << 24;
    return St<D>((std::int32_t(v) - 128) * step);
}

template <SampleType D, SampleType S>
void copySamples(const AudioSlice& destination, const AudioSlice& source, std::size_t count)
{
    std::uintptr_t d = addressOf(destination);
    std::uintptr_t s = addressOf(source);
    if constexpr (D == S) {
        for (std::size_t i = 0; i < count; ++i, d += destination.stride, s += source.stride)
            store<D>(d, load<S>(s));
    } else if constexpr (D == SampleType::Float32) {
        for (std::size_t i = 0; i < count; ++i, d += destination.stride, s += source.stride)
            store<D>(d, toFloat<S>(load<S>(s)));
    } else if constexpr (S == SampleType::Float32) {
        for (std::size_t i = 0; i < count; ++i, d += destination.stride, s += source.stride)
            store<D>(d, fromFloat<D>(load<S>(s)));
    } else if constexpr (S == SampleType::UInt8) {
        for (std::size_t i = 0; i < count; ++i, d += destination.stride, s += source.stride)
            store<D>(d, widenedFrom8<D>(load<S>(s)));
    } else {
        // Between two integer types, through float: a run of samples to float,
        // then that run to the destination. The run buffer lives on the stack,
        // so a task never allocates and has no failure of its own.
        float run[1024];
        while (count > 0) {
            const std::size_t n = count < 1024 ? count : 1024;
            for (std::size_t i = 0; i < n; ++i, s += source.stride)
                run[i] = toFloat<S>(load<S>(s));
            for (std::size_t i = 0; i < n; ++i, d += destination.stride)
                store<D>(d, fromFloat<D>(run[i]));
            count -= n;
        }
    }
}

template <class F>
inline void dispatch(SampleType t, F&& f)
{
    switch (t) {
    case SampleType::UInt8: f(std::integral_constant<SampleType, SampleType::UInt8>()); return;
    case SampleType::Int16: f(std::integral_constant<SampleType, SampleType::Int16>()); return;
    case SampleType::Int24: f(std::integral_constant<SampleType, SampleType::Int24>()); return;
    case SampleType::Int32: f(std::integral_constant<SampleType, SampleType::Int32>()); return;
    case SampleType::Float32: f(std::integral_constant<SampleType, SampleType::Float32>()); return;
    }
    // A slice of an unknown type is neither read nor written.
}

} // namespace

AudioCopyTask::AudioCopyTask(IlmThread::TaskGroup* group, const AudioSlice& destination, const AudioSlice& source,
                             std::size_t count)
    : IlmThread::Task(group), destination_(destination), source_(source), count_(count)
{
}

void AudioCopyTask::execute()
{
    dispatch(destination_.type, [this](auto dc) {
        dispatch(source_.type, [this](auto sc) {
            copySamples<decltype(dc)::value, decltype(sc)::value>(destination_, source_, count_);
        });
    });
}

AudioFillTask::AudioFillTask(IlmThread::TaskGroup* group, const AudioSlice& slice, std::size_t count)
    : IlmThread::Task(group), slice_(slice), count_(count)
{
}

void AudioFillTask::execute()
{
    dispatch(slice_.type, [this](auto tc) {
        constexpr SampleType T = decltype(tc)::value;
        const St<T> silence = T == SampleType::UInt8 ? St<T>(128) : St<T>(0);
        std::uintptr_t d = addressOf(slice_);
        for (std::size_t i = 0; i < count_; ++i, d += slice_.stride)
            store<T>(d, silence);
    });
}

vevido::SmartPtr<AudioBuffer> convertAudioBuffer(const AudioBuffer& source, SampleType target)
{
    // A private copy with heads of its own at 0: the source's heads stay put.
    vevido::SmartPtr<AudioBuffer> reader(new AudioBuffer(source.length));
    for (const auto& entry : source.slices)
        reader->insert(entry.first.text(), entry.second);
    reader->chunks = source.chunks;

    vevido::SmartPtr<AudioBuffer> result(new AudioBuffer(source.length));
    for (const auto& entry : source.slices) {
        const std::size_t size = sampleTypeSize(target);
        if (source.length > std::numeric_limits<std::size_t>::max() / size)
            throw std::bad_alloc();
        vevido::SmartPtr<vevido::DataChunk> chunk(new vevido::DataChunk(size * source.length));
        result->insert(entry.first.text(), AudioSlice(target, reinterpret_cast<char*>(chunk->Data), size));
        result->attachChunk(chunk);
    }
    result->copyFromCapped(*reader, 0);
    return result;
}

} // namespace QelFiles

// Sample conversions shared by the element writer and the line decoders.
#pragma once

#include <cmath>
#include <cstdint>

namespace dpx {

// Float to integer through Int64: truncated toward zero, NaN gives 0, infinities
// and values beyond the Int64 range clamp to its limits. A plain cast would be
// undefined for those, and the values come from callers and files.
inline int64_t toInt64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775808.0)
        return INT64_MAX;
    if (v < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The low bits of the truncated value, as an unsigned integer of type U.
template <typename U>
inline U lowBits(double v)
{
    return static_cast<U>(static_cast<uint64_t>(toInt64(v)));
}

// Conversions between the sample types of plain data (8, 16, 32-bit unsigned,
// float, double); widening integers repeat their bits, narrowing keeps the top.
template <typename S, typename T>
struct SampleConvert;

template <typename S>
struct SampleConvert<S, S> {
    static S apply(S v) { return v; }
};

template <> struct SampleConvert<uint8_t, uint16_t> {
    static uint16_t apply(uint8_t v) { return static_cast<uint16_t>(v * 257u); }
};
template <> struct SampleConvert<uint8_t, uint32_t> {
    static uint32_t apply(uint8_t v) { return v * 0x01010101u; }
};
template <> struct SampleConvert<uint8_t, float> {
    static float apply(uint8_t v) { return v; }
};
template <> struct SampleConvert<uint8_t, double> {
    static double apply(uint8_t v) { return v; }
};

template <> struct SampleConvert<uint16_t, uint8_t> {
    static uint8_t apply(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
};
template <> struct SampleConvert<uint16_t, uint32_t> {
    static uint32_t apply(uint16_t v) { return v * 0x10001u; }
};
template <> struct SampleConvert<uint16_t, float> {
    static float apply(uint16_t v) { return v; }
};
template <> struct SampleConvert<uint16_t, double> {
    static double apply(uint16_t v) { return v; }
};

template <> struct SampleConvert<uint32_t, uint8_t> {
    static uint8_t apply(uint32_t v) { return static_cast<uint8_t>(v >> 24); }
};
template <> struct SampleConvert<uint32_t, uint16_t> {
    static uint16_t apply(uint32_t v) { return static_cast<uint16_t>(v >> 16); }
};
template <> struct SampleConvert<uint32_t, float> {
    static float apply(uint32_t v) { return static_cast<float>(v); }
};
template <> struct SampleConvert<uint32_t, double> {
    static double apply(uint32_t v) { return v; }
};

template <> struct SampleConvert<float, uint8_t> {
    static uint8_t apply(float v) { return lowBits<uint8_t>(v); }
};
template <> struct SampleConvert<float, uint16_t> {
    static uint16_t apply(float v) { return lowBits<uint16_t>(v); }
};
template <> struct SampleConvert<float, uint32_t> {
    static uint32_t apply(float v) { return lowBits<uint32_t>(v); }
};
template <> struct SampleConvert<float, double> {
    static double apply(float v) { return v; }
};

template <> struct SampleConvert<double, uint8_t> {
    static uint8_t apply(double v) { return lowBits<uint8_t>(v); }
};
template <> struct SampleConvert<double, uint16_t> {
    static uint16_t apply(double v) { return lowBits<uint16_t>(v); }
};
template <> struct SampleConvert<double, uint32_t> {
    static uint32_t apply(double v) { return lowBits<uint32_t>(v); }
};
template <> struct SampleConvert<double, float> {
    static float apply(double v) { return static_cast<float>(v); }
};

// A 16-bit code value (10-, 12- or 16-bit data widened to 16 bits) in the
// destination type: the top byte, itself, repeated to 32 bits, or as a real.
template <typename T>
inline T fromCode16(uint16_t v);
template <> inline uint8_t fromCode16<uint8_t>(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
template <> inline uint16_t fromCode16<uint16_t>(uint16_t v) { return v; }
template <> inline uint32_t fromCode16<uint32_t>(uint16_t v) { return v * 0x10001u; }
template <> inline float fromCode16<float>(uint16_t v) { return v; }
template <> inline double fromCode16<double>(uint16_t v) { return v; }

}  // namespace dpx

/*
 * Converts image samples between pixel types, row by row, for plain copies, fills and RGB/Y'CbCr
 * matrix transforms. Storage maps each PixelType to the C++ type held in memory, and convert gives
 * the rule for each pair of types. dispatch turns a runtime PixelType into a compile-time
 * constant, so copyRowFor, fillSamples and convertYCbCr each pick a templated loop once per row.
 * RowConversion and the pool tasks locate each row through sampleAddress and run those loops over
 * a window's columns. Samples of an unknown type are skipped without error; only pixelTypeSize and
 * pixelTypeBits throw for them.
 */
#include "movie/model/PixelConversion.h"

#include "core/Exceptions.h"

#include <half.h>

#include <cstring>
#include <type_traits>
#include <utility>

namespace QelFiles {

namespace {

using Imath::half;

// ---------------------------------------------------------------------------
// Storage of each pixel type

template <PixelType T> struct Storage;
template <> struct Storage<PixelType::UInt8> { typedef std::uint8_t Type; };
// UInt10 and UInt12 share the 16-bit word of UInt16; the bit width the conversions use comes from
// bitsOf, not from the storage type.
template <> struct Storage<PixelType::UInt10> { typedef std::uint16_t Type; };
template <> struct Storage<PixelType::UInt12> { typedef std::uint16_t Type; };
template <> struct Storage<PixelType::UInt16> { typedef std::uint16_t Type; };
template <> struct Storage<PixelType::UInt16Scale32768> { typedef std::uint16_t Type; };
template <> struct Storage<PixelType::UInt32> { typedef std::uint32_t Type; };
template <> struct Storage<PixelType::Half> { typedef half Type; };
template <> struct Storage<PixelType::Float> { typedef float Type; };

// Only the eight known types have a Storage specialisation, so every use of St on a dispatched
// type sits behind an isKnown check.
template <PixelType T> using St = typename Storage<T>::Type;

// Samples need not be aligned (interleaved layouts, odd strides): go through
// memcpy, which compiles to a plain load or store.
template <PixelType T>
inline St<T> load(std::uintptr_t address)
{
    St<T> v;
    std::memcpy(static_cast<void*>(&v), reinterpret_cast<const void*>(address), sizeof v);
    return v;
}

template <PixelType T>
inline void store(std::uintptr_t address, St<T> v)
{
    std::memcpy(reinterpret_cast<void*>(address), static_cast<const void*>(&v), sizeof v);
}

// Address of the sample of pixel (x, y). Unsigned arithmetic gives the 64-bit
// two's-complement result of base + x * xStride + y * yStride without
// overflow, and base may lie outside the slice's memory.
inline std::uintptr_t sampleAddress(const Slice& slice, std::int64_t x, std::int64_t y)
{
    // Worked example: x = -1 with xStride 4 gives 2^64 - 4 as the product, and the wrapping sum
    // yields base - 4.
    return reinterpret_cast<std::uintptr_t>(slice.base) + std::uint64_t(x) * std::uint64_t(slice.xStride) +
           std::uint64_t(y) * std::uint64_t(slice.yStride);
}

constexpr bool isKnown(PixelType t)
{
    // The range 0 to 7 covers exactly the eight enumerators; any other value cast to PixelType
    // counts as unknown.
    return std::int32_t(t) >= 0 && std::int32_t(t) <= 7;
}

// Bytes of one sample; nothing for a type no kernel reads or writes.
std::size_t knownSize(PixelType t)
{
    return isKnown(t) ? pixelTypeSize(t) : 0;
}

// UInt8, UInt10, UInt12, UInt16: related by bit operations.
constexpr bool isBitInt(PixelType t)
{
    return t == PixelType::UInt8 || t == PixelType::UInt10 || t == PixelType::UInt12 || t == PixelType::UInt16;
}

// Integer types with a full scale (all but UInt32).
constexpr bool isScaledInt(PixelType t)
{
    return isBitInt(t) || t == PixelType::UInt16Scale32768;
}

constexpr bool isFloating(PixelType t)
{
    return t == PixelType::Half || t == PixelType::Float;
}

constexpr unsigned bitsOf(PixelType t)
{
    // Called only where isBitInt holds; any other type would fall through to 16.
    return t == PixelType::UInt8 ? 8 : t == PixelType::UInt10 ? 10 : t == PixelType::UInt12 ? 12 : 16;
}

constexpr float fullScale(PixelType t)
{
    return t == PixelType::UInt8              ? 255.0f
           : t == PixelType::UInt10           ? 1023.0f
           : t == PixelType::UInt12           ? 4095.0f
           : t == PixelType::UInt16           ? 65535.0f
           : t == PixelType::UInt16Scale32768 ? 32768.0f
                                              : 2147483648.0f;  // UInt32, Y'CbCr kernels only
}

// Widening repeats the top bits below, narrowing drops low bits.
template <unsigned From, unsigned To>
constexpr std::uint32_t rebits(std::uint32_t v)
{
    // Widening needs To <= 2 * From, which holds for every pair of 8, 10, 12 and 16. Examples: 10
    // to 16 turns 1023 into (1023 << 6) | (1023 >> 4) = 65535, 8 to 10 turns 255 into 1020 | 3 =
    // 1023, and 16 to 8 turns 65535 into 255.
    if constexpr (From == To)
        return v;
    else if constexpr (To > From)
        return (v << (To - From)) | (v >> (2 * From - To));
    else
        return v >> (From - To);
}

// Truncation toward zero, defined for every double: NaN gives 0, and values
// outside the 64-bit range (infinities among them) take its limits.
inline std::int64_t truncateToInt64(double d)
{
    // Only a NaN compares unequal to itself.
    if (d != d)
        return 0;
    // 2^63 is exact in double; from there up, and below -2^63, static_cast would be undefined, so
    // the limits are returned first.
    if (d >= 9223372036854775808.0)
        return INT64_MAX;
    if (d < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

template <PixelType S>
inline float toFloat(St<S> v)
{
    // Scaled integers become fractions of full scale, e.g. UInt10 512 gives about 0.5005; floating
    // types pass unchanged.
    if constexpr (isFloating(S))
        return float(v);
    else
        return float(v) / fullScale(S);
}

// One sample from type S to type D by the plain-copy rules.
template <PixelType D, PixelType S>
inline St<D> convert(St<S> v)
{
    if constexpr (D == S) {
        return v;
    } else if constexpr (isBitInt(S) && isBitInt(D)) {
        return St<D>(rebits<bitsOf(S), bitsOf(D)>(v));
    } else if constexpr (S == PixelType::UInt16Scale32768 && isBitInt(D)) {
        // Stretches 0..32768 onto 0..65535 before narrowing: 16384 gives 32768, 16385 gives 32769
        // and 32768 gives 65535.
        std::uint32_t w = v <= 16384 ? 2u * v : 2u * v - 1u;
        return St<D>(rebits<16, bitsOf(D)>(w & 0xffffu));
    } else if constexpr (isBitInt(S) && D == PixelType::UInt16Scale32768) {
        std::uint32_t w = rebits<bitsOf(S), 16>(v) & 0xffffu;
        // Undoes the stretch above: 65535 gives 32768, 32769 gives 16385 and 32768 gives 16384.
        return St<D>(w <= 32768 ? w >> 1 : ((w - 1) >> 1) + 1);
    } else if constexpr (isScaledInt(S) && D == PixelType::Float) {
        return toFloat<S>(v);
    } else if constexpr (isScaledInt(S) && D == PixelType::Half) {
        return half(toFloat<S>(v));
    } else if constexpr (isScaledInt(S) && D == PixelType::UInt32) {
        return St<D>(toFloat<S>(v));  // below 65536: only full scale gives 1
    } else if constexpr (isFloating(S) && isScaledInt(D)) {
        float f = float(v);
        // The comparison is false for a NaN, so f takes 1; the next line clamps negatives to 0.
        f = 1 > f ? f : 1;  // a NaN becomes 1
        f = f > 0 ? f : 0;
        // Adding 0.5 before truncation rounds half up: 0.5 to UInt8 gives 128.0, so 128.
        float r = f * fullScale(D) + 0.5f;
        return St<D>(std::uint32_t(r));
    } else if constexpr (isFloating(S) && isFloating(D)) {
        if constexpr (D == PixelType::Half)
            return half(float(v));
        else
            return float(v);
    } else if constexpr (isFloating(S) && D == PixelType::UInt32) {
        // The truncated value is reduced modulo 2^32 by the unsigned casts: -1.5 gives -1, then
        // 0xFFFFFFFF.
        return St<D>(std::uint64_t(truncateToInt64(float(v))));
    } else if constexpr (S == PixelType::UInt32 && isScaledInt(D)) {
        // No clamping: the low bits of the result are kept. The product stays
        // far inside the 64-bit range.
        float r = float(v) * fullScale(D) + 0.5f;
        // Example: UInt32 3 to UInt8 gives 765.5, truncated to 765, stored as 765 mod 256 = 253.
        return St<D>(std::uint64_t(std::int64_t(r)));
    } else if constexpr (S == PixelType::UInt32 && D == PixelType::Float) {
        return float(v);
    } else {
        // Any pair not matched above fails to compile here, so a new PixelType cannot slip through
        // unconverted.
        static_assert(S == PixelType::UInt32 && D == PixelType::Half, "every pair is covered");
        return half(float(v));
    }
}

// ---------------------------------------------------------------------------
// Type dispatch: one call per row picks the loop of a (destination, source)
// pair or the loader / storer of a type.

template <class F>
inline auto dispatch(PixelType t, F&& f)
{
    // Each case calls f with a distinct constant type, so f is instantiated once per type, and all
    // its returns must deduce to one type.
    switch (t) {
    case PixelType::UInt8: return f(std::integral_constant<PixelType, PixelType::UInt8>());
    case PixelType::UInt10: return f(std::integral_constant<PixelType, PixelType::UInt10>());
    case PixelType::UInt12: return f(std::integral_constant<PixelType, PixelType::UInt12>());
    case PixelType::UInt16: return f(std::integral_constant<PixelType, PixelType::UInt16>());
    case PixelType::UInt16Scale32768:
        return f(std::integral_constant<PixelType, PixelType::UInt16Scale32768>());
    case PixelType::UInt32: return f(std::integral_constant<PixelType, PixelType::UInt32>());
    case PixelType::Half: return f(std::integral_constant<PixelType, PixelType::Half>());
    case PixelType::Float: return f(std::integral_constant<PixelType, PixelType::Float>());
    }
    // An out-of-range value reaches f as PixelType(-1); callers test isKnown before touching St or
    // any kernel.
    return f(std::integral_constant<PixelType, PixelType(-1)>());
}

template <PixelType D, PixelType S>
void copyRow(std::uintptr_t d, std::size_t dStep, std::uintptr_t s, std::size_t sStep, std::int64_t n)
{
    if constexpr (D == S) {
        // Same type with both sides packed becomes one memmove, which also tolerates overlapping
        // rows; any other stride takes the per-sample loop, where convert returns the sample
        // unchanged.
        if (dStep == sizeof(St<D>) && sStep == sizeof(St<D>)) {
            std::memmove(reinterpret_cast<void*>(d), reinterpret_cast<const void*>(s),
                         std::size_t(n) * sizeof(St<D>));
            return;
        }
    }
    for (std::int64_t i = 0; i < n; ++i, d += dStep, s += sStep)
        store<D>(d, convert<D, S>(load<S>(s)));
}

// Row loop signature: destination address and step, source address and step, sample count.
typedef void (*CopyRowFn)(std::uintptr_t, std::size_t, std::uintptr_t, std::size_t, std::int64_t);

CopyRowFn copyRowFor(PixelType d, PixelType s)
{
    // Nested dispatch selects one of the 64 copyRow instantiations, or null when either type is
    // unknown.
    return dispatch(d, [s](auto dc) -> CopyRowFn {
        return dispatch(s, [](auto sc) -> CopyRowFn {
            constexpr PixelType D = decltype(dc)::value;
            constexpr PixelType S = decltype(sc)::value;
            if constexpr (isKnown(D) && isKnown(S))
                return &copyRow<D, S>;
            else
                return nullptr;
        });
    });
}

template <PixelType T>
void fillRow(std::uintptr_t d, std::size_t step, std::int64_t n, double value)
{
    // The value is converted once per row, not once per sample. Integers keep the low bits of the
    // truncated value: 300.7 in UInt8 gives 300, then 44.
    St<T> v;
    if constexpr (T == PixelType::Half)
        v = half(float(value));
    else if constexpr (T == PixelType::Float)
        v = float(value);
    else
        v = St<T>(std::uint64_t(truncateToInt64(value)));  // toward zero, kept to the sample's width
    for (std::int64_t i = 0; i < n; ++i, d += step)
        store<T>(d, v);
}

// ---------------------------------------------------------------------------
// Y'CbCr kernels. K, the kernel's type, is that of the first destination
// slice. When all six slices share it the loops read and write them as K;
// otherwise each source sample is first converted to K and each result
// converted to its destination slice's type, by the plain-copy rules.

// The arithmetic of one kernel type, offsets scaled once per row.
template <PixelType K>
struct YCbCrMath
{
    // True for every integer type, UInt32 included, whose full scale in these kernels is 2^31.
    static constexpr bool Integer = !isFloating(K);

    // A copy of the matrix: stores into pixel memory cannot alias it, so the
    // coefficients stay in registers along the row.
    const YCbCrMatrix m;
    float yo;  // offsets as sample values (integers held exactly)
    float co;

    explicit YCbCrMath(const YCbCrMatrix& matrix) : m(matrix)
    {
        if constexpr (Integer) {
            // Offsets scale from the 8-bit range and truncate after adding 0.5: luma offset 16
            // gives 16 in UInt8, 64 in UInt10 (64.69 truncated) and 4112 in UInt16.
            yo = float(St<K>(float(m.lumaOffset) * fullScale(K) / 255.0f + 0.5f));
            co = float(St<K>(float(m.chromaOffset) * fullScale(K) / 255.0f + 0.5f));
        } else if constexpr (K == PixelType::Half) {
            // Rounded through half so the offset equals a value a half sample can hold.
            yo = float(half(float(m.lumaOffset) / 255.0f));
            co = float(half(float(m.chromaOffset) / 255.0f));
        } else {
            yo = float(m.lumaOffset) / 255.0f;
            co = float(m.chromaOffset) / 255.0f;
        }
    }

    static St<K> result(double v)
    {
        // Values above full scale clamp to it; negatives and NaN (for which f > 0 is false) become
        // 0, before truncation.
        if constexpr (Integer) {
            float f = float(v);
            if (f > fullScale(K))
                f = fullScale(K);
            if (!(f > 0))
                f = 0;
            return St<K>(std::uint32_t(f));
        } else if constexpr (K == PixelType::Half) {
            return half(float(v));
        } else {
            return float(v);
        }
    }

    // Sums in double precision, in the order written; the integer kernels
    // round by adding 0.5 before truncation.
    static double rounded(double v)
    {
        if constexpr (Integer)
            return v + 0.5;
        else
            return v;
    }

    void forward(St<K> r, St<K> g, St<K> b, St<K>& y, St<K>& cb, St<K>& cr) const
    {
        const double R = double(r), G = double(g), B = double(b);
        // White in UInt8 with selector 0: 0.257*255 + 16 + 0.504*255 + 0.098*255 = 235.045, plus
        // 0.5, truncates to 235.
        y = result(rounded(m.c[0] * R + double(yo) + m.c[1] * G + m.c[2] * B));
        cb = result(rounded(m.c[3] * R + double(co) + m.c[4] * G + m.c[5] * B));
        cr = result(rounded(m.c[6] * R + double(co) + m.c[7] * G + m.c[8] * B));
    }

    // The differences from the offsets are taken in single precision.
    void inverse(St<K> y, St<K> cb, St<K> cr, St<K>& r, St<K>& g, St<K>& b) const
    {
        // Inverting that white: Y = 219 and Cb = Cr = 0 give r = 1.164*219 + 0.5 = 255.42, so 255.
        const double Y = double(float(y) - yo);
        const double Cb = double(float(cb) - co);
        const double Cr = double(float(cr) - co);
        r = result(rounded(m.c[0] * Y + m.c[1] * Cb + m.c[2] * Cr));
        g = result(rounded(m.c[3] * Y + m.c[4] * Cb + m.c[5] * Cr));
        b = result(rounded(m.c[6] * Y + m.c[7] * Cb + m.c[8] * Cr));
    }
};

enum class Direction { Forward, Inverse };

template <PixelType K, Direction Dir>
void convertYCbCrRow(const Slice* const dst[3], const Slice* const src[3], const Imath::Box2i& window,
                     const YCbCrMatrix& matrix, int row)
{
    // The kernel object is built once per row, so offsets are rescaled for each row. The width
    // below is inclusive and taken in 64 bits: min.x 0 and max.x 1919 give 1920.
    const YCbCrMath<K> math(matrix);
    const std::int64_t n = std::int64_t(window.max.x) - window.min.x + 1;
    std::uintptr_t d[3], s[3];
    std::size_t dStep[3], sStep[3];
    bool uniform = true;
    for (int c = 0; c < 3; ++c) {
        d[c] = sampleAddress(*dst[c], window.min.x, row);
        s[c] = sampleAddress(*src[c], window.min.x, row);
        dStep[c] = dst[c]->xStride;
        sStep[c] = src[c]->xStride;
        // The fast path is taken only when all six slices hold exactly type K.
        uniform = uniform && dst[c]->type == K && src[c]->type == K;
    }
    auto apply = [&math](const St<K> in[3], St<K> out[3]) {
        if constexpr (Dir == Direction::Forward)
            math.forward(in[0], in[1], in[2], out[0], out[1], out[2]);
        else
            math.inverse(in[0], in[1], in[2], out[0], out[1], out[2]);
    };
    St<K> in[3], out[3];
    // Each channel advances by its own stride, so interleaved and planar slices mix freely.
    if (uniform) {
        for (std::int64_t i = 0; i < n; ++i) {
            for (int c = 0; c < 3; ++c)
                in[c] = load<K>(s[c]);
            apply(in, out);
            for (int c = 0; c < 3; ++c) {
                store<K>(d[c], out[c]);
                d[c] += dStep[c];
                s[c] += sStep[c];
            }
        }
        return;
    }
    // Mixed types: runs of each source slice are converted into K, the run
    // is converted, and each result run is converted to its slice's type.
    CopyRowFn toKernel[3];
    CopyRowFn fromKernel[3];
    for (int c = 0; c < 3; ++c) {
        toKernel[c] = copyRowFor(K, src[c]->type);
        fromKernel[c] = copyRowFor(dst[c]->type, K);
        if (toKernel[c] == nullptr || fromKernel[c] == nullptr)
            return;  // a slice of an unknown type: the row is left alone
    }
    // Runs bound the stack buffers to 6 * 256 samples of K. A 1920-wide row is processed as seven
    // runs of 256 and one of 128.
    constexpr std::int64_t Run = 256;
    St<K> inRun[3][Run];
    St<K> outRun[3][Run];
    for (std::int64_t done = 0; done < n; done += Run) {
        const std::int64_t count = n - done < Run ? n - done : Run;
        for (int c = 0; c < 3; ++c) {
            // Written into a packed buffer, one sample every sizeof(St<K>) bytes.
            toKernel[c](reinterpret_cast<std::uintptr_t>(&inRun[c][0]), sizeof(St<K>), s[c], sStep[c], count);
            s[c] += std::uint64_t(count) * sStep[c];
        }
        for (std::int64_t i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c)
                in[c] = inRun[c][i];
            apply(in, out);
            for (int c = 0; c < 3; ++c)
                outRun[c][i] = out[c];
        }
        for (int c = 0; c < 3; ++c) {
            // Results pass through convert a second time on their way out, so each destination
            // type's clamping and rounding applies.
            fromKernel[c](d[c], dStep[c], reinterpret_cast<std::uintptr_t>(&outRun[c][0]), sizeof(St<K>), count);
            d[c] += std::uint64_t(count) * dStep[c];
        }
    }
}

template <Direction Dir>
void convertYCbCr(const Slice* const dst[3], const Slice* const src[3], const Imath::Box2i& window,
                  const YCbCrMatrix& matrix, int row)
{
    // The kernel type comes from the first destination slice; an unknown type leaves the row
    // untouched.
    dispatch(dst[0]->type, [&](auto kc) {
        constexpr PixelType K = decltype(kc)::value;
        if constexpr (isKnown(K))
            convertYCbCrRow<K, Dir>(dst, src, window, matrix, row);
    });
}

// Forward sets, by selector 0, 1, 2 and any other.
const YCbCrMatrix forwardMatrices[4] = {
    {{0.257, 0.504, 0.098, -0.148, -0.291, 0.439, 0.439, -0.368, -0.071}, 16, 128},
    {{0.299, 0.587, 0.114, -0.169, -0.331, 0.5, 0.5, -0.419, -0.081}, 0, 128},
    {{0.183, 0.614, 0.062, -0.101, -0.339, 0.439, 0.439, -0.399, -0.04}, 16, 128},
    {{0.2215, 0.7154, 0.0721, -0.1145, -0.3855, 0.5, 0.5, -0.4556, -0.0459}, 0, 128},
};

// Inverse sets, by selector 0, 1, 2 and any other.
const YCbCrMatrix inverseMatrices[4] = {
    {{1.164, 0, 1.596, 1.164, -0.392, -0.813, 1.164, 2.017, 0}, 16, 128},
    {{1, 0, 1.4, 1, -0.343, -0.711, 1, 1.765, 0}, 0, 128},
    {{1.164, 0, 1.793, 1.164, -0.213, -0.533, 1.164, 2.112, 0}, 16, 128},
    {{1, 0, 1.5701, 1, -0.187, -0.4664, 1, 1.8556, 0}, 0, 128},
};

inline int matrixIndex(std::int32_t selector)
{
    // Any selector outside 0 to 2 shares the last set: -1 and 7 both give 3.
    return selector >= 0 && selector <= 2 ? selector : 3;
}

} // namespace

const YCbCrMatrix& forwardYCbCrMatrix(std::int32_t selector)
{
    // The reference points to a namespace-scope table and remains valid for the program's
    // lifetime.
    return forwardMatrices[matrixIndex(selector)];
}

const YCbCrMatrix& inverseYCbCrMatrix(std::int32_t selector)
{
    return inverseMatrices[matrixIndex(selector)];
}

std::size_t pixelTypeSize(PixelType type)
{
    // The switch has no default, so every enumerator must be listed; a value outside them falls
    // through to the throw.
    switch (type) {
    case PixelType::UInt8: return 1;
    case PixelType::UInt10:
    case PixelType::UInt12:
    case PixelType::UInt16:
    case PixelType::UInt16Scale32768:
    case PixelType::Half: return 2;
    case PixelType::UInt32:
    case PixelType::Float: return 4;
    }
    throw QelMxf::ArgExc("Unknown pixel type");
}

int pixelTypeBits(PixelType type)
{
    switch (type) {
    case PixelType::UInt8: return 8;
    case PixelType::UInt10: return 10;
    case PixelType::UInt12: return 12;
    case PixelType::UInt16:
    case PixelType::UInt16Scale32768:
    case PixelType::Half: return 16;
    case PixelType::UInt32:
    case PixelType::Float: return 32;
    }
    throw QelMxf::ArgExc("Unknown pixel type");
}

void convertSamples(PixelType to, char* out, std::size_t outStep, PixelType from, const char* in, std::size_t inStep,
                    std::int64_t n)
{
    // An unknown type on either side yields no loop and writes nothing.
    if (CopyRowFn copy = copyRowFor(to, from))
        copy(reinterpret_cast<std::uintptr_t>(out), outStep, reinterpret_cast<std::uintptr_t>(in), inStep, n);
}

void fillSamples(PixelType type, char* out, std::size_t step, std::int64_t n, double value)
{
    dispatch(type, [&](auto tc) {
        constexpr PixelType T = decltype(tc)::value;
        if constexpr (isKnown(T))
            fillRow<T>(reinterpret_cast<std::uintptr_t>(out), step, n, value);
    });
}

// The vector is moved in; pairs keep the order in which they are converted.
RowConversion::RowConversion(std::vector<Pair> pairs) : pairs(std::move(pairs))
{
}

std::size_t RowConversion::rowBytes(const Imath::Box2i& window) const
{
    // Per pixel, the destination size plus the source size when there is one, unknown types
    // counting 0. Half from Float plus a UInt8 fill gives 2 + 4 + 1 = 7 bytes, times 1920 = 13440.
    std::size_t bytes = 0;
    for (const Pair& pair : pairs)
        bytes += knownSize(pair.destination->type) + (pair.source ? knownSize(pair.source->type) : 0);
    return bytes * std::size_t(std::int64_t(window.max.x) - window.min.x + 1);
}

void RowConversion::convert(const Imath::Box2i& window, int y, int rows) const
{
    const std::int64_t n = std::int64_t(window.max.x) - window.min.x + 1;
    // Rows are outermost, so every pair finishes a row before the next row starts, which is what
    // lets a slice with yStride 0 reuse one row of memory.
    for (int row = y; row < y + rows; ++row)
        for (const Pair& pair : pairs) {
            const Slice& to = *pair.destination;
            char* out = reinterpret_cast<char*>(sampleAddress(to, window.min.x, row));
            if (pair.source)
                convertSamples(to.type, out, to.xStride, pair.source->type,
                               reinterpret_cast<const char*>(sampleAddress(*pair.source, window.min.x, row)),
                               pair.source->xStride, n);
            else
                fillSamples(to.type, out, to.xStride, n, to.fillValue);
        }
}

// Only pointers are kept: the slice and window must outlive the task.
FillTask::FillTask(IlmThread::TaskGroup* group, const Slice* slice, const Imath::Box2i* window, int y, int rows)
    : IlmThread::Task(group), slice_(slice), window_(window), y_(y), rows_(rows)
{
}

void FillTask::execute()
{
    const Slice& slice = *slice_;
    const std::int64_t n = std::int64_t(window_->max.x) - window_->min.x + 1;
    for (int row = y_; row < y_ + rows_; ++row)
        fillSamples(slice.type, reinterpret_cast<char*>(sampleAddress(slice, window_->min.x, row)), slice.xStride, n,
                    slice.fillValue);
}

CopyBytesTask::CopyBytesTask(IlmThread::TaskGroup* group, const Slice* destination, const Slice* source,
                             std::size_t pixelBytes, const Imath::Box2i* window, int y, int rows)
    : IlmThread::Task(group), destination_(destination), source_(source), pixelBytes_(pixelBytes), window_(window),
      y_(y), rows_(rows)
{
}

void CopyBytesTask::execute()
{
    // Bytes of one row: the window width times the pixel size in bytes.
    const std::size_t n = std::size_t(std::int64_t(window_->max.x) - window_->min.x + 1) * pixelBytes_;
    const std::uintptr_t d = sampleAddress(*destination_, window_->min.x, y_);
    const std::uintptr_t s = sampleAddress(*source_, window_->min.x, y_);
    // When both yStrides equal that row length the rows are contiguous, and all rows move as one
    // block: 1920 pixels of 6 bytes with yStride 11520 each.
    if (destination_->yStride == n && source_->yStride == n) {
        std::memmove(reinterpret_cast<void*>(d), reinterpret_cast<const void*>(s), n * std::size_t(rows_));
        return;
    }
    // Otherwise each row is moved separately at its own address.
    for (int row = y_; row < y_ + rows_; ++row)
        std::memmove(reinterpret_cast<void*>(sampleAddress(*destination_, window_->min.x, row)),
                     reinterpret_cast<const void*>(sampleAddress(*source_, window_->min.x, row)), n);
}

RGBtoYCbCrTask::RGBtoYCbCrTask(IlmThread::TaskGroup* group, const Slice* y, const Slice* cb, const Slice* cr,
                               const Slice* r, const Slice* g, const Slice* b, const Imath::Box2i* window,
                               const YCbCrMatrix* matrix, int row, int rows)
    : IlmThread::Task(group), destination_{y, cb, cr}, source_{r, g, b}, window_(window), matrix_(matrix), y_(row),
      rows_(rows)
{
}

void RGBtoYCbCrTask::execute()
{
    // Rows are independent, each converted in full by convertYCbCr.
    for (int row = y_; row < y_ + rows_; ++row)
        convertYCbCr<Direction::Forward>(destination_, source_, *window_, *matrix_, row);
}

YCbCrtoRGBTask::YCbCrtoRGBTask(IlmThread::TaskGroup* group, const Slice* r, const Slice* g, const Slice* b,
                               const Slice* y, const Slice* cb, const Slice* cr, const Imath::Box2i* window,
                               const YCbCrMatrix* matrix, int row, int rows)
    : IlmThread::Task(group), destination_{r, g, b}, source_{y, cb, cr}, window_(window), matrix_(matrix), y_(row),
      rows_(rows)
{
}

void YCbCrtoRGBTask::execute()
{
    for (int row = y_; row < y_ + rows_; ++row)
        convertYCbCr<Direction::Inverse>(destination_, source_, *window_, *matrix_, row);
}

} // namespace QelFiles

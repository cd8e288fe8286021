// Per-line decoding tasks run on the global thread pool. Each task decodes
// a run of lines, enough to be worth a pool task, into the caller's buffer:
// lines the caller read, or lines the task copies itself out of the
// stream's memory. Tasks write disjoint lines and read nothing another
// writes, so they need no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <IlmThreadPool.h>

#include "dpx/ByteOrder.h"
#include "dpx/Convert.h"
#include "dpx/FileHeader.h"

namespace dpx {

// Queues a task on the global pool, or, when it is the whole of its job
// (made without a group), runs and deletes it on the calling thread: one
// run costs no queuing or waking of a pool thread.
inline void handOver(IlmThread::Task* task, bool alone)
{
    if (!alone) {
        IlmThread::ThreadPool::addGlobalTask(task);
        return;
    }
    task->execute();
    delete task;
}

// Byte-reverses a run of samples of the direct path, in place or from the
// stream's memory into the caller's buffer.
class SwapRunTask : public IlmThread::Task {
public:
    SwapRunTask(IlmThread::TaskGroup* group, void* to, const void* from, size_t count, int unit)
        : IlmThread::Task(group), to_(to), from_(from), count_(count), unit_(unit)
    {
    }
    void execute() override { copySwapped(to_, from_, count_, unit_); }

private:
    void* to_;
    const void* from_;
    size_t count_;
    int unit_;
};

// Decoders of one line: each writes a block line's samples of type T from
// the line's words (in the machine's byte order, zero past the line's bytes).

// Plain samples of type S converted to T, n per line.
template <typename S, typename T>
struct PlainLine {
    size_t n;
    void operator()(const S* w, T* d) const
    {
        for (size_t k = 0; k < n; ++k) d[k] = SampleConvert<S, T>::apply(w[k]);
    }
};

// 12-bit samples one to a 16-bit word: F = 1 in bits 0 to 11, F = 0 in bits 4 to 15.
template <int F>
inline uint16_t widen12Filled(uint16_t w)
{
    if (F == 1)
        return static_cast<uint16_t>(((w << 4) | (w >> 8)) & 0xFFFF);
    return static_cast<uint16_t>((w & 0xFFF0) | (w >> 12));
}

template <typename T, int F>
struct Filled12Line {
    size_t n;
    void operator()(const uint16_t* w, T* d) const
    {
        for (size_t k = 0; k < n; ++k) d[k] = fromCode16<T>(widen12Filled<F>(w[k]));
    }
};

// 10-bit samples three to a 32-bit word, the first in the most significant
// bits; P = 2 (method A) leaves bits 0 and 1 free, P = 0 (method B) bits 30
// and 31. Elements of one component (c = 1) hold each word's samples in the
// reverse order. A line's words start at the word that holds the block's
// first sample, s0.
template <typename T, int P>
struct Filled10Line {
    size_t s0;
    size_t n;
    int c;

    void operator()(const uint32_t* word, T* d) const
    {
        // Sample k of the block is entry s0 mod 3 + k of the buffer. Elements
        // of one component read each word's positions in the reverse order,
        // within the word the sample lies in: a line's last, partly filled word
        // yields its low positions and nothing beyond the line.
        const bool reverse = c == 1;
        size_t k = 0;
        int p = static_cast<int>(s0 % 3);
        for (; p != 0 && p < 3 && k < n; ++p, ++k)
            d[k] = sample(*word, reverse ? 2 - p : p);
        if (p == 3)
            ++word;
        if (reverse) {
            for (; k + 3 <= n; k += 3, ++word) {
                const uint32_t w = *word;
                d[k] = sample(w, 2);
                d[k + 1] = sample(w, 1);
                d[k + 2] = sample(w, 0);
            }
        } else {
            for (; k + 3 <= n; k += 3, ++word) {
                const uint32_t w = *word;
                d[k] = sample(w, 0);
                d[k + 1] = sample(w, 1);
                d[k + 2] = sample(w, 2);
            }
        }
        for (p = 0; k < n; ++p, ++k)
            d[k] = sample(*word, reverse ? 2 - p : p);
    }

    // Position 0 is the word's most significant sample.
    static T sample(uint32_t word, int position)
    {
        const uint32_t v = (word >> ((P == 2 ? 22 : 20) - 10 * position)) & 0x3FF;
        return fromCode16<T>(static_cast<uint16_t>((v << 6) | (v >> 4)));
    }
};

// 10- or 12-bit samples (depth) as one bit stream in 32-bit words, sample j
// at bit depth x j from the least significant bit of the line's first word. A
// sample is taken from the 16-bit little-endian value at its first byte of
// the stream, shifted up by REVERSE - (j mod REMAIN) x MULTIPLIER and masked
// to its top depth bits. A line's words start at the word that holds the
// block's first sample, s0, and have one spare zero word at their end.
template <typename T, unsigned MASK, unsigned MULTIPLIER, unsigned REMAIN, unsigned REVERSE>
struct PackedLine {
    size_t s0;
    size_t n;
    int depth;

    void operator()(const uint32_t* words, T* out) const
    {
        const uint64_t d = static_cast<uint64_t>(depth);
        const uint64_t startBit = 32 * (d * s0 / 32);
        for (size_t k = 0; k < n; ++k) {
            const uint64_t j = s0 + k;
            const uint64_t byte = (d * j - startBit) / 8;
            const uint32_t w16 = streamByte(words, byte) | (streamByte(words, byte + 1) << 8);
            const unsigned shift = REVERSE - static_cast<unsigned>(j % REMAIN) * MULTIPLIER;
            const uint16_t u = static_cast<uint16_t>((w16 << shift) & MASK);
            const uint16_t v = static_cast<uint16_t>(u | (u >> d));
            out[k] = fromCode16<T>(v);
        }
    }

    // Byte i of the bit stream, whatever the machine's byte order.
    static uint32_t streamByte(const uint32_t* words, uint64_t i) { return (words[i / 4] >> (8 * (i % 4))) & 0xFF; }
};

// A run's lines as the stream holds them in memory: line l's `count` bytes
// at first + l x step, in units of `unit` bytes to reverse (0: none).
struct LineBytes {
    const unsigned char* first = nullptr;
    uint64_t step = 0;
    size_t count = 0;
    int unit = 0;
};

// Decodes a run of lines into the caller's buffer (n samples a line, from
// line `line` of the block on) with decode. The lines come either from the
// caller, read into buf one after the other (words words apart), or, where
// `from` has memory, from there: each line copied (and its bytes put in the
// machine's order) into buf, then one zeroed line of words, on the task's
// own thread. Owns buf.
template <typename W, typename T, class Decode>
class LineRunTask : public IlmThread::Task {
public:
    LineRunTask(IlmThread::TaskGroup* group, const Decode& decode, T* data, size_t line, size_t lines, size_t n,
                W* buf, size_t words, const LineBytes& from)
        : IlmThread::Task(group), decode_(decode), data_(data), line_(line), lines_(lines), n_(n), buf_(buf),
          words_(words), from_(from)
    {
    }
    ~LineRunTask() override { delete[] buf_; }
    LineRunTask(const LineRunTask&) = delete;
    LineRunTask& operator=(const LineRunTask&) = delete;

    void execute() override
    {
        for (size_t l = 0; l < lines_; ++l) decode_(from_.first ? fetch(l) : buf_ + l * words_, data_ + (line_ + l) * n_);
    }

private:
    const W* fetch(size_t l)
    {
        const unsigned char* bytes = from_.first + l * from_.step;
        if (from_.unit)
            copySwapped(buf_, bytes, from_.count / static_cast<size_t>(from_.unit), from_.unit);
        else
            std::memcpy(buf_, bytes, from_.count);
        return buf_;
    }

    Decode decode_;
    T* data_;
    size_t line_;
    size_t lines_;
    size_t n_;
    W* buf_;
    size_t words_;
    LineBytes from_;
};

}  // namespace dpx

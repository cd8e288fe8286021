// Per-line decoding tasks run on the global thread pool. Each task owns the
// bytes of a run of lines as read (in the machine's byte order), one line
// after the other, and writes those lines of the caller's buffer; tasks
// share nothing, so they need no lock. A run holds enough lines to be worth
// a pool task.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Byte-reverses a run of samples of the direct path.
class EndianSwapImageBufferTask : public IlmThread::Task {
public:
    EndianSwapImageBufferTask(IlmThread::TaskGroup* group, SampleType type, void* first, size_t count)
        : IlmThread::Task(group), type_(type), first_(first), count_(count)
    {
    }
    void execute() override
    {
        switch (type_) {
        case kUInt16: swapUnits(first_, count_, 2); break;
        case kUInt32:
        case kFloat32: swapUnits(first_, count_, 4); break;
        case kFloat64: swapUnits(first_, count_, 8); break;
        default: break;
        }
    }

private:
    SampleType type_;
    void* first_;
    size_t count_;
};

// Plain samples of type S converted to T; the buffer holds n samples per line.
template <class IR, typename S, typename T>
class ReadBlockTypesTask : public IlmThread::Task {
public:
    ReadBlockTypesTask(IlmThread::TaskGroup* group, T* data, size_t line, size_t lines, size_t n, S* buf)
        : IlmThread::Task(group), data_(data), line_(line), lines_(lines), n_(n), buf_(buf)
    {
    }
    ~ReadBlockTypesTask() override { delete[] buf_; }
    void execute() override
    {
        for (size_t l = 0; l < lines_; ++l) {
            T* d = data_ + (line_ + l) * n_;
            const S* w = buf_ + l * n_;
            for (size_t k = 0; k < n_; ++k) d[k] = SampleConvert<S, T>::apply(w[k]);
        }
    }

private:
    T* data_;
    size_t line_;
    size_t lines_;
    size_t n_;
    S* buf_;
};

// 12-bit samples one to a 16-bit word: F = 1 in bits 0 to 11, F = 0 in bits 4 to 15.
template <int F>
inline uint16_t widen12Filled(uint16_t w)
{
    if (F == 1)
        return static_cast<uint16_t>(((w << 4) | (w >> 8)) & 0xFFFF);
    return static_cast<uint16_t>((w & 0xFFF0) | (w >> 12));
}

template <class IR, typename T, int F>
class Read12bitFilledTask : public IlmThread::Task {
public:
    Read12bitFilledTask(IlmThread::TaskGroup* group, T* data, size_t line, size_t lines, size_t n, uint16_t* buf)
        : IlmThread::Task(group), data_(data), line_(line), lines_(lines), n_(n), buf_(buf)
    {
    }
    ~Read12bitFilledTask() override { delete[] buf_; }
    void execute() override
    {
        for (size_t l = 0; l < lines_; ++l) {
            T* d = data_ + (line_ + l) * n_;
            const uint16_t* w = buf_ + l * n_;
            for (size_t k = 0; k < n_; ++k) d[k] = fromCode16<T>(widen12Filled<F>(w[k]));
        }
    }

private:
    T* data_;
    size_t line_;
    size_t lines_;
    size_t n_;
    uint16_t* buf_;
};

// 10-bit samples three to a 32-bit word, the first in the most significant
// bits; P = 2 (method A) leaves bits 0 and 1 free, P = 0 (method B) bits 30
// and 31. Elements of one component hold each word's samples in the reverse
// order. Each line of the buffer (stride words apart) starts at the word that
// holds the block's first sample.
template <class IR, typename T, int P>
class Read10bitFilledTask : public IlmThread::Task {
public:
    Read10bitFilledTask(IlmThread::TaskGroup* group, size_t firstSample, T* data, size_t line, size_t lines, size_t n,
                        int components, uint32_t* buf, size_t stride)
        : IlmThread::Task(group), s0_(firstSample), data_(data), line_(line), lines_(lines), n_(n), c_(components),
          buf_(buf), stride_(stride)
    {
    }
    ~Read10bitFilledTask() override { delete[] buf_; }
    void execute() override
    {
        for (size_t l = 0; l < lines_; ++l) convertLine(buf_ + l * stride_, data_ + (line_ + l) * n_);
    }

private:
    void convertLine(const uint32_t* word, T* d) const
    {
        // Sample k of the block is entry s0 mod 3 + k of the buffer. Elements
        // of one component read each word's positions in the reverse order,
        // within the word the sample lies in: a line's last, partly filled word
        // yields its low positions and nothing beyond the line.
        const bool reverse = c_ == 1;
        size_t k = 0;
        int p = static_cast<int>(s0_ % 3);
        for (; p != 0 && p < 3 && k < n_; ++p, ++k)
            d[k] = sample(*word, reverse ? 2 - p : p);
        if (p == 3)
            ++word;
        if (reverse) {
            for (; k + 3 <= n_; k += 3, ++word) {
                const uint32_t w = *word;
                d[k] = sample(w, 2);
                d[k + 1] = sample(w, 1);
                d[k + 2] = sample(w, 0);
            }
        } else {
            for (; k + 3 <= n_; k += 3, ++word) {
                const uint32_t w = *word;
                d[k] = sample(w, 0);
                d[k + 1] = sample(w, 1);
                d[k + 2] = sample(w, 2);
            }
        }
        for (p = 0; k < n_; ++p, ++k)
            d[k] = sample(*word, reverse ? 2 - p : p);
    }

    // Position 0 is the word's most significant sample.
    static T sample(uint32_t word, int position)
    {
        const uint32_t v = (word >> ((P == 2 ? 22 : 20) - 10 * position)) & 0x3FF;
        return fromCode16<T>(static_cast<uint16_t>((v << 6) | (v >> 4)));
    }

    size_t s0_;
    T* data_;
    size_t line_;
    size_t lines_;
    size_t n_;
    int c_;
    uint32_t* buf_;
    size_t stride_;
};

// 10- or 12-bit samples as one bit stream in 32-bit words, sample j at bit
// D x j from the least significant bit of the line's first word. A sample is
// taken from the 16-bit little-endian value at its first byte of the stream,
// shifted up by REVERSE - (j mod REMAIN) x MULTIPLIER and masked to its top D
// bits. Each line of the buffer (stride words apart) starts at the word that
// holds the block's first sample and has one spare zero word at its end.
template <class IR, typename T, unsigned MASK, unsigned MULTIPLIER, unsigned REMAIN, unsigned REVERSE>
class ReadPackedTask : public IlmThread::Task {
public:
    ReadPackedTask(IlmThread::TaskGroup* group, size_t firstSample, T* data, size_t line, size_t lines, size_t n,
                   int depth, uint32_t* buf, size_t stride)
        : IlmThread::Task(group), s0_(firstSample), data_(data), line_(line), lines_(lines), n_(n), depth_(depth),
          buf_(buf), stride_(stride)
    {
    }
    ~ReadPackedTask() override { delete[] buf_; }
    void execute() override
    {
        for (size_t l = 0; l < lines_; ++l) convertLine(buf_ + l * stride_, data_ + (line_ + l) * n_);
    }

private:
    void convertLine(const uint32_t* words, T* out) const
    {
        const uint64_t d = static_cast<uint64_t>(depth_);
        const uint64_t startBit = 32 * (d * s0_ / 32);
        for (size_t k = 0; k < n_; ++k) {
            const uint64_t j = s0_ + k;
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

    size_t s0_;
    T* data_;
    size_t line_;
    size_t lines_;
    size_t n_;
    int depth_;
    uint32_t* buf_;
    size_t stride_;
};

}  // namespace dpx

// In-memory streams for the DPX tests: they keep tests off the disk and record
// the calls the library makes.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "dpx/Streams.h"

namespace dpxtest {

// Output stream over a growable byte vector. It logs the size of each write call and can be made
// to write short once a byte budget is used up.
class MemOutStream : public OutStream {
public:
    std::vector<unsigned char> data;
    size_t pos = 0;
    std::vector<size_t> writes;      // size of every write call
    size_t failAfterBytes = SIZE_MAX;  // writes short once this many bytes were written
    // Bytes actually written so far, across all seeks; compared against failAfterBytes.
    size_t total = 0;

    // Example: with failAfterBytes 10 and total 8, a 4-byte write stores 2 bytes and returns 2.
    // Later writes store 0.
    size_t write(const void* buf, size_t size) override
    {
        writes.push_back(size);
        size_t n = size;
        if (total + n > failAfterBytes)
            n = failAfterBytes > total ? failAfterBytes - total : 0;
        // Writing past the end grows the vector; after a seek back, writing overwrites in place.
        if (pos + n > data.size())
            data.resize(pos + n);
        if (n)
            std::memcpy(data.data() + pos, buf, n);
        pos += n;
        total += n;
        return n;
    }
    // Origins 0, 1 and 2 are from the start, from pos and from the end. The end itself is a valid
    // target, so writes can append.
    bool seek(long offset, int origin) override
    {
        size_t target = static_cast<size_t>(offset);
        if (origin == 1)
            target = pos + static_cast<size_t>(offset);
        else if (origin == 2)
            target = data.size() + static_cast<size_t>(offset);
        // A target past the end fails, and pos is left where it was.
        if (target > data.size())
            return false;
        pos = target;
        return true;
    }
    void flush() override {}
};

// Input stream over a byte vector. It logs the target of each successful seek, and the size of
// each buffered and each direct read separately, so tests can check which read path the library
// took.
class MemInStream : public InStream {
public:
    std::vector<unsigned char> data;
    size_t pos = 0;
    std::vector<long> seeks;         // every seek target (origin 0)
    std::vector<size_t> reads;       // size of every read call
    std::vector<size_t> directReads; // size of every readDirect call

    explicit MemInStream(std::vector<unsigned char> bytes = {}) : data(std::move(bytes)) {}

    void rewind() override { pos = 0; }
    size_t read(void* buf, size_t size) override
    {
        reads.push_back(size);
        return copyOut(buf, size);
    }
    size_t readDirect(void* buf, size_t size) override
    {
        directReads.push_back(size);
        return copyOut(buf, size);
    }
    bool endOfFile() const override { return pos >= data.size(); }
    // Unlike the output stream, the end itself is refused: only a target with at least one byte
    // after it succeeds.
    bool seek(long offset, int origin) override
    {
        size_t target = static_cast<size_t>(offset);
        if (origin == 1)
            target = pos + static_cast<size_t>(offset);
        else if (origin == 2)
            target = data.size() + static_cast<size_t>(offset);
        if (target >= data.size())
            return false;
        // Only successful seeks are logged, always as the absolute position, whatever the origin.
        seeks.push_back(static_cast<long>(target));
        pos = target;
        return true;
    }
    // Clears the logs only; the data and the position stay.
    void clearLog()
    {
        seeks.clear();
        reads.clear();
        directReads.clear();
    }

private:
    // Reads stop at the end of the data and return the shorter count; once pos is at or past the
    // end, 0 bytes are returned.
    size_t copyOut(void* buf, size_t size)
    {
        const size_t left = pos < data.size() ? data.size() - pos : 0;
        const size_t n = size < left ? size : left;
        if (n)
            std::memcpy(buf, data.data() + pos, n);
        pos += n;
        return n;
    }
};

}  // namespace dpxtest

// What the fuzz targets share: silent sinks, the compiled-in dictionary,
// the input as an in-memory stream registered under a handle, and the
// input's first bytes as settings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/DataChunk.h"
#include "core/Messages.h"
#include "mxf/objects/DictLoad.h"
#include "tests/support/MemoryStream.h"

namespace fuzz {

// Damaged input makes messages by the thousand; printing them would cost
// most of the run and hide libFuzzer's own report.
inline void Silence()
{
    vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
}

// Silence, and the compiled-in dictionary loaded once for the process.
inline void Prepare()
{
    Silence();
    vevido::initDictionary();
}

// The input as a stream registered under a handle for its lifetime.
struct Input : vevido::test::MemoryStream {
    Input(const uint8_t* Data, std::size_t Size) : MemoryStream(std::vector<vevido::UInt8>(Data, Data + Size)) {}
};

// The input's first Count bytes as settings, handed out one at a time (0
// once they run out), and the bytes after them as the chunk a codec
// decodes: a copy of exactly that size, so a read past its end is caught.
class Settings {
public:
    Settings(const uint8_t* Data, std::size_t Size, std::size_t Count)
        : Data(Data), Size(Size), Count(std::min(Size, Count))
    {}

    uint8_t Next() { return At < Count ? Data[At++] : 0; }
    vevido::DataChunkPtr Chunk() const { return new vevido::DataChunk(Size - Count, Data + Count); }

private:
    const uint8_t* Data;
    std::size_t Size;
    std::size_t Count;
    std::size_t At = 0;
};

// Where targets store what they read, so that the reads are kept.
inline volatile unsigned Sink = 0;

} // namespace fuzz

// What the fuzz targets share: silent sinks, the compiled-in dictionary, and
// the input as an in-memory stream registered under a handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

} // namespace fuzz

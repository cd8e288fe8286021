// The export options kept in an output spec's options handle: 64 bytes,
// stored and flattened as they lie in memory (native byte order, no
// swapping), recognised by tag and version together. The threads byte was
// reserved (zero) in records of the same version, so a record from before
// it asks for the processor count. The options dialog
// edits them; the export callbacks build a render's header from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/HostInterface.h"

namespace plugin {

struct OutputOptions {
    char Tag[4];                // "QEL!"
    std::uint32_t Version;
    std::uint8_t Flag;          // 0 in a live record, 1 in a flattened copy
    std::uint8_t BitDepth;      // a bit depth code below; 0 Auto
    std::uint8_t Lossless;      // 0 or 1
    std::uint8_t Quality;       // 0 to 100
    platform::FourCC Codec;     // a codec code below
    std::uint8_t Threads;       // threads coding pictures; 0 the processor count
    std::uint8_t Reserved[47];  // zero
};
static_assert(sizeof(OutputOptions) == 64, "output options record");
static_assert(offsetof(OutputOptions, Version) == 4, "output options: version");
static_assert(offsetof(OutputOptions, Flag) == 8, "output options: flag");
static_assert(offsetof(OutputOptions, BitDepth) == 9, "output options: bit depth");
static_assert(offsetof(OutputOptions, Lossless) == 10, "output options: lossless");
static_assert(offsetof(OutputOptions, Quality) == 11, "output options: quality");
static_assert(offsetof(OutputOptions, Codec) == 12, "output options: codec");
static_assert(offsetof(OutputOptions, Threads) == 16, "output options: threads");

constexpr char OutputOptionsTag[4] = {'Q', 'E', 'L', '!'};
constexpr std::uint32_t OutputOptionsVersion = 1;
constexpr std::size_t OutputOptionsSize = sizeof(OutputOptions);

// Bit depth codes: 0 Auto, 8, 10, 12, 16 bits per channel, 116 16-bit
// float, 132 32-bit float.
constexpr int AutoBitDepth = 0;

struct BitDepthEntry {
    int Code;
    const char* Name;
};
// Every code but Auto, in the order the dialog lists them.
constexpr int BitDepthCount = 6;
extern const BitDepthEntry BitDepths[BitDepthCount];

// The code itself when it is one of the six, otherwise Auto.
int KnownBitDepth(int code);
// "8-bit" ... "32-bit float"; "Auto bit depth" for any other code.
const char* BitDepthName(int code);

// Codecs, each with its code in the record, the number the dialog gives it
// (its index here) and its name. 'auto' and every code not listed stand
// for the chooser's pick.
struct CodecEntry {
    platform::FourCC Code;
    const char* Name;
};
constexpr platform::FourCC AutoCodec = platform::MakeFourCC('a', 'u', 't', 'o');
constexpr int CodecCount = 9;
extern const CodecEntry Codecs[CodecCount];

// The dialog's number for a record code (0 for 'auto' and unknown codes),
// and the code for a dialog number ('auto' for 0 and unknown numbers).
int DialogCodecValue(platform::FourCC code);
platform::FourCC CodecCode(int dialogValue);
// "Dirac" ... "Uncompressed"; "Auto" for 'auto' and unknown codes.
const char* CodecName(platform::FourCC code);

// A zeroed record holding the defaults: "QEL!", version 1, flag 0, Auto
// bit depth, lossless, quality 80, 'auto', threads 0 (the processor count).
OutputOptions DefaultOutputOptions();

// Tag and version both match.
bool IsOutputOptions(const OutputOptions& options);

// The record at p, and the record stored at p; byte copies, so host memory
// of any alignment will do.
OutputOptions LoadOutputOptions(const void* p);
void StoreOutputOptions(void* p, const OutputOptions& options);

// The three lines the host shows for a render target: "Lossless" or
// "Quality: N", the bit depth name, and the codec name with " codec".
std::string OutputOptionsText(const OutputOptions& options);

} // namespace plugin

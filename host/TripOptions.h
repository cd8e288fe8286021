// What a user asks of vyr_roundtrip: its options, read from the arguments,
// and the usage that lists them. tools/roundtrip.sh checks a user's
// arguments with a vyr_roundtrip built before, unless this file,
// TripOptions.cpp or the reading of options (CommandLine.cpp and .h)
// changed since: it may take other options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/TestMovie.h"
#include "movie/model/Compression.h"
#include "movie/model/PixelType.h"
#include "platform/HostInterface.h"

namespace roundtrip {

struct NamedCodec {
    const char* Name;
    platform::FourCC Code;
    std::optional<QelFiles::VideoCompression> Compression;   // none: the plug-in picks
};

struct NamedDepth {
    const char* Name;
    std::uint8_t Code;
    std::int16_t HostDepth;   // the host depth the options dialog sets for it
    QelFiles::PixelType Type; // what it asks the file to keep (unused for auto)
};

struct Options {
    // Auto codec and bit depth, lossless, 640x360, 60 frames.
    Options();

    std::string Plugin;
    std::string Import; // a movie to import as it stands; empty: the round trip
    const NamedCodec* Codec;
    const NamedDepth* Depth;
    bool Lossless = true;
    int Quality = 80;
    int Threads = 0;               // threads coding pictures; 0: the processor count
    std::int16_t HostDepth = 0;    // 0: what the bit depth asks for
    host::TestMovie Movie;
    std::string Out = "roundtrip-out";
    std::vector<int> Pngs;         // empty: first, middle and last
    bool DebugLog = false;         // the libraries' debug lines in the log too
    bool CheckUsage = false;       // the arguments checked, nothing run
    bool Help = false;
};

// The arguments read into o: the plug-in, then options, each that takes a
// value as "--name value" or "--name=value". False for a usage error, with
// what was wrong in error (nothing where there is no argument). --help or
// -h anywhere sets Help, and the others are not read.
bool Parse(int argc, char** argv, Options& o, std::string& error);

// The usage, for the command named (empty or null: vyr_roundtrip run by
// hand, with its plug-in first), and its last line.
std::string Usage(const char* command);
extern const char* const ExitCodes;

} // namespace roundtrip

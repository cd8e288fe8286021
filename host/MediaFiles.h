// Files a person can look at and listen to: a world as an 8-bit RGBA PNG
// image and interleaved host samples as a WAV file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/HostInterface.h"

namespace host {

// The world (A, R, G, B samples in the pixel format) as the bytes of a
// PNG image of 8-bit R, G, B, A. False, with the reason in error, when it
// cannot be made.
bool EncodePng(const platform::World& world, std::uint32_t format, std::vector<std::uint8_t>& file, std::string& error);

// Where a file's bytes go, in order: all of them, or false with why in
// error.
using FileBytes = std::function<bool(const void* data, std::size_t size, std::string& error)>;

// count interleaved sample frames of 1 (unsigned), 2 (signed) or 4 (float)
// bytes per sample as the bytes of a WAV file. False, with the reason in
// error, when there is no WAV form for them.
bool EncodeWav(const void* samples, std::uint64_t count, std::int16_t channels, std::int16_t sampleSize,
               std::uint32_t rate, std::vector<std::uint8_t>& file, std::string& error);

// A WAV file written in pieces, for sound too long to hold at once: the
// header for the sample frames it is to hold, then the samples as they
// come. Each call is false, with the reason in error, when the file cannot
// be written.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Samples as EncodeWav takes them, their bytes handed to to, which
    // writes the file at path (named in words).
    bool Open(FileBytes to, const std::string& path, std::uint64_t count, std::int16_t channels,
              std::int16_t sampleSize, std::uint32_t rate, std::string& error);
    bool Append(const void* samples, std::uint64_t count, std::string& error);
    // Also false when fewer sample frames came than the header announced.
    bool Close(std::string& error);

private:
    FileBytes To;
    std::string Path;
    std::uint64_t Left = 0; // sample frames still to come
    std::uint32_t FrameBytes = 0;
};

} // namespace host

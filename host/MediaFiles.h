// Files a person can look at and listen to: a world as an 8-bit RGBA PNG
// image and interleaved host samples as a WAV file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/HostInterface.h"

namespace host {

// Writes the world (A, R, G, B samples in the pixel format) as a PNG image
// of 8-bit R, G, B, A. False, with the reason in error, when the file
// cannot be written.
bool WritePng(const std::string& path, const platform::World& world, std::uint32_t format, std::string& error);

// Writes count interleaved sample frames of 1 (unsigned), 2 (signed) or 4
// (float) bytes per sample as a WAV file.
bool WriteWav(const std::string& path, const void* samples, std::uint64_t count, std::int16_t channels,
              std::int16_t sampleSize, std::uint32_t rate, std::string& error);

// Closes a stdio file a unique_ptr holds.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A WAV file written in pieces, for sound too long to hold at once: the
// header for the sample frames it is to hold, then the samples as they
// come. Each call is false, with the reason in error, when the file cannot
// be written.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Samples as WriteWav takes them.
    bool Open(const std::string& path, std::uint64_t count, std::int16_t channels, std::int16_t sampleSize,
              std::uint32_t rate, std::string& error);
    bool Append(const void* samples, std::uint64_t count, std::string& error);
    // Also false when fewer sample frames came than the header announced.
    bool Close(std::string& error);

private:
    // ok, or false with the system's reason in error.
    bool Written(bool ok, std::string& error) const;

    std::unique_ptr<std::FILE, FileCloser> File;
    std::string Path;
    std::uint64_t Left = 0; // sample frames still to come
    std::uint32_t FrameBytes = 0;
};

} // namespace host

// Files a person can look at and listen to: a world as an 8-bit RGBA PNG
// image and interleaved host samples as a WAV file.
#pragma once

#include <cstdint>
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

} // namespace host

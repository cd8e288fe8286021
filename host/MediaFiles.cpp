/*
 * Builds media files as bytes, in memory or through a sink. A world's samples are each converted
 * to 8 bits and reordered to R, G, B, A, and the rows are deflated with zlib into one IDAT chunk
 * between IHDR and IEND. WavWriter needs Open, then Append until the announced frame count is
 * reached, then Close: Open writes the 44-byte header from that count, so its sizes are right
 * before any sample arrives. EncodeWav runs that order once into a vector.
 */
#include "host/MediaFiles.h"

#include <vector>
#include <zlib.h>

#include "host/Pixels.h"

namespace host {

namespace {

// Most significant byte first, as PNG stores its numbers.
void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Least significant byte first, as WAV headers store numbers; bytes keeps only that many low
// bytes.
void PutLittle(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Length, type, data and the CRC over type and data.
void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

} // namespace

bool EncodePng(const platform::World& world, std::uint32_t format, std::vector<std::uint8_t>& file, std::string& error)
{
    const std::size_t sample = ChannelBytes(format);
    // ChannelBytes gives 0 for a format it does not know.
    if (sample == 0 || world.Width <= 0 || world.Height <= 0 || !world.Data) {
        error = "not a world the host made";
        return false;
    }
    // Each row: filter type 0, then R, G, B, A.
    std::vector<std::uint8_t> raw;
    // One filter byte and four bytes a pixel per row: 3x2 gives (3*4+1)*2 = 26.
    raw.reserve((std::size_t(world.Width) * 4 + 1) * std::size_t(world.Height));
    for (std::int32_t y = 0; y < world.Height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(world.Data) + std::size_t(y) * std::size_t(world.RowBytes);
        raw.push_back(0);
        for (std::int32_t x = 0; x < world.Width; ++x) {
            // World pixels are A, R, G, B, so channels 1, 2, 3, 0 give PNG's R, G, B, A, each
            // converted to 8 bits; RowBytes steps rows, skipping any padding.
            for (int c : {1, 2, 3, 0}) {
                std::uint8_t v;
                StoreSample(&v, platform::PixelFormat8, LoadSample(row + (std::size_t(x) * 4 + c) * sample, format));
                raw.push_back(v);
            }
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    // compress2 writes a zlib stream, the form IDAT holds; packedSize comes back as the real
    // length.
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
        error = "zlib could not compress the image";
        return false;
    }
    packed.resize(packedSize);

    file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    PutBig32(header, static_cast<std::uint32_t>(world.Width));
    PutBig32(header, static_cast<std::uint32_t>(world.Height));
    header.insert(header.end(), {8, 6, 0, 0, 0});   // 8 bits, RGBA, deflate, filters, no interlace
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", {});
    return true;
}

bool EncodeWav(const void* samples, std::uint64_t count, std::int16_t channels, std::int16_t sampleSize,
               std::uint32_t rate, std::vector<std::uint8_t>& file, std::string& error)
{
    file.clear();
    WavWriter wav;
    const FileBytes into = [&file](const void* data, std::size_t size, std::string&) {
        file.insert(file.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        return true;
    };
    // All frames go in one Append, so Close fails only if Append did.
    return wav.Open(into, "the WAV file", count, channels, sampleSize, rate, error) &&
           wav.Append(samples, count, error) && wav.Close(error);
}

bool WavWriter::Open(FileBytes to, const std::string& path, std::uint64_t count, std::int16_t channels,
                     std::int16_t sampleSize, std::uint32_t rate, std::string& error)
{
    Path = path;
    if ((sampleSize != 1 && sampleSize != 2 && sampleSize != 4) || channels <= 0) {
        error = "no WAV form for these samples";
        return false;
    }
    const std::uint64_t dataBytes = count * std::uint64_t(channels) * std::uint64_t(sampleSize);
    // The RIFF size, 36 plus the data, must fit 32 bits: a second of 48 kHz 16-bit stereo is
    // 192000 bytes, a RIFF size of 192036.
    if (dataBytes > 0xFFFFFFFFull - 36) {
        error = "too much sound for a WAV file";
        return false;
    }
    // Bytes per sample frame: 16-bit stereo gives 4, so 48000 Hz gives a byte rate of 192000.
    const std::uint32_t blockAlign = std::uint32_t(channels) * std::uint32_t(sampleSize);
    std::vector<std::uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    PutLittle(header, static_cast<std::uint32_t>(36 + dataBytes), 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLittle(header, 16, 4);
    PutLittle(header, sampleSize == 4 ? 3 : 1, 2); // IEEE float or PCM
    PutLittle(header, std::uint32_t(channels), 2);
    PutLittle(header, rate, 4);
    PutLittle(header, rate * blockAlign, 4);
    PutLittle(header, blockAlign, 2);
    PutLittle(header, std::uint32_t(sampleSize) * 8, 2);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    PutLittle(header, static_cast<std::uint32_t>(dataBytes), 4);

    // Set only after the checks: a refused Open leaves To empty, so Append and Close fail.
    To = std::move(to);
    Left = count;
    FrameBytes = blockAlign;
    return To(header.data(), header.size(), error);
}

bool WavWriter::Append(const void* samples, std::uint64_t count, std::string& error)
{
    // More frames than Open announced would make the header's sizes wrong.
    if (!To || count > Left) {
        error = "more sound than \"" + Path + "\" was opened for";
        return false;
    }
    // Counted down before writing, so a failed write still uses up the frames.
    Left -= count;
    return To(samples, static_cast<std::size_t>(count * FrameBytes), error);
}

bool WavWriter::Close(std::string& error)
{
    if (!To) {
        error = "\"" + Path + "\" is not open";
        return false;
    }
    // Cleared first, so even a Close that reports a shortfall closes the writer.
    To = nullptr;
    if (Left != 0) {
        error = "\"" + Path + "\" holds less sound than its header announces";
        return false;
    }
    return true;
}

} // namespace host

// Exporting movie files: the render's header built from the export options
// and the host's output settings, and the open output files by output spec.
// The callbacks themselves are declared in IOCallbacks.h.
#pragma once

#include <cstdint>
#include <memory>

#include "movie/codecs/OutputFile.h"
#include "platform/HostInterface.h"
#include "plugin/CallbackSupport.h"
#include "plugin/OutputOptions.h"
#include "plugin/PlatformIOStream.h"

namespace plugin {

// One render: the file-level output file writing through its own stream.
class OutputFileRecord {
public:
    // NullExc "Null path"; the stream's "Couldn't open file." and the
    // output file's exceptions pass through. threads: the output file's
    // coding threads.
    OutputFileRecord(const char16_t* path, const QelFiles::Header& header, int threads = 1);
    OutputFileRecord(const OutputFileRecord&) = delete;
    OutputFileRecord& operator=(const OutputFileRecord&) = delete;

    std::unique_ptr<PlatformIOStream> stream;   // declared first: the file goes first
    std::unique_ptr<QelFiles::OutputFile> file;
};

// Records by output spec; no lock.
extern RecordMap<OutputFileRecord> outputFiles;

// The host's output settings a render starts from (IO Out members 13, 5,
// 3, 16, 20 and 22).
struct OutputSettings {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int16_t Depth = 0;             // bits per pixel; 0 or less: no picture
    platform::Fixed16 FrameRate = 0;    // 16.16
    double SoundRate = 0;
    std::int16_t SampleSize = 0;        // bytes
    std::int16_t Channels = 0;          // 0 or less: no sound
};

// A 16.16 host rate as a file rate: whole rates over 1, the NTSC rates
// over 1001 (29.97 gives 30000/1001, 23.976 24000/1001), any other as the
// simplest fraction whose 16.16 value is the host's (12.5 gives 25/2,
// 23.98 gives 1199/50).
QelFiles::Rational FileFrameRate(platform::Fixed16 rate);

// The picture a host depth and bit depth code give: alpha with 4, 8 or 16
// bytes per pixel (and without a picture), and the pixel type of the code,
// or for Auto the nearest of 8-bit, 16-bit and half to the host's.
struct PictureFormat {
    bool Alpha;
    QelFiles::PixelType Type;
};
PictureFormat PictureFormatOf(std::int16_t depth, int bitDepth);

// The compression a codec code selects; 'auto' and every unknown code
// leave it to chooseVideoCompression.
QelFiles::VideoCompression CompressionOf(platform::FourCC codec, bool lossless, const PictureFormat& picture);

// The render's header: size, rates and compression; "R", "G", "B" (and
// "A") of the picture's type when there is a picture, with "videoQuality"
// unless lossless; "Mono", or "Left" and "Right", when there is sound,
// stored as 8, 16 or 24 bits for host samples of 1, 2 or more bytes.
QelFiles::Header ExportHeader(const OutputOptions& options, const OutputSettings& settings);

// The threads a render codes pictures on: the record's, or for 0 the
// process's pool's limit (the output file takes no more than the pool has).
int CodingThreads(const OutputOptions& options);

} // namespace plugin

// A movie file as the file-level input file reads it, without the plug-in:
// the independent view that what the plug-in reports on import, and the
// pictures it draws, are checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/Host.h"
#include "host/RegularFiles.h"
#include "movie/model/Compression.h"
#include "movie/model/Header.h"

namespace host {

// Whether the pictures are kept exactly: Unknown where neither the codec
// (some have one mode only) nor the frames as stored say (the first
// frame's coding parameters; for Dirac, every slice's quantiser).
enum class StoredCoding { Unknown, Lossless, Lossy };

// How one stored frame of a JPEG 2000, OpenEXR or Dirac track keeps its
// pictures, from its own bytes (the file's: every read is bounded by
// size); Unknown for another compression or bytes that do not say.
StoredCoding FrameCoding(QelFiles::VideoCompression compression, const std::uint8_t* p, std::size_t size);

struct StoredMovie {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Duration = 0;
    QelFiles::Rational FrameRate;
    QelFiles::Rational SampleRate;
    std::vector<std::pair<std::string, QelFiles::PixelType>> Channels;   // in name order
    std::vector<std::string> AudioChannels;
    QelFiles::SampleType AudioType = QelFiles::SampleType::UInt8;
    std::uint64_t Bytes = 0;
    // The first picture track's codec; none without a picture.
    std::optional<QelFiles::VideoCompression> Codec;
    StoredCoding Coding = StoredCoding::Unknown;
    // Sound samples per channel the essence holds (the fewest of a track's).
    std::uint64_t SoundHeld = 0;

    bool HasAlpha() const;
    // Sound samples per channel the frames span at the stored rates.
    std::uint64_t SoundSamples() const;
    // The deepest channel's type; UInt8 without channels.
    QelFiles::PixelType Type() const;
    // "JPEG-LS 12-bit, stored losslessly"; "no picture" without one.
    std::string Picture() const;
    // The sound's samples: "24-bit".
    std::string Samples() const;
    // "R G B A 8-bit, 30 frames of 320x180 at 30000/1001; Left Right 16-bit
    // at 48000/1"
    std::string Describe() const;
};

// False, with the reason in error, when the file cannot be read.
bool ReadStoredMovie(const std::string& path, StoredMovie& movie, std::string& error);

// How much of the sound rendered with a movie of that many frames is read
// back from the file and compared: all of it, unless the file's own frame
// rate (the host's 14.985, a little slower, kept as 15000/1001) makes its
// duration span less, which Note then says. Short says what the essence lacks of that.
struct SoundReadBack {
    std::uint64_t Read = 0; // samples per channel
    std::string Note;       // "the last one lies past the file's duration (400 frames at 15000/1001)"
    std::string Short;      // "the file holds 190000 of them"
};
SoundReadBack PlanSoundReadBack(const StoredMovie& stored, std::int32_t frames, std::uint64_t rendered);

// The names the export options give a codec and a bit depth ("JPEG 2000",
// "16-bit float"); "16-bit" for both 16-bit types.
const char* CompressionName(QelFiles::VideoCompression compression);
const char* DepthName(QelFiles::PixelType type);

// What the harness sees of a file that cannot be opened, beside the
// libraries' terse words: "the file is empty"; that it is not an MXF file
// (no partition pack key where the libraries look for one); or, where it
// does not end in a random index pack, that it ends before its footer
// partition (an item running past its end, or no footer after the last
// item) or inside it (an item running past its end, or fewer bytes after
// the footer partition pack than it counts). Empty when it sees nothing of
// the kind. read(at, to, n) reads up to n bytes at offset at into to and
// gives the count read. Of a path, only a regular file is read.
using ReadAt = std::function<std::size_t(std::uint64_t at, std::uint8_t* to, std::size_t n)>;
std::string FileProblem(std::uint64_t size, const ReadAt& read);
std::string FileProblem(const std::string& path);

// Why the movie library, without the plug-in, cannot read frame n of the
// file, or count sound sample frames from first on: the text of its
// exception; for a frame, then the warnings and errors it wrote of that
// frame, opening the file or reading it, which name the damage where the
// exception does not ("Can't get requested frame: Frame 1: no item starts
// at 0x00001800, ..."), but for those of its sound, which never keep a
// picture from being drawn. Empty when it reads them, and for a picture too
// large to read at once (float samples beyond the host's largest memory
// handle). What the library writes meanwhile is not logged: the plug-in,
// reading the same file, has said it.
std::string StoredFrameError(const std::string& path, std::int32_t n);
std::string StoredSoundError(const std::string& path, std::uint64_t first, std::uint32_t count);

// Whether the codec registry holds a codec of the compression. The
// plug-in's registry is built from the same table.
bool CodecRegistered(QelFiles::VideoCompression compression);

// Whether a duration gives the frame count at the rate, as a host counts:
// duration × rate truncated and rounded alike. A movie whose frames × den
// does not fit the host's 32-bit value is told a time near it.
bool DurationGivesFrames(const platform::Time& duration, const QelFiles::Rational& rate, std::int64_t frames);

// What the plug-in should report for the file; unset where it reports
// nothing (no picture, no sound).
struct ExpectedImport {
    std::optional<std::int16_t> Depth;
    std::optional<std::int32_t> Frames; // what the duration gives at Rate
    QelFiles::Rational Rate;            // the file's own
    std::optional<std::int32_t> Width, Height;
    std::optional<platform::Fixed16> FrameRate;
    std::optional<double> SoundRate;
    std::optional<std::int16_t> SoundEncoding, SampleSize, Channels;
};
ExpectedImport ExpectImport(const StoredMovie& movie);

// Each difference between the report and the expectation, as
// "depth 24, not 32".
std::vector<std::string> CheckImport(const InputSpec& reported, const ExpectedImport& expected);

// Whether storing a host world's samples through the type truncates them:
// 16-bit host samples kept in 8, 10 or 12 bits lose their low bits (0xFFFF
// becomes 0xFF, 0x80FF 0x80), where float samples are rounded.
bool StoreTruncates(QelFiles::PixelType stored, std::uint32_t hostFormat);

// The largest difference, on a full scale of 1, that storing a host
// world's samples through the type and drawing them back can leave when
// nothing else is lost: 0 when the type holds the host's samples exactly;
// otherwise a step of the type's where it truncates, half a step where it
// rounds (and a 16-bit step more for 10 and 12 bits, which some codecs
// decode through 16-bit words), and a step of the host's.
double StoreTolerance(QelFiles::PixelType stored, std::uint32_t hostFormat);

} // namespace host

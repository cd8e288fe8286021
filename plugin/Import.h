// Importing movie files: the input options record, the open-file cache of
// the input specs with idle closing, and the conversions between the
// file's header and what the host is told and asks for. The callbacks
// themselves are declared in IOCallbacks.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Messages.h"
#include "movie/codecs/InputFile.h"
#include "platform/HostInterface.h"
#include "plugin/CallbackSupport.h"
#include "plugin/PlatformIOStream.h"
#include "plugin/SuiteHandler.h"

namespace plugin {

using QelFiles::Rational;

// The record in an input spec's options handle: 64 bytes, stored and
// flattened as they lie in memory, recognised by tag and version together.
struct InputOptions {
    char Tag[4];                // "QEL?"
    std::uint32_t Version;      // 1
    std::uint8_t Flag;          // 0 in a live record, 1 in a flattened copy
    std::uint8_t Reserved[55];  // zero
};
static_assert(sizeof(InputOptions) == 64, "input options record");
static_assert(offsetof(InputOptions, Version) == 4 && offsetof(InputOptions, Flag) == 8, "input options fields");

constexpr char InputOptionsTag[4] = {'Q', 'E', 'L', '?'};
constexpr std::uint32_t InputOptionsVersion = 1;

// A zeroed record with tag, version and flag 0.
InputOptions NewInputOptions();
bool IsInputOptions(const InputOptions& options);

// One imported file. Stream and file are both present or both null (closed
// for idleness); the file reads through the record's own stream.
class InputFileRecord {
public:
    // NullExc "Null path", ArgExc "Empty path"; the stream's "Couldn't open
    // file." and the input file's exceptions pass through.
    explicit InputFileRecord(const char16_t* path);
    InputFileRecord(const InputFileRecord&) = delete;
    InputFileRecord& operator=(const InputFileRecord&) = delete;

    // Opens what idle closing closed; the file, now in use. A failure
    // leaves the record closed.
    QelFiles::InputFile& reopen();
    // Deletes the file, then the stream.
    void close();
    bool isOpen() const { return file != nullptr; }

    // What the import said: each line once, across reopening, and a few of
    // a kind (core/Messages.h); held back lines are counted when the
    // record goes.
    vevido::MessageTally said;
    std::u16string path;
    std::unique_ptr<PlatformIOStream> stream;   // declared first: the file goes first
    std::unique_ptr<QelFiles::InputFile> file;
    std::int64_t lastUse;                       // _time64 of the last open or use
};

// Records by input spec; no lock.
extern RecordMap<InputFileRecord> inputFiles;

// The threads an imported file decodes pictures on: the process's pool's
// limit (frames the host draws in order are decoded ahead on the pool,
// QelFiles::InputFile, each file taking a share).
int DecodingThreads();

// Files unused for more than this many seconds are closed by IO_Idle.
constexpr std::int64_t IdleSeconds = 10;

// The input spec's open file. Without a record, one is made from the path
// given or, when none is given, from the host's (IO In member 2; NullExc
// "Couldn't get pathH" without one). A record that fails to open is not
// kept.
QelFiles::InputFile& findOrOpenInput(SuiteHandler& suites, ErrThrower& err, platform::InSpecHandle spec,
                                     const char16_t* path);
// The same, as the record that holds it.
InputFileRecord& findOrOpenRecord(SuiteHandler& suites, ErrThrower& err, platform::InSpecHandle spec,
                                  const char16_t* path);

// The host's bits per channel for a pixel type: 8, 16 or 32. ArgExc
// "Unknown pixel type" for another value.
int hostChannelBits(QelFiles::PixelType type);

// The rate the host is told: 2997/100 for 30000/1001, 2997/50 for
// 60000/1001, 2997/125 for 24000/1001 (numerator and denominator as
// stored), any other unchanged.
Rational hostFrameRate(const Rational& rate);

// a × b reduced by the greatest common divisor, then halved in both parts
// while either magnitude is 2^31 or more. ArgExc for a zero denominator,
// or one that halving brought to 0.
Rational multiplyRationals(const Rational& a, const Rational& b);

// The duration of a movie of that many frames at the file's rate as the
// host is told it, a 32-bit value over a 32-bit scale: frames × den over
// num where that value fits; otherwise the nearest time at or after it
// that fits, when one lies less than half a frame after it, so that the
// host's frame count, duration × rate truncated or rounded, is the movie's.
// ArgExc "Duration out of range" where no such time exists (a rate of 0 or
// less, a negative duration, or a movie too long for any).
platform::Time hostDuration(std::int32_t frames, const Rational& rate);

// The least fraction at or above num / den whose denominator is at most
// maxDen, found in the Stern-Brocot tree. Needs den and maxDen of at least
// 1 and num / den × maxDen below 2^63. ArgExc for a zero den or maxDen.
struct Fraction {
    std::uint64_t Num;
    std::uint64_t Den;
};
Fraction leastFractionAtLeast(std::uint64_t num, std::uint64_t den, std::uint64_t maxDen);

// The frame a host time asks for in a file of that rate: time × the host
// rate, truncated toward zero, exactly. A negative time gives a negative
// frame (which the input file refuses); ArgExc "Denominator is zero" for a
// time scale of 0, "Time out of range" for a frame beyond 32 bits.
std::int32_t frameAtTime(const platform::Time& time, const Rational& fileRate);

} // namespace plugin

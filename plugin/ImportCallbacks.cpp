// The import callbacks: an input spec's options record, opening the file
// and telling the host its format, drawing frames into host worlds,
// delivering sound, and closing files the host has stopped using.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "platform/Clock.h"
#include "plugin/CallFrame.h"
#include "plugin/Entry.h"
#include "plugin/HostBuffers.h"
#include "plugin/IOCallbacks.h"
#include "plugin/Import.h"

namespace plugin {

using QelMxf::Int64;
using QelMxf::UInt64;

RecordMap<InputFileRecord> inputFiles;

InputOptions NewInputOptions()
{
    InputOptions options;
    std::memset(&options, 0, sizeof(options));
    std::memcpy(options.Tag, InputOptionsTag, sizeof(options.Tag));
    options.Version = InputOptionsVersion;
    return options;
}

bool IsInputOptions(const InputOptions& options)
{
    return std::memcmp(options.Tag, InputOptionsTag, sizeof(options.Tag)) == 0 &&
           options.Version == InputOptionsVersion;
}

namespace {

// Records live in host memory of any alignment: copied in and out by bytes.
InputOptions LoadInputOptions(const void* p)
{
    InputOptions options;
    std::memcpy(&options, p, sizeof(options));
    return options;
}

void StoreInputOptions(void* p, const InputOptions& options)
{
    std::memcpy(p, &options, sizeof(options));
}

} // namespace

// ---------------------------------------------------------------------------
// The open-file cache

InputFileRecord::InputFileRecord(const char16_t* path) : path(), stream(), file(), lastUse(0)
{
    if (!path) throw QelMxf::NullExc("Null path");
    if (!*path) throw QelMxf::ArgExc("Empty path");
    this->path = path;
    reopen();
}

QelFiles::InputFile& InputFileRecord::reopen()
{
    vevido::MessageScope reading(said);
    if (!stream) stream.reset(new PlatformIOStream(path.c_str(), 0));
    if (!file) {
        try {
            file.reset(new QelFiles::InputFile(*stream, DecodingThreads()));
        } catch (...) {
            stream.reset();
            throw;
        }
    }
    lastUse = platform::_time64(nullptr);
    return *file;
}

int DecodingThreads()
{
    return PoolThreads();
}

void InputFileRecord::close()
{
    file.reset();
    stream.reset();
}

QelFiles::InputFile& findOrOpenInput(SuiteHandler& suites, ErrThrower& err, platform::InSpecHandle spec,
                                     const char16_t* path)
{
    return *findOrOpenRecord(suites, err, spec, path).file;
}

InputFileRecord& findOrOpenRecord(SuiteHandler& suites, ErrThrower& err, platform::InSpecHandle spec,
                                  const char16_t* path)
{
    const std::uintptr_t key = inputFiles.Key(spec);
    if (inputFiles.Records.find(key) == inputFiles.Records.end()) {
        std::unique_ptr<InputFileRecord> record;
        if (path) {
            record.reset(new InputFileRecord(path));
        } else {
            platform::MemHandle pathHandle = nullptr;
            err = suites.IOInSuite5()->GetPath(spec, &pathHandle);
            if (!pathHandle) throw QelMxf::NullExc("Couldn't get pathH");
            HeldHandles held;
            held.Own(pathHandle);
            try {
                record.reset(new InputFileRecord(static_cast<const char16_t*>(held.Lock(suites, err, pathHandle))));
                held.Free(suites, err, pathHandle);
            } catch (...) {
                held.ReleaseAll(suites);
                throw;
            }
        }
        inputFiles.Records[key] = std::move(record);
    }
    InputFileRecord* record = inputFiles.Records[key].get();
    if (!record) throw QelMxf::NullExc("File is NULL");
    record->reopen();
    return *record;
}

// ---------------------------------------------------------------------------
// Header to host

int hostChannelBits(QelFiles::PixelType type)
{
    using QelFiles::PixelType;
    switch (type) {
    case PixelType::UInt8:
        return 8;
    case PixelType::UInt10:
    case PixelType::UInt12:
    case PixelType::UInt16:
    case PixelType::UInt16Scale32768:
        return 16;
    case PixelType::UInt32:
    case PixelType::Half:
    case PixelType::Float:
        return 32;
    }
    throw QelMxf::ArgExc("Unknown pixel type");
}

Rational hostFrameRate(const Rational& rate)
{
    if (rate.Denominator == 1001) {
        if (rate.Numerator == 30000) return Rational(2997, 100);
        if (rate.Numerator == 60000) return Rational(2997, 50);
        if (rate.Numerator == 24000) return Rational(2997, 125);
    }
    return rate;
}

namespace {

constexpr UInt64 Int32Range = UInt64(1) << 31;

UInt64 Magnitude(Int64 v)
{
    return v < 0 ? UInt64(0) - UInt64(v) : UInt64(v);
}

// num / den reduced, then halved until both fit Int32. Products of Int32
// and UInt32 values never reach INT64_MIN.
Rational ReducedQuotient(Int64 num, Int64 den)
{
    if (den == 0) throw QelMxf::ArgExc("Denominator is zero");
    UInt64 larger = std::max(Magnitude(num), Magnitude(den));
    UInt64 smaller = std::min(Magnitude(num), Magnitude(den));
    while (smaller != 0) {
        UInt64 rest = larger % smaller;
        larger = smaller;
        smaller = rest;
    }
    num /= Int64(larger);
    den /= Int64(larger);
    while (Magnitude(num) >= Int32Range || Magnitude(den) >= Int32Range) {
        num /= 2;
        den /= 2;
    }
    if (den == 0) throw QelMxf::ArgExc("Denominator is zero");
    return Rational(static_cast<QelMxf::Int32>(num), static_cast<QelMxf::Int32>(den));
}

} // namespace

Rational multiplyRationals(const Rational& a, const Rational& b)
{
    return ReducedQuotient(Int64(a.Numerator) * b.Numerator, Int64(a.Denominator) * b.Denominator);
}

std::int32_t frameAtTime(const platform::Time& time, const Rational& fileRate)
{
    // Exactly: halving the product to 32 bits, as multiplyRationals does,
    // can miss by a frame where the host's time scale shares no factor with
    // the rate (23.98 kept as 1199/50, asked in 1571553ths of a second).
    const Rational rate = hostFrameRate(fileRate);
    const Int64 num = Int64(time.Value) * rate.Numerator;
    const Int64 den = Int64(time.Scale) * rate.Denominator;
    if (den == 0) throw QelMxf::ArgExc("Denominator is zero");
    const Int64 frame = num / den; // toward zero, as truncating the quotient does
    if (frame < std::numeric_limits<std::int32_t>::min() || frame > std::numeric_limits<std::int32_t>::max())
        throw QelMxf::ArgExc("Time out of range");
    return static_cast<std::int32_t>(frame);
}

Fraction leastFractionAtLeast(std::uint64_t num, std::uint64_t den, std::uint64_t maxDen)
{
    if (den == 0 || maxDen == 0) throw QelMxf::ArgExc("Denominator is zero");
    const std::uint64_t whole = num / den;
    if (num % den == 0) return {whole, 1};
    // Neighbours a/b < x < c/d (bc - ad = 1): a fraction strictly between
    // them has a denominator of b + d or more, so c/d is the answer once
    // b + d passes maxDen. Each pass moves one of them toward x as far as
    // it stays on its side and within maxDen; their mediant meeting x ends
    // the walk early. a and c stay below 2^63: every product fits 128 bits.
    using Wide = unsigned __int128;
    const Wide x = num, y = den, most = maxDen;
    Wide a = whole, b = 1, c = whole + 1, d = 1;
    while (b + d <= most) {
        const Wide below = x * b - a * y; // (x - a/b) × b × den
        const Wide above = c * y - x * d; // (c/d - x) × d × den
        if (above == below) return {std::uint64_t(a + c), std::uint64_t(b + d)};
        if (above < below) {
            // (a + k c)/(b + k d) < x while k × above < below.
            const Wide k = std::min((below - 1) / above, (most - b) / d);
            a += k * c;
            b += k * d;
        } else {
            // (c + k a)/(d + k b) > x while k × below < above.
            const Wide k = std::min((above - 1) / below, (most - d) / b);
            c += k * a;
            d += k * b;
        }
    }
    return {std::uint64_t(c), std::uint64_t(d)};
}

platform::Time hostDuration(std::int32_t frames, const Rational& rate)
{
    const Int64 value = Int64(rate.Denominator) * frames;
    if (rate.Numerator <= 0 || value < 0) throw QelMxf::ArgExc("Duration out of range");
    const auto scale = static_cast<std::uint32_t>(rate.Numerator);
    constexpr UInt64 MaxValue = std::numeric_limits<std::int32_t>::max();
    if (UInt64(value) <= MaxValue) return {static_cast<std::int32_t>(value), scale};
    if (frames <= 0) throw QelMxf::ArgExc("Duration out of range");
    // value / scale seconds exactly do not fit. Every scale s up to
    // MaxValue × scale / value keeps the least value at or above the
    // duration within MaxValue; the least fraction over all of them is
    // the nearest time that fits. It must stay below (frames + 1/2) × den
    // / num.
    const UInt64 maxScale =
        std::min<UInt64>(std::numeric_limits<std::uint32_t>::max(), MaxValue * scale / UInt64(value));
    if (maxScale > 0) {
        const Fraction told = leastFractionAtLeast(UInt64(value), scale, maxScale);
        using Wide = unsigned __int128;
        if (told.Num <= MaxValue &&
            Wide(2) * told.Num * scale < Wide(2 * UInt64(frames) + 1) * UInt64(rate.Denominator) * told.Den)
            return {static_cast<std::int32_t>(told.Num), static_cast<std::uint32_t>(told.Den)};
    }
    throw QelMxf::ArgExc("Duration out of range");
}

namespace {

// A rate in the host's 16.16 fixed point, rounded half away from zero.
platform::Fixed16 Fixed16Of(const Rational& rate)
{
    if (rate.Denominator == 0) throw QelMxf::ArgExc("Frame rate out of range");
    double fixed = double(rate.Numerator) / double(rate.Denominator) * 65536.0;
    fixed += fixed < 0 ? -0.5 : 0.5;
    if (!(std::fabs(fixed) < 2147483648.0)) throw QelMxf::ArgExc("Frame rate out of range");
    return static_cast<platform::Fixed16>(fixed);
}

// Depth, duration, size, rate and pixel aspect of the picture.
void ReportPicture(const platform::IOInSuite5& in, ErrThrower& err, platform::InSpecHandle spec,
                   const QelFiles::Header& header)
{
    const QelFiles::ChannelList& channels = header.channels();
    const bool alpha = channels.findChannel("A") != nullptr;
    int bits = 8;
    for (const auto& channel : channels) bits = std::max(bits, hostChannelBits(channel.second.type));
    const Rational& rate = header.frameRate();
    const platform::Time duration = hostDuration(header.duration(), rate);
    const Rational& aspect = header.pixelAspectRatio();
    const platform::Ratio pixelAspect{aspect.Numerator, static_cast<std::uint32_t>(aspect.Denominator)};

    err = in.SetDepth(spec, static_cast<std::int16_t>((alpha ? 4 : 3) * bits));
    err = in.SetDuration(spec, &duration);
    err = in.SetSize(spec, header.width(), header.height());
    err = in.SetFrameRate(spec, Fixed16Of(hostFrameRate(rate)));
    err = in.SetPixelAspect(spec, &pixelAspect);
}

// The movie's sound channels in file order (sound tracks in the order the
// file's package lists them, each track's channels as stored), as the input
// file names them: the host takes the first, at most two.
struct HostSound {
    std::vector<QelFiles::AudioChannelList::ConstIterator> channels; // all of them
    std::size_t taken = 0;
};

HostSound HostSoundChannels(const QelFiles::AudioChannelList& channels)
{
    HostSound sound;
    sound.channels = QelFiles::inDefaultOrder(channels);
    sound.taken = std::min<std::size_t>(sound.channels.size(), 2);
    return sound;
}

// Channels first to last, counted from 1 in file order, as a line names
// them: "channel 3", "channels 3 and 4", "channels 3 to 8". The file gives
// its channels no names (the input file's are its own: six channels are
// "Left" to "LFE" whatever they hold), so the line gives their numbers.
std::string NumberedChannels(std::size_t first, std::size_t last)
{
    if (first == last) return "channel " + std::to_string(first);
    if (last == first + 1) return "channels " + vevido::ListedWords({std::to_string(first), std::to_string(last)});
    return "channels " + std::to_string(first) + " to " + std::to_string(last);
}

// Rate, encoding, sample size and channel count of the sound the host
// takes, and, where the movie holds more channels, which are not read.
void ReportSound(const platform::IOInSuite5& in, ErrThrower& err, platform::InSpecHandle spec,
                 const QelFiles::Header& header)
{
    const HostSound sound = HostSoundChannels(header.audioChannels());
    // The deeper of the two decides: no channel the host takes loses bits
    // (a 16-bit and a 24-bit track are read as floats).
    int bits = 0;
    for (std::size_t i = 0; i < sound.taken; ++i)
        bits = std::max(bits, QelFiles::sampleTypeBits(sound.channels[i]->second.type));
    const bool mono = sound.taken == 1;
    const Rational& rate = header.sampleRate();

    err = in.SetSoundRate(spec, double(rate.Numerator) / double(rate.Denominator));
    err = in.SetSoundEncoding(spec, bits == 8 ? 1 : bits == 16 ? 2 : 3);
    err = in.SetSampleSize(spec, bits == 8 ? 1 : bits == 16 ? 2 : 4);
    err = in.SetChannels(spec, mono ? 1 : 2);

    const std::size_t inMovie = sound.channels.size();
    if (inMovie <= sound.taken) return;
    vevido::Warning("The movie holds %zu sound channels; the host takes two: channel 1 as left and channel 2 as "
                    "right, and %s %s not read\n",
                    inMovie, NumberedChannels(sound.taken + 1, inMovie).c_str(),
                    vevido::NounFor(inMovie - sound.taken, "is", "are"));
}

// The file's exception being handled, of its own kind, its text led by the
// frame's number: the error log, where the user reads why a draw failed,
// names the frame ("Frame 3: Problem reading PNG file: ...").
[[noreturn]] void rethrowNamingFrame(std::int32_t n)
{
    QelMxf::rethrowLed(vevido::FrameLead(n));
}

} // namespace

// ---------------------------------------------------------------------------
// The callbacks

HostError IO_InitInSpecFromFile(const platform::BasicData* basic, const char16_t* path, platform::InSpecHandle spec)
{
    HeldHandles held;
    return RunGuarded(
        basic, GeneralFallbacks,
        [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
            const platform::IOInSuite5& in = *suites.IOInSuite5();
            platform::MemHandle options = nullptr, previous = nullptr;
            err = suites.MemorySuite1()->NewHandle(basic->Plugin, "Input Options", sizeof(InputOptions),
                                                   platform::MemoryFlagClear, &options);
            err = in.SetOptionsHandle(spec, options, &previous);

            InputOptions record = NewInputOptions();
            void* live = held.Lock(suites, err, options);
            if (previous) {
                const InputOptions old = LoadInputOptions(held.Lock(suites, err, previous));
                if (IsInputOptions(old)) record.Flag = old.Flag;
                held.Unlock(suites, err, previous);
            }
            StoreInputOptions(live, record);

            SetThreadPool();
            InputFileRecord& opened = findOrOpenRecord(suites, err, spec, path);
            // What the import says of the movie, once for the file.
            vevido::MessageScope reading(opened.said);
            const QelFiles::Header& header = opened.file->header;
            // The input file refuses a movie of neither (no size, rate or
            // length to report).
            if (header.channels().begin() != header.channels().end()) ReportPicture(in, err, spec, header);
            if (header.audioChannels().begin() != header.audioChannels().end()) ReportSound(in, err, spec, header);
            return 0;
        },
        [&](SuiteHandler& suites) { held.ReleaseAll(suites); });
}

HostError IO_DisposeInSpec(const platform::BasicData* basic, platform::InSpecHandle spec)
{
    return RunGuarded(basic, DisposeFallbacks, [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
        inputFiles.Records.erase(inputFiles.Key(spec));
        platform::MemHandle options = nullptr;
        err = suites.IOInSuite5()->GetOptionsHandle(spec, &options);
        if (options) err = suites.MemorySuite1()->FreeHandle(options);
        return 0;
    });
}

HostError IO_FlattenOptions(const platform::BasicData* basic, platform::InSpecHandle spec, platform::MemHandle* flat)
{
    HeldHandles held;
    return RunGuarded(
        basic, GeneralFallbacks,
        [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
            platform::MemHandle options = nullptr;
            err = suites.IOInSuite5()->GetOptionsHandle(spec, &options);
            if (!options) return 0;
            err = suites.MemorySuite1()->NewHandle(basic->Plugin, "Flat Options", sizeof(InputOptions),
                                                   platform::MemoryFlagClear, flat);
            held.Lock(suites, err, options);
            void* copy = held.Lock(suites, err, *flat);
            // The live record has nothing but its flag, which a flat copy sets.
            InputOptions record = NewInputOptions();
            record.Flag = 1;
            StoreInputOptions(copy, record);
            held.Unlock(suites, err, *flat);
            return 0;
        },
        [&](SuiteHandler& suites) { held.ReleaseAll(suites); });
}

HostError IO_InflateOptions(const platform::BasicData* basic, platform::InSpecHandle spec, platform::MemHandle flat)
{
    HeldHandles held;
    return RunGuarded(
        basic, GeneralFallbacks,
        [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
            if (!flat) return 0;
            platform::MemHandle round = nullptr, previous = nullptr;
            err = suites.MemorySuite1()->NewHandle(basic->Plugin, "Round Options", sizeof(InputOptions),
                                                   platform::MemoryFlagClear, &round);
            void* live = held.Lock(suites, err, round);
            held.Lock(suites, err, flat);
            StoreInputOptions(live, NewInputOptions());
            held.Unlock(suites, err, flat);
            err = suites.IOInSuite5()->SetOptionsHandle(spec, round, &previous);
            return 0;
        },
        [&](SuiteHandler& suites) { held.ReleaseAll(suites); });
}

HostError IO_GetInSpecInfo(const platform::BasicData*, platform::InSpecHandle, platform::InfoRecord* info)
{
    return RunUnguarded([&]() -> HostError {
        if (!info) return 0;
        std::snprintf(info->Name, sizeof(info->Name), "%s", "Made-up name");
        std::snprintf(info->Type, sizeof(info->Type), "%s", "VYR");
        std::snprintf(info->Detail, sizeof(info->Detail), "%s", "VYR alpha plug-in");
        return 0;
    });
}

HostError IO_DrawSparseFrame(const platform::BasicData* basic, platform::InSpecHandle spec,
                             const platform::DrawRequest* request, platform::World* world)
{
    platform::World temporary{};
    bool haveTemporary = false;
    return RunGuarded(
        basic, GeneralFallbacks,
        [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
            if (!request || !world) throw QelMxf::NullExc("No draw request or world");
            SetThreadPool();
            InputFileRecord& record = findOrOpenRecord(suites, err, spec, nullptr);
            vevido::MessageScope reading(record.said);
            QelFiles::InputFile& file = *record.file;
            const platform::WorldSuite2& worlds = *suites.WorldSuite2();
            std::uint32_t format = 0;
            err = worlds.GetPixelFormat(world, &format);

            // Another size is drawn at the file's size and scaled by the host.
            const QelFiles::Header& header = file.header;
            platform::World* target = world;
            if (world->Width != header.width() || world->Height != header.height()) {
                err = worlds.NewWorld(nullptr, header.width(), header.height(), 0, format, &temporary);
                haveTemporary = true;
                target = &temporary;
            }
            vevido::SmartPtr<QelFiles::FrameBuffer> buffer = WrapWorld(*target, format);
            const std::int32_t n = frameAtTime(request->RequestTime, header.frameRate());
            try {
                file.getFrame(n, *buffer);
            } catch (const QelMxf::BaseExc&) {
                rethrowNamingFrame(n);
            }

            if (haveTemporary) {
                const platform::WorldTransformSuite1& transform = *suites.WorldTransformSuite1();
                err = request->Quality == 1 ? transform.CopyHighQuality(nullptr, &temporary, world, nullptr, nullptr)
                                            : transform.Copy(nullptr, &temporary, world, nullptr, nullptr);
                haveTemporary = false;
                err = worlds.DisposeWorld(nullptr, &temporary);
            }
            return 0;
        },
        [&](SuiteHandler& suites) {
            // A temporary world left by a failure goes back to the host.
            if (haveTemporary) suites.WorldSuite2()->DisposeWorld(nullptr, &temporary);
        });
}

HostError IO_GetSound(const platform::BasicData* basic, platform::InSpecHandle spec, std::int32_t, const void*,
                      const platform::Time*, const platform::Time*, std::uint32_t startSample,
                      std::uint32_t sampleCount, void* samples)
{
    return RunGuarded(basic, GeneralFallbacks, [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
        InputFileRecord& record = findOrOpenRecord(suites, err, spec, nullptr);
        vevido::MessageScope reading(record.said);
        QelFiles::InputFile& file = *record.file;
        const platform::IOInSuite5& in = *suites.IOInSuite5();
        double rate = 0;
        std::int16_t encoding = 0, sampleSize = 0, channels = 0;
        err = in.GetSoundRate(spec, &rate);
        err = in.GetSoundEncoding(spec, &encoding);
        err = in.GetSampleSize(spec, &sampleSize);
        err = in.GetChannels(spec, &channels);
        // The host's channels carry the movie's first two (ReportSound). One
        // the movie does not fill (the second of a movie of one channel,
        // "Mono"; any of a movie of none) is named as none of the movie's
        // channels is, and is silent.
        const HostSound sound = HostSoundChannels(file.header.audioChannels());
        const char* first = sound.taken > 0 ? sound.channels[0]->first.text() : "Mono";
        const char* second = sound.taken > 1 ? sound.channels[1]->first.text() : "Right";
        vevido::SmartPtr<QelFiles::AudioBuffer> buffer =
            WrapSamples(samples, sampleCount, sampleSize, channels, first, second);
        file.audioPosition = startSample;
        file.readAudio(sampleCount, *buffer);
        return 0;
    });
}

HostError IO_Idle(const platform::BasicData*, void*, void*)
{
    return RunUnguarded([]() -> HostError {
        const std::int64_t now = platform::_time64(nullptr);
        for (auto& entry : inputFiles.Records) {
            InputFileRecord* record = entry.second.get();
            if (record && record->isOpen() && now - record->lastUse > IdleSeconds) record->close();
        }
        return 0;
    });
}

} // namespace plugin

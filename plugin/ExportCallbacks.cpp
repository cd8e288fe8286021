// The export callbacks: an output spec's options record with its flat copy
// and text, and a render from start to end through the file-level output
// file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "core/Exceptions.h"
#include "core/Workers.h"
#include "plugin/CallFrame.h"
#include "plugin/Entry.h"
#include "plugin/Export.h"
#include "plugin/HostBuffers.h"
#include "plugin/IOCallbacks.h"

namespace plugin {

using QelFiles::PixelType;
using QelFiles::Rational;
using QelFiles::VideoCompression;
using platform::MakeFourCC;

// The one map of renders, shared by IO_StartAdding, IO_AddFrame, IO_AddSoundChunk, IO_EndAdding
// and deathHook; its keys are output spec handles taken as integers.
RecordMap<OutputFileRecord> outputFiles;

OutputFileRecord::OutputFileRecord(const char16_t* path, const QelFiles::Header& header, int threads)
    : stream(), file()
{
    // Checked before the stream opens, so a null path, such as the one a failed TryLock gives in
    // IO_StartAdding, throws without creating a file.
    if (!path) throw QelMxf::NullExc("Null path");
    stream.reset(new PlatformIOStream(path, 1));
    // The stream exists before the output file that writes through it; if the output file's
    // constructor throws, the stream member is destroyed with the half-built record.
    file.reset(new QelFiles::OutputFile(*stream, header, threads));
}

// ---------------------------------------------------------------------------
// The render's header

Rational FileFrameRate(platform::Fixed16 rate)
{
    // Whole rates take the integer part directly: 25 fps arrives as 1638400 (25 × 65536), whose
    // low 16 bits are zero, giving 25/1.
    if ((rate & 0xFFFF) == 0) return Rational(rate / 65536, 1);
    // The host keeps an NTSC rate N/1001 (N a multiple of 1000) as its
    // decimal form, 29.97 for 30000/1001: a millionth below it, rounded to
    // 1/65536: under 8.7e-6 off even at 1000/1001. A value within a part in
    // 100,000 of such an N/1001 is taken for it.
    const double fps = rate / 65536.0;
    // For 29.97 the host value 1964114 gives fps 29.970001 and n = 30000, a multiple of 1000; its
    // distance from 30000/1001, about 2.9e-5, is inside 1e-5 × 29.97, so 30000/1001 is returned.
    // The n != 0 test keeps rates near zero out of this case.
    const long long n = std::llround(fps * 1001.0);
    if (n != 0 && n % 1000 == 0 && std::fabs(double(n) / 1001.0 - fps) <= 1e-5 * std::fabs(fps))
        return Rational(static_cast<QelMxf::Int32>(n), 1001);
    // Any other rate as the simplest fraction (smallest denominator) the
    // host reads back as its own value, rounded half away from zero as the
    // import tells it: 12.5 is 25/2, 23.98 is 1199/50 rather than
    // 1571553/65536, whose denominator leaves the host's 32-bit duration
    // value room for 32,767 frames. p/q reads back as F when
    // (2|F| - 1) q <= 131072 p < (2|F| + 1) q. No q up to 65536 meets a bound
    // exactly (2|F| +/- 1 is odd) and the nearest miss, 1/(2q) of a step, is
    // far above double precision, so the import's rounding agrees.
    const std::int64_t f = rate < 0 ? -std::int64_t(rate) : std::int64_t(rate);
    // Denominators are tried in increasing order, so the first fit has the smallest q.
    for (std::int64_t q = 1; q < 65536; ++q) {
        // p is the smallest numerator meeting the lower bound, (2f - 1) q / 131072 rounded up, and
        // the test checks it also stays under the upper bound. For 12.5 (f = 819200), q = 1 gives
        // p = 13, which fails; q = 2 gives p = 25, and 3276800 < 3276802, so 25/2.
        const std::int64_t p = ((2 * f - 1) * q + 131071) / 131072;
        if (131072 * p < (2 * f + 1) * q)
            return Rational(static_cast<QelMxf::Int32>(rate < 0 ? -p : p), static_cast<QelMxf::Int32>(q));
    }
    // Reached only when no q below 65536 fits: the exact 16.16 value over 65536, sign included.
    return Rational(rate, 65536);
}

PictureFormat PictureFormatOf(std::int16_t depth, int bitDepth)
{
    // With no picture, alpha true and 8-bit are still what CompressionOf passes to
    // chooseVideoCompression.
    if (depth <= 0) return {true, PixelType::UInt8};
    const int bytes = depth / 8;
    // Alpha follows the byte count: 32, 64 and 128 bits give 4, 8 and 16 bytes and alpha; 24 or 48
    // bits give none.
    const bool alpha = bytes == 4 || bytes == 8 || bytes == 16;
    // Any code not listed falls back to 8-bit; only AutoBitDepth goes on to derive the type from
    // the host depth.
    switch (bitDepth) {
    case 8: return {alpha, PixelType::UInt8};
    case 10: return {alpha, PixelType::UInt10};
    case 12: return {alpha, PixelType::UInt12};
    case 16: return {alpha, PixelType::UInt16};
    case 116: return {alpha, PixelType::Half};
    case 132: return {alpha, PixelType::Float};
    case AutoBitDepth: break;
    default: return {alpha, PixelType::UInt8};
    }
    // Float host pixels become half: the smaller file.
    switch (bytes / (alpha ? 4 : 3)) {
    // Bytes per channel decide: 64 bits with alpha is 8 / 4 = 2, giving 16-bit; 128 bits is 16 / 4
    // = 4, giving half; 48 bits without alpha is 6 / 3 = 2; 24 and 32 bits give 1 and 8-bit.
    case 2: return {alpha, PixelType::UInt16};
    case 4: return {alpha, PixelType::Half};
    default: return {alpha, PixelType::UInt8};
    }
}

namespace {

struct CodecCompression {
    platform::FourCC Code;
    VideoCompression Compression;
};

// Each code maps to one compression; CompressionOf scans the table in order and returns on the
// first match.
const CodecCompression CodecCompressions[] = {
    {MakeFourCC('U', 'n', 'c', 'm'), VideoCompression::Uncompressed},
    {MakeFourCC('J', 'P', 'E', 'G'), VideoCompression::JPEG},
    {MakeFourCC('J', 'P', '2', 'K'), VideoCompression::JPEG2000},
    {MakeFourCC('J', 'P', 'L', 'S'), VideoCompression::JPEGLS},
    {MakeFourCC('P', 'N', 'G', ' '), VideoCompression::PNG},
    {MakeFourCC('D', 'P', 'X', ' '), VideoCompression::DPX},
    {MakeFourCC('o', 'E', 'X', 'R'), VideoCompression::OpenEXR},
    {MakeFourCC('D', 'i', 'r', 'c'), VideoCompression::Dirac},
};

QelFiles::SampleType StoredSampleType(std::int16_t sampleSize)
{
    // Sizes other than 1 and 2, zero and negative ones included, are stored as 24-bit.
    switch (sampleSize) {
    case 1: return QelFiles::SampleType::UInt8;
    case 2: return QelFiles::SampleType::Int16;
    default: return QelFiles::SampleType::Int24;   // float host samples are kept as 24 bits
    }
}

Rational FileSampleRate(double rate)
{
    // The negated range test also rejects a NaN rate; rates in range are truncated toward zero, so
    // 44100.9 gives 44100/1.
    if (!(rate > -2147483648.0 && rate < 2147483648.0)) throw QelMxf::ArgExc("Sound rate out of range");
    return Rational(static_cast<QelMxf::Int32>(rate), 1);
}

} // namespace

VideoCompression CompressionOf(platform::FourCC codec, bool lossless, const PictureFormat& picture)
{
    for (const CodecCompression& entry : CodecCompressions)
        if (entry.Code == codec) return entry.Compression;
    return QelFiles::chooseVideoCompression(lossless, picture.Type, picture.Alpha);
}

QelFiles::Header ExportHeader(const OutputOptions& options, const OutputSettings& settings)
{
    const PictureFormat picture = PictureFormatOf(settings.Depth, options.BitDepth);
    // The sound rate is converted even for renders without sound, so an out-of-range rate fails
    // the start whatever the channel count.
    QelFiles::Header header(settings.Width, settings.Height, FileFrameRate(settings.FrameRate),
                            FileSampleRate(settings.SoundRate),
                            CompressionOf(options.Codec, options.Lossless != 0, picture),
                            QelFiles::AudioCompression::PCM, 0, 0);
    if (settings.Depth > 0) {
        QelFiles::ChannelList& channels = header.channels();
        // The same channel description is inserted under every picture channel name.
        const QelFiles::Channel channel(picture.Type, 1, 1, 0);
        for (const char* name : {"R", "G", "B"}) channels.insert(name, channel);
        if (picture.Alpha) channels.insert("A", channel);
        if (options.Lossless != 0) header.eraseVideoQuality();
        else header.setVideoQuality(options.Quality);
    }
    if (settings.Channels > 0) {
        QelFiles::AudioChannelList& channels = header.audioChannels();
        const QelFiles::AudioChannel channel(StoredSampleType(settings.SampleSize));
        // Only a count of exactly one is mono; any larger count gets just Left and Right, so six
        // host channels still give two.
        if (settings.Channels == 1) {
            channels.insert("Mono", channel);
        } else {
            channels.insert("Left", channel);
            channels.insert("Right", channel);
        }
    }
    return header;
}

int CodingThreads(const OutputOptions& options)
{
    // A record value of 0 defers to the pool, and PoolThreads never gives less than 1.
    return options.Threads != 0 ? options.Threads : PoolThreads();
}

namespace {

// The render of an output spec: LogicExc "No output file" without one.
QelFiles::OutputFile& FindOutput(platform::OutSpecHandle spec)
{
    // A spec with no render throws LogicExc, and a record without a file throws NullExc; both
    // leave through the caller's fallbacks.
    auto found = outputFiles.Records.find(outputFiles.Key(spec));
    if (found == outputFiles.Records.end()) throw QelMxf::LogicExc("No output file");
    if (!found->second || !found->second->file) throw QelMxf::NullExc("File is NULL");
    return *found->second->file;
}

// The export settings of the record, the defaults where the record is not one.
void CopySettings(const OutputOptions& from, OutputOptions& to)
{
    // A record that IsOutputOptions rejects leaves every field of to untouched, so the caller
    // keeps its defaults. Flag is copied too, which is why both callers set it afterward.
    if (!IsOutputOptions(from)) return;
    to.BitDepth = from.BitDepth;
    to.Lossless = from.Lossless;
    to.Quality = from.Quality;
    to.Codec = from.Codec;
    to.Threads = from.Threads;
    to.Flag = from.Flag;
}

} // namespace

// ---------------------------------------------------------------------------
// The callbacks

HostError IO_InitOutputSpec(const platform::BasicData* basic, platform::OutSpecHandle spec)
{
    HeldHandles held;
    return RunGuarded(
        basic, GeneralFallbacks,
        [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
            platform::MemHandle options = nullptr, previous = nullptr;
            // The new cleared handle replaces the spec's options before anything is read, and
            // SetOptionsHandle hands back the spec's earlier handle, which this call frees once
            // its settings are copied.
            err = suites.MemorySuite1()->NewHandle(basic->Plugin, "Output Options", OutputOptionsSize,
                                                  platform::MemoryFlagClear, &options);
            err = suites.IOOutSuite7()->SetOptionsHandle(spec, options, &previous);
            // Locked through held, so if a later step throws, ReleaseAll unlocks it after the
            // section.
            void* live = held.Lock(suites, err, options);
            OutputOptions record = DefaultOutputOptions();
            if (previous) {
                OutputOptions old = LoadOutputOptions(held.Lock(suites, err, previous));
                // Cleared so the restored record is not marked as a flat copy, which
                // IO_GetFlatOutputOptions marks with 1.
                old.Flag = 0;
                CopySettings(old, record);
                // Free unlocks the previous handle first, since the host frees only unlocked
                // handles.
                held.Free(suites, err, previous);
            }
            StoreOutputOptions(live, record);
            held.Unlock(suites, err, options);
            return 0;
        },
        [&](SuiteHandler& suites) { held.ReleaseAll(suites); });
}

HostError IO_GetFlatOutputOptions(const platform::BasicData* basic, platform::OutSpecHandle spec,
                                  platform::MemHandle* flat)
{
    HeldHandles held;
    return RunGuarded(
        basic, GeneralFallbacks,
        [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
            platform::MemHandle options = nullptr;
            err = suites.IOOutSuite7()->GetOptionsHandle(spec, &options);
            // A spec without options returns 0 and leaves *flat as the host passed it.
            if (!options) return 0;
            const OutputOptions live = LoadOutputOptions(held.Lock(suites, err, options));
            err = suites.MemorySuite1()->NewHandle(basic->Plugin, "Flat Options", OutputOptionsSize,
                                                  platform::MemoryFlagClear, flat);
            void* copy = held.Lock(suites, err, *flat);
            OutputOptions record = DefaultOutputOptions();
            CopySettings(live, record);
            // Flag 1 marks this record as the flat copy.
            record.Flag = 1;
            StoreOutputOptions(copy, record);
            // If a throw comes between these unlocks, ReleaseAll unlocks what is left in reverse
            // order of locking.
            held.Unlock(suites, err, *flat);
            held.Unlock(suites, err, options);
            return 0;
        },
        [&](SuiteHandler& suites) { held.ReleaseAll(suites); });
}

HostError IO_DisposeOutputOptions(const platform::BasicData* basic, platform::MemHandle options)
{
    return RunUnguarded([&]() -> HostError {
        // A null handle is nothing to free; otherwise the host's FreeHandle code is the result,
        // and only an exception goes through BoundaryResult.
        if (!options) return 0;
        SuiteHandler suites(basic ? basic->Suites : nullptr);
        return suites.MemorySuite1()->FreeHandle(options);
    });
}

HostError IO_GetOutputInfo(const platform::BasicData* basic, platform::OutSpecHandle spec,
                           platform::InfoRecord* info)
{
    HeldHandles held;
    std::string text;
    const HostError result = RunGuarded(
        basic, GeneralFallbacks,
        [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
            platform::MemHandle options = nullptr;
            err = suites.IOOutSuite7()->GetOptionsHandle(spec, &options);
            // Without options the text stays empty, and the info fields below get an empty detail.
            if (!options) return 0;
            text = OutputOptionsText(LoadOutputOptions(held.Lock(suites, err, options)));
            held.Unlock(suites, err, options);
            return 0;
        },
        [&](SuiteHandler& suites) { held.ReleaseAll(suites); });
    // Filled after the section whatever its result; text is assigned whole, so a failed read gives
    // an empty detail. snprintf cuts each string to its field.
    if (info) {
        std::snprintf(info->Name, sizeof(info->Name), "%s", "dummy filename");
        std::snprintf(info->Type, sizeof(info->Type), "%s", "VYR");
        std::snprintf(info->Detail, sizeof(info->Detail), "%s", text.c_str());
    }
    return result;
}

HostError IO_OutputInfoChanged(const platform::BasicData* basic, platform::OutSpecHandle spec)
{
    return RunUnguarded([&]() -> HostError {
        SuiteHandler suites(basic ? basic->Suites : nullptr);
        std::uint8_t changed = 0;
        // The changed byte is read and dropped; only the host's code is returned.
        return suites.IOOutSuite7()->Query28(spec, &changed);
    });
}

HostError IO_StartAdding(const platform::BasicData* basic, platform::OutSpecHandle spec)
{
    HeldHandles held;
    return RunGuarded(
        basic, StartFallbacks,
        [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
            // Sized before the output file is created, so CodingThreads and the file see the limit
            // set from processorCount.
            SetThreadPool();
            const platform::IOOutSuite7& out = *suites.IOOutSuite7();
            platform::MemHandle pathHandle = nullptr;
            std::uint8_t unusedByte = 0;
            err = out.GetPath(spec, &pathHandle, &unusedByte);
            // No path handle ends the start with ResultNoOutputPath, and no file is opened.
            if (!pathHandle) return ResultNoOutputPath;
            // Owned before locking, so ReleaseAll frees the path handle if anything below throws;
            // the Free at the end removes it from Owned on success.
            held.Own(pathHandle);
            // The host's answer is ignored: a failed lock gives a null path, which the record's
            // constructor rejects with NullExc "Null path".
            const auto* path = static_cast<const char16_t*>(held.TryLock(suites, pathHandle));

            platform::MemHandle options = nullptr;
            err = out.GetOptionsHandle(spec, &options);
            if (!options) throw QelMxf::NullExc("No options");
            // The options handle stays locked for the whole start; ReleaseAll unlocks it after the
            // section.
            const OutputOptions record = LoadOutputOptions(held.Lock(suites, err, options, "NULL options"));

            OutputSettings settings;
            std::int32_t unused = 0;
            err = out.GetSize(spec, &settings.Width, &settings.Height);
            err = out.GetDepth(spec, &settings.Depth);
            // Queries whose values are unused still pass through err, so any that fails throws and
            // ends the start with its own host code.
            err = out.Query9(spec, &unused);
            err = out.GetFrameRate(spec, &settings.FrameRate);
            err = out.Query11(spec, &unused);
            err = out.Query14(spec, &unused);
            err = out.GetSoundRate(spec, &settings.SoundRate);
            err = out.Query18(spec, &unused);
            err = out.GetSampleSize(spec, &settings.SampleSize);
            err = out.GetChannels(spec, &settings.Channels);
            err = out.Query24(spec, &unused);
            err = out.Query28(spec, &unusedByte);

            const QelFiles::Header header = ExportHeader(record, settings);
            const std::uintptr_t key = outputFiles.Key(spec);
            // A second start on a spec that already has a render throws LogicExc, which
            // StartFallbacks turns into ResultStartFailed.
            if (outputFiles.Records.count(key)) throw QelMxf::LogicExc("File already exists");
            // Stored only once it exists: a start that throws leaves no record behind.
            std::unique_ptr<OutputFileRecord> created(new OutputFileRecord(path, header, CodingThreads(record)));
            outputFiles.Records[key] = std::move(created);
            // Freed only after the record is stored; on a throw before this point ReleaseAll frees
            // it instead.
            held.Free(suites, err, pathHandle);
            return 0;
        },
        [&](SuiteHandler& suites) { held.ReleaseAll(suites); });
}

HostError IO_AddFrame(const platform::BasicData* basic, platform::OutSpecHandle spec, std::int32_t, const void*,
                      const platform::World* world)
{
    return RunGuarded(basic, AddFallbacks, [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
        // The render is looked up before the world is checked, so a frame for a spec with no
        // render fails with LogicExc even when world is null.
        QelFiles::OutputFile& file = FindOutput(spec);
        if (!world) throw QelMxf::NullExc("No world");
        std::uint32_t format = 0;
        // The world's pixel format is passed to WrapWorld; a failing format query throws its host
        // code.
        err = suites.WorldSuite2()->GetPixelFormat(world, &format);
        // An IoExc from writing becomes ResultIoFailed; other exceptions become
        // ResultDisposeFailed, and host errors keep their own codes.
        file.pushFrame(*WrapWorld(*world, format));
        return 0;
    });
}

HostError IO_AddSoundChunk(const platform::BasicData* basic, platform::OutSpecHandle spec, const platform::Time*,
                           std::uint32_t sampleCount, const void* samples)
{
    return RunGuarded(basic, AddFallbacks, [&](SuiteHandler& suites, ErrThrower& err) -> HostError {
        QelFiles::OutputFile& file = FindOutput(spec);
        const platform::IOOutSuite7& out = *suites.IOOutSuite7();
        double rate = 0;
        std::int32_t unused = 0;
        std::int16_t sampleSize = 0, channels = 0;
        // The sound settings are read again for every chunk, so the wrap uses the host's current
        // sample size and channel count.
        err = out.GetSoundRate(spec, &rate);
        err = out.Query18(spec, &unused);
        err = out.GetSampleSize(spec, &sampleSize);
        err = out.GetChannels(spec, &channels);
        // The output file reads the samples through a copy; they are not written to.
        file.pushAudio(*WrapSamples(const_cast<void*>(samples), sampleCount, sampleSize, channels));
        return 0;
    });
}

HostError IO_EndAdding(const platform::BasicData* basic, platform::OutSpecHandle spec)
{
    return RunGuarded(basic, EndFallbacks, [&](SuiteHandler&, ErrThrower&) -> HostError {
        auto found = outputFiles.Records.find(outputFiles.Key(spec));
        // Ending a spec that has no render, or ending it twice, returns 0.
        if (found == outputFiles.Records.end()) return 0;
        // Gone from the map whatever finishing does, so the output can start again.
        std::unique_ptr<OutputFileRecord> record = std::move(found->second);
        outputFiles.Records.erase(found);
        // If finish throws, EndFallbacks turns every exception, host errors included, into
        // ResultFailed, and the record is destroyed as the section unwinds.
        if (record && record->file) record->file->finish();
        return 0;
    });
}

} // namespace plugin

/*
 * Writes and reads uncompressed PCM audio, driven by the Wave descriptor's QuantizationBits and
 * ChannelCount. compress converts the buffer to the codec's sample type when any slice differs.
 * CompressPCMTask workers then pack runs of channels into one interleaved little-endian chunk, in
 * the order of names. decompress does the reverse: it builds an AudioBuffer whose slices
 * interleave in one attached chunk, sign-extending 24-bit samples into 4-byte words.
 */
#include "movie/codecs/UncompressedPCMCodec.h"

#include <cstdint>
#include <cstring>

#include "core/Exceptions.h"
#include "core/TaskRuns.h"
#include "movie/codecs/CodecTasks.h"
#include "movie/codecs/SizeLimits.h"

namespace QelFiles {

using QelMxf::UInt8;
using QelMxf::UInt32;
using QelMxf::UInt64;

namespace {

// Sample type of the codec's buffers for the quantization bits.
SampleType sampleTypeOfBits(UInt32 bits)
{
    // Only these four depths map to a type; any other, for example 20 bits, throws LogicExc.
    switch (bits) {
    case 8: return SampleType::UInt8;
    case 16: return SampleType::Int16;
    case 24: return SampleType::Int24;
    case 32: return SampleType::Int32;
    }
    throw QelMxf::LogicExc("Not handling the provided bit depth");
}

UInt64 storedBytes(UInt32 bits)
{
    // Bytes per stored sample, rounded up: 24 bits gives 3, and 12 bits would give 2.
    return (UInt64(bits) + 7) / 8;
}

const QelMxf::WaveAudioDescriptor& waveOf(const QelMxf::AudioDescriptor* descriptor)
{
    if (!descriptor) throw QelMxf::NullExc("NULL descriptor");
    // The pointer form of dynamic_cast yields null for another descriptor class, which becomes
    // InputExc here.
    const QelMxf::WaveAudioDescriptor* wave = dynamic_cast<const QelMxf::WaveAudioDescriptor*>(descriptor);
    if (!wave) throw QelMxf::InputExc("PCM sound needs a Wave or AES3 descriptor");
    return *wave;
}

UInt32 writtenChannelCount(const AudioChannelList& channels)
{
    UInt32 count = 0;
    // The channels are counted by walking the list.
    for (auto i = channels.begin(); i != channels.end(); ++i) ++count;
    return count;
}

// The sample at address as a signed 32-bit value (UInt8 as it stands).
inline std::int32_t loadSample(SampleType type, const char* address)
{
    switch (type) {
    // An 8-bit sample is zero-extended, so the byte 200 loads as 200, not -56.
    case SampleType::UInt8: return static_cast<UInt8>(*address);
    case SampleType::Int16: {
        std::int16_t v;
        std::memcpy(&v, address, 2);
        return v;
    }
    default: {
        std::int32_t v;
        // This branch covers Int24 as well as Int32: both are held in 4-byte words in the codec's
        // buffers, as decompress writes them.
        std::memcpy(&v, address, 4);
        return v;
    }
    }
}

template <unsigned Bytes>
void packChannel(UInt8* out, UInt64 outStride, const AudioSlice* slice, UInt64 count)
{
    if (!slice) {
        // Unsigned 8-bit audio is silent at its midpoint, 128; the signed widths are silent at 0.
        const UInt8 silence = Bytes == 1 ? 128 : 0;
        for (UInt64 s = 0; s < count; ++s, out += outStride) std::memset(out, silence, Bytes);
        return;
    }
    const char* in = slice->base;
    for (UInt64 s = 0; s < count; ++s, out += outStride, in += slice->stride) {
        const std::uint32_t v = static_cast<std::uint32_t>(loadSample(slice->type, in));
        // The low Bytes bytes are written low first, so a 24-bit -1 (0xFFFFFFFF) is stored as FF
        // FF FF.
        for (unsigned k = 0; k < Bytes; ++k) out[k] = static_cast<UInt8>(v >> (8 * k));
    }
}

} // namespace

// ---- Factory ------------------------------------------------------------------------

bool UncompressedPCMCodecInfo::canCompressType(SampleType type) const
{
    return type == SampleType::UInt8 || type == SampleType::Int16 || type == SampleType::Int24 ||
           type == SampleType::Int32;
}

std::unique_ptr<AudioCodec> UncompressedPCMCodecInfo::createForReading(const QelMxf::AudioDescriptor* descriptor,
                                                                       Header&, AudioChannelList& channels) const
{
    return std::unique_ptr<AudioCodec>(new UncompressedPCMCodec(descriptor, channels));
}

std::unique_ptr<AudioCodec> UncompressedPCMCodecInfo::createForWriting(const Header& header,
                                                                       const AudioChannelList& channels) const
{
    return std::unique_ptr<AudioCodec>(new UncompressedPCMCodec(header, channels));
}

// ---- Codec --------------------------------------------------------------------------------

UncompressedPCMCodec::UncompressedPCMCodec(const Header& header, const AudioChannelList& channels)
    : wave(header.frameRate(), header.sampleRate(), writtenChannelCount(channels),
           static_cast<UInt32>(sampleTypeBits(channels.sampleType()))),
      names()
{
    if (wave.ChannelCount != 1 && wave.ChannelCount != 2 && wave.ChannelCount != 6)
        throw QelMxf::LogicExc("Can't handle this channel config");
    names = defaultAudioChannelNames(wave.ChannelCount);
}

UncompressedPCMCodec::UncompressedPCMCodec(const QelMxf::AudioDescriptor* descriptor, AudioChannelList& channels)
    : wave(waveOf(descriptor)), names()
{
    // The depth is checked before the channel count, so an unknown depth throws LogicExc even when
    // the count is also out of range.
    const SampleType type = sampleTypeOfBits(wave.QuantizationBits);
    checkAudioChannels(wave.ChannelCount);
    names = defaultAudioChannelNames(wave.ChannelCount);
    for (const std::string& name : names) channels.insert(name.c_str(), AudioChannel(type));
}

void UncompressedPCMCodec::compress(const AudioBuffer& buffer)
{
    const SampleType type = sampleTypeOfBits(wave.QuantizationBits);
    vevido::SmartPtr<AudioBuffer> converted;
    for (const auto& entry : buffer.slices)
        if (entry.second.type != type) converted = convertAudioBuffer(buffer, type);
    const AudioBuffer& source = converted ? *converted : buffer;

    const UInt64 channels = wave.ChannelCount;
    const UInt64 length = source.length;
    const UInt64 bytes = storedBytes(wave.QuantizationBits);
    // For example, 2 channels of 1000 samples at 24 bits need 2 × 1000 × 3 = 6000 bytes.
    vevido::DataChunkPtr chunk(new vevido::DataChunk(channels * length * bytes));

    std::vector<const AudioSlice*> slices;
    // A name with no slice gives null, which packChannel stores as silence; the vector's order is
    // the chunk's channel order.
    for (const std::string& name : names) slices.push_back(source.findSlice(name.c_str()));
    // Work is split over channel indices, each weighing length × bytes. A channel's consecutive
    // samples lie channels × bytes apart.
    runTasks<CompressPCMTask>(std::size_t(0), slices.size(), vevido::ItemsPerTask(std::size_t(length * bytes)),
                              chunk->Data, channels * bytes, static_cast<UInt8>(wave.QuantizationBits), &slices,
                              length);
    storeData(chunk);
}

UInt64 UncompressedPCMCodec::samplesInSize(UInt64 bytes)
{
    // For example, 6000 bytes at 24 bits in 2 channels hold 6000 / 3 / 2 = 1000 samples per
    // channel.
    return bytes / storedBytes(wave.QuantizationBits) / UInt64(wave.ChannelCount);
}

void UncompressedPCMCodec::decompress(const vevido::DataChunk& data)
{
    const SampleType type = sampleTypeOfBits(wave.QuantizationBits);
    const UInt64 size = sampleTypeSize(type);
    const UInt64 bytes = storedBytes(wave.QuantizationBits);
    const UInt64 channels = wave.ChannelCount;
    // A null chunk counts as no samples; trailing bytes short of a whole sample are ignored.
    const UInt64 samples = data.Data ? data.Size / bytes : 0;

    // samples counts every channel's samples, so the buffer's length is samples / channels.
    vevido::SmartPtr<AudioBuffer> audio(new AudioBuffer(static_cast<std::size_t>(samples / channels)));
    vevido::DataChunkPtr chunk(new vevido::DataChunk(samples * size));
    for (UInt64 i = 0; i < channels; ++i)
        audio->insert(names[i].c_str(), AudioSlice(type, reinterpret_cast<char*>(chunk->Data + i * size),
                                                   static_cast<std::size_t>(channels * size)));
    // Attaching the chunk ties its memory to the buffer the slices point into.
    audio->attachChunk(chunk);

    const UInt8* in = data.Data;
    UInt8* out = chunk->Data;
    switch (type) {
    case SampleType::UInt8:
        if (samples) std::memcpy(out, in, static_cast<std::size_t>(samples));
        break;
    case SampleType::Int16:
        for (UInt64 s = 0; s < samples; ++s, in += 2, out += 2) {
            // The value is built from bytes low first, so the result does not depend on the host's
            // byte order.
            const std::int16_t v = static_cast<std::int16_t>(in[0] | (in[1] << 8));
            std::memcpy(out, &v, 2);
        }
        break;
    case SampleType::Int24:
        for (UInt64 s = 0; s < samples; ++s, in += 3, out += 4) {
            std::uint32_t u = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16;
            // Bit 23 is the sign: 0xFFFFFF becomes -1, and 0x800000 becomes -8388608.
            if (u & 0x800000u) u |= 0xff000000u;
            const std::int32_t v = static_cast<std::int32_t>(u);
            std::memcpy(out, &v, 4);
        }
        break;
    // This branch is reached only for Int32, the last type sampleTypeOfBits yields.
    default:
        for (UInt64 s = 0; s < samples; ++s, in += 4, out += 4) {
            const std::uint32_t u = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
                                    std::uint32_t(in[3]) << 24;
            const std::int32_t v = static_cast<std::int32_t>(u);
            std::memcpy(out, &v, 4);
        }
        break;
    }
    storeAudio(audio);
}

// ---- Task --------------------------------------------------------------------------------------

CompressPCMTask::CompressPCMTask(IlmThread::TaskGroup* group, UInt8* destination, UInt64 destinationStride,
                                 UInt8 bits, const std::vector<const AudioSlice*>* slices, UInt64 count,
                                 std::size_t first, std::size_t last)
    : IlmThread::Task(group), destination(destination), destinationStride(destinationStride), bits(bits),
      slices(slices), count(count), first(first), last(last)
{}

void CompressPCMTask::execute()
{
    const UInt64 bytes = storedBytes(bits);
    for (std::size_t channel = first; channel < last; ++channel) {
        // Within each interleaved group, channel c's sample starts c × bytes in.
        UInt8* out = destination + channel * bytes;
        const AudioSlice* slice = (*slices)[channel];
        // The byte width picks the packing; 32-bit samples take the 4-byte default.
        switch (bytes) {
        case 1: packChannel<1>(out, destinationStride, slice, count); break;
        case 2: packChannel<2>(out, destinationStride, slice, count); break;
        case 3: packChannel<3>(out, destinationStride, slice, count); break;
        default: packChannel<4>(out, destinationStride, slice, count); break;
        }
    }
}

} // namespace QelFiles

// Uncompressed PCM sound: each audio buffer one chunk of interleaved
// little-endian samples of 8 (unsigned, silence 128), 16, 24 or 32 bits, in
// the channel order of defaultAudioChannelNames.
#pragma once

#include <vector>

#include <IlmThreadPool.h>

#include "movie/codecs/Codec.h"

namespace QelFiles {

class UncompressedPCMCodecInfo : public AudioCodecInfo {
public:
    // UInt8, Int16, Int24 and Int32.
    bool canCompressType(SampleType type) const override;
    Int32 capabilities() const override
    {
        return AudioCapability01 | AudioCapability02 | AudioCapability04 | CarriesEveryAudioChannel;
    }
    std::unique_ptr<AudioCodec> createForReading(const QelMxf::AudioDescriptor* descriptor, Header& header,
                                                 AudioChannelList& channels) const override;
    std::unique_ptr<AudioCodec> createForWriting(const Header& header,
                                                 const AudioChannelList& channels) const override;
};

class UncompressedPCMCodec : public AudioCodec {
public:
    // Writing the list's channels (1, 2 or 6; LogicExc "Can't handle this
    // channel config") at the bits of its first channel's type, with the
    // header's "frameRate" and "sampleRate".
    UncompressedPCMCodec(const Header& header, const AudioChannelList& channels);
    // Reading a Wave or AES3 descriptor's track; fills channels with the
    // default names. LogicExc "Not handling the provided bit depth";
    // InputExc "No channels in sound descriptor" or "Channel count out of
    // range".
    UncompressedPCMCodec(const QelMxf::AudioDescriptor* descriptor, AudioChannelList& channels);

    QelMxf::AudioDescriptor* descriptor() override { return &wave; }
    // Channels whose default name has no slice are stored as silence.
    void compress(const AudioBuffer& buffer) override;
    QelMxf::UInt64 samplesInSize(QelMxf::UInt64 bytes) override;
    // ArgExc "Invalid length for AudioBuffer" for a chunk of less than one
    // sample per channel; nothing is queued then.
    void decompress(const vevido::DataChunk& data) override;

private:
    QelMxf::WaveAudioDescriptor wave;
    std::vector<std::string> names; // default channel names, in chunk order
};

// Packs a run of channels [first, last) of the chunk: each from its slice
// (null: silence), count samples.
class CompressPCMTask : public IlmThread::Task {
public:
    CompressPCMTask(IlmThread::TaskGroup* group, QelMxf::UInt8* destination, QelMxf::UInt64 destinationStride,
                    QelMxf::UInt8 bits, const std::vector<const AudioSlice*>* slices, QelMxf::UInt64 count,
                    std::size_t first, std::size_t last);
    void execute() override;

private:
    QelMxf::UInt8* destination; // sample 0 of channel 0
    QelMxf::UInt64 destinationStride;
    QelMxf::UInt8 bits;
    const std::vector<const AudioSlice*>* slices;
    QelMxf::UInt64 count;
    std::size_t first;
    std::size_t last;
};

} // namespace QelFiles

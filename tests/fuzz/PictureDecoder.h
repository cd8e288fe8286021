// What the codec targets share: one thread, picture sizes and windows set
// from the input's first bytes, decoded frames and sound read whole, chunks
// also drawn straight into worlds laid out as the host's, OpenEXR chunks
// held to frames a fuzzing process can hold, and the picture decoders whose
// input chooses the reading codec's window and components, then is one
// frame's payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <IlmThreadPool.h>

#include "FuzzSupport.h"
#include "core/Exceptions.h"
#include "movie/codecs/Codec.h"
#include "movie/codecs/HybridInputFile.h"
#include "movie/codecs/MemoryFile.h"
#include "movie/codecs/OpenEXRCodec.h"
#include "movie/codecs/RGBAComponents.h"
#include "movie/codecs/Windows.h"
#include "movie/model/AudioBuffer.h"
#include "movie/model/FrameBuffer.h"

namespace fuzz {

// One thread: one input, one thread, the same path every run.
inline void PrepareDecoder()
{
    Silence();
    IlmThread::ThreadPool::globalThreadPool().setNumThreads(0);
}

// Width and height (1 to 256, from a byte each; with Wide, 1 to 65536 from
// two bytes each, high first), then the sampled offsets as two signed
// nibbles (x low), which move the data window off (0, 0).
inline void SetPictureSize(QelMxf::VideoDescriptor& Descriptor, Settings& Bytes, bool Wide = false)
{
    auto Side = [&] { return 1u + (Wide ? (QelMxf::UInt32(Bytes.Next()) << 8 | Bytes.Next()) : Bytes.Next()); };
    const QelMxf::UInt32 Width = Side();
    const QelMxf::UInt32 Height = Side();
    const uint8_t Offsets = Bytes.Next();
    Descriptor.StoredWidth = Descriptor.SampledWidth = Descriptor.DisplayWidth = Width;
    Descriptor.StoredHeight = Descriptor.SampledHeight = Descriptor.DisplayHeight = Height;
    Descriptor.SampledXOffset = static_cast<int8_t>(Offsets << 4) >> 4;
    Descriptor.SampledYOffset = static_cast<int8_t>(Offsets) >> 4;
}

// Reads every sample of every slice over the frame's window: a slice that
// points outside its memory is caught in the codec that made it.
inline void ReadWhole(const QelFiles::FrameBuffer& Frame)
{
    const Imath::Box2i& Window = Frame.dataWindow;
    unsigned Sum = 0;
    for (const auto& Entry : Frame.slices) {
        const QelFiles::Slice& Slice = Entry.second;
        const std::size_t Bytes = QelFiles::pixelTypeSize(Slice.type);
        for (std::int64_t Y = Window.min.y; Y <= Window.max.y; ++Y)
            for (std::int64_t X = Window.min.x; X <= Window.max.x; ++X) {
                const char* Sample =
                    reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(Slice.base) +
                                                  std::uint64_t(X) * Slice.xStride + std::uint64_t(Y) * Slice.yStride);
                for (std::size_t B = 0; B < Bytes; ++B) Sum += static_cast<unsigned char>(Sample[B]);
            }
    }
    Sink = Sum;
}

inline void ReadWhole(const QelFiles::AudioBuffer& Audio)
{
    unsigned Sum = 0;
    for (const auto& Entry : Audio.slices) {
        const QelFiles::AudioSlice& Slice = Entry.second;
        const std::size_t Bytes = QelFiles::sampleTypeSize(Slice.type);
        for (std::size_t S = 0; S < Audio.length; ++S)
            for (std::size_t B = 0; B < Bytes; ++B) Sum += static_cast<unsigned char>(Slice.base[S * Slice.stride + B]);
    }
    Sink = Sum;
}

// OpenEXR decodes a frame of its file's own data window, up to 65535 by
// 65535 pixels, whatever the chunk's size: a legitimate file of a few
// hundred bytes asks that much (a flat DWAB image, far-apart parts,
// subsampled channels), so the codec cannot refuse it. A fuzzing process
// can hold frames of this many samples (64 MiB of floats); the targets
// refuse larger ones before the codec takes their memory.
constexpr std::uint64_t MaxExrSamples = std::uint64_t(1) << 24;

class BoundedOpenEXRCodec : public QelFiles::OpenEXRCodec {
public:
    using OpenEXRCodec::OpenEXRCodec;

    void decompress(const vevido::DataChunk& Data) override
    {
        if (Data.Data) {
            // The file opened as the codec opens it: it fails here as it
            // would there.
            QelFiles::MemoryFile Memory(&Data);
            QelFiles::QelIStream Stream(&Memory);
            Imf::HybridInputFile File(Stream, 0);
            const Imath::Box2i& Window = File.dataWindow();
            std::uint64_t Channels = 0;
            for (auto Channel = File.channels().begin(); Channel != File.channels().end(); ++Channel) ++Channels;
            // Empty windows are the codec's to refuse.
            const std::int64_t Width = std::int64_t(Window.max.x) - Window.min.x + 1;
            const std::int64_t Height = std::int64_t(Window.max.y) - Window.min.y + 1;
            if (Width > 0 && Height > 0 && std::uint64_t(Width) * std::uint64_t(Height) * Channels > MaxExrSamples)
                throw QelMxf::InputExc("Frame larger than the fuzzing bound");
        }
        OpenEXRCodec::decompress(Data);
    }
};

class BoundedOpenEXRCodecInfo : public QelFiles::OpenEXRCodecInfo {
public:
    std::unique_ptr<QelFiles::VideoCodec> createForReading(const QelMxf::VideoDescriptor* Descriptor, QelFiles::Header&,
                                                           QelFiles::ChannelList& Channels) const override
    {
        return std::unique_ptr<QelFiles::VideoCodec>(new BoundedOpenEXRCodec(Descriptor, Channels));
    }
};

// Worlds drawn into hold at most this many pixels (a 16 MiB float world).
constexpr std::uint64_t MaxWorldPixels = std::uint64_t(1) << 20;

// The chunk drawn straight into worlds laid out as the host's (A, R, G, B
// of 8-bit, then float samples, alpha filled opaque) over the window, as a
// draw takes it; each world the codec takes is read whole. A codec that
// declines leaves the world to the decoded frame's path, taken above.
inline void DrawInto(QelFiles::VideoCodec& Reading, const Imath::Box2i& Window, const vevido::DataChunk& Chunk)
{
    const std::int64_t Width = std::int64_t(Window.max.x) - Window.min.x + 1;
    const std::int64_t Height = std::int64_t(Window.max.y) - Window.min.y + 1;
    if (Width <= 0 || Height <= 0 || std::uint64_t(Width) * std::uint64_t(Height) > MaxWorldPixels) return;
    for (QelFiles::PixelType Type : {QelFiles::PixelType::UInt8, QelFiles::PixelType::Float}) {
        const std::size_t Size = QelFiles::pixelTypeSize(Type);
        const std::size_t Row = std::size_t(Width) * 4 * Size;
        std::vector<char> Memory(Row * std::size_t(Height));
        vevido::SmartPtr<QelFiles::FrameBuffer> World(new QelFiles::FrameBuffer(Window));
        const char* Names[4] = {"A", "R", "G", "B"};
        for (std::size_t C = 0; C < 4; ++C)
            World->insert(Names[C], QelFiles::Slice(Type, QelFiles::sliceBase(Memory.data() + C * Size, Window, 4 * Size, Row),
                                                    4 * Size, Row, 1, 1, C == 0 ? (Size == 1 ? 255.0 : 1.0) : 0.0));
        if (Reading.decompressInto(Chunk, *World)) ReadWhole(*World);
    }
}

// The chunk decoded by the codec the factory makes for reading the
// descriptor, then the end of the stream; every frame they give is read
// whole. Then drawn straight into worlds over the frame's window (or the
// codec's) by a codec of its own. Only the library's exceptions may end a
// decode (a codec that documents others leaves them to its target).
inline void Decode(const QelFiles::VideoCodecInfo& Info, const QelMxf::VideoDescriptor& Descriptor,
                   const vevido::DataChunk& Chunk)
{
    Imath::Box2i Window;
    bool Windowed = false;
    try {
        QelFiles::Header Ignored(1, 1, vevido::Rational(25, 1), vevido::Rational(48000, 1),
                                 QelFiles::VideoCompression::Uncompressed, QelFiles::AudioCompression::PCM, 0, 0);
        QelFiles::ChannelList Channels;
        std::unique_ptr<QelFiles::VideoCodec> Reading = Info.createForReading(&Descriptor, Ignored, Channels);
        Window = Reading->dataWindow();
        Windowed = true;
        Reading->decompress(Chunk);
        if (vevido::SmartPtr<QelFiles::FrameBuffer> Frame = Reading->getNextFrame()) {
            Window = Frame->dataWindow;
            ReadWhole(*Frame);
        }
        Reading->endOfStream();
        if (vevido::SmartPtr<QelFiles::FrameBuffer> Frame = Reading->getNextFrame()) ReadWhole(*Frame);
    } catch (const QelMxf::BaseExc&) {}
    if (!Windowed) return;
    try {
        QelFiles::Header Ignored(1, 1, vevido::Rational(25, 1), vevido::Rational(48000, 1),
                                 QelFiles::VideoCompression::Uncompressed, QelFiles::AudioCompression::PCM, 0, 0);
        QelFiles::ChannelList Channels;
        std::unique_ptr<QelFiles::VideoCodec> Drawing = Info.createForReading(&Descriptor, Ignored, Channels);
        DrawInto(*Drawing, Window, Chunk);
    } catch (const QelMxf::BaseExc&) {}
}

// Byte 0 and 1: the data window's width and height less one (1 to 256);
// byte 2: alpha in bit 0, bits 1-2 the depth (8, 10, 12 or 16 bits); the
// rest: the payload, decoded as Decode does under a descriptor of that
// codec number.
inline void DecodeOnePicture(const QelFiles::VideoCodecInfo& Info, int Codec, const uint8_t* Data, size_t Size)
{
    if (Size < 3) return;
    static const QelFiles::PixelType Depths[] = {QelFiles::PixelType::UInt8, QelFiles::PixelType::UInt10,
                                                 QelFiles::PixelType::UInt12, QelFiles::PixelType::UInt16};
    QelMxf::RGBADescriptor Descriptor(vevido::Rational(25, 1), Data[0] + 1, Data[1] + 1, Codec);
    Descriptor.PixelLayout = QelFiles::RGBAComponents{(Data[2] & 1) != 0, Depths[(Data[2] >> 1) & 3]}.layout();
    Decode(Info, Descriptor, vevido::DataChunk(Size - 3, Data + 3));
}

} // namespace fuzz

// Essence descriptors: what one track's essence is (rates, geometry, pixel or
// sample layout, and the codec, told through the essence container and coding
// labels). Codecs build them from parameters; the input file rebuilds them
// from the file's descriptor sets; makeObject turns them into sets again.
#pragma once

#include <vector>

#include "core/Identifiers.h"
#include "core/Types.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/Rational.h"

namespace QelMxf {

using vevido::MDObjectPtr;
using vevido::Rational;
using vevido::UL;

// Picture codec numbers (not the VideoCompression values).
enum PictureCodec {
    CodecCDCIUncompressed = 0, // recognised on reading only
    CodecUncompressed = 1,
    CodecMPEG = 2,
    CodecOpenEXR = 3,
    CodecPNG = 4,
    CodecJPEG = 5,
    CodecJPEG2000 = 6,
    CodecJPEGLS = 7,
    CodecSpare = 8, // recognised on reading only
    CodecDPX = 9,
    CodecDiracYCbCr = 10,
    CodecDiracRGB = 11,
    CodecUnknown = 12
};

// Sound codec numbers.
enum SoundCodec { CodecWave = 0, CodecAES3 = 1 };

class Descriptor {
public:
    Rational SampleRate;     // edit rate of the essence
    Int64 ContainerDuration; // edit units; 0 or less: unknown
    UL EssenceContainer;
    UL Codec; // the MXF Codec property; all zero: absent

    explicit Descriptor(const Rational& sampleRate);
    explicit Descriptor(MDObjectPtr set);
    Descriptor(const Descriptor& other) = default;
    Descriptor& operator=(const Descriptor&) = delete;
    virtual ~Descriptor();

    // A new descriptor set holding this object's values; the caller owns it.
    virtual MDObjectPtr makeObject() const;
    virtual UInt8 itemType() const = 0;
    virtual UInt8 elementType() const = 0;
    virtual bool isSound() const = 0;
    virtual const UL& descriptorKey() const = 0;
};

// One JPEG 2000 component sizing entry.
struct PictureComponentSize {
    UInt8 Ssiz;
    UInt8 XRsiz;
    UInt8 YRsiz;
};

class VideoDescriptor : public Descriptor {
public:
    UInt8 SignalStandard;
    UInt8 FrameLayout;
    UInt32 StoredWidth;
    UInt32 StoredHeight;
    Int32 StoredF2Offset;
    UInt32 SampledWidth;
    UInt32 SampledHeight;
    Int32 SampledXOffset;
    Int32 SampledYOffset;
    UInt32 DisplayWidth;
    UInt32 DisplayHeight;
    Int32 DisplayXOffset;
    Int32 DisplayYOffset;
    Int32 DisplayF2Offset;
    Rational AspectRatio;
    UInt8 ActiveFormatDescriptor;
    std::vector<Int32> VideoLineMap;
    UInt8 AlphaTransparency;
    UL TransferCharacteristic;
    UInt32 ImageAlignmentOffset;
    UInt32 ImageStartOffset;
    UInt32 ImageEndOffset;
    UInt8 FieldDominance;
    UL PictureEssenceCoding;
    // JPEG 2000 sub-descriptor values (written only for codec 6).
    Int32 Rsiz;
    Int32 Xsiz;
    Int32 Ysiz;
    Int32 XOsiz;
    Int32 YOsiz;
    Int32 XTsiz;
    Int32 YTsiz;
    Int32 XTOsiz;
    Int32 YTOsiz;
    std::vector<PictureComponentSize> PictureComponentSizing;

    VideoDescriptor(const Rational& sampleRate, int width, int height);
    explicit VideoDescriptor(MDObjectPtr set);
    VideoDescriptor(const VideoDescriptor& other) = default;

    MDObjectPtr makeObject() const override;
    bool isSound() const override { return false; }
    virtual Int32 codec() const = 0;
};

// One entry of an RGBA pixel layout.
struct RGBALayoutItem {
    UInt8 Code;  // component letter, 'F' for fill bits
    UInt8 Depth; // bits; 253 half float, 254 float
};

class RGBADescriptor : public VideoDescriptor {
public:
    UInt32 ComponentMaxRef;
    UInt32 ComponentMinRef;
    UInt32 AlphaMaxRef;
    UInt32 AlphaMinRef;
    UInt8 ScanningDirection;
    std::vector<RGBALayoutItem> PixelLayout;

    // Codec numbers 1, 3, 4, 5, 6, 7, 9 and 11; others throw ArgExc.
    RGBADescriptor(const Rational& sampleRate, int width, int height, int codec);
    explicit RGBADescriptor(MDObjectPtr set);
    RGBADescriptor(const RGBADescriptor& other) = default;

    MDObjectPtr makeObject() const override;
    UInt8 itemType() const override { return 0x15; }
    // 0x08 (frame-wrapped JPEG 2000 codestream) for codec 6, else 2.
    UInt8 elementType() const override;
    const UL& descriptorKey() const override;
    Int32 codec() const override;
};

class CDCIDescriptor : public VideoDescriptor {
public:
    UInt32 ComponentDepth;
    UInt32 HorizontalSubsampling;
    UInt32 VerticalSubsampling;
    UInt8 ColorSiting;
    bool ReversedByteOrder;
    Int16 PaddingBits;
    UInt32 AlphaSampleDepth;
    UInt32 BlackRefLevel;
    UInt32 WhiteReflevel;
    UInt32 ColorRange;

    // Codec number 10 sets the Dirac labels; any other leaves them zero.
    CDCIDescriptor(const Rational& sampleRate, int width, int height, int codec);
    explicit CDCIDescriptor(MDObjectPtr set);
    CDCIDescriptor(const CDCIDescriptor& other) = default;

    MDObjectPtr makeObject() const override;
    UInt8 itemType() const override { return 0x15; }
    UInt8 elementType() const override { return 2; }
    const UL& descriptorKey() const override;
    Int32 codec() const override;
};

class MPEGDescriptor : public CDCIDescriptor {
public:
    bool SingleSequence;
    bool ConstantBFrames;
    UInt8 CodedContentType;
    bool LowDelay;
    bool ClosedGOP;
    bool IdenticalGOP;
    UInt16 MaxGOP;
    UInt16 BPictureCount;
    UInt32 BitRate;
    UInt8 ProfileAndLevel;

    MPEGDescriptor(const Rational& sampleRate, int width, int height);
    explicit MPEGDescriptor(MDObjectPtr set);
    MPEGDescriptor(const MPEGDescriptor& other) = default;

    MDObjectPtr makeObject() const override;
    UInt8 elementType() const override { return 5; }
    const UL& descriptorKey() const override;
    Int32 codec() const override { return CodecMPEG; }
};

class AudioDescriptor : public Descriptor {
public:
    Rational AudioSamplingRate;
    bool Locked;
    Int8 AudioRefLevel;
    UInt32 ChannelCount;
    UInt32 QuantizationBits;
    UL SoundEssenceCompression;

    AudioDescriptor(const Rational& editRate, const Rational& audioSamplingRate, UInt32 channelCount,
                    UInt32 bits);
    explicit AudioDescriptor(MDObjectPtr set);
    AudioDescriptor(const AudioDescriptor& other) = default;

    MDObjectPtr makeObject() const override;
    bool isSound() const override { return true; }
    virtual Int32 codec() const = 0;
};

class WaveAudioDescriptor : public AudioDescriptor {
public:
    UInt16 BlockAlign;
    UInt32 AvgBps;
    UL ChannelAssignment;

    // Throws ArgExc for a zero sampling-rate denominator.
    WaveAudioDescriptor(const Rational& editRate, const Rational& audioSamplingRate, UInt32 channelCount,
                        UInt32 bits);
    explicit WaveAudioDescriptor(MDObjectPtr set);
    WaveAudioDescriptor(const WaveAudioDescriptor& other) = default;

    MDObjectPtr makeObject() const override;
    UInt8 itemType() const override { return 0x16; }
    UInt8 elementType() const override { return 1; }
    const UL& descriptorKey() const override;
    Int32 codec() const override { return CodecWave; }
};

// Read only: built from a file's AES3 descriptor set.
class AES3Descriptor : public WaveAudioDescriptor {
public:
    std::vector<UInt8> ChannelStatusMode;
    std::vector<std::vector<UInt8>> FixedChannelStatusData;

    explicit AES3Descriptor(MDObjectPtr set);

    MDObjectPtr makeObject() const override;
    UInt8 elementType() const override { return 3; }
    const UL& descriptorKey() const override;
    Int32 codec() const override { return CodecAES3; }

protected:
    AES3Descriptor(const AES3Descriptor& other) = default;
};

} // namespace QelMxf

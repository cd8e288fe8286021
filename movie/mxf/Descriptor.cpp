/*
 * Converts essence descriptors between C++ fields and metadata sets. A descriptor is built either
 * from defaults for writing or from an MDObject set, where the DescriptorSupport helpers return
 * zeros and default labels for absent properties or a null set. makeObject builds a fresh set
 * keyed by descriptorKey, each class first calling its base's makeObject and then adding its own
 * properties. The RGBACodings table maps codec numbers to container and coding labels, searched
 * one way when building an RGBA descriptor and the other way by codec(); the other descriptor
 * types set their labels directly.
 */
#include "movie/mxf/Descriptor.h"

#include <cstdlib>
#include <cstring>

#include "core/Exceptions.h"
#include "core/LabelConstants.h"
#include "movie/mxf/CodecLabels.h"
#include "movie/mxf/DescriptorSupport.h"

namespace QelMxf {

namespace L = vevido::Labels;
namespace C = CodecLabels;

using namespace DescriptorSupport;

// ---- Property helpers --------------------------------------------------------

namespace DescriptorSupport {

// Checks all 16 bytes. The makeObject methods use it to leave out optional label properties whose
// value is entirely zero bytes.
bool isZero(const UL& label)
{
    const UInt8* bytes = label.GetValue();
    for (int i = 0; i < 16; ++i)
        if (bytes[i]) return false;
    return true;
}

// Creates a child for the property and loads the label's 16 bytes as its value, marking it
// modified. Where no child can be made, the set is left unchanged.
void setLabel(const MDObjectPtr& set, const UL& property, const UL& value)
{
    MDObjectPtr child = set->AddChild(property, true);
    if (!child) return;
    child->ReadValue(value.GetValue(), 16, nullptr);
    child->SetModified(true);
}

// A null set reads as an absent property, giving a default UL.
UL readLabel(const MDObjectPtr& set, const UL& property)
{
    MDObjectPtr child = set ? set->Child(property) : MDObjectPtr();
    // A value shorter than a label is no label at all.
    if (!child || !child->Value.Data || child->Value.Size < 16) return UL();
    return UL(child->Value.Data);
}

// Copies exactly size bytes. Where the set, the property or enough bytes are missing, out is
// zero-filled and false is returned, so out is written in full either way.
bool readFixedBytes(const MDObjectPtr& set, const UL& property, UInt8* out, std::size_t size)
{
    MDObjectPtr child = set ? set->Child(property) : MDObjectPtr();
    if (!child || !child->Value.Data || child->Value.Size < size) {
        std::memset(out, 0, size);
        return false;
    }
    std::memcpy(out, child->Value.Data, size);
    return true;
}

// set must not be null; the makeObject methods pass one they have just created.
void setRational(const MDObjectPtr& set, const UL& property, const Rational& value)
{
    MDObjectPtr child = set->AddChild(property, true);
    if (!child) return;
    child->SetInt("Numerator", value.Numerator);
    child->SetInt("Denominator", value.Denominator);
}

// An absent set or property yields 0/0 rather than throwing, and each absent component reads as 0.
Rational readRational(const MDObjectPtr& set, const UL& property)
{
    MDObjectPtr child = set ? set->Child(property) : MDObjectPtr();
    if (!child) return Rational(0, 0);
    return Rational(child->GetInt("Numerator", 0), child->GetInt("Denominator", 0));
}

// Both integer readers give 0 for a null set or an absent property, so a missing value cannot be
// told from a stored zero.
Int32 readInt(const MDObjectPtr& set, const UL& property)
{
    return set ? set->GetInt(property, 0) : 0;
}

UInt32 readUInt(const MDObjectPtr& set, const UL& property)
{
    return set ? set->GetUInt(property, 0) : 0;
}

// Null, or any value that is not an array, gives false, so the readers skip such properties
// instead of iterating them.
bool isArray(const MDObjectPtr& object)
{
    return object && object->GetValueTypeClass() == vevido::TYPEARRAY;
}

} // namespace DescriptorSupport

namespace {

// One row per picture codec. container is the essence container an RGBA descriptor writes for it,
// and coding is the picture coding label written and matched.
struct CodingEntry {
    Int32 codec;
    const UL* container; // null: never written
    const UL* coding;
};

// Picture codings in the order RGBA descriptors try them.
const CodingEntry RGBACodings[] = {
    {CodecUncompressed, &C::UncompressedEssenceContainer, &C::UncompressedPictureCoding},
    {CodecPNG, &C::PNGEssenceContainer, &C::PNGPictureCoding},
    {CodecOpenEXR, &C::OpenEXREssenceContainer, &C::OpenEXRPictureCoding},
    {CodecJPEG, &C::JPEGEssenceContainer, &C::JPEGPictureCoding},
    {CodecJPEG2000, &C::JPEG2000EssenceContainer, &C::JPEG2000PictureCoding},
    {CodecJPEGLS, &C::JPEGLSEssenceContainer, &C::JPEGLSPictureCoding},
    {CodecSpare, nullptr, &C::SparePictureCoding},
    {CodecDPX, &C::DPXEssenceContainer, &C::DPXPictureCoding},
    {CodecDiracYCbCr, nullptr, &C::DiracYCbCrPictureCoding},
    {CodecDiracRGB, &C::DiracEssenceContainer, &C::DiracRGBPictureCoding},
};

// Reduces width:height by their greatest common divisor, found by Euclid's algorithm on 64-bit
// absolute values so that signs survive the division. For example, 1920 by 1080 has divisor 120
// and gives 16:9, while -4 by 6 gives -2:3. A zero side returns the pair unreduced, e.g. 0:0.
Rational aspectOf(int width, int height)
{
    if (width == 0 || height == 0) return Rational(width, height);
    Int64 a = std::llabs(static_cast<Int64>(width));
    Int64 b = std::llabs(static_cast<Int64>(height));
    Int64 larger = a > b ? a : b;
    Int64 smaller = a > b ? b : a;
    while (smaller != 0) {
        Int64 r = larger % smaller;
        larger = smaller;
        smaller = r;
    }
    return Rational(static_cast<Int32>(width / larger), static_cast<Int32>(height / larger));
}

} // namespace

// ---- Descriptor ----------------------------------------------------------------

Descriptor::Descriptor(const Rational& sampleRate)
    : SampleRate(sampleRate), ContainerDuration(0), EssenceContainer(), Codec()
{}

// Every read goes through helpers that accept a null set, so a null set gives a zero rate and
// duration and default labels.
Descriptor::Descriptor(MDObjectPtr set)
    : SampleRate(readRational(set, L::SampleRate)),
      ContainerDuration(set ? set->GetInt64(L::ContainerDuration, 0) : 0),
      EssenceContainer(readLabel(set, L::EssenceContainer)),
      Codec(readLabel(set, L::Codec))
{}

Descriptor::~Descriptor() {}

// ContainerDuration is written only when positive and Codec only when nonzero; SampleRate and
// EssenceContainer are always written.
MDObjectPtr Descriptor::makeObject() const
{
    MDObjectPtr set(new vevido::MDObject(descriptorKey()));
    setRational(set, L::SampleRate, SampleRate);
    if (ContainerDuration > 0) set->SetInt64(L::ContainerDuration, ContainerDuration);
    setLabel(set, L::EssenceContainer, EssenceContainer);
    if (!isZero(Codec)) setLabel(set, L::Codec, Codec);
    return set;
}

// ---- VideoDescriptor -----------------------------------------------------------

VideoDescriptor::VideoDescriptor(const Rational& sampleRate, int width, int height)
    : Descriptor(sampleRate),
      SignalStandard(0),
      FrameLayout(0),
      StoredWidth(static_cast<UInt32>(width)),
      StoredHeight(static_cast<UInt32>(height)),
      StoredF2Offset(0),
      SampledWidth(static_cast<UInt32>(width)),
      SampledHeight(static_cast<UInt32>(height)),
      SampledXOffset(0),
      SampledYOffset(0),
      DisplayWidth(static_cast<UInt32>(width)),
      DisplayHeight(static_cast<UInt32>(height)),
      DisplayXOffset(0),
      DisplayYOffset(0),
      DisplayF2Offset(0),
      AspectRatio(aspectOf(width, height)),
      ActiveFormatDescriptor(0),
      VideoLineMap{0, 0},
      AlphaTransparency(0),
      TransferCharacteristic(),
      ImageAlignmentOffset(0),
      ImageStartOffset(0),
      ImageEndOffset(0),
      FieldDominance(1),
      PictureEssenceCoding(),
      Rsiz(0), Xsiz(0), Ysiz(0), XOsiz(0), YOsiz(0), XTsiz(0), YTsiz(0), XTOsiz(0), YTOsiz(0),
      PictureComponentSizing()
{}

// VideoLineMap starts empty and is filled only from an array property. The JPEG 2000 fields stay
// zero unless a linked sub-descriptor of that key is found.
VideoDescriptor::VideoDescriptor(MDObjectPtr set)
    : Descriptor(set),
      SignalStandard(static_cast<UInt8>(readUInt(set, L::SignalStandard))),
      FrameLayout(static_cast<UInt8>(readUInt(set, L::FrameLayout))),
      StoredWidth(readUInt(set, L::StoredWidth)),
      StoredHeight(readUInt(set, L::StoredHeight)),
      StoredF2Offset(readInt(set, L::StoredF2Offset)),
      SampledWidth(readUInt(set, L::SampledWidth)),
      SampledHeight(readUInt(set, L::SampledHeight)),
      SampledXOffset(readInt(set, L::SampledXOffset)),
      SampledYOffset(readInt(set, L::SampledYOffset)),
      DisplayWidth(readUInt(set, L::DisplayWidth)),
      DisplayHeight(readUInt(set, L::DisplayHeight)),
      DisplayXOffset(readInt(set, L::DisplayXOffset)),
      DisplayYOffset(readInt(set, L::DisplayYOffset)),
      DisplayF2Offset(readInt(set, L::DisplayF2Offset)),
      AspectRatio(readRational(set, L::AspectRatio)),
      ActiveFormatDescriptor(static_cast<UInt8>(readUInt(set, L::ActiveFormatDescriptor))),
      VideoLineMap(),
      AlphaTransparency(static_cast<UInt8>(readUInt(set, L::AlphaTransparency))),
      TransferCharacteristic(readLabel(set, L::TransferCharacteristic)),
      ImageAlignmentOffset(readUInt(set, L::ImageAlignmentOffset)),
      ImageStartOffset(readUInt(set, L::ImageStartOffset)),
      ImageEndOffset(readUInt(set, L::ImageEndOffset)),
      FieldDominance(static_cast<UInt8>(readUInt(set, L::FieldDominance))),
      PictureEssenceCoding(readLabel(set, L::PictureEssenceCoding)),
      Rsiz(0), Xsiz(0), Ysiz(0), XOsiz(0), YOsiz(0), XTsiz(0), YTsiz(0), XTOsiz(0), YTOsiz(0),
      PictureComponentSizing()
{
    // The reads below dereference set directly, so a null set stops here with the zeroed fields
    // from the initialiser list.
    if (!set) return;

    MDObjectPtr lineMap = set->Child(L::VideoLineMap);
    if (isArray(lineMap))
        for (const auto& element : *lineMap) VideoLineMap.push_back(element.second->GetInt());

    MDObjectPtr subs = set->Child(L::SubDescriptors);
    if (!isArray(subs)) return;
    // Each entry is followed through its link; entries whose target is missing, has no key, or is
    // not the JPEG 2000 picture sub-descriptor are skipped.
    for (const auto& element : *subs) {
        vevido::MDObjectParent linked = element.second->GetLink();
        vevido::MDObject* sub = linked.GetPtr();
        if (!sub || !sub->GetUL() || !(*sub->GetUL() == L::JPEG2000PictureSubDescriptor)) continue;
        Rsiz = sub->GetInt(L::Rsiz, 0);
        Xsiz = sub->GetInt(L::Xsiz, 0);
        Ysiz = sub->GetInt(L::Ysiz, 0);
        XOsiz = sub->GetInt(L::XOsiz, 0);
        YOsiz = sub->GetInt(L::YOsiz, 0);
        XTsiz = sub->GetInt(L::XTsiz, 0);
        YTsiz = sub->GetInt(L::YTsiz, 0);
        XTOsiz = sub->GetInt(L::XTOsiz, 0);
        YTOsiz = sub->GetInt(L::YTOsiz, 0);
        MDObjectPtr sizing = sub->Child(L::PictureComponentSizing);
        // Without a component sizing property, the sub-descriptor contributes only its scalar
        // fields.
        if (!sizing) continue;
        for (const auto& entry : *sizing) {
            PictureComponentSize size;
            size.Ssiz = static_cast<UInt8>(entry.second->GetInt("Ssiz", 0));
            size.XRsiz = static_cast<UInt8>(entry.second->GetInt("XRsiz", 0));
            size.YRsiz = static_cast<UInt8>(entry.second->GetInt("YRsiz", 0));
            PictureComponentSizing.push_back(size);
        }
    }
}

MDObjectPtr VideoDescriptor::makeObject() const
{
    MDObjectPtr set = Descriptor::makeObject();
    set->SetUInt(L::SignalStandard, SignalStandard);
    set->SetUInt(L::FrameLayout, FrameLayout);
    set->SetUInt(L::StoredWidth, StoredWidth);
    set->SetUInt(L::StoredHeight, StoredHeight);
    set->SetInt(L::StoredF2Offset, StoredF2Offset);
    set->SetUInt(L::SampledWidth, SampledWidth);
    set->SetUInt(L::SampledHeight, SampledHeight);
    set->SetInt(L::SampledXOffset, SampledXOffset);
    set->SetInt(L::SampledYOffset, SampledYOffset);
    set->SetUInt(L::DisplayWidth, DisplayWidth);
    set->SetUInt(L::DisplayHeight, DisplayHeight);
    set->SetInt(L::DisplayXOffset, DisplayXOffset);
    set->SetInt(L::DisplayYOffset, DisplayYOffset);
    set->SetInt(L::DisplayF2Offset, DisplayF2Offset);
    setRational(set, L::AspectRatio, AspectRatio);
    set->SetUInt(L::ActiveFormatDescriptor, ActiveFormatDescriptor);
    set->SetUInt(L::AlphaTransparency, AlphaTransparency);
    if (!isZero(TransferCharacteristic)) setLabel(set, L::TransferCharacteristic, TransferCharacteristic);
    set->SetUInt(L::ImageAlignmentOffset, ImageAlignmentOffset);
    set->SetUInt(L::ImageStartOffset, ImageStartOffset);
    set->SetUInt(L::ImageEndOffset, ImageEndOffset);
    setLabel(set, L::PictureEssenceCoding, PictureEssenceCoding);

    // Only when codec() reports JPEG 2000 is a sub-descriptor built. It is a separate object
    // holding the J2K fields, reached from this set through a SubDescriptors entry that references
    // it by InstanceUID.
    if (codec() == CodecJPEG2000) {
        MDObjectPtr sub(new vevido::MDObject(L::JPEG2000PictureSubDescriptor));
        sub->SetInt(L::Rsiz, Rsiz);
        sub->SetInt(L::Xsiz, Xsiz);
        sub->SetInt(L::Ysiz, Ysiz);
        sub->SetInt(L::XOsiz, XOsiz);
        sub->SetInt(L::YOsiz, YOsiz);
        sub->SetInt(L::XTsiz, XTsiz);
        sub->SetInt(L::YTsiz, YTsiz);
        sub->SetInt(L::XTOsiz, XTOsiz);
        sub->SetInt(L::YTOsiz, YTOsiz);
        if (!PictureComponentSizing.empty()) {
            // Csiz is set to the number of component entries and is written only when there are
            // any.
            sub->SetInt(L::Csiz, static_cast<Int32>(PictureComponentSizing.size()));
            MDObjectPtr sizing = sub->AddChild(L::PictureComponentSizing, true);
            for (const PictureComponentSize& size : PictureComponentSizing) {
                MDObjectPtr entry = sizing ? sizing->AddChild() : MDObjectPtr();
                // If the array cannot take another entry, the remaining components are dropped.
                if (!entry) break;
                entry->SetInt("Ssiz", size.Ssiz);
                entry->SetInt("XRsiz", size.XRsiz);
                entry->SetInt("YRsiz", size.YRsiz);
            }
        }
        MDObjectPtr subs = set->AddChild(L::SubDescriptors, true);
        // If either the array or its entry cannot be made, the sub-descriptor is built but left
        // unlinked.
        MDObjectPtr element = subs ? subs->AddChild() : MDObjectPtr();
        if (element) element->MakeReference(sub.GetPtr(), L::InstanceUID);
    }
    return set;
}

// ---- RGBADescriptor ------------------------------------------------------------

RGBADescriptor::RGBADescriptor(const Rational& sampleRate, int width, int height, int codec)
    : VideoDescriptor(sampleRate, width, height),
      ComponentMaxRef(255),
      ComponentMinRef(0),
      AlphaMaxRef(255),
      AlphaMinRef(0),
      ScanningDirection(0),
      PixelLayout()
{
    // Takes the first row for codec that has a container. Spare and Dirac YCbCr, whose rows have
    // none, therefore fall through to the throw along with unknown codec numbers.
    for (const CodingEntry& entry : RGBACodings) {
        if (entry.codec != codec || !entry.container) continue;
        EssenceContainer = *entry.container;
        PictureEssenceCoding = *entry.coding;
        return;
    }
    throw ArgExc("Unsupported RGB codec");
}

RGBADescriptor::RGBADescriptor(MDObjectPtr set)
    : VideoDescriptor(set),
      ComponentMaxRef(readUInt(set, L::ComponentMaxRef)),
      ComponentMinRef(readUInt(set, L::ComponentMinRef)),
      AlphaMaxRef(readUInt(set, L::AlphaMaxRef)),
      AlphaMinRef(readUInt(set, L::AlphaMinRef)),
      ScanningDirection(static_cast<UInt8>(readUInt(set, L::ScanningDirection))),
      PixelLayout()
{
    MDObjectPtr layout = set ? set->Child(L::PixelLayout) : MDObjectPtr();
    if (!isArray(layout)) return;
    for (const auto& element : *layout) {
        RGBALayoutItem item;
        item.Code = static_cast<UInt8>(element.second->GetUInt("Code", 0));
        item.Depth = static_cast<UInt8>(element.second->GetUInt("Depth", 0));
        // Entries with Code 0 are dropped, so PixelLayout holds only nonzero codes and may be
        // shorter than the stored array.
        if (item.Code != 0) PixelLayout.push_back(item);
    }
}

MDObjectPtr RGBADescriptor::makeObject() const
{
    MDObjectPtr set = VideoDescriptor::makeObject();
    if (!PixelLayout.empty()) {
        MDObjectPtr layout = set->AddChild(L::PixelLayout, true);
        for (std::size_t i = 0; layout && i < PixelLayout.size(); ++i) {
            // Entry i is fetched with Child(i) rather than added; writing stops at the first index
            // that yields no child.
            MDObjectPtr element = layout->Child(static_cast<int>(i));
            if (!element) break;
            element->SetUInt("Code", PixelLayout[i].Code);
            element->SetUInt("Depth", PixelLayout[i].Depth);
        }
    }
    return set;
}

UInt8 RGBADescriptor::elementType() const
{
    // Readers of frame-wrapped JPEG 2000 (SMPTE ST 422) look for 0x08.
    return codec() == CodecJPEG2000 ? 0x08 : 0x02;
}

const UL& RGBADescriptor::descriptorKey() const
{
    return L::RGBAEssenceDescriptor;
}

Int32 RGBADescriptor::codec() const
{
    // Matches against every row, including those without a container, so a set read with the Spare
    // or Dirac YCbCr coding still reports that codec; the first matching row wins.
    for (const CodingEntry& entry : RGBACodings)
        if (PictureEssenceCoding.Matches(*entry.coding)) return entry.codec;
    return CodecUnknown;
}

// ---- CDCIDescriptor ------------------------------------------------------------

CDCIDescriptor::CDCIDescriptor(const Rational& sampleRate, int width, int height, int codec)
    : VideoDescriptor(sampleRate, width, height),
      ComponentDepth(8),
      HorizontalSubsampling(1),
      VerticalSubsampling(1),
      ColorSiting(0),
      ReversedByteOrder(false),
      PaddingBits(0),
      AlphaSampleDepth(0),
      BlackRefLevel(0),
      WhiteReflevel(255),
      ColorRange(255)
{
    // Only Dirac YCbCr gets labels here. Any other codec, including the CodecMPEG that
    // MPEGDescriptor passes, leaves both labels at their defaults.
    if (codec == CodecDiracYCbCr) {
        EssenceContainer = C::DiracEssenceContainer;
        PictureEssenceCoding = C::DiracYCbCrPictureCoding;
    }
}

CDCIDescriptor::CDCIDescriptor(MDObjectPtr set)
    : VideoDescriptor(set),
      ComponentDepth(readUInt(set, L::ComponentDepth)),
      HorizontalSubsampling(readUInt(set, L::HorizontalSubsampling)),
      VerticalSubsampling(readUInt(set, L::VerticalSubsampling)),
      ColorSiting(static_cast<UInt8>(readUInt(set, L::ColorSiting))),
      ReversedByteOrder(readUInt(set, L::ReversedByteOrder) != 0),
      PaddingBits(static_cast<Int16>(readInt(set, L::PaddingBits))),
      AlphaSampleDepth(readUInt(set, L::AlphaSampleDepth)),
      BlackRefLevel(readUInt(set, L::BlackRefLevel)),
      WhiteReflevel(readUInt(set, L::WhiteReflevel)),
      ColorRange(readUInt(set, L::ColorRange))
{}

MDObjectPtr CDCIDescriptor::makeObject() const
{
    MDObjectPtr set = VideoDescriptor::makeObject();
    set->SetUInt(L::ComponentDepth, ComponentDepth);
    set->SetUInt(L::HorizontalSubsampling, HorizontalSubsampling);
    set->SetUInt(L::VerticalSubsampling, VerticalSubsampling);
    set->SetUInt(L::ColorSiting, ColorSiting);
    set->SetUInt(L::ReversedByteOrder, ReversedByteOrder ? 1 : 0);
    set->SetInt(L::PaddingBits, PaddingBits);
    set->SetUInt(L::AlphaSampleDepth, AlphaSampleDepth);
    set->SetUInt(L::BlackRefLevel, BlackRefLevel);
    set->SetUInt(L::WhiteReflevel, WhiteReflevel);
    set->SetUInt(L::ColorRange, ColorRange);
    return set;
}

const UL& CDCIDescriptor::descriptorKey() const
{
    return L::CDCIEssenceDescriptor;
}

Int32 CDCIDescriptor::codec() const
{
    if (PictureEssenceCoding.Matches(C::DiracYCbCrPictureCoding)) return CodecDiracYCbCr;
    if (PictureEssenceCoding.Matches(C::CDCIUncompressedPictureCoding)) return CodecCDCIUncompressed;
    // Any other coding gives CodecUnknown, which also keeps VideoDescriptor::makeObject from
    // adding a JPEG 2000 sub-descriptor.
    return CodecUnknown;
}

// ---- MPEGDescriptor ------------------------------------------------------------

MPEGDescriptor::MPEGDescriptor(const Rational& sampleRate, int width, int height)
    : CDCIDescriptor(sampleRate, width, height, CodecMPEG),
      SingleSequence(false),
      ConstantBFrames(false),
      CodedContentType(0),
      LowDelay(false),
      ClosedGOP(false),
      IdenticalGOP(false),
      MaxGOP(0),
      BPictureCount(2),
      BitRate(0),
      ProfileAndLevel(0x52)
{
    // Replaces the default labels that CDCIDescriptor leaves for CodecMPEG with L::MXFGCMPEGES and
    // the MPEG picture coding.
    EssenceContainer = L::MXFGCMPEGES;
    PictureEssenceCoding = C::MPEGPictureCoding;
}

MPEGDescriptor::MPEGDescriptor(MDObjectPtr set)
    : CDCIDescriptor(set),
      SingleSequence(readUInt(set, L::SingleSequence) != 0),
      ConstantBFrames(readUInt(set, L::ConstantBFrames) != 0),
      CodedContentType(static_cast<UInt8>(readUInt(set, L::CodedContentType))),
      LowDelay(readUInt(set, L::LowDelay) != 0),
      ClosedGOP(readUInt(set, L::ClosedGOP) != 0),
      IdenticalGOP(readUInt(set, L::IdenticalGOP) != 0),
      MaxGOP(static_cast<UInt16>(readUInt(set, L::MaxGOP))),
      BPictureCount(static_cast<UInt16>(readUInt(set, L::BPictureCount))),
      BitRate(readUInt(set, L::BitRate)),
      ProfileAndLevel(static_cast<UInt8>(readUInt(set, L::ProfileAndLevel)))
{}

MDObjectPtr MPEGDescriptor::makeObject() const
{
    MDObjectPtr set = CDCIDescriptor::makeObject();
    set->SetUInt(L::SingleSequence, SingleSequence ? 1 : 0);
    set->SetUInt(L::ConstantBFrames, ConstantBFrames ? 1 : 0);
    set->SetUInt(L::CodedContentType, CodedContentType);
    set->SetUInt(L::LowDelay, LowDelay ? 1 : 0);
    set->SetUInt(L::ClosedGOP, ClosedGOP ? 1 : 0);
    set->SetUInt(L::IdenticalGOP, IdenticalGOP ? 1 : 0);
    set->SetUInt(L::MaxGOP, MaxGOP);
    set->SetUInt(L::BPictureCount, BPictureCount);
    set->SetUInt(L::BitRate, BitRate);
    set->SetUInt(L::ProfileAndLevel, ProfileAndLevel);
    return set;
}

const UL& MPEGDescriptor::descriptorKey() const
{
    return L::MPEG2VideoDescriptor;
}

// ---- AudioDescriptor -----------------------------------------------------------

AudioDescriptor::AudioDescriptor(const Rational& editRate, const Rational& audioSamplingRate,
                                 UInt32 channelCount, UInt32 bits)
    : Descriptor(editRate),
      AudioSamplingRate(audioSamplingRate),
      Locked(true),
      AudioRefLevel(0),
      ChannelCount(channelCount),
      QuantizationBits(bits),
      SoundEssenceCompression()
{}

AudioDescriptor::AudioDescriptor(MDObjectPtr set)
    : Descriptor(set),
      AudioSamplingRate(readRational(set, L::AudioSamplingRate)),
      Locked(readUInt(set, L::Locked) != 0),
      AudioRefLevel(static_cast<Int8>(static_cast<UInt8>(readUInt(set, L::AudioRefLevel)))),
      ChannelCount(readUInt(set, L::ChannelCount)),
      QuantizationBits(readUInt(set, L::QuantizationBits)),
      SoundEssenceCompression(readLabel(set, L::SoundEssenceCompression))
{}

MDObjectPtr AudioDescriptor::makeObject() const
{
    MDObjectPtr set = Descriptor::makeObject();
    setRational(set, L::AudioSamplingRate, AudioSamplingRate);
    set->SetUInt(L::Locked, Locked ? 1 : 0);
    set->SetUInt(L::ChannelCount, ChannelCount);
    set->SetUInt(L::QuantizationBits, QuantizationBits);
    // Locked is stored as 0 or 1, and SoundEssenceCompression only when nonzero.
    if (!isZero(SoundEssenceCompression)) setLabel(set, L::SoundEssenceCompression, SoundEssenceCompression);
    return set;
}

// ---- WaveAudioDescriptor ---------------------------------------------------------

WaveAudioDescriptor::WaveAudioDescriptor(const Rational& editRate, const Rational& audioSamplingRate,
                                         UInt32 channelCount, UInt32 bits)
    : AudioDescriptor(editRate, audioSamplingRate, channelCount, bits), BlockAlign(0), AvgBps(0),
      ChannelAssignment()
{
    // Checked before the AvgBps division below, which divides by this denominator.
    if (audioSamplingRate.Denominator == 0) throw ArgExc("Audio sampling rate has a zero denominator");
    // Bytes per sample round bits up: 24 and 20 bits both give 3. With 2 channels, BlockAlign is
    // 6, and at 48000/1, AvgBps is 48000 * 3 * 2 = 288000.
    UInt32 bytes = (bits + 7) / 8;
    BlockAlign = static_cast<UInt16>(channelCount * bytes);
    AvgBps = static_cast<UInt32>(audioSamplingRate.Numerator) * bytes * channelCount /
             static_cast<UInt32>(audioSamplingRate.Denominator);
    EssenceContainer = C::WaveEssenceContainer;
    SoundEssenceCompression = C::WavePCMSoundCoding;
}

WaveAudioDescriptor::WaveAudioDescriptor(MDObjectPtr set)
    : AudioDescriptor(set),
      BlockAlign(static_cast<UInt16>(readUInt(set, L::BlockAlign))),
      AvgBps(readUInt(set, L::AvgBps)),
      ChannelAssignment(readLabel(set, L::ChannelAssignment))
{}

MDObjectPtr WaveAudioDescriptor::makeObject() const
{
    MDObjectPtr set = AudioDescriptor::makeObject();
    set->SetUInt(L::BlockAlign, BlockAlign);
    set->SetUInt(L::AvgBps, AvgBps);
    if (!isZero(ChannelAssignment)) setLabel(set, L::ChannelAssignment, ChannelAssignment);
    return set;
}

const UL& WaveAudioDescriptor::descriptorKey() const
{
    return L::WaveAudioDescriptor;
}

// ---- AES3Descriptor --------------------------------------------------------------

AES3Descriptor::AES3Descriptor(MDObjectPtr set)
    : WaveAudioDescriptor(set), ChannelStatusMode(), FixedChannelStatusData()
{
    // With a null set, the base constructors have already left every field zero, and both arrays
    // stay empty.
    if (!set) return;
    MDObjectPtr modes = set->Child(L::ChannelStatusMode);
    if (isArray(modes))
        for (const auto& element : *modes) ChannelStatusMode.push_back(static_cast<UInt8>(element.second->GetUInt()));

    MDObjectPtr fixed = set->Child(L::FixedChannelStatusData);
    if (isArray(fixed)) {
        for (const auto& element : *fixed) {
            // Each element's value is taken as raw bytes. An element without data still adds an
            // empty entry, so entries keep their positions.
            vevido::DataChunkPtr bytes = element.second->WriteValue();
            std::vector<UInt8> data;
            if (bytes && bytes->Data) data.assign(bytes->Data, bytes->Data + bytes->Size);
            FixedChannelStatusData.push_back(data);
        }
    }
}

MDObjectPtr AES3Descriptor::makeObject() const
{
    MDObjectPtr set = WaveAudioDescriptor::makeObject();
    // Each status mode becomes its own array element, marked modified. If the array or an element
    // cannot be made, the remaining modes are not written.
    if (!ChannelStatusMode.empty()) {
        MDObjectPtr modes = set->AddChild(L::ChannelStatusMode, true);
        for (UInt8 mode : ChannelStatusMode) {
            MDObjectPtr element = modes ? modes->AddChild() : MDObjectPtr();
            if (!element) break;
            element->SetUInt(mode);
            element->SetModified(true);
        }
    }
    return set;
}

const UL& AES3Descriptor::descriptorKey() const
{
    return L::AES3PCMDescriptor;
}

} // namespace QelMxf

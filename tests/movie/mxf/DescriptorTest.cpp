// Picture and sound essence descriptors: parameter defaults, codec numbers
// and labels, and sets written by makeObject, passed through KLV bytes and
// read back.
#include <gtest/gtest.h>

#include <string>

#include "MovieTestSupport.h"
#include "core/Exceptions.h"
#include "movie/mxf/CodecLabels.h"
#include "movie/mxf/Descriptor.h"

namespace QelMxf {
namespace {

namespace L = vevido::Labels;
namespace C = CodecLabels;
using test::DictionaryTest;
using test::errorOf;
using test::ThroughKLV;
using vevido::MDObject;

// Empty fixtures: every test takes its setup from DictionaryTest, and the two names only split
// picture tests from sound tests.
class PictureDescriptor : public DictionaryTest {};
class SoundDescriptor : public DictionaryTest {};

TEST_F(PictureDescriptor, ParameterDefaults)
{
    // A 1920x1080 frame at 25 per second: the stored, sampled and display sizes all start at the
    // given size, every offset starts at zero, and the aspect ratio is derived from the size.
    RGBADescriptor D(Rational(25, 1), 1920, 1080, CodecUncompressed);
    EXPECT_EQ(D.SampleRate.Numerator, 25);
    EXPECT_EQ(D.SampleRate.Denominator, 1);
    EXPECT_EQ(D.ContainerDuration, 0);
    // 1920:1080 divided by their greatest common divisor 120 gives 16:9.
    EXPECT_EQ(D.AspectRatio.Numerator, 16);
    EXPECT_EQ(D.AspectRatio.Denominator, 9);
    EXPECT_EQ(D.StoredWidth, 1920u);
    EXPECT_EQ(D.StoredHeight, 1080u);
    EXPECT_EQ(D.SampledWidth, 1920u);
    EXPECT_EQ(D.SampledHeight, 1080u);
    EXPECT_EQ(D.DisplayWidth, 1920u);
    EXPECT_EQ(D.DisplayHeight, 1080u);
    EXPECT_EQ(D.SampledXOffset, 0);
    EXPECT_EQ(D.DisplayYOffset, 0);
    // The defaults are a two-entry line map of zeros and field dominance 1.
    EXPECT_EQ(D.VideoLineMap, (std::vector<Int32>{0, 0}));
    EXPECT_EQ(D.FieldDominance, 1);
    EXPECT_TRUE(D.EssenceContainer == C::UncompressedEssenceContainer);
    EXPECT_TRUE(D.PictureEssenceCoding == C::UncompressedPictureCoding);
    // Both the component and alpha maximum references default to 255, and the minimum reference
    // defaults to 0.
    EXPECT_EQ(D.ComponentMaxRef, 255u);
    EXPECT_EQ(D.AlphaMaxRef, 255u);
    EXPECT_EQ(D.ComponentMinRef, 0u);
    EXPECT_TRUE(D.PixelLayout.empty());
    EXPECT_EQ(D.codec(), CodecUncompressed);
    // Pictures use item type 0x15 and, apart from JPEG 2000, element type 2. The sound tests below
    // expect 0x16 and 1.
    EXPECT_EQ(D.itemType(), 0x15);
    EXPECT_EQ(D.elementType(), 2);
    EXPECT_FALSE(D.isSound());
    EXPECT_TRUE(D.descriptorKey() == L::RGBAEssenceDescriptor);
}

// The aspect ratio is width:height reduced by their common divisor. 720x576 (divisor 144) gives
// 5:4, 64x48 gives 4:3 and 7x7 gives 1:1. When either side is zero the pair stays as given, so
// 0x1080 gives 0:1080 rather than 0:1. 13x1 cannot be reduced.
TEST_F(PictureDescriptor, AspectRatios)
{
    struct Case {
        int W, H, Num, Den;
    } Cases[] = {{720, 576, 5, 4}, {1920, 1080, 16, 9}, {64, 48, 4, 3}, {7, 7, 1, 1},
                 {0, 1080, 0, 1080}, {1920, 0, 1920, 0}, {13, 1, 13, 1}};
    for (const Case& C : Cases) {
        RGBADescriptor D(Rational(25, 1), C.W, C.H, CodecPNG);
        EXPECT_EQ(D.AspectRatio.Numerator, C.Num) << C.W << "x" << C.H;
        EXPECT_EQ(D.AspectRatio.Denominator, C.Den) << C.W << "x" << C.H;
    }
}

// Each of the eight accepted RGBA codec numbers selects one container label and one coding label.
// codec() maps the coding label back to the same number.
TEST_F(PictureDescriptor, RGBACodecNumbersSelectLabels)
{
    struct Case {
        int Codec;
        const UL* Container;
        const UL* Coding;
    } Cases[] = {
        {CodecUncompressed, &C::UncompressedEssenceContainer, &C::UncompressedPictureCoding},
        {CodecOpenEXR, &C::OpenEXREssenceContainer, &C::OpenEXRPictureCoding},
        {CodecPNG, &C::PNGEssenceContainer, &C::PNGPictureCoding},
        {CodecJPEG, &C::JPEGEssenceContainer, &C::JPEGPictureCoding},
        {CodecJPEG2000, &C::JPEG2000EssenceContainer, &C::JPEG2000PictureCoding},
        {CodecJPEGLS, &C::JPEGLSEssenceContainer, &C::JPEGLSPictureCoding},
        {CodecDPX, &C::DPXEssenceContainer, &C::DPXPictureCoding},
        {CodecDiracRGB, &C::DiracEssenceContainer, &C::DiracRGBPictureCoding},
    };
    // 16x16 at 24 per second is enough here, since only the labels and codec-dependent values are
    // checked.
    for (const Case& Each : Cases) {
        RGBADescriptor D(Rational(24, 1), 16, 16, Each.Codec);
        EXPECT_TRUE(D.EssenceContainer == *Each.Container) << Each.Codec;
        EXPECT_TRUE(D.PictureEssenceCoding == *Each.Coding) << Each.Codec;
        EXPECT_EQ(D.codec(), Each.Codec);
        // Frame-wrapped JPEG 2000 is element type 0x08; every other picture 2.
        EXPECT_EQ(D.elementType(), Each.Codec == CodecJPEG2000 ? 0x08 : 0x02) << Each.Codec;
    }
    // The version byte is part of each value.
    EXPECT_EQ(C::JPEG2000EssenceContainer.GetValue()[7], 0x00);
    // Byte 7 of the two JPEG 2000 labels differs (0x00 against 0x07), so the equality checks above
    // include that byte.
    EXPECT_EQ(C::JPEG2000PictureCoding.GetValue()[7], 0x07);
}

// Any number outside the eight RGBA codecs, negative ones included, makes the RGBA constructor
// throw.
TEST_F(PictureDescriptor, RGBARefusesOtherCodecNumbers)
{
    for (int Codec : {0, 2, 8, 10, 12, 13, -1}) {
        // errorOf<ArgExc> runs the lambda and yields the text that is compared with the expected
        // message. The streamed codec number names the failing case.
        EXPECT_EQ(errorOf<ArgExc>([&] { RGBADescriptor D(Rational(25, 1), 16, 16, Codec); }), "Unsupported RGB codec")
            << "codec " << Codec;
    }
}

// The CDCI descriptor maps the Dirac YCbCr number to its labels and starts with depth 8, white
// level 255 and colour range 255.
TEST_F(PictureDescriptor, CDCIAndMPEGLabels)
{
    CDCIDescriptor Dirac(Rational(25, 1), 32, 32, CodecDiracYCbCr);
    EXPECT_TRUE(Dirac.EssenceContainer == C::DiracEssenceContainer);
    EXPECT_TRUE(Dirac.PictureEssenceCoding == C::DiracYCbCrPictureCoding);
    EXPECT_EQ(Dirac.codec(), CodecDiracYCbCr);
    EXPECT_EQ(Dirac.ComponentDepth, 8u);
    EXPECT_EQ(Dirac.WhiteReflevel, 255u);
    EXPECT_EQ(Dirac.ColorRange, 255u);
    EXPECT_TRUE(Dirac.descriptorKey() == L::CDCIEssenceDescriptor);

    // Unlike RGBA, CDCI does not throw on a number it has no labels for. It leaves both labels
    // empty, and codec() then reports unknown.
    CDCIDescriptor Other(Rational(25, 1), 32, 32, CodecJPEG);
    EXPECT_TRUE(Other.EssenceContainer == UL());
    EXPECT_TRUE(Other.PictureEssenceCoding == UL());
    EXPECT_EQ(Other.codec(), CodecUnknown);
    // codec() is worked out from PictureEssenceCoding each time it is called, so assigning the
    // uncompressed CDCI coding label changes the result.
    Other.PictureEssenceCoding = C::CDCIUncompressedPictureCoding;
    EXPECT_EQ(Other.codec(), CodecCDCIUncompressed);

    // The MPEG descriptor fixes its container and coding labels. Its defaults are two B pictures,
    // profile and level 0x52, and element type 5.
    MPEGDescriptor Mpeg(Rational(25, 1), 720, 576);
    EXPECT_TRUE(Mpeg.EssenceContainer == L::MXFGCMPEGES);
    EXPECT_TRUE(Mpeg.PictureEssenceCoding == C::MPEGPictureCoding);
    EXPECT_EQ(Mpeg.codec(), CodecMPEG);
    EXPECT_EQ(Mpeg.BPictureCount, 2);
    EXPECT_EQ(Mpeg.ProfileAndLevel, 0x52);
    EXPECT_EQ(Mpeg.elementType(), 5);
    EXPECT_TRUE(Mpeg.descriptorKey() == L::MPEG2VideoDescriptor);
    // MPEG's codec() does not depend on the coding label: with the label cleared it still reports
    // MPEG.
    Mpeg.PictureEssenceCoding = UL();
    EXPECT_EQ(Mpeg.codec(), CodecMPEG);
}

// The coding match ignores byte 7 (the version byte) but needs every other byte to agree.
// MakeLabel sets the byte at the given index to the given value.
TEST_F(PictureDescriptor, CodingRecognisedWhateverTheVersionByte)
{
    RGBADescriptor D(Rational(25, 1), 8, 8, CodecJPEG);
    // Version byte 7 set to 0x01 is still recognised as JPEG.
    D.PictureEssenceCoding = test::MakeLabel(C::JPEGPictureCoding_Data, 7, 0x01);
    EXPECT_EQ(D.codec(), CodecJPEG);
    // A change at byte 14 is not ignored, so the label is no longer recognised.
    D.PictureEssenceCoding = test::MakeLabel(C::JPEGPictureCoding_Data, 14, 0x7f);
    EXPECT_EQ(D.codec(), CodecUnknown);
    // With no index given, the spare label is used unchanged and recognised as the spare codec.
    D.PictureEssenceCoding = test::MakeLabel(C::SparePictureCoding_Data);
    EXPECT_EQ(D.codec(), CodecSpare);
    // An RGBA descriptor also recognises the Dirac YCbCr coding label, here with a changed version
    // byte.
    D.PictureEssenceCoding = test::MakeLabel(C::DiracYCbCrPictureCoding_Data, 7, 0x05);
    EXPECT_EQ(D.codec(), CodecDiracYCbCr);

    // Codec number 0 is accepted by CDCI and leaves its labels empty.
    CDCIDescriptor Y(Rational(25, 1), 8, 8, 0);
    Y.PictureEssenceCoding = test::MakeLabel(C::CDCIUncompressedPictureCoding_Data, 7, 0x01);
    EXPECT_EQ(Y.codec(), CodecCDCIUncompressed);
    // A change at byte 15 is outside the ignored byte, so the result is unknown.
    Y.PictureEssenceCoding = test::MakeLabel(C::CDCIUncompressedPictureCoding_Data, 15, 0x03);
    EXPECT_EQ(Y.codec(), CodecUnknown);
}

TEST_F(PictureDescriptor, RGBAThroughKLV)
{
    RGBADescriptor D(Rational(30000, 1001), 640, 480, CodecDPX);
    D.ContainerDuration = 250;
    // Codec is a label property kept apart from PictureEssenceCoding. Here it is a DPX label with
    // byte 15 set to 0x09, and it must travel unchanged.
    D.Codec = test::MakeLabel(C::DPXPictureCoding_Data, 15, 0x09);
    D.SignalStandard = 3;
    D.FrameLayout = 1;
    D.StoredWidth = 641;
    D.StoredHeight = 482;
    D.StoredF2Offset = -2;
    D.SampledWidth = 600;
    D.SampledHeight = 400;
    D.SampledXOffset = -3;
    D.SampledYOffset = 4;
    D.DisplayWidth = 590;
    D.DisplayHeight = 390;
    D.DisplayXOffset = 5;
    D.DisplayYOffset = -6;
    D.DisplayF2Offset = 7;
    D.AspectRatio = Rational(59, 39);
    D.ActiveFormatDescriptor = 9;
    D.AlphaTransparency = 1;
    D.TransferCharacteristic = test::MakeLabel(C::PNGPictureCoding_Data, 15, 0x42);
    D.ImageAlignmentOffset = 11;
    D.ImageStartOffset = 12;
    D.ImageEndOffset = 13;
    // Each pixel layout entry is a component code followed by a depth in bits.
    D.PixelLayout = {{'R', 10}, {'G', 10}, {'B', 10}};
    D.ComponentMaxRef = 1023;

    // The RGBA set is built from the descriptor's fields.
    vevido::MDObjectPtr Set = D.makeObject();
    vevido::MDObjectPtr Layout = Set->Child(L::PixelLayout);
    ASSERT_TRUE(Layout);
    // The layout is written as eight entries: the three given ones, then five padding entries.
    ASSERT_EQ(Layout->size(), 8u);
    for (int i = 3; i < 8; ++i) {
        // The default of 99 shows that each padding entry is present with a code and depth of
        // zero, not missing.
        EXPECT_EQ(Layout->Child(i)->GetUInt("Code", 99), 0u);
        EXPECT_EQ(Layout->Child(i)->GetUInt("Depth", 99), 0u);
    }
    // A non-JPEG 2000 picture gets no sub-descriptor. The line map, field dominance and component
    // maximum are not written, even though ComponentMaxRef was set to 1023.
    EXPECT_FALSE(Set->Child(L::SubDescriptors));
    EXPECT_FALSE(Set->Child(L::VideoLineMap));
    EXPECT_FALSE(Set->Child(L::FieldDominance));
    EXPECT_FALSE(Set->Child(L::ComponentMaxRef));

    // ThroughKLV writes the sets out as KLV bytes and reads them back. Find picks out the read set
    // whose key is given.
    test::ReadBack Back = ThroughKLV({Set});
    vevido::MDObjectPtr Read = Back.Find(L::RGBAEssenceDescriptor);
    ASSERT_TRUE(Read);
    // Building a descriptor from a set fills its fields from that set's properties.
    RGBADescriptor R(Read);
    EXPECT_EQ(R.SampleRate.Numerator, 30000);
    EXPECT_EQ(R.SampleRate.Denominator, 1001);
    EXPECT_EQ(R.ContainerDuration, 250);
    EXPECT_TRUE(R.EssenceContainer == C::DPXEssenceContainer);
    EXPECT_TRUE(R.Codec == D.Codec);
    EXPECT_EQ(R.SignalStandard, 3);
    EXPECT_EQ(R.FrameLayout, 1);
    EXPECT_EQ(R.StoredWidth, 641u);
    EXPECT_EQ(R.StoredHeight, 482u);
    EXPECT_EQ(R.StoredF2Offset, -2);
    EXPECT_EQ(R.SampledWidth, 600u);
    EXPECT_EQ(R.SampledHeight, 400u);
    EXPECT_EQ(R.SampledXOffset, -3);
    EXPECT_EQ(R.SampledYOffset, 4);
    EXPECT_EQ(R.DisplayWidth, 590u);
    EXPECT_EQ(R.DisplayHeight, 390u);
    EXPECT_EQ(R.DisplayXOffset, 5);
    EXPECT_EQ(R.DisplayYOffset, -6);
    EXPECT_EQ(R.DisplayF2Offset, 7);
    EXPECT_EQ(R.AspectRatio.Numerator, 59);
    EXPECT_EQ(R.AspectRatio.Denominator, 39);
    EXPECT_EQ(R.ActiveFormatDescriptor, 9);
    EXPECT_EQ(R.AlphaTransparency, 1);
    EXPECT_TRUE(R.TransferCharacteristic == D.TransferCharacteristic);
    EXPECT_EQ(R.ImageAlignmentOffset, 11u);
    EXPECT_EQ(R.ImageStartOffset, 12u);
    EXPECT_EQ(R.ImageEndOffset, 13u);
    // The coding label read back is the plain DPX one and codec() gives DPX, while the separate
    // Codec property kept its changed byte 15.
    EXPECT_TRUE(R.PictureEssenceCoding == C::DPXPictureCoding);
    EXPECT_EQ(R.codec(), CodecDPX);
    // The zero padding entries are dropped on reading, so only the three real components come
    // back.
    ASSERT_EQ(R.PixelLayout.size(), 3u);
    EXPECT_EQ(R.PixelLayout[1].Code, 'G');
    EXPECT_EQ(R.PixelLayout[2].Depth, 10);
    // Held in memory only.
    EXPECT_EQ(R.ComponentMaxRef, 0u);
    EXPECT_EQ(R.AlphaMaxRef, 0u);
    // Scanning direction, line map and field dominance also read back as zero or empty, since none
    // of them was written.
    EXPECT_EQ(R.ScanningDirection, 0);
    EXPECT_TRUE(R.VideoLineMap.empty());
    EXPECT_EQ(R.FieldDominance, 0);
}

TEST_F(PictureDescriptor, OptionalPropertiesAndLongLayout)
{
    RGBADescriptor D(Rational(25, 1), 16, 16, CodecPNG);
    // The container label is cleared here to show that it is still written when empty.
    D.EssenceContainer = UL();
    // Ten layout entries, with codes 'a' to 'j' and depths 1 to 10.
    for (int i = 0; i < 10; ++i) D.PixelLayout.push_back({static_cast<UInt8>('a' + i), static_cast<UInt8>(i + 1)});
    vevido::MDObjectPtr Set = D.makeObject();
    // A zero duration and empty Codec and TransferCharacteristic labels are left out of the set.
    // The essence container is always written as a full 16 bytes, even when empty.
    EXPECT_FALSE(Set->Child(L::ContainerDuration));
    EXPECT_FALSE(Set->Child(L::Codec));
    EXPECT_FALSE(Set->Child(L::TransferCharacteristic));
    ASSERT_TRUE(Set->Child(L::EssenceContainer));
    EXPECT_EQ(Set->Child(L::EssenceContainer)->Value.Size, 16u);

    test::ReadBack Back = ThroughKLV({Set});
    ASSERT_TRUE(Back.Find(L::RGBAEssenceDescriptor));
    RGBADescriptor R(Back.Find(L::RGBAEssenceDescriptor));
    // The layout keeps only its first eight entries, so the last one read is 'h' (index 7).
    ASSERT_EQ(R.PixelLayout.size(), 8u);
    EXPECT_EQ(R.PixelLayout[7].Code, 'h');
    // The empty 16-byte container comes back as an empty label, and the left-out properties read
    // as empty or zero.
    EXPECT_TRUE(R.EssenceContainer == UL());
    EXPECT_TRUE(R.Codec == UL());
    EXPECT_EQ(R.ContainerDuration, 0);
}

TEST_F(PictureDescriptor, JPEG2000SubDescriptorThroughKLV)
{
    // JPEG 2000 RGBA pictures get one linked sub-descriptor, which holds the codestream
    // parameters.
    RGBADescriptor D(Rational(25, 1), 64, 48, CodecJPEG2000);
    // Each sizing entry is Ssiz, XRsiz and YRsiz, in that order.
    D.PictureComponentSizing = {{7, 1, 1}, {7, 2, 2}, {7, 2, 2}};
    vevido::MDObjectPtr Set = D.makeObject();
    vevido::MDObjectPtr Subs = Set->Child(L::SubDescriptors);
    ASSERT_TRUE(Subs);
    EXPECT_EQ(Subs->size(), 1u);

    test::ReadBack Back = ThroughKLV({Set});
    vevido::MDObjectPtr Sub = Back.Find(L::JPEG2000PictureSubDescriptor);
    ASSERT_TRUE(Sub);
    // Csiz is written as the number of sizing entries, 3. Xsiz is present with 0, since the
    // default of -1 is not returned.
    EXPECT_EQ(Sub->GetInt(L::Csiz, -1), 3);
    EXPECT_EQ(Sub->GetInt(L::Xsiz, -1), 0);
    ASSERT_TRUE(Back.Find(L::RGBAEssenceDescriptor));
    RGBADescriptor R(Back.Find(L::RGBAEssenceDescriptor));
    EXPECT_EQ(R.codec(), CodecJPEG2000);
    ASSERT_EQ(R.PictureComponentSizing.size(), 3u);
    EXPECT_EQ(R.PictureComponentSizing[0].Ssiz, 7);
    EXPECT_EQ(R.PictureComponentSizing[0].XRsiz, 1);
    EXPECT_EQ(R.PictureComponentSizing[2].YRsiz, 2);
    // Rsiz reads back as 0 because it was never set.
    EXPECT_EQ(R.Rsiz, 0);

    // Without sizing entries neither Csiz nor PictureComponentSizing is written.
    RGBADescriptor Bare(Rational(25, 1), 64, 48, CodecJPEG2000);
    // The sub-descriptor itself is still written when it has no sizing entries.
    test::ReadBack BareBack = ThroughKLV({Bare.makeObject()});
    vevido::MDObjectPtr BareSub = BareBack.Find(L::JPEG2000PictureSubDescriptor);
    ASSERT_TRUE(BareSub);
    EXPECT_FALSE(BareSub->Child(L::Csiz));
    EXPECT_FALSE(BareSub->Child(L::PictureComponentSizing));
}

TEST_F(PictureDescriptor, SubDescriptorValuesReadAndCopied)
{
    RGBADescriptor D(Rational(25, 1), 64, 48, CodecJPEG2000);
    vevido::MDObjectPtr Set = D.makeObject();
    // Follows the link in the first SubDescriptors entry to reach the sub-descriptor set itself.
    vevido::MDObjectPtr Sub = Set->Child(L::SubDescriptors)->Child(0)->GetLink().GetPtr();
    ASSERT_TRUE(Sub);
    const vevido::UL* Props[] = {&L::Rsiz, &L::Xsiz, &L::Ysiz, &L::XOsiz, &L::YOsiz,
                                 &L::XTsiz, &L::YTsiz, &L::XTOsiz, &L::YTOsiz};
    // The nine parameters are set straight on the linked set to 100 through 108. This shows they
    // are read from the sub-descriptor, not taken from the descriptor's own defaults.
    for (int i = 0; i < 9; ++i) Sub->SetInt(*Props[i], 100 + i);

    test::ReadBack Back = ThroughKLV({Set});
    RGBADescriptor R(Back.Find(L::RGBAEssenceDescriptor));
    // The copy must carry over every value that was read from the sub-descriptor.
    RGBADescriptor Copy(R);
    const Int32 Got[] = {Copy.Rsiz, Copy.Xsiz, Copy.Ysiz, Copy.XOsiz, Copy.YOsiz,
                         Copy.XTsiz, Copy.YTsiz, Copy.XTOsiz, Copy.YTOsiz};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Got[i], 100 + i) << i;
}

TEST_F(PictureDescriptor, CDCIAndMPEGThroughKLV)
{
    // The MPEG descriptor also holds the CDCI fields, so both groups are set to values that differ
    // from their defaults.
    MPEGDescriptor D(Rational(25, 1), 720, 576);
    D.ComponentDepth = 10;
    D.HorizontalSubsampling = 2;
    D.VerticalSubsampling = 2;
    D.ColorSiting = 4;
    D.ReversedByteOrder = true;
    // A negative value checks that PaddingBits keeps its sign through the bytes.
    D.PaddingBits = -5;
    D.AlphaSampleDepth = 8;
    D.BlackRefLevel = 16;
    D.WhiteReflevel = 235;
    D.ColorRange = 225;
    D.SingleSequence = true;
    D.ConstantBFrames = true;
    D.CodedContentType = 2;
    D.LowDelay = true;
    D.ClosedGOP = true;
    D.IdenticalGOP = true;
    D.MaxGOP = 15;
    D.BPictureCount = 3;
    D.BitRate = 50000000;
    D.ProfileAndLevel = 0x44;

    test::ReadBack Back = ThroughKLV({D.makeObject()});
    ASSERT_TRUE(Back.Find(L::MPEG2VideoDescriptor));
    MPEGDescriptor R(Back.Find(L::MPEG2VideoDescriptor));
    EXPECT_EQ(R.ComponentDepth, 10u);
    EXPECT_EQ(R.HorizontalSubsampling, 2u);
    EXPECT_EQ(R.VerticalSubsampling, 2u);
    EXPECT_EQ(R.ColorSiting, 4);
    EXPECT_TRUE(R.ReversedByteOrder);
    EXPECT_EQ(R.PaddingBits, -5);
    EXPECT_EQ(R.AlphaSampleDepth, 8u);
    EXPECT_EQ(R.BlackRefLevel, 16u);
    EXPECT_EQ(R.WhiteReflevel, 235u);
    EXPECT_EQ(R.ColorRange, 225u);
    EXPECT_TRUE(R.SingleSequence);
    EXPECT_TRUE(R.ConstantBFrames);
    EXPECT_EQ(R.CodedContentType, 2);
    EXPECT_TRUE(R.LowDelay);
    EXPECT_TRUE(R.ClosedGOP);
    EXPECT_TRUE(R.IdenticalGOP);
    EXPECT_EQ(R.MaxGOP, 15);
    EXPECT_EQ(R.BPictureCount, 3);
    EXPECT_EQ(R.BitRate, 50000000u);
    EXPECT_EQ(R.ProfileAndLevel, 0x44);
    EXPECT_TRUE(R.EssenceContainer == L::MXFGCMPEGES);
    EXPECT_TRUE(R.PictureEssenceCoding == C::MPEGPictureCoding);
    EXPECT_EQ(R.codec(), CodecMPEG);
    // The width and the derived 5:4 aspect ratio (720x576 divided by 144) survive alongside the
    // MPEG fields.
    EXPECT_EQ(R.StoredWidth, 720u);
    EXPECT_EQ(R.AspectRatio.Numerator, 5);

    // A CDCI descriptor left at its defaults reads back with Dirac YCbCr, depth 8 and byte order
    // not reversed.
    CDCIDescriptor Dirac(Rational(50, 1), 32, 16, CodecDiracYCbCr);
    test::ReadBack DiracBack = ThroughKLV({Dirac.makeObject()});
    ASSERT_TRUE(DiracBack.Find(L::CDCIEssenceDescriptor));
    CDCIDescriptor DR(DiracBack.Find(L::CDCIEssenceDescriptor));
    EXPECT_EQ(DR.codec(), CodecDiracYCbCr);
    EXPECT_EQ(DR.ComponentDepth, 8u);
    EXPECT_FALSE(DR.ReversedByteOrder);
}

TEST_F(PictureDescriptor, ShortOrMissingValuesReadAsAbsent)
{
    // The set is built by hand with only the two label properties, and each of them is too short.
    vevido::MDObjectPtr Set(new MDObject(L::RGBAEssenceDescriptor));
    const UInt8 Short[8] = {6, 0x0e, 0x2b, 0x34, 4, 1, 1, 1};
    // The label traits pad what they read; a value can still be cut short
    // in memory, and must then not be read past its end.
    for (const vevido::UL* Property : {&L::EssenceContainer, &L::PictureEssenceCoding}) {
        // Each label value is first read as 8 bytes and then forced to 8 bytes, so a reader that
        // expects 16 would go past its end.
        vevido::MDObjectPtr Child = Set->AddChild(*Property, true);
        Child->ReadValue(Short, 8, nullptr);
        Child->Value.Resize(8);
    }
    // Short labels read as empty, so codec() is unknown. The missing rate and sizes read as zero,
    // which includes a zero denominator.
    RGBADescriptor R(Set);
    EXPECT_TRUE(R.EssenceContainer == UL());
    EXPECT_TRUE(R.PictureEssenceCoding == UL());
    EXPECT_EQ(R.codec(), CodecUnknown);
    EXPECT_EQ(R.SampleRate.Numerator, 0);
    EXPECT_EQ(R.SampleRate.Denominator, 0);
    EXPECT_EQ(R.AspectRatio.Denominator, 0);
    EXPECT_EQ(R.StoredWidth, 0u);
}

// Changing the source after the copy must not reach the copy's layout, sizing list, Rsiz or
// derived codec.
TEST_F(PictureDescriptor, CopiesAreIndependent)
{
    RGBADescriptor D(Rational(25, 1), 64, 48, CodecJPEG2000);
    D.PixelLayout = {{'R', 8}};
    D.PictureComponentSizing = {{7, 1, 1}};
    D.Rsiz = 1;
    D.YTOsiz = 9;
    RGBADescriptor Copy(D);
    D.PixelLayout.clear();
    D.Rsiz = 5;
    EXPECT_EQ(Copy.PixelLayout.size(), 1u);
    EXPECT_EQ(Copy.PictureComponentSizing.size(), 1u);
    EXPECT_EQ(Copy.Rsiz, 1);
    EXPECT_EQ(Copy.YTOsiz, 9);
    EXPECT_EQ(Copy.codec(), CodecJPEG2000);
}

// BlockAlign is the channel count times the sample size in whole bytes, and AvgBps is the sampling
// rate times BlockAlign. For example, 6 channels of 24 bits give 6 x 3 = 18, and 48000 x 18 =
// 864000. 8 bits in mono give 1 and 44100.
TEST_F(SoundDescriptor, WaveValuesTable)
{
    struct Case {
        Int32 Rate;
        UInt32 Channels, Bits;
        UInt16 Align;
        UInt32 Bps;
    } Cases[] = {{48000, 2, 16, 4, 192000}, {48000, 6, 24, 18, 864000}, {44100, 1, 8, 1, 44100},
                 {44100, 1, 24, 3, 132300}, {96000, 1, 32, 4, 384000}};
    for (const Case& Each : Cases) {
        WaveAudioDescriptor D(Rational(24, 1), Rational(Each.Rate, 1), Each.Channels, Each.Bits);
        EXPECT_EQ(D.BlockAlign, Each.Align) << Each.Rate << "/" << Each.Channels << "/" << Each.Bits;
        EXPECT_EQ(D.AvgBps, Each.Bps) << Each.Rate << "/" << Each.Channels << "/" << Each.Bits;
    }
    // With a fractional rate, AvgBps is 48000 x 4 / 1001, which is 191 in integer division.
    WaveAudioDescriptor Fraction(Rational(25, 1), Rational(48000, 1001), 2, 16);
    EXPECT_EQ(Fraction.AvgBps, 48000u * 4u / 1001u);
}

TEST_F(SoundDescriptor, WaveParameterDefaults)
{
    // SampleRate takes the first argument (24), and the second one goes to AudioSamplingRate.
    WaveAudioDescriptor D(Rational(24, 1), Rational(48000, 1), 2, 16);
    EXPECT_EQ(D.SampleRate.Numerator, 24);
    EXPECT_EQ(D.AudioSamplingRate.Numerator, 48000);
    EXPECT_EQ(D.AudioSamplingRate.Denominator, 1);
    // Wave defaults are locked, a reference level of 0 and no channel assignment. Item type 0x16
    // and element type 1 set sound apart from pictures.
    EXPECT_TRUE(D.Locked);
    EXPECT_EQ(D.AudioRefLevel, 0);
    EXPECT_EQ(D.ChannelCount, 2u);
    EXPECT_EQ(D.QuantizationBits, 16u);
    EXPECT_TRUE(D.EssenceContainer == C::WaveEssenceContainer);
    EXPECT_TRUE(D.SoundEssenceCompression == C::WavePCMSoundCoding);
    EXPECT_TRUE(D.ChannelAssignment == UL());
    EXPECT_EQ(D.codec(), CodecWave);
    EXPECT_EQ(D.itemType(), 0x16);
    EXPECT_EQ(D.elementType(), 1);
    EXPECT_TRUE(D.isSound());
    EXPECT_TRUE(D.descriptorKey() == L::WaveAudioDescriptor);
}

TEST_F(SoundDescriptor, ZeroSamplingDenominatorRefused)
{
    // A sampling rate with a zero denominator is refused when the descriptor is built.
    EXPECT_THROW(WaveAudioDescriptor(Rational(25, 1), Rational(48000, 0), 2, 16), ArgExc);
}

TEST_F(SoundDescriptor, WaveThroughKLV)
{
    WaveAudioDescriptor D(Rational(24, 1), Rational(48000, 1), 2, 16);
    D.AudioRefLevel = -20;
    D.ContainerDuration = 48;
    vevido::MDObjectPtr Set = D.makeObject();
    // A nonzero AudioRefLevel (-20) is still left out of the set, and so is an empty channel
    // assignment.
    EXPECT_FALSE(Set->Child(L::AudioRefLevel));
    EXPECT_FALSE(Set->Child(L::ChannelAssignment));
    // After the base properties: the sound part in order, then the Wave part.
    std::vector<const vevido::UL*> Order = {&L::SampleRate,       &L::ContainerDuration, &L::EssenceContainer,
                                            &L::AudioSamplingRate, &L::Locked,           &L::ChannelCount,
                                            &L::QuantizationBits, &L::SoundEssenceCompression, &L::BlockAlign,
                                            &L::AvgBps};
    std::vector<vevido::UL> Keys;
    // The set is walked in its stored order and InstanceUID is skipped, so the order check covers
    // only the ten properties listed.
    for (const auto& Child : *Set)
        if (!(Child.first == L::InstanceUID)) Keys.push_back(Child.first);
    ASSERT_EQ(Keys.size(), Order.size());
    for (std::size_t i = 0; i < Order.size(); ++i) EXPECT_TRUE(Keys[i] == *Order[i]) << i;

    test::ReadBack Back = ThroughKLV({Set});
    ASSERT_TRUE(Back.Find(L::WaveAudioDescriptor));
    WaveAudioDescriptor R(Back.Find(L::WaveAudioDescriptor));
    EXPECT_EQ(R.SampleRate.Numerator, 24);
    EXPECT_EQ(R.SampleRate.Denominator, 1);
    EXPECT_EQ(R.ContainerDuration, 48);
    EXPECT_EQ(R.AudioSamplingRate.Numerator, 48000);
    EXPECT_EQ(R.AudioSamplingRate.Denominator, 1);
    EXPECT_TRUE(R.Locked);
    // Because the reference level was not written, it reads back as 0 and not as -20.
    EXPECT_EQ(R.AudioRefLevel, 0);
    EXPECT_EQ(R.ChannelCount, 2u);
    EXPECT_EQ(R.QuantizationBits, 16u);
    EXPECT_EQ(R.BlockAlign, 4);
    EXPECT_EQ(R.AvgBps, 192000u);
    EXPECT_TRUE(R.EssenceContainer == C::WaveEssenceContainer);
    EXPECT_TRUE(R.SoundEssenceCompression == C::WavePCMSoundCoding);
    EXPECT_TRUE(R.ChannelAssignment == UL());
    EXPECT_EQ(R.codec(), CodecWave);

    // A channel assignment is written when set.
    D.ChannelAssignment = test::MakeLabel(C::WaveEssenceContainer_Data, 15, 0x33);
    // A fresh set is built from the same descriptor after the change, and it is read back on its
    // own.
    test::ReadBack Again = ThroughKLV({D.makeObject()});
    WaveAudioDescriptor R2(Again.Find(L::WaveAudioDescriptor));
    EXPECT_TRUE(R2.ChannelAssignment == D.ChannelAssignment);
}

// For Wave, codec() ignores the compression label, and an empty label still travels as empty.
TEST_F(SoundDescriptor, CodecIgnoresCompressionLabel)
{
    WaveAudioDescriptor D(Rational(24, 1), Rational(48000, 1), 2, 16);
    D.SoundEssenceCompression = UL();
    EXPECT_EQ(D.codec(), CodecWave);
    test::ReadBack Back = ThroughKLV({D.makeObject()});
    WaveAudioDescriptor R(Back.Find(L::WaveAudioDescriptor));
    EXPECT_TRUE(R.SoundEssenceCompression == UL());
    EXPECT_EQ(R.codec(), CodecWave);
}

TEST_F(SoundDescriptor, AES3ModesAndFixedData)
{
    WaveAudioDescriptor Base(Rational(25, 1), Rational(48000, 1), 2, 24);
    // The AES3 set is assembled by hand under the AES3 key, with properties taken from a Wave set.
    vevido::MDObjectPtr Set(new MDObject(L::AES3PCMDescriptor));
    // The Wave properties, then the AES3 ones.
    vevido::MDObjectPtr WaveSet = Base.makeObject();
    // The child objects of the Wave set are added to the AES3 set in their stored order.
    for (const auto& Child : *WaveSet) Set->AddChild(Child.second, true);
    vevido::MDObjectPtr Modes = Set->AddChild(L::ChannelStatusMode, true);
    // Two channel status mode entries, each 1.
    for (int i = 0; i < 2; ++i) Modes->AddChild()->SetUInt(1);
    vevido::MDObjectPtr Fixed = Set->AddChild(L::FixedChannelStatusData, true);
    UInt8 Status[24];
    // Each fixed status entry holds 24 bytes, with the values 1 to 24.
    for (int i = 0; i < 24; ++i) Status[i] = static_cast<UInt8>(i + 1);
    for (int i = 0; i < 2; ++i) {
        vevido::MDObjectPtr Element = Fixed->AddChild();
        ASSERT_TRUE(Element);
        Element->ReadValue(Status, 24, nullptr);
    }

    test::ReadBack Back = ThroughKLV({Set});
    ASSERT_TRUE(Back.Find(L::AES3PCMDescriptor));
    // The AES3 descriptor reads the Wave fields as well as its own. It reports the AES3 codec and
    // element type 3.
    AES3Descriptor R(Back.Find(L::AES3PCMDescriptor));
    EXPECT_EQ(R.codec(), CodecAES3);
    EXPECT_EQ(R.elementType(), 3);
    EXPECT_EQ(R.QuantizationBits, 24u);
    EXPECT_EQ(R.ChannelStatusMode, (std::vector<UInt8>{1, 1}));
    ASSERT_EQ(R.FixedChannelStatusData.size(), 2u);
    EXPECT_EQ(R.FixedChannelStatusData[1], std::vector<UInt8>(Status, Status + 24));

    // makeObject on the AES3 descriptor writes its own key and the status modes, but not the fixed
    // status data. A second pass through KLV therefore leaves that list empty.
    vevido::MDObjectPtr Again = R.makeObject();
    EXPECT_TRUE(*Again->GetUL() == L::AES3PCMDescriptor);
    ASSERT_TRUE(Again->Child(L::ChannelStatusMode));
    EXPECT_EQ(Again->Child(L::ChannelStatusMode)->size(), 2u);
    EXPECT_FALSE(Again->Child(L::FixedChannelStatusData));
    test::ReadBack Second = ThroughKLV({Again});
    AES3Descriptor R2(Second.Find(L::AES3PCMDescriptor));
    EXPECT_EQ(R2.ChannelStatusMode, (std::vector<UInt8>{1, 1}));
    EXPECT_TRUE(R2.FixedChannelStatusData.empty());
}

TEST_F(SoundDescriptor, MissingRatesReadAsZero)
{
    // An empty Wave set reads as zero rates with zero denominators, unlocked, with no compression
    // label.
    vevido::MDObjectPtr Set(new MDObject(L::WaveAudioDescriptor));
    WaveAudioDescriptor R(Set);
    EXPECT_EQ(R.AudioSamplingRate.Numerator, 0);
    EXPECT_EQ(R.AudioSamplingRate.Denominator, 0);
    EXPECT_EQ(R.SampleRate.Denominator, 0);
    EXPECT_FALSE(R.Locked);
    EXPECT_TRUE(R.SoundEssenceCompression == UL());
}

} // namespace
} // namespace QelMxf

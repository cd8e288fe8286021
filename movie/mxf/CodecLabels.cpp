// Definitions of the movie mapping's own labels.
#include "movie/mxf/CodecLabels.h"

namespace QelMxf {
namespace CodecLabels {

// Each label is built from its _Data array. Descriptor.cpp's codec table stores only the addresses
// of these objects, so it does not depend on their construction having run first.
const ::vevido::UL UncompressedEssenceContainer(UncompressedEssenceContainer_Data);
const ::vevido::UL OpenEXREssenceContainer(OpenEXREssenceContainer_Data);
const ::vevido::UL PNGEssenceContainer(PNGEssenceContainer_Data);
const ::vevido::UL JPEGEssenceContainer(JPEGEssenceContainer_Data);
const ::vevido::UL JPEG2000EssenceContainer(JPEG2000EssenceContainer_Data);
const ::vevido::UL JPEGLSEssenceContainer(JPEGLSEssenceContainer_Data);
const ::vevido::UL DPXEssenceContainer(DPXEssenceContainer_Data);
const ::vevido::UL DiracEssenceContainer(DiracEssenceContainer_Data);
const ::vevido::UL WaveEssenceContainer(WaveEssenceContainer_Data);
// Only matched when reading, in CDCIDescriptor::codec; no constructor sets it.
const ::vevido::UL CDCIUncompressedPictureCoding(CDCIUncompressedPictureCoding_Data);
const ::vevido::UL UncompressedPictureCoding(UncompressedPictureCoding_Data);
const ::vevido::UL MPEGPictureCoding(MPEGPictureCoding_Data);
const ::vevido::UL OpenEXRPictureCoding(OpenEXRPictureCoding_Data);
const ::vevido::UL PNGPictureCoding(PNGPictureCoding_Data);
const ::vevido::UL JPEGPictureCoding(JPEGPictureCoding_Data);
const ::vevido::UL JPEG2000PictureCoding(JPEG2000PictureCoding_Data);
const ::vevido::UL JPEGLSPictureCoding(JPEGLSPictureCoding_Data);
// Its RGBA table row has no essence container, so an RGBA descriptor can report this coding when
// reading but throws when asked to be built with it.
const ::vevido::UL SparePictureCoding(SparePictureCoding_Data);
const ::vevido::UL DPXPictureCoding(DPXPictureCoding_Data);
const ::vevido::UL DiracYCbCrPictureCoding(DiracYCbCrPictureCoding_Data);
const ::vevido::UL DiracRGBPictureCoding(DiracRGBPictureCoding_Data);
const ::vevido::UL WavePCMSoundCoding(WavePCMSoundCoding_Data);

} // namespace CodecLabels
} // namespace QelMxf

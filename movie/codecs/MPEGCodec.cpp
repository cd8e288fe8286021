#include "movie/codecs/MPEGCodec.h"

#include <cstring>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "movie/codecs/SizeLimits.h"
#include "movie/codecs/Windows.h"

namespace QelFiles {

namespace {

const char* const rgb[] = {"R", "G", "B"};

// The track's descriptor, its sizes as the file means them: a sampled or
// display size left out (0; other writers give the stored size alone) is
// the size it defaults to: the sampled one the stored, the display one the
// sampled.
QelMxf::MPEGDescriptor mpegOf(const QelMxf::VideoDescriptor* descriptor)
{
    if (!descriptor) throw QelMxf::NullExc("NULL descriptor");
    QelMxf::MPEGDescriptor mpeg = dynamic_cast<const QelMxf::MPEGDescriptor&>(*descriptor);
    if (mpeg.SampledWidth == 0) mpeg.SampledWidth = mpeg.StoredWidth;
    if (mpeg.SampledHeight == 0) mpeg.SampledHeight = mpeg.StoredHeight;
    if (mpeg.DisplayWidth == 0) mpeg.DisplayWidth = mpeg.SampledWidth;
    if (mpeg.DisplayHeight == 0) mpeg.DisplayHeight = mpeg.SampledHeight;
    return mpeg;
}

} // namespace

MPEGCodec::MPEGCodec(const Header& header, const ChannelList&)
    : mpeg(header.frameRate(), header.width(), header.height())
{
    throw QelMxf::NoImplExc("Implement!");
}

MPEGCodec::MPEGCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels) : mpeg(mpegOf(descriptor))
{
    checkDescriptorSizes(mpeg);
    for (const char* name : rgb) channels.insert(name, Channel(PixelType::UInt8, 1, 1, 0));
    // Said once, where the movie is opened: a black frame is no fault of
    // the file, and the user would otherwise see no word of it. At the size
    // the movie is shown at, which the import reports; the stored size may
    // be larger (whole macroblocks).
    vevido::Warning("MPEG pictures are not decoded: every frame reads as a black picture of %ux%u\n",
                    unsigned(mpeg.DisplayWidth), unsigned(mpeg.DisplayHeight));
}

void MPEGCodec::compress(const FrameBuffer&)
{
    throw QelMxf::NoImplExc("This is a fake codec");
}

void MPEGCodec::decompress(const vevido::DataChunk&)
{
    // The descriptor is the caller's to change after construction: the
    // sizes are checked where the frame is allocated.
    checkImageSize(mpeg.StoredWidth, mpeg.StoredHeight);
    const int w = static_cast<int>(mpeg.StoredWidth);
    const int h = static_cast<int>(mpeg.StoredHeight);
    const std::size_t row = std::size_t(w) * 3;

    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(w, h));
    vevido::DataChunkPtr black(new vevido::DataChunk(QelMxf::UInt64(row) * QelMxf::UInt64(h)));
    std::memset(black->Data, 0, static_cast<std::size_t>(black->Size));
    frame->attachChunk(black);
    char* start = reinterpret_cast<char*>(black->Data);
    for (int c = 0; c < 3; ++c) frame->insert(rgb[c], Slice(PixelType::UInt8, start + c, 3, row, 1, 1, 0.0));
    storeFrame(frame);
}

} // namespace QelFiles

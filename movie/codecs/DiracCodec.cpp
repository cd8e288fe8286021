#include "movie/codecs/DiracCodec.h"

#include <string>

#include "core/Exceptions.h"
#include "movie/codecs/UncompressedVideoCodec.h"
#include "movie/codecs/Windows.h"
#include "movie/model/PixelConversion.h"
#include "platform/Schro.h"

namespace QelFiles {

namespace {

const char fillCode = 'F';

// Dirac's three planes: at most three channels, of samples up to 16 bits.
const std::size_t planeCount = 3;

typedef DiracCodec::FramePtr FramePtr;

struct BufferDeleter {
    void operator()(SchroBuffer* buffer) const { schro_buffer_unref(buffer); }
};

unsigned bitsOf(PixelType type)
{
    switch (type) {
    case PixelType::UInt10:
        return 10;
    case PixelType::UInt12:
        return 12;
    default:
        return 8;
    }
}

// The largest sample of a type, the luma and chroma excursion of full range.
int fullScale(PixelType type)
{
    return (1 << bitsOf(type)) - 1;
}

// The encoder's sample type, from the luma excursion its format was set to:
// full range of 10 or 12 bits, anything else 8 bits.
PixelType codedType(const SchroVideoFormat& format)
{
    for (PixelType type : {PixelType::UInt10, PixelType::UInt12})
        if (format.luma_excursion == fullScale(type)) return type;
    return PixelType::UInt8;
}

SchroFrameFormat frameFormatOf(PixelType type)
{
    return type == PixelType::UInt8 ? SCHRO_FRAME_FORMAT_U8_444 : SCHRO_FRAME_FORMAT_S16_444;
}

// A slice over one plane of a picture, addressed from the window's corner.
Slice planeSlice(const SchroFrame& picture, int index, PixelType type, const Imath::Box2i& window)
{
    const SchroFrameData& plane = picture.components[index];
    const std::size_t step = std::size_t(schro_frame_format_bits(picture.format) / 8);
    const std::size_t stride = std::size_t(plane.stride);
    return Slice(type, sliceBase(static_cast<char*>(plane.data), window, step, stride), step, stride);
}

// Whole parse units the encoder keeps for a chunk: sequence headers and
// auxiliary data before a picture, and the picture.
bool keptUnit(unsigned char code)
{
    return code == SCHRO_PARSE_CODE_SEQUENCE_HEADER || code == SCHRO_PARSE_CODE_AUXILIARY_DATA ||
           schro_parse_code_is_picture(code);
}

std::string sizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// Why the picture waiting for an output picture, whose sequence header is
// the last reported, is not coded at least that large; empty when it is.
std::string codedSmaller(SchroDecoder& decoder, int width, int height)
{
    SchroVideoFormat* format = schro_decoder_get_video_format(&decoder);
    std::string why;
    if (!format)
        why = "the picture's size is not known";
    else if (format->width < width || format->height < height)
        why = "the picture is coded at " + sizeText(format->width, format->height) + ", smaller than the movie's " +
              sizeText(width, height);
    schro_video_format_free(format);
    return why;
}

[[noreturn]] void refused(const std::string& reason)
{
    frameNotGot("the Dirac picture cannot be decoded: " + reason);
}

// Y'CbCr pictures are decoded as 8-bit 4:4:4 only (what the writer
// codes): a descriptor that says otherwise is refused where the movie
// opens, in words, rather than each picture failing when drawn. An absent
// value (0) leaves it to the pictures.
void checkYCbCrCoding(const QelMxf::CDCIDescriptor& cdci)
{
    std::string other;
    if (cdci.ComponentDepth != 0 && cdci.ComponentDepth != 8)
        other = std::to_string(cdci.ComponentDepth) + "-bit samples";
    const QelMxf::UInt32 across = cdci.HorizontalSubsampling, down = cdci.VerticalSubsampling;
    if ((across != 0 && across != 1) || (down != 0 && down != 1))
        other += (other.empty() ? "" : " and ") + std::string("colour subsampled ") +
                 std::to_string(across ? across : 1) + " across, " + std::to_string(down ? down : 1) + " down";
    if (!other.empty())
        throw QelMxf::InputExc("Dirac Y'CbCr pictures with " + other +
                               " are not read: only those of 8-bit samples and full colour (4:4:4)");
}

} // namespace

void DiracCodec::EncoderDeleter::operator()(SchroEncoder* encoder) const
{
    schro_encoder_free(encoder);
}

void DiracCodec::DecoderDeleter::operator()(SchroDecoder* decoder) const
{
    schro_decoder_free(decoder);
}

void DiracCodec::FrameDeleter::operator()(SchroFrame* frame) const
{
    schro_frame_unref(frame);
}

// ---- Construction ---------------------------------------------------------------------

DiracCodec::DiracCodec(const Header& header, const ChannelList& channels)
{
    schro_init();
    encoder.reset(schro_encoder_new());
    if (!encoder) throw QelMxf::NullExc("Error creating encoder");

    schro_encoder_setting_set_double(encoder.get(), "gop_structure", SCHRO_ENCODER_GOP_INTRA_ONLY);
    if (const IntAttribute* quality = header.findTypedAttribute<std::int32_t>("videoQuality")) {
        schro_encoder_setting_set_double(encoder.get(), "rate_control", SCHRO_ENCODER_RATE_CONTROL_CONSTANT_QUALITY);
        schro_encoder_setting_set_double(encoder.get(), "quality", quality->value() / 10.0);
    } else {
        schro_encoder_setting_set_double(encoder.get(), "rate_control", SCHRO_ENCODER_RATE_CONTROL_LOSSLESS);
    }

    const Channel* red = channels.findChannel("R");
    if (red) {
        if (red->type != PixelType::UInt8 && red->type != PixelType::UInt10 && red->type != PixelType::UInt12)
            throw QelMxf::ArgExc("Unsupported pixel type");
        QelMxf::RGBADescriptor* rgba =
            new QelMxf::RGBADescriptor(header.frameRate(), header.width(), header.height(), QelMxf::CodecDiracRGB);
        desc.reset(rgba);
        const QelMxf::UInt8 depth = pixelTypeToLayoutDepth(red->type);
        for (const char* name : {"G", "B", "R"}) {
            rgba->PixelLayout.push_back(QelMxf::RGBALayoutItem{static_cast<QelMxf::UInt8>(name[0]), depth});
            planes.push_back(Plane{name, red->type, int(planes.size())});
        }
    } else {
        desc.reset(
            new QelMxf::CDCIDescriptor(header.frameRate(), header.width(), header.height(), QelMxf::CodecDiracYCbCr));
        for (const char* name : {"Y", "Cb", "Cr"}) planes.push_back(Plane{name, PixelType::UInt8, int(planes.size())});
    }
    setDescriptorWindows(*desc, header);

    // Pictures are coded at the stored size, the data window's, which each
    // frame compress takes and each decoded picture has.
    SchroVideoFormat* format = schro_encoder_get_video_format(encoder.get());
    format->width = int(desc->StoredWidth);
    format->height = int(desc->StoredHeight);
    format->chroma_format = SCHRO_CHROMA_444;
    format->interlaced = 0;
    format->frame_rate_numerator = header.frameRate().Numerator;
    format->frame_rate_denominator = header.frameRate().Denominator;
    format->aspect_ratio_numerator = header.pixelAspectRatio().Numerator;
    format->aspect_ratio_denominator = header.pixelAspectRatio().Denominator;
    if (red) {
        format->luma_offset = 0;
        format->luma_excursion = fullScale(red->type);
        format->chroma_offset = 0;
        format->chroma_excursion = fullScale(red->type);
    } else {
        schro_video_format_set_std_signal_range(format, SCHRO_SIGNAL_RANGE_8BIT_VIDEO);
        format->colour_primaries = 0;
        format->colour_matrix = 0;
        format->transfer_function = 0;
    }
    schro_encoder_set_video_format(encoder.get(), format);

    schro_debug_set_level(SCHRO_LEVEL_WARNING);
    // The encoder starts with the first frame (compress): its buffers,
    // tens of megabytes cleared at once, are then filled on the thread that
    // codes, not on the one making codecs for frames coded side by side.
}

DiracCodec::DiracCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels)
{
    if (!descriptor) throw QelMxf::NullExc("NULL descriptor");
    checkDescriptorSizes(*descriptor);

    switch (descriptor->codec()) {
    case QelMxf::CodecDiracRGB: {
        const auto* rgba = dynamic_cast<const QelMxf::RGBADescriptor*>(descriptor);
        if (!rgba) throw QelMxf::ArgExc("Bad descriptor input");
        for (const QelMxf::RGBALayoutItem& item : rgba->PixelLayout) {
            if (item.Code == fillCode) continue;
            const PixelType type = layoutDepthToPixelType(item.Depth);
            if (planes.size() == planeCount || pixelTypeSize(type) > 2 || type == PixelType::Half)
                throw QelMxf::InputExc("Unsupported pixel layout");
            planes.push_back(Plane{std::string(1, char(item.Code)), type, int(planes.size())});
        }
        desc.reset(new QelMxf::RGBADescriptor(*rgba));
        break;
    }
    case QelMxf::CodecDiracYCbCr: {
        const auto* cdci = dynamic_cast<const QelMxf::CDCIDescriptor*>(descriptor);
        if (!cdci) throw QelMxf::ArgExc("Bad descriptor input");
        checkYCbCrCoding(*cdci);
        for (const char* name : {"Y", "Cb", "Cr"}) planes.push_back(Plane{name, PixelType::UInt8, int(planes.size())});
        desc.reset(new QelMxf::CDCIDescriptor(*cdci));
        break;
    }
    default:
        throw QelMxf::ArgExc("Bad descriptor input");
    }
    // Each plane announced as decoded, Y'CbCr's too: without them a header
    // tells its reader of no picture, though every frame holds one.
    for (const Plane& plane : planes) channels.insert(plane.name.c_str(), Channel(plane.type, 1, 1, 0));

    schro_init();
    decoder.reset(schro_decoder_new());
    if (!decoder) throw QelMxf::NullExc("Error creating decoder");
}

DiracCodec::~DiracCodec() {}

// ---- Coding ----------------------------------------------------------------------------

void DiracCodec::compress(const FrameBuffer& frame)
{
    if (!encoder) throw QelMxf::LogicExc("Error encoding frame");
    const Imath::Box2i window = dataWindow();
    if (frame.dataWindow != window) throw QelMxf::ArgExc("Frame buffer doesn't match expected dimensions");
    schro_encoder_start(encoder.get()); // once: failing, the frame pushed below fails

    const PixelType type = codedType(*schro_encoder_get_video_format(encoder.get()));
    FramePtr picture(schro_frame_new_and_alloc(frameFormatOf(type), window.max.x - window.min.x + 1,
                                               window.max.y - window.min.y + 1));
    if (!picture) throw QelMxf::NullExc("Error allocating frame");

    vevido::SmartPtr<FrameBuffer> planar(new FrameBuffer(window));
    for (const Plane& plane : planes)
        planar->insert(plane.name.c_str(), planeSlice(*picture, plane.index, type, window));
    planar->copyFromFrame(frame);

    schro_encoder_push_frame(encoder.get(), picture.release());
    pullChunk();
    ++nextNumber;
}

void DiracCodec::setFrameNumber(UInt64 number)
{
    nextNumber = number;
}

// The units of at most one picture: the encoder holds nothing back, so a
// run after compress takes that frame's picture and one after the end of
// the stream takes nothing.
void DiracCodec::pullChunk()
{
    vevido::DataChunkPtr chunk;
    for (;;) {
        const SchroStateEnum state = schro_encoder_wait(encoder.get());
        if (state == SCHRO_STATE_ERROR) throw QelMxf::LogicExc("Error encoding frame");
        if (state != SCHRO_STATE_HAVE_BUFFER && state != SCHRO_STATE_END_OF_STREAM) break;

        bool picture = false;
        if (std::unique_ptr<SchroBuffer, BufferDeleter> unit{schro_encoder_pull(encoder.get())}) {
            const unsigned char code =
                unit->length > SCHRO_PARSE_CODE_OFFSET ? unit->data[SCHRO_PARSE_CODE_OFFSET] : SCHRO_PARSE_CODE_PADDING;
            if (keptUnit(code)) {
                if (!chunk) chunk = new vevido::DataChunk();
                const std::size_t at = std::size_t(chunk->Size);
                chunk->AppendBytes(unit->length, unit->data);
                picture = schro_parse_code_is_picture(code);
                // The picture's number, right after the parse header, is its
                // place in the stream, whichever encoder coded it.
                if (picture && unit->length >= SCHRO_PARSE_HEADER_SIZE + 4) {
                    unsigned char* number = static_cast<unsigned char*>(chunk->Data) + at + SCHRO_PARSE_HEADER_SIZE;
                    const std::uint32_t value = std::uint32_t(nextNumber);
                    for (int b = 0; b < 4; ++b) number[b] = static_cast<unsigned char>(value >> (24 - 8 * b));
                }
            }
        }
        if (picture || state == SCHRO_STATE_END_OF_STREAM) break;
    }
    if (chunk) storeData(chunk);
}

std::string DiracCodec::pushUnits(const vevido::DataChunk& data)
{
    schro_decoder_reset(decoder.get());
    auto* bytes = static_cast<unsigned char*>(data.Data);
    const std::size_t size = bytes ? std::size_t(data.Size) : 0;
    std::size_t at = 0;
    while (const std::size_t length = schro_parse_unit_length(bytes + at, size - at)) {
        SchroBuffer* unit = schro_buffer_new_with_data(bytes + at, length);
        if (!unit) throw QelMxf::NullExc("Error allocating buffer");
        schro_decoder_push(decoder.get(), unit);
        at += length;
    }
    schro_decoder_push_end_of_stream(decoder.get());
    if (at == size) return std::string();
    return "byte " + std::to_string(at) + " of its " + std::to_string(size) + ": " +
           schro_parse_unit_problem(bytes + at, size - at);
}

DiracCodec::FramePtr DiracCodec::decodedPicture(const vevido::DataChunk& data)
{
    const std::string walked = pushUnits(data);
    std::string why;
    FramePtr picture = pullPicture(&why);
    if (picture) return picture;
    // The library's reason first; else what the walk over the units met.
    if (why.empty()) why = walked;
    if (why.empty()) why = "no picture among its " + std::to_string(data.Data ? data.Size : 0) + " bytes";
    refused(why);
}

void DiracCodec::decompress(const vevido::DataChunk& data)
{
    queueFrame(decodedPicture(data));
}

bool DiracCodec::decompressInto(const vevido::DataChunk& data, FrameBuffer& destination)
{
    if (!decoder || framesQueued() || destination.dataWindow != dataWindow()) return false;
    // The names of the frame decompress would queue, without its memory.
    FrameBuffer named(dataWindow());
    for (const Plane& plane : planes) named.insert(plane.name.c_str(), Slice(plane.type));
    if (!rowsMatchCopy(destination, named)) return false;

    FramePtr picture = decodedPicture(data);
    destination.copyFromFrame(*pictureFrame(*picture));
    spareOutput = std::move(picture);
    return true;
}

vevido::SmartPtr<FrameBuffer> DiracCodec::pictureFrame(const SchroFrame& picture)
{
    const Imath::Box2i window = dataWindow();
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    for (const Plane& plane : planes)
        frame->insert(plane.name.c_str(), planeSlice(picture, plane.index, plane.type, window));
    return frame;
}

// At most one picture. The loop ends with none when the decoder fails,
// needs more bits, or has reached the end of the stream: nothing is left to
// wait for then.
FramePtr DiracCodec::pullPicture(std::string* why)
{
    const Imath::Box2i window = dataWindow();
    const int width = window.max.x - window.min.x + 1;
    const int height = window.max.y - window.min.y + 1;
    bool deep = false;
    for (const Plane& plane : planes) deep = deep || pixelTypeSize(plane.type) > 1;
    const SchroFrameFormat format = deep ? SCHRO_FRAME_FORMAT_S16_444 : SCHRO_FRAME_FORMAT_U8_444;

    FramePtr picture;
    while (!picture) {
        switch (schro_decoder_wait(decoder.get())) {
        case SCHRO_DECODER_OK:
            picture.reset(schro_decoder_pull(decoder.get()));
            break;
        case SCHRO_DECODER_FIRST_ACCESS_UNIT:
            schro_video_format_free(schro_decoder_get_video_format(decoder.get()));
            break;
        case SCHRO_DECODER_NEED_FRAME: {
            // No output of the window's size is taken for a picture coded
            // smaller than the window, which fails in it. The last picture's
            // memory is decoded into again.
            *why = codedSmaller(*decoder, width, height);
            if (!why->empty()) return nullptr;
            FramePtr output = std::move(spareOutput);
            if (!output || output->format != format || output->width != width || output->height != height)
                output.reset(schro_frame_new_and_alloc(format, width, height));
            if (!output) throw QelMxf::NullExc("Error allocating frame");
            schro_decoder_add_output_picture(decoder.get(), output.release());
            break;
        }
        case SCHRO_DECODER_ERROR:
            *why = schro_decoder_get_error(decoder.get());
            return nullptr;
        default:
            return nullptr;
        }
    }
    if (picture->width != width || picture->height != height) {
        *why = "the picture decoded is " + sizeText(picture->width, picture->height) + ", not the movie's " +
               sizeText(width, height);
        return nullptr;
    }
    return picture;
}

void DiracCodec::queueFrame(FramePtr picture)
{
    const Imath::Box2i window = dataWindow();
    const std::size_t width = std::size_t(window.max.x - window.min.x + 1);
    const std::size_t height = std::size_t(window.max.y - window.min.y + 1);

    // The planes side by side in memory of the codec's.
    std::size_t bytes = 0;
    for (const Plane& plane : planes) bytes += pixelTypeSize(plane.type) * width * height;
    vevido::DataChunkPtr memory = frameMemory.take(bytes);
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    frame->attachChunk(memory);
    char* start = reinterpret_cast<char*>(memory->Data);
    for (const Plane& plane : planes) {
        const std::size_t step = pixelTypeSize(plane.type);
        frame->insert(plane.name.c_str(),
                      Slice(plane.type, sliceBase(start, window, step, step * width), step, step * width));
        start += step * width * height;
    }
    frame->copyFromFrame(*pictureFrame(*picture));
    spareOutput = std::move(picture);
    storeFrame(frame);
}

void DiracCodec::endOfStream()
{
    if (encoder) {
        schro_encoder_end_of_stream(encoder.get());
        pullChunk();
    } else if (decoder) {
        schro_decoder_push_end_of_stream(decoder.get());
        std::string ignored;
        if (FramePtr picture = pullPicture(&ignored)) queueFrame(std::move(picture));
    }
}

} // namespace QelFiles

#include "movie/codecs/JPEGCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
// after jpeglib.h
#include <jerror.h>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "movie/codecs/MemoryFile.h"
#include "movie/codecs/Windows.h"

static_assert(JPEG_LIB_VERSION == 62, "the JPEG codec uses libjpeg's version-62 interface");

namespace QelFiles {

namespace {

const char* const rgbNames[] = {"R", "G", "B"};
const int components = 3;

// Frames whose samples lie as libjpeg-turbo reads pixels are handed over in
// place: RGB as the codec lays it otherwise, and 4-byte pixels in its
// extension colour spaces (the host's ARGB among them), which give the same
// datastream as RGB.
struct InPlaceLayout {
    const char* const* names;
    int count;
    J_COLOR_SPACE space;
};
const char* const argbNames[] = {"A", "R", "G", "B"};
const char* const rgbaNames[] = {"R", "G", "B", "A"};
const InPlaceLayout inPlaceLayouts[] = {
    {rgbNames, 3, JCS_RGB}, {argbNames, 4, JCS_EXT_XRGB}, {rgbaNames, 4, JCS_EXT_RGBX}};
const std::size_t bufferSize = 4096; // of the library's output before the memory file
const QelMxf::UInt64 outputGranularity = 0x100000;
const int defaultQuality = 100; // without "videoQuality": lossless export asks the best

// The quality a writer with the header codes at.
int qualityOf(const Header& header)
{
    const auto* videoQuality = header.findTypedAttribute<std::int32_t>("videoQuality");
    return videoQuality ? videoQuality->value() : defaultQuality;
}

// Progressive datastreams cost a pass over the image per scan; no encoder
// needs more scans than this, and a hostile file could ask thousands.
const int maxScans = 500;

// The library's error manager, with the jump buffer through which errors
// come back to our frame, the first warning of the datastream read, and
// why the library's work failed (empty until it does).
struct JPEGErrorManager {
    jpeg_error_mgr pub; // first: the library's err pointer is ours
    std::jmp_buf jump;
    char firstWarning[JMSG_LENGTH_MAX];
    char failure[JMSG_LENGTH_MAX];
};

JPEGErrorManager& managerOf(j_common_ptr cinfo)
{
    return *reinterpret_cast<JPEGErrorManager*>(cinfo->err);
}

// Keeps why the work failed, the first reason given.
void setFailure(JPEGErrorManager& errors, const char* why)
{
    if (errors.failure[0] == '\0') std::snprintf(errors.failure, sizeof errors.failure, "%s", why);
}

[[noreturn]] void leaveLibrary(j_common_ptr cinfo)
{
    std::longjmp(managerOf(cinfo).jump, 1);
}

// The library gives up: its own words say why.
void my_error_exit(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    setFailure(managerOf(cinfo), text);
    vevido::StandardOutputLine("my_error_exit");
    leaveLibrary(cinfo);
}

// Level -1 is the library's warning of corrupt data, which it decodes past
// as best it can: the first is kept in words, the others counted, and the
// picture's read says them once it ends (warnDamage). Levels from 0 up
// are its trace, at the trace level asked.
void my_emit_message(j_common_ptr cinfo, int level)
{
    jpeg_error_mgr* err = cinfo->err;
    if (level < 0) {
        if (err->num_warnings == 0) err->format_message(cinfo, managerOf(cinfo).firstWarning);
        err->num_warnings++;
    } else if (err->trace_level >= level) {
        err->output_message(cinfo);
    }
}

// A trace line, in the library's words; nothing thrown back through its
// frames.
void my_output_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    try {
        vevido::Debug("libjpeg: %s\n", text);
    } catch (...) {
    }
}

// The damage the library warned of while it read a picture, in one line
// led by the frame's number where it is known.
void warnDamage(const jpeg_error_mgr& err, long long frame)
{
    if (err.num_warnings <= 0) return;
    const std::string lead = frame >= 0 ? vevido::FrameLead(frame) : std::string();
    const std::string warnings = vevido::CountedNoun(err.num_warnings, "warning", "warnings");
    vevido::Warning("%sthe JPEG picture's data is damaged: libjpeg gave %s (its message level -1: corrupt data, "
                    "which it decodes past as best it can)%s: %s\n",
                    lead.c_str(), warnings.c_str(),
                    vevido::NounFor(static_cast<unsigned long long>(err.num_warnings), "", ", the first"),
                    reinterpret_cast<const JPEGErrorManager&>(err).firstWarning);
}

void resetErrorManager(j_common_ptr cinfo)
{
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

void setUpErrorManager(JPEGErrorManager& errors)
{
    // The library's own message texts and their formatting, our handling.
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = my_error_exit;
    errors.pub.emit_message = my_emit_message;
    errors.pub.output_message = my_output_message;
    errors.pub.reset_error_mgr = resetErrorManager;
    errors.pub.trace_level = 0;
    errors.firstWarning[0] = '\0';
    errors.failure[0] = '\0';
}

// Runs library calls; an error in them, or a failure in our callbacks,
// comes back here and gives false. The jump skips the frames of the calls,
// so they hold only trivially destructible objects.
template<class Calls>
bool jpegCalls(JPEGErrorManager& errors, const Calls& calls)
{
    if (setjmp(errors.jump)) return false;
    calls();
    return true;
}

// The C++ work of a callback: an exception from it (the memory file's,
// an allocation's) leaves the library through the jump buffer, once the
// handler is done, its words kept as why.
template<class Work>
void callbackWork(j_common_ptr cinfo, const Work& work)
{
    bool failed = false;
    try {
        work();
    } catch (const std::exception& e) {
        setFailure(managerOf(cinfo), e.what());
        failed = true;
    } catch (...) {
        setFailure(managerOf(cinfo), "an unknown exception");
        failed = true;
    }
    if (failed) leaveLibrary(cinfo);
}

// ---- Destination: the library's output into a writing memory file ----------------

struct JPEGMemoryDestination {
    jpeg_destination_mgr pub; // first: the library's dest pointer is ours
    MemoryFile* file;
    JOCTET* buffer;
    std::size_t size;
};

JPEGMemoryDestination& destinationOf(j_compress_ptr cinfo)
{
    return *reinterpret_cast<JPEGMemoryDestination*>(cinfo->dest);
}

void writeOut(j_compress_ptr cinfo, std::size_t count)
{
    JPEGMemoryDestination& destination = destinationOf(cinfo);
    QelMxf::UInt64 written = 0;
    callbackWork(reinterpret_cast<j_common_ptr>(cinfo),
                 [&] { written = destination.file->write(destination.buffer, count); });
    if (written < count) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void initDestination(j_compress_ptr cinfo)
{
    JPEGMemoryDestination& destination = destinationOf(cinfo);
    destination.buffer = static_cast<JOCTET*>(std::malloc(bufferSize));
    if (!destination.buffer) leaveLibrary(reinterpret_cast<j_common_ptr>(cinfo));
    destination.size = bufferSize;
    destination.pub.next_output_byte = destination.buffer;
    destination.pub.free_in_buffer = destination.size;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    JPEGMemoryDestination& destination = destinationOf(cinfo);
    writeOut(cinfo, destination.size);
    destination.pub.next_output_byte = destination.buffer;
    destination.pub.free_in_buffer = destination.size;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    JPEGMemoryDestination& destination = destinationOf(cinfo);
    const std::size_t used = destination.size - destination.pub.free_in_buffer;
    if (used > 0) writeOut(cinfo, used);
}

// ---- Source: the library's input from a reading memory file ------------------------

// The datastream is handed to the library where it lies, all that is left
// at once: libjpeg-turbo's fast Huffman decoding needs a few hundred bytes
// ahead, which pieces of a small buffer would deny it at every piece's end.
struct JPEGMemorySource {
    jpeg_source_mgr pub; // first: the library's src pointer is ours
    MemoryFile* file;
    JOCTET endOfImage[2];
};

JPEGMemorySource& sourceOf(j_decompress_ptr cinfo)
{
    return *reinterpret_cast<JPEGMemorySource*>(cinfo->src);
}

void initSource(j_decompress_ptr cinfo)
{
    JPEGMemorySource& source = sourceOf(cinfo);
    // A chunk without data fails here ("Read Data is NULL").
    callbackWork(reinterpret_cast<j_common_ptr>(cinfo), [&] {
        source.file->data();
        source.file->position = 0;
    });
}

boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    JPEGMemorySource& source = sourceOf(cinfo);
    const JOCTET* bytes = nullptr;
    QelMxf::UInt64 count = 0;
    bool empty = false;
    callbackWork(reinterpret_cast<j_common_ptr>(cinfo), [&] {
        count = source.file->data().Size - source.file->position;
        if (count > 0) bytes = source.file->readPointer(count);
        empty = source.file->data().Size == 0;
    });
    if (count == 0) {
        if (empty) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // Past the end: a fake end of image lets the library finish its way.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source.endOfImage[0] = 0xFF;
        source.endOfImage[1] = JPEG_EOI;
        bytes = source.endOfImage;
        count = 2;
    }
    source.pub.next_input_byte = bytes;
    source.pub.bytes_in_buffer = static_cast<std::size_t>(count);
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) return;
    JPEGMemorySource& source = sourceOf(cinfo);
    const std::size_t n = static_cast<std::size_t>(count);
    if (n <= source.pub.bytes_in_buffer) {
        source.pub.next_input_byte += n;
        source.pub.bytes_in_buffer -= n;
        return;
    }
    // Past the end of the data, all of which the fill hands out: the next
    // fill ends the image.
    source.pub.next_input_byte += source.pub.bytes_in_buffer;
    source.pub.bytes_in_buffer = 0;
}

void termSource(j_decompress_ptr) {}

void limitScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > maxScans) {
        char why[64];
        std::snprintf(why, sizeof why, "its datastream holds more than %d scans", maxScans);
        setFailure(managerOf(cinfo), why);
        leaveLibrary(cinfo);
    }
}

// The library objects of one call and their buffers, released however the
// call ends.
struct Compression {
    JPEGErrorManager errors;
    jpeg_compress_struct cinfo;
    JPEGMemoryDestination destination;

    explicit Compression(MemoryFile* file)
    {
        setUpErrorManager(errors);
        std::memset(&cinfo, 0, sizeof cinfo);
        cinfo.err = &errors.pub;
        std::memset(&destination, 0, sizeof destination);
        destination.pub.init_destination = initDestination;
        destination.pub.empty_output_buffer = emptyOutputBuffer;
        destination.pub.term_destination = termDestination;
        destination.file = file;
    }
    ~Compression()
    {
        jpeg_destroy_compress(&cinfo);
        std::free(destination.buffer);
    }
    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;
};

struct Decompression {
    JPEGErrorManager errors;
    jpeg_decompress_struct cinfo;
    JPEGMemorySource source;
    jpeg_progress_mgr progress;

    explicit Decompression(MemoryFile* file)
    {
        setUpErrorManager(errors);
        std::memset(&cinfo, 0, sizeof cinfo);
        cinfo.err = &errors.pub;
        std::memset(&source, 0, sizeof source);
        source.pub.next_input_byte = nullptr;
        source.pub.bytes_in_buffer = 0;
        source.pub.init_source = initSource;
        source.pub.fill_input_buffer = fillInputBuffer;
        source.pub.skip_input_data = skipInputData;
        source.pub.resync_to_restart = jpeg_resync_to_restart;
        source.pub.term_source = termSource;
        source.file = file;
        std::memset(&progress, 0, sizeof progress);
        progress.progress_monitor = limitScans;
    }
    ~Decompression() { jpeg_destroy_decompress(&cinfo); }
    Decompression(const Decompression&) = delete;
    Decompression& operator=(const Decompression&) = delete;
};

// The geometry a picture must have, as a reason names it.
std::string geometry(JDIMENSION width, JDIMENSION height, int count)
{
    return std::to_string(width) + "x" + std::to_string(height) + " of " +
           vevido::CountedNoun(count, "component", "components");
}

// The frame of a datastream, or null when the library fails or the image
// is not an RGB image of the window: only that fits the slices, and it is
// checked before the library sizes its buffers from the datastream. Where
// it gives null, the error manager holds why.
vevido::SmartPtr<FrameBuffer> decodeFrame(Decompression& jpeg, const Imath::Box2i& window)
{
    jpeg_decompress_struct& cinfo = jpeg.cinfo;
    const JDIMENSION width = JDIMENSION(std::int64_t(window.max.x) - window.min.x + 1);
    const JDIMENSION height = JDIMENSION(std::int64_t(window.max.y) - window.min.y + 1);
    const vevido::SmartPtr<FrameBuffer> none;
    auto refuse = [&](const std::string& why) {
        setFailure(jpeg.errors, why.c_str());
        return none;
    };
    const std::string track = ", not the " + geometry(width, height, components) + " of its track";

    // Tables without an image end in the library's own error.
    int header = 0;
    if (!jpegCalls(jpeg.errors, [&] { header = jpeg_read_header(&cinfo, TRUE); })) return none;
    if (header != JPEG_HEADER_OK) return refuse("its datastream holds no image");
    if (cinfo.image_width != width || cinfo.image_height != height || cinfo.num_components != components)
        return refuse("its picture is " + geometry(cinfo.image_width, cinfo.image_height, cinfo.num_components) +
                      track);
    if (!jpegCalls(jpeg.errors, [&] { jpeg_start_decompress(&cinfo); })) return none;
    if (cinfo.output_components != components || cinfo.output_width != width || cinfo.output_height != height)
        return refuse("its picture decodes to " +
                      geometry(cinfo.output_width, cinfo.output_height, cinfo.output_components) + track);

    const std::size_t rowBytes = std::size_t(width) * components;
    vevido::DataChunkPtr chunk(new vevido::DataChunk(rowBytes * height));
    vevido::SmartPtr<FrameBuffer> frame =
        newInterleavedFrameBuffer(window, rgbNames, components, PixelType::UInt8, chunk);
    std::vector<JSAMPROW> rows(height);
    for (JDIMENSION y = 0; y < height; ++y) rows[y] = chunk->Data + y * rowBytes;
    bool stalled = false;
    const bool read = jpegCalls(jpeg.errors, [&] {
        while (cinfo.output_scanline < height && !stalled)
            stalled =
                jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline, height - cinfo.output_scanline) == 0;
        if (!stalled) jpeg_finish_decompress(&cinfo);
    });
    if (!read) return none;
    if (stalled)
        return refuse("libjpeg gave no more rows after row " + std::to_string(cinfo.output_scanline) + " of " +
                      std::to_string(height));
    return frame;
}

} // namespace

// ---- Factory ------------------------------------------------------------------------------

QelMxf::UInt64 JPEGCodecInfo::codingBytes(const Header& header, const ChannelList&) const
{
    // The frame converted to 8-bit planes where it comes in another type,
    // and laid out as RGB rows with a pointer to each. The datastream of
    // noise (the colour's two components coded at a quarter of the pixels)
    // stays under the samples' size from quality 95 (two thirds of it at
    // 100, two fifths at 95), under half of it from 80 (a third at 90) and
    // under a third below (a fifth at 75, a tenth at 30), in a memory
    // file grown 1 MiB at a time: from n - 1 MiB to n both are held while
    // it copies. Beside them libjpeg-turbo's working memory (a strip of
    // rows) and the output buffer: under 256 KiB. All that with room: where
    // the datastream fills its last MiB, the library holds within a few
    // hundred KiB of it.
    const QelMxf::UInt64 height = frameHeight(header);
    const QelMxf::UInt64 samples = frameWidth(header) * height * components;
    const int quality = qualityOf(header);
    const QelMxf::UInt64 stream = quality >= 95 ? samples : quality >= 80 ? samples / 2 : samples / 3;
    const QelMxf::UInt64 steps = std::max<QelMxf::UInt64>((stream + outputGranularity - 1) / outputGranularity, 1);
    return withRoom(2 * samples + height * sizeof(JSAMPROW) + (2 * steps - 1) * outputGranularity +
                    (QelMxf::UInt64(256) << 10));
}

std::unique_ptr<VideoCodec> JPEGCodecInfo::createForReading(const QelMxf::VideoDescriptor* descriptor, Header&,
                                                            ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new JPEGCodec(descriptor, channels));
}

std::unique_ptr<VideoCodec> JPEGCodecInfo::createForWriting(const Header& header, const ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new JPEGCodec(header, channels));
}

// ---- Codec -----------------------------------------------------------------------------------

JPEGCodec::JPEGCodec(const Header& header, const ChannelList&)
    : rgba(header.frameRate(), header.width(), header.height(), QelMxf::CodecJPEG), quality(qualityOf(header))
{
    setDescriptorWindows(rgba, header);
    rgba.PixelLayout = {{'R', 8}, {'G', 8}, {'B', 8}};
}

JPEGCodec::JPEGCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels)
    : rgba(checkedRGBADescriptor(descriptor)), quality(defaultQuality)
{
    for (const char* name : rgbNames) channels.insert(name, Channel(PixelType::UInt8, 1, 1, 0));
}

void JPEGCodec::compress(const FrameBuffer& frame)
{
    const Imath::Box2i window = dataWindow();
    const JDIMENSION width = JDIMENSION(std::int64_t(window.max.x) - window.min.x + 1);
    const JDIMENSION height = JDIMENSION(std::int64_t(window.max.y) - window.min.y + 1);

    const InPlaceLayout* layout = &inPlaceLayouts[0];
    std::size_t yStride = 0;
    const char* inPlace = nullptr;
    for (const InPlaceLayout& candidate : inPlaceLayouts)
        if ((inPlace = interleavedRows(frame, window, candidate.names, std::size_t(candidate.count), PixelType::UInt8,
                                       &yStride))) {
            layout = &candidate;
            break;
        }

    std::unique_ptr<MemoryFile> file(new MemoryFile(outputGranularity));
    Compression jpeg(file.get());
    jpeg_compress_struct& cinfo = jpeg.cinfo;
    if (!jpegCalls(jpeg.errors, [&] { jpeg_create_compress(&cinfo); })) throw QelMxf::ArgExc("fatal libjpeg error");
    cinfo.dest = &jpeg.destination.pub;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = layout->count;
    cinfo.in_color_space = layout->space;
    if (!jpegCalls(jpeg.errors, [&] {
            jpeg_set_defaults(&cinfo);
            jpeg_set_quality(&cinfo, quality, TRUE);
        }))
        throw QelMxf::ArgExc("fatal libjpeg error");

    bool done = false;
    try {
        if (jpegCalls(jpeg.errors, [&] { jpeg_start_compress(&cinfo, TRUE); })) {
            // Otherwise interleaved RGB rows of a copy, top to bottom.
            vevido::SmartPtr<FrameBuffer> rgb;
            if (!inPlace) {
                yStride = std::size_t(width) * components;
                vevido::DataChunkPtr raw(new vevido::DataChunk(yStride * height));
                rgb = newInterleavedFrameBuffer(window, rgbNames, components, PixelType::UInt8, raw);
                rgb->copyFromFrame(frame);
                inPlace = reinterpret_cast<const char*>(raw->Data);
            }
            std::vector<JSAMPROW> rows(height);
            for (JDIMENSION y = 0; y < height; ++y)
                rows[y] = reinterpret_cast<JSAMPROW>(const_cast<char*>(inPlace + y * yStride));
            done = jpegCalls(jpeg.errors, [&] {
                jpeg_write_scanlines(&cinfo, rows.data(), height);
                jpeg_finish_compress(&cinfo);
            });
        }
    } catch (...) {
        done = false;
    }
    if (!done) throw QelMxf::ArgExc("JPEG compression error");
    storeData(file->takeData());
}

void JPEGCodec::setFrameNumber(UInt64 number)
{
    frameNumber = static_cast<long long>(number);
}

void JPEGCodec::decompress(const vevido::DataChunk& data)
{
    const Imath::Box2i window = dataWindow();
    std::unique_ptr<MemoryFile> file(new MemoryFile(&data));
    Decompression jpeg(file.get());
    if (!jpegCalls(jpeg.errors, [&] { jpeg_create_decompress(&jpeg.cinfo); }))
        throw QelMxf::ArgExc("fatal libjpeg error");
    jpeg.cinfo.src = &jpeg.source.pub;
    jpeg.cinfo.progress = &jpeg.progress;

    vevido::SmartPtr<FrameBuffer> frame;
    try {
        frame = decodeFrame(jpeg, window);
    } catch (const std::exception& e) {
        frame = nullptr;
        setFailure(jpeg.errors, e.what());
    } catch (...) {
        frame = nullptr;
    }
    // The damage it decoded past stays a warning; the error says why the
    // picture could not be drawn.
    warnDamage(jpeg.errors.pub, frameNumber);
    if (!frame) {
        setFailure(jpeg.errors, "an unknown exception");
        throw QelMxf::ArgExc(std::string("JPEG decompression error: ") + jpeg.errors.failure);
    }
    storeFrame(frame);
}

} // namespace QelFiles

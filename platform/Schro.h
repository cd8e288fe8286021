// Dirac encoder and decoder: the calls, records and constants the Dirac
// codec uses, backed by libavcodec's VC-2 encoder ("vc2") and Dirac decoder
// ("dirac"). The names keep the C form of the library they stand in for.
//
// Coding is intra-only, 4:4:4, at 8, 10 or 12 bits. Every picture the
// encoder hands out comes as its own parse units: a sequence header, an
// auxiliary data unit and the picture, so each picture decodes alone.
//
// Ownership: a frame or buffer has one owner at a time. Pushing a frame to
// the encoder, a buffer to the decoder or an output picture to the decoder
// hands it over; what is pulled belongs to the caller, who releases it with
// schro_frame_unref or schro_buffer_unref.
//
// Waits never block: every call does its work on the calling thread and a
// wait reports what is ready, or end of stream once nothing is left.
// The slices of one picture run on OpenEXR's global pool (the process's
// threads), the calling thread taking some; libavcodec starts no threads.
#pragma once

#include <cstddef>

// --- Parse units ----------------------------------------------------------

// Every parse unit starts with a 13-byte parse info header: the prefix
// 0x42 0x42 0x43 0x44, the parse code, and the big-endian next and previous
// parse offsets (the next offset is the unit's own length).
constexpr std::size_t SCHRO_PARSE_HEADER_SIZE = 13;

constexpr unsigned char SCHRO_PARSE_CODE_SEQUENCE_HEADER = 0x00;
constexpr unsigned char SCHRO_PARSE_CODE_END_OF_SEQUENCE = 0x10;
constexpr unsigned char SCHRO_PARSE_CODE_AUXILIARY_DATA  = 0x20;
constexpr unsigned char SCHRO_PARSE_CODE_PADDING         = 0x30;
constexpr unsigned char SCHRO_PARSE_CODE_PICTURE_BIT     = 0x08;

// The parse code of a unit is its byte 4.
constexpr std::size_t SCHRO_PARSE_CODE_OFFSET = 4;

inline bool schro_parse_code_is_picture(unsigned char code)
{
    return (code & SCHRO_PARSE_CODE_PICTURE_BIT) != 0;
}

// Length of the parse unit at data (its next parse offset), or 0 when the
// available bytes hold no whole unit there: fewer than 13 bytes, no prefix,
// a next offset below 13 (an end-of-sequence unit may carry 0) or one past
// the available bytes.
std::size_t schro_parse_unit_length(const unsigned char* data, std::size_t available);

// Why the available bytes at data hold no whole parse unit there, in words
// ("no parse unit starts there"); nullptr where they hold one.
const char* schro_parse_unit_problem(const unsigned char* data, std::size_t available);

// --- Library --------------------------------------------------------------

// Once per process; later calls do nothing.
void schro_init();

// Message levels, as schro_debug_set_level takes them.
enum SchroDebugLevel {
    SCHRO_LEVEL_NONE    = 0,
    SCHRO_LEVEL_ERROR   = 1,
    SCHRO_LEVEL_WARNING = 2,
    SCHRO_LEVEL_INFO    = 3,
    SCHRO_LEVEL_DEBUG   = 4,
    SCHRO_LEVEL_LOG     = 5
};

// Sets libavcodec's message level, which is process-wide; messages go to
// standard error. SCHRO_LEVEL_WARNING passes errors only: libavcodec's
// warnings (the VC-2 encoder's "Format does not strictly comply with VC2
// specs" at every picture size outside its presets) are dropped.
void schro_debug_set_level(int level);

// --- Frames ---------------------------------------------------------------

enum SchroFrameFormat {
    SCHRO_FRAME_FORMAT_U8_444,   // one byte per sample
    SCHRO_FRAME_FORMAT_S16_444   // native 16-bit words holding 10- or 12-bit samples
};

// Bits per stored sample of a frame format: 8 or 16.
inline int schro_frame_format_bits(SchroFrameFormat format)
{
    return format == SCHRO_FRAME_FORMAT_U8_444 ? 8 : 16;
}

// One plane. Sample (x, y) is at data + y * stride + x * (bits / 8).
struct SchroFrameData {
    void* data;
    int stride;
    int width;
    int height;
};

// Three planes of the frame's width and height.
struct SchroFrame {
    SchroFrameFormat format;
    int width;
    int height;
    SchroFrameData components[3];
};

// A frame with memory of its own (contents undefined), or nullptr when the
// size is not positive or the memory cannot be had.
SchroFrame* schro_frame_new_and_alloc(SchroFrameFormat format, int width, int height);

void schro_frame_unref(SchroFrame* frame);

// --- Buffers --------------------------------------------------------------

struct SchroBuffer {
    unsigned char* data;
    std::size_t length;
};

// Wraps length bytes at data without copying them; the bytes must stay
// valid while the buffer lives. nullptr when data is null.
SchroBuffer* schro_buffer_new_with_data(void* data, std::size_t length);

void schro_buffer_unref(SchroBuffer* buffer);

// --- Video format ---------------------------------------------------------

// Dirac's chroma formats; only 4:4:4 is coded here.
enum SchroChromaFormat {
    SCHRO_CHROMA_444 = 0,
    SCHRO_CHROMA_422 = 1,
    SCHRO_CHROMA_420 = 2
};

enum SchroSignalRange {
    SCHRO_SIGNAL_RANGE_8BIT_VIDEO   // luma 16 + 219, chroma 128 + 224
};

// The bit depth follows from the luma range: offset + excursion up to 255
// codes 8 bits, up to 1023 10 bits, up to 4095 12 bits. A luma range of
// offset 0 and excursion 2^depth - 1 is full range; any other is video
// range (libavcodec stores full range at 8 bits only).
struct SchroVideoFormat {
    int width;
    int height;
    SchroChromaFormat chroma_format;
    int interlaced;                  // only 0 is coded
    int frame_rate_numerator;
    int frame_rate_denominator;
    int aspect_ratio_numerator;      // pixel aspect ratio
    int aspect_ratio_denominator;
    int luma_offset;
    int luma_excursion;
    int chroma_offset;
    int chroma_excursion;
    int colour_primaries;            // kept, not coded: libavcodec
    int colour_matrix;               // writes its own colour defaults
    int transfer_function;
};

void schro_video_format_set_std_signal_range(SchroVideoFormat* format, SchroSignalRange range);

// Releases a format that schro_decoder_get_video_format returned.
void schro_video_format_free(SchroVideoFormat* format);

// --- Encoder --------------------------------------------------------------

struct SchroEncoder;

// Values of the encoder settings.
constexpr double SCHRO_ENCODER_GOP_INTRA_ONLY = 1;                // "gop_structure"
constexpr double SCHRO_ENCODER_RATE_CONTROL_LOSSLESS = 3;         // "rate_control"
constexpr double SCHRO_ENCODER_RATE_CONTROL_CONSTANT_QUALITY = 6;
constexpr double SCHRO_ENCODER_QUALITY_MAX = 10;                  // "quality", from 0

enum SchroStateEnum {
    SCHRO_STATE_HAVE_BUFFER,     // schro_encoder_pull gives the next unit
    SCHRO_STATE_END_OF_STREAM,   // nothing is left
    SCHRO_STATE_ERROR            // a pushed frame could not be coded (reported once)
};

// nullptr when libavcodec has no VC-2 encoder. The encoder starts lossless,
// intra-only, in an 8-bit 640 x 480 video-range format at 25 frames a second.
SchroEncoder* schro_encoder_new();
void schro_encoder_free(SchroEncoder* encoder);

// "gop_structure" takes only SCHRO_ENCODER_GOP_INTRA_ONLY; "rate_control"
// lossless or constant quality; "quality" a number from 0 to 10 (outside,
// the nearest end). Returns 1 when the setting was taken, 0 for an unknown
// name, a value it cannot code, or any setting after schro_encoder_start.
// VC-2 codes to a bit budget per picture: lossless gives it four times the
// raw bits; quality q gives (5 + 2 q) bits per pixel at 8 bits, scaled with
// the depth, counted over whole 32 x 16 slices.
int schro_encoder_setting_set_double(SchroEncoder* encoder, const char* name, double value);

// The encoder's own format record: change it and set it back before
// schro_encoder_start.
SchroVideoFormat* schro_encoder_get_video_format(SchroEncoder* encoder);
void schro_encoder_set_video_format(SchroEncoder* encoder, const SchroVideoFormat* format);

// Fixes the settings and format. Returns 1, or 0 when the format cannot be
// coded (not 4:4:4, interlaced, no frame rate, a size that is not positive,
// a depth above 12 bits); every frame pushed then fails.
int schro_encoder_start(SchroEncoder* encoder);

// Codes the frame at once; its units wait for schro_encoder_pull. A frame
// of another size or sample format than the video format's fails, as does
// every frame after schro_encoder_end_of_stream.
void schro_encoder_push_frame(SchroEncoder* encoder, SchroFrame* frame);

SchroStateEnum schro_encoder_wait(SchroEncoder* encoder);

// The next unit, or nullptr.
SchroBuffer* schro_encoder_pull(SchroEncoder* encoder);

// Queues the end-of-sequence unit; the encoder holds no frame back.
void schro_encoder_end_of_stream(SchroEncoder* encoder);

// --- Decoder --------------------------------------------------------------

struct SchroDecoder;

enum SchroDecoderState {
    SCHRO_DECODER_OK,                 // schro_decoder_pull gives a picture
    SCHRO_DECODER_ERROR,              // a unit or picture failed (reported once)
    SCHRO_DECODER_EOS,                // end of stream pushed, nothing left
    SCHRO_DECODER_FIRST_ACCESS_UNIT,  // a new sequence header: see its format
    SCHRO_DECODER_NEED_BITS,          // nothing left, stream still open
    SCHRO_DECODER_NEED_FRAME,         // a picture waits for an output picture
    SCHRO_DECODER_STALLED             // never reported here: no call waits
};

// nullptr when libavcodec has no Dirac decoder or it cannot be opened.
SchroDecoder* schro_decoder_new();
void schro_decoder_free(SchroDecoder* decoder);

// Drops everything pushed, decoded or given and forgets the sequence.
void schro_decoder_reset(SchroDecoder* decoder);

// Takes one whole parse unit (the buffer is released at once: its bytes are
// copied). Sequence headers, pictures and end-of-sequence units count; other
// units are skipped; bytes that are no unit, and a picture before any
// sequence header, fail at their turn.
void schro_decoder_push(SchroDecoder* decoder, SchroBuffer* buffer);
void schro_decoder_push_end_of_stream(SchroDecoder* decoder);

// Decodes the next picture once an output picture is there for it. The
// output picture is filled from the decoded picture's top-left corner: it
// must have the coded size, or be a frame below the minimum coded size that
// the encoder padded; its format must be U8 for 8-bit and S16 for 10- and
// 12-bit streams. Otherwise the picture fails and no frame comes out.
SchroDecoderState schro_decoder_wait(SchroDecoder* decoder);

// The next decoded picture (one of the output pictures), or nullptr.
SchroFrame* schro_decoder_pull(SchroDecoder* decoder);

// Why the last SCHRO_DECODER_ERROR a wait reported came, in words ("the
// picture has no sequence header before it", "the decoder refused the
// picture: ..."); empty before one, and after a reset.
const char* schro_decoder_get_error(SchroDecoder* decoder);

// A copy of the format of the last reported sequence header, released with
// schro_video_format_free; nullptr before one.
SchroVideoFormat* schro_decoder_get_video_format(SchroDecoder* decoder);

// Gives the decoder a picture to decode into. nullptr makes the waiting
// picture fail.
void schro_decoder_add_output_picture(SchroDecoder* decoder, SchroFrame* frame);

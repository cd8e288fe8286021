// The Dirac stand-in's decoder over libavcodec's Dirac decoder.
#include "platform/SchroInternal.h"

#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dirac.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

using namespace schro_detail;

namespace {

// A sequence header as pushed, with what its picture needs to be decoded.
struct Sequence {
    // The whole sequence header unit, parse header included, which is copied in front of every
    // following picture.
    std::vector<unsigned char> unit;
    int width = 0;
    int height = 0;
    int depth = 0;
    bool fullRange = false;
    int interlaced = 0;
    AVRational frameRate{0, 1};
    AVRational aspectRatio{1, 1};

    // Used by schro_decoder_push so that a repeated identical header queues no second Format
    // event.
    bool SamePayload(const Sequence& o) const
    {
        // Bytes 0 to 12 hold the parse offsets, which differ with the
        // neighbouring units.
        return unit.size() == o.unit.size() &&
               std::equal(unit.begin() + SCHRO_PARSE_HEADER_SIZE, unit.end(), o.unit.begin() + SCHRO_PARSE_HEADER_SIZE);
    }
};

using SequencePtr = std::shared_ptr<const Sequence>;

// libavcodec's words for its error code.
std::string AvWords(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// For example, "640x480", used in failure messages.
std::string SizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// The sequence header's format, or nullptr with why in *why.
SequencePtr ParseSequence(const unsigned char* unit, std::size_t length, void* logContext, std::string* why)
{
    // libavcodec's bit reader reads ahead of what it is given, up to its
    // padding: the payload is read from a copy with that much zeroed after
    // it, not where it lies, at the end of the caller's memory.
    const std::size_t size = length - SCHRO_PARSE_HEADER_SIZE;
    // The caller guarantees length is at least the parse header size, because the unit passed
    // schro_parse_unit_length.
    std::vector<unsigned char> payload(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(payload.data(), unit + SCHRO_PARSE_HEADER_SIZE, size);
    AVDiracSeqHeader* header = nullptr;
    // libav allocates the header, which is read and then released with av_free before any return
    // past this point.
    const int parsed = av_dirac_parse_sequence_header(&header, payload.data(), size, logContext);
    if (parsed < 0) {
        *why = "the sequence header does not parse: " + AvWords(parsed);
        return nullptr;
    }
    auto seq = std::make_shared<Sequence>();
    seq->unit.assign(unit, unit + length);
    seq->width = static_cast<int>(header->width);
    seq->height = static_cast<int>(header->height);
    seq->depth = header->bit_depth;
    seq->fullRange = header->color_range == AVCOL_RANGE_JPEG;
    seq->interlaced = header->interlaced;
    seq->frameRate = header->framerate;
    // The aspect ratio stays 1:1 unless both terms are positive.
    if (header->sample_aspect_ratio.num > 0 && header->sample_aspect_ratio.den > 0)
        seq->aspectRatio = header->sample_aspect_ratio;
    const int chroma = header->chroma_format;
    av_free(header);
    // Only the first unmet requirement is reported: chroma, then depth, then size.
    if (chroma != SCHRO_CHROMA_444)
        *why =
            "the sequence header codes its colour subsampled (chroma format " + std::to_string(chroma) + "), not 4:4:4";
    else if (seq->depth != 8 && seq->depth != 10 && seq->depth != 12)
        *why = "the sequence header codes " + std::to_string(seq->depth) + "-bit samples, not 8, 10 or 12";
    else if (seq->width <= 0 || seq->height <= 0)
        *why = "the sequence header codes a picture of " + SizeText(seq->width, seq->height);
    // Relies on *why being empty on entry, which the caller's fresh string ensures.
    return why->empty() ? seq : nullptr;
}

// schro_decoder_push queues events in stream order, and schro_decoder_wait consumes at most one
// per call.
enum class EventKind { Format, Picture, Failure };

struct Event {
    EventKind kind;
    SequencePtr sequence;
    // Owned by the event until schro_decoder_wait or Clear frees it; null for other kinds.
    AVPacket* packet;   // a picture's sequence header and picture unit
    std::string failure; // why, for a failure
};

bool DecodedFormatFits(int format, int depth)
{
    switch (depth) {
    // At 8 bits the full-range variant of the 4:4:4 format is accepted too.
    case 8:  return format == AV_PIX_FMT_YUV444P || format == AV_PIX_FMT_YUVJ444P;
    case 10: return format == AV_PIX_FMT_YUV444P10;
    case 12: return format == AV_PIX_FMT_YUV444P12;
    default: return false;
    }
}

} // namespace

struct SchroDecoder {
    AVCodecContext* context = nullptr;
    AVFrame* decoded = nullptr;

    SequencePtr sequence;   // the last pushed, for the pictures after it
    SequencePtr reported;   // the last announced by a wait
    std::deque<Event> events;
    std::deque<SchroFrame*> outputs;   // null entries fail their picture
    std::deque<SchroFrame*> ready;
    // Set by schro_decoder_push_end_of_stream; it turns an empty event queue into
    // SCHRO_DECODER_EOS instead of a request for bits.
    bool ended = false;
    std::string error; // why the last failure reported failed

    ~SchroDecoder()
    {
        // Queued packets and frames go first, before the libav objects they were used with.
        Clear();
        av_frame_free(&decoded);
        avcodec_free_context(&context);
    }

    void Clear();
    void PushPicture(const unsigned char* unit, std::size_t length);
    // Empty when the picture is in out; otherwise why not.
    std::string Decode(const Event& event, SchroFrame* out);
    // Queued like any other event, so the failure is reported at its place in the stream, after
    // the events pushed before it.
    void Fail(std::string why) { events.push_back(Event{EventKind::Failure, nullptr, nullptr, std::move(why)}); }
};

void SchroDecoder::Clear()
{
    // Does not flush the codec; schro_decoder_reset does that as well.
    for (Event& e : events) av_packet_free(&e.packet);
    events.clear();
    for (SchroFrame* f : outputs) schro_frame_unref(f);
    outputs.clear();
    for (SchroFrame* f : ready) schro_frame_unref(f);
    ready.clear();
    sequence.reset();
    reported.reset();
    ended = false;
    error.clear();
}

// Every picture goes to libavcodec with its sequence header in front, as a
// stream of its own.
void SchroDecoder::PushPicture(const unsigned char* unit, std::size_t length)
{
    // An end-of-sequence unit also resets sequence, so pictures after it fail until a new header
    // arrives.
    if (!sequence) {
        Fail("the picture has no sequence header before it");
        return;
    }
    const std::size_t total = sequence->unit.size() + length;
    // av_new_packet takes an int size, so anything larger is refused as if memory had run out.
    AVPacket* packet = total <= INT32_MAX ? av_packet_alloc() : nullptr;
    if (!packet || av_new_packet(packet, static_cast<int>(total)) < 0) {
        av_packet_free(&packet);
        Fail("no memory for the picture's " + std::to_string(total) + " bytes");
        return;
    }
    // The header goes first, so libavcodec sees a complete stream of its own, and av_new_packet
    // pads the tail.
    std::memcpy(packet->data, sequence->unit.data(), sequence->unit.size());
    std::memcpy(packet->data + sequence->unit.size(), unit, length);
    // The event shares the sequence current at this moment, so a later header cannot change how
    // this picture is checked.
    events.push_back(Event{EventKind::Picture, sequence, packet, std::string()});
}

// Decodes the picture into out, which must fit the coded picture (see the
// header). The sequence header is checked before libavcodec sees it, so its
// allocation is bounded by the picture the caller asked for.
std::string SchroDecoder::Decode(const Event& event, SchroFrame* out)
{
    // The sequence that was current when the picture was pushed, not necessarily the decoder's
    // current one.
    const Sequence& seq = *event.sequence;
    const Size codedSize{seq.width, seq.height};
    const Size outSize{out->width, out->height};
    // 8-bit pictures need U8 outputs, and 10- or 12-bit pictures need S16 outputs.
    if (out->format != (seq.depth == 8 ? SCHRO_FRAME_FORMAT_U8_444 : SCHRO_FRAME_FORMAT_S16_444))
        return "the picture's " + std::to_string(seq.depth) + "-bit samples do not fit the output picture's " +
               std::to_string(schro_frame_format_bits(out->format)) + "-bit ones";
    // The output may match the coded size exactly, or be a size that CodedSize maps to the coded
    // size; in the second case the copy below crops the padding away.
    if (codedSize != outSize && codedSize != CodedSize(out->width, out->height))
        return "the picture is coded at " + SizeText(seq.width, seq.height) + ", the output picture is " +
               SizeText(out->width, out->height);

    MatchPool(context);
    int r = avcodec_send_packet(context, event.packet);
    if (r >= 0) r = avcodec_receive_frame(context, decoded);
    // EAGAIN means the frame has not come out yet. Sending null puts the decoder into draining so
    // it gives the frame up, and the flush lets it accept packets again.
    if (r == AVERROR(EAGAIN)) {
        // Drain a picture held back, then make the decoder take packets again.
        avcodec_send_packet(context, nullptr);
        r = avcodec_receive_frame(context, decoded);
        avcodec_flush_buffers(context);
    }
    if (r < 0) {
        // Flushing drops any half-decoded state so the next picture starts clean.
        avcodec_flush_buffers(context);
        return "the decoder refused the picture: " + AvWords(r);
    }

    // Rechecks the decoder's output against the header approved above before anything is copied
    // into out.
    const bool sized = decoded->width == seq.width && decoded->height == seq.height;
    const bool formed = DecodedFormatFits(decoded->format, seq.depth);
    std::string why;
    if (sized && formed) {
        const int bytesPerSample = schro_frame_format_bits(out->format) / 8;
        // Copies only the overlap, so coded padding beyond the output's width and height is never
        // written into it.
        const int rowBytes = std::min(out->width, decoded->width) * bytesPerSample;
        const int rows = std::min(out->height, decoded->height);
        for (int plane = 0; plane < 3; ++plane)
            av_image_copy_plane(static_cast<uint8_t*>(out->components[plane].data), out->components[plane].stride,
                                decoded->data[plane], decoded->linesize[plane], rowBytes, rows);
    } else {
        why = "the decoder gave a picture of " + SizeText(decoded->width, decoded->height) +
              (formed ? "" : " in another sample format") + " where its sequence header codes " +
              std::to_string(seq.depth) + "-bit samples at " + SizeText(seq.width, seq.height);
    }
    // Releases libav's picture so decoded can receive the next one.
    av_frame_unref(decoded);
    return why;
}

SchroDecoder* schro_decoder_new()
{
    const AVCodec* codec = avcodec_find_decoder_by_name("dirac");
    if (!codec) return nullptr;
    // The unique_ptr runs the destructor on every early return, which frees whatever context or
    // frame was already allocated.
    std::unique_ptr<SchroDecoder> decoder(new (std::nothrow) SchroDecoder);
    if (!decoder) return nullptr;
    decoder->context = avcodec_alloc_context3(codec);
    decoder->decoded = av_frame_alloc();
    if (!decoder->context || !decoder->decoded) return nullptr;
    decoder->context->thread_count = 1;
    if (avcodec_open2(decoder->context, codec, nullptr) < 0) return nullptr;
    SlicesOnPool(decoder->context);
    return decoder.release();
}

void schro_decoder_free(SchroDecoder* decoder)
{
    delete decoder;
}

void schro_decoder_reset(SchroDecoder* decoder)
{
    if (!decoder) return;
    decoder->Clear();
    avcodec_flush_buffers(decoder->context);
}

void schro_decoder_push(SchroDecoder* decoder, SchroBuffer* buffer)
{
    // The buffer is always consumed, even on early returns or with a null decoder.
    std::unique_ptr<SchroBuffer, void (*)(SchroBuffer*)> owned(buffer, schro_buffer_unref);
    if (!decoder || !buffer) return;
    const unsigned char* unit = buffer->data;
    if (!HasParsePrefix(unit, buffer->length)) {
        // A failed HasParsePrefix always leaves a problem text to report.
        decoder->Fail(schro_parse_unit_problem(unit, buffer->length));
        return;
    }
    const unsigned char code = unit[SCHRO_PARSE_CODE_OFFSET];
    // Handled before the length check, because an end-of-sequence unit's next offset of 0 would be
    // rejected there.
    if (code == SCHRO_PARSE_CODE_END_OF_SEQUENCE) {
        decoder->sequence.reset();
        return;
    }
    const std::size_t length = schro_parse_unit_length(unit, buffer->length);
    if (!length) {
        decoder->Fail(schro_parse_unit_problem(unit, buffer->length));
        return;
    }
    if (code == SCHRO_PARSE_CODE_SEQUENCE_HEADER) {
        std::string why;
        SequencePtr seq = ParseSequence(unit, length, decoder->context, &why);
        if (!seq) {
            decoder->Fail(std::move(why));
            return;
        }
        // A changed header queues a Format event. Either way the new header becomes current, so
        // later pictures use its exact bytes.
        if (!decoder->sequence || !decoder->sequence->SamePayload(*seq))
            decoder->events.push_back(Event{EventKind::Format, seq, nullptr, std::string()});
        decoder->sequence = seq;
    } else if (schro_parse_code_is_picture(code)) {
        decoder->PushPicture(unit, length);
    }
}

void schro_decoder_push_end_of_stream(SchroDecoder* decoder)
{
    if (decoder) decoder->ended = true;
}

SchroDecoderState schro_decoder_wait(SchroDecoder* decoder)
{
    if (!decoder) return SCHRO_DECODER_ERROR;
    // Finished pictures are reported before any further event is handled.
    if (!decoder->ready.empty()) return SCHRO_DECODER_OK;
    if (decoder->events.empty()) return decoder->ended ? SCHRO_DECODER_EOS : SCHRO_DECODER_NEED_BITS;

    // A copy, so the picture's packet pointer survives pop_front and is freed at the end of this
    // call.
    Event event = decoder->events.front();
    switch (event.kind) {
    case EventKind::Format:
        decoder->events.pop_front();
        decoder->reported = event.sequence;
        return SCHRO_DECODER_FIRST_ACCESS_UNIT;
    case EventKind::Failure:
        decoder->error = std::move(event.failure);
        decoder->events.pop_front();
        return SCHRO_DECODER_ERROR;
    case EventKind::Picture:
        break;
    }
    // The picture stays queued until schro_decoder_add_output_picture supplies an output.
    if (decoder->outputs.empty()) return SCHRO_DECODER_NEED_FRAME;

    decoder->events.pop_front();
    SchroFrame* out = decoder->outputs.front();
    decoder->outputs.pop_front();
    // A null output entry fails its picture without decoding it.
    const std::string why = out ? decoder->Decode(event, out) : "no output picture was given for the picture";
    av_packet_free(&event.packet);
    if (!why.empty()) {
        // The failed output is freed here, and the picture's packet is already gone.
        schro_frame_unref(out);
        decoder->error = why;
        return SCHRO_DECODER_ERROR;
    }
    decoder->ready.push_back(out);
    return SCHRO_DECODER_OK;
}

const char* schro_decoder_get_error(SchroDecoder* decoder)
{
    // The text stays valid until the next failure is reported or the decoder is reset or freed.
    return decoder ? decoder->error.c_str() : "";
}

SchroFrame* schro_decoder_pull(SchroDecoder* decoder)
{
    // Hands ownership of the frame to the caller.
    if (!decoder || decoder->ready.empty()) return nullptr;
    SchroFrame* frame = decoder->ready.front();
    decoder->ready.pop_front();
    return frame;
}

SchroVideoFormat* schro_decoder_get_video_format(SchroDecoder* decoder)
{
    // Describes the last header that a wait announced, not one still queued.
    if (!decoder || !decoder->reported) return nullptr;
    const Sequence& seq = *decoder->reported;
    // The caller frees the result with schro_video_format_free.
    auto* f = new (std::nothrow) SchroVideoFormat{};
    if (!f) return nullptr;
    f->width = seq.width;
    f->height = seq.height;
    f->chroma_format = SCHRO_CHROMA_444;
    f->interlaced = seq.interlaced;
    f->frame_rate_numerator = seq.frameRate.num;
    f->frame_rate_denominator = seq.frameRate.den;
    f->aspect_ratio_numerator = seq.aspectRatio.num;
    f->aspect_ratio_denominator = seq.aspectRatio.den;
    // Video range scales the 8-bit values. At 10 bits the shift is 2, giving 64, 876, 512 and 896,
    // and 64 + 876 = 940 maps back to depth 10 in DepthOfLumaRange. Full range at 10 bits gives 0,
    // 1023, 512 and 1023.
    const int shift = seq.depth - 8;
    if (seq.fullRange) {
        f->luma_offset = 0;
        f->luma_excursion = (1 << seq.depth) - 1;
        f->chroma_offset = 1 << (seq.depth - 1);
        f->chroma_excursion = (1 << seq.depth) - 1;
    } else {
        f->luma_offset = 16 << shift;
        f->luma_excursion = 219 << shift;
        f->chroma_offset = 128 << shift;
        f->chroma_excursion = 224 << shift;
    }
    return f;
}

void schro_decoder_add_output_picture(SchroDecoder* decoder, SchroFrame* frame)
{
    // Takes ownership in both cases. A null frame is queued and fails the picture it is matched
    // to.
    if (decoder) decoder->outputs.push_back(frame);
    else schro_frame_unref(frame);
}

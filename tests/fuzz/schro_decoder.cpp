// The Dirac stand-in's decoder alone, beyond what the codec asks of it:
// every picture of a stream, output pictures of other sizes and formats,
// and pictures given no output. The first 3 bytes choose the output
// pictures: width and height (1 to 256), then bit 0 for 16-bit samples and
// bit 1 for giving every other picture none. The rest is cut into parse
// units; bytes that hold none are pushed as one last buffer.
#include <memory>

#include "FuzzSupport.h"
#include "platform/Schro.h"

namespace {

void ReadPlanes(const SchroFrame& Frame)
{
    unsigned Sum = 0;
    const int Bytes = schro_frame_format_bits(Frame.format) / 8;
    for (const SchroFrameData& Plane : Frame.components)
        for (int Y = 0; Y < Plane.height; ++Y)
            for (int X = 0; X < Plane.width * Bytes; ++X)
                Sum += static_cast<const unsigned char*>(Plane.data)[std::size_t(Y) * Plane.stride + X];
    fuzz::Sink = Sum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    schro_init();
    // libavcodec's messages go to standard error.
    schro_debug_set_level(SCHRO_LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Settings Bytes(Data, Size, 3);
    const int Width = 1 + Bytes.Next();
    const int Height = 1 + Bytes.Next();
    const uint8_t Flags = Bytes.Next();
    const SchroFrameFormat Format = Flags & 1 ? SCHRO_FRAME_FORMAT_S16_444 : SCHRO_FRAME_FORMAT_U8_444;

    std::unique_ptr<SchroDecoder, void (*)(SchroDecoder*)> Decoder(schro_decoder_new(), schro_decoder_free);
    if (!Decoder) return 0;
    vevido::DataChunkPtr Chunk = Bytes.Chunk();
    unsigned char* Units = Chunk->Data;
    std::size_t At = 0;
    while (At < Chunk->Size) {
        std::size_t Length = schro_parse_unit_length(Units + At, Chunk->Size - At);
        if (!Length) Length = Chunk->Size - At;
        schro_decoder_push(Decoder.get(), schro_buffer_new_with_data(Units + At, Length));
        At += Length;
    }
    schro_decoder_push_end_of_stream(Decoder.get());

    bool GiveNone = false;
    for (int Step = 0; Step < 64; ++Step) {
        const SchroDecoderState State = schro_decoder_wait(Decoder.get());
        if (State == SCHRO_DECODER_OK) {
            SchroFrame* Picture = schro_decoder_pull(Decoder.get());
            if (Picture) ReadPlanes(*Picture);
            schro_frame_unref(Picture);
        } else if (State == SCHRO_DECODER_FIRST_ACCESS_UNIT) {
            schro_video_format_free(schro_decoder_get_video_format(Decoder.get()));
        } else if (State == SCHRO_DECODER_NEED_FRAME) {
            GiveNone = (Flags & 2) && !GiveNone;
            schro_decoder_add_output_picture(Decoder.get(),
                                             GiveNone ? nullptr : schro_frame_new_and_alloc(Format, Width, Height));
        } else if (State != SCHRO_DECODER_ERROR) {
            break;
        }
    }
    schro_decoder_reset(Decoder.get());
    return 0;
}

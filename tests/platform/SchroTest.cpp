/*
 * Exercises the Dirac encoder and decoder API of platform/Schro.h through the driver helpers:
 * lossless and quality round trips, the parse units each compressed picture yields, refused
 * settings, formats and frames, the sequence header the decoder reads back, damaged or mismatched
 * input, the frame, buffer and parse-unit helpers, how debug levels map onto libavutil logging,
 * and where slice work runs. Most tests build an encoder with NewEncoder, compress with Compress
 * or PullChunk, and decode with Decompress. Decompress resets the decoder first, so one decoder
 * object serves chunk after chunk. Helpers in the anonymous namespaces split chunks into units,
 * read back the stored format, capture log messages and count the process's threads.
 */
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <IlmThreadPool.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/Schro.h"
#include "tests/platform/SchroDriver.h"

using namespace schrotest;

namespace {

// Damaged input makes libavcodec report errors; a passing test prints nothing.
class QuietLibrary : public ::testing::Environment {
public:
    // Silences the library's logging for the whole run; the debug test raises the level and sets
    // it back to NONE when it is done.
    void SetUp() override { schro_debug_set_level(SCHRO_LEVEL_NONE); }
};
// Registering during static initialisation puts the environment in place before the tests run;
// gtest owns and deletes it, and the pointer is kept only so the call runs.
const auto* const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLibrary);

uint32_t BE32(const unsigned char* p)
{
    // Big-endian read of four bytes, the byte order of the parse offsets; for example, 00 00 01 2C
    // reads as 300.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One parse unit found in a chunk: its parse code byte, where it starts, and the length its own
// next parse offset gives it.
struct Unit {
    unsigned char code;
    size_t offset;
    size_t length;
};

// The units of a chunk by their own next parse offsets.
std::vector<Unit> Units(const Bytes& chunk)
{
    std::vector<Unit> units;
    size_t at = 0;
    // The walk stops at the first position schro_parse_unit_length rejects, which is also the end
    // of the bytes, so a damaged unit ends the list early.
    while (size_t length = schro_parse_unit_length(chunk.data() + at, chunk.size() - at)) {
        units.push_back(Unit{chunk[at + SCHRO_PARSE_CODE_OFFSET], at, length});
        at += length;
    }
    // A walk that stopped short leaves at below the size; the test goes on with the units found so
    // far.
    EXPECT_EQ(at, chunk.size()) << "bytes after the last whole unit";
    return units;
}

// Decodes only as far as the first wait, which must report the first access unit, and hands back
// the format read from the sequence header; the deleter frees it.
std::unique_ptr<SchroVideoFormat, void (*)(SchroVideoFormat*)> DecodedFormat(Bytes& chunk)
{
    DecoderPtr d(schro_decoder_new());
    schro_decoder_reset(d.get());
    PushUnits(d.get(), chunk);
    schro_decoder_push_end_of_stream(d.get());
    // The sequence header is the chunk's first unit, so the format is known before any picture is
    // asked for.
    EXPECT_EQ(schro_decoder_wait(d.get()), SCHRO_DECODER_FIRST_ACCESS_UNIT);
    return {schro_decoder_get_video_format(d.get()), schro_video_format_free};
}

} // namespace

// --- Round trips ------------------------------------------------------------

struct LosslessCase {
    // The size pushed, then the size the stored sequence header reports. For example, 20x10 is
    // stored as 32x17 and 31x90 as 32x90, while 64x48 and 33x17 are stored as given.
    int width, height, depth;
    bool rgb;
    int codedWidth, codedHeight;   // padded below one slice and at 16 rows or fewer
};

class SchroLossless : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(SchroLossless, RoundTripIsExactAndCroppedToTheFrame)
{
    const LosslessCase c = GetParam();
    // Coding is aggregate-initialised in field order, so quality stays at -1 (lossless) and the
    // rate at 25/1.
    const Coding s{c.width, c.height, c.depth, c.rgb};
    EncoderPtr e = NewEncoder(s);
    ASSERT_TRUE(e);
    DecoderPtr d(schro_decoder_new());
    ASSERT_TRUE(d);
    // A depth above 8 picks 16-bit samples, so the 10- and 12-bit cases use S16 frames.
    const SchroFrameFormat format = FormatOfDepth(c.depth);

    // Full-range noise is the worst case for the bit budget; the same decoder
    // takes one chunk after another.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        // Seeds 1 and 2 give noise and seed 3 the natural picture.
        Picture in = seed == 3 ? Natural(c.width, c.height, c.depth, seed) : Noise(c.width, c.height, c.depth, seed);
        Bytes chunk = Compress(e.get(), in, format);
        ASSERT_FALSE(chunk.empty());
        // The output picture is allocated at the pushed width x height, not at the coded size the
        // header stores, so decoding must crop.
        FramePtr out = Decompress(d.get(), chunk, c.width, c.height, format);
        ASSERT_TRUE(out) << "frame " << seed;
        EXPECT_EQ(out->format, format);
        // Exact equality of every sample in all three planes; any lossy step or a wrong crop fails
        // here.
        EXPECT_TRUE(ReadFrame(*out) == in) << "frame " << seed << " not exact";

        if (seed == 1) {
            // Reads back the coded size the sequence header stores, which can exceed the frame
            // size by padding.
            auto f = DecodedFormat(chunk);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->width, c.codedWidth);
            EXPECT_EQ(f->height, c.codedHeight);
        }
    }
}

// Each case gives the frame size, depth, range and the coded size expected in the header. In these
// cases a width under 32 is stored as 32 and a height of 16 or fewer as 17; other sizes are kept.
INSTANTIATE_TEST_SUITE_P(Sizes, SchroLossless, ::testing::Values(
    LosslessCase{64, 48, 8, true, 64, 48},
    LosslessCase{33, 17, 8, true, 33, 17},
    LosslessCase{32, 17, 8, true, 32, 17},
    LosslessCase{20, 10, 8, true, 32, 17},
    LosslessCase{1, 1, 8, true, 32, 17},
    LosslessCase{64, 16, 8, true, 64, 17},    // one slice tall: decodes wrongly unpadded
    LosslessCase{31, 90, 8, true, 32, 90},
    LosslessCase{64, 48, 10, true, 64, 48},
    LosslessCase{33, 17, 12, true, 33, 17},
    LosslessCase{20, 10, 12, true, 32, 17},
    LosslessCase{64, 48, 8, false, 64, 48},
    LosslessCase{7, 5, 8, false, 32, 17}));

// For each size, six encoders of rising quality code the same natural picture through one decoder.
// PSNR must stay at 33 dB or above, must never fall, and the chunk must never shrink as quality
// rises; the best quality must reach 45 dB.
TEST(SchroQuality, PsnrRisesWithQualityAndStaysAboveTheFloor)
{
    // Two-slice pictures and pictures of part slices are where too small a
    // budget first decodes to garbage.
    const std::pair<int, int> sizes[] = {{128, 96}, {32, 31}, {33, 17}, {20, 10}};
    DecoderPtr d(schro_decoder_new());
    for (auto [w, h] : sizes) {
        const Picture in = Natural(w, h, 8, 7);
        // Zero is below any PSNR, so the first quality always passes the rising check.
        double lastPsnr = 0;
        size_t lastSize = 0;
        for (double q : {0.0, 1.0, 2.5, 5.0, 8.0, 10.0}) {
            const std::string what = std::to_string(w) + "x" + std::to_string(h) + " quality " + std::to_string(q);
            // A fresh encoder for each quality, since settings are taken only before start.
            EncoderPtr e = NewEncoder(Coding{w, h, 8, true, q});
            Bytes chunk = Compress(e.get(), in, SCHRO_FRAME_FORMAT_U8_444);
            FramePtr out = Decompress(d.get(), chunk, w, h, SCHRO_FRAME_FORMAT_U8_444);
            ASSERT_TRUE(out) << what;
            // Psnr uses the 8-bit peak of 255; identical pictures give infinity, which still
            // passes the later comparisons.
            const double psnr = Psnr(in, ReadFrame(*out), 8);
            EXPECT_GE(psnr, 33) << what << ": the budget never drops below 5 bits per pixel of whole slices";
            EXPECT_GE(psnr, lastPsnr) << what;
            EXPECT_GE(chunk.size(), lastSize) << what;
            lastPsnr = psnr;
            lastSize = chunk.size();
        }
        EXPECT_GE(lastPsnr, 45) << w << "x" << h;
    }

    // The budget is what the chunk holds: (5 + 2 q) bits per pixel.
    const Picture in = Noise(128, 96, 8, 3);
    // Noise leaves the coder nothing to save, so the chunk should fill the budget: quality 0 gives
    // 128*96*5/8 = 7680 bytes and quality 5 gives 128*96*15/8 = 23040 bytes.
    for (double q : {0.0, 5.0}) {
        EncoderPtr e = NewEncoder(Coding{128, 96, 8, true, q});
        const size_t budget = size_t(128 * 96 * (5 + 2 * q) / 8);
        const size_t size = Compress(e.get(), in, SCHRO_FRAME_FORMAT_U8_444).size();
        // 64 bytes of slack above the budget allow for the headers; at quality 0 the size must
        // fall between 6912 and 7744.
        EXPECT_LE(size, budget + 64) << q;
        EXPECT_GE(size, budget * 9 / 10) << q;
    }
}

// --- Parse units --------------------------------------------------------------

TEST(SchroEncoder, EachPictureComesAsSequenceHeaderAuxDataAndPictureUnits)
{
    const int w = 40, h = 24;
    EncoderPtr e = NewEncoder(Coding{w, h});
    DecoderPtr d(schro_decoder_new());
    std::vector<Picture> pictures;
    size_t lastLength = 0;
    // Three pictures on one encoder: each compress must give its own sequence header, auxiliary
    // data and picture unit, in that order.
    for (unsigned i = 0; i < 3; ++i) {
        pictures.push_back(Natural(w, h, 8, 10 + i));
        schro_encoder_push_frame(e.get(), MakeFrame(pictures.back(), SCHRO_FRAME_FORMAT_U8_444).release());
        std::vector<unsigned char> codes;
        // codes records every unit pulled, including any PullChunk would drop, so a count of three
        // shows no other unit came out.
        Bytes chunk = PullChunk(e.get(), &codes);
        ASSERT_EQ(codes.size(), 3u);
        EXPECT_EQ(codes[0], SCHRO_PARSE_CODE_SEQUENCE_HEADER);
        EXPECT_EQ(codes[1], SCHRO_PARSE_CODE_AUXILIARY_DATA);
        EXPECT_TRUE(schro_parse_code_is_picture(codes[2]));

        std::vector<Unit> units = Units(chunk);
        ASSERT_EQ(units.size(), 3u);
        for (size_t u = 0; u < units.size(); ++u) {
            EXPECT_EQ(units[u].code, codes[u]);
            // Bytes 5 to 8 of a parse header hold the next parse offset, which must equal the
            // unit's length as the walk found it.
            EXPECT_EQ(BE32(&chunk[units[u].offset + 5]), units[u].length);
            if (u) {
                // Bytes 9 to 12 hold the previous parse offset: the length of the unit before it
                // in the same chunk. The first unit's is not checked.
                EXPECT_EQ(BE32(&chunk[units[u].offset + 9]), units[u - 1].length) << "previous parse offset";
            }
        }
        // Kept for the end-of-sequence unit, whose previous offset must point back over the last
        // picture unit.
        lastLength = units.back().length;
        // Nothing is held back: the next wait finds the stream drained.
        EXPECT_EQ(schro_encoder_wait(e.get()), SCHRO_STATE_END_OF_STREAM);

        // Each chunk decodes alone after a reset, so each must carry everything a decode needs.
        FramePtr out = Decompress(d.get(), chunk, w, h, SCHRO_FRAME_FORMAT_U8_444);
        ASSERT_TRUE(out);
        EXPECT_TRUE(ReadFrame(*out) == pictures.back());
    }

    // One end-of-sequence unit closes the stream; the codec's loop drops it.
    schro_encoder_end_of_stream(e.get());
    // Called twice, yet only one unit follows: the second call adds nothing.
    schro_encoder_end_of_stream(e.get());
    ASSERT_EQ(schro_encoder_wait(e.get()), SCHRO_STATE_HAVE_BUFFER);
    SchroBuffer* eos = schro_encoder_pull(e.get());
    ASSERT_TRUE(eos);
    // The end-of-sequence unit is a bare parse header with no payload.
    ASSERT_EQ(eos->length, SCHRO_PARSE_HEADER_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(eos->data), 4), "BBCD");
    EXPECT_EQ(eos->data[SCHRO_PARSE_CODE_OFFSET], SCHRO_PARSE_CODE_END_OF_SEQUENCE);
    // Next parse offset 0 marks the last unit; schro_parse_unit_length gives 0 for such a unit, as
    // the parse-unit test shows.
    EXPECT_EQ(BE32(eos->data + 5), 0u);
    EXPECT_EQ(BE32(eos->data + 9), lastLength);
    schro_buffer_unref(eos);
    // Once drained, the encoder reports end of stream, pull gives nullptr and PullChunk returns
    // empty.
    EXPECT_EQ(schro_encoder_wait(e.get()), SCHRO_STATE_END_OF_STREAM);
    EXPECT_EQ(schro_encoder_pull(e.get()), nullptr);
    EXPECT_TRUE(PullChunk(e.get()).empty());
}

TEST(SchroEncoder, FramesItCannotCodeFailOnceAndLeaveTheStreamUsable)
{
    const int w = 40, h = 24;
    const Picture good = Natural(w, h, 8, 1);
    // An unusable frame is reported by one ERROR wait with nothing to pull; the next wait is
    // END_OF_STREAM, not a repeated error.
    auto expectOneError = [](SchroEncoder* e, const char* what) {
        EXPECT_EQ(schro_encoder_wait(e), SCHRO_STATE_ERROR) << what;
        EXPECT_EQ(schro_encoder_pull(e), nullptr) << what;
        EXPECT_EQ(schro_encoder_wait(e), SCHRO_STATE_END_OF_STREAM) << what;
    };

    EncoderPtr e = NewEncoder(Coding{w, h});
    // A frame one column wider than the 40x24 format.
    schro_encoder_push_frame(e.get(), MakeFrame(Natural(w + 1, h, 8, 1), SCHRO_FRAME_FORMAT_U8_444).release());
    expectOneError(e.get(), "frame wider than the format");
    schro_encoder_push_frame(e.get(), MakeFrame(good, SCHRO_FRAME_FORMAT_S16_444).release());
    expectOneError(e.get(), "16-bit frame for 8-bit coding");
    // A null frame is reported like any other bad frame.
    schro_encoder_push_frame(e.get(), nullptr);
    expectOneError(e.get(), "no frame");
    // The same encoder still codes a good frame after three failures.
    EXPECT_FALSE(Compress(e.get(), good, SCHRO_FRAME_FORMAT_U8_444).empty());
    schro_encoder_end_of_stream(e.get());
    // Takes the end-of-sequence unit out, so the frame pushed next meets a finished stream.
    schro_buffer_unref(schro_encoder_pull(e.get()));
    schro_encoder_push_frame(e.get(), MakeFrame(good, SCHRO_FRAME_FORMAT_U8_444).release());
    expectOneError(e.get(), "frame after the end of the stream");

    // A 10-bit encoder takes only 16-bit frames, as FormatOfDepth chooses.
    EncoderPtr ten = NewEncoder(Coding{w, h, 10});
    schro_encoder_push_frame(ten.get(), MakeFrame(good, SCHRO_FRAME_FORMAT_U8_444).release());
    expectOneError(ten.get(), "8-bit frame for 10-bit coding");
}

TEST(SchroEncoder, FormatsItCannotCodeFailToStart)
{
    struct Case {
        const char* what;
        void (*change)(SchroVideoFormat&);
    };
    // Each case changes one field of an otherwise valid 40x24 format, set up without NewEncoder so
    // no other setting is involved.
    const Case cases[] = {
        {"interlaced", [](SchroVideoFormat& f) { f.interlaced = 1; }},
        {"no frame rate", [](SchroVideoFormat& f) { f.frame_rate_denominator = 0; }},
        {"zero width", [](SchroVideoFormat& f) { f.width = 0; }},
        {"negative height", [](SchroVideoFormat& f) { f.height = -4; }},
        {"16-bit luma range", [](SchroVideoFormat& f) { f.luma_excursion = 65535; }},
        {"no luma range", [](SchroVideoFormat& f) { f.luma_excursion = 0; }},
        {"not 4:4:4", [](SchroVideoFormat& f) { f.chroma_format = SCHRO_CHROMA_420; }},
    };
    for (const Case& c : cases) {
        EncoderPtr e(schro_encoder_new());
        SchroVideoFormat* f = schro_encoder_get_video_format(e.get());
        f->width = 40;
        f->height = 24;
        c.change(*f);
        schro_encoder_set_video_format(e.get(), f);
        // start returns 0 for a format it cannot code. The encoder still takes calls, and the
        // first frame pushed gets one ERROR wait before end of stream.
        EXPECT_EQ(schro_encoder_start(e.get()), 0) << c.what;
        schro_encoder_push_frame(e.get(), schro_frame_new_and_alloc(SCHRO_FRAME_FORMAT_U8_444, 40, 24));
        EXPECT_EQ(schro_encoder_wait(e.get()), SCHRO_STATE_ERROR) << c.what;
        EXPECT_EQ(schro_encoder_wait(e.get()), SCHRO_STATE_END_OF_STREAM) << c.what;
    }
}

TEST(SchroEncoder, SettingsTakeOnlyWhatCanBeCodedAndOnlyBeforeStart)
{
    EncoderPtr e(schro_encoder_new());
    struct Case {
        const char* name;
        double value;
        int taken;
    };
    // Each setting with a value and the 0 or 1 set_double must return: gop_structure takes only
    // intra-only, rate_control only lossless or constant quality, quality any number but NaN, and
    // bitrate is not taken at all.
    const Case cases[] = {
        {"gop_structure", SCHRO_ENCODER_GOP_INTRA_ONLY, 1},
        {"gop_structure", 0, 0},
        {"rate_control", SCHRO_ENCODER_RATE_CONTROL_LOSSLESS, 1},
        {"rate_control", SCHRO_ENCODER_RATE_CONTROL_CONSTANT_QUALITY, 1},
        {"rate_control", 4, 0},
        {"quality", 8.0, 1},
        {"quality", 250.0, 1},   // clamped to 10
        {"quality", NAN, 0},
        {"bitrate", 1e6, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(schro_encoder_setting_set_double(e.get(), c.name, c.value), c.taken) << c.name << " " << c.value;
    // A null name returns 0.
    EXPECT_EQ(schro_encoder_setting_set_double(e.get(), nullptr, 1), 0);

    SchroVideoFormat* f = schro_encoder_get_video_format(e.get());
    f->width = 40;
    f->height = 24;
    schro_encoder_set_video_format(e.get(), f);
    // A second start returns 1 again. After start the encoder refuses settings and ignores a new
    // video format, so the stored width stays 40.
    ASSERT_EQ(schro_encoder_start(e.get()), 1);
    EXPECT_EQ(schro_encoder_start(e.get()), 1);
    EXPECT_EQ(schro_encoder_setting_set_double(e.get(), "quality", 1.0), 0);
    SchroVideoFormat other = *f;
    other.width = 80;
    schro_encoder_set_video_format(e.get(), &other);
    EXPECT_EQ(schro_encoder_get_video_format(e.get())->width, 40);
}

// --- Video formats ------------------------------------------------------------

TEST(SchroFormat, DecoderReportsTheStoredSequenceHeader)
{
    // Each case codes one natural picture and reads back the header's size, chroma format, scan,
    // rate, aspect ratio and signal range.
    struct Case {
        const char* what;
        Coding setup;
        int lumaOffset, lumaExcursion, chromaOffset, chromaExcursion;
    };
    // Full range is stored as libavcodec's 8-bit full-range preset (chroma
    // offset 128, not the 0 asked for RGB); at 10 and 12 bits it stores the
    // video range whatever was asked.
    const Case cases[] = {
        {"8-bit RGB", Coding{64, 48, 8, true, -1, 30000, 1001}, 0, 255, 128, 255},
        {"8-bit Y'CbCr", Coding{64, 48, 8, false, -1, 25, 1}, 16, 219, 128, 224},
        {"10-bit RGB", Coding{64, 48, 10, true, -1, 24, 1}, 64, 876, 512, 896},
        {"12-bit RGB", Coding{33, 17, 12, true, 5.0, 50, 1}, 256, 3504, 2048, 3584},
    };
    for (const Case& c : cases) {
        EncoderPtr e = NewEncoder(c.setup);
        const Picture in = Natural(c.setup.width, c.setup.height, c.setup.depth, 3);
        Bytes chunk = Compress(e.get(), in, FormatOfDepth(c.setup.depth));
        // Only lossless cases are checked for exact samples; the 12-bit case codes at quality 5.
        if (c.setup.quality < 0) {
            DecoderPtr d(schro_decoder_new());
            FramePtr out = Decompress(d.get(), chunk, c.setup.width, c.setup.height, FormatOfDepth(c.setup.depth));
            EXPECT_TRUE(out && ReadFrame(*out) == in) << c.what << ": stored range or rate changes no sample";
        }
        auto f = DecodedFormat(chunk);
        ASSERT_TRUE(f) << c.what;
        EXPECT_EQ(f->width, c.setup.width) << c.what;
        EXPECT_EQ(f->height, c.setup.height) << c.what;
        EXPECT_EQ(f->chroma_format, SCHRO_CHROMA_444) << c.what;
        EXPECT_EQ(f->interlaced, 0) << c.what;
        EXPECT_EQ(f->frame_rate_numerator, c.setup.rateNum) << c.what;
        EXPECT_EQ(f->frame_rate_denominator, c.setup.rateDen) << c.what;
        EXPECT_EQ(f->aspect_ratio_numerator, 1) << c.what;
        EXPECT_EQ(f->aspect_ratio_denominator, 1) << c.what;
        // The expected ranges come from the table, not from the Coding's rgb flag, since the
        // stored range can differ from the one asked for.
        EXPECT_EQ(f->luma_offset, c.lumaOffset) << c.what;
        EXPECT_EQ(f->luma_excursion, c.lumaExcursion) << c.what;
        EXPECT_EQ(f->chroma_offset, c.chromaOffset) << c.what;
        EXPECT_EQ(f->chroma_excursion, c.chromaExcursion) << c.what;
    }
}

TEST(SchroFormat, StandardVideoRangeIsTheEightBitOne)
{
    // f starts zeroed, so every value checked comes from the call; these are the values NewEncoder
    // relies on for non-RGB coding.
    SchroVideoFormat f{};
    schro_video_format_set_std_signal_range(&f, SCHRO_SIGNAL_RANGE_8BIT_VIDEO);
    EXPECT_EQ(f.luma_offset, 16);
    EXPECT_EQ(f.luma_excursion, 219);
    EXPECT_EQ(f.chroma_offset, 128);
    EXPECT_EQ(f.chroma_excursion, 224);
}

// --- Decoding what is damaged or does not fit -------------------------------------

class SchroDamage : public ::testing::Test {
protected:
    // 64x48 is coded at its own size, as the lossless table shows, so the output-size messages can
    // name it exactly.
    static constexpr int W = 64, H = 48;

    void SetUp() override
    {
        // Every test of the fixture starts from one lossless chunk of three units, the picture it
        // holds, and a fresh decoder.
        EncoderPtr e = NewEncoder(Coding{W, H});
        picture = Natural(W, H, 8, 5);
        chunk = Compress(e.get(), picture, SCHRO_FRAME_FORMAT_U8_444);
        units = Units(chunk);
        ASSERT_EQ(units.size(), 3u);
        decoder.reset(schro_decoder_new());
    }

    // Decodes bytes and requires the loop to end; true when a frame came.
    bool Decodes(Bytes bytes, const std::string& what)
    {
        bool hung = false;
        // bytes is a copy because Decompress takes a non-const reference; a hung decode fails the
        // test and returns false, since f is then null.
        FramePtr f = Decompress(decoder.get(), bytes, W, H, SCHRO_FRAME_FORMAT_U8_444, &hung);
        EXPECT_FALSE(hung) << what;
        return f != nullptr;
    }

    // The decoder is still good for the next chunk.
    void ExpectStillDecodes(const std::string& what)
    {
        // Decodes the intact chunk; Decompress resets first, so a good frame here shows no earlier
        // failure was carried over.
        FramePtr f = Decompress(decoder.get(), chunk, W, H, SCHRO_FRAME_FORMAT_U8_444);
        ASSERT_TRUE(f) << "after " << what;
        EXPECT_TRUE(ReadFrame(*f) == picture) << "after " << what;
    }

    // Bytes [from, to) of the intact chunk.
    Bytes Part(size_t from, size_t to) const { return Bytes(chunk.begin() + from, chunk.begin() + to); }

    Picture picture;
    Bytes chunk;
    std::vector<Unit> units;
    DecoderPtr decoder;
};

TEST_F(SchroDamage, BrokenChunksGiveNoFrame)
{
    const Unit& seq = units[0];
    const Unit& pic = units[2];
    struct Case {
        std::string what;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"sequence header alone", Part(0, seq.length)},
        {"picture without sequence header", Part(pic.offset, chunk.size())},
        {"garbage", Bytes(1000, 0x5a)},
    };
    // 12 bytes is one short of a parse header. Half the sequence header, 20 bytes into the picture
    // unit and one byte short of the whole chunk each leave the last unit incomplete, so no
    // picture unit reaches the decoder.
    for (size_t cut : {size_t(12), seq.length / 2, pic.offset + 20, chunk.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), Part(0, cut)});

    // The picture unit's own length made too short, so the walk splits it.
    Bytes shortPicture = chunk;
    // Byte 8 of the header is the low byte of the next parse offset. Taking 40 from it makes the
    // picture unit claim 40 fewer bytes, so the walk pushes a cut picture and then looks for a
    // unit inside the picture's data.
    shortPicture[pic.offset + 8] = static_cast<unsigned char>(shortPicture[pic.offset + 8] - 40);
    cases.push_back({"picture length short", shortPicture});

    for (Case& c : cases) {
        // Every case must end without a frame and without hanging, and the decoder must then
        // decode the intact chunk.
        EXPECT_FALSE(Decodes(c.bytes, c.what)) << c.what;
        ExpectStillDecodes(c.what);
    }
}

// A failure a wait reports says why: what the pushed bytes lack, or the
// decoder's refusal.
TEST_F(SchroDamage, FailuresSayWhy)
{
    const Unit& pic = units[2];
    Bytes refused = chunk;
    // Eight 0xFF bytes written 4 bytes past the picture unit's parse header: the units still walk,
    // but libavcodec refuses the picture and its reason follows the colon in the error.
    std::fill_n(refused.begin() + std::ptrdiff_t(pic.offset + SCHRO_PARSE_HEADER_SIZE + 4), 8, 0xFF);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    Case cases[] = {
        {"picture without sequence header", Part(pic.offset, chunk.size()),
         "the picture has no sequence header before it"},
        {"picture header overwritten", refused,
         "the decoder refused the picture: Invalid data found when processing input"},
    };
    for (Case& c : cases) {
        EXPECT_FALSE(Decodes(c.bytes, c.what));
        EXPECT_STREQ(schro_decoder_get_error(decoder.get()), c.error) << c.what;
        ExpectStillDecodes(c.what);
    }

    // Bytes pushed that are no unit.
    Bytes garbage(100, 0x5a);
    schro_decoder_reset(decoder.get());
    // A raw push skips PushUnits, so the decoder itself meets bytes with no parse unit at their
    // start and fails on the first wait.
    schro_decoder_push(decoder.get(), schro_buffer_new_with_data(garbage.data(), garbage.size()));
    schro_decoder_push_end_of_stream(decoder.get());
    EXPECT_EQ(schro_decoder_wait(decoder.get()), SCHRO_DECODER_ERROR);
    EXPECT_STREQ(schro_decoder_get_error(decoder.get()), "no parse unit starts there");
}

TEST_F(SchroDamage, ChangedBytesAnywhereNeverHangOrCrash)
{
    // Under the sanitizers this also shows the decoder reads nothing it
    // should not, whatever the bytes say.
    for (size_t at = 0; at < chunk.size(); at += at < 64 ? 1 : 37) {
        // Every byte of the first 64 is changed, then one byte every 37 (64, 101, 138 and so on);
        // each has its lowest bit, its top bit and all its bits flipped.
        for (unsigned char mask : {0x01, 0x80, 0xff}) {
            Bytes changed = chunk;
            changed[at] ^= mask;
            // Whether a frame comes is not checked; Decodes fails the test only on a hang.
            Decodes(changed, "byte " + std::to_string(at));
        }
    }
    ExpectStillDecodes("changed bytes");
}

// A sequence header that ends where the caller's memory ends, an
// unreadable page after it, is read within it: libavcodec's bit reader reads
// ahead of what it is given. A header the encoder wrote, and one a fuzzer
// found (it crashed the decoder where its input ended at a page's end).
TEST_F(SchroDamage, ASequenceHeaderEndingWithTheMemoryIsReadWithinIt)
{
    const Bytes written = Part(0, units[0].length);
    const Bytes found = {'B', 'B', 'C', 'D', 0x00, 0x00, 0x00, 0x00, 0x17, 0x00, 0x02, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x87, 0x00};
    // Two pages with the second made unreadable: the last byte of the first page is the last byte
    // that can be read, and a read one byte further faults.
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    unsigned char* end = static_cast<unsigned char*>(pages) + page;
    ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
    for (const Bytes* unit : {&written, &found}) {
        // Each unit must be exactly one whole parse unit, so its end is the end of what the
        // decoder is given.
        ASSERT_EQ(schro_parse_unit_length(unit->data(), unit->size()), unit->size());
        // Copied so its last byte sits at the page boundary.
        unsigned char* at = end - unit->size();
        std::copy(unit->begin(), unit->end(), at);
        DecoderPtr reader(schro_decoder_new());
        schro_decoder_push(reader.get(), schro_buffer_new_with_data(at, unit->size()));
        schro_decoder_push_end_of_stream(reader.get());
        // Up to eight waits until end of stream. What the waits return is not checked; the test
        // needs only that they finish without reading past the page.
        for (int step = 0; step < 8 && schro_decoder_wait(reader.get()) != SCHRO_DECODER_EOS; ++step) {
        }
    }
    // Unmapped only after both readers are destroyed, each at the end of its loop pass.
    munmap(pages, 2 * page);
    ExpectStillDecodes("a header at the memory's end");
}

// Each failure says why.
TEST_F(SchroDamage, OutputPictureThatDoesNotFitGivesNoFrame)
{
    struct Case {
        const char* what;
        int width, height;
        SchroFrameFormat format;
        const char* error;
    };
    // The coded picture is 64x48 with 8-bit samples; an output picture of another size, or with
    // 16-bit samples, fails with a message naming both.
    const Case cases[] = {
        {"narrower", W - 1, H, SCHRO_FRAME_FORMAT_U8_444, "the picture is coded at 64x48, the output picture is 63x48"},
        {"taller", W, H + 1, SCHRO_FRAME_FORMAT_U8_444, "the picture is coded at 64x48, the output picture is 64x49"},
        {"tiny", 8, 8, SCHRO_FRAME_FORMAT_U8_444, "the picture is coded at 64x48, the output picture is 8x8"},
        {"16-bit", W, H, SCHRO_FRAME_FORMAT_S16_444,
         "the picture's 8-bit samples do not fit the output picture's 16-bit ones"},
    };
    for (const Case& c : cases) {
        bool hung = false;
        EXPECT_FALSE(Decompress(decoder.get(), chunk, c.width, c.height, c.format, &hung)) << c.what;
        EXPECT_FALSE(hung) << c.what;
        // The message can still be read after Decompress returns, until the next reset.
        EXPECT_STREQ(schro_decoder_get_error(decoder.get()), c.error);
    }
    schro_decoder_reset(decoder.get());
    EXPECT_STREQ(schro_decoder_get_error(decoder.get()), "") << "a reset forgets the failure";

    // No output picture at all: the waiting picture fails.
    schro_decoder_reset(decoder.get());
    PushUnits(decoder.get(), chunk);
    schro_decoder_push_end_of_stream(decoder.get());
    // A manual loop: the first wait reads the sequence header and the second asks for an output
    // picture.
    EXPECT_EQ(schro_decoder_wait(decoder.get()), SCHRO_DECODER_FIRST_ACCESS_UNIT);
    EXPECT_EQ(schro_decoder_wait(decoder.get()), SCHRO_DECODER_NEED_FRAME);
    // nullptr in place of an output picture makes the next wait fail, and the one after it reports
    // end of stream.
    schro_decoder_add_output_picture(decoder.get(), nullptr);
    EXPECT_EQ(schro_decoder_wait(decoder.get()), SCHRO_DECODER_ERROR);
    EXPECT_STREQ(schro_decoder_get_error(decoder.get()), "no output picture was given for the picture");
    EXPECT_EQ(schro_decoder_wait(decoder.get()), SCHRO_DECODER_EOS);
    ExpectStillDecodes("output pictures that did not fit");
}

TEST_F(SchroDamage, WaitsReportNeedBitsThenEndOfStream)
{
    schro_decoder_reset(decoder.get());
    // Before any push there is nothing to decode, and with no end of stream pushed the decoder
    // asks for bits rather than ending.
    EXPECT_EQ(schro_decoder_wait(decoder.get()), SCHRO_DECODER_NEED_BITS);
    PushUnits(decoder.get(), chunk);
    // PullFrame answers the first-access-unit and need-frame waits itself.
    FramePtr f = PullFrame(decoder.get(), W, H, SCHRO_FRAME_FORMAT_U8_444);
    ASSERT_TRUE(f) << "a picture decodes before the end of the stream is pushed";
    // With the picture taken and no end of stream pushed, it asks for bits again.
    EXPECT_EQ(schro_decoder_wait(decoder.get()), SCHRO_DECODER_NEED_BITS);
    // A reading codec's end of stream: nothing more comes, and the loop ends.
    schro_decoder_push_end_of_stream(decoder.get());
    EXPECT_EQ(schro_decoder_wait(decoder.get()), SCHRO_DECODER_EOS);
    EXPECT_FALSE(PullFrame(decoder.get(), W, H, SCHRO_FRAME_FORMAT_U8_444));
    EXPECT_EQ(schro_decoder_pull(decoder.get()), nullptr);
    // The format is freed here; after a reset the decoder has none to give.
    schro_video_format_free(schro_decoder_get_video_format(decoder.get()));
    schro_decoder_reset(decoder.get());
    EXPECT_EQ(schro_decoder_get_video_format(decoder.get()), nullptr);
}

TEST_F(SchroDamage, TwoPicturesOfOneStreamPushedTogetherComeOutInOrder)
{
    EncoderPtr e = NewEncoder(Coding{W, H});
    const Picture second = Noise(W, H, 8, 9);
    // Both chunks come from one encoder, each with its own sequence header; joined, they are
    // walked as one stream with no reset between them.
    Bytes both = Compress(e.get(), picture, SCHRO_FRAME_FORMAT_U8_444);
    Bytes next = Compress(e.get(), second, SCHRO_FRAME_FORMAT_U8_444);
    both.insert(both.end(), next.begin(), next.end());

    schro_decoder_reset(decoder.get());
    PushUnits(decoder.get(), both);
    schro_decoder_push_end_of_stream(decoder.get());
    FramePtr a = PullFrame(decoder.get(), W, H, SCHRO_FRAME_FORMAT_U8_444);
    FramePtr b = PullFrame(decoder.get(), W, H, SCHRO_FRAME_FORMAT_U8_444);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(ReadFrame(*a) == picture);
    EXPECT_TRUE(ReadFrame(*b) == second);
    // A third pull finds end of stream and returns nullptr.
    EXPECT_FALSE(PullFrame(decoder.get(), W, H, SCHRO_FRAME_FORMAT_U8_444));
}

// --- Frames, buffers, units, messages ---------------------------------------------

TEST(SchroFrame, AllocationGivesThreePlanesOfTheSize)
{
    // Both formats give three planes of the full size, each stride at least one row of samples: 33
    // bytes for U8 and 66 for S16.
    for (SchroFrameFormat format : {SCHRO_FRAME_FORMAT_U8_444, SCHRO_FRAME_FORMAT_S16_444}) {
        FramePtr f(schro_frame_new_and_alloc(format, 33, 17));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->format, format);
        for (const SchroFrameData& c : f->components) {
            EXPECT_TRUE(c.data);
            EXPECT_EQ(c.width, 33);
            EXPECT_EQ(c.height, 17);
            EXPECT_GE(c.stride, 33 * schro_frame_format_bits(format) / 8);
        }
    }
    // Zero or negative sizes, an unknown format value, and 2^30 by 2^30 16-bit samples all give
    // nullptr.
    EXPECT_EQ(schro_frame_new_and_alloc(SCHRO_FRAME_FORMAT_U8_444, 0, 17), nullptr);
    EXPECT_EQ(schro_frame_new_and_alloc(SCHRO_FRAME_FORMAT_U8_444, 17, -1), nullptr);
    EXPECT_EQ(schro_frame_new_and_alloc(SchroFrameFormat(7), 17, 17), nullptr);
    EXPECT_EQ(schro_frame_new_and_alloc(SCHRO_FRAME_FORMAT_S16_444, 1 << 30, 1 << 30), nullptr);
    // unref accepts nullptr.
    schro_frame_unref(nullptr);
}

TEST(SchroBuffer, WrapsCallerMemoryWithoutCopying)
{
    unsigned char bytes[20] = {};
    SchroBuffer* b = schro_buffer_new_with_data(bytes, sizeof bytes);
    ASSERT_TRUE(b);
    // The buffer points at the caller's array itself, so the array must outlive the buffer.
    EXPECT_EQ(b->data, bytes);
    EXPECT_EQ(b->length, sizeof bytes);
    schro_buffer_unref(b);
    // Null data gives no buffer, and unref accepts nullptr.
    EXPECT_EQ(schro_buffer_new_with_data(nullptr, 4), nullptr);
    schro_buffer_unref(nullptr);
}

TEST(SchroParseUnit, LengthIsTheNextOffsetOfAWholeUnit)
{
    // Builds size bytes holding the four prefix bytes and parse code 0x20, and, when size exceeds
    // 8, next in big-endian at bytes 5 to 8; the previous offset stays zero.
    auto unit = [](uint32_t next, size_t size) {
        Bytes b(size, 0);
        const unsigned char head[] = {'B', 'B', 'C', 'D', 0x20, 0, 0, 0, 0};
        std::copy(head, head + std::min(size, sizeof head), b.begin());
        for (int i = 0; i < 4 && size > 8; ++i) b[5 + i] = static_cast<unsigned char>(next >> (24 - 8 * i));
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        size_t length;
        const char* problem; // what schro_parse_unit_problem says; null for none
    };
    const char* const shortened = "the parse unit there claims a length shorter than its header";
    const char* const tooFew = "too few bytes are left for a parse unit's header";
    Bytes noPrefix = unit(20, 20);
    noPrefix[3] = 'E';
    // A length is the next offset when that offset covers the 13-byte header and fits the bytes
    // given. 20 in 20 or in 50 bytes gives 20, and 13 in 13 gives 13. 0 or 12 is shorter than a
    // header, 21 runs past 20 bytes, and 12 bytes cannot hold a header.
    Case cases[] = {
        {"whole unit", unit(20, 20), 20, nullptr},
        {"unit with more after it", unit(20, 50), 20, nullptr},
        {"bare header", unit(13, 13), 13, nullptr},
        {"offset 0 (end of sequence)", unit(0, 13), 0, shortened},
        {"offset below the header", unit(12, 20), 0, shortened},
        {"offset past the bytes", unit(21, 20), 0, "the parse unit there runs past the bytes given"},
        {"fewer than 13 bytes", unit(12, 12), 0, tooFew},
        {"no prefix", noPrefix, 0, "no parse unit starts there"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(schro_parse_unit_length(c.bytes.data(), c.bytes.size()), c.length) << c.what;
        const char* problem = schro_parse_unit_problem(c.bytes.data(), c.bytes.size());
        // Compared as strings so a null problem prints readably.
        EXPECT_EQ(problem ? std::string(problem) : "(none)", c.problem ? c.problem : "(none)") << c.what;
    }
    // A null pointer is treated like too few bytes.
    EXPECT_EQ(schro_parse_unit_length(nullptr, 20), 0u);
    EXPECT_STREQ(schro_parse_unit_problem(nullptr, 20), tooFew);
}

namespace {

// Messages gathered by the callback; the list is global because av_log's callback gets no pointer
// of the caller's own.
std::vector<std::string> gMessages;

// Keeps only messages at or below the current libavutil level, the one schro_debug_set_level sets,
// and formats each into at most 511 characters.
void Collect(void*, int level, const char* fmt, va_list args)
{
    if (level > av_log_get_level()) return;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    gMessages.push_back(text);
}

// Captures what creating and starting a 40x24 encoder logs at the given level. The encoder is
// freed at the end of its statement, and the level and callback are restored before returning.
std::vector<std::string> MessagesOfAnOddSizedEncoderAt(int level)
{
    gMessages.clear();
    av_log_set_callback(Collect);
    schro_debug_set_level(level);
    NewEncoder(Coding{40, 24});
    schro_debug_set_level(SCHRO_LEVEL_NONE);
    av_log_set_callback(av_log_default_callback);
    return gMessages;
}

} // namespace

TEST(SchroDebug, WarningLevelPassesErrorsOnly)
{
    // Schro levels map onto libavutil ones: warning becomes error and log becomes trace, while
    // values out of range clamp to quiet below and trace above.
    const std::pair<int, int> levels[] = {
        {SCHRO_LEVEL_NONE, AV_LOG_QUIET},   {SCHRO_LEVEL_ERROR, AV_LOG_ERROR}, {SCHRO_LEVEL_WARNING, AV_LOG_ERROR},
        {SCHRO_LEVEL_INFO, AV_LOG_INFO},    {SCHRO_LEVEL_DEBUG, AV_LOG_DEBUG}, {SCHRO_LEVEL_LOG, AV_LOG_TRACE},
        {-3, AV_LOG_QUIET},                 {9, AV_LOG_TRACE},
    };
    for (auto [level, av] : levels) {
        schro_debug_set_level(level);
        EXPECT_EQ(av_log_get_level(), av) << level;
    }
    schro_debug_set_level(SCHRO_LEVEL_NONE);

    // The one warning libavcodec gives for every picture size outside its
    // presets is dropped at the level the codec sets, and passes above it.
    EXPECT_TRUE(MessagesOfAnOddSizedEncoderAt(SCHRO_LEVEL_WARNING).empty());
    // The INFO messages are joined, so the search need not know which message carries the warning.
    std::string info;
    for (const std::string& m : MessagesOfAnOddSizedEncoderAt(SCHRO_LEVEL_INFO)) info += m;
    EXPECT_NE(info.find("does not strictly comply"), std::string::npos) << info;
}

// --- Threads ------------------------------------------------------------------

namespace {

// The threads of the process, less those past their end: a thread joined
// may still be listed a moment after its memory is let go (its statm reads
// 0), and a pool joins the threads that ended before it starts others.
int ThreadsOfProcess()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            // Skips the . and .. entries.
            if (entry->d_name[0] == '.') continue;
            const std::string statm = std::string("/proc/self/task/") + entry->d_name + "/statm";
            unsigned long pages = 0;
            if (FILE* f = std::fopen(statm.c_str(), "r")) {
                // A task whose statm cannot be read or parsed counts as ended.
                if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
                std::fclose(f);
            }
            if (pages != 0) ++count;
        }
        closedir(tasks);
    }
    return count;
}

// What coding and decoding pictures gives, on a thread of its own while the
// test counts the threads of the process: the most it saw.
struct Coded {
    std::vector<Bytes> chunks;
    std::vector<Picture> decoded;
    // Only the watching thread writes this; only the coding thread writes chunks and decoded,
    // which are read after the join.
    int mostThreads = 0;
};

Coded CodedOnAThread(const std::vector<Picture>& pictures)
{
    Coded coded;
    std::atomic<bool> done{false};
    // Lossless, then quality 6, each with a fresh encoder and decoder, so chunks and decoded hold
    // the three lossless results first.
    std::thread coder([&] {
        for (int quality : {-1, 6}) {
            EncoderPtr e = NewEncoder(Coding{512, 256, 10, true, double(quality)});
            DecoderPtr d(schro_decoder_new());
            for (const Picture& in : pictures) {
                Bytes chunk = Compress(e.get(), in, SCHRO_FRAME_FORMAT_S16_444);
                FramePtr out = Decompress(d.get(), chunk, 512, 256, SCHRO_FRAME_FORMAT_S16_444);
                coded.chunks.push_back(chunk);
                coded.decoded.push_back(out ? ReadFrame(*out) : Picture());
            }
        }
        // Atomic so the watching loop sees the coder finish.
        done = true;
    });
    // Samples the thread count every 200 microseconds until the coder finishes; a pool thread that
    // lives only between samples can go unseen.
    while (!done) {
        coded.mostThreads = std::max(coded.mostThreads, ThreadsOfProcess());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    coder.join();
    return coded;
}

} // namespace

// The slices of a picture run on OpenEXR's global pool (the process's pool,
// whose threads start as work comes): libavcodec starts no thread of its
// own (the process holds the coding thread and at most the pool's threads,
// no more), and the bytes and the pictures are those of one thread.
TEST(SchroThreads, SlicesRunOnTheGlobalPoolAlone)
{
    std::vector<Picture> pictures;
    for (unsigned seed = 1; seed <= 3; ++seed) pictures.push_back(Natural(512, 256, 10, seed));
    IlmThread::ThreadPool& pool = IlmThread::ThreadPool::globalThreadPool();
    // With no pool threads, slice work should run on the coding thread, the only thread above
    // alone.
    pool.setNumThreads(0);
    // ThreadSanitizer starts a thread of its own with the process's first
    // (here where the watchdog is off): one started and joined first has it
    // counted in alone.
    std::thread([] {}).join();
    // Threads before coding: the main thread and any the sanitizer runtime keeps.
    const int alone = ThreadsOfProcess();
    const Coded one = CodedOnAThread(pictures);
    // Exactly one more: the coder thread.
    EXPECT_EQ(one.mostThreads, alone + 1);
    // With four pool threads, at least one must be seen, and no more than four.
    pool.setNumThreads(4);
    const Coded four = CodedOnAThread(pictures);
    pool.setNumThreads(0);
    EXPECT_GT(four.mostThreads, alone + 1) << "slices on the pool";
    EXPECT_LE(four.mostThreads, alone + 1 + 4);
    // The bytes and pictures must not depend on how many threads ran the slices.
    EXPECT_TRUE(four.chunks == one.chunks);
    EXPECT_TRUE(four.decoded == one.decoded);
    // Six results with the lossless ones first, and those three must match their inputs exactly.
    ASSERT_EQ(one.decoded.size(), 2 * pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(one.decoded[i] == pictures[i]) << "lossless picture " << i;
}

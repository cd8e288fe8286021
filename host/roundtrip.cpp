// vyr_roundtrip PLUGIN [options]: renders a test movie (a moving pattern
// with a tone) through the plug-in's export callbacks with a chosen codec,
// bit depth and quality or lossless coding, imports the file back, checks
// what the plug-in reports against the file as the movie library reads
// it, draws every frame and reads the sound back, and writes chosen frames
// as PNG images and the sound as a WAV file for a person to look at and
// listen to. One line per step; exits 0 when every step went as expected.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/Host.h"
#include "host/MediaFiles.h"
#include "host/RoundTrip.h"
#include "host/StoredMovie.h"
#include "host/TestMovie.h"
#include "platform/Utf16.h"

namespace {

using platform::MakeFourCC;

// A codec as the user names it on the command line, with the four-character code the export
// request carries for it.
struct NamedCodec {
    const char* Name;
    platform::FourCC Code;
};

// The options dialog's codec list.
const NamedCodec CodecNames[] = {
    {"Auto", MakeFourCC('a', 'u', 't', 'o')},       {"Dirac", MakeFourCC('D', 'i', 'r', 'c')},
    {"OpenEXR", MakeFourCC('o', 'E', 'X', 'R')},    {"JPEG", MakeFourCC('J', 'P', 'E', 'G')},
    {"JPEG 2000", MakeFourCC('J', 'P', '2', 'K')},  {"JPEG-LS", MakeFourCC('J', 'P', 'L', 'S')},
    {"PNG", MakeFourCC('P', 'N', 'G', ' ')},        {"DPX", MakeFourCC('D', 'P', 'X', ' ')},
    {"Uncompressed", MakeFourCC('U', 'n', 'c', 'm')},
};

struct NamedDepth {
    const char* Name;
    std::uint8_t Code;
    std::int16_t HostDepth;   // the host depth the options dialog sets for it
};

// Each bit-depth name, the code ExportRequest.BitDepth gets for it, and the host depth the test
// movie is drawn at unless --host-depth overrides it; "auto" and "8" both draw at 32.
const NamedDepth DepthNames[] = {
    {"auto", 0, 32}, {"8", 8, 32}, {"10", 10, 64}, {"12", 12, 64}, {"16", 16, 64}, {"16f", 116, 128}, {"32f", 132, 128},
};

// Letters and digits only, in lower case: "jpeg-2000" finds "JPEG 2000".
std::string Folded(const std::string& text)
{
    std::string out;
    // Each byte goes through unsigned char because isalnum and tolower are undefined for negative
    // values other than EOF, which a signed char holding a non-ASCII byte would give.
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The command line as parsed: the defaults below hold for every option not given, and Parse fills
// Movie.Depth and trims Pngs only after reading every argument.
struct Options {
    std::string Plugin;
    const NamedCodec* Codec = &CodecNames[0];
    const NamedDepth* Depth = &DepthNames[0];
    // --quality turns Lossless off and a later --lossless turns it back on, so whichever of the
    // two comes last wins.
    bool Lossless = true;
    int Quality = 80;
    std::int16_t HostDepth = 0;    // 0: what the bit depth asks for
    host::TestMovie Movie;
    std::string Out = "roundtrip-out";
    std::vector<int> Pngs;         // empty: first, middle and last
};

const char* Usage =
    "usage: vyr_roundtrip PLUGIN [--codec NAME] [--depth auto|8|10|12|16|16f|32f]\n"
    "                     [--lossless | --quality 1-100] [--host-depth 24|32|48|64|96|128]\n"
    "                     [--size WxH] [--frames N] [--rate FPS] [--sample-size 1|2|4]\n"
    "                     [--out DIR] [--png N,N,...]\n"
    "codecs: Auto, Uncompressed, JPEG, JPEG 2000, JPEG-LS, PNG, DPX, OpenEXR, Dirac\n";

bool ParseInt(const std::string& text, long low, long high, int& value)
{
    char* end = nullptr;
    // Only a whole decimal number filling the text passes: errno catches values past long's range,
    // end at the start catches empty text, and a non-null *end catches trailing characters such as
    // "12x".
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

// The host's 16.16 value of a rate in frames per second.
bool ParseRate(const std::string& text, platform::Fixed16& rate)
{
    char* end = nullptr;
    double fps = std::strtod(text.c_str(), &end);
    // The negated range test also turns away NaN, which fails every comparison.
    if (end == text.c_str() || *end != '\0' || !(fps >= 1 && fps <= 1000)) return false;
    // Rounds to the nearest 1/65536: 30 fps gives 1966080 exactly, and 29.97 gives 1964113.92,
    // plus 0.5, stored as 1964114.
    rate = static_cast<platform::Fixed16>(fps * 65536 + 0.5);
    return true;
}

bool Parse(int argc, char** argv, Options& o, std::string& error)
{
    // With no plug-in given, error stays empty, so main prints only the usage text.
    if (argc < 2) return false;
    o.Plugin = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after arg and moves i past it, so the loop never reads a value as an
        // option; at the end of argv it sets error and fails.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        int n = 0;
        if (arg == "--lossless") {
            o.Lossless = true;
        } else if (arg == "--codec") {
            if (!value(v)) return false;
            // Cleared first so a name that matches no entry leaves it null, which the next line
            // turns into an error; the folded names are all distinct, so at most one entry
            // matches.
            o.Codec = nullptr;
            for (const NamedCodec& c : CodecNames)
                if (Folded(c.Name) == Folded(v)) o.Codec = &c;
            if (!o.Codec) return error = "unknown codec \"" + v + "\"", false;
        } else if (arg == "--depth") {
            if (!value(v)) return false;
            o.Depth = nullptr;
            for (const NamedDepth& d : DepthNames)
                if (Folded(d.Name) == Folded(v)) o.Depth = &d;
            if (!o.Depth) return error = "unknown bit depth \"" + v + "\"", false;
        } else if (arg == "--quality") {
            if (!value(v) || !ParseInt(v, 1, 100, o.Quality)) return error = "quality is 1 to 100", false;
            o.Lossless = false;
        } else if (arg == "--host-depth") {
            // Past the 24-to-128 range check, n must be 24, 48 or a multiple of 32 (32, 64, 96,
            // 128), so 40 or 100 are refused.
            if (!value(v) || !ParseInt(v, 24, 128, n) || (n != 24 && n % 32 != 0 && n != 48 && n != 96))
                return error = "host depth is 24, 32, 48, 64, 96 or 128", false;
            o.HostDepth = static_cast<std::int16_t>(n);
        } else if (arg == "--size") {
            int w = 0, h = 0;
            if (!value(v)) return false;
            // The first 'x' splits width from height: "640x480" gives 640 and 480; text without an
            // 'x', or with either side outside 1 to 8192, is refused.
            const std::size_t x = v.find('x');
            if (x == std::string::npos || !ParseInt(v.substr(0, x), 1, 8192, w) || !ParseInt(v.substr(x + 1), 1, 8192, h))
                return error = "size is WxH, each 1 to 8192", false;
            o.Movie.Width = w;
            o.Movie.Height = h;
        } else if (arg == "--frames") {
            if (!value(v) || !ParseInt(v, 1, 100000, o.Movie.Frames)) return error = "frames is 1 to 100000", false;
        } else if (arg == "--rate") {
            if (!value(v) || !ParseRate(v, o.Movie.FrameRate)) return error = "rate is 1 to 1000 frames a second", false;
        } else if (arg == "--sample-size") {
            if (!value(v) || !ParseInt(v, 1, 4, n) || n == 3) return error = "sample size is 1, 2 or 4", false;
            o.Movie.SampleSize = static_cast<std::int16_t>(n);
        } else if (arg == "--out") {
            if (!value(v)) return false;
            o.Out = v;
        } else if (arg == "--png") {
            if (!value(v)) return false;
            std::size_t at = 0;
            // The <= lets the field after the last comma be read too; an empty field, as in "3,,5"
            // or "5,", fails ParseInt and refuses the whole option.
            while (at <= v.size()) {
                const std::size_t comma = std::min(v.find(',', at), v.size());
                if (!ParseInt(v.substr(at, comma - at), 0, 99999, n)) return error = "--png takes frame numbers", false;
                o.Pngs.push_back(n);
                at = comma + 1;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    // Set only after every option is read, so --host-depth wins over the bit depth's own host
    // depth whatever their order; --depth 10 alone draws at 64.
    o.Movie.Depth = o.HostDepth ? o.HostDepth : o.Depth->HostDepth;
    // For 60 frames the default is 0, 30 and 59; for one frame all three are 0, and the unique
    // step below leaves a single 0.
    if (o.Pngs.empty()) o.Pngs = {0, o.Movie.Frames / 2, o.Movie.Frames - 1};
    // Frames at or past the movie's end are dropped here without a word, so --png 70 for a
    // 60-frame movie writes no image.
    o.Pngs.erase(std::remove_if(o.Pngs.begin(), o.Pngs.end(), [&](int f) { return f >= o.Movie.Frames; }),
                 o.Pngs.end());
    // Sorted and each kept once, so Run can test membership with binary_search and writes each
    // image only once.
    std::sort(o.Pngs.begin(), o.Pngs.end());
    o.Pngs.erase(std::unique(o.Pngs.begin(), o.Pngs.end()), o.Pngs.end());
    return true;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Newlines become slashes so multi-line options text fits on the export's single summary line.
std::string Flat(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', '/');
    return text;
}

std::string RateText(platform::Fixed16 rate)
{
    char text[32];
    // Three decimals, then trailing zeros and a bare point are removed: 30 fps prints "30.000" and
    // becomes "30"; 1964114 prints "29.970" and becomes "29.97".
    std::snprintf(text, sizeof(text), "%.3f", rate / 65536.0);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// The summary goes where standard output went before the libraries'
// messages were sent to a log file.
std::FILE* Summary = stdout;

__attribute__((format(printf, 1, 2))) void Say(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vfprintf(Summary, format, args);
    va_end(args);
    // Flushed after each line, so each step's line is written before the next step runs.
    std::fflush(Summary);
}

// The plug-in's libraries print their diagnostics on standard output: into
// the log file from here on.
bool LogLibraryMessages(const std::string& path)
{
    // Flushed before the redirect, so text already buffered for standard output still reaches its
    // original destination and not the log.
    std::fflush(stdout);
    // A copy of the original standard output, kept so the summary can still reach it after
    // descriptor 1 is pointed at the log.
    const int saved = ::dup(STDOUT_FILENO);
    const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (saved < 0 || log < 0 || ::dup2(log, STDOUT_FILENO) < 0) return false;
    ::close(log);
    // Say writes through this stream from here on, while whatever the libraries print on standard
    // output lands in messages.log.
    Summary = ::fdopen(saved, "w");
    return Summary != nullptr;
}

// Each step says one summary line; registration, export, file and import failures end the run at
// once with 1, while frame, sound and close problems only clear ok, so the later steps still run
// and report.
int Run(const Options& o)
{
    const host::TestMovie& movie = o.Movie;
    bool ok = true;
    ::mkdir(o.Out.c_str(), 0755);
    // The mkdir answer goes unchecked: an existing folder is fine, and a folder that cannot be
    // used shows up as the log failing to open just below.
    const std::string logPath = o.Out + "/messages.log";
    if (!LogLibraryMessages(logPath)) {
        std::fprintf(stderr, "cannot write \"%s\"\n", logPath.c_str());
        return 1;
    }
    const std::string moviePath = o.Out + "/movie.vyr";
    std::u16string widePath;
    // The plug-in is handed the path as UTF-16, so a path that is not valid UTF-8 cannot be passed
    // on.
    if (!platform::Utf8ToUtf16(moviePath, widePath)) {
        Say("output: \"%s\" is not UTF-8\n", moviePath.c_str());
        return 1;
    }

    host::Host h(o.Plugin);
    platform::HostError code = h.Register();
    Say("plug-in: %s, registration answered %d\n", o.Plugin.c_str(), code);
    if (code != 0) return 1;

    // Export.
    host::ExportRequest request;
    // The request mirrors the options dialog: codec code, bit-depth code, lossless flag, and
    // quality, whose 1-to-100 range fits the byte it is cast to.
    request.Codec = o.Codec->Code;
    request.BitDepth = o.Depth->Code;
    request.Lossless = o.Lossless;
    request.Quality = static_cast<std::uint8_t>(o.Quality);
    std::string optionsText;
    auto started = std::chrono::steady_clock::now();
    host::StepResult step = host::ExportMovie(h, movie, request, widePath, &optionsText);
    const double exportSeconds = Seconds(started);
    // The string temporaries built in the argument list live until Say returns, so their c_str()
    // pointers stay valid; the seconds are cut to five characters, as "1.234567" to "1.234".
    Say("export: options \"%s\", %d frames of %dx%d at %s fps, host depth %d, %s: %s\n", Flat(optionsText).c_str(),
                movie.Frames, movie.Width, movie.Height, RateText(movie.FrameRate).c_str(), movie.Depth,
                movie.Channels == 2 ? ("stereo " + std::to_string(int(movie.SoundRate)) + " Hz " +
                                       (movie.SampleSize == 4 ? "float" : std::to_string(movie.SampleSize * 8) + "-bit"))
                                          .c_str()
                                    : "no sound",
                step.Ok() ? ("written in " + std::to_string(exportSeconds).substr(0, 5) + " s").c_str()
                          : step.Describe().c_str());
    if (!step.Ok()) return 1;

    // The file as the movie library reads it, without the plug-in.
    host::StoredMovie stored;
    std::string error;
    // The written file as the movie library reads it on its own is what the plug-in's import
    // report is judged against, and its stored duration is checked against the frames rendered.
    if (!host::ReadStoredMovie(moviePath, stored, error)) {
        Say("file: %s cannot be read: %s\n", moviePath.c_str(), error.c_str());
        return 1;
    }
    Say("file: %s, %.1f KiB: %s\n", moviePath.c_str(), stored.Bytes / 1024.0, stored.Describe().c_str());

    // Import.
    host::InputSpec* spec = nullptr;
    step = host::ImportMovie(h, widePath, spec);
    if (!step.Ok()) {
        Say("import: %s\n", step.Describe().c_str());
        return 1;
    }
    // Each difference between the plug-in's report and what the stored file implies; fields the
    // plug-in left unset show as 0 or "none" in the report text.
    const std::vector<std::string> differences = host::CheckImport(*spec, host::ExpectImport(stored));
    std::string reported = "depth " + std::to_string(spec->Depth.value_or(0)) + ", " +
                           std::to_string(spec->Width.value_or(0)) + "x" + std::to_string(spec->Height.value_or(0)) +
                           ", " + RateText(spec->FrameRate.value_or(0)) + " fps, duration " +
                           (spec->Duration ? std::to_string(spec->Duration->Value) + "/" + std::to_string(spec->Duration->Scale) : "none") +
                           " s, sound " + (spec->SoundRate ? std::to_string(int(*spec->SoundRate)) + " Hz " +
                                                                  std::to_string(spec->Channels.value_or(0)) + " ch " +
                                                                  std::to_string(spec->SampleSize.value_or(0)) + "-byte"
                                                            : std::string("none"));
    std::string verdict = "as the file holds";
    // The first difference replaces the default with "WRONG: " and the difference; each later one
    // is appended after "; ".
    for (const std::string& d : differences) verdict = (verdict == "as the file holds" ? "WRONG: " : verdict + "; ") + d;
    // The count is named in the verdict only when a duration was reported, but ok below requires
    // stored and rendered frame counts to match either way.
    if (spec->Duration && stored.Duration != movie.Frames) verdict += "; WRONG: " + std::to_string(stored.Duration) +
                                                                      " frames stored of " + std::to_string(movie.Frames);
    Say("import: %s: %s\n", reported.c_str(), verdict.c_str());
    ok = ok && differences.empty() && stored.Duration == movie.Frames;

    // Frames.
    const std::uint32_t format = host::PixelFormatOfDepth(movie.Depth);
    platform::World* world = h.NewWorld(movie.Width, movie.Height, format);
    double worst = INFINITY, sumPsnr = 0, maxError = 0;
    int worstFrame = 0, drawn = 0, psnrFrames = 0;
    std::vector<std::string> written;
    started = std::chrono::steady_clock::now();
    for (std::int32_t n = 0; n < movie.Frames; ++n) {
        code = host::DrawFrame(h, *spec, n, movie.FrameRate, *world);
        // A draw failure stops drawing but not the run: the sound and close steps still follow.
        if (code != 0) {
            Say("frames: frame %d: IO_DrawSparseFrame answered %d\n", n, code);
            ok = false;
            break;
        }
        ++drawn;
        const host::PictureError e = host::ComparePicture(movie, n, *world, format, stored.HasAlpha());
        maxError = std::max(maxError, e.MaxError);
        if (e.Psnr() < worst) {
            worst = e.Psnr();
            worstFrame = n;
        }
        // Frames whose PSNR is not finite stay out of the mean; with none left, the mean shown is
        // infinity.
        if (std::isfinite(e.Psnr())) {
            sumPsnr += e.Psnr();
            ++psnrFrames;
        }
        // Frame names are zero-padded to four digits, so frame 7 is written as frame-0007.png.
        if (std::binary_search(o.Pngs.begin(), o.Pngs.end(), n)) {
            char name[32];
            std::snprintf(name, sizeof(name), "/frame-%04d.png", n);
            if (host::WritePng(o.Out + name, *world, format, error)) written.push_back(o.Out + name);
            else Say("png: %s\n", error.c_str()), ok = false;
        }
    }
    const double drawSeconds = Seconds(started);
    h.DisposeWorld(world);
    // A largest difference within this tolerance, set by the stored type and pixel format, counts
    // as rounding rather than loss; otherwise the line gives the PSNR figures.
    const double tolerance = host::StoreTolerance(stored.Type(), format);
    std::string quality;
    if (maxError == 0) quality = "exact";
    else if (maxError <= tolerance) quality = "within the stored depth's rounding (largest difference " + std::to_string(maxError) + ")";
    else {
        char text[160];
        std::snprintf(text, sizeof(text), "PSNR lowest %.1f dB (frame %d), mean %.1f dB, largest difference %.3f", worst,
                      worstFrame, psnrFrames ? sumPsnr / psnrFrames : INFINITY, maxError);
        quality = text;
    }
    // Below this a picture is broken, whatever the codec and quality.
    constexpr double BrokenPsnr = 20.0;
    // Checked whatever the quality text says, so a lossy codec can fail the run too; with no frame
    // drawn, worst stays infinite and this never triggers.
    if (worst < BrokenPsnr) {
        quality += ": BROKEN";
        ok = false;
    }
    Say("frames: %d of %d drawn in %.2f s, %s\n", drawn, movie.Frames, drawSeconds, quality.c_str());
    if (!written.empty()) {
        std::string list;
        for (const std::string& p : written) list += (list.empty() ? "" : ", ") + p;
        Say("png: %s\n", list.c_str());
    }

    // Sound, a second at a time.
    if (spec->SoundRate && movie.Channels > 0) {
        // Sound is read only when the plug-in reported a sound rate and the test movie has
        // channels; total is SamplesBefore at the movie's frame count.
        const std::uint64_t total = host::SamplesBefore(movie, movie.Frames);
        const auto second = static_cast<std::uint32_t>(movie.SoundRate);
        std::vector<std::uint8_t> sound;
        code = 0;
        // Reads pieces of one second's samples until total or the first non-zero answer: at 48000
        // Hz and 96096 samples, pieces of 48000, 48000 and 96; the compare and the WAV then take
        // sound as holding all total samples.
        for (std::uint64_t at = 0; at < total && code == 0; at += second)
            code = host::ReadSound(h, *spec, at, static_cast<std::uint32_t>(std::min<std::uint64_t>(second, total - at)), sound);
        if (code != 0) {
            Say("sound: IO_GetSound answered %d\n", code);
            ok = false;
        } else {
            const host::SoundError e = host::CompareSound(movie, 0, static_cast<std::uint32_t>(total), sound.data());
            Say("sound: %llu samples per channel read back, %s\n", static_cast<unsigned long long>(total),
                        e.Different == 0 ? "exact"
                                         : ("WRONG: " + std::to_string(e.Different) + " samples differ, by up to " +
                                            std::to_string(e.MaxError)).c_str());
            ok = ok && e.Different == 0;
            const std::string wav = o.Out + "/sound.wav";
            // The WAV takes channels, sample size and rate as the plug-in reported them.
            if (host::WriteWav(wav, sound.data(), total, *spec->Channels, *spec->SampleSize,
                               static_cast<std::uint32_t>(*spec->SoundRate), error))
                Say("wav: %s\n", wav.c_str());
            else
                Say("wav: %s\n", error.c_str()), ok = false;
        }
    }

    // Close as the host does.
    code = h.DisposeInSpec(*spec);
    // The input spec is disposed before shutdown, and both answers are checked together with the
    // suite balance.
    const platform::HostError shutdown = h.Shutdown();
    // Clean needs both answers zero, suites balanced, no host problems and no world still alive,
    // which is why the frame world was disposed right after drawing.
    const bool clean = code == 0 && shutdown == 0 && h.Balanced() && h.Problems().empty() && h.LiveWorlds() == 0;
    Say("close: dispose answered %d, shutdown %d; suites %s, %zu host problems, %zu worlds left\n", code,
                shutdown, h.Balanced() ? "balanced" : "NOT balanced", h.Problems().size(), h.LiveWorlds());
    for (const std::string& problem : h.Problems()) Say("problem: %s\n", problem.c_str());
    ok = ok && clean;
    // The verdict line also names the log, since the libraries' messages no longer share standard
    // output with the summary.
    Say("%s (library messages: %s)\n", ok ? "round trip: ok" : "round trip: FAILED", logPath.c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    // Exit 2 for a usage error, printing the parse error first when there is one; Run gives 1 for
    // a failed step and 0 otherwise.
    if (!Parse(argc, argv, options, error)) {
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "%s", Usage);
        return 2;
    }
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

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
#include <optional>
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

struct NamedCodec {
    const char* Name;
    platform::FourCC Code;
    std::optional<QelFiles::VideoCompression> Compression;   // none: the plug-in picks
};

// The options dialog's codec list.
const NamedCodec CodecNames[] = {
    {"Auto", MakeFourCC('a', 'u', 't', 'o'), std::nullopt},
    {"Dirac", MakeFourCC('D', 'i', 'r', 'c'), QelFiles::VideoCompression::Dirac},
    {"OpenEXR", MakeFourCC('o', 'E', 'X', 'R'), QelFiles::VideoCompression::OpenEXR},
    {"JPEG", MakeFourCC('J', 'P', 'E', 'G'), QelFiles::VideoCompression::JPEG},
    {"JPEG 2000", MakeFourCC('J', 'P', '2', 'K'), QelFiles::VideoCompression::JPEG2000},
    {"JPEG-LS", MakeFourCC('J', 'P', 'L', 'S'), QelFiles::VideoCompression::JPEGLS},
    {"PNG", MakeFourCC('P', 'N', 'G', ' '), QelFiles::VideoCompression::PNG},
    {"DPX", MakeFourCC('D', 'P', 'X', ' '), QelFiles::VideoCompression::DPX},
    {"Uncompressed", MakeFourCC('U', 'n', 'c', 'm'), QelFiles::VideoCompression::Uncompressed},
};

struct NamedDepth {
    const char* Name;
    std::uint8_t Code;
    std::int16_t HostDepth;   // the host depth the options dialog sets for it
};

const NamedDepth DepthNames[] = {
    {"auto", 0, 32}, {"8", 8, 32}, {"10", 10, 64}, {"12", 12, 64}, {"16", 16, 64}, {"16f", 116, 128}, {"32f", 132, 128},
};

// Letters and digits only, in lower case: "jpeg-2000" finds "JPEG 2000".
std::string Folded(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Options {
    std::string Plugin;
    const NamedCodec* Codec = &CodecNames[0];
    const NamedDepth* Depth = &DepthNames[0];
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
    if (end == text.c_str() || *end != '\0' || !(fps >= 1 && fps <= 1000)) return false;
    rate = static_cast<platform::Fixed16>(fps * 65536 + 0.5);
    return true;
}

bool Parse(int argc, char** argv, Options& o, std::string& error)
{
    if (argc < 2) return false;
    o.Plugin = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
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
            if (!value(v) || !ParseInt(v, 24, 128, n) || (n != 24 && n % 32 != 0 && n != 48 && n != 96))
                return error = "host depth is 24, 32, 48, 64, 96 or 128", false;
            o.HostDepth = static_cast<std::int16_t>(n);
        } else if (arg == "--size") {
            int w = 0, h = 0;
            if (!value(v)) return false;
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
    o.Movie.Depth = o.HostDepth ? o.HostDepth : o.Depth->HostDepth;
    if (o.Pngs.empty()) o.Pngs = {0, o.Movie.Frames / 2, o.Movie.Frames - 1};
    o.Pngs.erase(std::remove_if(o.Pngs.begin(), o.Pngs.end(), [&](int f) { return f >= o.Movie.Frames; }),
                 o.Pngs.end());
    std::sort(o.Pngs.begin(), o.Pngs.end());
    o.Pngs.erase(std::unique(o.Pngs.begin(), o.Pngs.end()), o.Pngs.end());
    return true;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Flat(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', '/');
    return text;
}

std::string RateText(platform::Fixed16 rate)
{
    char text[32];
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
    std::fflush(Summary);
}

// The plug-in's libraries print their diagnostics on standard output: into
// the log file from here on.
bool LogLibraryMessages(const std::string& path)
{
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (saved < 0 || log < 0 || ::dup2(log, STDOUT_FILENO) < 0) return false;
    ::close(log);
    Summary = ::fdopen(saved, "w");
    return Summary != nullptr;
}

// What the steps share.
struct Trip {
    const Options& O;
    host::Host& H;
    std::string MoviePath;
    std::u16string WidePath;
    host::StoredMovie Stored;
    host::InputSpec* Spec = nullptr;
};

std::string SoundText(const host::TestMovie& movie)
{
    if (movie.Channels <= 0) return "no sound";
    return std::string(movie.Channels == 1 ? "mono " : "stereo ") + std::to_string(int(movie.SoundRate)) + " Hz " +
           (movie.SampleSize == 4 ? "float" : std::to_string(movie.SampleSize * 8) + "-bit");
}

// What the plug-in told the host about the imported file.
std::string ReportText(const host::InputSpec& spec)
{
    std::string text = "depth " + std::to_string(spec.Depth.value_or(0)) + ", " +
                       std::to_string(spec.Width.value_or(0)) + "x" + std::to_string(spec.Height.value_or(0)) + ", " +
                       RateText(spec.FrameRate.value_or(0)) + " fps, duration ";
    text += spec.Duration ? std::to_string(spec.Duration->Value) + "/" + std::to_string(spec.Duration->Scale) + " s"
                          : std::string("none");
    text += ", sound ";
    text += spec.SoundRate ? std::to_string(int(*spec.SoundRate)) + " Hz " + std::to_string(spec.Channels.value_or(0)) +
                                 " ch " + std::to_string(spec.SampleSize.value_or(0)) + "-byte"
                           : std::string("none");
    return text;
}

bool ExportStep(Trip& t)
{
    host::ExportRequest request;
    request.Codec = t.O.Codec->Code;
    request.BitDepth = t.O.Depth->Code;
    request.Lossless = t.O.Lossless;
    request.Quality = static_cast<std::uint8_t>(t.O.Quality);
    std::string optionsText;
    const auto started = std::chrono::steady_clock::now();
    const host::StepResult step = host::ExportMovie(t.H, t.O.Movie, request, t.WidePath, &optionsText);
    const host::TestMovie& movie = t.O.Movie;
    char outcome[64];
    std::snprintf(outcome, sizeof(outcome), "written in %.2f s", Seconds(started));
    std::string failure = step.Describe();
    if (!step.Ok() && t.O.Codec->Compression && !host::CodecRegistered(*t.O.Codec->Compression))
        failure += std::string(" (this build has no ") + t.O.Codec->Name + " codec)";
    Say("export: options \"%s\", %d frames of %dx%d at %s fps, host depth %d, %s: %s\n", Flat(optionsText).c_str(),
        movie.Frames, movie.Width, movie.Height, RateText(movie.FrameRate).c_str(), movie.Depth,
        SoundText(movie).c_str(), step.Ok() ? outcome : failure.c_str());
    return step.Ok();
}

// The file as the movie library reads it, without the plug-in.
bool FileStep(Trip& t)
{
    std::string error;
    if (!host::ReadStoredMovie(t.MoviePath, t.Stored, error)) {
        Say("file: %s cannot be read: %s\n", t.MoviePath.c_str(), error.c_str());
        return false;
    }
    Say("file: %s, %.1f KiB: %s\n", t.MoviePath.c_str(), t.Stored.Bytes / 1024.0, t.Stored.Describe().c_str());
    return true;
}

bool ImportStep(Trip& t)
{
    const host::StepResult step = host::ImportMovie(t.H, t.WidePath, t.Spec);
    if (!step.Ok()) {
        Say("import: %s\n", step.Describe().c_str());
        return false;
    }
    std::vector<std::string> wrong = host::CheckImport(*t.Spec, host::ExpectImport(t.Stored));
    if (t.Stored.Duration != t.O.Movie.Frames)
        wrong.push_back(std::to_string(t.Stored.Duration) + " frames stored of " + std::to_string(t.O.Movie.Frames));
    std::string verdict;
    for (const std::string& w : wrong) verdict += (verdict.empty() ? "WRONG: " : "; ") + w;
    Say("import: %s: %s\n", ReportText(*t.Spec).c_str(), wrong.empty() ? "as the file holds" : verdict.c_str());
    return wrong.empty();
}

// Every frame drawn and compared; the chosen ones written as PNG images.
bool FramesStep(Trip& t)
{
    const host::TestMovie& movie = t.O.Movie;
    const std::uint32_t format = host::PixelFormatOfDepth(movie.Depth);
    platform::World* world = t.H.NewWorld(movie.Width, movie.Height, format);
    double worst = INFINITY, sumPsnr = 0, maxError = 0;
    int worstFrame = 0, drawn = 0, psnrFrames = 0;
    bool ok = true;
    std::string written, error;
    const auto started = std::chrono::steady_clock::now();
    for (std::int32_t n = 0; n < movie.Frames && ok; ++n) {
        // At the rate the plug-in reported, as the host counts.
        const platform::HostError code =
            host::DrawFrame(t.H, *t.Spec, n, t.Spec->FrameRate.value_or(movie.FrameRate), *world);
        if (code != 0) {
            Say("frames: frame %d: IO_DrawSparseFrame answered %d\n", n, code);
            ok = false;
            break;
        }
        ++drawn;
        const host::PictureError e = host::ComparePicture(movie, n, *world, format, t.Stored.HasAlpha());
        maxError = std::max(maxError, e.MaxError);
        if (e.Psnr() < worst) {
            worst = e.Psnr();
            worstFrame = n;
        }
        if (std::isfinite(e.Psnr())) {
            sumPsnr += e.Psnr();
            ++psnrFrames;
        }
        if (std::binary_search(t.O.Pngs.begin(), t.O.Pngs.end(), n)) {
            char name[32];
            std::snprintf(name, sizeof(name), "/frame-%04d.png", n);
            if (!host::WritePng(t.O.Out + name, *world, format, error)) {
                Say("png: %s\n", error.c_str());
                ok = false;
            }
            written += (written.empty() ? "" : ", ") + t.O.Out + name;
        }
    }
    const double seconds = Seconds(started);
    t.H.DisposeWorld(world);

    char quality[192];
    if (maxError == 0)
        std::snprintf(quality, sizeof(quality), "exact");
    else if (maxError <= host::StoreTolerance(t.Stored.Type(), format))
        std::snprintf(quality, sizeof(quality), "within the stored depth's rounding (largest difference %.6f)", maxError);
    else
        std::snprintf(quality, sizeof(quality), "PSNR lowest %.1f dB (frame %d), mean %.1f dB, largest difference %.3f",
                      worst, worstFrame, psnrFrames ? sumPsnr / psnrFrames : INFINITY, maxError);
    // Below this a picture is broken, whatever the codec and quality.
    constexpr double BrokenPsnr = 20.0;
    const bool broken = worst < BrokenPsnr;
    Say("frames: %d of %d drawn in %.2f s, %s%s\n", drawn, movie.Frames, seconds, quality, broken ? ": BROKEN" : "");
    if (!written.empty()) Say("png: %s\n", written.c_str());
    return ok && !broken;
}

// The sound read back a second at a time, compared and written as WAV.
bool SoundStep(Trip& t)
{
    const host::TestMovie& movie = t.O.Movie;
    if (!t.Spec->SoundRate || movie.Channels <= 0) return true;
    // A rate the file keeps in 1001ths (12.5 as 12513/1001) spans a little
    // less sound than was rendered.
    const std::uint64_t rendered = host::SamplesBefore(movie, movie.Frames);
    const std::uint64_t total = std::min(rendered, t.Stored.SoundSamples());
    const auto second = static_cast<std::uint32_t>(movie.SoundRate);
    std::vector<std::uint8_t> sound;
    for (std::uint64_t at = 0; at < total; at += second) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(second, total - at));
        if (const platform::HostError code = host::ReadSound(t.H, *t.Spec, at, count, sound)) {
            Say("sound: IO_GetSound answered %d\n", code);
            return false;
        }
    }
    const host::SoundError e = host::CompareSound(movie, 0, static_cast<std::uint32_t>(total), sound.data());
    char verdict[96] = "exact";
    if (e.Different != 0)
        std::snprintf(verdict, sizeof(verdict), "WRONG: %llu samples differ, by up to %.6f",
                      static_cast<unsigned long long>(e.Different), e.MaxError);
    Say("sound: %llu of %llu samples per channel read back, %s\n", static_cast<unsigned long long>(total),
        static_cast<unsigned long long>(rendered), verdict);

    const std::string wav = t.O.Out + "/sound.wav";
    std::string error;
    const bool saved = host::WriteWav(wav, sound.data(), total, *t.Spec->Channels, *t.Spec->SampleSize,
                                      static_cast<std::uint32_t>(*t.Spec->SoundRate), error);
    Say("wav: %s\n", saved ? wav.c_str() : error.c_str());
    return e.Different == 0 && saved;
}

// Closed as the host does: every suite given back, nothing left behind.
bool CloseStep(Trip& t)
{
    const platform::HostError disposed = t.Spec ? t.H.DisposeInSpec(*t.Spec) : 0;
    const platform::HostError shutdown = t.H.Shutdown();
    Say("close: dispose answered %d, shutdown %d; suites %s, %zu host problems, %zu worlds left\n", disposed,
        shutdown, t.H.Balanced() ? "balanced" : "NOT balanced", t.H.Problems().size(), t.H.LiveWorlds());
    for (const std::string& problem : t.H.Problems()) Say("problem: %s\n", problem.c_str());
    return disposed == 0 && shutdown == 0 && t.H.Balanced() && t.H.Problems().empty() && t.H.LiveWorlds() == 0;
}

int Run(const Options& o)
{
    ::mkdir(o.Out.c_str(), 0755);
    const std::string logPath = o.Out + "/messages.log";
    if (!LogLibraryMessages(logPath)) {
        std::fprintf(stderr, "cannot write \"%s\"\n", logPath.c_str());
        return 1;
    }
    host::Host h(o.Plugin);
    Trip t{o, h, o.Out + "/movie.vyr", {}, {}, nullptr};
    if (!platform::Utf8ToUtf16(t.MoviePath, t.WidePath)) {
        Say("output: \"%s\" is not UTF-8\n", t.MoviePath.c_str());
        return 1;
    }
    const platform::HostError registered = h.Register();
    Say("plug-in: %s, registration answered %d\n", o.Plugin.c_str(), registered);

    // The picture and sound steps go on after a failure, so everything wrong shows.
    bool ok = registered == 0 && ExportStep(t) && FileStep(t) && ImportStep(t);
    if (t.Spec && t.Spec->Depth) ok = FramesStep(t) && ok;
    if (t.Spec) ok = SoundStep(t) && ok;
    ok = CloseStep(t) && ok;
    Say("%s (library messages: %s)\n", ok ? "round trip: ok" : "round trip: FAILED", logPath.c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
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

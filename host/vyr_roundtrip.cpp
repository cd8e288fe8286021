// vyr_roundtrip PLUGIN [options]: renders a test movie (a moving pattern
// with a tone) through the plug-in's export callbacks with a chosen codec,
// bit depth and quality or lossless coding, imports the file back, checks
// what the plug-in reports against the file as the movie library reads
// it, draws every frame and reads the sound back, and writes chosen frames
// as PNG images and the sound as a WAV file for a person to look at and
// listen to. With --import FILE it imports a movie as it stands instead:
// what the plug-in reports, chosen frames as PNG images, the sound as WAV.
// One line per step, a failing code with the libraries' last error in
// words; exits 0 when every step went as expected, 1 when one did not, 2
// for a usage error.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Messages.h"
#include "host/Host.h"
#include "host/LibraryLog.h"
#include "host/LossyFloor.h"
#include "host/MediaFiles.h"
#include "host/PictureJudge.h"
#include "host/RoundTrip.h"
#include "host/StoredMovie.h"
#include "host/TestMovie.h"
#include "platform/Utf16.h"

namespace {

using host::Counted;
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
    QelFiles::PixelType Type; // what it asks the file to keep (unused for auto)
};

using QelFiles::PixelType;
const NamedDepth DepthNames[] = {
    {"auto", 0, 32, PixelType::UInt8},     {"8", 8, 32, PixelType::UInt8},
    {"10", 10, 64, PixelType::UInt10},     {"12", 12, 64, PixelType::UInt12},
    {"16", 16, 64, PixelType::UInt16},     {"16f", 116, 128, PixelType::Half},
    {"32f", 132, 128, PixelType::Float},
};

// Letters and digits only, in lower case: "jpeg-2000" finds "JPEG 2000".
std::string Folded(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The row of Table whose name folds as Name does; null when none.
template<typename Row, std::size_t N>
const Row* ByName(const Row (&Table)[N], const std::string& Name)
{
    for (const Row& r : Table)
        if (Folded(r.Name) == Folded(Name)) return &r;
    return nullptr;
}

struct Options {
    Options()
    {
        Movie.Width = 640;
        Movie.Height = 360;
        Movie.Frames = 60;
    }

    std::string Plugin;
    std::string Import; // a movie to import as it stands; empty: the round trip
    const NamedCodec* Codec = &CodecNames[0];
    const NamedDepth* Depth = &DepthNames[0];
    bool Lossless = true;
    int Quality = 80;
    int Threads = 0;               // threads coding pictures; 0: the processor count
    std::int16_t HostDepth = 0;    // 0: what the bit depth asks for
    host::TestMovie Movie;
    std::string Out = "roundtrip-out";
    std::vector<int> Pngs;         // empty: first, middle and last
    bool DebugLog = false;         // the libraries' debug lines in the log too
    bool CheckUsage = false;       // the arguments checked, nothing run
    bool Help = false;
};

const char* Usage = "usage: vyr_roundtrip PLUGIN [--codec NAME] [--depth auto|8|10|12|16|16f|32f]\n"
                    "                     [--lossless | --quality 1-100] [--host-depth 24|32|48|64|96|128]\n"
                    "                     [--size WxH] [--frames N] [--rate FPS] [--sample-size 1|2|4]\n"
                    "                     [--threads 1-255] [--out DIR] [--png N,N,...] [--debug-log]\n"
                    "       vyr_roundtrip PLUGIN --import FILE [--out DIR] [--png N,N,...] [--debug-log]\n"
                    "       vyr_roundtrip PLUGIN --check-usage [options]\n"
                    "       vyr_roundtrip --help\n"
                    "Renders a test movie through the plug-in, imports it back and compares (defaults:\n"
                    "Auto codec and bit depth, lossless, 640x360, 60 frames at 29.97 fps, 16-bit sound,\n"
                    "pictures coded on as many threads as the cores it may run on);\n"
                    "with --import, imports FILE as it stands and shows what the plug-in makes of it.\n"
                    "Either way it writes frames as PNG (--png: frame numbers from 0 to 99999, default\n"
                    "first, middle and last), the sound as WAV and the libraries' warnings and errors\n"
                    "(--debug-log: their debug lines too) to messages.log in DIR (roundtrip-out,\n"
                    "made with its parents), first removing what an earlier run left there.\n"
                    "--check-usage checks the other arguments only: it runs nothing and writes nothing.\n"
                    "codecs: Auto, Uncompressed, JPEG, JPEG 2000, JPEG-LS, PNG, DPX, OpenEXR, Dirac\n"
                    "limits: size 1 to 8192 each way, 1 to 100000 frames, 1 to 1000 frames a second\n";

bool ParseInt(const std::string& text, long low, long high, int& value)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

// The host's 16.16 value of a rate in frames per second; false, with the
// reason in error, for text that is not a number (a fraction such as
// 30000/1001 too: the host is given rates in their decimal form) or a
// number out of range.
bool ParseRate(const std::string& text, platform::Fixed16& rate, std::string& error)
{
    char* end = nullptr;
    double fps = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(fps))
        return error = "rate \"" + text + "\" is not a number; give frames a second as a decimal, as 29.97", false;
    if (!(fps >= 1 && fps <= 1000)) return error = "rate is 1 to 1000 frames a second", false;
    rate = static_cast<platform::Fixed16>(fps * 65536 + 0.5);
    return true;
}

bool Parse(int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help") return o.Help = true;
    if (argc < 2) return false;
    o.Plugin = argv[1];
    if (o.Plugin.compare(0, 2, "--") == 0) return error = "the plug-in comes first", false;
    std::string exportOption; // the last option that only the round trip takes
    bool lossless = false, quality = false; // each given
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // The next argument, unless it is an option: "--import --out x"
        // lacks its file.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        int n = 0;
        if (arg != "--import" && arg != "--out" && arg != "--png" && arg != "--debug-log" && arg != "--check-usage")
            exportOption = arg;
        if (arg == "--lossless") {
            o.Lossless = lossless = true;
        } else if (arg == "--check-usage") {
            o.CheckUsage = true;
        } else if (arg == "--debug-log") {
            o.DebugLog = true;
        } else if (arg == "--import") {
            if (!value(o.Import) || o.Import.empty()) return error = "--import needs a file", false;
        } else if (arg == "--codec") {
            if (!value(v)) return false;
            o.Codec = ByName(CodecNames, v);
            if (!o.Codec) return error = "unknown codec \"" + v + "\"", false;
        } else if (arg == "--depth") {
            if (!value(v)) return false;
            o.Depth = ByName(DepthNames, v);
            if (!o.Depth) return error = "unknown bit depth \"" + v + "\"", false;
        } else if (arg == "--quality") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1, 100, o.Quality)) return error = "quality is 1 to 100", false;
            o.Lossless = false;
            quality = true;
        } else if (arg == "--threads") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1, 255, o.Threads)) return error = "threads is 1 to 255", false;
        } else if (arg == "--host-depth") {
            if (!value(v)) return false;
            if (!ParseInt(v, 24, 128, n) || (n != 24 && n % 32 != 0 && n != 48 && n != 96))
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
            if (!value(v)) return false;
            if (!ParseInt(v, 1, 100000, o.Movie.Frames)) return error = "frames is 1 to 100000", false;
        } else if (arg == "--rate") {
            if (!value(v) || !ParseRate(v, o.Movie.FrameRate, error)) return false;
        } else if (arg == "--sample-size") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1, 4, n) || n == 3) return error = "sample size is 1, 2 or 4", false;
            o.Movie.SampleSize = static_cast<std::int16_t>(n);
        } else if (arg == "--out") {
            if (!value(v) || v.empty()) return error = "--out needs a folder", false;
            o.Out = v;
        } else if (arg == "--png") {
            if (!value(v)) return false;
            std::size_t at = 0;
            while (at <= v.size()) {
                const std::size_t comma = std::min(v.find(',', at), v.size());
                if (!ParseInt(v.substr(at, comma - at), 0, 99999, n))
                    return error = "--png takes frame numbers from 0 to 99999, separated by commas", false;
                o.Pngs.push_back(n);
                at = comma + 1;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (lossless && quality) return error = "--lossless and --quality are alternatives: give one", false;
    if (!o.Import.empty() && !exportOption.empty())
        return error = exportOption + " is for the round trip; --import takes --out, --png and --debug-log only", false;
    o.Movie.Depth = o.HostDepth ? o.HostDepth : o.Depth->HostDepth;
    return true;
}

// Chosen frames of a movie of that many frames, sorted, each once; the
// first, middle and last when none were chosen. Chosen numbers past the
// movie's end go to past, sorted, each once.
std::vector<int> ChosenFrames(std::vector<int> chosen, std::int64_t frames, std::vector<int>& past)
{
    if (chosen.empty() && frames > 0) {
        const std::int64_t middle = frames / 2, last = frames - 1;
        chosen = {0, static_cast<int>(std::min<std::int64_t>(middle, INT32_MAX)),
                  static_cast<int>(std::min<std::int64_t>(last, INT32_MAX))};
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    const auto end = std::find_if(chosen.begin(), chosen.end(), [&](int f) { return f >= frames; });
    past.assign(end, chosen.end());
    chosen.erase(end, chosen.end());
    return chosen;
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

// The libraries' messages; the harness's own lines go where standard
// output went before them.
host::LibraryLog Log;

__attribute__((format(printf, 1, 2))) void Say(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vfprintf(Log.Summary(), format, args);
    va_end(args);
    std::fflush(Log.Summary());
}

// A failure in words: what could not be done, then the plug-in's call
// and the code it answered, for those who need them; the reason: the one
// given (the system's, for a file that cannot be read at all, or the movie
// library's own, reading the file itself), else the plug-in's refusal,
// which it logs as the step's last error; what the harness sees of the
// file when given; and the file. Other errors the libraries logged on the
// way (an index entry they passed over) are not the reason: the log keeps
// them, and the run's last line counts them.
std::string Failure(const std::string& failed, const std::string& call, const std::string& path,
                    const std::string& refusal = "", const std::string& seen = "")
{
    std::string reason = refusal.empty() ? Log.LastError() : refusal;
    if (reason.empty()) reason = "the plug-in gave no reason";
    if (!seen.empty()) reason += "; " + seen;
    return failed + " (" + call + "): " + reason + " (file " + path + ")";
}

// A step's count on one line, rewritten at most once a second, on a
// terminal only; gone when the step's own line follows.
class Progress {
public:
    // "step: done of total what".
    Progress(const char* step, const char* what, std::int64_t total)
        : Name(step), What(what), Total(total), Shown(isatty(fileno(Log.Summary())) != 0),
          Last(std::chrono::steady_clock::now())
    {}
    ~Progress()
    {
        if (Written) std::fprintf(Log.Summary(), "\r%*s\r", Width, "");
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Step(std::int64_t done)
    {
        if (!Shown || Seconds(Last) < 1.0) return;
        Last = std::chrono::steady_clock::now();
        Width = std::fprintf(Log.Summary(), "\r%s: %lld of %lld %s", Name, static_cast<long long>(done),
                             static_cast<long long>(Total), What);
        std::fflush(Log.Summary());
        Written = true;
    }

private:
    const char* Name;
    const char* What;
    std::int64_t Total;
    bool Shown;
    bool Written = false;
    int Width = 0;
    std::chrono::steady_clock::time_point Last;
};

// "frame-" and at least four digits, ".png": the name this program gives
// a frame image.
bool IsFrameImage(const std::string& name)
{
    if (name.size() < 14 || name.compare(0, 6, "frame-") != 0 || name.compare(name.size() - 4, 4, ".png") != 0)
        return false;
    return name.find_first_not_of("0123456789", 6) == name.size() - 4;
}

// What an earlier run left in the output folder, of the files this
// program writes there: frames, sound, log and, with movie, the movie. The
// file being imported stays whatever its name.
bool RemoveEarlierResults(const std::string& folder, bool movie, const std::string& keep)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return true;
    struct stat kept {};
    const bool keeping = !keep.empty() && ::stat(keep.c_str(), &kept) == 0;
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsFrameImage(name) && name != "sound.wav" && name != "messages.log" && !(movie && name == "movie.vyr"))
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (keeping && ::stat(path.c_str(), &st) == 0 && st.st_dev == kept.st_dev && st.st_ino == kept.st_ino) continue;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "cannot remove \"%s\" an earlier run left: %s\n", path.c_str(), std::strerror(errno));
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

// The folder made, with the folders above it that are missing.
bool MakeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "cannot make \"%s\": %s\n", folder.c_str(), std::strerror(errno));
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "cannot make \"%s\": %s\n", path.c_str(), std::strerror(ENOTDIR));
        return false;
    }
    return true;
}

// The output folder made, emptied of earlier results, and the libraries'
// messages sent to its log from here on.
bool PrepareOutput(const Options& o)
{
    if (!MakeFolders(o.Out)) return false;
    if (!RemoveEarlierResults(o.Out, o.Import.empty(), o.Import)) return false;
    std::string error;
    if (!Log.Open(o.Out + "/messages.log", error, o.DebugLog)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

// What the steps share.
struct Trip {
    const Options& O;
    host::Host& H;
    std::string MoviePath;
    std::u16string WidePath;
    host::StoredMovie Stored;
    host::InputSpec* Spec = nullptr;
    bool StoredRead = false; // Stored holds the written file
    std::string StoredError; // why it could not be read
};

// The samples the host renders: "16-bit", "float".
std::string RenderedSamples(const host::TestMovie& movie)
{
    return movie.SampleSize == 4 ? "float" : std::to_string(movie.SampleSize * 8) + "-bit";
}

std::string SoundText(const host::TestMovie& movie)
{
    if (movie.Channels <= 0) return "no sound";
    return std::string(movie.Channels == 1 ? "mono " : "stereo ") + std::to_string(int(movie.SoundRate)) + " Hz " +
           RenderedSamples(movie);
}

// Frames the reported duration spans at the reported rate, as the host
// counts them; 0 without a picture.
std::int64_t ReportedFrames(const host::InputSpec& spec)
{
    if (!spec.Duration || !spec.FrameRate || spec.Duration->Scale == 0 || spec.Duration->Value <= 0) return 0;
    const host::HostRate rate = host::RateOf(*spec.FrameRate);
    return std::llround(double(spec.Duration->Value) * double(rate.Num) /
                        (double(spec.Duration->Scale) * double(rate.Den)));
}

// What the plug-in told the host about the imported file.
std::string ReportText(const host::InputSpec& spec)
{
    std::string text = "depth " + std::to_string(spec.Depth.value_or(0)) + ", " +
                       std::to_string(spec.Width.value_or(0)) + "x" + std::to_string(spec.Height.value_or(0)) + ", " +
                       RateText(spec.FrameRate.value_or(0)) + " fps, duration ";
    text += spec.Duration ? std::to_string(spec.Duration->Value) + "/" + std::to_string(spec.Duration->Scale) + " s (" +
                                Counted(ReportedFrames(spec), "frame") + ")"
                          : std::string("none");
    text += ", sound ";
    text += spec.SoundRate ? std::to_string(int(*spec.SoundRate)) + " Hz " + std::to_string(spec.Channels.value_or(0)) +
                                 " ch " + std::to_string(spec.SampleSize.value_or(0)) + "-byte"
                           : std::string("none");
    return text;
}

// The plug-in loaded and registered; the code it answered only when it
// refused.
bool RegisterStep(host::Host& h, const std::string& plugin)
{
    Log.Mark();
    const platform::HostError registered = h.Register();
    if (registered == 0)
        Say("plug-in: %s\n", plugin.c_str());
    else
        Say("plug-in: %s\n",
            Failure("could not load the plug-in", "its registration answered " + std::to_string(registered), plugin)
                .c_str());
    return registered == 0;
}

// What the written file holds, and where that is not what was asked:
// "JPEG-LS 12-bit, stored losslessly (asked: 16-bit, quality 30)", or
// with the bit depth left to the plug-in "OpenEXR 16-bit float, stored
// losslessly (the host rendered 32-bit float)"; "Dirac 8-bit, lossy (the
// alpha is dropped)" where the host rendered an alpha the codec keeps none of.
std::string HoldsText(const Trip& t)
{
    const host::StoredMovie& stored = t.Stored;
    std::string text = stored.Picture();
    if (stored.Channels.empty()) return text;
    std::vector<std::string> asked, notes;
    if (t.O.Codec->Compression && stored.Codec != t.O.Codec->Compression) asked.push_back(t.O.Codec->Name);
    const std::string depth = host::DepthName(stored.Type());
    if (t.O.Depth->Code != 0) {
        const std::string wanted = host::DepthName(t.O.Depth->Type);
        if (depth != wanted) asked.push_back(wanted);
    } else {
        const std::uint32_t format = host::PixelFormatOfDepth(t.O.Movie.Depth);
        const std::string rendered = host::DepthName(format == platform::PixelFormatFloat ? PixelType::Float
                                                     : format == platform::PixelFormat16  ? PixelType::UInt16
                                                                                          : PixelType::UInt8);
        if (depth != rendered) notes.push_back("the host rendered " + rendered);
    }
    if (host::DepthHasAlpha(t.O.Movie.Depth) && !stored.HasAlpha()) notes.push_back("the alpha is dropped");
    if (stored.Coding == host::StoredCoding::Lossless && !t.O.Lossless)
        asked.push_back("quality " + std::to_string(t.O.Quality));
    if (stored.Coding == host::StoredCoding::Lossy && t.O.Lossless) asked.push_back("lossless");
    std::string differences;
    for (std::size_t i = 0; i < asked.size(); ++i) differences += (i == 0 ? "asked: " : ", ") + asked[i];
    for (const std::string& note : notes) differences += (differences.empty() ? "" : "; ") + note;
    return differences.empty() ? text : text + " (" + differences + ")";
}

bool ExportStep(Trip& t)
{
    host::ExportRequest request;
    request.Codec = t.O.Codec->Code;
    request.BitDepth = t.O.Depth->Code;
    request.Lossless = t.O.Lossless;
    request.Quality = static_cast<std::uint8_t>(t.O.Quality);
    request.Threads = static_cast<std::uint8_t>(t.O.Threads);
    std::string optionsText;
    const host::TestMovie& movie = t.O.Movie;
    Log.Mark();
    const auto started = std::chrono::steady_clock::now();
    host::StepResult step;
    double inPlugin = 0;
    {
        Progress progress("export", "frames added", movie.Frames);
        step = host::ExportMovie(
            t.H, movie, request, t.WidePath, &optionsText, [&](std::int32_t added) { progress.Step(added); },
            &inPlugin);
    }
    char outcome[96];
    std::snprintf(outcome, sizeof(outcome), "written in %.2f s (%.2f s in the plug-in's calls)", Seconds(started),
                  inPlugin);
    std::string result = outcome;
    if (!step.Ok()) {
        result = Failure("could not write the movie", step.InWords(), t.MoviePath);
        if (t.O.Codec->Compression && !host::CodecRegistered(*t.O.Codec->Compression))
            result += std::string("; this build has no ") + t.O.Codec->Name + " codec";
    } else {
        t.StoredRead = host::ReadStoredMovie(t.MoviePath, t.Stored, t.StoredError);
        if (t.StoredRead) result += "; the file holds " + HoldsText(t);
    }
    Say("export: options \"%s\", %s of %dx%d at %s fps, host depth %d, %s: %s\n", Flat(optionsText).c_str(),
        Counted(movie.Frames, "frame").c_str(), movie.Width, movie.Height, RateText(movie.FrameRate).c_str(),
        movie.Depth, SoundText(movie).c_str(), result.c_str());
    return step.Ok();
}

// The file as the movie library reads it, without the plug-in.
bool FileStep(Trip& t)
{
    if (!t.StoredRead) {
        const std::string seen = host::FileProblem(t.MoviePath);
        Say("file: %s cannot be read: %s%s\n", t.MoviePath.c_str(), t.StoredError.c_str(),
            seen.empty() ? "" : ("; " + seen).c_str());
        return false;
    }
    Say("file: %s, %.1f KiB: %s\n", t.MoviePath.c_str(), t.Stored.Bytes / 1024.0, t.Stored.Describe().c_str());
    return true;
}

// The file imported through the plug-in; a refusal in the words of the
// system for a file that cannot be read at all, of the movie library
// reading the file itself, or of the plug-in.
bool OpenStep(Trip& t)
{
    Log.Mark();
    const host::StepResult step = host::ImportMovie(t.H, t.WidePath, t.Spec);
    if (step.Ok()) return true;
    std::string readError = host::SystemReadError(t.MoviePath);
    if (readError.empty()) {
        // For the words alone: the plug-in has logged what reading the
        // file says.
        const vevido::MessageCapture quiet;
        host::StoredMovie unused;
        host::ReadStoredMovie(t.MoviePath, unused, readError);
    }
    Say("import: %s\n",
        Failure("could not open the movie", step.InWords(), t.MoviePath, readError, host::FileProblem(t.MoviePath))
            .c_str());
    return false;
}

bool ImportStep(Trip& t)
{
    if (!OpenStep(t)) return false;
    std::vector<std::string> wrong = host::CheckImport(*t.Spec, host::ExpectImport(t.Stored));
    if (t.Stored.Duration != t.O.Movie.Frames)
        wrong.push_back(std::to_string(t.Stored.Duration) + " frames stored of " + std::to_string(t.O.Movie.Frames));
    std::string verdict;
    for (const std::string& w : wrong) verdict += (verdict.empty() ? "WRONG: " : "; ") + w;
    // The host is told the sample size it rendered in; the file may keep
    // another, which the report then does not name as such.
    if (verdict.empty()) {
        verdict = "as the file holds";
        if (!t.Stored.AudioChannels.empty() && t.O.Movie.Channels > 0 &&
            t.Stored.Samples() != RenderedSamples(t.O.Movie))
            verdict = "as expected: the file holds " + t.Stored.Samples() + " sound, rendered as " +
                      RenderedSamples(t.O.Movie);
    }
    Say("import: %s: %s\n", ReportText(*t.Spec).c_str(), verdict.c_str());
    return wrong.empty();
}

// "png: no frame 70, 75: the movie has 60 frames (0 to 59)"; nothing when
// every chosen frame is in the movie.
void SayPastEnd(const std::vector<int>& past, std::int64_t frames)
{
    if (past.empty()) return;
    std::string numbers;
    for (const int n : past) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n);
    const std::string span = frames > 0 ? " (0 to " + std::to_string(frames - 1) + ")" : "";
    Say("png: no frame %s: the movie has %s%s\n", numbers.c_str(), Counted(frames, "frame").c_str(),
        span.c_str());
}

// Frame n drawn; a failure said in words.
// inPlugin, where given, grows by the time the draw call took.
bool Draw(Trip& t, std::int32_t n, platform::World& world, double* inPlugin = nullptr)
{
    Log.Mark();
    const auto calling = std::chrono::steady_clock::now();
    // At the rate the plug-in reported, as the host counts.
    const platform::HostError code =
        host::DrawFrame(t.H, *t.Spec, n, t.Spec->FrameRate.value_or(t.O.Movie.FrameRate), world);
    if (inPlugin) *inPlugin += Seconds(calling);
    if (code == 0) return true;
    Say("frames: %s\n",
        Failure("could not draw frame " + std::to_string(n), host::CallInWords("IO_DrawSparseFrame", code), t.MoviePath,
                host::StoredFrameError(t.MoviePath, n))
            .c_str());
    return false;
}

// Frame n as a PNG image in the output folder, its name added to written.
bool SavePng(Trip& t, std::int32_t n, const platform::World& world, std::uint32_t format, std::string& written)
{
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%04d.png", n);
    std::string error;
    if (!host::WritePng(t.O.Out + name, world, format, error)) {
        Say("png: %s\n", error.c_str());
        return false;
    }
    written += (written.empty() ? "" : ", ") + t.O.Out + name;
    return true;
}

// Every frame drawn and compared; the chosen ones written as PNG images.
// What the file promises decides: every sample back within truncation to
// the stored depth, or its rounding (host::StoreTolerance), where it keeps
// pictures exactly; where lossy, no frame
// below the codec's floor at the quality (host::LossyFloor), and each
// frame nearer itself than the pictures a fault would give
// (host::PictureJudge).
bool FramesStep(Trip& t)
{
    const host::TestMovie& movie = t.O.Movie;
    std::vector<int> past;
    const std::vector<int> pngs = ChosenFrames(t.O.Pngs, movie.Frames, past);
    const std::uint32_t format = host::PixelFormatOfDepth(movie.Depth);
    const double tolerance = host::StoreTolerance(t.Stored.Type(), format);
    const char* within = host::StoreTruncates(t.Stored.Type(), format) ? "truncation to the stored depth"
                                                                       : "the stored depth's rounding";
    host::PictureJudge judge(movie, t.Stored.HasAlpha());
    platform::World* world = t.H.NewWorld(movie.Width, movie.Height, format);
    double worst = INFINITY, sumPsnr = 0, maxError = 0;
    int worstFrame = 0, drawn = 0, psnrFrames = 0;
    bool ok = true;
    std::string written, misplaced;
    const auto started = std::chrono::steady_clock::now();
    {
        Progress progress("frames", "drawn", movie.Frames);
        for (std::int32_t n = 0; n < movie.Frames && ok; ++n) {
            if (!Draw(t, n, *world)) {
                ok = false;
                break;
            }
            ++drawn;
            progress.Step(drawn);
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
            if (e.MaxError > tolerance && misplaced.empty()) {
                const std::string like = judge.Judge(n, *world, format);
                if (!like.empty()) misplaced = "frame " + std::to_string(n) + " looks like " + like;
            }
            if (std::binary_search(pngs.begin(), pngs.end(), n)) ok = SavePng(t, n, *world, format, written) && ok;
        }
    }
    const double seconds = Seconds(started);
    t.H.DisposeWorld(world);

    const host::StoredCoding coding = t.Stored.Coding;
    const bool exact =
        coding == host::StoredCoding::Lossless || (coding == host::StoredCoding::Unknown && t.O.Lossless);
    // Lossless export asks the best a lossy codec has.
    const int asked = t.O.Lossless ? 100 : t.O.Quality;
    const double floor =
        exact || !t.Stored.Codec ? 0 : host::LossyFloor(*t.Stored.Codec, asked, movie.Width, movie.Height);
    char quality[256];
    if (maxError == 0) {
        std::snprintf(quality, sizeof(quality), "exact");
    } else if (maxError <= tolerance) {
        std::snprintf(quality, sizeof(quality), "within %s (largest difference %.6f)", within, maxError);
    } else {
        char floorText[96] = "";
        if (floor > 0)
            std::snprintf(floorText, sizeof(floorText), ", floor %.0f dB (%s at quality %d)", floor,
                          host::CompressionName(*t.Stored.Codec), asked);
        std::snprintf(quality, sizeof(quality),
                      "PSNR lowest %.1f dB (frame %d)%s, mean %.1f dB, largest difference %.3f", worst, worstFrame,
                      floorText, psnrFrames ? sumPsnr / psnrFrames : INFINITY, maxError);
    }
    std::vector<std::string> broken;
    if (exact && maxError > tolerance) broken.push_back(std::string("stored losslessly, yet beyond ") + within);
    if (worst < floor) broken.push_back("below the floor");
    if (!misplaced.empty()) broken.push_back(misplaced);
    std::string verdict;
    for (const std::string& b : broken) verdict += (verdict.empty() ? ": BROKEN: " : "; ") + b;
    Say("frames: %d of %d drawn in %.2f s, %s%s\n", drawn, movie.Frames, seconds, quality, verdict.c_str());
    if (!written.empty()) Say("png: %s\n", written.c_str());
    SayPastEnd(past, movie.Frames);
    return ok && broken.empty();
}

// The sound a second at a time into the WAV file; each piece read is
// compared with what was rendered when compared is given, so that no more
// than a second is held.
bool ReadSoundStep(Trip& t, std::uint64_t total, host::SoundError* compared)
{
    const host::InputSpec& spec = *t.Spec;
    const std::string wav = t.O.Out + "/sound.wav";
    const auto second = static_cast<std::uint32_t>(std::max(1.0, std::min(*spec.SoundRate, 1e7)));
    std::string error;
    host::WavWriter writer;
    if (!writer.Open(wav, total, spec.Channels.value_or(0), spec.SampleSize.value_or(0),
                     static_cast<std::uint32_t>(*spec.SoundRate), error)) {
        Say("wav: %s\n", error.c_str());
        return false;
    }
    std::vector<std::uint8_t> sound;
    Progress progress("sound", "samples read", static_cast<std::int64_t>(total));
    for (std::uint64_t at = 0; at < total; at += second) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(second, total - at));
        sound.clear();
        Log.Mark();
        if (const platform::HostError code = host::ReadSound(t.H, *t.Spec, at, count, sound)) {
            Say("sound: %s\n", Failure("could not read the sound from sample " + std::to_string(at),
                                       host::CallInWords("IO_GetSound", code), t.MoviePath,
                                       host::StoredSoundError(t.MoviePath, at, count))
                                   .c_str());
            return false;
        }
        if (!writer.Append(sound.data(), count, error)) {
            Say("wav: %s\n", error.c_str());
            return false;
        }
        if (compared) {
            const host::SoundError e = host::CompareSound(t.O.Movie, at, count, sound.data());
            compared->Different += e.Different;
            compared->MaxError = std::max(compared->MaxError, e.MaxError);
        }
        progress.Step(static_cast<std::int64_t>(at + count));
    }
    if (!writer.Close(error)) {
        Say("wav: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The sound read back a second at a time, compared and written as WAV:
// every sample rendered, but for those the file's own duration does not
// span (host::PlanSoundReadBack).
bool SoundStep(Trip& t)
{
    const host::TestMovie& movie = t.O.Movie;
    if (!t.Spec->SoundRate || movie.Channels <= 0) return true;
    const std::uint64_t rendered = host::SamplesBefore(movie, movie.Frames);
    const host::SoundReadBack plan = host::PlanSoundReadBack(t.Stored, movie.Frames, rendered);
    host::SoundError e;
    if (!ReadSoundStep(t, plan.Read, &e)) return false;
    std::string verdict;
    if (!plan.Short.empty()) verdict = "WRONG: " + plan.Short;
    if (e.Different != 0) {
        char differ[96];
        std::snprintf(differ, sizeof(differ), "%llu samples differ, by up to %.6f",
                      static_cast<unsigned long long>(e.Different), e.MaxError);
        verdict += (verdict.empty() ? "WRONG: " : "; ") + std::string(differ);
    }
    if (verdict.empty()) verdict = "exact";
    if (!plan.Note.empty()) verdict += "; " + plan.Note;
    Say("sound: %llu of %llu samples per channel read back, %s\n", static_cast<unsigned long long>(plan.Read),
        static_cast<unsigned long long>(rendered), verdict.c_str());
    Say("wav: %s/sound.wav\n", t.O.Out.c_str());
    return e.Different == 0 && plan.Short.empty();
}

// Closed as the host does: every suite given back, nothing left behind.
// Said only where something went wrong: each thing that did.
bool CloseStep(Trip& t)
{
    Log.Mark();
    const platform::HostError disposed = t.Spec ? t.H.DisposeInSpec(*t.Spec) : 0;
    const platform::HostError shutdown = t.H.Shutdown();
    std::vector<std::string> wrong;
    if (disposed != 0 || shutdown != 0)
        wrong.push_back(Failure("could not close the movie",
                                "dispose answered " + std::to_string(disposed) + ", shutdown " +
                                    std::to_string(shutdown),
                                t.MoviePath));
    if (!t.H.Balanced()) wrong.push_back("suites NOT balanced");
    if (!t.H.Problems().empty()) wrong.push_back(Counted(static_cast<long long>(t.H.Problems().size()), "host problem"));
    if (t.H.LiveWorlds() != 0) wrong.push_back(Counted(static_cast<long long>(t.H.LiveWorlds()), "world") + " left");
    if (wrong.empty()) return true;
    std::string text;
    for (const std::string& w : wrong) text += (text.empty() ? "" : "; ") + w;
    Say("close: %s\n", text.c_str());
    for (const std::string& problem : t.H.Problems()) Say("problem: %s\n", problem.c_str());
    return false;
}

int RunRoundTrip(const Options& o)
{
    host::Host h(o.Plugin);
    Trip t{o, h, o.Out + "/movie.vyr", {}, {}, nullptr, false, {}};
    if (!platform::Utf8ToUtf16(t.MoviePath, t.WidePath)) {
        Say("output: \"%s\" is not UTF-8\n", t.MoviePath.c_str());
        return 1;
    }
    // The picture and sound steps go on after a failure, so everything wrong shows.
    bool ok = RegisterStep(h, o.Plugin) && ExportStep(t) && FileStep(t) && ImportStep(t);
    if (t.Spec && t.Spec->Depth) ok = FramesStep(t) && ok;
    if (t.Spec) ok = SoundStep(t) && ok;
    ok = CloseStep(t) && ok;
    Say("%s (library messages: %s)\n", ok ? "round trip: ok" : "round trip: FAILED",
        Log.Tally(o.Out + "/messages.log").c_str());
    return ok ? 0 : 1;
}

// The chosen frames of the imported movie drawn and written as PNG images.
bool ImportedFramesStep(Trip& t)
{
    const host::InputSpec& spec = *t.Spec;
    const std::int64_t frames = ReportedFrames(spec);
    std::vector<int> past;
    const std::vector<int> chosen = ChosenFrames(t.O.Pngs, frames, past);
    if (chosen.empty() || !spec.Depth || !spec.Width || !spec.Height) {
        Say("frames: none to draw\n");
        SayPastEnd(past, frames);
        return true;
    }
    const std::uint32_t format = host::PixelFormatOfDepth(*spec.Depth);
    platform::World* world = nullptr;
    try {
        world = t.H.NewWorld(*spec.Width, *spec.Height, format);
    } catch (const std::exception& e) {
        Say("frames: the host cannot make a world of %dx%d: %s\n", *spec.Width, *spec.Height, e.what());
        return false;
    }
    bool ok = true;
    int drawn = 0;
    std::string written;
    const auto started = std::chrono::steady_clock::now();
    double inPlugin = 0; // the draw calls alone, the host's PNG writing aside
    {
        Progress progress("frames", "drawn", static_cast<std::int64_t>(chosen.size()));
        for (const int n : chosen) {
            if (!Draw(t, n, *world, &inPlugin)) {
                ok = false;
                continue;
            }
            ++drawn;
            progress.Step(drawn);
            ok = SavePng(t, n, *world, format, written) && ok;
        }
    }
    t.H.DisposeWorld(world);
    Say("frames: %d of the %zu chosen drawn in %.2f s (%.2f s in the plug-in's calls)\n", drawn, chosen.size(),
        Seconds(started), inPlugin);
    if (!written.empty()) Say("png: %s\n", written.c_str());
    SayPastEnd(past, frames);
    return ok;
}

// The imported movie's sound as WAV: as far as the reported duration
// spans, and every sample the file holds (as the movie library counts
// them), which may end a little after it.
bool ImportedSoundStep(Trip& t)
{
    const host::InputSpec& spec = *t.Spec;
    if (!spec.SoundRate) return true;
    if (!spec.Duration || spec.Duration->Scale == 0) {
        Say("sound: the plug-in reported no duration, so none is read\n");
        return true;
    }
    const double samples = double(spec.Duration->Value) * *spec.SoundRate / double(spec.Duration->Scale);
    auto total = static_cast<std::uint64_t>(std::max(0.0, std::floor(samples)));
    {
        // The plug-in has logged what reading the file says.
        const vevido::MessageCapture quiet;
        host::StoredMovie stored;
        std::string error;
        if (host::ReadStoredMovie(t.MoviePath, stored, error)) total = std::max(total, stored.SoundHeld);
    }
    const auto started = std::chrono::steady_clock::now();
    if (!ReadSoundStep(t, total, nullptr)) return false;
    Say("sound: %llu samples per channel read in %.2f s\n", static_cast<unsigned long long>(total), Seconds(started));
    Say("wav: %s/sound.wav\n", t.O.Out.c_str());
    return true;
}

int RunImport(const Options& o)
{
    host::Host h(o.Plugin);
    Trip t{o, h, o.Import, {}, {}, nullptr, false, {}};
    if (!platform::Utf8ToUtf16(t.MoviePath, t.WidePath)) {
        Say("import: \"%s\" is not UTF-8\n", t.MoviePath.c_str());
        return 1;
    }
    bool ok = RegisterStep(h, o.Plugin) && OpenStep(t);
    // A movie that opens though the file ends before or inside its footer
    // was cut short: the last line says so, with the frames the plug-in
    // reported, which are the whole frames it reads.
    std::string verdict = ok ? "import: ok" : "import: FAILED";
    if (ok) {
        Say("import: %s: %s\n", t.MoviePath.c_str(), ReportText(*t.Spec).c_str());
        if (!host::FileProblem(t.MoviePath).empty())
            verdict += t.Spec->Duration ? ", cut short: " + Counted(ReportedFrames(*t.Spec), "whole frame") + " read"
                                        : std::string(", cut short");
        ok = ImportedFramesStep(t);
        ok = ImportedSoundStep(t) && ok;
    }
    ok = CloseStep(t) && ok;
    if (!ok) verdict = "import: FAILED";
    Say("%s (library messages: %s)\n", verdict.c_str(), Log.Tally(o.Out + "/messages.log").c_str());
    return ok ? 0 : 1;
}

// The usage's last line.
const char* ExitCodes = "Exits 0 when every step went as expected, 1 when one did not, 2 for a usage error.\n";

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!Parse(argc, argv, options, error)) {
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "%s%s", Usage, ExitCodes);
        return 2;
    }
    if (options.Help) {
        std::printf("%s%s", Usage, ExitCodes);
        return 0;
    }
    if (options.CheckUsage) return 0;
    // A run that cannot go on says why, then ends as every failed run does.
    const char* failed = options.Import.empty() ? "round trip: FAILED" : "import: FAILED";
    bool prepared = false;
    try {
        prepared = PrepareOutput(options);
        if (!prepared) {
            std::fprintf(Log.Summary(), "%s (nothing was run)\n", failed);
            return 1;
        }
        return options.Import.empty() ? RunRoundTrip(options) : RunImport(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        if (prepared)
            std::fprintf(Log.Summary(), "%s (library messages: %s)\n", failed,
                         Log.Tally(options.Out + "/messages.log").c_str());
        else
            std::fprintf(Log.Summary(), "%s (nothing was run)\n", failed);
        return 1;
    }
}

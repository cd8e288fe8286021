// vyr_roundtrip's options read from its arguments: the codec and bit depth
// by the names the options dialog gives them, numbers within their limits,
// and which options each run takes.
#include "host/TripOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "host/CommandLine.h"

namespace roundtrip {

namespace {

using platform::MakeFourCC;
using QelFiles::PixelType;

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

// Rows are matched by their folded names, as codec names are. The first row, auto, is the default
// that Options starts with. HostDepth is what Parse puts in Movie.Depth unless --host-depth is
// given: auto gives 32 and 10 gives 64. Code is the value sent in the export request.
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
    // The cast to unsigned char keeps isalnum and tolower defined for bytes above 127, which may
    // be negative as plain char. Spaces, hyphens and other punctuation are dropped, so "jpegls"
    // also finds "JPEG-LS" and "16F" finds "16f".
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The row of Table whose name folds as Name does; null when none.
template<typename Row, std::size_t N>
const Row* ByName(const Row (&Table)[N], const std::string& Name)
{
    // Both sides are folded again for each row of a linear search, and the first row that matches
    // wins. The pointer returned is into the static table, so it stays valid for the life of the
    // program.
    for (const Row& r : Table)
        if (Folded(r.Name) == Folded(Name)) return &r;
    return nullptr;
}

} // namespace

// Codec and Depth start at the Auto and auto rows. Parse sets them to null only when it then fails
// on an unknown name.
Options::Options() : Codec(&CodecNames[0]), Depth(&DepthNames[0])
{
    Movie.Width = 640;
    Movie.Height = 360;
    Movie.Frames = 60;
}

std::string Usage(const char* command)
{
    // The script's user gives no plug-in: the script names it.
    const std::string named = command && *command ? command : "vyr_roundtrip PLUGIN";
    const std::string run = "usage: " + named;
    // Continuation lines are indented by the width of "usage: NAME" plus one space, so their
    // brackets line up under the first line's options. The seven spaces of also match the width of
    // "usage: ".
    const std::string more(run.size() + 1, ' ');
    const std::string also = "       " + named;
    // Help needs no plug-in, since Parse looks for --help before it checks the plug-in argument.
    // So when the tool is run by hand, the help line leaves out PLUGIN.
    const std::string help = command && *command ? named : "vyr_roundtrip";
    std::string text = run + " [--codec NAME] [--depth auto|8|10|12|16|16f|32f]\n";
    text += more + "[--lossless | --quality 1-100] [--host-depth 24|32|48|64|96|128]\n";
    text += more + "[--size WxH] [--frames N] [--rate FPS] [--sample-size 1|2|4]\n";
    text += more + "[--threads 1-255] [--out DIR] [--png N,N,...] [--debug-log]\n";
    text += also + " --import FILE [--out DIR] [--png N,N,...] [--debug-log]\n";
    text += also + " --check-usage [options]\n";
    text += "       " + help + " --help\n";
    text += "Renders a test movie through the plug-in, imports it back and compares (defaults:\n"
            "Auto codec and bit depth, lossless, 640x360, 60 frames at 29.97 fps, 16-bit sound,\n"
            "pictures coded on as many threads as the cores it may run on);\n"
            "with --import, imports FILE as it stands and shows what the plug-in makes of it,\n"
            "drawing every frame in order, as a host playing it does, and reading the sound.\n"
            "Either way it writes frames as PNG (--png: frame numbers from 0 to 99999, default\n"
            "first, middle and last), the sound as WAV and the libraries' warnings and errors\n"
            "(--debug-log: their debug lines too) to messages.log in DIR (roundtrip-out,\n"
            "made with its parents), the round trip its movie.vyr too, each whole or not at\n"
            "all. It first removes the files of those names that runs wrote there, as they\n"
            "left them (an import leaves movie.vyr), and refuses, writing nothing, where DIR\n"
            "holds another file of those names (yours, or one changed since) or another run\n"
            "is using DIR. FILE is never one of them.\n"
            "--check-usage checks the other arguments only, and says so where they are good:\n"
            "it runs nothing and writes nothing. An option's value follows it or its \"=\"\n"
            "(--codec PNG, --codec=PNG); -h is --help.\n"
            "codecs: Auto, Uncompressed, JPEG, \"JPEG 2000\", JPEG-LS, PNG, DPX, OpenEXR, Dirac\n"
            "limits: size 1 to 8192 each way, 1 to 100000 frames, 1 to 1000 frames a second\n";
    return text;
}

// The exit statuses are one line ending in a newline, printed after the usage text.
const char* const ExitCodes =
    "Exits 0 when every step went as expected, 1 when one did not, 2 for a usage error.\n";

namespace {

// Parses the whole string as a decimal into low..high. value is written only on success, so a
// failure leaves the earlier value in place. errno is cleared first so that an out-of-range strtol
// (ERANGE) is not confused with an old error. strtol accepts leading spaces and a sign, so " +7"
// reads as 7, while "7x", "7 " and "" fail.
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
    // strtod also accepts exponents such as "1e2". It also parses inf and nan, which the isfinite
    // test refuses.
    double fps = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(fps))
        return error = "--rate \"" + text + "\" is not a number; give frames a second as a decimal, as 29.97", false;
    if (!(fps >= 1 && fps <= 1000)) return error = "--rate is 1 to 1000 frames a second", false;
    // The value is rounded to the nearest unit: 29.97 gives 29.97 * 65536 = 1964113.92, plus 0.5,
    // truncated to 1964114. 1000 fps, the largest rate allowed, gives 65536000.
    rate = static_cast<platform::Fixed16>(fps * 65536 + 0.5);
    return true;
}

} // namespace

bool Parse(int argc, char** argv, Options& o, std::string& error)
{
    // Help is looked for before the plug-in argument is checked, so "-h" alone works. The
    // assignment yields true, and no other option is read.
    if (host::AsksForHelp(argc, argv)) return o.Help = true;
    error = host::PluginArgumentError(argc, argv);
    if (!error.empty()) return false;
    // The first argument is always the plug-in, so the options are read from the second argument
    // on.
    o.Plugin = argv[1];
    std::string exportOption; // the last option that only the round trip takes
    bool lossless = false, quality = false; // each given
    // The codec's name as given, and how, while the argument after it is read.
    std::string codecGiven, codecBefore;
    char codecJoint = ' ';
    host::OptionReader args(argc, argv, 2);
    while (args.Next()) {
        const std::string& arg = args.Name();
        // The swap hands the previous option's codec name to codecBefore and clears the current
        // one. So codecBefore is non-empty only when the option just before this one was --codec.
        codecBefore.swap(codecGiven);
        codecGiven.clear();
        std::string v;
        int n = 0;
        // Every option except the five an import accepts is remembered here, the last one winning.
        // The check after the loop can then name it.
        if (arg != "--import" && arg != "--out" && arg != "--png" && arg != "--debug-log" && arg != "--check-usage")
            exportOption = arg;
        if (arg == "--lossless") {
            if (!args.NoValue(error)) return false;
            // o.Lossless may be cleared again by a later --quality. The separate lossless and
            // quality flags record that each was given, so the conflict is reported whatever order
            // they came in.
            o.Lossless = lossless = true;
        } else if (arg == "--check-usage") {
            if (!args.NoValue(error)) return false;
            o.CheckUsage = true;
        } else if (arg == "--debug-log") {
            if (!args.NoValue(error)) return false;
            o.DebugLog = true;
        } else if (arg == "--import") {
            if (!args.Value(o.Import, error, "a file")) return false;
            if (o.Import.empty()) return error = "--import needs a file", false;
        } else if (arg == "--codec") {
            if (!args.Value(v, error)) return false;
            o.Codec = ByName(CodecNames, v);
            if (!o.Codec) return error = "--codec is one of the codecs listed, not \"" + v + "\"", false;
            codecGiven = v;
            // Records whether the value came after "=" or after a space, so a hint for an unquoted
            // name repeats the form the user typed.
            codecJoint = args.Joined() ? '=' : ' ';
        } else if (arg == "--depth") {
            if (!args.Value(v, error)) return false;
            o.Depth = ByName(DepthNames, v);
            if (!o.Depth) return error = "--depth is auto, 8, 10, 12, 16, 16f or 32f, not \"" + v + "\"", false;
        } else if (arg == "--quality") {
            if (!args.Value(v, error)) return false;
            if (!ParseInt(v, 1, 100, o.Quality)) return error = "--quality is 1 to 100", false;
            o.Lossless = false;
            quality = true;
        } else if (arg == "--threads") {
            if (!args.Value(v, error)) return false;
            if (!ParseInt(v, 1, 255, o.Threads)) return error = "--threads is 1 to 255", false;
        } else if (arg == "--host-depth") {
            if (!args.Value(v, error)) return false;
            // Values must be in 24..128, and then only 24, 48 and multiples of 32 pass: 24, 32,
            // 48, 64, 96 and 128. 40, for example, is refused.
            if (!ParseInt(v, 24, 128, n) || (n != 24 && n % 32 != 0 && n != 48 && n != 96))
                return error = "--host-depth is 24, 32, 48, 64, 96 or 128", false;
            o.HostDepth = static_cast<std::int16_t>(n);
        } else if (arg == "--size") {
            int w = 0, h = 0;
            if (!args.Value(v, error)) return false;
            // The value is split at the first x: "640x360" gives 640 and 360. "640x", "x360" and
            // "1x2x3" fail, because one side is empty or has text after its digits.
            const std::size_t x = v.find('x');
            if (x == std::string::npos || !ParseInt(v.substr(0, x), 1, 8192, w) || !ParseInt(v.substr(x + 1), 1, 8192, h))
                return error = "--size is WxH, each 1 to 8192", false;
            o.Movie.Width = w;
            o.Movie.Height = h;
        } else if (arg == "--frames") {
            if (!args.Value(v, error)) return false;
            if (!ParseInt(v, 1, 100000, o.Movie.Frames)) return error = "--frames is 1 to 100000", false;
        } else if (arg == "--rate") {
            if (!args.Value(v, error) || !ParseRate(v, o.Movie.FrameRate, error)) return false;
        } else if (arg == "--sample-size") {
            if (!args.Value(v, error)) return false;
            if (!ParseInt(v, 1, 4, n) || n == 3) return error = "--sample-size is 1, 2 or 4", false;
            o.Movie.SampleSize = static_cast<std::int16_t>(n);
        } else if (arg == "--out") {
            if (!args.Value(v, error, "a folder")) return false;
            if (v.empty()) return error = "--out needs a folder", false;
            // The files' paths are the folder, "/" and their names.
            while (v.size() > 1 && v.back() == '/') v.pop_back();
            // The size > 1 test keeps a lone "/" as it is, while "out//" becomes "out".
            o.Out = v;
        } else if (arg == "--png") {
            if (!args.Value(v, error)) return false;
            std::size_t at = 0;
            // Each comma-separated piece must be a number. For "0,5" this adds 0 and then 5, and
            // at ends one past the size. "", "0," and "0,,5" fail on an empty piece. Numbers are
            // added to those of any earlier --png; duplicates are removed when the frames are
            // chosen.
            while (at <= v.size()) {
                const std::size_t comma = std::min(v.find(',', at), v.size());
                if (!ParseInt(v.substr(at, comma - at), 0, 99999, n))
                    return error = "--png takes frame numbers from 0 to 99999, separated by commas", false;
                o.Pngs.push_back(n);
                at = comma + 1;
            }
        } else {
            error = "unknown option " + arg;
            // "--codec JPEG 2000" unquoted: the name's last word lands here.
            const NamedCodec* named = codecBefore.empty() ? nullptr : ByName(CodecNames, codecBefore + " " + arg);
            if (named && std::strchr(named->Name, ' '))
                error += std::string("; a codec name with a space is quoted: --codec") + codecJoint + "\"" +
                         named->Name + "\"";
            return false;
        }
    }
    // This is checked only after the loop, so the conflict is found whichever of the two options
    // came first.
    if (lossless && quality) return error = "--lossless and --quality are alternatives: give one", false;
    // Because this runs after every option is read, the order of --import and the round-trip
    // options does not matter.
    if (!o.Import.empty() && !exportOption.empty())
        return error = exportOption + " is for the round trip; --import takes --out, --png and --debug-log only", false;
    // An explicit --host-depth wins. Otherwise the depth row decides, so the defaults give 32 and
    // --depth 16f gives 128.
    o.Movie.Depth = o.HostDepth ? o.HostDepth : o.Depth->HostDepth;
    return true;
}

} // namespace roundtrip

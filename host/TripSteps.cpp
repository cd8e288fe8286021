// The parts of vyr_roundtrip both runs take: the log and the words of its
// lines, a step's progress, the output folder, and the steps that register
// the plug-in, open the movie, draw a frame, write it as PNG, read the
// sound into a WAV file and close the host.
#include "host/TripSteps.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Messages.h"
#include "host/MediaFiles.h"
#include "host/RoundTrip.h"

namespace roundtrip {

using host::Counted;

// Both runs share these. Every line that Say writes goes to Log's summary stream, and Log also
// keeps the library messages. Folder is the output folder, which PrepareOutput takes and which the
// steps write their files through.
host::LibraryLog Log;
host::OutputFolder Folder;

namespace {

// The count on the terminal's last line, which a line said takes away.
Progress* Showing = nullptr;

} // namespace

// Any progress count is cleared first, so the line starts at the left edge instead of after the
// count. The stream is flushed so that lines appear as the steps happen, even when it is a pipe or
// a file.
void Say(const char* format, ...)
{
    if (Showing) Showing->Clear();
    std::va_list args;
    va_start(args, format);
    std::vfprintf(Log.Summary(), format, args);
    va_end(args);
    std::fflush(Log.Summary());
}

// The reason is the refusal when one is given, otherwise the last error the library log caught.
// seen adds what was found out about the file. The result reads "FAILED (CALL): REASON; SEEN (file
// PATH)".
std::string Failure(const std::string& failed, const std::string& call, const std::string& path,
                    const std::string& refusal, const std::string& seen)
{
    std::string reason = refusal.empty() ? Log.LastError() : refusal;
    if (reason.empty()) reason = "the plug-in gave no reason";
    if (!seen.empty()) reason += "; " + seen;
    return failed + " (" + call + "): " + reason + " (file " + path + ")";
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The rate is printed with three decimals, then the trailing zeros and a bare point are removed:
// 1964114 / 65536 prints 29.970 and becomes 29.97, and 30 << 16 prints 30.000 and becomes 30. The
// point that %.3f always prints stops the zero loop before the integer digits, so 100 stays 100.
std::string RateText(platform::Fixed16 rate)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", rate / 65536.0);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// The count is shown only when the summary stream is a terminal. Last starts at construction, so
// nothing is drawn for a step shorter than a second.
Progress::Progress(const char* step, const char* what, std::int64_t total)
    : Name(step), What(what), Total(total), Shown(isatty(fileno(Log.Summary())) != 0),
      Last(std::chrono::steady_clock::now())
{}

// Showing is reset only if it still points at this object, since another Progress may have taken
// it over since.
Progress::~Progress()
{
    Clear();
    if (Showing == this) Showing = nullptr;
}

// The last count is overwritten with Width spaces between carriage returns. Written stops a second
// Clear, from Say or the destructor, from printing again.
void Progress::Clear()
{
    if (!Written) return;
    std::fprintf(Log.Summary(), "\r%*s\r", Width, "");
    std::fflush(Log.Summary());
    Written = false;
}

void Progress::Step(std::int64_t done)
{
    // The count is redrawn at most once a second. Counts given in between are dropped, not queued.
    if (!Shown || Seconds(Last) < 1.0) return;
    Last = std::chrono::steady_clock::now();
    Showing = this;
    // fprintf returns the number of characters written, including the carriage return, and that
    // becomes the width Clear blanks.
    Width = std::fprintf(Log.Summary(), "\r%s: %lld of %lld %s", Name, static_cast<long long>(done),
                         static_cast<long long>(Total), What);
    std::fflush(Log.Summary());
    Written = true;
}

// With nothing chosen, the defaults are the first, middle and last frames, clamped to int. So 60
// frames give 0, 30 and 59, and 1 frame gives 0, 0, 0, which unique reduces to 0. The result is
// sorted, as the binary search in the frame loop needs. Numbers at or past frames move to past:
// --png 5,100 on 60 frames keeps 5 and reports 100.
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

namespace {

// What a run writes under that name in the output folder, in words; null
// for a name it does not write (host::RunFileOf). An import of a movie that
// is one of them is refused.
const char* WrittenThere(const std::string& name, bool importing)
{
    // Every name a run writes in the folder is described here. For an import, a movie.vyr is not a
    // clash, because an import leaves that file alone.
    switch (host::RunFileOf(name)) {
    case host::RunFile::Sound:
        return "where the import writes its sound";
    case host::RunFile::Log:
        return "where the import writes the libraries' messages";
    case host::RunFile::FrameImage:
        return "named as the import names the frames it writes (frame-NNNN.png)";
    case host::RunFile::Movie:
        return importing ? nullptr : "where the round trip writes its movie";
    case host::RunFile::None:
        break;
    }
    return nullptr;
}

// The folder made, with the folders above it that are missing.
bool MakeFolders(const std::string& path)
{
    // Each prefix that ends before a slash is made, then the whole path: "a/b/c" makes a, a/b and
    // a/b/c. The search starts at index 1 so that a leading slash does not give an empty prefix.
    // EEXIST counts as success, so folders that already exist pass.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "cannot make \"%s\": %s\n", folder.c_str(), std::strerror(errno));
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    // Accepting EEXIST also passes a plain file of that name, so this last stat checks that the
    // path really is a folder.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "cannot make \"%s\": %s\n", path.c_str(), std::strerror(ENOTDIR));
        return false;
    }
    return true;
}

} // namespace

std::string InputClash(const Options& o)
{
    // The result is empty when there is nothing to compare: no import, an import file that stat
    // cannot reach, or an output folder that does not exist yet.
    struct stat movie {};
    if (o.Import.empty() || ::stat(o.Import.c_str(), &movie) != 0) return std::string();
    DIR* dir = ::opendir(o.Out.c_str());
    if (!dir) return std::string();
    std::string clash;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const char* written = WrittenThere(name, true);
        if (!written) continue;
        const std::string path = o.Out + "/" + name;
        struct stat st {};
        // The same device and inode mean the same file, however its path is spelled, so a hard
        // link or a path through other folders also counts.
        if (::stat(path.c_str(), &st) != 0 || st.st_dev != movie.st_dev || st.st_ino != movie.st_ino) continue;
        // The wording is shorter when the import path is spelled exactly like the output file's
        // path.
        clash = "--import " + o.Import + (path == o.Import ? " is " : " is the file " + path + ", ") + written +
                ": a run first removes such a file and writes its own, so nothing was run; give another --out, " +
                "or move the movie";
        break;
    }
    ::closedir(dir);
    return clash;
}

bool PrepareOutput(const Options& o)
{
    // The steps stop at the first failure. Errors go to stderr, since Log is opened only in the
    // last step. The log file is held in the folder before Log opens it.
    if (!MakeFolders(o.Out)) return false;
    std::string error;
    int log = -1;
    if (!Folder.Take(o.Out, o.Import.empty(), error) || (log = Folder.Hold("messages.log", error)) < 0 ||
        !Log.Open(log, o.Out + "/messages.log", error, o.DebugLog)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

void FinishOutput()
{
    // The log is closed before Settle is called with its name.
    Log.Close();
    Folder.Settle("messages.log");
}

std::int64_t ReportedFrames(const host::InputSpec& spec)
{
    // The result is zero when the duration or the rate is missing, the scale is zero or the
    // duration is not positive. Otherwise it is seconds times frames a second, rounded: value 2
    // and scale 1 at a rate of 30/1 give 60.
    if (!spec.Duration || !spec.FrameRate || spec.Duration->Scale == 0 || spec.Duration->Value <= 0) return 0;
    const host::HostRate rate = host::RateOf(*spec.FrameRate);
    return std::llround(double(spec.Duration->Value) * double(rate.Num) /
                        (double(spec.Duration->Scale) * double(rate.Den)));
}

std::string ReportText(const Trip& t)
{
    const host::InputSpec& spec = *t.Spec;
    // Missing values print as 0. A missing rate goes through RateText as 0, which prints "0.000"
    // and is trimmed to "0".
    std::string text = "depth " + std::to_string(spec.Depth.value_or(0)) + ", " +
                       std::to_string(spec.Width.value_or(0)) + "x" + std::to_string(spec.Height.value_or(0)) + ", " +
                       RateText(spec.FrameRate.value_or(0)) + " fps, duration ";
    text += spec.Duration ? std::to_string(spec.Duration->Value) + "/" + std::to_string(spec.Duration->Scale) + " s (" +
                                Counted(ReportedFrames(spec), "frame") + ")"
                          : std::string("none");
    text += ", sound ";
    if (!spec.SoundRate) return text + "none";
    const int taken = spec.Channels.value_or(0);
    text += std::to_string(int(*spec.SoundRate)) + " Hz " + std::to_string(taken) + " ch " +
            std::to_string(spec.SampleSize.value_or(0)) + "-byte";
    // The host takes the movie's first channels in file order: which, of
    // how many, where the movie holds more.
    const std::size_t inMovie = t.StoredRead ? t.Stored.AudioChannels.size() : 0;
    // The note is added only when the movie library read more channels than the host took. For
    // example, taking 2 of 6 lists channels 1 and 2 of the 6.
    if (taken > 0 && inMovie > std::size_t(taken)) {
        std::vector<std::string> numbers;
        for (int c = 1; c <= taken; ++c) numbers.push_back(std::to_string(c));
        text += std::string(" (") + vevido::NounFor(static_cast<unsigned long long>(taken), "channel ", "channels ") +
                vevido::ListedWords(numbers) + " of the " + std::to_string(inMovie) + " the movie holds)";
    }
    return text;
}

bool RegisterStep(host::Host& h, const std::string& plugin)
{
    Log.Mark();
    // Registration answers 0 on success. Any other value is quoted in the failure's call text.
    const platform::HostError registered = h.Register();
    if (registered == 0)
        Say("plug-in: %s\n", plugin.c_str());
    else
        Say("plug-in: %s\n",
            Failure("could not load the plug-in", "its registration answered " + std::to_string(registered), plugin)
                .c_str());
    return registered == 0;
}

bool OpenStep(Trip& t)
{
    Log.Mark();
    const host::StepResult step = host::ImportMovie(t.H, t.WidePath, t.Spec);
    if (step.Ok()) return true;
    // The system's own reading error is used first. Only when there is none is the file read with
    // the movie library, to get its words.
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

void SayPastEnd(const std::vector<int>& past, std::int64_t frames)
{
    if (past.empty()) return;
    std::string numbers;
    for (const int n : past) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n);
    const std::string span = frames > 0 ? " (0 to " + std::to_string(frames - 1) + ")" : "";
    Say("png: no frame %s: the movie has %s%s\n", numbers.c_str(), Counted(frames, "frame").c_str(),
        span.c_str());
}

bool Draw(Trip& t, std::int32_t n, platform::World& world, double* inPlugin, bool sayFailure)
{
    // At the rate the plug-in reported, as the host counts.
    const platform::Fixed16 rate = t.Spec->FrameRate.value_or(t.O.Movie.FrameRate);
    // A frame whose time the host cannot express is refused before the plug-in is called.
    if (!host::FrameTime(n, rate)) {
        if (sayFailure)
            Say("frames: could not draw frame %d: no time the host can ask, a 32-bit value over a 32-bit scale, lies "
                "within it at %s fps\n",
                n, RateText(rate).c_str());
        return false;
    }
    Log.Mark();
    const auto calling = std::chrono::steady_clock::now();
    const platform::HostError code = host::DrawFrame(t.H, *t.Spec, n, rate, world);
    // Time spent in the call is added to what the caller has already counted, and only when the
    // caller asks for it.
    if (inPlugin) *inPlugin += Seconds(calling);
    if (code == 0) return true;
    // With sayFailure false, a caller can try a frame quietly and report the failure in its own
    // words.
    if (!sayFailure) return false;
    Say("frames: %s\n",
        Failure("could not draw frame " + std::to_string(n), host::CallInWords("IO_DrawSparseFrame", code), t.MoviePath,
                host::StoredFrameError(t.MoviePath, n))
            .c_str());
    return false;
}

bool SavePng(Trip& t, std::int32_t n, const platform::World& world, std::uint32_t format, std::string& written)
{
    const std::string name = host::FrameImageName(n);
    std::vector<std::uint8_t> png;
    std::string error;
    if (!host::EncodePng(world, format, png, error) || !Folder.Write(name, png.data(), png.size(), error)) {
        Say("png: %s\n", error.c_str());
        return false;
    }
    // written collects the paths, separated by commas, for a single "png:" line.
    written += (written.empty() ? "" : ", ") + t.O.Out + "/" + name;
    return true;
}

bool ReadSoundStep(Trip& t, std::uint64_t total, host::SoundError* compared)
{
    const host::InputSpec& spec = *t.Spec;
    // Sound is read one second of samples per call, at least 1 and at most ten million samples. At
    // 48000 Hz, 96100 samples are read as 48000, 48000 and 100. SoundRate is dereferenced, so the
    // spec must have sound.
    const auto second = static_cast<std::uint32_t>(std::max(1.0, std::min(*spec.SoundRate, 1e7)));
    std::string error;
    // Written whole, or not at all.
    host::OutputFile wav;
    host::WavWriter writer;
    // The WAV is told its length, total, before any sample is written. It is written through
    // Folder, and Put runs only after Close succeeds.
    if (!Folder.Begin("sound.wav", wav, error) ||
        !writer.Open([&](const void* data, std::size_t size, std::string& why) { return wav.Write(data, size, why); },
                     wav.Path(), total, spec.Channels.value_or(0), spec.SampleSize.value_or(0),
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
        // compared may be null. When it is given, the differing counts add up and the largest
        // error is kept across chunks.
        if (compared) {
            const host::SoundError e = host::CompareSound(t.O.Movie, at, count, sound.data());
            compared->Different += e.Different;
            compared->MaxError = std::max(compared->MaxError, e.MaxError);
        }
        progress.Step(static_cast<std::int64_t>(at + count));
    }
    if (!writer.Close(error) || !Folder.Put(wav, error)) {
        Say("wav: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool CloseStep(Trip& t)
{
    Log.Mark();
    // Dispose is called only when a movie was opened, while shutdown is always called. Every
    // problem is collected before anything is said, so a single line names them all.
    const platform::HostError disposed = t.Spec ? t.H.DisposeInSpec(*t.Spec) : 0;
    const platform::HostError shutdown = t.H.Shutdown();
    std::vector<std::string> wrong;
    if (disposed != 0 || shutdown != 0)
        wrong.push_back(Failure("could not close the movie",
                                "dispose answered " + std::to_string(disposed) + ", shutdown " +
                                    std::to_string(shutdown),
                                t.MoviePath));
    // Unbalanced suites, host problems and worlds still alive each fail the step, even when
    // dispose and shutdown both answered 0.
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

} // namespace roundtrip

// vyr_roundtrip's round trip: the test movie rendered through the plug-in's
// export callbacks with the options asked, the file it wrote read with the
// movie library, then imported back through the plug-in, what the plug-in
// reports checked against the file, every frame drawn and the sound read
// back, and both compared with what was rendered.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/LossyFloor.h"
#include "host/PictureJudge.h"
#include "host/RoundTrip.h"
#include "host/TripSteps.h"
#include "platform/Utf16.h"

namespace roundtrip {

namespace {

using host::Counted;
using QelFiles::PixelType;

std::string Flat(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', '/');
    return text;
}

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
    // The plug-in writes the movie under its temporary name, which it
    // takes only when whole: a render that fails or is stopped leaves no
    // movie.vyr looking whole.
    host::OutputFile written;
    std::u16string widePath;
    std::string error;
    if (!Folder.Begin("movie.vyr", written, error, false)) {
        Say("export: %s\n", error.c_str());
        return false;
    }
    // UTF-8, as the movie's path is.
    platform::Utf8ToUtf16(written.TemporaryPath(), widePath);
    Log.Mark();
    const auto started = std::chrono::steady_clock::now();
    host::StepResult step;
    double inPlugin = 0;
    {
        Progress progress("export", "frames added", movie.Frames);
        step = host::ExportMovie(
            t.H, movie, request, widePath, &optionsText, [&](std::int32_t added) { progress.Step(added); }, &inPlugin);
    }
    char outcome[96];
    std::snprintf(outcome, sizeof(outcome), "written in %.2f s (%.2f s in the plug-in's calls)", Seconds(started),
                  inPlugin);
    std::string result = outcome;
    bool ok = step.Ok();
    if (!ok) {
        result = Failure("could not write the movie", step.InWords(), t.MoviePath);
        if (t.O.Codec->Compression && !host::CodecRegistered(*t.O.Codec->Compression))
            result += std::string("; this build has no ") + t.O.Codec->Name + " codec";
    } else if (!(ok = Folder.Put(written, error))) {
        result = error;
    } else {
        t.StoredRead = host::ReadStoredMovie(t.MoviePath, t.Stored, t.StoredError);
        if (t.StoredRead) result += "; the file holds " + HoldsText(t);
    }
    Say("export: options \"%s\", %s of %dx%d at %s fps, host depth %d, %s: %s\n", Flat(optionsText).c_str(),
        Counted(movie.Frames, "frame").c_str(), movie.Width, movie.Height, RateText(movie.FrameRate).c_str(),
        movie.Depth, SoundText(movie).c_str(), result.c_str());
    return ok;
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
    Say("import: %s: %s\n", ReportText(t).c_str(), verdict.c_str());
    return wrong.empty();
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
        std::snprintf(quality, sizeof(quality), "within %s (largest difference %.6f of full scale)", within, maxError);
    } else {
        char floorText[96] = "";
        if (floor > 0)
            std::snprintf(floorText, sizeof(floorText), ", floor %.0f dB (%s at quality %d)", floor,
                          host::CompressionName(*t.Stored.Codec), asked);
        std::snprintf(quality, sizeof(quality),
                      "PSNR lowest %.1f dB (frame %d)%s, mean %.1f dB, largest difference %.3f of full scale", worst,
                      worstFrame, floorText, psnrFrames ? sumPsnr / psnrFrames : INFINITY, maxError);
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

} // namespace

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

} // namespace roundtrip

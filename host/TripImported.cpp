// vyr_roundtrip --import: a movie imported through the plug-in as it
// stands, with what the plug-in reports of it, the chosen frames drawn and
// written as PNG images and the sound read into a WAV file; a movie cut
// short is said to be so, with the whole frames it kept.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "host/TripSteps.h"
#include "platform/Utf16.h"

namespace roundtrip {

namespace {

using host::Counted;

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

} // namespace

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

} // namespace roundtrip

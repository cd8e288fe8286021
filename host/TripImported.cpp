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
#include <utility>
#include <vector>

#include "core/Messages.h"
#include "host/TripSteps.h"
#include "platform/Utf16.h"

namespace roundtrip {

namespace {

using host::Counted;

// Frame numbers as ranges, in words: "4", "4 and 9", "4 and 5", "4 to 13,
// 20 and 31"; past the first Shown ranges, how many frames more.
class FrameList {
public:
    void Add(std::int64_t n)
    {
        ++Count;
        if (!Ranges.empty() && Ranges.back().second + 1 == n) {
            Ranges.back().second = n;
            return;
        }
        if (Ranges.size() < Shown)
            Ranges.emplace_back(n, n);
        else
            ++Unlisted;
    }
    std::int64_t Size() const { return Count; }
    std::string Text() const
    {
        std::vector<std::string> parts;
        for (const auto& r : Ranges) {
            parts.push_back(std::to_string(r.first));
            // A range of two is two items: "4 and 5", not "4 to 5".
            if (r.second == r.first + 1)
                parts.push_back(std::to_string(r.second));
            else if (r.second != r.first)
                parts.back() += " to " + std::to_string(r.second);
        }
        if (Unlisted) parts.push_back(Counted(Unlisted, "more frame"));
        return vevido::ListedWords(parts);
    }

private:
    static const std::size_t Shown = 8;
    std::vector<std::pair<std::int64_t, std::int64_t>> Ranges;
    std::int64_t Count = 0;
    std::int64_t Unlisted = 0; // frames past the ranges shown
};

// Failures said on lines of their own: a movie whose every frame fails
// would bury the rest. A chosen frame's failure is said whatever comes
// before it.
const int FailuresSaid = 3;

// Every frame of the imported movie drawn in order, as a host playing it
// draws them, whatever fails before it, and the chosen ones written as PNG
// images; drawn counts those that came. The plug-in reports no more frames
// than the file holds (as the movie library reads it, Stored): frames it
// reports past those are not asked for, but for the chosen ones, so that
// the time taken stays in proportion to the file.
bool ImportedFramesStep(Trip& t, std::int64_t& drawn)
{
    const host::InputSpec& spec = *t.Spec;
    const std::int64_t frames = ReportedFrames(spec);
    std::vector<int> past;
    const std::vector<int> chosen = ChosenFrames(t.O.Pngs, frames, past);
    if (frames <= 0 || !spec.Depth || !spec.Width || !spec.Height) {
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
    bool pngsWritten = true;
    int said = 0;
    FrameList failed;
    std::string written;
    const std::int64_t inFile = t.StoredRead ? std::min<std::int64_t>(t.Stored.Duration, frames) : frames;
    // The host asks for frames by 32-bit numbers.
    const std::int64_t asked = std::min<std::int64_t>(inFile, std::int64_t(INT32_MAX) + 1);
    std::int64_t notAsked = frames - asked;
    const auto started = std::chrono::steady_clock::now();
    double inPlugin = 0; // the draw calls alone, the host's PNG writing aside
    {
        Progress progress("frames", "drawn", frames);
        const auto drawOne = [&](std::int64_t n, bool isChosen) {
            const bool saying = isChosen || said < FailuresSaid;
            if (!Draw(t, static_cast<std::int32_t>(n), *world, &inPlugin, saying)) {
                said += saying;
                failed.Add(n);
                return;
            }
            ++drawn;
            progress.Step(drawn);
            if (isChosen) {
                pngsWritten = SavePng(t, static_cast<std::int32_t>(n), *world, format, written) && pngsWritten;
            }
        };
        auto next = chosen.begin();
        for (std::int64_t n = 0; n < asked; ++n) {
            const bool isChosen = next != chosen.end() && *next == n;
            if (isChosen) ++next;
            drawOne(n, isChosen);
        }
        for (; next != chosen.end(); ++next, --notAsked) drawOne(*next, true);
    }
    t.H.DisposeWorld(world);
    std::string notDrawn;
    if (failed.Size())
        notDrawn = "; not drawn: " + std::string(vevido::NounFor(failed.Size(), "frame ", "frames ")) + failed.Text();
    if (notAsked) {
        std::string beyond = "past the " + std::to_string(asked) + " the file holds";
        if (asked < inFile) beyond = "past frame " + std::to_string(asked - 1) + ", the last the host can ask for";
        notDrawn += "; " + Counted(notAsked, "frame") + " " + beyond + " " +
                    vevido::NounFor(static_cast<unsigned long long>(notAsked), "was", "were") + " not asked for";
    }
    Say("frames: %lld of %lld drawn in %.2f s (%.2f s in the plug-in's calls)%s\n", static_cast<long long>(drawn),
        static_cast<long long>(frames), Seconds(started), inPlugin, notDrawn.c_str());
    if (!written.empty()) Say("png: %s\n", written.c_str());
    SayPastEnd(past, frames);
    return pngsWritten && failed.Size() == 0 && notAsked == 0;
}

// The imported movie's sound as WAV: as far as the reported duration
// spans, and every sample the file holds (as the movie library counts
// them), which may end a little after it. read says whether any was.
bool ImportedSoundStep(Trip& t, bool& read)
{
    const host::InputSpec& spec = *t.Spec;
    if (!spec.SoundRate) return true;
    if (!spec.Duration || spec.Duration->Scale == 0) {
        Say("sound: the plug-in reported no duration, so none is read\n");
        return true;
    }
    const double samples = double(spec.Duration->Value) * *spec.SoundRate / double(spec.Duration->Scale);
    auto total = static_cast<std::uint64_t>(std::max(0.0, std::floor(samples)));
    if (t.StoredRead) total = std::max(total, t.Stored.SoundHeld);
    const auto started = std::chrono::steady_clock::now();
    if (!ReadSoundStep(t, total, nullptr)) return false;
    read = true;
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
    // "ok" says what it speaks for: every frame drawn, the sound read. A
    // movie that opens though the file ends before or inside its footer
    // was cut short: the last line says so, with the frames the plug-in
    // reported, which are the whole frames it reads.
    std::string verdict = "import: ok";
    if (ok) {
        // The file as the movie library reads it, without the plug-in: the
        // frames and sound it holds. The plug-in has logged what reading
        // it says.
        {
            const vevido::MessageCapture quiet;
            t.StoredRead = host::ReadStoredMovie(t.MoviePath, t.Stored, t.StoredError);
        }
        Say("import: %s: %s\n", t.MoviePath.c_str(), ReportText(t).c_str());
        std::int64_t drawn = 0;
        bool soundRead = false;
        ok = ImportedFramesStep(t, drawn);
        ok = ImportedSoundStep(t, soundRead) && ok;
        const bool cut = !host::FileProblem(t.MoviePath).empty();
        verdict += cut ? ", cut short: " : ": ";
        if (drawn == 0)
            verdict += "no frame to draw";
        else if (cut)
            verdict += Counted(drawn, "whole frame") + " read and drawn";
        else
            verdict += vevido::NounFor(static_cast<unsigned long long>(drawn), "its ", "all ") +
                       Counted(drawn, "frame") + " drawn";
        if (soundRead) verdict += ", the sound read";
    }
    ok = CloseStep(t) && ok;
    if (!ok) verdict = "import: FAILED";
    Say("%s (library messages: %s)\n", verdict.c_str(), Log.Tally(o.Out + "/messages.log").c_str());
    return ok ? 0 : 1;
}

} // namespace roundtrip

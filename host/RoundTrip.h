// The host's side of a render and an import through the plug-in's
// callbacks, as a host drives them: the test movie is rendered to a file
// with chosen export options, then imported, drawn frame by frame and its
// sound read back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/TestMovie.h"

namespace host {

// What the user chose in the options dialog; the harness writes it into
// the render target's options record as the dialog would.
struct ExportRequest {
    platform::FourCC Codec = platform::MakeFourCC('a', 'u', 't', 'o');
    std::uint8_t BitDepth = 0;      // 0 Auto, 8, 10, 12, 16, 116 (16-bit float), 132 (32-bit float)
    bool Lossless = true;
    std::uint8_t Quality = 80;
    std::uint8_t Threads = 0;       // threads coding pictures; 0 the plug-in's processor count
};

// The first callback of a step that did not answer 0.
struct StepResult {
    HostError Code = 0;
    std::string Callback;
    bool Ok() const { return Code == 0; }
    // "IO_AddFrame answered 9988", or "" when every callback answered 0.
    std::string Describe() const;
    // The same in a user's words: "the plug-in's add-frame call answered
    // 9988" (CallInWords).
    std::string InWords() const;
};

// "the plug-in's draw call answered 9997" for IO_DrawSparseFrame: the
// plug-in's calls named by what they do, with the code they answered.
std::string CallInWords(const std::string& callback, HostError code);

// A render of the movie to path, a frame at a time: a new render target
// with the request in its options, started; each frame's picture then its
// sound added; ended, and the options given back. A render left without
// its end is what a host that crashes leaves: the file as far as the
// plug-in wrote it, its output still open in the plug-in. The options'
// text as the plug-in gives it goes to optionsText when given.
class Render {
public:
    Render(Host& h, const TestMovie& movie, const ExportRequest& request, const std::u16string& path,
           std::string* optionsText = nullptr);
    // Gives back the world it draws into; never ends the render.
    ~Render();
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    // The next frame's picture, then its sound: false when it adds no
    // picture (every frame is added, or a callback failed).
    bool AddFrame();
    std::int32_t Added() const { return FramesAdded; }
    // The time the render spent in the plug-in's start, add and end calls:
    // what a host waits for, its own drawing aside.
    double InPluginSeconds() const { return InPlugin; }
    // Ends the render, whatever happened before, as a host ends one, and
    // gives back the options: the first callback that failed. Once.
    StepResult End();

private:
    Host& H;
    const TestMovie Movie;
    OutputSpec* Spec = nullptr;
    platform::World* World = nullptr;
    std::vector<std::uint8_t> Sound;
    StepResult Step;
    bool Started = false, Ended = false;
    std::int32_t FramesAdded = 0;
    double InPlugin = 0;
};

// Renders the whole movie to path (Render, from start to end); progress,
// when given, hears of every frame added with the number added so far;
// pluginSeconds, when given, gets Render::InPluginSeconds.
StepResult ExportMovie(Host& h, const TestMovie& movie, const ExportRequest& request, const std::u16string& path,
                       std::string* optionsText = nullptr, const std::function<void(std::int32_t)>& progress = nullptr,
                       double* pluginSeconds = nullptr);

// A new input spec for path, initialised from the file.
StepResult ImportMovie(Host& h, const std::u16string& path, InputSpec*& spec);

// Frame n drawn into the world at the time the host asks for it
// (FrameTime); HostErrorParameter, the plug-in not called, where no time
// of the host's record lies within the frame.
HostError DrawFrame(Host& h, InputSpec& spec, std::int32_t n, platform::Fixed16 rate, platform::World& world,
                    bool highQuality = false);

// count sample frames from first on, in the sample size and channel count
// the plug-in reported, appended to samples.
HostError ReadSound(Host& h, InputSpec& spec, std::uint64_t first, std::uint32_t count,
                    std::vector<std::uint8_t>& samples);

} // namespace host

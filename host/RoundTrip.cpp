/*
 * Drives the plug-in's export and import callbacks as a host does. Render fills an output spec
 * from the test movie and writes the request into the options record at fixed offsets. It then
 * starts the render, adds each frame's drawn pattern with that frame's share of the tone, and ends
 * the render by disposing of the options. Every step shares one StepResult through Call, which
 * keeps only the first nonzero code. ExportMovie runs a Render from start to end, while
 * ImportMovie, DrawFrame and ReadSound are single calls on an input spec.
 */
#include "host/RoundTrip.h"

#include <chrono>
#include <cstring>
#include <optional>

namespace host {

namespace {

// Offsets of the export options record the dialog edits.
constexpr std::size_t RecordBitDepth = 9;
constexpr std::size_t RecordLossless = 10;
constexpr std::size_t RecordQuality = 11;
constexpr std::size_t RecordCodec = 12;
constexpr std::size_t RecordThreads = 16;
// The options handle must hold at least this many bytes before the constructor writes at the
// offsets above.
constexpr std::size_t RecordSize = 64;

// The call's answer, its time added to seconds.
template <class F>
HostError Timed(double& seconds, F call)
{
    const auto started = std::chrono::steady_clock::now();
    // Only the plug-in's call is inside the clock, and seconds accumulates, so InPlugin sums every
    // start, add and end call.
    const HostError code = call();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return code;
}

// Records the first failing callback; true while none has failed.
bool Call(StepResult& step, const char* callback, HostError code)
{
    // The first failure sticks: if IO_AddFrame answers 9988 and IO_EndAdding later answers 9997,
    // Describe still gives "IO_AddFrame answered 9988". Once a call has failed, every later Call
    // returns false, even for a call that answered 0.
    if (step.Code == 0 && code != 0) {
        step.Code = code;
        step.Callback = callback;
    }
    return step.Code == 0;
}

} // namespace

std::string StepResult::Describe() const
{
    return Code == 0 ? std::string() : Callback + " answered " + std::to_string(Code);
}

std::string StepResult::InWords() const
{
    return Code == 0 ? std::string() : CallInWords(Callback, Code);
}

std::string CallInWords(const std::string& callback, HostError code)
{
    static const struct {
        const char* Callback;
        const char* Words;
    } Calls[] = {
        {"IO_InitOutputSpec", "render set-up"},
        {"IO_GetOutputInfo", "options text"},
        {"IO_StartAdding", "render start"},
        {"IO_AddFrame", "add-frame"},
        {"IO_AddSoundChunk", "add-sound"},
        {"IO_EndAdding", "render end"},
        {"IO_DisposeOutputOptions", "options disposal"},
        {"IO_InitInSpecFromFile", "open"},
        {"IO_DrawSparseFrame", "draw"},
        {"IO_GetSound", "sound"},
        {"IO_DisposeInSpec", "close"},
    };
    // A callback name missing from the table is kept as it is.
    std::string words = callback;
    for (const auto& call : Calls)
        if (callback == call.Callback) words = call.Words;
    return "the plug-in's " + words + " call answered " + std::to_string(code);
}

Render::Render(Host& h, const TestMovie& movie, const ExportRequest& request, const std::u16string& path,
               std::string* optionsText)
    : H(h), Movie(movie)
{
    OutputSpec& spec = h.NewOutputSpec();
    spec.Path = path;
    spec.Width = movie.Width;
    spec.Height = movie.Height;
    spec.Depth = movie.Depth;
    spec.FrameRate = movie.FrameRate;
    spec.SoundRate = movie.SoundRate;
    spec.SampleSize = movie.SampleSize;
    spec.Channels = movie.Channels;

    if (!Call(Step, "IO_InitOutputSpec", h.InitOutputSpec(spec))) return;
    // A missing or short handle counts as IO_InitOutputSpec failing with HostErrorBadHandle, so no
    // write below reaches past its end. Spec is still null here, so End returns at once.
    if (!spec.Options || h.HandleSize(spec.Options) < RecordSize) {
        Call(Step, "IO_InitOutputSpec", HostErrorBadHandle);
        return;
    }
    std::uint8_t* record = h.HandleData(spec.Options);
    record[RecordBitDepth] = request.BitDepth;
    record[RecordLossless] = request.Lossless ? 1 : 0;
    record[RecordQuality] = request.Quality;
    // The codec's four bytes fill offsets 12 to 15 in memory order, which is why the thread count
    // is at 16.
    std::memcpy(record + RecordCodec, &request.Codec, 4);
    record[RecordThreads] = request.Threads;
    if (optionsText) {
        platform::InfoRecord info{};
        if (!Call(Step, "IO_GetOutputInfo", h.GetOutputInfo(spec, info))) return;
        *optionsText = std::string(info.Detail, strnlen(info.Detail, sizeof(info.Detail)));
    }
    // Spec is set only once the options are written; from here on, End disposes of them even if
    // StartAdding fails.
    Spec = &spec;
    Started = Call(Step, "IO_StartAdding", Timed(InPlugin, [&] { return h.StartAdding(spec); }));
    // The world exists only once the render has started, and AddFrame refuses to run before then,
    // so *World is never null there.
    if (Started) World = h.NewWorld(movie.Width, movie.Height, PixelFormatOfDepth(movie.Depth));
}

Render::~Render()
{
    if (World) H.DisposeWorld(World);
}

bool Render::AddFrame()
{
    if (!Started || Ended || !Step.Ok() || FramesAdded >= Movie.Frames) return false;
    const std::int32_t n = FramesAdded;
    const std::uint32_t format = PixelFormatOfDepth(Movie.Depth);
    DrawPattern(Movie, n, *World, format);
    if (!Call(Step, "IO_AddFrame", Timed(InPlugin, [&] { return H.AddFrame(*Spec, *World); }))) return false;
    // The picture is counted before the sound is added: a failing sound chunk still returns true
    // here, and the next call returns false through Step.Ok.
    ++FramesAdded;
    if (Movie.Channels > 0) {
        // Frame n's samples run from SamplesBefore(n) to SamplesBefore(n + 1). For example, 2-byte
        // samples in 2 channels with a count of 100 fill 400 bytes of the reused buffer.
        const std::uint64_t first = SamplesBefore(Movie, n);
        const auto count = static_cast<std::uint32_t>(SamplesBefore(Movie, n + 1) - first);
        if (count != 0) {
            Sound.resize(std::size_t(count) * std::size_t(Movie.SampleSize) * std::size_t(Movie.Channels));
            FillTone(Movie, first, count, Sound.data());
            Call(Step, "IO_AddSoundChunk",
                 Timed(InPlugin, [&] { return H.AddSoundChunk(*Spec, count, Sound.data()); }));
        }
    }
    return true;
}

StepResult Render::End()
{
    // A second call returns the same Step without calling the plug-in again.
    if (Ended || !Spec) return Step;
    Ended = true;
    if (World) H.DisposeWorld(World);
    // Nulled so that the destructor does not dispose of the world twice.
    World = nullptr;
    // Ended whatever happened before, as a host ends a render.
    if (Started) Call(Step, "IO_EndAdding", Timed(InPlugin, [&] { return H.EndAdding(*Spec); }));
    Call(Step, "IO_DisposeOutputOptions", H.DisposeOutputOptions(Spec->Options));
    Spec->Options = nullptr;
    return Step;
}

StepResult ExportMovie(Host& h, const TestMovie& movie, const ExportRequest& request, const std::u16string& path,
                       std::string* optionsText, const std::function<void(std::int32_t)>& progress,
                       double* pluginSeconds)
{
    Render render(h, movie, request, path, optionsText);
    while (render.AddFrame())
        if (progress) progress(render.Added());
    const StepResult step = render.End();
    if (pluginSeconds) *pluginSeconds = render.InPluginSeconds();
    return step;
}

StepResult ImportMovie(Host& h, const std::u16string& path, InputSpec*& spec)
{
    StepResult step;
    // spec is set before the init call, so the caller holds the input spec even when
    // IO_InitInSpecFromFile fails.
    spec = &h.NewInputSpec(path);
    Call(step, "IO_InitInSpecFromFile", h.InitInSpecFromFile(*spec));
    return step;
}

HostError DrawFrame(Host& h, InputSpec& spec, std::int32_t n, platform::Fixed16 rate, platform::World& world,
                    bool highQuality)
{
    const std::optional<platform::Time> time = FrameTime(n, rate);
    if (!time) return HostErrorParameter;
    platform::DrawRequest request{};
    request.Quality = highQuality ? 1 : 0;
    request.RequestTime = *time;
    return h.DrawSparseFrame(spec, request, world);
}

HostError ReadSound(Host& h, InputSpec& spec, std::uint64_t first, std::uint32_t count,
                    std::vector<std::uint8_t>& samples)
{
    // Sizes come from what the plug-in reported, 0 where it reported nothing.
    const std::size_t frameBytes =
        std::size_t(spec.SampleSize.value_or(0)) * std::size_t(spec.Channels.value_or(0));
    const std::size_t at = samples.size();
    samples.resize(at + std::size_t(count) * frameBytes);
    // GetSound takes a 32-bit start, so a larger first returns HostErrorParameter without calling
    // the plug-in, after samples has already grown.
    if (first > UINT32_MAX) return HostErrorParameter;
    return h.GetSound(spec, static_cast<std::uint32_t>(first), count, samples.data() + at);
}

} // namespace host

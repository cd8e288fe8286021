#include "host/RoundTrip.h"

#include <cstring>

namespace host {

namespace {

// Offsets of the export options record the dialog edits.
constexpr std::size_t RecordBitDepth = 9;
constexpr std::size_t RecordLossless = 10;
constexpr std::size_t RecordQuality = 11;
constexpr std::size_t RecordCodec = 12;
constexpr std::size_t RecordSize = 64;

// Records the first failing callback; true while none has failed.
bool Call(StepResult& step, const char* callback, HostError code)
{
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

StepResult ExportMovie(Host& h, const TestMovie& movie, const ExportRequest& request, const std::u16string& path,
                       std::string* optionsText, const std::function<void(std::int32_t)>& progress)
{
    StepResult step;
    OutputSpec& spec = h.NewOutputSpec();
    spec.Path = path;
    spec.Width = movie.Width;
    spec.Height = movie.Height;
    spec.Depth = movie.Depth;
    spec.FrameRate = movie.FrameRate;
    spec.SoundRate = movie.SoundRate;
    spec.SampleSize = movie.SampleSize;
    spec.Channels = movie.Channels;

    if (!Call(step, "IO_InitOutputSpec", h.InitOutputSpec(spec))) return step;
    if (!spec.Options || h.HandleSize(spec.Options) < RecordSize) {
        Call(step, "IO_InitOutputSpec", HostErrorBadHandle);
        return step;
    }
    std::uint8_t* record = h.HandleData(spec.Options);
    record[RecordBitDepth] = request.BitDepth;
    record[RecordLossless] = request.Lossless ? 1 : 0;
    record[RecordQuality] = request.Quality;
    std::memcpy(record + RecordCodec, &request.Codec, 4);
    if (optionsText) {
        platform::InfoRecord info{};
        if (!Call(step, "IO_GetOutputInfo", h.GetOutputInfo(spec, info))) return step;
        *optionsText = std::string(info.Detail, strnlen(info.Detail, sizeof(info.Detail)));
    }

    if (Call(step, "IO_StartAdding", h.StartAdding(spec))) {
        const std::uint32_t format = PixelFormatOfDepth(movie.Depth);
        platform::World* world = h.NewWorld(movie.Width, movie.Height, format);
        std::vector<std::uint8_t> sound;
        const std::size_t frameBytes = std::size_t(movie.SampleSize) * std::size_t(movie.Channels > 0 ? movie.Channels : 0);
        for (std::int32_t n = 0; n < movie.Frames && step.Ok(); ++n) {
            DrawPattern(movie, n, *world, format);
            if (!Call(step, "IO_AddFrame", h.AddFrame(spec, *world))) break;
            if (progress) progress(n + 1);
            if (movie.Channels <= 0) continue;
            const std::uint64_t first = SamplesBefore(movie, n);
            const auto count = static_cast<std::uint32_t>(SamplesBefore(movie, n + 1) - first);
            if (count == 0) continue;
            sound.resize(std::size_t(count) * frameBytes);
            FillTone(movie, first, count, sound.data());
            Call(step, "IO_AddSoundChunk", h.AddSoundChunk(spec, count, sound.data()));
        }
        h.DisposeWorld(world);
        // Ended whatever happened before, as a host ends a render.
        Call(step, "IO_EndAdding", h.EndAdding(spec));
    }
    Call(step, "IO_DisposeOutputOptions", h.DisposeOutputOptions(spec.Options));
    spec.Options = nullptr;
    return step;
}

StepResult ImportMovie(Host& h, const std::u16string& path, InputSpec*& spec)
{
    StepResult step;
    spec = &h.NewInputSpec(path);
    Call(step, "IO_InitInSpecFromFile", h.InitInSpecFromFile(*spec));
    return step;
}

HostError DrawFrame(Host& h, InputSpec& spec, std::int32_t n, platform::Fixed16 rate, platform::World& world,
                    bool highQuality)
{
    platform::DrawRequest request{};
    request.Quality = highQuality ? 1 : 0;
    request.RequestTime = FrameTime(n, rate);
    return h.DrawSparseFrame(spec, request, world);
}

HostError ReadSound(Host& h, InputSpec& spec, std::uint64_t first, std::uint32_t count,
                    std::vector<std::uint8_t>& samples)
{
    const std::size_t frameBytes =
        std::size_t(spec.SampleSize.value_or(0)) * std::size_t(spec.Channels.value_or(0));
    const std::size_t at = samples.size();
    samples.resize(at + std::size_t(count) * frameBytes);
    if (first > UINT32_MAX) return HostErrorParameter;
    return h.GetSound(spec, static_cast<std::uint32_t>(first), count, samples.data() + at);
}

} // namespace host

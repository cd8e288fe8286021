// vyr_quitting_host PLUGIN FOLDER: a host that quits with work under way.
// It renders an OpenEXR movie through the plug-in to FOLDER/whole.vyr,
// starts a PNG render into FOLDER/unended.vyr and adds frames to it (coded
// on the plug-in's threads), imports the first movie three times and draws
// their first frames in order (the plug-in then decodes the frames after
// them on its threads), then returns from main: no death hook, no close, no end. The
// process must exit 0, cleanly, with the plug-in's threads at work.
// Exits 1 where a step fails, 2 for a usage error.
#include <cstdio>
#include <string>

#include "host/Host.h"
#include "host/RoundTrip.h"
#include "host/TestMovie.h"
#include "platform/Utf16.h"

namespace {

// What a host that quits leaves as it is: never destroyed.
host::Host* Kept = nullptr;
host::Render* Unended = nullptr;

bool Failed(const host::StepResult& step, const char* what)
{
    if (step.Ok()) return false;
    std::printf("%s: %s\n", what, step.Describe().c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vyr_quitting_host PLUGIN FOLDER\n");
        return 2;
    }
    std::u16string whole, unended;
    if (!platform::Utf8ToUtf16(std::string(argv[2]) + "/whole.vyr", whole) ||
        !platform::Utf8ToUtf16(std::string(argv[2]) + "/unended.vyr", unended))
        return 2;
    Kept = new host::Host(argv[1]);
    host::Host& h = *Kept;
    if (h.Register() != 0) {
        std::printf("registration failed\n");
        return 1;
    }
    // Frames that take a while to code and decode, OpenEXR ones read
    // ahead with OpenEXR's own statics, made after the pool.
    host::TestMovie movie;
    movie.Width = 640;
    movie.Height = 360;
    movie.Frames = 10;
    host::ExportRequest exr, png;
    exr.Codec = platform::MakeFourCC('o', 'E', 'X', 'R');
    png.Codec = platform::MakeFourCC('P', 'N', 'G', ' ');
    if (Failed(host::ExportMovie(h, movie, exr, whole), "render")) return 1;

    Unended = new host::Render(h, movie, png, unended);
    for (int n = 0; n < 6; ++n)
        if (!Unended->AddFrame()) {
            std::printf("frame %d not added\n", n);
            return 1;
        }

    // Three imports of it drawn in order at once: on fewer threads than
    // they decode ahead, their work waits in the pool's queue.
    host::InputSpec* specs[3] = {};
    for (host::InputSpec*& spec : specs)
        if (Failed(host::ImportMovie(h, whole, spec), "import")) return 1;
    platform::World* world = h.NewWorld(movie.Width, movie.Height, host::PixelFormatOfDepth(movie.Depth));
    for (std::int32_t n = 0; n < 3; ++n)
        for (host::InputSpec* spec : specs)
            if (host::DrawFrame(h, *spec, n, movie.FrameRate, *world) != 0) {
                std::printf("frame %d not drawn\n", int(n));
                return 1;
            }
    std::printf("quitting with movies decoding ahead and a render under way\n");
    return 0;
}

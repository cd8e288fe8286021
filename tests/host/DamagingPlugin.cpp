// A plug-in file for the harness's own tests: it carries the real plug-in's
// property list, loads the real plug-in (vyr.so, its path fixed at build
// time) and registers its function table with the host unchanged but for
// the draw slot, which lets the real plug-in draw and then spoils the
// host's picture as VYR_TEST_DAMAGE says:
//   noise  every colour sample moved by up to 0.3 of full scale, at random
//   late   the picture of the draw before (frame 0 comes as it is)
//   leaky  the picture as drawn, but the world suite is kept and a world
//          of 1x1 made and never disposed of, each draw
// and leaves it as drawn for any other value, or none; and the open slot,
// which with "longest" tells the host, once the real plug-in has opened
// the movie, that it is 2,147,483,647 frames long at 29.97 fps. Where
// VYR_TEST_GATE names a folder, the first open or add-frame call holds at
// the gate there (tests/support/ProcessGate.h) until the test lets it go.
// So the round trip meets, through the real plug-in and a real file,
// pictures below a codec's floor, wrong pictures, a plug-in that does not
// give back what it took, and the longest movie the host can be told of;
// and a test holds a run at a known point: an import opening its movie, a
// round trip adding its first frame.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/Pixels.h"
#include "platform/Resources.h"
#include "plugin/Entry.h"
#include "tests/support/ProcessGate.h"

namespace {

PLATFORM_RESOURCE constexpr auto PropertyListResource =
    platform::MakeResource(platform::PropertyListType, platform::PropertyListId, nullptr,
                           platform::PropertyListLanguage, plugin::PropertyList.Bytes);

using platform::HostError;

// What the host handed over at registration, and what the real plug-in
// registered.
const platform::BasicSuite* HostSuites = nullptr;
platform::RegisterSuite6 Register{};
platform::DrawSparseFrameSlot RealDraw = nullptr;
platform::InitInSpecFromFileSlot RealOpen = nullptr;
platform::AddFrameSlot RealAddFrame = nullptr;
// The picture the last draw gave, as its bytes, for "late".
std::vector<std::uint8_t> Previous;

constexpr HostError Failed = 1;

// Held at the test's gate, once: at the first call that passes here.
void Gate()
{
    static bool passed = false;
    const char* folder = std::getenv("VYR_TEST_GATE");
    if (passed || !folder) return;
    passed = true;
    vevido::test::ProcessGate::pass(folder);
}

// Samples R, G and B of every pixel moved by up to 0.3 either way.
void AddNoise(platform::World& world, std::uint32_t format)
{
    const std::size_t sample = host::ChannelBytes(format);
    std::uint32_t state = 12345;
    for (std::int32_t y = 0; y < world.Height; ++y) {
        auto* row = static_cast<std::uint8_t*>(world.Data) + std::size_t(y) * std::size_t(world.RowBytes);
        for (std::int32_t x = 0; x < world.Width; ++x)
            for (int c = 1; c < 4; ++c) {
                state = state * 1664525u + 1013904223u;
                const float move = (float(state >> 8) / float(1u << 24) * 2.0f - 1.0f) * 0.3f;
                std::uint8_t* p = row + (std::size_t(x) * 4 + c) * sample;
                host::StoreSample(p, format, std::clamp(host::LoadSample(p, format) + move, 0.0f, 1.0f));
            }
    }
}

// The picture of the draw before in place of this one's.
void DrawLate(platform::World& world)
{
    const std::size_t bytes = std::size_t(world.RowBytes) * std::size_t(world.Height);
    std::vector<std::uint8_t> drawn(static_cast<const std::uint8_t*>(world.Data),
                                    static_cast<const std::uint8_t*>(world.Data) + bytes);
    if (Previous.size() == bytes) std::memcpy(world.Data, Previous.data(), bytes);
    Previous.swap(drawn);
}

HostError Draw(const platform::BasicData* basic, platform::InSpecHandle spec, const platform::DrawRequest* request,
               platform::World* world)
{
    const HostError drawn = RealDraw(basic, spec, request, world);
    const char* damage = std::getenv("VYR_TEST_DAMAGE");
    if (drawn != 0 || !damage || !world) return drawn;
    const void* table = nullptr;
    if (basic->Suites->AcquireSuite(platform::WorldSuiteName, platform::WorldSuiteVersion, &table) != 0) return Failed;
    const auto* worlds = static_cast<const platform::WorldSuite2*>(table);
    if (std::string(damage) == "leaky") {
        platform::World kept{};
        return worlds->NewWorld(nullptr, 1, 1, 0, platform::PixelFormat8, &kept);
    }
    std::uint32_t format = 0;
    const HostError asked = worlds->GetPixelFormat(world, &format);
    basic->Suites->ReleaseSuite(platform::WorldSuiteName, platform::WorldSuiteVersion);
    if (asked != 0) return asked;
    if (std::string(damage) == "noise")
        AddNoise(*world, format);
    else if (std::string(damage) == "late")
        DrawLate(*world);
    return 0;
}

// 2,147,483,647 frames at 30000/1001 span 2,077,976,759.6 29ths of a
// second: the nearest, over 29, fits the host's 32-bit value and rounds
// back to that many frames.
HostError Open(const platform::BasicData* basic, const char16_t* path, platform::InSpecHandle spec)
{
    Gate();
    const HostError opened = RealOpen(basic, path, spec);
    const char* damage = std::getenv("VYR_TEST_DAMAGE");
    if (opened != 0 || !damage || std::string(damage) != "longest") return opened;
    const void* table = nullptr;
    if (basic->Suites->AcquireSuite(platform::IOInSuiteName, platform::IOInSuiteVersion, &table) != 0) return Failed;
    const auto* in = static_cast<const platform::IOInSuite5*>(table);
    const platform::Time duration{2077976760, 29};
    HostError told = in->SetFrameRate(spec, 1964114);
    if (told == 0) told = in->SetDuration(spec, &duration);
    basic->Suites->ReleaseSuite(platform::IOInSuiteName, platform::IOInSuiteVersion);
    return told;
}

HostError AddFrame(const platform::BasicData* basic, platform::OutSpecHandle spec, std::int32_t reserved,
                   const void* reservedToo, const platform::World* frame)
{
    Gate();
    return RealAddFrame(basic, spec, reserved, reservedToo, frame);
}

HostError RegisterIO(platform::PluginId plugin, void* reference, const platform::ModuleInfo* info,
                     const platform::IOFunctionTable* functions)
{
    if (!functions) return Register.RegisterIO(plugin, reference, info, functions);
    platform::IOFunctionTable table = *functions;
    RealDraw = table.DrawSparseFrame;
    table.DrawSparseFrame = Draw;
    RealOpen = table.InitInSpecFromFile;
    table.InitInSpecFromFile = Open;
    RealAddFrame = table.AddFrame;
    table.AddFrame = AddFrame;
    return Register.RegisterIO(plugin, reference, info, &table);
}

// The host's suites, but for the register suite, whose RegisterIO is ours.
HostError AcquireSuite(const char* name, std::int32_t version, const void** suite)
{
    const HostError acquired = HostSuites->AcquireSuite(name, version, suite);
    if (acquired != 0 || !name || std::strcmp(name, platform::RegisterSuiteName) != 0) return acquired;
    Register = *static_cast<const platform::RegisterSuite6*>(*suite);
    static platform::RegisterSuite6 ours;
    ours = Register;
    ours.RegisterIO = RegisterIO;
    *suite = &ours;
    return 0;
}

HostError ReleaseSuite(const char* name, std::int32_t version)
{
    return HostSuites->ReleaseSuite(name, version);
}

const platform::BasicSuite Suites = {AcquireSuite, ReleaseSuite};

} // namespace

extern "C" HostError GPMain_IO(const platform::BasicSuite* suites, std::int32_t majorVersion, std::int32_t minorVersion,
                               platform::PluginId plugin, void* globalReference)
{
    // Loaded for the rest of the process, as the host keeps its plug-ins.
    void* real = dlopen(VYR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    void* entry = real ? dlsym(real, "GPMain_IO") : nullptr;
    if (!entry) return Failed;
    platform::EntryPointFunction realEntry = nullptr;
    std::memcpy(&realEntry, &entry, sizeof(realEntry));
    HostSuites = suites;
    return realEntry(&Suites, majorVersion, minorVersion, plugin, globalReference);
}

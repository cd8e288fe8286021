// vyr_host PLUGIN: loads a plug-in as the host does, registers it, asks
// the slots that need no file, shuts it down, and reports each step on one
// line. Exits 0 when every step went as the host expects.
#include <cstdio>
#include <exception>
#include <string>

#include "host/Host.h"

namespace {

int Run(const std::string& path)
{
    host::Host h(path);
    const platform::PropertyList& list = h.Properties();
    // Set to 0 first, so kind holds a defined value whatever Code leaves in it.
    platform::FourCC kind = 0;
    list.Code(platform::PropertyKind, kind);
    std::printf("property list: kind '%s', name \"%s\", category \"%s\", entry point %s\n",
                platform::FourCCText(kind).c_str(), list.CountedText(platform::PropertyName).c_str(),
                list.CountedText(platform::PropertyCategory).c_str(), h.EntryPointName().c_str());

    platform::HostError result = h.Register();
    // A zero answer is not enough: the host must also record the plug-in as registered, or the run
    // stops with exit 1 before any slot is asked.
    if (result != 0 || !h.Registered()) {
        std::printf("registration failed with code %d\n", result);
        return 1;
    }
    const platform::ModuleInfo& module = h.Module();
    std::printf("registered: module '%s' \"%.31s\", writes '%s' '%.4s', death hook %s\n",
                platform::FourCCText(module.Signature).c_str(), module.Name,
                platform::FourCCText(module.Written.Type).c_str(), module.Written.Extension,
                h.HasDeathHook() ? "set" : "missing");

    // Counts the function-table slots whose address is non-zero; an empty slot only lowers the
    // count and is not treated as a failure.
    int filled = 0;
    for (int slot = 0; slot < platform::IOFunctionSlots; ++slot)
        if (platform::SlotAddress(h.Functions(), slot) != 0) ++filled;
    // GetDepths needs an output spec, so one is made from the host just for this question; the
    // mask it fills is printed in hexadecimal.
    host::OutputSpec& out = h.NewOutputSpec();
    std::int32_t depths = 0;
    h.GetDepths(out, &depths);
    std::printf("function table: %d of %d slots filled, depths mask 0x%X\n", filled, platform::IOFunctionSlots,
                static_cast<unsigned>(depths));

    result = h.Shutdown();
    // The suites count as balanced only when the host also logged no problems; each problem then
    // gets its own line.
    bool balanced = h.Balanced() && h.Problems().empty();
    std::printf("shut down with code %d; suites %s\n", result, balanced ? "balanced" : "NOT balanced");
    for (const std::string& problem : h.Problems()) std::printf("problem: %s\n", problem.c_str());
    return result == 0 && balanced ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes: 2 for wrong usage, 1 for a failed step or a thrown exception, 0 when every step
    // went as expected.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
        return 2;
    }
    try {
        return Run(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// vyr_host PLUGIN [--dialog SCRIPT]: loads a plug-in as the host does,
// registers it, asks the slots that need no file, shuts it down, and
// reports each step on one line. With a dialog script it also makes a
// render target's options and has the user follow the script in the
// options dialog ("select 8 PNG; click 3; slide 5 90; click 1", see
// platform/Dialog.h). Exits 0 when every step went as the host expects
// and every action of the script was done, 1 when one did not, 2 for a
// usage error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "host/CommandLine.h"
#include "host/Host.h"

namespace {

// The host depths a plug-in's mask of supported depths names, in the
// host's encoding (bit 6: 24 bits per pixel, 7: 32, 11: 48, 12: 64, 14:
// 96, 15: 128): "host depths 24, 32 and 64"; other bits by number.
std::string DepthsText(std::int32_t mask)
{
    static const struct {
        int Bit, Depth;
    } Known[] = {{6, 24}, {7, 32}, {11, 48}, {12, 64}, {14, 96}, {15, 128}};
    std::vector<std::string> named, other;
    for (const auto& k : Known)
        if (mask & (1 << k.Bit)) named.push_back(std::to_string(k.Depth));
    for (int bit = 0; bit < 32; ++bit) {
        const bool known = std::any_of(std::begin(Known), std::end(Known), [&](const auto& k) { return k.Bit == bit; });
        if (!known && (static_cast<std::uint32_t>(mask) >> bit & 1)) other.push_back("bit " + std::to_string(bit));
    }
    std::string text = named.empty() ? "no host depth it names" : "host depths " + vevido::ListedWords(named);
    if (!other.empty()) text += " (and " + vevido::ListedWords(other) + ", which name none)";
    return text;
}

// The options of a new render target, edited in the dialog; false when a
// step fails.
bool RunOptionsDialog(host::Host& h, const platform::DialogScript& script)
{
    host::OutputSpec& spec = h.NewOutputSpec();
    platform::HostError result = h.InitOutputSpec(spec);
    if (result != 0 || !spec.Options) {
        std::printf("output options: not made (code %d)\n", result);
        return false;
    }
    // The plug-in's flag says the user pressed OK; whether that changed
    // anything, the options before and after say.
    const auto options = [&] {
        const std::uint8_t* data = h.HandleData(spec.Options);
        std::vector<std::uint8_t> record(data, data ? data + h.HandleSize(spec.Options) : data);
        record.push_back(static_cast<std::uint8_t>(spec.Depth));
        record.push_back(static_cast<std::uint8_t>(spec.Depth >> 8));
        return record;
    };
    const std::vector<std::uint8_t> before = options();
    std::uint8_t accepted = 0;
    result = h.UserOptionsDialog(spec, &accepted, script);
    const platform::DialogRecord* dialog = h.LastDialog();
    const char* outcome = !accepted             ? "cancelled"
                          : options() == before ? "OK, the options unchanged"
                                                : "OK, the options changed";
    std::printf("options dialog: code %d, %s; %s\n", result, outcome,
                dialog ? host::DescribeDialog(*dialog).c_str() : "no dialog shown");
    if (result != 0 || !dialog || !dialog->Problems.empty()) return false;
    // An action that could not be done is the script's failure; the options show what was done.
    const bool allDone = dialog->Ignored.empty();
    platform::InfoRecord info{};
    result = h.GetOutputInfo(spec, info);
    std::string detail(info.Detail, strnlen(info.Detail, sizeof(info.Detail)));
    for (char& c : detail)
        if (c == '\n') c = '/';
    std::printf("output options: code %d, \"%s\", host depth %d\n", result, detail.c_str(), spec.Depth);
    return result == 0 && allDone;
}

int Run(const std::string& path, const platform::DialogScript* script)
{
    host::Host h(path);
    const platform::PropertyList& list = h.Properties();
    platform::FourCC kind = 0;
    list.Code(platform::PropertyKind, kind);
    std::printf("property list: kind '%s'%s, name \"%s\", category \"%s\", entry point %s\n",
                platform::FourCCText(kind).c_str(),
                kind == platform::MakeFourCC('A', 'E', 'g', 'x') ? " (the host's kind for a general plug-in)" : "",
                list.CountedText(platform::PropertyName).c_str(), list.CountedText(platform::PropertyCategory).c_str(),
                h.EntryPointName().c_str());

    platform::HostError result = h.Register();
    if (result != 0 || !h.Registered()) {
        std::printf("registration failed with code %d\n", result);
        return 1;
    }
    const platform::ModuleInfo& module = h.Module();
    std::printf("registered: module '%s' \"%.31s\", writes '%s' '%.4s', death hook %s\n",
                platform::FourCCText(module.Signature).c_str(), module.Name,
                platform::FourCCText(module.Written.Type).c_str(), module.Written.Extension,
                h.HasDeathHook() ? "set" : "missing");

    int filled = 0;
    for (int slot = 0; slot < platform::IOFunctionSlots; ++slot)
        if (platform::SlotAddress(h.Functions(), slot) != 0) ++filled;
    host::OutputSpec& out = h.NewOutputSpec();
    std::int32_t depths = 0;
    h.GetDepths(out, &depths);
    std::printf("function table: %d of its %d slots hold a callback; the plug-in renders at %s (mask 0x%X)\n", filled,
                platform::IOFunctionSlots, DepthsText(depths).c_str(), static_cast<unsigned>(depths));

    bool dialogWent = !script || RunOptionsDialog(h, *script);

    result = h.Shutdown();
    bool balanced = h.Balanced() && h.Problems().empty();
    std::printf("shut down with code %d; suites %s\n", result, balanced ? "balanced" : "NOT balanced");
    for (const std::string& problem : h.Problems()) std::printf("problem: %s\n", problem.c_str());
    return result == 0 && balanced && dialogWent ? 0 : 1;
}

} // namespace

const char* Usage = "usage: vyr_host PLUGIN [--dialog SCRIPT]\n"
                    "       vyr_host --help\n"
                    "Loads the plug-in as the host does, registers it, asks the slots that need no\n"
                    "file and shuts it down. With --dialog it shows the options dialog of a new render\n"
                    "target, where a stand-in user follows SCRIPT: actions separated by \";\", each one\n"
                    "of \"click ID\", \"select ID ITEM\" (ITEM in any case), \"slide ID POSITION\",\n"
                    "\"enter\" and \"escape\" (ids: 3 Lossless, 5 quality, 7 bit depth, 8 codec, 1 OK,\n"
                    "2 Cancel), and says whether the user pressed OK and whether that changed the\n"
                    "options; the script may follow \"--dialog=\" too; -h is --help. Exits 0 when every\n"
                    "step went as the host expects and every action could be done, 1 when one did\n"
                    "not, 2 for a usage error.\n";

int main(int argc, char** argv)
{
    if (host::AsksForHelp(argc, argv)) {
        std::printf("%s", Usage);
        return 0;
    }
    platform::DialogScript script;
    bool scripted = false;
    std::string error = host::PluginArgumentError(argc, argv);
    host::OptionReader args(argc, argv, 2);
    while (error.empty() && args.Next()) {
        std::string text;
        if (args.Name() != "--dialog")
            error = "unknown option " + args.Name();
        else if (args.Value(text, error) && !platform::ParseDialogScript(text, script, error))
            error = "dialog script " + error;
        scripted = true;
    }
    if (argc < 2 || !error.empty()) {
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "%s", Usage);
        return 2;
    }
    try {
        return Run(argv[1], scripted ? &script : nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

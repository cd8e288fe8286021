// A host for the IO plug-in, as tests and the command line need one: reads
// the plug-in's property list from its file, loads it, calls its entry
// point with a basic suite of its own, keeps what the plug-in registers
// (death hook, module information, function table) and drives the
// function table's slots. The suites it offers count every acquisition and
// release, keep memory handles with their locks, allocate worlds in each
// pixel format, copy worlds with scaling and record messages; a suite can
// be refused and a member made to fail with a chosen code. The user of the
// plug-in's options dialog follows a script (platform/Dialog.h), and what
// the dialog showed when it ended is kept.
//
// One Host at a time in a process: the suites reach it without a context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialog.h"
#include "platform/HostInterface.h"
#include "platform/PropertyList.h"

namespace host {

using platform::HostError;

// The codes the host's suites answer with besides 0.
constexpr HostError HostErrorGeneric = 1;       // refused suite, failed request
constexpr HostError HostErrorBadHandle = 2;     // a handle, world or spec the host never gave out
constexpr HostError HostErrorParameter = 3;     // an argument the member cannot take
constexpr HostError HostErrorOutOfMemory = 4;

// Largest memory handle the host gives out.
constexpr std::uint64_t MaxHandleBytes = std::uint64_t(1) << 30;

// A file being imported; the plug-in's input spec handle points at one.
struct InputSpec {
    std::u16string Path;                        // handed out by IO In member 2
    platform::MemHandle Options = nullptr;      // IO In members 0 and 1

    // What the plug-in reported through the IO In suite.
    std::optional<std::int16_t> Depth;
    std::optional<platform::Time> Duration;
    std::optional<std::int32_t> Width, Height;
    std::optional<platform::Fixed16> FrameRate;
    std::optional<platform::Ratio> PixelAspect;
    std::optional<double> SoundRate;
    std::optional<std::int16_t> SoundEncoding, SampleSize, Channels;
};

// A render target; the plug-in's output spec handle points at one.
struct OutputSpec {
    std::optional<std::u16string> Path;         // none: IO Out member 2 gives a null handle
    platform::MemHandle Options = nullptr;
    std::int32_t Width = 0, Height = 0;
    std::int16_t Depth = 32;                    // bits per pixel
    platform::Fixed16 FrameRate = 25 << 16;
    double SoundRate = 48000.0;
    std::int16_t SampleSize = 2;                // bytes
    std::int16_t Channels = 2;
    std::uint8_t SettingsChanged = 0;           // IO Out member 28
    std::vector<std::int16_t> DepthsSet;        // every IO Out member 6 call
};

struct SuiteCount {
    int Acquired = 0;
    int Released = 0;
};

struct Message {
    std::int32_t Code;
    std::string Text;
};

class Host {
public:
    // Reads the property list of the plug-in file and loads it. Throws
    // QelMxf::InputExc when the file has no usable property list and
    // QelMxf::IoExc when it cannot be loaded or lacks its entry point.
    explicit Host(const std::string& pluginPath, platform::PluginId plugin = 7);
    // Calls the death hook when the host has not shut down yet, as a host
    // does before it quits, then gives up its reference to the plug-in's
    // library (which stays loaded, see Host.cpp).
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const platform::PropertyList& Properties() const { return PropertyList; }
    const std::string& EntryPointName() const { return EntryName; }

    // Calls the entry point; the plug-in registers through the suites.
    HostError Register();
    // Module information and function table as the plug-in registered
    // them; Registered() false until then.
    bool Registered() const { return ModuleRegistered; }
    const platform::ModuleInfo& Module() const { return ModuleRecord; }
    const platform::IOFunctionTable& Functions() const { return Table; }
    bool HasDeathHook() const { return DeathHook != nullptr; }
    // Calls the death hook once (0 when none is registered or it ran).
    HostError Shutdown();

    // The record every callback receives.
    const platform::BasicData* Basic() const { return &BasicRecord; }
    // What the utility suite gives as the host's main window.
    platform::WindowHandle MainWindow() const { return const_cast<Host*>(this); }
    platform::PluginId Plugin() const { return PluginNumber; }

    // Acquisitions and releases by suite name.
    SuiteCount Count(const std::string& suite) const;
    const std::map<std::string, SuiteCount>& Counts() const { return SuiteCounts; }
    // True when every acquisition was released.
    bool Balanced() const;
    // Every acquisition ("+name") and release ("-name") in order.
    const std::vector<std::string>& SuiteLog() const { return SuiteEvents; }

    // Fault injection: every acquisition of the suite is refused / the
    // member (counted from 0) answers code after skip calls that work.
    void RefuseSuite(const std::string& suite);
    void FailMember(const std::string& suite, int member, HostError code, int skip = 0);
    void ClearFaults();

    // Protocol faults the host saw: unknown handles, releases without an
    // acquisition, unlocks without a lock, handles freed while locked.
    const std::vector<std::string>& Problems() const { return Faults; }
    // Texts the plug-in showed through the message function.
    const std::vector<Message>& Messages() const { return MessageLog; }

    // Memory handles, as the memory suite gives them out.
    platform::MemHandle NewHandle(std::uint64_t size, const std::string& name = "Host");
    HostError FreeHandle(platform::MemHandle handle);
    std::size_t LiveHandles() const { return Blocks.size(); }
    bool IsLive(platform::MemHandle handle) const;
    int LockCount(platform::MemHandle handle) const;
    std::uint8_t* HandleData(platform::MemHandle handle);
    std::uint64_t HandleSize(platform::MemHandle handle) const;
    std::string HandleName(platform::MemHandle handle) const;

    // Worlds, as the world suite gives them out; rows may be padded.
    platform::World* NewWorld(std::int32_t width, std::int32_t height, std::uint32_t pixelFormat,
                              std::int32_t rowPadding = 0);
    HostError DisposeWorld(platform::World* world);
    std::size_t LiveWorlds() const { return Worlds.size(); }
    // 0 for a world the host did not give out.
    std::uint32_t PixelFormat(const platform::World* world) const;

    // Copies source into destination scaled to it: nearest pixel, or
    // bilinear at high quality; pixel formats may differ.
    static HostError CopyWorld(const platform::World& source, std::uint32_t sourceFormat,
                               platform::World& destination, std::uint32_t destinationFormat, bool highQuality);

    // Specs live as long as the host.
    InputSpec& NewInputSpec(const std::u16string& path);
    OutputSpec& NewOutputSpec();
    static platform::InSpecHandle Handle(InputSpec& spec) { return reinterpret_cast<platform::InSpecHandle>(&spec); }
    static platform::OutSpecHandle Handle(OutputSpec& spec) { return reinterpret_cast<platform::OutSpecHandle>(&spec); }

    // The slots, each called with the basic data; they throw
    // QelMxf::LogicExc before registration or for an empty slot.
    HostError InitInSpecFromFile(InputSpec& spec);
    HostError DisposeInSpec(InputSpec& spec);
    HostError FlattenOptions(InputSpec& spec, platform::MemHandle* flat);
    HostError InflateOptions(InputSpec& spec, platform::MemHandle flat);
    HostError GetInSpecInfo(InputSpec& spec, platform::InfoRecord& info);
    HostError DrawSparseFrame(InputSpec& spec, const platform::DrawRequest& request, platform::World& world);
    HostError GetSound(InputSpec& spec, std::uint32_t startSample, std::uint32_t sampleCount, void* samples);
    HostError Idle();
    HostError InitOutputSpec(OutputSpec& spec);
    HostError GetFlatOutputOptions(OutputSpec& spec, platform::MemHandle* flat);
    HostError DisposeOutputOptions(platform::MemHandle options);
    HostError GetOutputInfo(OutputSpec& spec, platform::InfoRecord& info);
    HostError OutputInfoChanged(OutputSpec& spec);
    HostError StartAdding(OutputSpec& spec);
    HostError AddFrame(OutputSpec& spec, const platform::World& frame);
    HostError AddSoundChunk(OutputSpec& spec, std::uint32_t sampleCount, const void* samples);
    HostError EndAdding(OutputSpec& spec);
    // The user presses Escape in any dialog the plug-in shows.
    HostError UserOptionsDialog(OutputSpec& spec, std::uint8_t* changed);
    // The user follows the script in the dialog the plug-in shows (a
    // script left when it shows none is dropped).
    HostError UserOptionsDialog(OutputSpec& spec, std::uint8_t* changed, const platform::DialogScript& script);
    // The last dialog the latest UserOptionsDialog showed, as it ended;
    // null when it showed none.
    const platform::DialogRecord* LastDialog() const { return Dialogs.empty() ? nullptr : &Dialogs.back(); }
    HostError GetDepths(OutputSpec& spec, std::int32_t* depths);
    HostError SeqOptionsDialog(InputSpec& spec, std::uint8_t* changed);
    HostError NumAuxFiles(InputSpec& spec, std::int32_t* count);
    HostError VerifyFileImportable(const std::u16string& path, std::uint8_t* importable);
    HostError UserAudioOptionsDialog(OutputSpec& spec, std::uint8_t* changed);
    // A slot whose arguments the plug-in does not read (those left to the
    // host or answering 0), called with the basic data alone.
    HostError CallPlainSlot(int slot);

    // What the suites reach; not for callers.
    struct Internals;

private:
    struct Block;
    struct WorldStore;
    friend struct Internals;

    void Need(const void* slot, const char* name) const;
    void Problem(const std::string& text);
    HostError Fault(const char* suite, int member);
    Block* FindBlock(platform::MemHandle handle) const;
    WorldStore* FindWorld(const platform::World* world) const;
    platform::MemHandle PathHandle(const std::u16string& path);

    platform::PluginId PluginNumber;
    platform::PropertyList PropertyList;
    std::string EntryName;
    void* Library = nullptr;
    platform::EntryPointFunction Entry = nullptr;
    platform::BasicData BasicRecord{};

    bool ModuleRegistered = false;
    platform::ModuleInfo ModuleRecord{};
    platform::IOFunctionTable Table{};
    platform::DeathHookFunction DeathHook = nullptr;
    void* DeathReference = nullptr;
    bool ShutDown = false;

    std::map<std::string, SuiteCount> SuiteCounts;
    std::vector<std::string> SuiteEvents;
    std::vector<std::string> Refused;
    struct MemberFault {
        HostError Code;
        int Skip;
    };
    std::map<std::pair<std::string, int>, MemberFault> MemberFaults;
    std::vector<std::string> Faults;
    std::vector<Message> MessageLog;
    std::vector<platform::DialogRecord> Dialogs;

    std::map<platform::MemHandle, std::unique_ptr<Block>> Blocks;
    std::map<const void*, std::unique_ptr<WorldStore>> Worlds;
    std::list<InputSpec> Inputs;
    std::list<OutputSpec> Outputs;
};

// One line for a dialog as it ended: its title and result, then each
// control with an id that holds a state (check box, trackbar, combo box,
// text), disabled ones marked; actions left undone and problems follow.
std::string DescribeDialog(const platform::DialogRecord& dialog);

} // namespace host

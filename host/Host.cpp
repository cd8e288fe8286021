/*
 * Loads a plug-in from its file, finds its 64-bit entry point through its property list, and
 * offers it suites of function tables through Acquire. The static members of Internals reach the
 * one live Host through Current, so only one Host may exist at a time. The Host keeps the
 * plug-in's memory handles, worlds, and input and output specs, counts suite acquisitions and
 * releases, and records misuse in Faults. A caller can refuse suites or make suite members fail,
 * optionally after some calls. Calls into the plug-in go through Table, which RegisterIO fills;
 * Need throws before that or for an empty slot.
 */
#include "host/Host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

#include "core/Exceptions.h"
#include "host/Pixels.h"
#include "host/RegularFiles.h"
#include "platform/DialogTemplate.h"
#include "platform/Resources.h"

namespace host {

namespace {

// The one live Host. The constructor sets it last and the destructor clears it, and every suite
// function reaches its state through it.
Host* Current = nullptr;

// Bytes a block that was not asked to be cleared starts with, so a plug-in
// that reads what it never wrote shows it.
constexpr std::uint8_t UnclearedByte = 0xCD;

} // namespace

// The storage behind a memory handle. The handle given out is the Block's own address, and Locks
// counts LockHandle calls not yet matched by UnlockHandle.
struct Host::Block {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    int Locks = 0;
};

// The pixels behind a world. Worlds is keyed by the world's Data pointer, and the world's Host
// field holds this store's address, so FindWorld can check both. Record is set only for worlds the
// host made itself.
struct Host::WorldStore {
    std::uint32_t Format = 0;
    std::vector<std::uint8_t> Pixels;
    std::unique_ptr<platform::World> Record;   // for worlds the host made for its caller
};

// ---------------------------------------------------------------------------
// The suites

struct Host::Internals {
    static Host& H() { return *Current; }

    // Basic suite
    static HostError Acquire(const char* name, std::int32_t version, const void** suite);
    static HostError Release(const char* name, std::int32_t version);
    static HostError ShowMessage(std::int32_t code, const char* text)
    {
        // A null text is logged as empty. The message is only recorded, and the call returns
        // success.
        H().MessageLog.push_back({code, text ? text : ""});
        return 0;
    }

    // Register suite
    static HostError RegisterDeathHook(platform::PluginId plugin, platform::DeathHookFunction hook, void* reference)
    {
        // Each member first asks Fault whether it has been set to fail. The number is the member's
        // index in its table: RegisterDeathHook is index 2 of RegisterTable and RegisterIO is
        // index 7.
        if (HostError e = H().Fault(platform::RegisterSuiteName, 2)) return e;
        // Only the plug-in's own id is accepted. A later call replaces the earlier hook and
        // reference.
        if (plugin != H().PluginNumber || !hook) return HostErrorParameter;
        H().DeathHook = hook;
        H().DeathReference = reference;
        return 0;
    }
    static HostError RegisterIO(platform::PluginId plugin, void*, const platform::ModuleInfo* info,
                                const platform::IOFunctionTable* functions)
    {
        if (HostError e = H().Fault(platform::RegisterSuiteName, 7)) return e;
        if (plugin != H().PluginNumber || !info || !functions) return HostErrorParameter;
        // The module info and function table are copied into the Host. Setting ModuleRegistered
        // then lets Need admit calls into the plug-in.
        H().ModuleRecord = *info;
        H().Table = *functions;
        H().ModuleRegistered = true;
        return 0;
    }

    // Utility suite
    static HostError GetMainWindow(platform::WindowHandle* window)
    {
        if (HostError e = H().Fault(platform::UtilitySuiteName, 9)) return e;
        if (!window) return HostErrorParameter;
        *window = H().MainWindow();
        return 0;
    }

    // Memory suite
    static HostError NewHandle(platform::PluginId plugin, const char* name, std::uint64_t size, std::int32_t flags,
                               platform::MemHandle* handle)
    {
        if (HostError e = H().Fault(platform::MemorySuiteName, 0)) return e;
        if (!handle) return HostErrorParameter;
        *handle = nullptr;
        // A wrong plug-in id is recorded as a problem, but the handle is still made.
        if (plugin != H().PluginNumber) H().Problem("memory handle asked for with plug-in id " + std::to_string(plugin));
        // Oversized requests return out-of-memory here, before Host::NewHandle, which would throw
        // for them.
        if (size > MaxHandleBytes) return HostErrorOutOfMemory;
        *handle = H().NewHandle(size, name ? name : "");
        // Host::NewHandle zero-fills. Without the clear flag the bytes are overwritten with
        // UnclearedByte, so reads of unwritten memory do not find zeros.
        if (!(flags & platform::MemoryFlagClear)) {
            Block* b = H().FindBlock(*handle);
            std::fill(b->Bytes.begin(), b->Bytes.end(), UnclearedByte);
        }
        return 0;
    }
    static HostError FreeHandle(platform::MemHandle handle)
    {
        if (HostError e = H().Fault(platform::MemorySuiteName, 1)) return e;
        return H().FreeHandle(handle);
    }
    static HostError LockHandle(platform::MemHandle handle, void** pointer)
    {
        if (HostError e = H().Fault(platform::MemorySuiteName, 2)) return e;
        // The out pointer is nulled before any check, so a caller that passes one sees null on
        // every failure.
        if (pointer) *pointer = nullptr;
        Block* b = H().FindBlock(handle);
        if (!b) {
            H().Problem("lock of a memory handle the host never gave out");
            return HostErrorBadHandle;
        }
        // An unknown handle is reported before a missing out pointer. Only a call that succeeds
        // raises the lock count.
        if (!pointer) return HostErrorParameter;
        ++b->Locks;
        *pointer = b->Bytes.data();
        return 0;
    }
    static HostError UnlockHandle(platform::MemHandle handle)
    {
        if (HostError e = H().Fault(platform::MemorySuiteName, 3)) return e;
        Block* b = H().FindBlock(handle);
        if (!b) {
            H().Problem("unlock of a memory handle the host never gave out");
            return HostErrorBadHandle;
        }
        // Unlocking more often than locking is recorded and fails, leaving Locks at zero instead
        // of going negative.
        if (b->Locks == 0) {
            H().Problem("unlock of memory handle \"" + b->Name + "\" that is not locked");
            return HostErrorParameter;
        }
        --b->Locks;
        return 0;
    }

    // A member of the IO In or IO Out suite on the input or output record behind a handle.
    template<class Spec, class Handle, class Fn>
    static HostError OnSpec(const char* suite, const std::list<Spec>& specs, int member, Handle handle, Fn fn)
    {
        // The fault check comes before the lookup. The handle is compared with the address of each
        // spec in the list, and std::list keeps those addresses fixed as specs are added. An
        // unknown handle is recorded and returns bad-handle without calling fn.
        if (HostError e = H().Fault(suite, member)) return e;
        for (const Spec& spec : specs)
            if (reinterpret_cast<Handle>(const_cast<Spec*>(&spec)) == handle) return fn(const_cast<Spec&>(spec));
        H().Problem(std::string(suite) + " member " + std::to_string(member) + " on a spec the host never gave out");
        return HostErrorBadHandle;
    }

    // IO In suite
    template<class Fn>
    static HostError OnInput(int member, platform::InSpecHandle handle, Fn fn)
    {
        return OnSpec(platform::IOInSuiteName, H().Inputs, member, handle, fn);
    }
    static HostError InGetOptions(platform::InSpecHandle h, platform::MemHandle* options)
    {
        return OnInput(0, h, [&](InputSpec& s) {
            if (!options) return HostErrorParameter;
            *options = s.Options;
            return 0;
        });
    }
    static HostError InSetOptions(platform::InSpecHandle h, platform::MemHandle options, platform::MemHandle* previous)
    {
        return OnInput(1, h, [&](InputSpec& s) {
            // previous is optional. The old options handle is handed back, not freed here, and the
            // new one is stored as given.
            if (previous) *previous = s.Options;
            s.Options = options;
            return 0;
        });
    }
    static HostError InGetPath(platform::InSpecHandle h, platform::MemHandle* path)
    {
        return OnInput(2, h, [&](InputSpec& s) {
            if (!path) return HostErrorParameter;
            *path = H().PathHandle(s.Path);
            return 0;
        });
    }
    static HostError InSetFrameRate(platform::InSpecHandle h, platform::Fixed16 rate)
    {
        // The member numbers passed to OnInput equal each function's index in IOInTable, which is
        // how FailMember names them.
        return OnInput(4, h, [&](InputSpec& s) { s.FrameRate = rate; return 0; });
    }
    static HostError InSetDepth(platform::InSpecHandle h, std::int16_t depth)
    {
        return OnInput(6, h, [&](InputSpec& s) { s.Depth = depth; return 0; });
    }
    static HostError InSetDuration(platform::InSpecHandle h, const platform::Time* duration)
    {
        return OnInput(14, h, [&](InputSpec& s) {
            if (!duration) return HostErrorParameter;
            s.Duration = *duration;
            return 0;
        });
    }
    static HostError InSetSize(platform::InSpecHandle h, std::int32_t width, std::int32_t height)
    {
        // Width and height are stored as given, with no range check.
        return OnInput(16, h, [&](InputSpec& s) {
            s.Width = width;
            s.Height = height;
            return 0;
        });
    }
    static HostError InSetPixelAspect(platform::InSpecHandle h, const platform::Ratio* aspect)
    {
        return OnInput(19, h, [&](InputSpec& s) {
            if (!aspect) return HostErrorParameter;
            s.PixelAspect = *aspect;
            return 0;
        });
    }
    template<class T>
    static HostError Get(const std::optional<T>& value, T* out)
    {
        if (!out) return HostErrorParameter;
        *out = value.value_or(T());
        return 0;
    }
    static HostError InGetSoundRate(platform::InSpecHandle h, double* rate)
    {
        return OnInput(20, h, [&](InputSpec& s) { return Get(s.SoundRate, rate); });
    }
    static HostError InSetSoundRate(platform::InSpecHandle h, double rate)
    {
        return OnInput(21, h, [&](InputSpec& s) { s.SoundRate = rate; return 0; });
    }
    static HostError InGetEncoding(platform::InSpecHandle h, std::int16_t* v)
    {
        return OnInput(22, h, [&](InputSpec& s) { return Get(s.SoundEncoding, v); });
    }
    static HostError InSetEncoding(platform::InSpecHandle h, std::int16_t v)
    {
        return OnInput(23, h, [&](InputSpec& s) { s.SoundEncoding = v; return 0; });
    }
    static HostError InGetSampleSize(platform::InSpecHandle h, std::int16_t* v)
    {
        return OnInput(24, h, [&](InputSpec& s) { return Get(s.SampleSize, v); });
    }
    static HostError InSetSampleSize(platform::InSpecHandle h, std::int16_t v)
    {
        return OnInput(25, h, [&](InputSpec& s) { s.SampleSize = v; return 0; });
    }
    static HostError InGetChannels(platform::InSpecHandle h, std::int16_t* v)
    {
        return OnInput(26, h, [&](InputSpec& s) { return Get(s.Channels, v); });
    }
    static HostError InSetChannels(platform::InSpecHandle h, std::int16_t v)
    {
        return OnInput(27, h, [&](InputSpec& s) { s.Channels = v; return 0; });
    }

    // IO Out suite
    template<class Fn>
    static HostError OnOutput(int member, platform::OutSpecHandle handle, Fn fn)
    {
        return OnSpec(platform::IOOutSuiteName, H().Outputs, member, handle, fn);
    }
    template<class T>
    static HostError Put(T value, T* out)
    {
        // Fails only for a null out pointer; otherwise the spec's value is copied out as it is.
        if (!out) return HostErrorParameter;
        *out = value;
        return 0;
    }
    static HostError OutGetOptions(platform::OutSpecHandle h, platform::MemHandle* options)
    {
        return OnOutput(0, h, [&](OutputSpec& s) { return Put(s.Options, options); });
    }
    static HostError OutSetOptions(platform::OutSpecHandle h, platform::MemHandle options, platform::MemHandle* previous)
    {
        return OnOutput(1, h, [&](OutputSpec& s) {
            if (previous) *previous = s.Options;
            s.Options = options;
            return 0;
        });
    }
    static HostError OutGetPath(platform::OutSpecHandle h, platform::MemHandle* path, std::uint8_t* reserved)
    {
        return OnOutput(2, h, [&](OutputSpec& s) {
            if (!path) return HostErrorParameter;
            // reserved, when given, is zeroed. With no output path on the spec, the handle
            // returned is null and the call still succeeds.
            if (reserved) *reserved = 0;
            *path = s.Path ? H().PathHandle(*s.Path) : nullptr;
            return 0;
        });
    }
    static HostError OutGetFrameRate(platform::OutSpecHandle h, platform::Fixed16* rate)
    {
        return OnOutput(3, h, [&](OutputSpec& s) { return Put(s.FrameRate, rate); });
    }
    static HostError OutGetDepth(platform::OutSpecHandle h, std::int16_t* depth)
    {
        return OnOutput(5, h, [&](OutputSpec& s) { return Put(s.Depth, depth); });
    }
    static HostError OutSetDepth(platform::OutSpecHandle h, std::int16_t depth)
    {
        return OnOutput(6, h, [&](OutputSpec& s) {
            // Every depth set is appended to DepthsSet, keeping the order and repeats of the
            // calls, while Depth keeps only the last.
            s.Depth = depth;
            s.DepthsSet.push_back(depth);
            return 0;
        });
    }
    template<int Member>
    static HostError OutQuery(platform::OutSpecHandle h, std::int32_t* value)
    {
        // Used for members 9, 11, 14, 18 and 24. Each checks its fault and the handle, then
        // reports zero.
        return OnOutput(Member, h, [&](OutputSpec&) { return Put(std::int32_t(0), value); });
    }
    static HostError OutGetSize(platform::OutSpecHandle h, std::int32_t* width, std::int32_t* height)
    {
        return OnOutput(13, h, [&](OutputSpec& s) {
            if (!width || !height) return HostErrorParameter;
            *width = s.Width;
            *height = s.Height;
            return 0;
        });
    }
    static HostError OutGetSoundRate(platform::OutSpecHandle h, double* rate)
    {
        return OnOutput(16, h, [&](OutputSpec& s) { return Put(s.SoundRate, rate); });
    }
    static HostError OutGetSampleSize(platform::OutSpecHandle h, std::int16_t* v)
    {
        return OnOutput(20, h, [&](OutputSpec& s) { return Put(s.SampleSize, v); });
    }
    static HostError OutGetChannels(platform::OutSpecHandle h, std::int16_t* v)
    {
        return OnOutput(22, h, [&](OutputSpec& s) { return Put(s.Channels, v); });
    }
    static HostError OutSettingsChanged(platform::OutSpecHandle h, std::uint8_t* flag)
    {
        return OnOutput(28, h, [&](OutputSpec& s) { return Put(s.SettingsChanged, flag); });
    }

    // World suite
    static HostError NewWorld(void*, std::int32_t width, std::int32_t height, std::uint8_t, std::uint32_t format,
                              platform::World* world)
    {
        if (HostError e = H().Fault(platform::WorldSuiteName, 0)) return e;
        // ChannelBytes of zero marks a format the host does not know. A pixel is four channels of
        // ChannelBytes each.
        if (!world || width <= 0 || height <= 0 || ChannelBytes(format) == 0) return HostErrorParameter;
        // Example: width 1920 with 2-byte channels gives 1920 * 4 * 2 = 15360 row bytes. The
        // 64-bit math and the INT32_MAX check on rowBytes, made before the product with height,
        // keep both sums from overflowing.
        std::uint64_t rowBytes = std::uint64_t(width) * 4 * ChannelBytes(format);
        if (rowBytes > INT32_MAX || rowBytes * std::uint64_t(height) > MaxHandleBytes) return HostErrorOutOfMemory;
        auto store = std::make_unique<WorldStore>();
        store->Format = format;
        // Unlike Host::NewWorld, a plug-in's world starts filled with UnclearedByte and has no row
        // padding. The World record belongs to the plug-in, so Record stays empty.
        store->Pixels.assign(static_cast<std::size_t>(rowBytes * std::uint64_t(height)), UnclearedByte);
        world->Data = store->Pixels.data();
        world->RowBytes = static_cast<std::int32_t>(rowBytes);
        world->Width = width;
        world->Height = height;
        // Host points back at the store; FindWorld requires it to match the store found by Data.
        world->Host = store.get();
        H().Worlds.emplace(world->Data, std::move(store));
        return 0;
    }
    static HostError DisposeWorld(void*, platform::World* world)
    {
        if (HostError e = H().Fault(platform::WorldSuiteName, 1)) return e;
        return H().DisposeWorld(world);
    }
    static HostError GetPixelFormat(const platform::World* world, std::uint32_t* format)
    {
        if (HostError e = H().Fault(platform::WorldSuiteName, 2)) return e;
        if (!format) return HostErrorParameter;
        *format = H().PixelFormat(world);
        // PixelFormat returns zero for a world it cannot find, and that zero is what marks a bad
        // world here.
        if (*format != 0) return 0;
        H().Problem("pixel format asked of a world the host never gave out");
        return HostErrorBadHandle;
    }

    // World transform suite
    static HostError Transform(int member, const platform::World* source, platform::World* destination,
                               const platform::Rect* sourceRect, const platform::Rect* destinationRect)
    {
        if (HostError e = H().Fault(platform::WorldTransformSuiteName, member)) return e;
        // Only whole-world copies are accepted: a source or destination rectangle is refused as a
        // bad parameter.
        if (!source || !destination || sourceRect || destinationRect) return HostErrorParameter;
        std::uint32_t from = H().PixelFormat(source);
        std::uint32_t to = H().PixelFormat(destination);
        if (from == 0 || to == 0) {
            H().Problem("world copy with a world the host never gave out");
            return HostErrorBadHandle;
        }
        // Member 4 is CopyHighQuality, which samples bilinearly; member 3, Copy, takes the nearest
        // pixel. Both scale the source to the destination's size.
        return CopyWorld(*source, from, *destination, to, member == 4);
    }
    static HostError Copy(void*, const platform::World* s, platform::World* d, const platform::Rect* sr,
                          const platform::Rect* dr)
    {
        return Transform(3, s, d, sr, dr);
    }
    static HostError CopyHighQuality(void*, const platform::World* s, platform::World* d, const platform::Rect* sr,
                                     const platform::Rect* dr)
    {
        return Transform(4, s, d, sr, dr);
    }

    static const platform::BasicSuite BasicTable;
    static const platform::RegisterSuite6 RegisterTable;
    static const platform::UtilitySuite11 UtilityTable;
    static const platform::MemorySuite1 MemoryTable;
    static const platform::IOInSuite5 IOInTable;
    static const platform::IOOutSuite7 IOOutTable;
    static const platform::WorldSuite2 WorldTable;
    static const platform::WorldTransformSuite1 WorldTransformTable;

    // One entry per suite Acquire can hand out: its name, the single version accepted, and its
    // table.
    struct Offered {
        const char* Name;
        std::int32_t Version;
        const void* Table;
    };
    static const Offered Suites[];
};

// BasicTable reaches the plug-in through the entry point and BasicRecord. It is not in Suites, so
// Acquire never hands it out.
const platform::BasicSuite Host::Internals::BasicTable = {Acquire, Release};

// A null slot is a member this host does not provide. The position of each function in these
// tables is its member number.
const platform::RegisterSuite6 Host::Internals::RegisterTable = {
    nullptr, nullptr, RegisterDeathHook, nullptr, nullptr, nullptr, nullptr, RegisterIO};

const platform::UtilitySuite11 Host::Internals::UtilityTable = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, GetMainWindow};

const platform::MemorySuite1 Host::Internals::MemoryTable = {NewHandle, FreeHandle, LockHandle, UnlockHandle};

const platform::IOInSuite5 Host::Internals::IOInTable = {
    InGetOptions, InSetOptions, InGetPath, nullptr, InSetFrameRate, nullptr, InSetDepth,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    InSetDuration, nullptr, InSetSize, nullptr, nullptr, InSetPixelAspect,
    InGetSoundRate, InSetSoundRate, InGetEncoding, InSetEncoding, InGetSampleSize, InSetSampleSize,
    InGetChannels, InSetChannels};

const platform::IOOutSuite7 Host::Internals::IOOutTable = {
    OutGetOptions, OutSetOptions, OutGetPath, OutGetFrameRate, nullptr, OutGetDepth, OutSetDepth,
    nullptr, nullptr, OutQuery<9>, nullptr, OutQuery<11>, nullptr, OutGetSize, OutQuery<14>, nullptr,
    OutGetSoundRate, nullptr, OutQuery<18>, nullptr, OutGetSampleSize, nullptr, OutGetChannels, nullptr,
    OutQuery<24>, nullptr, nullptr, nullptr, OutSettingsChanged};

const platform::WorldSuite2 Host::Internals::WorldTable = {NewWorld, DisposeWorld, GetPixelFormat};

const platform::WorldTransformSuite1 Host::Internals::WorldTransformTable = {
    nullptr, nullptr, nullptr, Copy, CopyHighQuality};

const Host::Internals::Offered Host::Internals::Suites[] = {
    {platform::RegisterSuiteName, platform::RegisterSuiteVersion, &RegisterTable},
    {platform::UtilitySuiteName, platform::UtilitySuiteVersion, &UtilityTable},
    {platform::MemorySuiteName, platform::MemorySuiteVersion, &MemoryTable},
    {platform::IOInSuiteName, platform::IOInSuiteVersion, &IOInTable},
    {platform::IOOutSuiteName, platform::IOOutSuiteVersion, &IOOutTable},
    {platform::WorldSuiteName, platform::WorldSuiteVersion, &WorldTable},
    {platform::WorldTransformSuiteName, platform::WorldTransformSuiteVersion, &WorldTransformTable},
};

// Fails for a refused suite before any lookup. Otherwise name and version must both match an entry
// exactly. Each success counts an acquisition and logs "+name" in SuiteEvents, so Balanced and the
// order of events can be checked later.
HostError Host::Internals::Acquire(const char* name, std::int32_t version, const void** suite)
{
    if (!name || !suite) return HostErrorParameter;
    Host& h = H();
    if (std::find(h.Refused.begin(), h.Refused.end(), name) != h.Refused.end()) return HostErrorGeneric;
    for (const Offered& offered : Suites) {
        if (std::strcmp(offered.Name, name) == 0 && offered.Version == version) {
            *suite = offered.Table;
            ++h.SuiteCounts[name].Acquired;
            h.SuiteEvents.push_back(std::string("+") + name);
            return 0;
        }
    }
    return HostErrorGeneric;
}

HostError Host::Internals::Release(const char* name, std::int32_t version)
{
    if (!name) return HostErrorParameter;
    Host& h = H();
    auto it = h.SuiteCounts.find(name);
    // A release is recorded as a problem when the name was never acquired or its releases already
    // equal its acquisitions. The version appears only in the message, so any version releases.
    if (it == h.SuiteCounts.end() || it->second.Released >= it->second.Acquired) {
        h.Problem(std::string("release of \"") + name + "\" version " + std::to_string(version) +
                  " without an acquisition");
        return HostErrorGeneric;
    }
    ++it->second.Released;
    h.SuiteEvents.push_back(std::string("-") + name);
    return 0;
}

// ---------------------------------------------------------------------------
// Loading and registration

Host::Host(const std::string& pluginPath, platform::PluginId plugin) : PluginNumber(plugin)
{
    // Current is a single global that the suites read, so a second live Host is refused outright.
    if (Current) throw QelMxf::LogicExc("Only one host at a time");

    // A file that is missing, or no regular file (whose open may wait for
    // ever), in the system's words.
    const std::string unreadable = SystemReadError(pluginPath);
    if (!unreadable.empty()) throw QelMxf::IoExc("Cannot read plug-in \"" + pluginPath + "\": " + unreadable);
    std::vector<platform::Resource> resources;
    std::string error;
    if (!platform::ReadModuleResources(pluginPath, resources, error))
        throw QelMxf::IoExc("Cannot read plug-in \"" + pluginPath + "\": " + error);
    const platform::Resource* list =
        platform::FindResource(resources, platform::PropertyListType, platform::PropertyListId);
    if (!list) throw QelMxf::InputExc("Plug-in \"" + pluginPath + "\" has no property list");
    if (!platform::ParsePropertyList(list->Data.data(), list->Data.size(), PropertyList, error))
        throw QelMxf::InputExc("Plug-in \"" + pluginPath + "\" has a broken property list: " + error);
    // The entry point is the symbol the property list names. An empty name fails here, before the
    // library is loaded.
    EntryName = PropertyList.ZeroTerminatedText(platform::PropertyEntryPoint64);
    if (EntryName.empty()) throw QelMxf::InputExc("Plug-in \"" + pluginPath + "\" names no 64-bit entry point");

    // Loaded for the rest of the process, as a host keeps its plug-ins: the
    // plug-in's layers hold some state for the life of the process (the
    // dictionary's placeholder object), which unloading would leave behind
    // unreachable. A later Host meets the same statics.
    Library = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!Library) {
        const char* why = dlerror();
        throw QelMxf::IoExc("Cannot load plug-in \"" + pluginPath + "\": " + (why ? why : "unknown error"));
    }
    void* symbol = dlsym(Library, EntryName.c_str());
    // With RTLD_NODELETE this dlclose drops the reference but leaves the code mapped.
    if (!symbol) {
        dlclose(Library);
        throw QelMxf::IoExc("Plug-in \"" + pluginPath + "\" has no entry point " + EntryName);
    }
    // dlsym's data pointer is copied bit for bit into the function pointer instead of being cast.
    static_assert(sizeof(Entry) == sizeof(symbol), "entry points are pointer-sized");
    std::memcpy(&Entry, &symbol, sizeof(Entry));

    // Current is set last, so a constructor that throws leaves no Host in Current.
    BasicRecord.Message = Internals::ShowMessage;
    BasicRecord.Suites = &Internals::BasicTable;
    BasicRecord.Plugin = PluginNumber;
    Current = this;
}

Host::~Host()
{
    // Runs the death hook if one was registered and has not run yet, while Table still holds the
    // plug-in's functions.
    Shutdown();
    // Nothing of the plug-in is called afterwards; its code stays loaded.
    Table = platform::IOFunctionTable{};
    dlclose(Library);
    Current = nullptr;
}

HostError Host::Register()
{
    // Returns the entry point's result as it is. Whatever the plug-in registers arrives through
    // RegisterIO and RegisterDeathHook, and until RegisterIO succeeds, Need refuses every IO call.
    return Entry(&Internals::BasicTable, 1, 0, PluginNumber, nullptr);
}

HostError Host::Shutdown()
{
    // ShutDown guards the hook so it runs at most once, whether called directly or from the
    // destructor. With no hook, nothing is marked and zero is returned.
    if (ShutDown || !DeathHook) return 0;
    ShutDown = true;
    return DeathHook(PluginNumber, DeathReference);
}

// ---------------------------------------------------------------------------
// Bookkeeping

SuiteCount Host::Count(const std::string& suite) const
{
    auto it = SuiteCounts.find(suite);
    // A suite never acquired reads as zero acquisitions and zero releases.
    return it == SuiteCounts.end() ? SuiteCount() : it->second;
}

bool Host::Balanced() const
{
    for (const auto& entry : SuiteCounts)
        if (entry.second.Acquired != entry.second.Released) return false;
    return true;
}

void Host::RefuseSuite(const std::string& suite)
{
    Refused.push_back(suite);
}

void Host::FailMember(const std::string& suite, int member, HostError code, int skip)
{
    // A later call for the same suite and member replaces the earlier code and skip count.
    MemberFaults[{suite, member}] = MemberFault{code, skip};
}

void Host::ClearFaults()
{
    Refused.clear();
    MemberFaults.clear();
}

// While skips remain, returns zero and counts one down per call; after that, every call returns
// Code until ClearFaults. Example: skip 2 lets the first two calls through and fails the third and
// every later one.
HostError Host::Fault(const char* suite, int member)
{
    auto it = MemberFaults.find({suite, member});
    if (it == MemberFaults.end()) return 0;
    if (it->second.Skip > 0) {
        --it->second.Skip;
        return 0;
    }
    return it->second.Code;
}

void Host::Problem(const std::string& text)
{
    Faults.push_back(text);
}

// ---------------------------------------------------------------------------
// Memory handles

platform::MemHandle Host::NewHandle(std::uint64_t size, const std::string& name)
{
    // Throws for an oversized request; the memory suite checks the same limit first and returns an
    // error instead.
    if (size > MaxHandleBytes) throw QelMxf::ArgExc("Memory handle too large");
    auto block = std::make_unique<Block>();
    block->Name = name;
    // Never a null data pointer, even for an empty handle.
    block->Bytes.assign(static_cast<std::size_t>(std::max<std::uint64_t>(size, 1)), 0);
    // Resizing down keeps the one-byte allocation, so a size of 0 gives an empty vector whose
    // data() still points at storage.
    block->Bytes.resize(static_cast<std::size_t>(size));
    // The handle is the Block's address, which stays fixed while its unique_ptr is held in Blocks.
    auto handle = reinterpret_cast<platform::MemHandle>(block.get());
    Blocks.emplace(handle, std::move(block));
    return handle;
}

HostError Host::FreeHandle(platform::MemHandle handle)
{
    Block* b = FindBlock(handle);
    if (!b) {
        Problem("free of a memory handle the host never gave out");
        return HostErrorBadHandle;
    }
    // Freeing a locked handle is recorded as a problem, but the handle is still freed.
    if (b->Locks > 0) Problem("memory handle \"" + b->Name + "\" freed while locked");
    Blocks.erase(handle);
    return 0;
}

Host::Block* Host::FindBlock(platform::MemHandle handle) const
{
    auto it = Blocks.find(handle);
    return it == Blocks.end() ? nullptr : it->second.get();
}

bool Host::IsLive(platform::MemHandle handle) const
{
    return FindBlock(handle) != nullptr;
}

int Host::LockCount(platform::MemHandle handle) const
{
    Block* b = FindBlock(handle);
    // -1 marks a handle that is not live, distinct from a live handle with no locks.
    return b ? b->Locks : -1;
}

std::uint8_t* Host::HandleData(platform::MemHandle handle)
{
    Block* b = FindBlock(handle);
    return b ? b->Bytes.data() : nullptr;
}

std::uint64_t Host::HandleSize(platform::MemHandle handle) const
{
    Block* b = FindBlock(handle);
    return b ? b->Bytes.size() : 0;
}

std::string Host::HandleName(platform::MemHandle handle) const
{
    Block* b = FindBlock(handle);
    return b ? b->Name : std::string();
}

platform::MemHandle Host::PathHandle(const std::u16string& path)
{
    // Example: a 5-character path takes (5 + 1) * 2 = 12 bytes, so the terminator from c_str() is
    // copied too.
    std::uint64_t bytes = (path.size() + 1) * sizeof(char16_t);
    platform::MemHandle handle = NewHandle(bytes, "Path");
    std::memcpy(HandleData(handle), path.c_str(), bytes);
    return handle;
}

// ---------------------------------------------------------------------------
// Worlds

platform::World* Host::NewWorld(std::int32_t width, std::int32_t height, std::uint32_t pixelFormat,
                                std::int32_t rowPadding)
{
    std::size_t channel = ChannelBytes(pixelFormat);
    // Unlike the suite's NewWorld, this throws on bad input, zero-fills, allows padded rows, and
    // keeps the World record in its store.
    if (width <= 0 || height <= 0 || rowPadding < 0 || channel == 0) throw QelMxf::ArgExc("Bad world");
    // Example: width 4 with 1-byte channels and padding 8 gives 4 * 4 * 1 + 8 = 24 row bytes.
    std::uint64_t rowBytes = std::uint64_t(width) * 4 * channel + std::uint64_t(rowPadding);
    if (rowBytes > INT32_MAX || rowBytes * std::uint64_t(height) > MaxHandleBytes)
        throw QelMxf::ArgExc("World too large");
    auto store = std::make_unique<WorldStore>();
    store->Format = pixelFormat;
    store->Pixels.assign(static_cast<std::size_t>(rowBytes * std::uint64_t(height)), 0);
    store->Record = std::make_unique<platform::World>();
    platform::World* world = store->Record.get();
    world->Data = store->Pixels.data();
    world->RowBytes = static_cast<std::int32_t>(rowBytes);
    world->Width = width;
    world->Height = height;
    world->Host = store.get();
    Worlds.emplace(world->Data, std::move(store));
    return world;
}

HostError Host::DisposeWorld(platform::World* world)
{
    // FindWorld requires both the Data key and the Host back-pointer to match, so a record whose
    // Host field points at another store fails here.
    if (!FindWorld(world)) {
        Problem("dispose of a world the host never gave out");
        return HostErrorBadHandle;
    }
    // data is saved first because clearing the plug-in's record would zero world->Data before the
    // erase.
    void* data = world->Data;
    // A record the host made dies with its store; the plug-in's is cleared.
    if (Worlds[data]->Record.get() != world) *world = platform::World{};
    // Erasing the store frees the pixels and, for a host-made world, the World record itself, so
    // the pointer Host::NewWorld returned is no longer valid.
    Worlds.erase(data);
    return 0;
}

Host::WorldStore* Host::FindWorld(const platform::World* world) const
{
    if (!world) return nullptr;
    auto it = Worlds.find(world->Data);
    if (it == Worlds.end() || world->Host != it->second.get()) return nullptr;
    return it->second.get();
}

std::uint32_t Host::PixelFormat(const platform::World* world) const
{
    WorldStore* store = FindWorld(world);
    return store ? store->Format : 0;
}

HostError Host::CopyWorld(const platform::World& source, std::uint32_t sourceFormat, platform::World& destination,
                          std::uint32_t destinationFormat, bool highQuality)
{
    std::size_t from = ChannelBytes(sourceFormat) * 4;
    std::size_t to = ChannelBytes(destinationFormat) * 4;
    // Each world's rows must hold its width of four-channel pixels. A format with ChannelBytes of
    // zero gives 0 here and fails.
    if (from == 0 || to == 0 || source.Width <= 0 || source.Height <= 0 || destination.Width <= 0 ||
        destination.Height <= 0 || source.RowBytes <= 0 || destination.RowBytes <= 0 ||
        std::size_t(source.RowBytes) < from * source.Width || std::size_t(destination.RowBytes) < to * destination.Width)
        return HostErrorParameter;

    const auto* src = static_cast<const std::uint8_t*>(source.Data);
    auto* dst = static_cast<std::uint8_t*>(destination.Data);
    std::size_t channel = from / 4;
    auto sample = [&](std::int32_t x, std::int32_t y, int c) {
        // Samples are read through LoadSample as float, so worlds with different channel sizes
        // convert through float.
        return LoadSample(src + std::size_t(y) * source.RowBytes + std::size_t(x) * from + c * channel, sourceFormat);
    };
    // The scale from destination to source in each direction. Example: 4 source columns into 2
    // gives sx = 2.
    double sx = double(source.Width) / destination.Width;
    double sy = double(source.Height) / destination.Height;
    for (std::int32_t y = 0; y < destination.Height; ++y) {
        std::uint8_t* row = dst + std::size_t(y) * destination.RowBytes;
        // Pixel centres of the destination in source coordinates.
        double fy = (y + 0.5) * sy - 0.5;
        for (std::int32_t x = 0; x < destination.Width; ++x) {
            // Example: with sx = 2, destination x 0 maps to (0 + 0.5) * 2 - 0.5 = 0.5, halfway
            // between source pixels 0 and 1.
            double fx = (x + 0.5) * sx - 0.5;
            for (int c = 0; c < 4; ++c) {
                float v;
                if (!highQuality) {
                    // Nearest pixel: the position is rounded half up and clamped to the edge. For
                    // fx 0.5 that is pixel 1.
                    auto nx = std::clamp<std::int32_t>(std::int32_t(std::floor(fx + 0.5)), 0, source.Width - 1);
                    auto ny = std::clamp<std::int32_t>(std::int32_t(std::floor(fy + 0.5)), 0, source.Height - 1);
                    v = sample(nx, ny, c);
                } else {
                    // Bilinear: the position is clamped into the source first, so edge pixels
                    // repeat. x1 and y1 are held at the last column and row. For cx 0.5, ax is
                    // 0.5, so pixels 0 and 1 count equally.
                    double cx = std::clamp(fx, 0.0, double(source.Width - 1));
                    double cy = std::clamp(fy, 0.0, double(source.Height - 1));
                    auto x0 = std::int32_t(cx), y0 = std::int32_t(cy);
                    std::int32_t x1 = std::min(x0 + 1, source.Width - 1), y1 = std::min(y0 + 1, source.Height - 1);
                    float ax = float(cx - x0), ay = float(cy - y0);
                    float top = sample(x0, y0, c) * (1 - ax) + sample(x1, y0, c) * ax;
                    float bottom = sample(x0, y1, c) * (1 - ax) + sample(x1, y1, c) * ax;
                    v = top * (1 - ay) + bottom * ay;
                }
                // Each channel is stored at its own offset of to / 4 bytes in the destination's
                // format.
                StoreSample(row + std::size_t(x) * to + c * (to / 4), destinationFormat, v);
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Specs and slots

InputSpec& Host::NewInputSpec(const std::u16string& path)
{
    // The spec's address in the list is its handle, and std::list keeps it fixed as more specs are
    // added.
    Inputs.emplace_back();
    Inputs.back().Path = path;
    return Inputs.back();
}

OutputSpec& Host::NewOutputSpec()
{
    Outputs.emplace_back();
    return Outputs.back();
}

void Host::Need(const void* slot, const char* name) const
{
    // Stops any call into the plug-in before RegisterIO has filled Table, and names the slot that
    // is empty.
    if (!ModuleRegistered) throw QelMxf::LogicExc("The plug-in has not registered its IO module");
    if (!slot) throw QelMxf::LogicExc(std::string("The plug-in's ") + name + " slot is empty");
}

// Passes the slot's address and its name as text, so the error names the member, as in "The
// plug-in's GetSound slot is empty".
#define HOST_NEED(member) Need(reinterpret_cast<const void*>(Table.member), #member)

HostError Host::InitInSpecFromFile(InputSpec& spec)
{
    HOST_NEED(InitInSpecFromFile);
    // Every call into the plug-in passes BasicRecord and the spec's handle, and returns the
    // plug-in's result code unchanged.
    return Table.InitInSpecFromFile(&BasicRecord, spec.Path.c_str(), Handle(spec));
}

HostError Host::DisposeInSpec(InputSpec& spec)
{
    HOST_NEED(DisposeInSpec);
    return Table.DisposeInSpec(&BasicRecord, Handle(spec));
}

HostError Host::FlattenOptions(InputSpec& spec, platform::MemHandle* flat)
{
    HOST_NEED(FlattenOptions);
    return Table.FlattenOptions(&BasicRecord, Handle(spec), flat);
}

HostError Host::InflateOptions(InputSpec& spec, platform::MemHandle flat)
{
    HOST_NEED(InflateOptions);
    return Table.InflateOptions(&BasicRecord, Handle(spec), flat);
}

HostError Host::GetInSpecInfo(InputSpec& spec, platform::InfoRecord& info)
{
    HOST_NEED(GetInSpecInfo);
    return Table.GetInSpecInfo(&BasicRecord, Handle(spec), &info);
}

HostError Host::DrawSparseFrame(InputSpec& spec, const platform::DrawRequest& request, platform::World& world)
{
    HOST_NEED(DrawSparseFrame);
    return Table.DrawSparseFrame(&BasicRecord, Handle(spec), &request, &world);
}

HostError Host::GetSound(InputSpec& spec, std::uint32_t startSample, std::uint32_t sampleCount, void* samples)
{
    HOST_NEED(GetSound);
    // Start and duration are both passed as zero over one; the samples wanted are given by
    // startSample and sampleCount alone.
    platform::Time start{0, 1}, duration{0, 1};
    return Table.GetSound(&BasicRecord, Handle(spec), 0, nullptr, &start, &duration, startSample, sampleCount,
                          samples);
}

HostError Host::Idle()
{
    HOST_NEED(Idle);
    return Table.Idle(&BasicRecord, nullptr, nullptr);
}

HostError Host::InitOutputSpec(OutputSpec& spec)
{
    HOST_NEED(InitOutputSpec);
    return Table.InitOutputSpec(&BasicRecord, Handle(spec));
}

HostError Host::GetFlatOutputOptions(OutputSpec& spec, platform::MemHandle* flat)
{
    HOST_NEED(GetFlatOutputOptions);
    return Table.GetFlatOutputOptions(&BasicRecord, Handle(spec), flat);
}

HostError Host::DisposeOutputOptions(platform::MemHandle options)
{
    HOST_NEED(DisposeOutputOptions);
    return Table.DisposeOutputOptions(&BasicRecord, options);
}

HostError Host::GetOutputInfo(OutputSpec& spec, platform::InfoRecord& info)
{
    HOST_NEED(GetOutputInfo);
    return Table.GetOutputInfo(&BasicRecord, Handle(spec), &info);
}

HostError Host::OutputInfoChanged(OutputSpec& spec)
{
    HOST_NEED(OutputInfoChanged);
    return Table.OutputInfoChanged(&BasicRecord, Handle(spec));
}

HostError Host::StartAdding(OutputSpec& spec)
{
    HOST_NEED(StartAdding);
    return Table.StartAdding(&BasicRecord, Handle(spec));
}

HostError Host::AddFrame(OutputSpec& spec, const platform::World& frame)
{
    HOST_NEED(AddFrame);
    return Table.AddFrame(&BasicRecord, Handle(spec), 0, nullptr, &frame);
}

HostError Host::AddSoundChunk(OutputSpec& spec, std::uint32_t sampleCount, const void* samples)
{
    HOST_NEED(AddSoundChunk);
    platform::Time start{0, 1};
    // The chunk is always passed with a start of zero over one.
    return Table.AddSoundChunk(&BasicRecord, Handle(spec), &start, sampleCount, samples);
}

HostError Host::EndAdding(OutputSpec& spec)
{
    HOST_NEED(EndAdding);
    return Table.EndAdding(&BasicRecord, Handle(spec));
}

HostError Host::UserOptionsDialog(OutputSpec& spec, std::uint8_t* changed)
{
    // The same with an empty script.
    return UserOptionsDialog(spec, changed, platform::DialogScript());
}

HostError Host::UserOptionsDialog(OutputSpec& spec, std::uint8_t* changed, const platform::DialogScript& script)
{
    HOST_NEED(UserOptionsDialog);
    // Nothing left from earlier dialogs reaches this one or its record.
    platform::ClearDialogScripts();
    platform::TakeDialogRecords();
    platform::QueueDialogScript(script);
    HostError result = Table.UserOptionsDialog(&BasicRecord, Handle(spec), nullptr, changed);
    // Clearing again after the call keeps any unused part of this script from reaching a later
    // dialog. The records of this call replace Dialogs.
    platform::ClearDialogScripts();
    Dialogs = platform::TakeDialogRecords();
    return result;
}

HostError Host::GetDepths(OutputSpec& spec, std::int32_t* depths)
{
    HOST_NEED(GetDepths);
    return Table.GetDepths(&BasicRecord, Handle(spec), depths);
}

HostError Host::SeqOptionsDialog(InputSpec& spec, std::uint8_t* changed)
{
    HOST_NEED(SeqOptionsDialog);
    return Table.SeqOptionsDialog(&BasicRecord, Handle(spec), changed);
}

HostError Host::NumAuxFiles(InputSpec& spec, std::int32_t* count)
{
    HOST_NEED(NumAuxFiles);
    return Table.NumAuxFiles(&BasicRecord, Handle(spec), count);
}

HostError Host::VerifyFileImportable(const std::u16string& path, std::uint8_t* importable)
{
    HOST_NEED(VerifyFileImportable);
    // Passes the signature from the module info the plug-in registered, together with the path.
    return Table.VerifyFileImportable(&BasicRecord, ModuleRecord.Signature, path.c_str(), importable);
}

HostError Host::UserAudioOptionsDialog(OutputSpec& spec, std::uint8_t* changed)
{
    HOST_NEED(UserAudioOptionsDialog);
    return Table.UserAudioOptionsDialog(&BasicRecord, Handle(spec), changed);
}

#undef HOST_NEED

std::string DescribeDialog(const platform::DialogRecord& dialog)
{
    // Builds one line: the title, whether the dialog ended and its result, then each control with
    // a non-negative id and its state, marked when disabled, then the steps not done and the
    // problems.
    std::string text = "\"" + dialog.Title + "\" " + (dialog.Ended ? "ended with " : "failed with ") +
                       std::to_string(dialog.Result);
    for (const platform::DialogControlState& c : dialog.Controls) {
        if (c.Id < 0) continue;
        std::string state;
        // A Button of any type other than the two push-button types is described as a check box.
        bool checkBox = c.Class == "Button" && (c.Style & platform::BS_TYPEMASK) != platform::BS_PUSHBUTTON &&
                        (c.Style & platform::BS_TYPEMASK) != platform::BS_DEFPUSHBUTTON;
        if (checkBox) state = c.Text + (c.Check == platform::BST_CHECKED ? " on" : " off");
        else if (c.Class == platform::TRACKBAR_CLASSA) state = "at " + std::to_string(c.Position);
        else if (c.Class == "ComboBox") state = "\"" + c.SelectedText() + "\"";
        else if (c.Class == "Static") state = "\"" + c.Text + "\"";
        else continue;
        text += "; [" + std::to_string(c.Id) + "] " + state + (c.Enabled ? "" : " (disabled)");
    }
    for (const std::string& s : dialog.Ignored) text += "; not done: " + s;
    for (const std::string& s : dialog.Problems) text += "; problem: " + s;
    return text;
}

HostError Host::CallPlainSlot(int slot)
{
    // The slots in Plain are called with BasicRecord alone. Any other slot number throws instead
    // of being called with arguments it does not get.
    static const int Plain[] = {1, 5, 6, 9, 10, 11, 13, 20, 24, 25, 26, 27, 31, 33, 34, 35, 36, 38, 39, 40, 41, 42, 43};
    if (std::find(std::begin(Plain), std::end(Plain), slot) == std::end(Plain))
        throw QelMxf::ArgExc("Slot " + std::to_string(slot) + " takes arguments of its own");
    std::uintptr_t address = platform::SlotAddress(Table, slot);
    platform::AnySlot function;
    static_assert(sizeof(function) == sizeof(address), "slots are pointer-sized");
    // The slot's address is copied into a plain function pointer. Need then throws for a null slot
    // before the call.
    std::memcpy(&function, &address, sizeof(function));
    Need(reinterpret_cast<const void*>(address), ("slot " + std::to_string(slot)).c_str());
    return function(&BasicRecord);
}

} // namespace host

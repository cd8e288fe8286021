/*
 * GPMain_IO registers the plug-in with the host. It first reads the processor count, creates the
 * process pool and sets the read-ahead byte budget from physical memory. It then registers
 * deathHook, fills a zeroed module record and function table, and hands both to RegisterIO. The
 * table points each host callback slot at an IO_ function, at returnZero or at IO_UseDefault, and
 * leaves the last three null. deathHook, run when the host shuts the plug-in down, walks the
 * shared output and input record maps to stop coding and read-ahead threads, then sets the pool's
 * limit to 0.
 */
#include "plugin/Entry.h"

#include <cstring>

#include "core/Workers.h"
#include "movie/codecs/AheadBudget.h"
#include "platform/SystemInfo.h"
#include "plugin/CallFrame.h"
#include "plugin/Export.h"
#include "plugin/Import.h"
#include "plugin/IOCallbacks.h"
#include "plugin/SmallHandlers.h"
#include "plugin/SuiteHandler.h"

namespace plugin {

// Stays 1 until GPMain_IO stores the system's count; SetThreadPool gives the pool this many
// threads.
std::int32_t processorCount = 1;
platform::HINSTANCE moduleInstance = nullptr;

// Writes only the fields below, so every other field keeps the zero GPMain_IO gave it; reading and
// writing share one type and extension, and reading accepts any creator.
void FillModuleInfo(platform::ModuleInfo& info)
{
    info.Signature = FileType;
    // At most sizeof(Name) - 1 bytes are written, so the final byte keeps the zero from the memset
    // and the name always ends in a terminator.
    std::strncpy(info.Name, "VYR", sizeof(info.Name) - 1);
    info.Flags = ModuleFlags;
    info.Flags2 = ModuleFlags2;
    info.MaxWidth = LargestImageSide;
    info.MaxHeight = LargestImageSide;
    info.FileKindCount = 1;
    info.ExtensionCount = 1;
    info.Count56 = 0;
    info.Written.Type = FileType;
    info.Written.Creator = FileCreator;
    // Copies exactly the four characters of FileExtension; the array holds no terminating zero, so
    // none is copied.
    std::memcpy(info.Written.Extension, FileExtension, sizeof(FileExtension));
    info.Read.Type = FileType;
    info.Read.Creator = AnyCreator;
    std::memcpy(info.Read.Extension, FileExtension, sizeof(FileExtension));
    info.Count200 = 0;
}

HostError fillFunctionBlock(platform::IOFunctionTable* table)
{
    // A null table is refused with ResultNoTable before any slot is touched.
    if (!table) return ResultNoTable;
    platform::IOFunctionTable& t = *table;
    t.InitInSpecFromFile = IO_InitInSpecFromFile;
    t.Slot1 = returnZero;
    t.DisposeInSpec = IO_DisposeInSpec;
    t.FlattenOptions = IO_FlattenOptions;
    t.InflateOptions = IO_InflateOptions;
    t.Slot5 = IO_UseDefault;
    t.Slot6 = IO_UseDefault;
    t.GetInSpecInfo = IO_GetInSpecInfo;
    t.DrawSparseFrame = IO_DrawSparseFrame;
    t.Slot9 = IO_UseDefault;
    t.Slot10 = IO_UseDefault;
    t.Slot11 = IO_UseDefault;
    t.GetSound = IO_GetSound;
    t.Slot13 = IO_UseDefault;
    t.InitOutputSpec = IO_InitOutputSpec;
    t.GetFlatOutputOptions = IO_GetFlatOutputOptions;
    t.DisposeOutputOptions = IO_DisposeOutputOptions;
    t.UserOptionsDialog = IO_UserOptionsDialog;
    t.GetOutputInfo = IO_GetOutputInfo;
    t.OutputInfoChanged = IO_OutputInfoChanged;
    t.Slot20 = IO_UseDefault;
    t.StartAdding = IO_StartAdding;
    t.AddFrame = IO_AddFrame;
    t.EndAdding = IO_EndAdding;
    t.Slot24 = returnZero;
    t.Slot25 = IO_UseDefault;
    t.Slot26 = IO_UseDefault;
    t.Slot27 = returnZero;
    t.AddSoundChunk = IO_AddSoundChunk;
    t.Idle = IO_Idle;
    t.GetDepths = IO_GetDepths;
    t.Slot31 = IO_UseDefault;
    t.SeqOptionsDialog = IO_SeqOptionsDlg;
    t.Slot33 = IO_UseDefault;
    t.Slot34 = IO_UseDefault;
    t.Slot35 = IO_UseDefault;
    t.Slot36 = IO_UseDefault;
    t.NumAuxFiles = IO_NumAuxFiles;
    t.Slot38 = returnZero;
    t.Slot39 = returnZero;
    t.Slot40 = returnZero;
    t.Slot41 = returnZero;
    t.Slot42 = returnZero;
    t.Slot43 = returnZero;
    t.VerifyFileImportable = IO_VerifyFileImportable;
    t.UserAudioOptionsDialog = IO_UserAudioOptionsDialog;
    t.Slot46 = nullptr;
    t.Slot47 = nullptr;
    t.Slot48 = nullptr;
    return 0;
}

HostError deathHook(platform::PluginId, void*)
{
    // Renders the host never ended get every frame it handed over written,
    // with its sound (the last padded with silence), their files left
    // open; imports stay open; no thread of either outlives the plug-in.
    for (auto& entry : outputFiles.Records)
        if (entry.second && entry.second->file) entry.second->file->stopCoding();
    for (auto& entry : inputFiles.Records)
        if (entry.second && entry.second->file) entry.second->file->stopDecodingAhead();
    // The plug-in's own pool, whichever pool OpenEXR's global one is.
    vevido::Workers::process().setLimit(0);
    // Always 0, whether or not any record was stopped.
    return 0;
}

int DllMain(platform::HINSTANCE module, std::uint32_t reason, void*)
{
    // Other reasons, detach included, leave the stored handle as it is; returning 1 lets every
    // load proceed.
    if (reason == platform::DLL_PROCESS_ATTACH) moduleInstance = module;
    return 1;
}

} // namespace plugin

platform::HostError GPMain_IO(const platform::BasicSuite* suites, std::int32_t, std::int32_t,
                              platform::PluginId plugin, void*)
{
    using namespace plugin;
    // No guarded section: a suite the host refuses ends registration with 516.
    return RunUnguarded([&]() -> HostError {
        // One handler serves both registration calls below.
        SuiteHandler handler(suites);
        platform::ModuleInfo info;
        platform::IOFunctionTable table;
        std::memset(&info, 0, sizeof(info));
        std::memset(&table, 0, sizeof(table));

        platform::SYSTEM_INFO system{};
        platform::GetSystemInfo(&system);
        // Taken before any render can call SetThreadPool, which sizes the pool from it.
        processorCount = static_cast<std::int32_t>(system.dwNumberOfProcessors);
        // The process's pool, also OpenEXR's, before any library uses it;
        // and the bytes all imported files may hold ahead, by the memory.
        vevido::Workers::process();
        platform::MEMORYSTATUSEX memory{};
        memory.dwLength = sizeof memory;
        // A failed query leaves physical at 0, and the budget is then whatever bytesForMemory
        // gives for 0; dwLength must be set before the call for the query to be accepted.
        const QelMxf::UInt64 physical = platform::GlobalMemoryStatusEx(&memory) ? memory.ullTotalPhys : 0;
        QelFiles::AheadBudget::process().setLimit(QelFiles::AheadBudget::bytesForMemory(physical));

        const platform::RegisterSuite6* registration = handler.RegisterSuite6();
        // The death hook is registered first; a non-zero code from it is returned at once and the
        // IO module is not registered.
        if (HostError e = registration->RegisterDeathHook(plugin, deathHook, nullptr)) return e;
        FillModuleInfo(info);
        // With a local table this always returns 0.
        if (HostError e = fillFunctionBlock(&table)) return e;
        // The host's answer to the module registration is the entry point's result.
        return registration->RegisterIO(plugin, nullptr, &info, &table);
    });
}

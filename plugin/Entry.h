// The plug-in's entry point, its registration records and its
// process-wide state.
#pragma once

#include <cstdint>

#include "platform/HostInterface.h"
#include "platform/Module.h"
#include "platform/PropertyList.h"

namespace plugin {

using platform::HostError;

// Processors of the machine, read by GPMain_IO; 1 until it has run.
extern std::int32_t processorCount;
// The library's own module handle, stored by DllMain.
extern platform::HINSTANCE moduleInstance;

// The file type the module reads and writes.
constexpr platform::FourCC FileType = platform::MakeFourCC('V', 'Y', 'R', '_');
constexpr platform::FourCC FileCreator = platform::MakeFourCC('Z', 'R', 'L', 'O');
constexpr platform::FourCC AnyCreator = 0xFFFFFFFFu;
constexpr char FileExtension[4] = {'.', 'v', 'y', 'r'};
constexpr std::uint32_t ModuleFlags = 0x40400037;     // bits 0, 1, 2, 4, 5, 22, 30: the host's
constexpr std::uint32_t ModuleFlags2 = 0x150;         // bits 4, 6, 8: the host's
constexpr std::int32_t LargestImageSide = 0x7FFFFFFF;

// The plug-in property list: kind 'AEgx', name "VYR", category "General
// Plugin", version 1.0, 64-bit entry point "GPMain_IO".
constexpr std::size_t PropertyListSize = 130;
constexpr platform::PropertyListWriter<PropertyListSize> BuildPropertyList()
{
    platform::PropertyListWriter<PropertyListSize> list(5);
    list.AddCode(platform::PropertyKind, platform::MakeFourCC('A', 'E', 'g', 'x'));
    list.AddCountedText(platform::PropertyName, "VYR");
    list.AddCountedText(platform::PropertyCategory, "General Plugin");
    list.AddInteger(platform::PropertyVersion, 0x00010000);
    list.AddZeroTerminatedText(platform::PropertyEntryPoint64, "GPMain_IO");
    return list;
}
constexpr auto PropertyList = BuildPropertyList();
static_assert(!PropertyList.Overflowed && PropertyList.Size() == PropertyListSize,
              "the property list fills its 130 bytes exactly");

// Fills a zeroed module information record.
void FillModuleInfo(platform::ModuleInfo& info);

// Writes the 49 slots; 2 for a null table.
HostError fillFunctionBlock(platform::IOFunctionTable* table);

// Stops the renders never ended, each with every frame the host handed
// over written with its sound (their files left open, without footer), and
// the decoding ahead of imported files, then the process's pool, whose
// threads have all ended when it returns (before the host shuts down);
// returns 0.
HostError deathHook(platform::PluginId plugin, void* reference);

// Stores the module handle when the library is attached; returns 1.
int DllMain(platform::HINSTANCE module, std::uint32_t reason, void* reserved);

} // namespace plugin

// Registers the death hook and the IO module. The only symbol the library
// exports.
extern "C" __attribute__((visibility("default"))) platform::HostError
GPMain_IO(const platform::BasicSuite* suites, std::int32_t majorVersion, std::int32_t minorVersion,
          platform::PluginId plugin, void* globalReference);

// What only the plug-in's library file holds: its property list resource,
// read by the host before loading it, and the entry function run at load.
#include "platform/Resources.h"
#include "plugin/Entry.h"

namespace {

PLATFORM_RESOURCE constexpr auto PropertyListResource =
    platform::MakeResource(platform::PropertyListType, platform::PropertyListId, nullptr,
                           platform::PropertyListLanguage, plugin::PropertyList.Bytes);

} // namespace

PLATFORM_DLL_ENTRY(plugin::DllMain)

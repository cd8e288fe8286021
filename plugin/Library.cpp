// What only the plug-in's library file holds: its property list resource,
// read by the host before loading it, the options dialog's template, found
// through the module handle, and the entry function run at load.
#include "platform/Resources.h"
#include "plugin/Entry.h"
#include "plugin/OptionsDialog.h"

namespace {

PLATFORM_RESOURCE constexpr auto PropertyListResource =
    platform::MakeResource(platform::PropertyListType, platform::PropertyListId, nullptr,
                           platform::PropertyListLanguage, plugin::PropertyList.Bytes);

PLATFORM_RESOURCE constexpr auto OptionsDialogResource =
    platform::MakeResource(platform::DialogResourceType, 0, plugin::OptionsDialogName, plugin::OptionsDialogLanguage,
                           plugin::OptionsDialogTemplate.Bytes);

} // namespace

PLATFORM_DLL_ENTRY(plugin::DllMain)

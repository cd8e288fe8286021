// A module's resource section, and the property lists and dialog templates
// found in it read as their users read them.
#include "platform/Resources.h"
#include "platform/DialogTemplate.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<platform::Resource> Resources;
    std::string Error;
    if (!platform::ParseResources(Data, Size, Resources, Error)) return 0;
    for (const platform::Resource& Resource : Resources) {
        platform::FindResource(Resources, Resource.Type, Resource.Id);
        platform::FindResource(Resources, Resource.Type, Resource.Name);
        if (Resource.Type == platform::PropertyListType) {
            platform::PropertyList List;
            platform::ParsePropertyList(Resource.Data.data(), Resource.Data.size(), List, Error);
        } else if (Resource.Type == platform::DialogResourceType) {
            platform::DialogTemplate Dialog;
            platform::ParseDialogTemplate(Resource.Data.data(), Resource.Data.size(), Dialog, Error);
        }
    }
    return 0;
}

// A plug-in property list as a host reads it, and each value the host
// asks of it.
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    platform::PropertyList List;
    std::string Error;
    if (!platform::ParsePropertyList(Data, Size, List, Error)) return 0;
    platform::FourCC Code = 0;
    List.Code(platform::PropertyKind, Code);
    List.Code(platform::PropertyVersion, Code);
    List.CountedText(platform::PropertyName);
    List.CountedText(platform::PropertyCategory);
    List.ZeroTerminatedText(platform::PropertyEntryPoint64);
    for (const platform::Property& Property : List.Properties) platform::FourCCText(Property.Key);
    return 0;
}

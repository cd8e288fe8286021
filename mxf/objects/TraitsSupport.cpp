/*
 * Helpers that read an object's value type, size its value bytes and compare text prefixes without
 * regard to case.
 */
#include "mxf/objects/TraitsSupport.h"

#include <cctype>
#include <cstring>

#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDType.h"

namespace vevido {
namespace TraitsSupport {

UInt64 FixedSize(MDObject* Object)
{
    const MDTypePtr& Type = Object->GetValueType();
    if (!Type) return 0;
    return Type->EffectiveSize();
}

UInt64 SizeValue(MDObject* Object, UInt64 Size)
{
    // The size ResizeValue returns may differ from the one asked, so callers such as StoreInt
    // check Value.Size afterwards.
    if (Object->GetValueType()) return Object->ResizeValue(Size);
    Object->Value.Resize(Size);
    return Size;
}

MDType* EffectiveValueType(MDObject* Object)
{
    const MDTypePtr& Type = Object->GetValueType();
    if (!Type) return nullptr;
    return Type->EffectiveType();
}

bool StartsWithNoCase(const std::string& Text, const char* Prefix)
{
    std::size_t Length = std::strlen(Prefix);
    if (Text.size() < Length) return false;
    for (std::size_t i = 0; i < Length; ++i) {
        // Bytes go through unsigned char first, keeping those above 0x7f in the range tolower
        // accepts.
        if (std::tolower(static_cast<unsigned char>(Text[i])) != std::tolower(static_cast<unsigned char>(Prefix[i])))
            return false;
    }
    return true;
}

} // namespace TraitsSupport
} // namespace vevido

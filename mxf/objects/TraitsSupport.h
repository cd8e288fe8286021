// Small helpers shared by the traits and the KLV code of the object model.
#pragma once

#include <string>

#include "core/Types.h"
#include "mxf/objects/Forward.h"
#include "mxf/objects/MDObjectPtr.h"

namespace vevido {
namespace TraitsSupport {

// The value of a hexadecimal digit, -1 for any other character.
inline int HexDigit(char C)
{
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// The fixed size of the object's value type (bytes, or the element count
// of an array); 0 when it varies or there is no value type.
UInt64 FixedSize(MDObject* Object);

// Sizes the value bytes: MDObject::ResizeValue when the object has a value
// type (which imposes a fixed size), otherwise exactly Size bytes.
UInt64 SizeValue(MDObject* Object, UInt64 Size);

// The value type of Object seen through interpretations and enumerations
// (MDType::EffectiveType); null without a value type.
MDType* EffectiveValueType(MDObject* Object);

// True when Text begins with Prefix, letters compared without regard to case.
bool StartsWithNoCase(const std::string& Text, const char* Prefix);

} // namespace TraitsSupport
} // namespace vevido

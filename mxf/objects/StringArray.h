// Values that hold a list of names as UTF-16 strings, each ended by a zero
// unit, in one value (the dictionary type "StringArray").
#pragma once

#include "mxf/objects/Forward.h"
#include "mxf/objects/MDObjectPtr.h"

namespace vevido {

// The strings of the object's value, in order, converted as the UTF-16
// string traits convert them; a last string without its zero unit counts
// too. Empty on any failure.
StringList SplitStringArray(MDObjectPtr Object);

// Replaces the object's value with the strings, each ended by one zero
// unit. A null object or an empty list changes nothing.
void SetStringArray(MDObjectPtr Object, const StringList& Strings);

} // namespace vevido

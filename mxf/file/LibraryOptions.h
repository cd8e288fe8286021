// The MXF library's process-wide option word. Nothing in the system sets
// it, so every option is off; the code behind each option exists all the
// same. Not locked: set it before any file is read or written.
#pragma once

#include "core/Types.h"

namespace vevido {

inline UInt64 LibraryOptions = 0;

// Fill items written with the version byte 0x01 in their key.
constexpr UInt64 OptionVersion1KLVFill = UInt64(1) << 0;
// Generic-container element numbers counted from 0.
constexpr UInt64 OptionElementNumbersFromZero = UInt64(1) << 3;
// Fill between items of the same class.
constexpr UInt64 OptionFillSameClass = UInt64(1) << 5;
// Index tables may start at a negative position.
constexpr UInt64 OptionNegativeIndexStart = UInt64(1) << 16;
// Metadictionaries of a file are read before its header metadata.
constexpr UInt64 OptionLoadMetadict = UInt64(1) << 48;
// A metadictionary is written with the header metadata.
constexpr UInt64 OptionMetadict = UInt64(1) << 49;
// That metadictionary describes baseline classes too.
constexpr UInt64 OptionFullMetadict = UInt64(1) << 50;
// That metadictionary describes every known class.
constexpr UInt64 OptionAllClassesMetadict = UInt64(1) << 51;
// That metadictionary is written as an extension scheme under a Root set.
constexpr UInt64 OptionExtensionScheme = UInt64(1) << 52;
// No index table in the header partition.
constexpr UInt64 OptionNoHeaderIndex = UInt64(1) << 55;

} // namespace vevido

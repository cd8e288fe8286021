// Small property helpers shared by the descriptor and track readers: labels
// and other fixed-size values are taken only when the value holds them in
// full; a shorter value counts as absent.
#pragma once

#include <cstddef>

#include "core/Identifiers.h"
#include "core/Types.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/Rational.h"

namespace QelMxf {
namespace DescriptorSupport {

bool isZero(const vevido::UL& label);
void setLabel(const vevido::MDObjectPtr& set, const vevido::UL& property, const vevido::UL& value);
// All zero when the property is missing or shorter than 16 bytes.
vevido::UL readLabel(const vevido::MDObjectPtr& set, const vevido::UL& property);
// The first size bytes of the property's value; zeros and false when the
// property is missing or shorter.
bool readFixedBytes(const vevido::MDObjectPtr& set, const vevido::UL& property, UInt8* out, std::size_t size);
void setRational(const vevido::MDObjectPtr& set, const vevido::UL& property, const vevido::Rational& value);
// 0/0 when the property is missing; each part 0 when missing.
vevido::Rational readRational(const vevido::MDObjectPtr& set, const vevido::UL& property);
Int32 readInt(const vevido::MDObjectPtr& set, const vevido::UL& property);
UInt32 readUInt(const vevido::MDObjectPtr& set, const vevido::UL& property);
bool isArray(const vevido::MDObjectPtr& object);

} // namespace DescriptorSupport
} // namespace QelMxf

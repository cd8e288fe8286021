// The codes the plug-in returns to the host besides the host's own.
#pragma once

#include <cstdint>

#include "platform/HostInterface.h"

namespace plugin {

using platform::HostError;

// A host suite could not be acquired. Raised by throwing the integer (the
// host's 32-bit long), not an ErrThrower.
typedef std::int32_t HostLong;
constexpr HostError ResultSuiteUnavailable = 516;

// fillFunctionBlock was given no table.
constexpr HostError ResultNoTable = 2;

// A slot the module leaves to the host.
constexpr HostError ResultUseDefault = 9992;

// Fallbacks of the guarded sections.
constexpr HostError ResultFailed = 9997;
constexpr HostError ResultDisposeFailed = 9988;
constexpr HostError ResultIoFailed = 9994;
constexpr HostError ResultStartFailed = 9995;

// Export start without an output path.
constexpr HostError ResultNoOutputPath = 9996;

} // namespace plugin

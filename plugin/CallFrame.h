// The frame every callback runs in: a suite cache for the call, a guarded
// section whose exceptions become result codes, clean-up after it, and a
// boundary that lets nothing reach the host but a code.
#pragma once

#include <utility>

#include "platform/HostInterface.h"
#include "plugin/ErrThrower.h"
#include "plugin/ResultCodes.h"
#include "plugin/SuiteHandler.h"

namespace plugin {

// What a guarded section's exceptions become.
struct Fallbacks {
    HostError Other;        // any exception not named below
    HostError Io;           // a QelMxf::IoExc; 0 when it counts as Other
    bool KeepsHostErrors;   // an ErrThrower gives its own code, else Other
};

constexpr Fallbacks GeneralFallbacks{ResultFailed, 0, true};
constexpr Fallbacks DisposeFallbacks{ResultDisposeFailed, 0, true};
constexpr Fallbacks AddFallbacks{ResultDisposeFailed, ResultIoFailed, true};
constexpr Fallbacks StartFallbacks{ResultStartFailed, 0, true};
constexpr Fallbacks EndFallbacks{ResultFailed, 0, false};

// The code for the exception being handled, leaving a guarded section;
// the text of any exception but a host error goes to the error sink
// first. Call only inside a catch block.
HostError GuardedResult(const Fallbacks& fallbacks) noexcept;

// The code for the exception being handled at the host boundary, outside
// any guarded section: a code already chosen (not 0) stays; the integer
// 516 gives 516, a host error its own code, anything else 9997. Call only
// inside a catch block.
HostError BoundaryResult(HostError chosen) noexcept;

// Runs a callback in the frame. Work(SuiteHandler&, ErrThrower&) is the
// guarded section and returns the result without an exception; Cleanup
// (SuiteHandler&) runs after it on both paths, before the suites are
// released.
template<class Work, class Cleanup>
HostError RunGuarded(const platform::BasicData* basic, const Fallbacks& fallbacks, Work&& work,
                     Cleanup&& cleanup) noexcept
{
    HostError result = 0;
    try {
        SuiteHandler suites(basic ? basic->Suites : nullptr);
        try {
            ErrThrower err;
            result = std::forward<Work>(work)(suites, err);
        } catch (...) {
            result = GuardedResult(fallbacks);
        }
        std::forward<Cleanup>(cleanup)(suites);
    } catch (...) {
        result = BoundaryResult(result);
    }
    return result;
}

template<class Work>
HostError RunGuarded(const platform::BasicData* basic, const Fallbacks& fallbacks, Work&& work) noexcept
{
    return RunGuarded(basic, fallbacks, std::forward<Work>(work), [](SuiteHandler&) {});
}

// Runs a callback without a guarded section: Work() returns the result,
// and whatever it throws stops at the boundary.
template<class Work>
HostError RunUnguarded(Work&& work) noexcept
{
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        return BoundaryResult(0);
    }
}

} // namespace plugin

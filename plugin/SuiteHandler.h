// Per-call cache of host suites: each suite is acquired on first use and
// released when the handler dies.
#pragma once

#include <cstdint>

#include "platform/HostInterface.h"
#include "plugin/ResultCodes.h"

namespace plugin {

// Throws the integer 516.
[[noreturn]] void ThrowSuiteUnavailable();

class SuiteHandler {
public:
    // Throws the integer 516 for a null basic suite.
    explicit SuiteHandler(const platform::BasicSuite* basic);
    // Releases every acquired suite, in slot order except that the IO Out
    // suite goes before the IO In suite.
    ~SuiteHandler();
    SuiteHandler(const SuiteHandler&) = delete;
    SuiteHandler& operator=(const SuiteHandler&) = delete;

    // The cached suite, acquired on first use; a refusal or a null table
    // throws the integer 516.
    const platform::RegisterSuite6* RegisterSuite6();
    const platform::UtilitySuite11* UtilitySuite11();
    const platform::WorldSuite2* WorldSuite2();
    const platform::WorldTransformSuite1* WorldTransformSuite1();
    const platform::IOInSuite5* IOInSuite5();
    const platform::IOOutSuite7* IOOutSuite7();
    const platform::MemorySuite1* MemorySuite1();

    struct SuiteName {
        const char* Name;
        std::int32_t Version;
    };
    static constexpr int SlotCount = 44;
    // Every suite the handler knows, in slot order.
    static const SuiteName Suites[SlotCount];

private:
    const void* Acquire(int slot);

    const platform::BasicSuite* Basic;
    const void* Slots[SlotCount];
};

} // namespace plugin

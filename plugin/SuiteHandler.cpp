/*
 * Caches host suites by slot: Suites lists each suite's name and version, the typed getters cast
 * what Acquire returns, and Acquire asks the host once per slot and keeps the pointer for the
 * handler's lifetime. Failure to get a suite throws the integer 516 instead of returning null, so
 * callers can use the getters' results directly. The destructor hands every cached suite back to
 * the host.
 */
#include "plugin/SuiteHandler.h"

namespace plugin {

namespace {

// Each value is the index of that suite's entry in Suites, e.g. 13 and 14 are the IO In and IO Out
// entries; adding or moving a table entry shifts these.
enum Slot {
    SlotRegister = 0,
    SlotUtility = 1,
    SlotWorld = 5,
    SlotWorldTransform = 6,
    SlotIOIn = 13,
    SlotIOOut = 14,
    SlotMemory = 30,
};

} // namespace

const SuiteHandler::SuiteName SuiteHandler::Suites[SuiteHandler::SlotCount] = {
    {platform::RegisterSuiteName, platform::RegisterSuiteVersion},
    {platform::UtilitySuiteName, platform::UtilitySuiteVersion},
    {"AEGP Command Suite", 1},
    {"AEGP File Import Manager Suite", 3},
    {"AEGP World Suite", 3},
    {platform::WorldSuiteName, platform::WorldSuiteVersion},
    {platform::WorldTransformSuiteName, platform::WorldTransformSuiteVersion},
    {"PF Fill Matte Suite", 2},
    {"PF AE Channel Suite", 1},
    {"PF Iterate8 Suite", 1},
    {"PF iterate16 Suite", 1},
    {"PF iterateFloat Suite", 1},
    {"AEGP Iterate Suite", 1},
    {platform::IOInSuiteName, platform::IOInSuiteVersion},
    {platform::IOOutSuiteName, platform::IOOutSuiteVersion},
    {"AEGP Render Queue Item Suite", 4},
    {"AEGP Render Options Suite", 3},
    {"AEGP Render Suite", 2},
    {"AEGP Comp Suite", 15},
    {"AEGP Layer Suite", 12},
    {"AEGP Camera Suite", 2},
    {"AEGP Collection Suite", 2},
    {"AEGP Stream Suite", 8},
    {"AEGP Dynamic Stream Suite", 3},
    {"AEGP Keyframe Suite", 4},
    {"AEGP Effect Suite", 3},
    {"PF ColorParamSuite", 1},
    {"AEGP Item Suite", 13},
    {"AEGP Footage Suite", 11},
    {"AEGP Output Module Suite", 4},
    {platform::MemorySuiteName, platform::MemorySuiteVersion},
    {"PF Handle Suite", 2},
    {"AEGP Proj Suite", 8},
    {"PF Color Settings Suite", 3},
    {"PF AE App Suite", 6},
    {"PF AE Adv App Suite", 1},
    {"AEGP Persistent Data Suite", 3},
    {"AEGP Text Document Suite", 1},
    {"DRAWBOT Draw Suite", 1},
    {"DRAWBOT Supplier Suite", 1},
    {"DRAWBOT Surface Suite", 1},
    {"DRAWBOT Path Suite", 1},
    {"PF Effect Custom UI Suite", 1},
    {"PF Effect Custom UI Overlay Theme Suite", 1},
};

// Thrown as a HostLong value, so it is caught by a handler for that integer type, not by one for
// std::exception.
void ThrowSuiteUnavailable()
{
    throw HostLong(ResultSuiteUnavailable);
}

// Slots{} starts every slot empty, which Acquire and the destructor read as not yet acquired.
SuiteHandler::SuiteHandler(const platform::BasicSuite* basic) : Basic(basic), Slots{}
{
    if (!basic) ThrowSuiteUnavailable();
}

SuiteHandler::~SuiteHandler()
{
    auto release = [this](int slot) {
        if (Slots[slot] && Basic->ReleaseSuite) Basic->ReleaseSuite(Suites[slot].Name, Suites[slot].Version);
        // Clearing the slot makes the later pass over all slots skip IO Out, so it is released
        // once.
        Slots[slot] = nullptr;
    };
    release(SlotIOOut);
    for (int slot = 0; slot < SlotCount; ++slot) release(slot);
}

const void* SuiteHandler::Acquire(int slot)
{
    if (Slots[slot]) return Slots[slot];
    const void* suite = nullptr;
    // A missing AcquireSuite, a non-zero result and a null table all throw; the slot stays empty,
    // so a later call tries again.
    if (!Basic->AcquireSuite || Basic->AcquireSuite(Suites[slot].Name, Suites[slot].Version, &suite) != 0 || !suite)
        ThrowSuiteUnavailable();
    Slots[slot] = suite;
    return suite;
}

const platform::RegisterSuite6* SuiteHandler::RegisterSuite6()
{
    return static_cast<const platform::RegisterSuite6*>(Acquire(SlotRegister));
}

const platform::UtilitySuite11* SuiteHandler::UtilitySuite11()
{
    return static_cast<const platform::UtilitySuite11*>(Acquire(SlotUtility));
}

const platform::WorldSuite2* SuiteHandler::WorldSuite2()
{
    return static_cast<const platform::WorldSuite2*>(Acquire(SlotWorld));
}

const platform::WorldTransformSuite1* SuiteHandler::WorldTransformSuite1()
{
    return static_cast<const platform::WorldTransformSuite1*>(Acquire(SlotWorldTransform));
}

const platform::IOInSuite5* SuiteHandler::IOInSuite5()
{
    return static_cast<const platform::IOInSuite5*>(Acquire(SlotIOIn));
}

const platform::IOOutSuite7* SuiteHandler::IOOutSuite7()
{
    return static_cast<const platform::IOOutSuite7*>(Acquire(SlotIOOut));
}

const platform::MemorySuite1* SuiteHandler::MemorySuite1()
{
    return static_cast<const platform::MemorySuite1*>(Acquire(SlotMemory));
}

} // namespace plugin

// Process-wide state of the plug-in and the pieces of registration that the
// library file does not show.
#include <ImfThreading.h>

#include "../host/HostFixture.h"
#include "platform/SystemInfo.h"
#include "plugin/Entry.h"
#include "plugin/IOCallbacks.h"

namespace {

using hosttest::HostTest;

class EntryTest : public HostTest {};

// The only test of this program that calls the linked-in entry point.
TEST_F(EntryTest, ProcessorCountIsOneUntilRegistration)
{
    EXPECT_EQ(plugin::processorCount, 1);
    ASSERT_EQ(GPMain_IO(H->Basic()->Suites, 1, 0, H->Plugin(), nullptr), 0);
    platform::SYSTEM_INFO Info{};
    platform::GetSystemInfo(&Info);
    EXPECT_EQ(plugin::processorCount, static_cast<std::int32_t>(Info.dwNumberOfProcessors));
    EXPECT_TRUE(H->Registered());
    EXPECT_EQ(H->Functions().AddFrame, plugin::IO_AddFrame) << "the host received this program's table";
}

TEST(Entry, NullTableIsRefused)
{
    EXPECT_EQ(plugin::fillFunctionBlock(nullptr), 2);
}

TEST(Entry, DllMainKeepsTheModuleOnAttach)
{
    platform::HINSTANCE Before = plugin::moduleInstance;
    int Here = 0;
    EXPECT_EQ(plugin::DllMain(&Here, platform::DLL_PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(plugin::moduleInstance, Before);
    EXPECT_EQ(plugin::DllMain(&Here, platform::DLL_PROCESS_ATTACH, nullptr), 1);
    EXPECT_EQ(plugin::moduleInstance, &Here);
    EXPECT_EQ(plugin::DllMain(nullptr, 2, nullptr), 1);
    plugin::moduleInstance = Before;
}

TEST(Entry, DeathHookStopsTheThreadPool)
{
    Imf::setGlobalThreadCount(2);
    EXPECT_EQ(plugin::deathHook(0, nullptr), 0);
    EXPECT_EQ(Imf::globalThreadCount(), 0);
}

} // namespace

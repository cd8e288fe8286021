// Process-wide state of the plug-in and the pieces of registration that the
// library file does not show.
#include <ImfThreading.h>

#include "../host/HostFixture.h"
#include "core/Workers.h"
#include "movie/codecs/AheadBudget.h"
#include "platform/SystemInfo.h"
#include "tests/support/PoolThreads.h"
#include "plugin/Entry.h"
#include "plugin/IOCallbacks.h"

namespace {

using hosttest::HostTest;

class EntryTest : public HostTest {};

// The only test of this program that calls the linked-in entry point. It
// also chooses the bytes every imported file together may hold ahead by
// the machine's memory: 256 MiB, or a sixteenth of the memory under 4 GiB.
TEST_F(EntryTest, ProcessorCountIsOneUntilRegistration)
{
    EXPECT_EQ(plugin::processorCount, 1);
    QelFiles::AheadBudget& Budget = QelFiles::AheadBudget::process();
    Budget.setLimit(1);
    ASSERT_EQ(GPMain_IO(H->Basic()->Suites, 1, 0, H->Plugin(), nullptr), 0);
    platform::SYSTEM_INFO Info{};
    platform::GetSystemInfo(&Info);
    EXPECT_EQ(plugin::processorCount, static_cast<std::int32_t>(Info.dwNumberOfProcessors));
    platform::MEMORYSTATUSEX Memory{};
    Memory.dwLength = sizeof Memory;
    ASSERT_EQ(platform::GlobalMemoryStatusEx(&Memory), 1);
    EXPECT_EQ(Budget.limit(), QelFiles::AheadBudget::bytesForMemory(Memory.ullTotalPhys));
    EXPECT_EQ(QelFiles::AheadBudget::bytesForMemory(std::uint64_t(2) << 30), std::uint64_t(128) << 20);
    EXPECT_EQ(QelFiles::AheadBudget::bytesForMemory(std::uint64_t(4) << 30), std::uint64_t(256) << 20);
    EXPECT_EQ(QelFiles::AheadBudget::bytesForMemory(std::uint64_t(8) << 30), std::uint64_t(512) << 20);
    EXPECT_EQ(QelFiles::AheadBudget::bytesForMemory(std::uint64_t(64) << 30), std::uint64_t(512) << 20);
    EXPECT_EQ(QelFiles::AheadBudget::bytesForMemory(0), std::uint64_t(512) << 20) << "memory not known";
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

// The death hook stops the process's pool, which is OpenEXR's too: every
// thread of it has ended when it returns.
TEST(Entry, DeathHookStopsTheThreadPool)
{
    vevido::Workers& Pool = vevido::Workers::process();
    const int Before = vevido::test::threadsOfProcess();
    Imf::setGlobalThreadCount(2);
    EXPECT_EQ(Pool.limit(), 2);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Pool.post([] {}));
    Pool.waitIdle();
    EXPECT_GE(Pool.threads(), 1);
    EXPECT_EQ(plugin::deathHook(0, nullptr), 0);
    EXPECT_EQ(Imf::globalThreadCount(), 0);
    EXPECT_EQ(Pool.threads(), 0);
    EXPECT_EQ(vevido::test::threadsOfProcess(), Before);
}

} // namespace

// A harness host over the plug-in library built with the tests (its path
// is fixed at build time), fresh for every test.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/Host.h"

namespace hosttest {

inline std::string PluginPath()
{
    return VYR_PLUGIN_PATH;
}

inline std::string TmpPath(const std::string& Name)
{
    return std::string(VYR_TEST_TMP_DIR) + "/" + Name;
}

inline std::u16string Wide(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { H = std::make_unique<host::Host>(PluginPath()); }
    void TearDown() override
    {
        if (!H) return;
        EXPECT_TRUE(H->Balanced()) << "every suite acquired is released";
        EXPECT_TRUE(H->Problems().empty()) << H->Problems().front();
        H.reset();
    }

    // The basic suite's acquisition of a suite table, as a plug-in makes it.
    template<class Suite>
    const Suite* Acquire(const char* Name, std::int32_t Version)
    {
        const void* Table = nullptr;
        EXPECT_EQ(H->Basic()->Suites->AcquireSuite(Name, Version, &Table), 0);
        return static_cast<const Suite*>(Table);
    }
    void Release(const char* Name, std::int32_t Version)
    {
        EXPECT_EQ(H->Basic()->Suites->ReleaseSuite(Name, Version), 0);
    }

    std::unique_ptr<host::Host> H;
};

} // namespace hosttest

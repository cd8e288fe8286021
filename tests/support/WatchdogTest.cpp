// The watchdog of the test main (TimeLimit.h). ctest expects the line it
// writes when the last test runs past its limit: the program fails
// there, naming the test, with the end of what the libraries said in it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/Messages.h"
#include "tests/support/TimeLimit.h"

namespace {

TEST(Watchdog, LeavesATestWithinItsLimit)
{
    vevido::test::SetTestTimeLimit(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// A test that asks for more time from where it is (a command it is about
// to run) runs past the limit it had.
TEST(Watchdog, LeavesATestItsLimitMovedFurther)
{
    vevido::test::SetTestTimeLimit(1);
    vevido::test::ExtendTestTimeLimit(5);
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

TEST(Watchdog, EndsTheProgramAtATestPastItsLimit)
{
    vevido::test::SetTestTimeLimit(1);
    vevido::Warning("the last words of a test that never ends\n");
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace

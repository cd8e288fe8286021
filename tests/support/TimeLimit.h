// Every test of a vyr_test program ends within its time limit, or the
// program fails there, naming the test (the watchdog of TestMain.cpp): a
// fault that keeps a read going for ever costs a run two minutes, not the
// program's whole ctest timeout. The limit runs from the test's start:
// DefaultTestSeconds, about twice what the slowest tests (some 15 s under
// the sanitizers on four cores) may take on a slower machine of two. A
// test that is long by design (a long movie) gives itself more at its
// start:
//
//   vevido::test::SetTestTimeLimit(300);
//
// The watchdog fails the program at once: tests after the one that did not
// end do not run. VYR_TEST_TIME_LIMIT=0 turns it off, for a test stopped
// in a debugger.
#pragma once

namespace vevido {
namespace test {

constexpr int DefaultTestSeconds = 120;

// The running test's limit, in seconds from its start.
void SetTestTimeLimit(int Seconds);

} // namespace test
} // namespace vevido

// Every test of a vyr_test program ends within its time limit, or the
// program fails there, naming the test (the watchdog of TestMain.cpp): a
// fault that keeps a read going for ever costs a run ten minutes, not the
// program's whole ctest timeout. The limit catches a hang, never a slow
// machine: it runs from the test's start, DefaultTestSeconds, over twenty
// times what the slowest tests take (some 7 s under the sanitizers on four
// quiet cores, 27 s on two cores shared with four busy processes and two
// other test programs). A test that is long by design (a long movie)
// gives itself more at its start:
//
//   vevido::test::SetTestTimeLimit(1800);
//
// A test that runs programs, each under a limit of its own, moves its
// limit past each one's before it starts (ExtendTestTimeLimit): however
// many it runs, the watchdog catches only one that never ends, never a
// slow machine.
//
// The watchdog fails the program at once: tests after the one that did not
// end do not run. VYR_TEST_TIME_LIMIT=0 turns it off, for a test stopped
// in a debugger.
#pragma once

namespace vevido {
namespace test {

constexpr int DefaultTestSeconds = 600;

// The running test's limit, in seconds from its start.
void SetTestTimeLimit(int Seconds);

// The running test's limit at least Seconds from now; never nearer.
void ExtendTestTimeLimit(int Seconds);

} // namespace test
} // namespace vevido

// Pseudo-random draws in 0..32767 standing in for the C runtime's rand(),
// with a generator of our own so nothing else in the process disturbs it.
#pragma once

namespace platform {

constexpr int RandMax = 32767;

// Next value of a process-wide generator, never seeded: 0..RandMax.
int Rand();

} // namespace platform

// Every operator new of a benchmark program that links AllocationCounter.cpp
// (DataChunk and the containers included) counts the bytes malloc gave it.
// Allocations are counted with plain loads and stores, so that counting adds
// no locked instruction to each of them: what is measured must allocate from
// one thread at a time.
//
//   const long long Before = bench::StartPeak();
//   ... open the movie ...
//   const long long Most = bench::PeakBytes() - Before, Held = bench::LiveBytes() - Before;
#pragma once

namespace bench {

// The bytes live now.
long long LiveBytes();
// The most live since StartPeak.
long long PeakBytes();
// Starts a new peak from what is live now, and answers that.
long long StartPeak();

} // namespace bench

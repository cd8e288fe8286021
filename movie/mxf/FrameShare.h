// The sound a frame holds: how many samples frame k may hold at a frame
// rate and a sample rate (both above 0 in both parts). The readers of
// both levels and the writer work it out here alone.
#pragma once

#include "core/Types.h"
#include "mxf/objects/Rational.h"

namespace QelMxf {

using vevido::Rational;

// The slot is the output file's cut: the rounded ideal positions of frames
// k and k + 1 apart, so the counts add up to the ideal position. Other
// writers cut the floor or the ceiling of a frame's exact share.
struct FrameShare {
    UInt64 slot = 0, floor = 0, ceiling = 0;
    bool allows(UInt64 samples) const { return samples == slot || samples == floor || samples == ceiling; }
};
FrameShare frameShare(const Rational& frameRate, const Rational& sampleRate, Int64 k);
// The slot of frame k.
UInt64 samplesInFrame(const Rational& frameRate, const Rational& sampleRate, Int64 k);
// The slots of frames 0 to n - 1 added up: the rounded ideal position of
// frame n, the sound a movie of n frames spans; the most an UInt64 holds
// where it holds no more.
UInt64 samplesBefore(const Rational& frameRate, const Rational& sampleRate, Int64 n);
// The frames after which the slots repeat.
UInt64 slotCycle(const Rational& frameRate, const Rational& sampleRate);

} // namespace QelMxf

// What reading a movie costs, per frame, counted rather than timed: the
// calls and bytes through a counting stream and the entries the partition
// tables stepped through. Two lengths of one movie show a cost that grows
// faster than the movie.
//
//   CountingStream Counted(Stream);
//   ReadCost Cost(Counted);
//   ... open and read the movie through Counted ...
//   const ReadCost::PerFrame Short = Cost.Per(Frames);
//   EXPECT_TRUE(NoMorePerFrame(Long, Short));
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/Types.h"
#include "mxf/file/RIP.h"
#include "tests/support/MemoryStream.h"

namespace vevido {
namespace test {

class ReadCost {
public:
    struct PerFrame {
        double Reads = 0, Seeks = 0, Bytes = 0, Steps = 0;
    };

    // Counts from now on, the stream's calls from its start.
    explicit ReadCost(const CountingStream& Counted) : Stream(Counted), Steps(RIP::EntriesStepped) {}

    PerFrame Per(Int64 Frames) const
    {
        const double n = static_cast<double>(Frames);
        return {static_cast<double>(Stream.ReadCalls) / n, static_cast<double>(Stream.SeekCalls) / n,
                static_cast<double>(Stream.BytesRead) / n, static_cast<double>(RIP::EntriesStepped - Steps) / n};
    }

private:
    const CountingStream& Stream;
    UInt64 Steps;
};

// Every cost per frame of the longer movie is at most the shorter one's,
// with 5 % to spare for what opening costs once.
inline ::testing::AssertionResult NoMorePerFrame(const ReadCost::PerFrame& Longer, const ReadCost::PerFrame& Shorter)
{
    std::string Grown;
    auto Check = [&](const char* Name, double Long, double Short) {
        if (Long > Short * 1.05)
            Grown += std::string(Grown.empty() ? "" : ", ") + Name + " " + std::to_string(Short) + " -> " +
                     std::to_string(Long);
    };
    Check("reads", Longer.Reads, Shorter.Reads);
    Check("seeks", Longer.Seeks, Shorter.Seeks);
    Check("bytes", Longer.Bytes, Shorter.Bytes);
    Check("table steps", Longer.Steps, Shorter.Steps);
    if (Grown.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "per frame, grown: " << Grown;
}

} // namespace test
} // namespace vevido

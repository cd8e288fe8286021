// The writes of an output file's chunks behind the caller (OutputFile.h),
// and the words of a failure met there. Shared by the output file's own
// parts (OutputFile.cpp, OutputCoding.cpp, OutputWrites.cpp), not by its
// callers.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

#include "movie/codecs/OrderedJobs.h"
#include "movie/codecs/OutputFile.h"

namespace QelFiles {

// The failure of frame n, its text led by the frame's number.
std::exception_ptr ledByFrame(std::exception_ptr failure, UInt64 n);

// Chunks written on the process's pool, a batch at a time in the order
// handed on (OrderedJobs of one seat), while the caller goes on: it waits
// only for the batch before its own. A batch no thread has begun when the
// caller waits for it is the caller's.
class OutputFile::Writes {
public:
    struct Batch {
        std::vector<Write> items;
        std::size_t written = 0; // items the writer took
    };
    typedef OrderedJobs<Batch>::Done Done;

    explicit Writes(QelMxf::OutputFile& writer)
        : jobs([this, &writer](std::size_t, Batch& batch) { write(writer, batch); }, 1)
    {}

    void hand(std::vector<Write> items);
    // The oldest batch once written; none when none is in flight.
    Done takeWritten() { return jobs.takeDone(true); }
    // Whether a write failed (its batch perhaps not taken back yet).
    bool failed() const { return failure; }

private:
    std::atomic<bool> failure{false};
    // Last: no write is at work once it is gone.
    OrderedJobs<Batch> jobs;

    void write(QelMxf::OutputFile& writer, Batch& batch);
};

} // namespace QelFiles

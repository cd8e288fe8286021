// The chunks of an output file written behind the caller: each call's
// chunks gathered in a batch, handed on once the batch before it is
// written, and what the batches wrote (or the failure that stopped one)
// taken back in order.
#include "movie/codecs/OutputWrites.h"

#include <algorithm>
#include <utility>

#include "core/Exceptions.h"
#include "core/Messages.h"

namespace QelFiles {

using QelMxf::UInt32;

std::exception_ptr ledByFrame(std::exception_ptr failure, UInt64 n)
{
    try {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            QelMxf::rethrowLed(vevido::FrameLead(static_cast<long long>(n)));
        }
    } catch (...) {
        return std::current_exception();
    }
}

void OutputFile::Writes::hand(std::vector<Write> items)
{
    std::unique_ptr<Batch> batch(new Batch);
    batch->items = std::move(items);
    jobs.submit(std::move(batch));
}

void OutputFile::Writes::write(QelMxf::OutputFile& writer, Batch& batch)
{
    try {
        for (; batch.written < batch.items.size(); ++batch.written) {
            const Write& item = batch.items[batch.written];
            writer.pushFrame(item.key, item.chunk, 0, 0, -1);
        }
    } catch (...) {
        failure = true;
        throw;
    }
}

void OutputFile::write(UInt32 key, const vevido::DataChunkPtr& chunk, bool picture, UInt64 frame)
{
    if (writes) {
        batch.push_back(Write{key, chunk, picture, frame});
        return;
    }
    writer->pushFrame(key, chunk, 0, 0, -1);
    if (picture) ++chunksWritten;
}

void OutputFile::flushWrites()
{
    if (!writes || batch.empty()) return;
    awaitWrites();
    writes->hand(std::move(batch));
    batch.clear();
}

void OutputFile::awaitWrites()
{
    std::exception_ptr what;
    UInt64 frame = 0;
    if (settleWrites(what, frame)) std::rethrow_exception(stop(what, frame));
}

bool OutputFile::settleWrites(std::exception_ptr& what, UInt64& frame)
{
    bool failed = false;
    for (;;) {
        Writes::Done done = writes->takeWritten();
        if (!done.job) return failed;
        const std::vector<Write>& items = done.job->items;
        const std::size_t written = std::min(done.job->written, items.size());
        for (std::size_t i = 0; i < written; ++i)
            if (items[i].picture) ++chunksWritten;
        if (failed || (done.worked && !done.failure)) continue;
        failed = true;
        // A batch is never left unwritten but by a failure (the queue stops
        // only as it goes).
        frame = written < items.size() ? items[written].frame : 0;
        what = done.failure ? ledByFrame(done.failure, frame)
                            : std::make_exception_ptr(QelMxf::LogicExc("Coding was stopped"));
    }
}

} // namespace QelFiles

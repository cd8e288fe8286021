// Running a codec's per-row or per-channel tasks in runs of enough work.
#pragma once

#include <algorithm>
#include <cstddef>

#include <IlmThreadPool.h>

#include "core/TaskRuns.h"
#include "core/Workers.h"

namespace QelFiles {

// Runs Task(nullptr, args..., first, last).execute() over [begin, end) in
// runs of at most perTask items (vevido::ItemsPerTask), on the process's
// pool (Workers::forEach): the calling thread takes runs too, other
// threads only where they are free, and on a pool thread (a frame coded
// beside others) every run is the caller's. On the calling thread alone
// when one run covers everything, which costs no queuing or waking.
template <class Task, class Int, class... Args>
void runTasks(Int begin, Int end, std::size_t perTask, const Args&... args)
{
    if (begin >= end) return;
    if (perTask == 0) perTask = 1;
    const unsigned long long span = static_cast<unsigned long long>(end - begin);
    if (span <= perTask) {
        Task(nullptr, args..., begin, end).execute();
        return;
    }
    const std::size_t runs = static_cast<std::size_t>((span + perTask - 1) / perTask);
    vevido::Workers::process().forEach(runs, [&](std::size_t i) {
        const unsigned long long from = static_cast<unsigned long long>(i) * perTask;
        const Int first = static_cast<Int>(begin + static_cast<Int>(from));
        const Int last = static_cast<Int>(begin + static_cast<Int>(std::min<unsigned long long>(from + perTask, span)));
        Task(nullptr, args..., first, last).execute();
    });
}

// A task calling work(first, last) over its run.
template <class Int, class Work>
class RunTask : public IlmThread::Task {
public:
    RunTask(IlmThread::TaskGroup* group, const Work* work, Int first, Int last)
        : IlmThread::Task(group), work(work), first(first), last(last)
    {}
    void execute() override { (*work)(first, last); }

private:
    const Work* work;
    Int first;
    Int last;
};

// runTasks for work given as a callable, called with (first, last) from
// the runs at once: it must only touch what its run owns.
template <class Int, class Work>
void runRuns(Int begin, Int end, std::size_t perTask, const Work& work)
{
    runTasks<RunTask<Int, Work>>(begin, end, perTask, &work);
}

} // namespace QelFiles

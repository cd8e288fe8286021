// Running a codec's per-row or per-channel tasks in runs of enough work.
#pragma once

#include <cstddef>

#include <IlmThreadPool.h>

#include "core/TaskRuns.h"

namespace QelFiles {

// Runs Task(group, args..., first, last) over [begin, end) in runs of at
// most perTask items (vevido::ItemsPerTask): on the calling thread when one
// run covers everything, which costs no queuing or waking, else on the
// global pool, returning when all are done. Must not run inside a pool task.
template <class Task, class Int, class... Args>
void runTasks(Int begin, Int end, std::size_t perTask, const Args&... args)
{
    if (begin >= end) return;
    if (static_cast<unsigned long long>(end - begin) <= perTask) {
        Task(nullptr, args..., begin, end).execute();
        return;
    }
    IlmThread::TaskGroup group;
    vevido::ForEachRun(begin, end, perTask, [&](Int first, Int last) {
        IlmThread::ThreadPool::addGlobalTask(new Task(&group, args..., first, last));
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
// the tasks at once: it must only touch what its run owns.
template <class Int, class Work>
void runRuns(Int begin, Int end, std::size_t perTask, const Work& work)
{
    runTasks<RunTask<Int, Work>>(begin, end, perTask, &work);
}

} // namespace QelFiles

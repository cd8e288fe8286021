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

} // namespace QelFiles

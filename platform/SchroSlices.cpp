// The slice work of libavcodec's Dirac coders on OpenEXR's global pool, the
// process's pool (core/Workers.h, through the pool's provider): libavcodec
// starts no threads of its own, and the slices run on the threads every
// other task of the process shares. The calling thread takes slices too; a
// coder at work on a thread of the pool runs every slice there.
#include "platform/SchroInternal.h"

#include <algorithm>
#include <atomic>

#include <IlmThreadPool.h>

namespace schro_detail {

namespace {

// The jobs of one call, taken by the caller and the tasks in turn.
template<class Job>
struct Jobs {
    std::atomic<int> next{0};
    int count = 0;
    const Job* job = nullptr;

    // Works jobs until none is left, as libavcodec's thread number.
    void take(int thread)
    {
        for (int j = next++; j < count; j = next++) (*job)(j, thread);
    }
};

template<class Job>
class JobsTask : public IlmThread::Task {
public:
    JobsTask(IlmThread::TaskGroup* group, Jobs<Job>& jobs, int thread)
        : IlmThread::Task(group), jobs(jobs), thread(thread)
    {}
    void execute() override { jobs.take(thread); }

private:
    Jobs<Job>& jobs;
    int thread;
};

// Runs job(j, thread) for j below count, thread below threads (the thread
// buffers the coder holds: its thread_count).
template<class Job>
void RunOnPool(int count, int threads, const Job& job)
{
    Jobs<Job> jobs;
    jobs.count = count;
    jobs.job = &job;
    threads = std::max(1, std::min(threads, count));
    IlmThread::TaskGroup group;
    for (int t = 1; t < threads; ++t) IlmThread::ThreadPool::addGlobalTask(new JobsTask<Job>(&group, jobs, t));
    jobs.take(0);
    // The group's end waits for the tasks.
}

int ExecuteOnPool(AVCodecContext* c, int (*func)(AVCodecContext* c2, void* arg), void* arg, int* ret, int count,
                  int size)
{
    char* base = static_cast<char*>(arg);
    RunOnPool(count, c->thread_count, [&](int j, int) {
        const int r = func(c, base + static_cast<std::ptrdiff_t>(j) * size);
        if (ret) ret[j] = r;
    });
    return 0;
}

int Execute2OnPool(AVCodecContext* c, int (*func)(AVCodecContext* c2, void* arg, int jobnr, int threadnr), void* arg,
                   int* ret, int count)
{
    RunOnPool(count, c->thread_count, [&](int j, int thread) {
        const int r = func(c, arg, j, thread);
        if (ret) ret[j] = r;
    });
    return 0;
}

} // namespace

void SlicesOnPool(AVCodecContext* context)
{
    context->execute = &ExecuteOnPool;
    context->execute2 = &Execute2OnPool;
    MatchPool(context);
}

void MatchPool(AVCodecContext* context)
{
    // Opened with one thread, libavcodec started none; the count now only
    // sizes the coder's buffers per thread, one for each slot of the pool.
    context->thread_count = std::max(1, IlmThread::ThreadPool::globalThreadPool().numThreads());
}

} // namespace schro_detail

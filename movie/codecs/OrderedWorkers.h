// Jobs worked on threads of our own, each taken by the next free worker in
// the order handed on and given back in that order: the frames a movie
// file codes or decodes beside the caller. Not tasks of a pool: a worker
// keeps its codecs for the whole movie (a codec is used by one thread at a
// time), and the codecs run their rows on the OpenEXR global pool
// (runTasks), which a task of that pool must not. The caller bounds the
// jobs in flight, and takes each back on its own thread, where whatever a
// job holds for it (the file's frames) is released.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/Messages.h"

namespace QelFiles {

template <class Job>
class OrderedWorkers {
public:
    // Runs on the worker's thread, for each job in turn; must not throw.
    typedef std::function<void(std::size_t worker, Job& job)> Work;

    explicit OrderedWorkers(Work work) : work(std::move(work)) {}
    // Stops the workers (stop).
    ~OrderedWorkers() { stop(); }
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    // Starts workers numbered from 0 up to count, as many as the system
    // gives (a debug line says what doing falls short); the number started.
    std::size_t start(std::size_t count, const char* doing)
    {
        try {
            while (threads.size() < count) threads.emplace_back(&OrderedWorkers::run, this, threads.size());
        } catch (const std::system_error& e) {
            vevido::Debug("%s on %u threads rather than %u: %s\n", doing, unsigned(threads.size()), unsigned(count),
                          e.what());
        }
        return threads.size();
    }

    std::size_t workers() const { return threads.size(); }

    // Jobs handed on and not taken back.
    std::size_t inFlight()
    {
        std::lock_guard<std::mutex> guard(lock);
        return jobs.size();
    }

    void submit(std::unique_ptr<Job> job)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            jobs.push_back(Entry{std::move(job), false});
        }
        queued.notify_one();
    }

    // The oldest job once worked; null when none is in flight, or when it
    // is not worked yet and wait is false.
    std::unique_ptr<Job> takeDone(bool wait)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (wait) worked.wait(guard, [this] { return jobs.empty() || jobs.front().done; });
        if (jobs.empty() || !jobs.front().done) return nullptr;
        std::unique_ptr<Job> job = std::move(jobs.front().job);
        jobs.pop_front();
        --started;
        return job;
    }

    // Ends the workers once the jobs they are working are done; jobs not
    // started stay in flight, never worked. Idempotent.
    void stop() noexcept
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        queued.notify_all();
        for (std::thread& thread : threads)
            if (thread.joinable()) thread.join();
    }

private:
    struct Entry {
        std::unique_ptr<Job> job;
        bool done;
    };

    const Work work;
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable queued; // a job to work, or stopping
    std::condition_variable worked; // a job worked
    std::deque<Entry> jobs;         // in flight, oldest first
    std::size_t started = 0;        // the first jobs, taken by workers
    bool stopping = false;

    void run(std::size_t worker)
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            queued.wait(guard, [this] { return stopping || started < jobs.size(); });
            if (stopping) return;
            // Entries keep their place while others come and go at the ends.
            Entry& entry = jobs[started++];
            guard.unlock();
            work(worker, *entry.job);
            guard.lock();
            entry.done = true;
            worked.notify_all();
        }
    }
};

} // namespace QelFiles

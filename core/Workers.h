// The process's threads: one pool that every open file, codec and library
// shares, so that together they never run more threads than its limit (the
// processor count, as the plug-in sets it). Threads start when work comes,
// up to the limit, and each ends after a short time without work, so an idle
// process holds none. The pool is OpenEXR's global pool too (it is installed
// as that pool's thread provider): Imf::setGlobalThreadCount sets the limit,
// and every IlmThread task (OpenEXR's line tasks, the conversions and DPX
// lines) runs on these threads. A library that starts threads of its own
// borrows them from the limit while it runs (lend).
//
// Work added from one of the pool's own threads (the rows of a frame coded
// on a worker) runs at once on that thread: nested work never waits for a
// thread that may itself be waiting. Tasks never throw out of the pool;
// what they carry, the job that posted them carries.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <IlmThreadPool.h>

namespace vevido {

class Workers {
public:
    typedef std::function<void()> Task;

    // The pool of the process. The first call installs it as the OpenEXR
    // global pool's thread provider, taking over that pool's thread count.
    static Workers& process();

    // The most threads at once; 0 until set: every task then runs on the
    // thread that adds it.
    int limit() const;
    // Lowering the limit ends the threads above it, those at work once
    // their task is done, before it returns (on a pool thread, without
    // waiting); at 0 every thread has ended, and tasks still queued run on
    // the calling thread.
    void setLimit(int count);

    // Queues a task for a pool thread, after those queued before; false,
    // with nothing queued, where the pool has no thread to give (limit 0).
    // bad_alloc leaves nothing queued.
    bool post(Task task);

    // An IlmThread task (the global pool's): executed, deleted, its group
    // told. It runs at once on the calling thread where that is a pool
    // thread, where the limit is 0, and where no thread is free and none may
    // start (the caller would only wait).
    void addTask(IlmThread::Task* task);

    // run(i) for every i below count, returning once all are done: the
    // calling thread takes runs too, and helpers are posted only for threads
    // that are free; on a pool thread every run is the caller's. The first
    // exception a run throws is thrown once the runs under way are done
    // (runs not begun then are left).
    void forEach(std::size_t count, const std::function<void(std::size_t)>& run);

    // Threads a library starts of its own, borrowed while it runs: as many
    // of wanted as are free (idle pool threads end first, so the pool and
    // the library together stay within the limit), counted until given
    // back.
    int lend(int wanted);
    void giveBack(int count);

    // A loan for a scope: given back when it ends, or before.
    class Loan {
    public:
        Loan(Workers& pool, int wanted) : pool(pool), count(pool.lend(wanted)) {}
        ~Loan() { giveBack(); }
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        int threads() const { return count; }
        void giveBack()
        {
            pool.giveBack(count);
            count = 0;
        }

    private:
        Workers& pool;
        int count;
    };

    // Whether the calling thread is one of this pool's.
    bool onPoolThread() const;
    // Pool threads alive now, and threads lent.
    int threads() const;
    int lentThreads() const;
    // Returns once no task is queued or at work (from a pool thread, at once).
    void waitIdle();

    // A thread without work this long ends.
    static constexpr int IdleMilliseconds = 2000;

    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    struct Item {
        Task task;
        IlmThread::Task* ilmTask = nullptr;
    };

    mutable std::mutex lock;
    std::condition_variable wake;    // work queued, or threads above the cap
    std::condition_variable changed; // a thread ended, or a task was done
    std::deque<Item> queue;
    std::list<std::thread> live;
    std::list<std::thread> ended; // ended, not yet joined
    int limitCount = 0;
    int lent = 0;
    std::size_t busy = 0;    // threads at a task
    std::size_t waiting = 0; // threads waiting for work
    std::size_t joining = 0; // ended threads being joined (the lock not held)

    std::size_t cap() const;
    // Under the lock: whether the calling thread is one of the pool's.
    bool isPoolThread() const;
    void work(std::list<std::thread>::iterator self);
    // Starts a thread; false where the system gives none.
    bool start();
    // Wakes or starts threads for the queue, within the cap.
    void dispatch(std::unique_lock<std::mutex>& guard);
    // Joins the threads that ended, the lock let go meanwhile.
    void joinEnded(std::unique_lock<std::mutex>& guard);
    // Joins those threads, the lock let go meanwhile; they count against
    // the limit until joined.
    void join(std::unique_lock<std::mutex>& guard, std::list<std::thread>& threads);
    static void runItem(Item& item) noexcept;
};

} // namespace vevido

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
// thread that may itself be waiting. No caller waits for another caller's
// loan, nor for a thread that never comes: an OpenEXR task is queued only
// for a thread that takes it, and a loan leaves those threads. Tasks never
// throw out of the pool; what they carry, the job that posted them carries.
//
// When the process exits, the pool stops: no task starts, the tasks at work
// end, and what is left queued never runs (the files it works for go with
// the process, and the statics it may use may be gone already).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
    // waiting: the caller's own thread ends once its task is done); at 0
    // every thread has ended, and tasks still queued run on the calling
    // thread. Once the process exits, the limit stays 0.
    void setLimit(int count);

    // Queues a task for a pool thread, after those queued before; false,
    // with nothing queued, where the pool has no thread to give (limit 0,
    // or no thread alive and none could start). bad_alloc leaves nothing
    // queued.
    bool post(Task task);

    // An IlmThread task (the global pool's): executed, deleted, its group
    // told. It is queued only for a thread free now or started for it, and
    // never from a pool thread: elsewhere (limit 0, every thread busy or
    // lent, none could start) it runs at once on the calling thread, which
    // would otherwise only wait for it.
    void addTask(IlmThread::Task* task);

    // run(i) for every i below count, returning once all are done: the
    // calling thread takes runs too, and helpers are posted only for threads
    // that are free, the caller counted as one of the limit's threads (at
    // limit 1 it runs them all); on a pool thread every run is the
    // caller's. The first exception a run throws is thrown once the runs
    // under way are done (runs not begun then are left).
    void forEach(std::size_t count, const std::function<void(std::size_t)>& run);

    // Threads a library starts of its own, borrowed while it runs: as many
    // of wanted as are free (neither at work nor owed to an OpenEXR task
    // queued), counted until given back. The idle pool threads above what
    // is left end first, so the pool and the library together stay within
    // the limit; threads at work are not waited for (the borrower may be
    // one, or wait for one), so from any thread, a pool thread too, it
    // returns at once.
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

    // How a pool starts, joins and idles its threads: std::thread's own,
    // or a test's (one that fails to start them, watches them end, or
    // holds one woken before it goes on, as a busy machine may).
    class System {
    public:
        virtual ~System() = default;
        // bad_alloc or std::system_error where no thread is to be had.
        virtual std::thread start(std::function<void()> body) { return std::thread(std::move(body)); }
        virtual void join(std::thread& thread) { thread.join(); }
        // A pool thread without work waits, guard held, until ready() or
        // most has passed; whether ready().
        virtual bool wait(std::condition_variable& wake, std::unique_lock<std::mutex>& guard,
                          std::chrono::milliseconds most, const std::function<bool()>& ready)
        {
            return wake.wait_for(guard, most, ready);
        }
    };

    Workers();
    // A pool on a system of the caller's, which outlives it.
    explicit Workers(System& system);
    // Sets the limit to 0 (what is queued runs on the destroying thread).
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    struct Item {
        Task task;
        IlmThread::Task* ilmTask = nullptr;
        std::uint64_t number = 0; // among the pool's items, to find one again
    };

    System& system;
    mutable std::mutex lock;
    std::condition_variable wake;    // work queued, or threads above the cap
    std::condition_variable changed; // a thread ended, or a task was done
    std::deque<Item> queue;
    std::list<std::thread> live;
    std::list<std::thread> ended; // ended, not yet joined
    int limitCount = 0;
    int lent = 0;
    bool exited = false;        // the process is exiting: nothing more runs
    std::uint64_t numbered = 0; // items queued so far
    std::size_t busy = 0;    // threads at a task
    std::size_t waiting = 0; // threads waiting for work
    std::size_t joining = 0; // ended threads being joined (the lock not held)

    static Workers* install();
    // The process's exit: the limit 0 for good, the threads ended, what is
    // queued left as it is.
    void stopAtExit();
    std::size_t cap() const;
    // Queues an item, numbered; bad_alloc leaves nothing queued.
    std::uint64_t enqueue(Item item);
    // Takes the item of that number out of the queue, where it still is.
    bool takeBack(std::uint64_t number, Item& item);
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

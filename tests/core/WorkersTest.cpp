// The process's pool: never more threads than its limit, less what is lent,
// also with OpenEXR's tasks on it; nested work runs where it is added, so a
// task that waits for its own tasks never waits for a thread; runs of a
// loop are each done once, by the caller too, who counts in the limit;
// idle threads end, and at limit 0 every thread has ended and nothing is
// left queued. No caller waits for another's loan, for a thread that never
// starts, or for itself; what is queued during a loan starts when it is
// given back. Pools of their own, on threads a test drives (TestThreads),
// show what happens where a thread fails to start or is slow to end.
#include "core/Workers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <IlmThreadPool.h>
#include <ImfThreading.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/Gate.h"
#include "tests/support/PoolThreads.h"
#include "tests/support/TimeLimit.h"

using vevido::Workers;
using vevido::test::Event;
using vevido::test::Gate;
using vevido::test::PoolThreads;
using vevido::test::threadsOfProcess;

namespace {

// Counts the tasks at work at once, and the most.
struct AtOnce {
    std::atomic<int> now{0}, most{0};
    void enter()
    {
        const int n = ++now;
        int seen = most;
        while (n > seen && !most.compare_exchange_weak(seen, n)) {}
    }
    void leave() { --now; }
};

// An IlmThread task calling a function.
class CallTask : public IlmThread::Task {
public:
    CallTask(IlmThread::TaskGroup* group, std::function<void()> call) : IlmThread::Task(group), call(std::move(call)) {}
    void execute() override { call(); }

private:
    std::function<void()> call;
};

// Waits, polling, until done() is true; false when it is not after a time
// only a hang exceeds.
bool within(std::chrono::seconds most, const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + most;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool noThreadsWithin(std::chrono::seconds most)
{
    return within(most, [] { return Workers::process().threads() == 0; });
}

// A pool's threads as a test drives them: starts that fail; a step before
// a thread's work (beforeWork); threads that ended held until they are
// joined, where a start while one is held is counted; idle threads held
// at wakes once their wait is over, still counted as waiting but letting
// the pool's lock go, as a thread woken on a busy machine waits its turn.
class TestThreads : public Workers::System {
public:
    std::atomic<bool> failStarts{false};
    std::function<void()> beforeWork; // set before the pool starts a thread
    bool holdEnds = false;            // likewise
    std::atomic<bool> holdWakes{false};
    Gate wakes;

    std::atomic<int> started{0};

    std::thread start(std::function<void()> body) override
    {
        if (failStarts) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        {
            std::lock_guard<std::mutex> guard(lock);
            if (held > 0) {
                ++startsWhileHeld;
                released.insert(holding.begin(), holding.end()); // nothing waits for ever
                changed.notify_all();
            }
        }
        ++started;
        return std::thread([this, body] {
            if (beforeWork) beforeWork();
            body();
            if (holdEnds) holdUntilJoined();
        });
    }
    bool wait(std::condition_variable& wake, std::unique_lock<std::mutex>& guard, std::chrono::milliseconds most,
              const std::function<bool()>& ready) override
    {
        const bool woken = Workers::System::wait(wake, guard, most, ready);
        if (!holdWakes) return woken;
        guard.unlock();
        wakes.pass();
        guard.lock();
        return ready();
    }
    void join(std::thread& thread) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            released.insert(thread.get_id());
            changed.notify_all();
        }
        thread.join();
    }

    // Threads that ended and are held; starts made while one was.
    int heldNow()
    {
        std::lock_guard<std::mutex> guard(lock);
        return held;
    }
    int startsMadeWhileHeld()
    {
        std::lock_guard<std::mutex> guard(lock);
        return startsWhileHeld;
    }

private:
    void holdUntilJoined()
    {
        std::unique_lock<std::mutex> guard(lock);
        const std::thread::id self = std::this_thread::get_id();
        ++held;
        holding.insert(self);
        changed.notify_all();
        changed.wait(guard, [&] { return released.count(self) != 0; });
        holding.erase(self);
        --held;
    }

    std::mutex lock;
    std::condition_variable changed;
    int held = 0;
    int startsWhileHeld = 0;
    std::set<std::thread::id> holding, released;
};

// A pool of the test's own.
struct OwnPool {
    TestThreads system;
    Workers pool{system};
    explicit OwnPool(int limit) { pool.setLimit(limit); }
};

} // namespace

// Tasks posted, more than the limit, held at work: as many run at once as
// the limit allows and no more, on that many threads of the process; the
// others run once the first go on. OpenEXR's tasks run on the same
// threads, counted in the same limit: while every thread is held, one runs
// on the thread that adds it, at once. Set to 0, the pool ends every
// thread before it returns.
TEST(Workers, NeverMoreThreadsThanTheLimit)
{
    Workers& pool = Workers::process();
    const int before = threadsOfProcess();
    Gate gate;
    AtOnce atOnce;
    std::atomic<int> done{0};
    {
        PoolThreads threads(3);
        EXPECT_EQ(IlmThread::ThreadPool::globalThreadPool().numThreads(), 3);
        EXPECT_EQ(Imf::globalThreadCount(), 3);
        {
            // While threads are free, OpenEXR's tasks go to them.
            std::atomic<int> onPool{0};
            IlmThread::TaskGroup group;
            for (int i = 0; i < 3; ++i)
                IlmThread::ThreadPool::addGlobalTask(new CallTask(&group, [&] {
                    if (pool.onPoolThread()) ++onPool;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }));
            pool.waitIdle();
            EXPECT_GE(onPool.load(), 1);
        }
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(pool.post([&] {
                atOnce.enter();
                EXPECT_TRUE(pool.onPoolThread());
                gate.pass();
                atOnce.leave();
                ++done;
            }));
        const bool held = gate.waitFor(3);
        // Threads start in post, so a fourth would be there by now.
        EXPECT_EQ(pool.threads(), 3);
        EXPECT_EQ(atOnce.now.load(), 3);
        EXPECT_EQ(threadsOfProcess(), before + 3);
        bool ranHere = false;
        {
            IlmThread::TaskGroup group;
            IlmThread::ThreadPool::addGlobalTask(new CallTask(&group, [&] { ranHere = !pool.onPoolThread(); }));
            EXPECT_TRUE(ranHere) << "run at once by the thread that added it";
        }
        gate.release();
        ASSERT_TRUE(held);
        pool.waitIdle();
        EXPECT_EQ(done.load(), 6);
        EXPECT_EQ(atOnce.most.load(), 3);
    }
    EXPECT_EQ(pool.threads(), 0);
    EXPECT_EQ(threadsOfProcess(), before);
    EXPECT_EQ(Imf::globalThreadCount(), 0);
}

// With the limit at 1, a task on the pool's one thread queues OpenEXR tasks
// in a group and waits for them, and runs a loop of its own: both run on
// its thread at once (were they queued, they would wait for the thread
// that waits for them for ever). From a thread of the caller's, the loop's
// caller takes runs too.
TEST(Workers, NestedWorkRunsWhereItIsAdded)
{
    vevido::test::SetTestTimeLimit(120); // a nested wait would hang
    PoolThreads threads(1);
    Workers& pool = Workers::process();
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    std::set<std::thread::id> ranOn;
    std::thread::id worker;
    ASSERT_TRUE(pool.post([&] {
        worker = std::this_thread::get_id();
        {
            IlmThread::TaskGroup group;
            for (int i = 0; i < 5; ++i)
                IlmThread::ThreadPool::addGlobalTask(new CallTask(&group, [&] {
                    std::lock_guard<std::mutex> guard(lock);
                    ranOn.insert(std::this_thread::get_id());
                }));
        }
        pool.forEach(6, [&](std::size_t) {
            std::lock_guard<std::mutex> guard(lock);
            ranOn.insert(std::this_thread::get_id());
        });
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
        changed.notify_all();
    }));
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return finished; });
    EXPECT_EQ(ranOn, std::set<std::thread::id>{worker});
}

// Every run once, whoever takes it; the caller takes some when the others
// are slow to come; the first failure is thrown once the runs under way
// are done, and runs after it are left.
TEST(Workers, ALoopRunsEachRunOnce)
{
    Workers& pool = Workers::process();
    for (int limit : {0, 1, 4}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        PoolThreads threads(limit);
        std::vector<std::atomic<int>> times(200);
        std::mutex lock;
        std::set<std::thread::id> takers;
        pool.forEach(times.size(), [&](std::size_t i) {
            ++times[i];
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> guard(lock);
            takers.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i].load(), 1) << "run " << i;
        EXPECT_EQ(takers.count(std::this_thread::get_id()), 1u) << "the caller takes runs";
        EXPECT_LE(takers.size(), std::size_t(std::max(limit, 1))) << "the caller counts in the limit";

        std::atomic<int> ran{0};
        try {
            pool.forEach(100, [&](std::size_t i) {
                ++ran;
                if (i == 10) throw std::runtime_error("run 10 failed");
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "run 10 failed");
        }
        EXPECT_LT(ran.load(), 100) << "runs after the failure are left";
    }
}

// Threads lent to a library: as many as are free, the idle threads ending
// first, so that the pool and the library together stay within the limit,
// also while the threads left take the tasks posted meanwhile.
TEST(Workers, LentThreadsCountInTheLimit)
{
    Workers& pool = Workers::process();
    const int before = threadsOfProcess();
    PoolThreads threads(4);
    Gate gate;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.post([&] {}));
    pool.waitIdle();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(pool.post([&] { gate.pass(); }));
    const bool held = gate.waitFor(2);
    if (!held) gate.release();
    ASSERT_TRUE(held);

    const int lent = pool.lend(8);
    EXPECT_EQ(lent, 2) << "two of four at work";
    EXPECT_EQ(pool.threads(), 2) << "the idle ones ended";
    EXPECT_EQ(threadsOfProcess(), before + 2);
    EXPECT_EQ(pool.lend(1), 0);
    std::atomic<int> ran{0};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.post([&] { ++ran; }));
    gate.release();
    pool.waitIdle();
    EXPECT_EQ(ran.load(), 4);
    EXPECT_LE(pool.threads(), 2);
    pool.giveBack(lent);

    {
        Workers::Loan loan(pool, 3);
        EXPECT_EQ(loan.threads(), 3);
        EXPECT_LE(threadsOfProcess(), before + 1);
    }
    EXPECT_EQ(pool.lentThreads(), 0);
}

// An idle pool ends its threads; at limit 0 a task queued before runs on
// the thread that set it, and post then queues nothing.
TEST(Workers, AnIdlePoolHoldsNoThread)
{
    Workers& pool = Workers::process();
    {
        PoolThreads threads(2);
        ASSERT_TRUE(pool.post([] {}));
        ASSERT_TRUE(pool.post([] {}));
        pool.waitIdle();
        EXPECT_GE(pool.threads(), 1);
        EXPECT_TRUE(noThreadsWithin(std::chrono::seconds(60)));
    }

    PoolThreads threads(1);
    Gate gate;
    ASSERT_TRUE(pool.post([&] { gate.pass(); }));
    const bool held = gate.waitFor(1);
    std::atomic<bool> ran{false};
    ASSERT_TRUE(pool.post([&] { ran = true; }));
    std::thread lowering([&] { pool.setLimit(0); });
    // Released once the limit is 0, the lowering thread waiting.
    const bool lowered = within(std::chrono::seconds(120), [&] { return pool.limit() == 0; });
    gate.release();
    lowering.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(lowered);
    EXPECT_EQ(pool.threads(), 0);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(pool.post([] {}));
}

// A host thread's loop counts in the limit: helpers only for the threads
// left beside it (none at limit 1).
TEST(Workers, ALoopsCallerCountsInTheLimit)
{
    for (int limit : {1, 2, 4}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        OwnPool own(limit);
        std::atomic<int> runs{0};
        own.pool.forEach(16, [&](std::size_t) { ++runs; });
        EXPECT_EQ(runs.load(), 16);
        EXPECT_EQ(own.system.started.load(), limit - 1) << "threads started for helpers";
    }
}

// A task on the pool borrows every thread while another thread lowers the
// limit and raises it again: neither waits for the other (the borrower
// once waited for itself to end, the lowering thread for the borrower).
TEST(Workers, LendingFromAPoolThreadWhileTheLimitFallsNeverHangs)
{
    vevido::test::SetTestTimeLimit(300); // a hang ends the program there
    OwnPool own(4);
    Workers& pool = own.pool;
    std::atomic<int> loans{0};
    for (int round = 0; round < 2000; ++round) {
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.post([] {})); // idle threads for the loan to end
        ASSERT_TRUE(pool.post([&] {
            Workers::Loan loan(pool, pool.limit());
            if (loan.threads() > 0) ++loans;
        }));
        pool.setLimit(1);
        pool.setLimit(4);
    }
    pool.waitIdle();
    EXPECT_GT(loans.load(), 0);
    EXPECT_EQ(pool.lentThreads(), 0);
}

// Host thread A adds an OpenEXR task while no thread is alive, and host
// thread B borrows every thread before the thread started for it takes it:
// the loan leaves that thread, and A's task runs while B still holds its
// loan (it used to wait for the loan's end: its thread ended for the loan).
TEST(Workers, ALoanLeavesTheThreadsOwedToQueuedTasks)
{
    OwnPool own(4);
    Workers& pool = own.pool;
    // The thread started for A's task sets out once the loan is made.
    std::atomic<bool> over{false};
    own.system.beforeWork = [&] {
        within(std::chrono::seconds(120), [&] { return pool.lentThreads() > 0 || over; });
    };
    Event done;
    std::thread a([&] {
        {
            IlmThread::TaskGroup group;
            pool.addTask(new CallTask(&group, [] {}));
        } // the group's end waits for the task
        done.signal();
    });
    if (within(std::chrono::seconds(120), [&] { return own.system.started > 0; })) {
        Workers::Loan loan(pool, pool.limit());
        EXPECT_EQ(loan.threads(), 3) << "one thread owed to A's task";
        EXPECT_TRUE(done.wait(std::chrono::seconds(60))) << "A's task waited for the loan";
    } else {
        ADD_FAILURE() << "no thread started for A's task";
    }
    over = true;
    a.join();
}

// Host thread B borrows every thread while the pool's idle thread, woken
// by the loan, has yet to go (held, as a busy machine may hold it): an
// OpenEXR task A adds meanwhile is not queued for that thread, which is
// ending, not free, and runs while B still holds its loan (queued, it
// waited for the loan's end).
TEST(Workers, ATaskAddedWhileALoanEndsIdleThreadsIsNotLeftToThem)
{
    OwnPool own(1);
    Workers& pool = own.pool;
    own.system.holdWakes = true; // from its first wait on: even one that times out stays
    ASSERT_TRUE(pool.post([] {}));
    pool.waitIdle(); // its thread waits for work
    ASSERT_EQ(pool.threads(), 1);
    Event lent, giveBack;
    std::thread b([&] {
        Workers::Loan loan(pool, 1);
        EXPECT_EQ(loan.threads(), 1);
        lent.signal();
        giveBack.wait();
    });
    const bool held = own.system.wakes.waitFor(1) && within(std::chrono::seconds(120), [&] {
        return pool.lentThreads() == 1;
    });
    Event ran;
    {
        IlmThread::TaskGroup group;
        if (held) pool.addTask(new CallTask(&group, [&] { ran.signal(); }));
        own.system.holdWakes = false;
        own.system.wakes.release(); // the thread goes on, and ends for the loan
        EXPECT_TRUE(lent.wait());
        EXPECT_TRUE(ran.isSet()) << "left to the thread that ended: it waited for the loan's end";
        giveBack.signal();
    } // the group's end waits for the task
    b.join();
    EXPECT_TRUE(held) << "the idle thread was not woken by the loan";
    EXPECT_TRUE(ran.isSet());
}

// A task that lowers the limit from a thread of the pool does not wait for
// its own thread to end; at 0, what is still queued runs on it, and its
// thread ends once its task is done.
TEST(Workers, LoweringTheLimitFromAPoolThreadWaitsNotForItself)
{
    vevido::test::SetTestTimeLimit(120); // a wait for itself would hang
    OwnPool own(2);
    Workers& pool = own.pool;
    Gate gate;
    ASSERT_TRUE(pool.post([&] { gate.pass(); }));
    ASSERT_TRUE(pool.post([&] { gate.pass(); }));
    const bool held = gate.waitFor(2);
    if (!held) gate.release();
    ASSERT_TRUE(held);
    std::thread::id lowerer, queuedRanOn;
    Event lowered;
    ASSERT_TRUE(pool.post([&] { queuedRanOn = std::this_thread::get_id(); }));
    ASSERT_TRUE(pool.post([&] {
        lowerer = std::this_thread::get_id();
        pool.setLimit(0);
        lowered.signal();
    }));
    gate.release(); // both threads free: one takes the lowering task, the other the queued one, or both
    EXPECT_TRUE(lowered.wait());
    pool.setLimit(0); // from outside: every thread ended
    EXPECT_EQ(pool.threads(), 0);
    EXPECT_NE(queuedRanOn, std::thread::id());
}

// A task queued during a loan, beside a thread at work, starts when the
// loan is given back, on a thread started then: it does not wait for the
// thread at work.
TEST(Workers, WhatIsQueuedDuringALoanStartsWhenItIsGivenBack)
{
    OwnPool own(2);
    Workers& pool = own.pool;
    Gate gate;
    ASSERT_TRUE(pool.post([&] { gate.pass(); }));
    const bool held = gate.waitFor(1);
    if (!held) gate.release();
    ASSERT_TRUE(held);
    const int lent = pool.lend(2);
    EXPECT_EQ(lent, 1);
    Event ran;
    ASSERT_TRUE(pool.post([&] { ran.signal(); })) << "queued for the thread alive";
    pool.giveBack(lent);
    EXPECT_TRUE(ran.wait(std::chrono::seconds(60))) << "it waited for the thread at work";
    gate.release();
    pool.waitIdle();
    EXPECT_TRUE(ran.isSet());
}

// Where no thread can start and none is alive, an OpenEXR task runs on the
// thread that adds it, before addTask returns (queued, its group would
// wait for ever), a post says no with nothing queued, and a loop runs on
// its caller.
TEST(Workers, WhereNoThreadStartsTheCallerDoesTheWork)
{
    OwnPool own(2);
    Workers& pool = own.pool;
    own.system.failStarts = true;
    std::atomic<bool> ran{false};
    {
        IlmThread::TaskGroup group;
        pool.addTask(new CallTask(&group, [&] { ran = true; }));
        EXPECT_TRUE(ran) << "left queued";
        pool.setLimit(0); // runs what was left, so that the group ends
        pool.setLimit(2);
    }
    bool posted = true;
    EXPECT_FALSE(posted = pool.post([] {}));
    if (posted) pool.setLimit(0);
    pool.setLimit(2);
    std::atomic<int> runs{0};
    pool.forEach(8, [&](std::size_t) { ++runs; });
    EXPECT_EQ(runs.load(), 8);
    EXPECT_EQ(pool.threads(), 0);
}

// A thread that ended counts in the limit until it is gone: one held in
// its end (as a thread may be slow to end) is joined before a thread
// starts in its place, never beside it.
TEST(Workers, AThreadThatEndedIsGoneBeforeAnotherStarts)
{
    OwnPool own(2);
    Workers& pool = own.pool;
    own.system.holdEnds = true;
    Gate gate;
    Event started;
    ASSERT_TRUE(pool.post([&] { gate.pass(); }));
    const bool held = gate.waitFor(1);
    if (!held) gate.release();
    ASSERT_TRUE(held);
    // The other thread lowers the limit (from the pool: unwaited) and ends
    // after its task, held in its end.
    ASSERT_TRUE(pool.post([&] { pool.setLimit(1); }));
    ASSERT_TRUE(within(std::chrono::seconds(120), [&] { return own.system.heldNow() == 1; }));
    // The first, from the pool too, raises it again and posts: a thread
    // would start in the place of the one held.
    Event posted;
    std::atomic<bool> ran{false};
    gate.release();
    ASSERT_TRUE(pool.post([&] {
        pool.setLimit(2);
        pool.post([&] { ran = true; });
        posted.signal();
    }));
    EXPECT_TRUE(posted.wait());
    pool.waitIdle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(own.system.startsMadeWhileHeld(), 0);
}

// OpenEXR's tasks of a group at work at once on the pool's threads, each
// writing a result of its own without a lock, and ending in any order:
// once the group has ended, its waiter reads them all. The race checker
// (tools/tsan.sh) sees that order only through the pool, as OpenEXR counts
// a group's tasks where it cannot look.
TEST(Workers, AGroupsWaiterSeesWhatItsTasksWrote)
{
    const int tasks = 4;
    PoolThreads threads(tasks);
    for (int round = 0; round < 50; ++round) {
        // The last round's threads waiting again, so that each task finds
        // one free rather than running on this thread, which then waits.
        vevido::Workers::process().waitIdle();
        std::vector<int> results(tasks, 0);
        std::atomic<int> arrived{0};
        std::atomic<bool> together{true};
        {
            IlmThread::TaskGroup group;
            for (int i = 0; i < tasks; ++i)
                IlmThread::ThreadPool::addGlobalTask(new CallTask(&group, [&, i] {
                    // Every task at work before any writes: none ends
                    // before the last begins.
                    ++arrived;
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (arrived < tasks)
                        if (std::chrono::steady_clock::now() > until) {
                            together = false;
                            break;
                        }
                    results[i] = i + 1;
                }));
        }
        ASSERT_TRUE(together) << "the tasks did not run at once, round " << round;
        for (int i = 0; i < tasks; ++i) ASSERT_EQ(results[i], i + 1) << "round " << round;
    }
}

// At the process's exit nothing queued starts: a task left in the queue may
// belong to a file whose statics are already gone. Run in a process of its
// own: the one pool thread held at work until the exit has set the limit to
// 0, a task queued behind it.
TEST(Workers, NothingQueuedRunsAtTheProcessExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto quitWithATaskQueued = [] {
        vevido::Workers& pool = vevido::Workers::process();
        pool.setLimit(1);
        std::atomic<bool> started{false};
        pool.post([&] {
            started = true;
            while (pool.limit() != 0) std::this_thread::yield();
        });
        while (!started) std::this_thread::yield();
        pool.post([] { std::fputs("queued task ran\n", stderr); });
        std::exit(0);
    };
    EXPECT_EXIT(quitWithATaskQueued(), ::testing::ExitedWithCode(0),
                ::testing::Not(::testing::HasSubstr("queued task ran")));
}

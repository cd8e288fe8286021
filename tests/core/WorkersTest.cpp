// The process's pool: never more threads than its limit, less what is lent,
// also with OpenEXR's tasks on it; nested work runs where it is added, so a
// task that waits for its own tasks never waits for a thread; runs of a
// loop are each done once, by the caller too; idle threads end, and at
// limit 0 every thread has ended and nothing is left queued.
#include "core/Workers.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <IlmThreadPool.h>
#include <ImfThreading.h>
#include <gtest/gtest.h>

#include "tests/support/Gate.h"
#include "tests/support/PoolThreads.h"
#include "tests/support/TimeLimit.h"

using vevido::Workers;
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

// Waits, polling, until the pool holds no thread; false when it still does
// after a time only a hang exceeds.
bool noThreadsWithin(std::chrono::seconds most)
{
    const auto until = std::chrono::steady_clock::now() + most;
    while (Workers::process().threads() != 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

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
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // room for a fourth, were it wrongly let in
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
        EXPECT_LE(takers.size(), std::size_t(limit) + 1);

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
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.release();
    lowering.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(pool.threads(), 0);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(pool.post([] {}));
}

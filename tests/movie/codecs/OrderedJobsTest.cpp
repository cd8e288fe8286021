// A file's jobs on the process's pool: taken back in the order handed on,
// no more at work at once than the file's concurrency (also once it is
// lowered), each in a seat of its own; files take the pool's threads by
// turns; a job that throws fails alone; a stopped queue gives back the
// jobs it never began as not worked, also to a caller waiting for them,
// and stops from two threads at once; a job that cannot be handed on for
// lack of memory is kept by nobody; and the runners of a queue that is gone
// do nothing.
//
// This program replaces the allocation functions (Allocations.h).
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Allocations.h"
#include "CodecTestSupport.h"
#include "movie/codecs/OrderedJobs.h"
#include "tests/support/Gate.h"
#include "tests/support/PoolThreads.h"

using QelFiles::OrderedJobs;
using QelFiles::test::FailingAllocations;
using vevido::test::Gate;
using vevido::test::PoolThreads;

namespace {

// A job numbered as handed on, counting its copies alive.
struct Job {
    static std::atomic<int> alive;
    int n = 0;
    std::size_t seat = 0;
    bool worked = false;
    explicit Job(int n) : n(n) { ++alive; }
    ~Job() { --alive; }
};
std::atomic<int> Job::alive{0};

typedef OrderedJobs<Job> Jobs;

std::unique_ptr<Job> job(int n)
{
    return std::unique_ptr<Job>(new Job(n));
}

// What the work of one queue saw: the jobs at work at once, and the seats.
struct Watch {
    std::mutex lock;
    std::set<std::size_t> seatsInUse;
    std::size_t most = 0;
    bool seatShared = false;

    void enter(std::size_t seat)
    {
        std::lock_guard<std::mutex> guard(lock);
        seatShared = seatShared || !seatsInUse.insert(seat).second;
        most = std::max(most, seatsInUse.size());
    }
    void leave(std::size_t seat)
    {
        std::lock_guard<std::mutex> guard(lock);
        seatsInUse.erase(seat);
    }
};

} // namespace

// Two files sharing a pool of four: each file's jobs come back in the order
// handed on, every one worked, never more at work than its concurrency,
// each in a seat below it that no other job of the file holds meanwhile.
TEST(OrderedJobs, InOrderWithinTheirConcurrency)
{
    PoolThreads threads(4);
    Watch watches[2];
    const std::size_t concurrency[2] = {2, 3};
    std::vector<std::unique_ptr<Jobs>> files;
    for (int f = 0; f < 2; ++f)
        files.emplace_back(new Jobs(
            [&, f](std::size_t seat, Job& j) {
                watches[f].enter(seat);
                std::this_thread::sleep_for(std::chrono::microseconds(100 * (j.n % 7)));
                j.seat = seat;
                j.worked = true;
                watches[f].leave(seat);
            },
            concurrency[f]));
    std::vector<int> next(2, 0), taken(2, 0);
    std::mt19937 random(53);
    while (taken[0] < 60 || taken[1] < 60) {
        const int f = int(random() % 2);
        Jobs& jobs = *files[std::size_t(f)];
        if (next[std::size_t(f)] < 60 && jobs.inFlight() < 6) {
            jobs.submit(job(next[std::size_t(f)]++));
            continue;
        }
        Jobs::Done done = jobs.takeDone(random() % 3 == 0);
        if (!done.job) continue;
        EXPECT_EQ(done.job->n, taken[std::size_t(f)]++);
        EXPECT_TRUE(done.worked);
        EXPECT_TRUE(done.job->worked);
        EXPECT_FALSE(done.failure);
        EXPECT_LT(done.job->seat, concurrency[f]);
    }
    for (int f = 0; f < 2; ++f) {
        EXPECT_LE(watches[f].most, concurrency[f]);
        EXPECT_FALSE(watches[f].seatShared);
    }
}

// What a job's work throws is that job's failure, where the caller works
// it (no thread to take it) and on the pool; the jobs after it are worked.
TEST(OrderedJobs, AJobThatThrowsFailsAlone)
{
    for (int limit : {0, 2}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        PoolThreads threads(limit);
        std::unique_ptr<Jobs> jobs(new Jobs(
            [](std::size_t, Job& j) {
                if (j.n == 3) throw std::runtime_error("job 3 failed");
                j.worked = true;
            },
            2));
        for (int n = 0; n < 6; ++n) jobs->submit(job(n));
        for (int n = 0; n < 6; ++n) {
            Jobs::Done done;
            try {
                done = jobs->takeDone(true);
            } catch (...) {
                // The job would stay at work for ever: the queue is left.
                jobs.release();
                FAIL() << "job " << n << "'s failure came out of takeDone";
            }
            ASSERT_TRUE(done.job);
            EXPECT_EQ(done.job->n, n);
            EXPECT_TRUE(done.worked);
            EXPECT_EQ(done.job->worked, n != 3);
            if (n == 3) {
                ASSERT_TRUE(done.failure);
                try {
                    std::rethrow_exception(done.failure);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "job 3 failed");
                }
            } else {
                EXPECT_FALSE(done.failure);
            }
        }
    }
}

// Stopped from two threads at once while a job is at work: both wait in
// stop, return once it is done, and no other job begins; taken back, the jobs never
// begun come back not worked, at once, though the caller waits.
TEST(OrderedJobs, AStoppedQueueGivesBackWhatItNeverBegan)
{
    PoolThreads threads(1);
    Gate gate;
    std::atomic<int> begun{0};
    std::atomic<bool> firstDone{false};
    Jobs jobs(
        [&](std::size_t, Job& j) {
            ++begun;
            if (j.n == 0) gate.pass();
            j.worked = true;
            if (j.n == 0) firstDone = true;
        },
        1);
    for (int n = 0; n < 5; ++n) jobs.submit(job(n));
    const bool held = gate.waitFor(1);
    std::atomic<int> stoppedBeforeDone{0};
    std::atomic<long> ids[2] = {{0}, {0}};
    std::atomic<bool> returned[2] = {{false}, {false}};
    std::vector<std::thread> stopping;
    for (int t = 0; t < 2; ++t)
        stopping.emplace_back([&, t] {
            ids[t] = vevido::test::threadId();
            jobs.stop();
            returned[t] = true;
            if (!firstDone) ++stoppedBeforeDone;
        });
    // Each has returned, or waits in stop (it sleeps once its id is set),
    // while job 0 is held.
    const bool stopping2 = vevido::test::eventually([&] {
        for (int t = 0; t < 2; ++t)
            if (!returned[t] && !(ids[t] && vevido::test::threadSleeps(ids[t]))) return false;
        return true;
    });
    gate.release();
    for (std::thread& t : stopping) t.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(stopping2);
    EXPECT_EQ(stoppedBeforeDone.load(), 0);

    Jobs::Done first = jobs.takeDone(true);
    ASSERT_TRUE(first.job);
    EXPECT_TRUE(first.worked);
    for (int n = 1; n < 5; ++n) {
        // Given back at once: without waiting, and waiting too.
        Jobs::Done done = jobs.takeDone(n == 4);
        ASSERT_TRUE(done.job) << "job " << n;
        EXPECT_EQ(done.job->n, n);
        EXPECT_FALSE(done.worked);
        EXPECT_FALSE(done.job->worked);
    }
    EXPECT_FALSE(jobs.takeDone(true).job);
    EXPECT_EQ(begun.load(), 1);

    // Handed on after the stop: never worked either, given back at once,
    // also without waiting.
    jobs.submit(job(5));
    jobs.submit(job(6));
    for (int n = 5; n < 7; ++n) {
        Jobs::Done late = jobs.takeDone(n == 6);
        ASSERT_TRUE(late.job) << "job " << n;
        EXPECT_EQ(late.job->n, n);
        EXPECT_FALSE(late.worked);
    }
    EXPECT_EQ(begun.load(), 1);
}

// A queue's concurrency lowered from two to one while its two jobs at work
// are held: the runner whose job is done first begins no other while the
// second is held, though jobs wait; once that one is done, they are worked.
// (A task posted behind the runners, posting another, runs once the first
// runner has ended or gone behind it.)
TEST(OrderedJobs, RunnersBeginNoJobBeyondTheConcurrency)
{
    PoolThreads threads(2);
    vevido::Workers& pool = vevido::Workers::process();
    Gate first, second, marked;
    std::atomic<int> begun{0};
    Jobs jobs(
        [&](std::size_t, Job& j) {
            ++begun;
            if (j.n == 0) first.pass();
            if (j.n == 1) second.pass();
            j.worked = true;
        },
        2);
    for (int n = 0; n < 4; ++n) jobs.submit(job(n));
    const bool held = first.waitFor(1) && second.waitFor(1);
    jobs.setConcurrency(1);
    ASSERT_TRUE(pool.post([&] { pool.post([&] { marked.pass(); }); }));
    first.release();
    const bool markedRan = marked.waitFor(1);
    const int begunWhileHeld = begun;
    marked.release();
    second.release();
    ASSERT_TRUE(held);
    ASSERT_TRUE(markedRan);
    EXPECT_EQ(begunWhileHeld, 2) << "a job begun beside the one held";
    for (int n = 0; n < 4; ++n) {
        Jobs::Done done = jobs.takeDone(true);
        ASSERT_TRUE(done.job);
        EXPECT_EQ(done.job->n, n);
        EXPECT_TRUE(done.worked);
    }
}

// Two files of one job at once, four jobs each, on a pool of one thread:
// their jobs are worked by turns, one of each: a file has no more runners
// than its concurrency, and its runner goes behind the other file's after
// each job.
TEST(OrderedJobs, FilesTakeTurns)
{
    PoolThreads threads(1);
    vevido::Workers& pool = vevido::Workers::process();
    Gate busy;
    ASSERT_TRUE(pool.post([&] { busy.pass(); }));
    const bool held = busy.waitFor(1);
    std::mutex lock;
    std::vector<int> order; // the jobs as worked: the second file's from 100
    auto work = [&](int base) {
        return [&, base](std::size_t, Job& j) {
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(base + j.n);
        };
    };
    Jobs one(work(0), 1), other(work(100), 1);
    for (int n = 0; n < 4; ++n) one.submit(job(n));
    for (int n = 0; n < 4; ++n) other.submit(job(n));
    busy.release();
    ASSERT_TRUE(held);
    pool.waitIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 100, 1, 101, 2, 102, 3, 103}));
    for (Jobs* jobs : {&one, &other})
        for (int n = 0; n < 4; ++n) EXPECT_TRUE(jobs->takeDone(true).worked);
}

// Handing a job on, with each allocation in turn failing: where it fails,
// the job is gone (destroyed, nothing kept of it) and the queue holds what
// it held; handed on, it is worked in its turn. The queue works on after.
TEST(OrderedJobs, AJobHandedOnWithoutMemoryIsKeptByNobody)
{
    PoolThreads threads(2);
    const int aliveBefore = Job::alive;
    std::atomic<int> worked{0};
    Jobs jobs([&](std::size_t, Job& j) { j.worked = true, ++worked; }, 2);
    jobs.submit(job(0));
    int failures = 0;
    for (long k = 0;; ++k) {
        std::unique_ptr<Job> next = job(1);
        bool threw = false;
        {
            FailingAllocations failing(k);
            try {
                jobs.submit(std::move(next));
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            if (!FailingAllocations::came()) break;
        }
        ++failures;
        if (threw) {
            EXPECT_EQ(jobs.inFlight(), 1u) << "allocation " << k;
            EXPECT_EQ(Job::alive, aliveBefore + 1) << "the job went with the exception";
        } else {
            // Kept, though no runner could be posted: worked by the caller.
            Jobs::Done done = jobs.takeDone(true);
            ASSERT_TRUE(done.job);
            Jobs::Done kept = jobs.takeDone(true);
            ASSERT_TRUE(kept.job);
            EXPECT_TRUE(kept.worked) << "allocation " << k;
            EXPECT_EQ(kept.job->n, 1);
            jobs.submit(job(0));
        }
    }
    EXPECT_GE(failures, 1);
    for (int n = 0; n < 2; ++n) {
        Jobs::Done done = jobs.takeDone(true);
        ASSERT_TRUE(done.job);
        EXPECT_EQ(done.job->n, n);
        EXPECT_TRUE(done.worked);
    }
    EXPECT_EQ(Job::alive, aliveBefore);
}

// A queue destroyed while its runners wait behind other work: they run
// later and do nothing; the jobs it held went with it, on its thread.
TEST(OrderedJobs, TheRunnersOfAQueueThatIsGoneDoNothing)
{
    PoolThreads threads(1);
    vevido::Workers& pool = vevido::Workers::process();
    Gate gate;
    ASSERT_TRUE(pool.post([&] { gate.pass(); }));
    const bool held = gate.waitFor(1);
    std::atomic<int> begun{0};
    {
        Jobs jobs([&](std::size_t, Job&) { ++begun; }, 3);
        for (int n = 0; n < 4; ++n) jobs.submit(job(n));
    }
    EXPECT_EQ(Job::alive, 0);
    gate.release();
    ASSERT_TRUE(held);
    pool.waitIdle();
    EXPECT_EQ(begun.load(), 0);
}

// A movie decoded ahead while each allocation of one request fails in
// turn (reading, handing frames on, taking them back): the request gives
// the frame or fails with bad_alloc, nothing of a frame not handed on is
// kept, and every frame drawn after is the one a single thread draws.
TEST(OrderedJobs, DecodingAheadWithoutMemory)
{
    using namespace QelFiles;
    using namespace QelFiles::test;
    PatternMovie spec;
    spec.window = box(0, 0, 23, 15);
    spec.frames = 8;
    spec.compression = VideoCompression::PNG;
    spec.sound = {};
    MemoryStream written;
    writeMovie(written, spec);
    auto draw = [&](InputFile& in, int n) {
        LaidFrame world = LaidFrame::world(PixelType::UInt8, spec.window, 8);
        in.getFrame(n, *world.buffer);
        return world.memory;
    };
    std::vector<std::vector<std::uint8_t>> expected;
    {
        MemoryStream stored(written.Data);
        InputFile in(stored);
        for (int n = 0; n < spec.frames; ++n) expected.push_back(draw(in, n));
    }
    PoolThreads pool(3);
    int failures = 0;
    for (long k = 0;; ++k) {
        MemoryStream stored(written.Data);
        InputFile in(stored, 3);
        draw(in, 0);
        draw(in, 1);
        bool came = false;
        {
            FailingAllocations failing(k);
            try {
                EXPECT_TRUE(draw(in, 2) == expected[2]) << "allocation " << k;
            } catch (const std::bad_alloc&) {}
            came = FailingAllocations::came();
        }
        for (int n = 2; n < spec.frames; ++n) EXPECT_TRUE(draw(in, n) == expected[std::size_t(n)]) << k << " " << n;
        if (!came) break;
        ++failures;
    }
    EXPECT_GT(failures, 10);
}

// The jobs of one movie file (frames it codes or decodes beside the
// caller), worked on the process's pool (core/Workers.h) at most
// concurrency at once, and taken back in the order handed on, on the
// caller's thread, where whatever a job holds for it (the file's frames) is
// released. Each job is worked in a seat: which of the file's codec sets it
// uses (a codec serves one thread at a time), held by that job alone. A
// runner posted to the pool works one job and posts itself again while
// jobs wait, so the files sharing the pool take its threads by turns. The
// runners share the queue's state with it, so a stopped or destroyed
// queue's runners do nothing.
//
// What a job's work throws is that job's failure, given back with it. A job
// that will never be worked (the queue was stopped before it began, or it
// was taken out) comes back as not worked, never waited for. A caller
// waiting for a job no thread has begun works it itself. The caller bounds
// the jobs in flight.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/Workers.h"

namespace QelFiles {

template<class Job>
class OrderedJobs {
public:
    // Works a job in its seat, below the most concurrency ever set.
    typedef std::function<void(std::size_t seat, Job& job)> Work;

    // A job taken back.
    struct Done {
        std::unique_ptr<Job> job;   // null: none in flight, or the oldest not done yet
        bool worked = false;        // false: never to be worked
        std::exception_ptr failure; // what its work threw
    };

    OrderedJobs(Work work, std::size_t concurrency) : state(std::make_shared<State>(std::move(work), concurrency)) {}
    // Stops; the jobs left go on the destroying thread.
    ~OrderedJobs()
    {
        stop();
        std::list<Entry> left;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            left.swap(state->entries);
            state->work = nullptr;
        }
    }
    OrderedJobs(const OrderedJobs&) = delete;
    OrderedJobs& operator=(const OrderedJobs&) = delete;

    // At most n jobs at once (at least 1), and seats below n.
    void setConcurrency(std::size_t n)
    {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->concurrency = n < 1 ? 1 : n;
            if (state->seats.size() < state->concurrency) state->seats.resize(state->concurrency, false);
        }
        postRunners(state);
    }
    std::size_t concurrency() const
    {
        std::lock_guard<std::mutex> guard(state->lock);
        return state->concurrency;
    }

    // Jobs handed on and not taken back.
    std::size_t inFlight() const
    {
        std::lock_guard<std::mutex> guard(state->lock);
        return state->entries.size();
    }

    // Hands the job on (once stopped, never to be worked). Where that fails
    // (memory), nothing keeps it: it goes with the exception.
    void submit(std::unique_ptr<Job> job)
    {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->entries.push_back(
                Entry{std::move(job), state->stopped ? Entry::NeverWorked : Entry::Waiting, nullptr});
        }
        postRunners(state);
    }

    // The oldest job once done, or never to be worked; none when none is in
    // flight or, without wait, when the oldest is not done. With wait, a job
    // no thread has begun is worked on the calling thread.
    Done takeDone(bool wait)
    {
        State& s = *state;
        std::unique_lock<std::mutex> guard(s.lock);
        for (;;) {
            if (s.entries.empty()) return Done();
            Entry& front = s.entries.front();
            if (front.stage == Entry::Worked || front.stage == Entry::NeverWorked) {
                Done done;
                done.job = std::move(front.job);
                done.worked = front.stage == Entry::Worked;
                done.failure = front.failure;
                s.entries.pop_front();
                return done;
            }
            if (!wait) return Done();
            if (front.stage == Entry::Waiting && !s.stopped && s.running < s.concurrency) {
                const std::size_t seat = s.begin(front);
                guard.unlock();
                s.workOne(front, seat);
                postRunners(state); // for the jobs after it
                guard.lock();
                continue;
            }
            s.changed.wait(guard);
        }
    }

    // f(job, begun) for every job in flight, oldest first. The jobs begun
    // may be at work: f touches only what the caller's thread owns of them.
    template<class F>
    void forEach(F f)
    {
        std::lock_guard<std::mutex> guard(state->lock);
        for (Entry& e : state->entries) f(*e.job, e.stage != Entry::Waiting);
    }
    template<class F>
    void forEach(F f) const
    {
        std::lock_guard<std::mutex> guard(state->lock);
        for (const Entry& e : state->entries) f(static_cast<const Job&>(*e.job), e.stage != Entry::Waiting);
    }

    // Takes out the jobs not begun that drop(job) is true for: they are
    // never worked, and go to the caller.
    template<class Drop>
    std::vector<std::unique_ptr<Job>> takeWaiting(Drop drop)
    {
        std::vector<std::unique_ptr<Job>> taken;
        std::lock_guard<std::mutex> guard(state->lock);
        taken.reserve(state->entries.size());
        for (auto e = state->entries.begin(); e != state->entries.end();) {
            if (e->stage == Entry::Waiting && drop(static_cast<const Job&>(*e->job))) {
                taken.push_back(std::move(e->job));
                e = state->entries.erase(e);
            } else {
                ++e;
            }
        }
        return taken;
    }

    // Takes out the newest job where it is not at work (not begun, done, or
    // never to be worked): it goes to the caller, never worked or taken back
    // by takeDone. Null where none is in flight or the newest is at work.
    std::unique_ptr<Job> takeNewest()
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->entries.empty() || state->entries.back().stage == Entry::Begun) return nullptr;
        std::unique_ptr<Job> job = std::move(state->entries.back().job);
        state->entries.pop_back();
        return job;
    }

    // Jobs not begun are never worked; returns once no job of this queue is
    // at work. From any thread, also from several at once, and again; not
    // from a job's work.
    void stop() noexcept
    {
        State& s = *state;
        std::unique_lock<std::mutex> guard(s.lock);
        s.stopped = true;
        for (Entry& e : s.entries)
            if (e.stage == Entry::Waiting) e.stage = Entry::NeverWorked;
        s.changed.notify_all();
        s.changed.wait(guard, [&s] { return s.running == 0; });
    }

private:
    struct Entry {
        std::unique_ptr<Job> job;
        enum Stage { Waiting, Begun, Worked, NeverWorked } stage;
        std::exception_ptr failure;
    };

    struct State {
        State(Work work, std::size_t concurrency)
            : work(std::move(work)), concurrency(concurrency < 1 ? 1 : concurrency), seats(this->concurrency, false)
        {}

        mutable std::mutex lock;
        std::condition_variable changed; // a job done, or the queue stopped
        Work work;
        std::list<Entry> entries; // in flight, oldest first; stay in place while others come and go
        std::size_t concurrency;
        std::vector<bool> seats; // in use
        std::size_t running = 0; // jobs at work
        std::size_t runners = 0; // runners posted and not ended
        bool stopped = false;

        // The oldest job not begun that may begin now; null for none.
        Entry* next()
        {
            if (stopped || running >= concurrency) return nullptr;
            for (Entry& e : entries)
                if (e.stage == Entry::Waiting) return &e;
            return nullptr;
        }
        // Under the lock: the job begins in the lowest free seat.
        std::size_t begin(Entry& e)
        {
            std::size_t seat = 0;
            while (seat < seats.size() && seats[seat]) ++seat;
            if (seat == seats.size()) seats.push_back(false); // not reached: fewer at work than seats
            seats[seat] = true;
            e.stage = Entry::Begun;
            ++running;
            return seat;
        }
        // Without the lock: works the job begun in the seat.
        void workOne(Entry& e, std::size_t seat)
        {
            std::exception_ptr failure;
            try {
                work(seat, *e.job);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> guard(lock);
            e.failure = failure;
            e.stage = Entry::Worked;
            seats[seat] = false;
            --running;
            changed.notify_all();
        }
    };

    // Posts runners while jobs wait that no runner will take, within the
    // concurrency. A job a runner could not be posted for waits for the
    // caller (takeDone).
    static void postRunners(const std::shared_ptr<State>& s)
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(s->lock);
                std::size_t waiting = 0;
                for (const Entry& e : s->entries)
                    if (e.stage == Entry::Waiting) ++waiting;
                if (s->stopped || s->runners >= s->concurrency || s->runners >= waiting + s->running) return;
                ++s->runners;
            }
            if (!post(s)) {
                std::lock_guard<std::mutex> guard(s->lock);
                --s->runners;
                return;
            }
        }
    }

    static bool post(const std::shared_ptr<State>& s)
    {
        try {
            return vevido::Workers::process().post([s] { run(s); });
        } catch (const std::exception&) {
            return false;
        }
    }

    // A runner: one job, then another turn while jobs wait.
    static void run(const std::shared_ptr<State>& s)
    {
        for (;;) {
            std::unique_lock<std::mutex> guard(s->lock);
            Entry* e = s->next();
            if (!e) {
                --s->runners;
                return;
            }
            const std::size_t seat = s->begin(*e);
            guard.unlock();
            s->workOne(*e, seat);
            guard.lock();
            if (!s->next()) {
                --s->runners;
                return;
            }
            guard.unlock();
            // Behind the other files' work; where the pool takes no task,
            // this runner goes on.
            if (post(s)) return;
        }
    }

    std::shared_ptr<State> state;
};

} // namespace QelFiles

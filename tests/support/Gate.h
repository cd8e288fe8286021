// A gate that holds the threads passing it until it opens, counting those
// that wait: a test holds workers at a known point, then lets them go.
//
//   vevido::test::Gate gate;
//   // on the workers: gate.pass();
//   const bool held = gate.waitFor(3);
//   if (!held) gate.release();   // a failing test must not leave them held
//   ASSERT_TRUE(held);
//
// A flag one thread sets and another waits for (an Event), where the
// setting thread must not be held:
//
//   vevido::test::Event done;
//   // on the worker: done.signal();
//   ASSERT_TRUE(done.wait());
//
// And for a state no gate can show (another thread asleep in a wait, a
// count another object keeps), eventually:
//
//   ASSERT_TRUE(vevido::test::eventually([&] { return budget.files() == 0; }));
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vevido {
namespace test {

struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;
    bool open = false;

    void pass()
    {
        std::unique_lock<std::mutex> guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
    }
    // Whether count threads wait; false when fewer come within a time only
    // a hang exceeds.
    bool waitFor(int count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::minutes(2), [&] { return waiting >= count; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
};

struct Event {
    std::mutex lock;
    std::condition_variable changed;
    bool set = false;

    void signal()
    {
        std::lock_guard<std::mutex> guard(lock);
        set = true;
        changed.notify_all();
    }
    bool isSet()
    {
        std::lock_guard<std::mutex> guard(lock);
        return set;
    }
    // false when it is not set within a time only a hang exceeds.
    bool wait(std::chrono::seconds most = std::chrono::seconds(120))
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, most, [this] { return set; });
    }
};

// Whether ready() comes true, asked every millisecond; false when it does
// not within a time only a hang exceeds.
template<class Ready>
bool eventually(Ready ready)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace test
} // namespace vevido

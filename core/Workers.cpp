#include "core/Workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace vevido {

namespace {

// The OpenEXR global pool's provider: every call goes to the process's pool.
class Provider : public IlmThread::ThreadPoolProvider {
public:
    explicit Provider(Workers& pool) : pool(pool) {}
    int numThreads() const override { return pool.limit(); }
    void setNumThreads(int count) override { pool.setLimit(count); }
    void addTask(IlmThread::Task* task) override { pool.addTask(task); }
    void finish() override { pool.waitIdle(); }

private:
    Workers& pool;
};

Workers* processPool = nullptr;

Workers::System& systemThreads()
{
    // Never destroyed: the process's pool joins its threads at exit.
    static Workers::System* const system = new Workers::System;
    return *system;
}

// The runs of one forEach, shared with its helpers: a helper that comes
// after the caller is done finds it closed and leaves.
struct Loop {
    std::atomic<std::size_t> next{0};
    std::size_t count = 0;
    const std::function<void(std::size_t)>* run = nullptr;
    std::mutex lock;
    std::condition_variable left;
    std::size_t active = 0; // helpers taking runs
    bool closed = false;
    std::exception_ptr failure;

    void take()
    {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                (*run)(i);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!failure) failure = std::current_exception();
                next.store(count);
            }
        }
    }

    void help()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (closed) return;
            ++active;
        }
        take();
        std::lock_guard<std::mutex> guard(lock);
        if (--active == 0) left.notify_all();
    }
};

} // namespace

Workers::Workers() : system(systemThreads()) {}

Workers::Workers(System& system) : system(system) {}

Workers::~Workers()
{
    setLimit(0);
}

Workers* Workers::install()
{
    // Never destroyed: the global pool, a static of OpenEXR's, may call its
    // provider while the process's statics are being destroyed.
    processPool = new Workers;
    IlmThread::ThreadPool& global = IlmThread::ThreadPool::globalThreadPool();
    processPool->setLimit(global.numThreads());
    global.setThreadProvider(new Provider(*processPool));
    std::atexit([] { processPool->stopAtExit(); });
    return processPool;
}

Workers& Workers::process()
{
    static Workers* const installed = install();
    return *installed;
}

int Workers::limit() const
{
    std::lock_guard<std::mutex> guard(lock);
    return limitCount;
}

std::size_t Workers::cap() const
{
    return std::size_t(std::max(limitCount - lent, 0));
}

bool Workers::onPoolThread() const
{
    std::lock_guard<std::mutex> guard(lock);
    return isPoolThread();
}

bool Workers::isPoolThread() const
{
    // No thread-local mark: a plug-in loaded late has its thread-local
    // storage made on demand, which some tools cannot follow.
    const std::thread::id self = std::this_thread::get_id();
    for (const std::thread& thread : live)
        if (thread.get_id() == self) return true;
    return false;
}

int Workers::threads() const
{
    std::lock_guard<std::mutex> guard(lock);
    return int(live.size());
}

int Workers::lentThreads() const
{
    std::lock_guard<std::mutex> guard(lock);
    return lent;
}

void Workers::runItem(Item& item) noexcept
{
    if (IlmThread::Task* task = item.ilmTask) {
        item.ilmTask = nullptr;
        IlmThread::TaskGroup* group = task->group();
        try {
            task->execute();
        } catch (...) {
            // OpenEXR's tasks keep their failures; ours never throw.
        }
        delete task;
        if (group) {
            // One lock orders every task's end before the end of the last
            // of its group, which the group's waiter meets: as the group's
            // own count does, but where a race checker sees it (OpenEXR's
            // count is not in code it watches).
            static std::mutex ends;
            std::lock_guard<std::mutex> guard(ends);
            group->finishOneTask();
        }
        return;
    }
    try {
        item.task();
    } catch (...) {
        // A task carries its failure in what it works on.
    }
}

bool Workers::start()
{
    try {
        live.emplace_back();
        std::list<std::thread>::iterator self = std::prev(live.end());
        try {
            *self = system.start([this, self] { work(self); });
        } catch (...) {
            live.erase(self);
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Workers::work(std::list<std::thread>::iterator self)
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        if (live.size() > cap()) break;
        if (!queue.empty()) {
            Item item = std::move(queue.front());
            queue.pop_front();
            ++busy;
            guard.unlock();
            runItem(item);
            item = Item(); // what the task held goes before the lock is taken
            guard.lock();
            --busy;
            changed.notify_all();
            continue;
        }
        ++waiting;
        const bool woken = system.wait(wake, guard, std::chrono::milliseconds(IdleMilliseconds),
                                       [this] { return !queue.empty() || live.size() > cap(); });
        --waiting;
        if (!woken) break;
    }
    // Joined by the next thread to end, or whoever starts a thread or
    // lowers the limit first: until then it counts against the limit, as it
    // may still be ending. It joins those that ended before it.
    std::list<std::thread> earlier;
    earlier.splice(earlier.end(), ended);
    ended.splice(ended.end(), live, self);
    join(guard, earlier);
}

void Workers::joinEnded(std::unique_lock<std::mutex>& guard)
{
    std::list<std::thread> done;
    done.swap(ended);
    join(guard, done);
}

void Workers::join(std::unique_lock<std::mutex>& guard, std::list<std::thread>& threads)
{
    joining += threads.size();
    changed.notify_all();
    guard.unlock();
    for (std::thread& thread : threads) system.join(thread);
    guard.lock();
    joining -= threads.size();
    changed.notify_all();
}

void Workers::dispatch(std::unique_lock<std::mutex>& guard)
{
    // Threads started here take a task each before they wait.
    std::size_t started = 0;
    while (queue.size() > waiting + started && live.size() < cap()) {
        if (live.size() + ended.size() + joining >= cap()) {
            // The threads that ended may not be gone yet: joined first, so
            // that the process never holds more than the limit.
            if (!ended.empty())
                joinEnded(guard);
            else
                changed.wait(guard); // others join them
            continue;
        }
        if (!start()) break; // no thread to be had: the threads alive take the queue
        ++started;
    }
    if (waiting == 0 || queue.empty()) return;
    if (queue.size() > 1)
        wake.notify_all();
    else
        wake.notify_one();
}

std::uint64_t Workers::enqueue(Item item)
{
    item.number = ++numbered;
    queue.push_back(std::move(item));
    return numbered;
}

bool Workers::takeBack(std::uint64_t number, Item& item)
{
    for (auto at = queue.begin(); at != queue.end(); ++at)
        if (at->number == number) {
            item = std::move(*at);
            queue.erase(at);
            return true;
        }
    return false;
}

bool Workers::post(Task task)
{
    std::unique_lock<std::mutex> guard(lock);
    if (limitCount == 0) return false;
    const std::uint64_t number = enqueue(Item{std::move(task), nullptr});
    dispatch(guard);
    if (!live.empty()) return true;
    // No thread could start and none is alive: none would take it.
    Item item;
    if (!takeBack(number, item)) return true;
    guard.unlock();
    return false; // the task goes with item, the lock let go
}

void Workers::addTask(IlmThread::Task* task)
{
    Item item{Task(), task};
    {
        std::unique_lock<std::mutex> guard(lock);
        // Queued only where a thread is free or may start, and never from a
        // thread of the pool; threads waiting above the cap (a loan or a
        // lowered limit under way) are ending, not free.
        if (limitCount > 0 && live.size() <= cap() && (waiting > queue.size() || live.size() < cap()) &&
            !isPoolThread()) {
            std::uint64_t number = 0;
            try {
                number = enqueue(std::move(item));
            } catch (const std::bad_alloc&) {
                guard.unlock();
                runItem(item);
                return;
            }
            dispatch(guard);
            // No thread could start and none is alive: the caller runs it,
            // as its group would wait for ever.
            if (!live.empty() || !takeBack(number, item)) return;
        }
    }
    runItem(item);
}

void Workers::forEach(std::size_t count, const std::function<void(std::size_t)>& run)
{
    if (count == 0) return;
    std::size_t helpers = 0;
    if (count > 1) {
        std::lock_guard<std::mutex> guard(lock);
        // The caller is one of the threads at once.
        const std::size_t taken = busy + queue.size() + 1;
        if (!isPoolThread()) helpers = std::min(count - 1, cap() > taken ? cap() - taken : 0);
    }
    if (helpers == 0) {
        for (std::size_t i = 0; i < count; ++i) run(i);
        return;
    }

    std::shared_ptr<Loop> loop = std::make_shared<Loop>();
    loop->count = count;
    loop->run = &run;
    {
        std::unique_lock<std::mutex> guard(lock);
        try {
            for (std::size_t h = 0; h < helpers && limitCount > 0; ++h)
                queue.push_back(Item{[loop] { loop->help(); }, nullptr});
        } catch (const std::bad_alloc&) {
            // Fewer helpers: the caller takes the rest.
        }
        dispatch(guard);
    }
    loop->take();
    std::unique_lock<std::mutex> guard(loop->lock);
    loop->closed = true;
    loop->left.wait(guard, [&] { return loop->active == 0; });
    if (loop->failure) std::rethrow_exception(loop->failure);
}

void Workers::setLimit(int count)
{
    count = std::max(count, 0);
    std::deque<Item> left;
    {
        std::unique_lock<std::mutex> guard(lock);
        if (exited) count = 0;
        if (count == limitCount && live.size() <= cap() &&
            (count != 0 || (queue.empty() && ended.empty() && joining == 0)))
            return;
        limitCount = count;
        wake.notify_all();
        if (isPoolThread()) {
            // Its own thread ends once its task is done; the others are not
            // waited for, as one may be waiting for this task.
            if (limitCount == 0 && !exited) left.swap(queue);
        } else {
            changed.wait(guard, [this] { return live.size() <= cap(); });
            joinEnded(guard);
            changed.wait(guard, [this] { return joining == 0; });
            if (limitCount == 0 && !exited) left.swap(queue);
            dispatch(guard);
        }
    }
    for (Item& item : left) runItem(item);
}

void Workers::stopAtExit()
{
    std::unique_lock<std::mutex> guard(lock);
    exited = true;
    limitCount = 0;
    wake.notify_all();
    if (isPoolThread()) return; // exit called by a task: the others end after theirs
    changed.wait(guard, [this] { return live.empty(); });
    joinEnded(guard);
    changed.wait(guard, [this] { return joining == 0; });
}

int Workers::lend(int wanted)
{
    if (wanted <= 0) return 0;
    std::unique_lock<std::mutex> guard(lock);
    // An OpenEXR task queued has a thread owed to it: its adder waits for
    // it, and only a thread of the pool takes it.
    int owed = 0;
    for (const Item& item : queue)
        if (item.ilmTask) ++owed;
    const int free = limitCount - lent - int(busy) - owed;
    const int count = std::min(wanted, free);
    if (count <= 0) return 0;
    lent += count;
    wake.notify_all();
    // The idle threads above what is left end, and are gone, before the
    // library starts its own. Threads at work end after their task,
    // unwaited for: the caller may be one of them, or wait for one.
    changed.wait(guard, [this] { return live.size() <= std::max(cap(), busy); });
    joinEnded(guard);
    changed.wait(guard, [this] { return joining == 0; });
    return count;
}

void Workers::giveBack(int count)
{
    if (count <= 0) return;
    std::unique_lock<std::mutex> guard(lock);
    lent = std::max(lent - count, 0);
    changed.notify_all(); // a wait for the threads to fit the cap may be over
    dispatch(guard);      // what was queued meanwhile
}

void Workers::waitIdle()
{
    std::unique_lock<std::mutex> guard(lock);
    if (isPoolThread()) return;
    changed.wait(guard, [this] { return (queue.empty() || cap() == 0) && busy == 0; });
}

} // namespace vevido

// The main of every test executable (vyr_test links it). What a test
// prints is captured while it runs and printed after its failure report
// only when the test fails, so a passing run prints nothing but
// GoogleTest's own lines and a failing one shows what the libraries said
// about it. Messages of a suite's set-up are printed when the set-up fails.
//
// Two things are captured, into one file in the order they were written:
// the MXF library's message sinks of this process, and everything else
// that reaches standard output, among it the sinks of the plug-in a
// harness host loads (the plug-in holds its own copy of the libraries,
// which write to standard output) and the lines of the libraries under
// the codecs. GoogleTest's own lines go to the real standard output.
//
// A test that asserts on messages keeps its own MessageCapture: captures
// nest. One that installs a writer of its own (SetMessageWriter) gets the
// listener's capture back when it ends. A test that captures standard
// output itself sees only what reaches standard output, as before.
//
// VYR_TEST_MESSAGES=1 leaves everything on standard output, as the
// libraries write it: for a run that crashes before the listener can print.
//
// A watchdog fails the program when a test runs past its time limit
// (TimeLimit.h), naming the test, with the end of what it printed.
//
// Every test program runs its tasks on the process's pool (core/Workers.h),
// installed before the first test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/Messages.h"
#include "core/Workers.h"
#include "tests/support/TimeLimit.h"

namespace {

// Standard output sent to a temporary file while it lives; the real one
// is kept aside and comes back for GoogleTest's lines while a Shown lives.
class OutputCapture {
public:
    OutputCapture()
    {
        std::FILE* Temporary = std::tmpfile();
        if (!Temporary) return;
        std::fflush(stdout);
        // Programs a test runs get standard output alone, not these: a
        // program left running must not hold the real output open.
        File = fcntl(fileno(Temporary), F_DUPFD_CLOEXEC, 0);
        std::fclose(Temporary);
        Real = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        // Appended to, so that writes after Take start the file afresh.
        if (File < 0 || Real < 0 || fcntl(File, F_SETFL, O_APPEND) != 0 || dup2(File, STDOUT_FILENO) < 0) {
            Close();
            return;
        }
        vevido::SetMessageWriter(&OutputCapture::Write, this);
    }
    ~OutputCapture()
    {
        vevido::SetMessageWriter(nullptr, nullptr);
        std::fflush(stdout);
        if (Real >= 0) dup2(Real, STDOUT_FILENO);
        Close();
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // The sinks back on the capture, whatever a test left installed.
    void TakeSinksBack()
    {
        if (File >= 0) vevido::SetMessageWriter(&OutputCapture::Write, this);
    }

    // Everything captured since the last Take; the file starts afresh.
    std::string Take()
    {
        std::string Text;
        if (File < 0) return Text;
        std::fflush(stdout);
        char Buffer[65536];
        ssize_t Got;
        for (off_t At = 0; (Got = pread(File, Buffer, sizeof(Buffer), At)) > 0; At += Got) Text.append(Buffer, Got);
        if (ftruncate(File, 0) != 0) Text += "(the captured output could not be emptied)\n";
        return Text;
    }

    // At most the last Most bytes captured since the last Take, as far as
    // they were written; from another thread too, without a lock.
    std::string Tail(std::size_t Most) const
    {
        std::string Text;
        struct stat Status;
        if (File < 0 || fstat(File, &Status) != 0 || Status.st_size <= 0) return Text;
        const off_t From = Status.st_size > static_cast<off_t>(Most) ? Status.st_size - static_cast<off_t>(Most) : 0;
        Text.resize(static_cast<std::size_t>(Status.st_size - From));
        const ssize_t Got = pread(File, &Text[0], Text.size(), From);
        Text.resize(Got > 0 ? static_cast<std::size_t>(Got) : 0);
        return Text;
    }

    // The descriptor of the real standard output.
    int RealOutput() const { return Real >= 0 ? Real : STDOUT_FILENO; }

    // The real standard output for its scope; then standard output goes
    // back where it went before, which a test may have sent elsewhere (a
    // log it keeps of what the libraries write).
    class Shown {
    public:
        explicit Shown(OutputCapture* Capture) : Capture(Capture && Capture->Real >= 0 ? Capture : nullptr)
        {
            if (!this->Capture) return;
            std::fflush(stdout);
            Before = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
            dup2(this->Capture->Real, STDOUT_FILENO);
        }
        ~Shown()
        {
            if (!Capture) return;
            std::fflush(stdout);
            dup2(Before >= 0 ? Before : Capture->File, STDOUT_FILENO);
            if (Before >= 0) close(Before);
        }
        Shown(const Shown&) = delete;
        Shown& operator=(const Shown&) = delete;

    private:
        OutputCapture* Capture;
        int Before = -1;
    };

private:
    // The sinks write straight to the file, after what standard output
    // holds in its buffer, so the two keep their order.
    static void Write(const char* Text, std::size_t Length, void* Context)
    {
        const int To = static_cast<OutputCapture*>(Context)->File;
        std::fflush(stdout);
        while (Length > 0) {
            const ssize_t Written = write(To, Text, Length);
            if (Written <= 0) return;
            Text += Written;
            Length -= static_cast<std::size_t>(Written);
        }
    }

    void Close()
    {
        if (File >= 0) close(File);
        if (Real >= 0) close(Real);
        File = Real = -1;
    }

    int File = -1;
    int Real = -1;
};

// The capture of the running test program; null before it starts and
// after it ends.
std::unique_ptr<OutputCapture> Capture;

void Print(const std::string& Title, const std::string& Text)
{
    if (Text.empty()) return;
    OutputCapture::Shown Real(Capture.get());
    std::printf("%s\n%s%s", Title.c_str(), Text.c_str(), Text.back() == '\n' ? "" : "\n");
}

class MessageListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        Capture.reset(new OutputCapture);
        Outside.clear();
    }
    void OnTestSuiteStart(const ::testing::TestSuite&) override
    {
        Capture->Take();
        Outside.clear();
    }
    void OnTestStart(const ::testing::TestInfo&) override { Outside += Capture->Take(); }
    void OnTestEnd(const ::testing::TestInfo& Info) override
    {
        const std::string Text = Capture->Take();
        Capture->TakeSinksBack();
        if (Info.result()->Failed())
            Print("Messages of " + std::string(Info.test_suite_name()) + "." + Info.name() + ":", Text);
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& Suite) override
    {
        Outside += Capture->Take();
        if (Suite.ad_hoc_test_result().Failed())
            Print("Messages of " + std::string(Suite.name()) + " outside its tests:", Outside);
        Outside.clear();
    }
    void OnTestProgramEnd(const ::testing::UnitTest& Unit) override
    {
        Outside += Capture->Take();
        if (Unit.ad_hoc_test_result().Failed()) Print("Messages outside the test suites:", Outside);
        Capture.reset();
    }

private:
    std::string Outside; // suite set-up and tear-down, environments
};

// Fails the program when a test runs past its time limit: a read that
// goes on for ever would otherwise hold it until ctest's timeout, and
// name no test. It writes without stdio, which the test may hold.
class Watchdog : public ::testing::EmptyTestEventListener {
public:
    ~Watchdog() override { Stop(); }

    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        if (!Thread.joinable()) Thread = std::thread([this] { Watch(); });
    }
    void OnTestStart(const ::testing::TestInfo& Info) override
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        Name = std::string(Info.test_suite_name()) + "." + Info.name();
        Started = Clock::now();
        Seconds = vevido::test::DefaultTestSeconds;
        Running = true;
        Changed.notify_one();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        Running = false;
        Changed.notify_one();
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { Stop(); }

    void SetLimit(int Limit)
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        if (!Running) return;
        Seconds = Limit;
        Changed.notify_one();
    }

    void Extend(int FromNow)
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        if (!Running) return;
        const auto Elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - Started).count();
        Seconds = static_cast<int>(std::max<long long>(Seconds, Elapsed + 1 + FromNow));
        Changed.notify_one();
    }

private:
    typedef std::chrono::steady_clock Clock;

    void Stop()
    {
        {
            std::lock_guard<std::mutex> Lock(Mutex);
            Stopping = true;
            Changed.notify_one();
        }
        if (Thread.joinable()) Thread.join();
    }

    void Watch()
    {
        std::unique_lock<std::mutex> Lock(Mutex);
        while (!Stopping) {
            if (!Running) {
                Changed.wait(Lock);
                continue;
            }
            const Clock::time_point Deadline = Started + std::chrono::seconds(Seconds);
            if (Clock::now() < Deadline) {
                Changed.wait_until(Lock, Deadline);
                continue;
            }
            Fail();
        }
    }

    // Says which test did not end, with the end of what it printed, and
    // ends the program.
    [[noreturn]] void Fail()
    {
        const int To = Capture ? Capture->RealOutput() : STDOUT_FILENO;
        std::string Text = "[  TIMEOUT ] " + Name + " did not end within its time limit of " + std::to_string(Seconds) +
                           " s (tests/support/TimeLimit.h); the program stops here\n";
        const std::size_t Most = 8192;
        const std::string Messages = Capture ? Capture->Tail(Most) : std::string();
        if (!Messages.empty()) {
            Text += "Messages of " + Name + (Messages.size() == Most ? " (their last 8 KiB)" : "") + ":\n" + Messages;
            if (Text.back() != '\n') Text += '\n';
        }
        for (const char *At = Text.data(), *End = At + Text.size(); At < End;) {
            const ssize_t Written = write(To, At, static_cast<std::size_t>(End - At));
            if (Written <= 0) break;
            At += Written;
        }
        std::_Exit(1);
    }

    std::thread Thread;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::string Name;          // of the running test
    Clock::time_point Started; // of the running test
    int Seconds = 0;           // its limit
    bool Running = false;
    bool Stopping = false;
};

// The program's watchdog; null when there is none.
Watchdog* TheWatchdog = nullptr;

// GoogleTest's own printer, writing to the real standard output.
class ShownPrinter : public ::testing::TestEventListener {
public:
    explicit ShownPrinter(::testing::TestEventListener* Printer) : Printer(Printer) {}

#define VYR_SHOWN(Event, Type)                                                                                         \
    void Event(const Type& Argument) override                                                                          \
    {                                                                                                                  \
        OutputCapture::Shown Real(Capture.get());                                                                      \
        Printer->Event(Argument);                                                                                      \
    }
    VYR_SHOWN(OnTestProgramStart, ::testing::UnitTest)
    VYR_SHOWN(OnEnvironmentsSetUpStart, ::testing::UnitTest)
    VYR_SHOWN(OnEnvironmentsSetUpEnd, ::testing::UnitTest)
    VYR_SHOWN(OnTestSuiteStart, ::testing::TestSuite)
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
    VYR_SHOWN(OnTestCaseStart, ::testing::TestCase)
    VYR_SHOWN(OnTestCaseEnd, ::testing::TestCase)
#endif
    VYR_SHOWN(OnTestStart, ::testing::TestInfo)
    VYR_SHOWN(OnTestDisabled, ::testing::TestInfo)
    VYR_SHOWN(OnTestPartResult, ::testing::TestPartResult)
    VYR_SHOWN(OnTestEnd, ::testing::TestInfo)
    VYR_SHOWN(OnTestSuiteEnd, ::testing::TestSuite)
    VYR_SHOWN(OnEnvironmentsTearDownStart, ::testing::UnitTest)
    VYR_SHOWN(OnEnvironmentsTearDownEnd, ::testing::UnitTest)
    VYR_SHOWN(OnTestProgramEnd, ::testing::UnitTest)
#undef VYR_SHOWN
    void OnTestIterationStart(const ::testing::UnitTest& Unit, int Iteration) override
    {
        OutputCapture::Shown Real(Capture.get());
        Printer->OnTestIterationStart(Unit, Iteration);
    }
    void OnTestIterationEnd(const ::testing::UnitTest& Unit, int Iteration) override
    {
        OutputCapture::Shown Real(Capture.get());
        Printer->OnTestIterationEnd(Unit, Iteration);
    }

private:
    std::unique_ptr<::testing::TestEventListener> Printer;
};

bool ShowMessages()
{
    const char* Value = std::getenv("VYR_TEST_MESSAGES");
    return Value && std::strcmp(Value, "1") == 0;
}

bool WatchTime()
{
    const char* Value = std::getenv("VYR_TEST_TIME_LIMIT");
    return !Value || std::strcmp(Value, "0") != 0;
}

} // namespace

void vevido::test::SetTestTimeLimit(int Seconds)
{
    if (TheWatchdog) TheWatchdog->SetLimit(Seconds);
}

void vevido::test::ExtendTestTimeLimit(int Seconds)
{
    if (TheWatchdog) TheWatchdog->Extend(Seconds);
}

int main(int argc, char** argv)
{
    // The process's pool, installed as OpenEXR's global pool before any
    // library uses it, as in every program of the product: OpenEXR's own
    // pool never runs a task of ours.
    vevido::Workers::process();
    ::testing::InitGoogleTest(&argc, argv);
    if (!ShowMessages()) {
        ::testing::TestEventListeners& Listeners = ::testing::UnitTest::GetInstance()->listeners();
        if (::testing::TestEventListener* Printer = Listeners.Release(Listeners.default_result_printer()))
            Listeners.Append(new ShownPrinter(Printer));
        Listeners.Append(new MessageListener);
    }
    if (WatchTime()) {
        TheWatchdog = new Watchdog;
        ::testing::UnitTest::GetInstance()->listeners().Append(TheWatchdog);
    }
    return RUN_ALL_TESTS();
}

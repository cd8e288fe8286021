// A gate between processes: a program a test runs holds at a known point
// until the test lets it go, and the test waits until it is held. Two
// FIFOs in a folder of the test's: the program writes a byte to "held",
// then waits for the test to close its end of "go".
//
//   vevido::test::ProcessGate gate(folder);      // the test, before it starts the program
//   // in the program (given the folder): vevido::test::ProcessGate::pass(folder);
//   const bool held = gate.waitHeld();
//   ... what the test does while the program is held ...
//   gate.release();                              // the destructor releases it too
//
// Header only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace vevido {
namespace test {

class ProcessGate {
public:
    explicit ProcessGate(const std::string& folder) : Held(folder + "/held"), Go(folder + "/go")
    {
        ::unlink(Held.c_str());
        ::unlink(Go.c_str());
        ::mkfifo(Held.c_str(), 0600);
        ::mkfifo(Go.c_str(), 0600);
        // Open without a writer, so that the program's open of its end does
        // not wait; no end of file is seen before a writer has come.
        HeldEnd = ::open(Held.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~ProcessGate()
    {
        release();
        if (HeldEnd >= 0) ::close(HeldEnd);
    }
    ProcessGate(const ProcessGate&) = delete;
    ProcessGate& operator=(const ProcessGate&) = delete;

    // Whether the program is held; false when it is not within a time only
    // a hang exceeds (or it ended first).
    bool waitHeld()
    {
        pollfd p{HeldEnd, POLLIN, 0};
        const int waited = ::poll(&p, 1, int(std::chrono::milliseconds(std::chrono::minutes(2)).count()));
        char byte = 0;
        return waited == 1 && (p.revents & POLLIN) && ::read(HeldEnd, &byte, 1) == 1;
    }
    // The program let go; nothing where it is not at the gate.
    void release()
    {
        const int end = ::open(Go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (end >= 0) ::close(end);
    }

    // The program's side: held until the test lets it go.
    static void pass(const std::string& folder)
    {
        const int go = ::open((folder + "/go").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int held = ::open((folder + "/held").c_str(), O_WRONLY | O_CLOEXEC);
        if (go < 0 || held < 0 || ::write(held, "h", 1) != 1) {
            if (go >= 0) ::close(go);
            if (held >= 0) ::close(held);
            return;
        }
        ::close(held);
        // The test's end of "go" opened and closed: the end of its file.
        pollfd p{go, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0) {}
        ::close(go);
    }

private:
    std::string Held, Go;
    int HeldEnd = -1;
};

} // namespace test
} // namespace vevido

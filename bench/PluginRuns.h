// What the benchmarks that drive the plug-in through the harness host share:
// files of the process's own, paths as the host hands them, and the layers'
// debug lines kept off the benchmark's output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// A name of this process's own in $TMPDIR (or /tmp), so that runs side by
// side keep apart.
inline std::string TempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + std::to_string(::getpid()) + "_" + name;
}

inline std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Standard output to /dev/null while it lives: the layers' debug lines.
class Quiet {
public:
    Quiet() : Saved(::dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~Quiet()
    {
        std::fflush(stdout);
        ::dup2(Saved, STDOUT_FILENO);
        ::close(Saved);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int Saved;
};

} // namespace bench

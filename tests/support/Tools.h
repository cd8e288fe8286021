// The independent tools the cross-checks run, ffmpeg and ffprobe: whether
// they are installed, and what a command that runs one prints:
//
//   if (!vevido::test::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
//   const std::string pixels = vevido::test::toolOutput("ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -");
//
// A cross-check skips only where the tools are not installed. A command
// that fails fails the test, which then shows the command, how it ended
// and what it printed on standard error: a tool that stops reading our
// files must not read as a skipped test.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vevido {
namespace test {

// Everything left in a stream.
inline std::string remainingText(FILE* in)
{
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    return text;
}

inline bool ffmpegInstalled()
{
    static const bool installed = std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0 &&
                                  std::system("ffprobe -hide_banner -version >/dev/null 2>&1") == 0;
    return installed;
}

// Standard output of a shell command; empty, and a test failure, when the
// command does not end with status 0.
inline std::string toolOutput(const std::string& command)
{
    char errors[] = "/tmp/vyr_tool_stderr_XXXXXX";
    const int file = mkstemp(errors);
    if (file < 0) {
        ADD_FAILURE() << "no file for the standard error of: " << command;
        return std::string();
    }
    close(file);

    std::string output;
    int status = -1;
    if (FILE* pipe = popen((command + " 2>'" + errors + "'").c_str(), "r")) {
        output = remainingText(pipe);
        status = pclose(pipe);
    }
    std::string said;
    if (FILE* in = std::fopen(errors, "rb")) {
        said = remainingText(in);
        std::fclose(in);
    }
    std::remove(errors);

    if (status != 0) {
        const std::string ending = status == -1          ? std::string("could not be run")
                                   : WIFEXITED(status)   ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                         : "status " + std::to_string(status);
        ADD_FAILURE() << command << "\n" << ending << "\n" << said;
        output.clear();
    }
    return output;
}

} // namespace test
} // namespace vevido

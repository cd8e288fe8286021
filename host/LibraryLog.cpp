#include "host/LibraryLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

const char MxfErrorPrefix[] = "VEVIDO ERROR: ";

bool IsErrorLine(const std::string& line)
{
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || colon < 5) return false;
    const std::string head = line.substr(colon - 5, 5);
    return head == "error" || head == "ERROR";
}

} // namespace

LibraryLog::~LibraryLog()
{
    if (!Saved) return;
    std::fflush(stdout);
    std::fflush(Saved);
    ::dup2(::fileno(Saved), STDOUT_FILENO);
    std::fclose(Saved);
}

bool LibraryLog::Open(const std::string& path, std::string& error)
{
    std::fflush(stdout);
    const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log < 0) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    const int saved = ::dup(STDOUT_FILENO);
    std::FILE* summary = saved < 0 ? nullptr : ::fdopen(saved, "w");
    if (!summary || ::dup2(log, STDOUT_FILENO) < 0) {
        error = "cannot send standard output to \"" + path + "\": " + std::strerror(errno);
        if (summary)
            std::fclose(summary);
        else if (saved >= 0)
            ::close(saved);
        ::close(log);
        return false;
    }
    ::close(log);
    Path = path;
    Saved = summary;
    Marked = 0;
    return true;
}

void LibraryLog::Mark()
{
    std::fflush(stdout);
    struct stat st;
    Marked = !Path.empty() && ::stat(Path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

std::string LibraryLog::LastError() const
{
    if (Path.empty()) return std::string();
    std::fflush(stdout);
    std::FILE* f = std::fopen(Path.c_str(), "rb");
    if (!f) return std::string();
    std::string text;
    if (std::fseek(f, static_cast<long>(Marked), SEEK_SET) == 0) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    }
    std::fclose(f);
    return LastErrorLine(text);
}

std::string LastErrorLine(const std::string& text)
{
    std::string last;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (IsErrorLine(line)) last = line;
        at = end + 1;
    }
    if (last.compare(0, sizeof(MxfErrorPrefix) - 1, MxfErrorPrefix) == 0) last.erase(0, sizeof(MxfErrorPrefix) - 1);
    return last;
}

} // namespace host

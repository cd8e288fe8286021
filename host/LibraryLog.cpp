/*
 * Sends the process's standard output through a pipe to a reader thread, which copies each line to
 * a log file, counts error and warning lines and holds the last error line. Open puts the pipe's
 * writing end in place of standard output and keeps a stream on the old one; Close puts the old
 * one back, which ends the pipe and lets the reader finish. Settle writes a mark through standard
 * output and waits until the reader has passed it, so Mark, LastError, Tally and SinceMark see
 * everything written before them. The reader and callers share the counts and byte totals under
 * Lock.
 */
#include "host/LibraryLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "core/Messages.h"

namespace host {

namespace {

// What Settle writes to standard output behind everything written before
// it; no library writes it.
const std::string SettleMark = "\036vyr log settles\036";

// Whether the line's part before its first ": " ends in one of the words.
bool HeadEndsIn(const std::string& line, std::initializer_list<const char*> words)
{
    // Only the text before the first ": " is tested: "openjpeg error: bad" has colon 14, and
    // "error" (5 bytes) is compared at 9, so it matches.
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) return false;
    for (const char* word : words) {
        const std::size_t n = std::strlen(word);
        // colon >= n keeps colon - n from wrapping around below 0.
        if (colon >= n && line.compare(colon - n, n, word) == 0) return true;
    }
    return false;
}

bool IsErrorLine(const std::string& line)
{
    return HeadEndsIn(line, {"error", "ERROR"});
}

// "vevido Warning: ...", "openjpeg warning: ...". The JPEG codec's trace of
// libjpeg giving up, "my_error_exit", is neither (the refusal is logged as
// an error).
bool IsWarningLine(const std::string& line)
{
    return HeadEndsIn(line, {"warning", "Warning", "WARNING"});
}

bool StartsWith(const std::string& text, const char* start)
{
    return text.compare(0, std::strlen(start), start) == 0;
}

// All of it, unless the file cannot take it: the bytes written, and the
// system's error (0 when all were).
std::size_t WriteAll(int file, const char* data, std::size_t size, int& error)
{
    std::size_t done = 0;
    error = 0;
    while (done < size) {
        const ssize_t n = ::write(file, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no bytes is reported as ENOSPC, so the loop cannot spin on it.
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += std::size_t(n);
    }
    return done;
}

} // namespace

LibraryLog::~LibraryLog()
{
    Close();
}

void LibraryLog::Close()
{
    // Nothing to undo when Open never succeeded or Close already ran.
    if (!Saved) return;
    // Flushing first pushes buffered text into the pipe before its writing end goes away.
    std::fflush(stdout);
    std::fflush(Saved);
    // Standard output was the pipe's only writing end: the reader meets
    // its end once it has taken the rest.
    ::dup2(::fileno(Saved), STDOUT_FILENO);
    std::fclose(Saved);
    Saved = nullptr;
    // Must follow the dup2: until standard output stops holding the pipe, the reader never meets
    // its end and join would block.
    Reader.join();
    ::close(File);
    File = -1;
}

bool LibraryLog::Open(const std::string& path, std::string& error, bool debugLines)
{
    // Truncated, so Written and Marked count bytes from the file's start.
    const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    return Open(log, path, error, debugLines);
}

bool LibraryLog::Open(int log, const std::string& path, std::string& error, bool debugLines)
{
    // Text already buffered goes to the old standard output, not to the log.
    std::fflush(stdout);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error = "cannot make a pipe for \"" + path + "\": " + std::strerror(errno);
        ::close(log);
        return false;
    }
    // This duplicate becomes Saved, the way back for Close and the stream on the original output.
    const int saved = ::dup(STDOUT_FILENO);
    std::FILE* summary = saved < 0 ? nullptr : ::fdopen(saved, "w");
    if (!summary || ::dup2(ends[1], STDOUT_FILENO) < 0) {
        error = "cannot send standard output to \"" + path + "\": " + std::strerror(errno);
        if (summary)
            std::fclose(summary);
        else if (saved >= 0)
            ::close(saved);
        ::close(ends[0]);
        ::close(ends[1]);
        ::close(log);
        return false;
    }
    ::close(ends[1]);
    Path = path;
    Saved = summary;
    File = log;
    DebugLines = debugLines;
    Written = Marked = 0;
    WriteError = 0;
    LastSaid.clear();
    // Started last, once every field Pump and Keep read is set.
    Reader = std::thread(&LibraryLog::Pump, this, ends[0]);
    return true;
}

void LibraryLog::Pump(int from)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, std::size_t(n));
        for (;;) {
            const std::size_t end = pending.find('\n');
            const std::size_t mark = pending.find(SettleMark);
            // Whichever comes first wins, so a mark counts as seen only after every line written
            // before it; a mark inside an unfinished line is cut out, e.g. "ab<mark>c\n" gives
            // Seen + 1, then the line "abc\n".
            if (end != std::string::npos && (mark == std::string::npos || end < mark)) {
                Keep(pending.substr(0, end + 1));
                pending.erase(0, end + 1);
            } else if (mark != std::string::npos) {
                pending.erase(mark, SettleMark.size());
                std::lock_guard<std::mutex> guard(Lock);
                ++Seen;
                Settled.notify_all();
            } else {
                break;
            }
        }
    }
    // A last line without a newline is still kept.
    if (!pending.empty()) Keep(pending);
    ::close(from);
    std::lock_guard<std::mutex> guard(Lock);
    // Ended wakes any Settle waiting for a mark that will now never arrive.
    Ended = true;
    Settled.notify_all();
}

void LibraryLog::Keep(const std::string& line)
{
    const bool debug = IsDebugLine(line);
    // Debug lines, when kept, reach the file but are counted as neither errors nor warnings.
    if (!DebugLines && debug) return;
    int error = 0;
    const std::size_t written = WriteAll(File, line.data(), line.size(), error);
    std::lock_guard<std::mutex> guard(Lock);
    // Only bytes the file took, so SinceMark reads no further than the file holds.
    Written += static_cast<long long>(written);
    if (error != 0 && WriteError == 0) WriteError = error;
    if (debug) return;
    // A line that counts lines left out counts for them, and names no
    // error of its own.
    const unsigned long long leftOut = vevido::LinesFolded(line);
    if (IsErrorLine(line)) {
        // A folded error line adds the lines it counts and leaves LastSaid as it was.
        if (leftOut != 0) {
            Errors += leftOut;
            return;
        }
        ++Errors;
        // Held here too: a full disk may keep it from the file.
        LastSaid = LastErrorLine(line);
    } else if (IsWarningLine(line)) {
        Warnings += leftOut != 0 ? leftOut : 1;
    }
}

void LibraryLog::Settle()
{
    std::fflush(stdout);
    if (!Saved) return;
    std::unique_lock<std::mutex> guard(Lock);
    // Marks reach the reader in the order they were written, so Seen >= ticket proves this one
    // passed; e.g. Asked 2 gives ticket 3.
    const unsigned long long ticket = ++Asked;
    // Unlocked while writing: a full pipe blocks until Pump reads, and Pump takes Lock in Keep.
    guard.unlock();
    // A mark not written whole would never be seen, so waiting is skipped.
    if (::write(STDOUT_FILENO, SettleMark.data(), SettleMark.size()) != static_cast<ssize_t>(SettleMark.size())) return;
    guard.lock();
    Settled.wait(guard, [&] { return Seen >= ticket || Ended; });
}

void LibraryLog::Mark()
{
    Settle();
    std::lock_guard<std::mutex> guard(Lock);
    // SinceMark starts from here, and LastError only names errors after this.
    Marked = Written;
    LastSaid.clear();
}

std::string LibraryLog::LastError()
{
    Settle();
    std::lock_guard<std::mutex> guard(Lock);
    return LastSaid;
}

std::string LibraryLog::Tally(const std::string& shownPath)
{
    Settle();
    std::lock_guard<std::mutex> guard(Lock);
    std::string text = shownPath + ": ";
    if (Errors == 0 && Warnings == 0) text += "no warning or error";
    if (Errors != 0) text += Counted(static_cast<long long>(Errors), "error");
    if (Errors != 0 && Warnings != 0) text += ", ";
    if (Warnings != 0) text += Counted(static_cast<long long>(Warnings), "warning");
    // The write error is the first one Keep met, kept until Open resets it.
    if (WriteError != 0) text += std::string("; the file could not take every line: ") + std::strerror(WriteError);
    return text;
}

std::string LibraryLog::SinceMark()
{
    // Empty before any Open succeeded.
    if (Path.empty()) return std::string();
    Settle();
    long long from, to;
    {
        std::lock_guard<std::mutex> guard(Lock);
        from = Marked;
        to = Written;
    }
    std::FILE* f = std::fopen(Path.c_str(), "rb");
    if (!f) return std::string();
    // What the file took, no more: a device in its place may read for ever.
    std::string text;
    if (std::fseek(f, static_cast<long>(from), SEEK_SET) == 0) {
        char buffer[65536];
        std::size_t n;
        // Stops at Written even if the file has grown, reading at most one buffer at a time.
        while (to > from &&
               (n = std::fread(buffer, 1, static_cast<std::size_t>(std::min<long long>(sizeof(buffer), to - from)),
                               f)) > 0) {
            text.append(buffer, n);
            from += static_cast<long long>(n);
        }
    }
    std::fclose(f);
    return text;
}

bool IsDebugLine(const std::string& line)
{
    return StartsWith(line, vevido::DebugPrefix) || StartsWith(line, "openjpeg info: ");
}

std::string LastErrorLine(const std::string& text)
{
    std::string last;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Folded lines name no error of their own, as in Keep.
        if (!IsErrorLine(line) || vevido::LinesFolded(line) != 0) continue;
        // sizeof counts the prefix array's terminating nul, hence the - 1.
        if (StartsWith(line, vevido::ErrorPrefix)) line.erase(0, sizeof(vevido::ErrorPrefix) - 1);
        last = line;
    }
    return last;
}

std::string Counted(long long n, const std::string& thing)
{
    // The plural is always the word with "s" added.
    return vevido::CountedNoun(n, thing.c_str(), (thing + "s").c_str());
}

} // namespace host

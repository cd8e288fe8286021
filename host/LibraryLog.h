// The libraries' messages as the harness keeps them: standard output sent
// to a log file (the plug-in's own copy of the libraries writes there), the
// harness's own lines where standard output went before, and the last
// error the libraries wrote, for the words beside a failing code. Debug
// lines (the MXF library's and the JPEG 2000 library's information) are
// left out of the file unless asked for: hundreds of them on every run
// bury the one line that matters.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace host {

class LibraryLog {
public:
    LibraryLog() = default;
    // Closed.
    ~LibraryLog();
    LibraryLog(const LibraryLog&) = delete;
    LibraryLog& operator=(const LibraryLog&) = delete;

    // Sends standard output to the file at path, emptied, with the debug
    // lines when debugLines is set. False, with the reason in error, when
    // it cannot be written.
    bool Open(const std::string& path, std::string& error, bool debugLines = false);
    // The same into file, a descriptor open for writing of the empty file
    // at path, which the log takes (closed where it cannot be used).
    bool Open(int file, const std::string& path, std::string& error, bool debugLines = false);
    // Everything written so far in the file, which is closed; standard
    // output goes back where it went.
    void Close();
    // Where the harness's own lines go: standard output as it was before
    // Open (standard output itself until then).
    std::FILE* Summary() const { return Saved ? Saved : stdout; }
    // LastError looks only at what is written after this.
    void Mark();
    // The last error the libraries wrote since the mark (LastErrorLine),
    // kept whether or not the file could take it (a full disk); empty
    // when none.
    std::string LastError();
    // Everything the file took since the mark.
    std::string SinceMark();
    // What the libraries wrote so far in words, for the run's last line:
    // the file's path, then how many errors and warnings ("messages.log:
    // 1 warning"), or that there were none of them; and, where the file
    // could not take them all, the system's reason. A line counts by the
    // word before its first ": " (LastErrorLine's errors; "vevido Warning:
    // ", "openjpeg warning: "); other lines (the JPEG codec's trace of
    // libjpeg's calls to its error manager, "my_error_exit") are kept in
    // the file, not counted.
    std::string Tally(const std::string& shownPath);

private:
    // Everything written to standard output so far is in the file.
    void Settle();
    // The thread that takes standard output from the pipe, line by line.
    void Pump(int from);
    void Keep(const std::string& line);

    std::string Path;
    std::FILE* Saved = nullptr;
    int File = -1;
    bool DebugLines = false;
    std::thread Reader;
    std::mutex Lock;
    std::condition_variable Settled;
    unsigned long long Asked = 0, Seen = 0; // settling marks written and met
    bool Ended = false;                     // the reader has stopped
    long long Written = 0;                  // bytes in the file
    int WriteError = 0;                     // why the file first refused a line; 0 when it took every one
    unsigned long long Errors = 0, Warnings = 0; // the libraries' errors and warnings, those a tally left out too
    long long Marked = 0;
    std::string LastSaid; // the last error since the mark
};

// Whether the libraries wrote the line for debugging only: "vevido debug: "
// and "openjpeg info: " lines.
bool IsDebugLine(const std::string& line);

// The last error line of text, as the library wrote it but for the MXF
// library's own prefix: a line whose part before the first ": " ends in
// "error" or "ERROR" ("VEVIDO ERROR: ...", "openjpeg error: ..."); the
// plug-in logs the text of the refusal it answers with so. Empty when
// there is none.
std::string LastErrorLine(const std::string& text);

// "1 frame", "2 frames": the plural only past one.
std::string Counted(long long n, const std::string& thing);

} // namespace host

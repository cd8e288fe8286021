// The libraries' messages as the harness keeps them: standard output sent
// to a log file (the plug-in's own copy of the libraries writes there), the
// harness's own lines where standard output went before, and the last
// error the libraries wrote, for the words beside a failing code.
#pragma once

#include <cstdio>
#include <string>

namespace host {

class LibraryLog {
public:
    LibraryLog() = default;
    // Standard output goes back where it went.
    ~LibraryLog();
    LibraryLog(const LibraryLog&) = delete;
    LibraryLog& operator=(const LibraryLog&) = delete;

    // Sends standard output to the file at path, emptied. False, with the
    // reason in error, when it cannot be written.
    bool Open(const std::string& path, std::string& error);
    // Where the harness's own lines go: standard output as it was before
    // Open (standard output itself until then).
    std::FILE* Summary() const { return Saved ? Saved : stdout; }
    // LastError looks only at what is written after this.
    void Mark();
    // The last error the libraries wrote since the mark (LastErrorLine);
    // empty when none.
    std::string LastError() const;

private:
    std::string Path;
    std::FILE* Saved = nullptr;
    long long Marked = 0;
};

// The last error line of text, as the library wrote it but for the MXF
// library's own prefix: a line whose part before the first ": " ends in
// "error" or "ERROR" ("VEVIDO ERROR: ...", "openjpeg error: ..."). Empty
// when there is none.
std::string LastErrorLine(const std::string& text);

} // namespace host

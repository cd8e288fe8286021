// Byte streams the DPX library reads and writes through. The default
// implementations work on a C standard-library FILE; subclasses (in-memory
// files, for instance) override the data operations.
#pragma once

#include <cstddef>
#include <cstdio>

// Seek origins: 0 from the start, 1 from the current position, 2 from the end;
// any other code counts as 0.
class InStream {
public:
    enum Origin { kStart = 0, kCurrent = 1, kEnd = 2 };

    InStream() = default;
    // Does not close an open file: the owner calls close().
    virtual ~InStream() = default;
    InStream(const InStream&) = delete;
    InStream& operator=(const InStream&) = delete;

    // Closes any open file, then opens `path` for binary reading.
    virtual bool open(const char* path);
    virtual void close();
    virtual void rewind();
    // Returns the number of bytes read; 0 when no file is open.
    virtual size_t read(void* buf, size_t size);
    // Reads straight into the caller's final memory; goes through read() here.
    virtual size_t readDirect(void* buf, size_t size);
    // The next size bytes of the stream, from its position on, as memory
    // that stays as it is while the stream does, for the caller to read in
    // place (from several threads at once if it likes), the position moved
    // past them; null, nothing changed, where the stream has no such memory
    // (a file) or fewer bytes remain: its bytes go through read.
    virtual const void* view(size_t size);
    // True when no file is open or the end-of-file indicator is set.
    virtual bool endOfFile() const;
    // True when no file is open (nothing done) or the seek succeeded.
    virtual bool seek(long offset, int origin);

protected:
    FILE* fp = nullptr;
};

class OutStream {
public:
    enum Origin { kStart = 0, kCurrent = 1, kEnd = 2 };

    OutStream() = default;
    // Does not close an open file: the owner calls close().
    virtual ~OutStream() = default;
    OutStream(const OutStream&) = delete;
    OutStream& operator=(const OutStream&) = delete;

    // Closes any open file, then creates or truncates `path` for binary writing.
    virtual bool open(const char* path);
    virtual void close();
    // Returns the number of bytes written; 0 when no file is open.
    virtual size_t write(const void* buf, size_t size);
    // The next size bytes of the stream, from its position on, as memory
    // the caller fills in place (from several threads at once if it
    // likes), the position moved past them; null, nothing changed, where
    // the stream has no such memory (a file): its bytes go through write.
    virtual void* room(size_t size);
    virtual bool seek(long offset, int origin);
    virtual void flush();

protected:
    FILE* fp = nullptr;
};

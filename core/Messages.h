// The three diagnostic sinks of the MXF library.
//
// Each writes its prefix and then the formatted text to standard output;
// callers end every text with "\n". A text read from a file is always an
// argument ("%s"), never the format.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#if defined(__GNUC__)
#define VEVIDO_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VEVIDO_PRINTF(fmt, args)
#endif

namespace vevido {

void Debug(const char* fmt, ...) VEVIDO_PRINTF(1, 2);
void Warning(const char* fmt, ...) VEVIDO_PRINTF(1, 2);
void Error(const char* fmt, ...) VEVIDO_PRINTF(1, 2);
// The text alone, where the sinks write: for lines other libraries hand us
// with their own prefixes.
void Print(const char* fmt, ...) VEVIDO_PRINTF(1, 2);

// Where the sinks write. Standard output unless a writer is installed;
// the prefix and the text arrive as two separate writes, as they would
// on standard output.
typedef void (*MessageWriter)(const char* text, std::size_t length, void* context);

// Installs writer (nullptr restores standard output) and returns nothing:
// use MessageCapture in tests.
void SetMessageWriter(MessageWriter writer, void* context);

// Collects everything the sinks write while it lives (tests use it).
// Captures nest: the previous writer is restored on destruction.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    // Everything written so far.
    std::string Text() const;
    // Empties the collected text.
    void Clear();

private:
    static void Write(const char* text, std::size_t length, void* context);

    mutable std::mutex Lock;
    std::string Collected;
    MessageWriter PrevWriter;
    void* PrevContext;
};

} // namespace vevido

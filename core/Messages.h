// The three diagnostic sinks of the MXF library.
//
// Each writes its prefix and then the formatted text to standard output;
// callers end every text with "\n". A text read from a file is always an
// argument ("%s"), never the format.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#if defined(__GNUC__)
#define VEVIDO_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VEVIDO_PRINTF(fmt, args)
#endif

namespace vevido {

// What the sinks write before each text, and what a reader of their lines
// (a log's, a capture's) tells them apart by.
inline constexpr char DebugPrefix[] = "vevido debug: ";
inline constexpr char WarningPrefix[] = "vevido Warning: ";
inline constexpr char ErrorPrefix[] = "VEVIDO ERROR: ";

void Debug(const char* fmt, ...) VEVIDO_PRINTF(1, 2);
void Warning(const char* fmt, ...) VEVIDO_PRINTF(1, 2);
void Error(const char* fmt, ...) VEVIDO_PRINTF(1, 2);
// The text alone, where the sinks write: for lines other libraries hand us
// with their own prefixes.
void Print(const char* fmt, ...) VEVIDO_PRINTF(1, 2);
// A line on standard output itself, whatever writer is installed (a
// library callback's own trace); held as the sinks' lines are while a
// recording stands on this thread (MessageRecording).
void StandardOutputLine(const char* text);

// The word a count takes, the noun (or verb) of one or of many: one for 1
// alone ("1 sample", "3 samples"; "1 was", "0 were").
const char* NounFor(unsigned long long count, const char* one, const char* many);
// A count and its noun as a line says it: "1 sample", "3 samples".
std::string CountedNoun(long long count, const char* one, const char* many);
// Items as a line lists them: "A", "A and B", "A, B and C".
std::string ListedWords(const std::vector<std::string>& items);

// A text about one frame of a movie leads with its number: "Frame 3: ".
std::string FrameLead(long long frame);
// The frame a text (a sink's line without its prefix, an exception's
// words) leads with: FrameLead's, or "Frame 3 " as a line about the
// frame's elements begins ("Frame 3 ends without ..."). -1 for none.
long long LeadingFrame(const std::string& text);

// A library's words as a user reads them: printable text. Each byte of a
// control character, or of no UTF-8 character (a file's bytes the words
// carry), is written as "\x1b"; line ends and spaces at the end go.
std::string PrintableText(const std::string& said);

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

// The words of a line, its values aside: each number in it (a run of
// hex digits holding a decimal one, as "12", "0d01" or "060e2b34", or one
// after "0x") as "#". Lines of one format are of one kind only where their
// words are the same: a library's words a format carries ("%s") tell
// kinds apart, the numbers they give do not.
std::string LineWords(const std::string& text);

// The line (prefix aside) that stands for lines of one kind a tally left
// out, led by how many ("63,999 more warnings like "Frame 3 lacks sound"
// (the same words, other values) were left out"); first is the first line
// of the kind, said.
std::string FoldedLine(const char* prefix, unsigned long long more, const std::string& first);
// How many lines a line FoldedLine made stands for (its prefix, whatever
// it is, before the first ": "); 0 for any other line.
unsigned long long LinesFolded(const std::string& line);

// What a file's reading has said, so that a damaged file is not told line
// by line. While a MessageScope of the tally stands on a thread, a warning
// or error written there that the tally has written before is not written
// again, and of one kind (one format, the same words: LineWords) only the
// first Kept lines are: the others are counted, and said in one line per
// kind when the tally ends (FoldedLine). Debug lines, and the lines of
// other libraries (Print), pass as they are.
//
//   MessageTally Said;                 // lives as long as the file
//   { MessageScope Reading(Said); ... } // around each read
class MessageTally {
public:
    static const std::size_t Kept = 3;

    MessageTally();
    // Says what was held back.
    ~MessageTally();
    MessageTally(const MessageTally&) = delete;
    MessageTally& operator=(const MessageTally&) = delete;

    // Whether the line (prefix, format and text) is to be written, counting
    // it when not.
    bool Admit(const char* Prefix, const char* Format, const std::string& Text);

private:
    struct Held {
        const char* Prefix = "";
        std::string First;       // the first text written
        std::size_t Written = 0; // lines written
        unsigned long long More = 0; // lines held back
    };
    std::mutex Lock;
    std::map<std::string, std::size_t> Formats; // prefix, format and words: index in Kinds
    std::vector<Held> Kinds;                    // in the order first met
    std::unordered_set<std::size_t> Met;        // hashes of the lines met, prefix included
};

// Makes a tally count what is written on this thread while it lives. A
// scope opened where another stands on the thread joins that one's tally:
// the outermost counts (a plug-in's file record holds one tally for a
// whole import, around the input file's own).
class MessageScope {
public:
    explicit MessageScope(MessageTally& Tally);
    ~MessageScope();
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;

private:
    bool Outermost;
};

// What the sinks are told on one thread, held to be said later on another:
// the lines of a frame decoded ahead on a worker thread, said when the
// frame is delivered. Used by one thread at a time.
//
//   MessageRecord Said;
//   { MessageRecording Holding(Said); ... }  // on the worker: nothing written
//   Said.Replay();                            // later, on the caller's thread
class MessageRecord {
public:
    MessageRecord() {}
    MessageRecord(const MessageRecord&) = delete;
    MessageRecord& operator=(const MessageRecord&) = delete;

    // Says the lines held, in their order, as the sinks would have said
    // them here: a warning or an error through the tally that stood where
    // it was said (which must outlive the record), else through the one
    // standing here. Then holds none.
    void Replay();
    // Drops the lines held.
    void Clear() { Lines.clear(); }
    bool Empty() const { return Lines.empty(); }

    // Holds a line (the sinks call it while a recording stands); Tally: the
    // one counting it, null for none or not yet known. A null Prefix holds
    // a line of standard output (StandardOutputLine).
    void Hold(const char* Prefix, const char* Format, std::string Text, bool Counted, MessageTally* Tally);

private:
    struct Line {
        const char* Prefix;
        std::string Format;
        std::string Text;
        bool Counted;
        MessageTally* Tally;
    };
    std::vector<Line> Lines;
};

// Holds back in the record what the sinks are told on this thread while it
// lives: none of it is written. Recordings nest; the innermost holds.
class MessageRecording {
public:
    explicit MessageRecording(MessageRecord& Record);
    ~MessageRecording();
    MessageRecording(const MessageRecording&) = delete;
    MessageRecording& operator=(const MessageRecording&) = delete;

private:
    MessageRecord* Previous;
};

} // namespace vevido

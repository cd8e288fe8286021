#include "core/Messages.h"
#include "tests/support/Scratch.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vevido;

namespace {

// Runs f with standard output sent to a file and returns what it wrote.
template<class F>
std::string StdoutOf(F f)
{
    std::string Path = vevido::test::scratchPath("stdout_capture.txt");
    std::fflush(stdout);
    int Saved = dup(1);
    FILE* File = std::fopen(Path.c_str(), "w");
    dup2(fileno(File), 1);
    f();
    std::fflush(stdout);
    dup2(Saved, 1);
    close(Saved);
    std::fclose(File);
    std::ifstream In(Path);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

} // namespace

TEST(Messages, PrefixesAndTextOnStandardOutput)
{
    // The test main captures the sinks and takes them back when the test ends.
    SetMessageWriter(nullptr, nullptr);
    std::string Out = StdoutOf([] {
        Error("Pack %s is missing sub-item %s\n", "A", "B");
        Warning("odd %d\n", 5);
        Debug("Reading set at 0x%s\n", "00001234");
        Print("library error: %s", "its own text\n");
    });
    EXPECT_EQ(Out, "VEVIDO ERROR: Pack A is missing sub-item B\n"
                   "vevido Warning: odd 5\n"
                   "vevido debug: Reading set at 0x00001234\n"
                   "library error: its own text\n");
}

TEST(Messages, NoLineEndIsAdded)
{
    MessageCapture Capture;
    Debug("first");
    Error("second\n");
    EXPECT_EQ(Capture.Text(), "vevido debug: firstVEVIDO ERROR: second\n");
}

TEST(Messages, CaptureKeepsPrefixAndTextAsTwoWrites)
{
    struct Pieces {
        std::vector<std::string> Parts;
        static void Write(const char* Text, std::size_t Length, void* Context)
        {
            static_cast<Pieces*>(Context)->Parts.emplace_back(Text, Length);
        }
    } Collected;
    SetMessageWriter(&Pieces::Write, &Collected);
    Warning("Extra bytes found parsing buffer for %s in MDObject::ReadValue()\n", "X");
    SetMessageWriter(nullptr, nullptr);
    ASSERT_EQ(Collected.Parts.size(), 2u);
    EXPECT_EQ(Collected.Parts[0], "vevido Warning: ");
    EXPECT_EQ(Collected.Parts[1], "Extra bytes found parsing buffer for X in MDObject::ReadValue()\n");
}

TEST(Messages, CapturesNestAndRestore)
{
    MessageCapture Outer;
    {
        MessageCapture Inner;
        Error("inner\n");
        EXPECT_EQ(Inner.Text(), "VEVIDO ERROR: inner\n");
    }
    Error("outer\n");
    EXPECT_EQ(Outer.Text(), "VEVIDO ERROR: outer\n");

    Outer.Clear();
    EXPECT_EQ(Outer.Text(), "");
}

TEST(Messages, TextFromAFileIsAnArgument)
{
    // A name holding conversion characters prints as it stands.
    MessageCapture Capture;
    std::string Name = "%s%n%x";
    Error("Unknown class %s\n", Name.c_str());
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Unknown class %s%n%x\n");
}

// A tally holds back what a file's reading has said before: each line
// once, and of one format the first three; the rest are counted and said
// in one line per format, with the first line of the format, when the
// tally ends. Debug lines and lines handed through pass as they are, and
// so does everything written while no scope stands.
TEST(Messages, ATallySaysEachLineOnceAndAFewOfAKind)
{
    MessageCapture Capture;
    {
        MessageTally Said;
        {
            MessageScope Reading(Said);
            for (int Round = 0; Round < 2; ++Round)
                for (int Entry = 0; Entry < 1500; ++Entry) Error("No pack at 0x%04x\n", Entry);
            Warning("No pack at 0x%04x\n", 7);
            Warning("Frame %d lacks sound\n", 2);
            Warning("Frame %d lacks sound\n", 2);
            Debug("Entry %d\n", 1);
            Debug("Entry %d\n", 1);
            Print("library error: %s\n", "its own");
            Print("library error: %s\n", "its own");
        }
        Error("No pack at 0x%04x\n", 9);
        {
            // Another scope of the same tally: what it said stays said.
            MessageScope Again(Said);
            Warning("Frame %d lacks sound\n", 2);
            Error("No pack at 0x%04x\n", 0);
            Error("No pack at 0x%04x\n", 1500);
        }
        EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: No pack at 0x0000\n"
                                  "VEVIDO ERROR: No pack at 0x0001\n"
                                  "VEVIDO ERROR: No pack at 0x0002\n"
                                  "vevido Warning: No pack at 0x0007\n"
                                  "vevido Warning: Frame 2 lacks sound\n"
                                  "vevido debug: Entry 1\n"
                                  "vevido debug: Entry 1\n"
                                  "library error: its own\n"
                                  "library error: its own\n"
                                  "VEVIDO ERROR: No pack at 0x0009\n");
        Capture.Clear();
    }
    EXPECT_EQ(
        Capture.Text(),
        "VEVIDO ERROR: 1,498 more errors like \"No pack at 0x0000\" (the same words, other values) were left out\n");
}

// Lines of one format are of one kind only where their words are the
// same: a library's words the format carries tell kinds apart, the numbers
// in them do not. libjpeg's "premature end of data segment" of frames 4
// and 6 were counted as two more like frame 1's "7 extraneous bytes
// before marker 0xd9".
TEST(Messages, ATallyFoldsOnlyLinesOfTheSameWords)
{
    MessageCapture Capture;
    {
        MessageTally Said;
        MessageScope Reading(Said);
        const std::pair<int, const char*> Lines[] = {
            {1, "7 extraneous bytes before marker 0xd9"},  {4, "premature end of data segment"},
            {6, "premature end of data segment"},          {8, "2 extraneous bytes before marker 0xd3"},
            {9, "12 extraneous bytes before marker 0xda"}, {10, "1 extraneous bytes before marker 0xd9"},
            {11, "3 extraneous bytes before marker 0xc4"},
        };
        for (const auto& L : Lines) Warning("Frame %d: Corrupt JPEG data: %s\n", L.first, L.second);
        EXPECT_EQ(Capture.Text(), "vevido Warning: Frame 1: Corrupt JPEG data: 7 extraneous bytes before marker 0xd9\n"
                                  "vevido Warning: Frame 4: Corrupt JPEG data: premature end of data segment\n"
                                  "vevido Warning: Frame 6: Corrupt JPEG data: premature end of data segment\n"
                                  "vevido Warning: Frame 8: Corrupt JPEG data: 2 extraneous bytes before marker 0xd3\n"
                                  "vevido Warning: Frame 9: Corrupt JPEG data: 12 extraneous bytes before marker "
                                  "0xda\n");
        Capture.Clear();
    }
    EXPECT_EQ(Capture.Text(), "vevido Warning: 2 more warnings like \"Frame 1: Corrupt JPEG data: 7 extraneous bytes "
                              "before marker 0xd9\" (the same words, other values) were left out\n");
}

// A line's words, its numbers aside: decimal runs, hex runs that hold a
// decimal digit, and hex after "0x", each as "#"; words that happen to be
// hex letters alone, and words holding other letters, stay.
TEST(Messages, LineWordsSetNumbersAside)
{
    const std::pair<const char*, const char*> Cases[] = {
        {"Frame 12: 7 extraneous bytes before marker 0xd9", "Frame #: # extraneous bytes before marker #"},
        {"at 0x0000cc14 of 1,234 bytes (-1.5)", "at # of #,# bytes (-#.#)"},
        {"key 060e2b34.0101.0d01 in a bad face", "key #.#.# in a bad face"},
        {"JPEG 2000 in mp3 and 0xZZ, 3rd", "JPEG # in mp3 and 0xZZ, 3rd"},
        {"", ""},
    };
    for (const auto& c : Cases) EXPECT_EQ(LineWords(c.first), c.second) << c.first;
}

// The line a tally says for lines it left out is read back as the count it
// stands for, whatever its prefix; any other line stands for none.
TEST(Messages, AFoldedLineCountsTheLinesItStandsFor)
{
    EXPECT_EQ(FoldedLine(WarningPrefix, 1, "Frame 0 lacks sound\n"),
              "1 more warning like \"Frame 0 lacks sound\" (the same words, other values) was left out");
    EXPECT_EQ(FoldedLine(ErrorPrefix, 63999, "No pack"),
              "63,999 more errors like \"No pack\" (the same words, other values) were left out");
    for (const unsigned long long More : {1ULL, 2ULL, 1234ULL, 4000000000ULL})
        for (const char* Prefix : {WarningPrefix, ErrorPrefix}) {
            const std::string Line = Prefix + FoldedLine(Prefix, More, "Frame 3: a \"quoted\" word");
            EXPECT_EQ(LinesFolded(Line), More) << Line;
            EXPECT_EQ(LinesFolded(Line + "\n"), More) << Line;
        }
    for (const char* Other :
         {"vevido Warning: 7 more frames", "vevido Warning: odd", "no colon",
          "vevido Warning: 0 more warnings like \"a\" (the same words, other values) were left out",
          "vevido Warning: ,5 more warnings like \"a\" (the same words, other values) were left out",
          "vevido Warning: 2 more warnings like \"a\" (the same words, other values) was left out",
          "vevido Warning: 2 more warnings like \"a\""})
        EXPECT_EQ(LinesFolded(Other), 0u) << Other;
}

// A scope opened where another stands joins its tally, so the outermost
// counts: a plug-in's record around the input file's own. Each thread has
// its own scope.
TEST(Messages, TheOutermostScopeCounts)
{
    MessageCapture Capture;
    {
        MessageTally Import;
        MessageTally File;
        {
            MessageScope Outer(Import);
            {
                MessageScope Inner(File);
                for (int Frame = 0; Frame < 5; ++Frame) Warning("Frame %d lacks sound\n", Frame);
            }
            Warning("Frame %d lacks sound\n", 1);
            std::thread Other([] { Warning("Frame %d lacks sound\n", 1); });
            Other.join();
        }
        EXPECT_EQ(Capture.Text(), "vevido Warning: Frame 0 lacks sound\n"
                                  "vevido Warning: Frame 1 lacks sound\n"
                                  "vevido Warning: Frame 2 lacks sound\n"
                                  "vevido Warning: Frame 1 lacks sound\n");
        Capture.Clear();
    }
    EXPECT_EQ(Capture.Text(),
              "vevido Warning: 2 more warnings like \"Frame 0 lacks sound\" (the same words, other values) were "
              "left out\n")
        << "the file's own tally held nothing back";
}

// What a thread is told while a recording stands there is held, not
// written, and said by Replay where it is called, in its order, as the
// sinks would have said it: a warning or an error through the tally that
// stood where it was said, else the one standing where it is replayed.
// Other threads write as before; recordings nest, the innermost holding.
TEST(Messages, ARecordHoldsWhatAThreadIsToldUntilReplayed)
{
    MessageCapture Capture;
    MessageTally Reading;
    MessageRecord Decoded;
    MessageRecord Read;
    std::thread Worker([&] {
        MessageRecording Holding(Decoded);
        Warning("Frame %d decoded\n", 1);
        Debug("rows %d\n", 2);
        Print("library info: %s", "its own\n");
        {
            MessageRecording Inner(Read);
            Error("Frame %d is short\n", 1);
        }
        Warning("Frame %d decoded\n", 1);
    });
    Worker.join();
    {
        MessageScope Here(Reading);
        MessageRecording Holding(Read);
        Warning("Frame %d lacks sound\n", 4);
    }
    Warning("Frame %d lacks sound\n", 5);
    EXPECT_EQ(Capture.Text(), "vevido Warning: Frame 5 lacks sound\n");
    EXPECT_FALSE(Decoded.Empty());

    Capture.Clear();
    {
        // Replayed where a scope of the tally stands: it counts the
        // decoded lines too, and the line held twice is said once.
        MessageScope Here(Reading);
        Decoded.Replay();
        Warning("Frame %d decoded\n", 1);
    }
    EXPECT_TRUE(Decoded.Empty());
    // The line read where the tally stood is counted by it, wherever it
    // is replayed.
    Read.Replay();
    Read.Replay();
    EXPECT_EQ(Capture.Text(), "vevido Warning: Frame 1 decoded\n"
                              "vevido debug: rows 2\n"
                              "library info: its own\n"
                              "VEVIDO ERROR: Frame 1 is short\n"
                              "vevido Warning: Frame 4 lacks sound\n");

    // Held again where the tally stood, which has said it: not again.
    Capture.Clear();
    MessageRecord Again;
    {
        MessageScope Here(Reading);
        MessageRecording Holding(Again);
        Warning("Frame %d lacks sound\n", 4);
        Warning("Frame %d lacks sound\n", 6);
    }
    MessageRecord Dropped;
    {
        MessageRecording Holding(Dropped);
        Warning("Frame %d lacks sound\n", 7);
    }
    Dropped.Clear();
    Dropped.Replay();
    Again.Replay();
    EXPECT_EQ(Capture.Text(), "vevido Warning: Frame 6 lacks sound\n");
}

// The lead of a text about one frame, and what a reader of the lines takes
// it to name: FrameLead's lead, or the number and a space of a line about
// the frame's elements; nothing else.
TEST(Messages, FrameLeadsMadeAndTakenApart)
{
    EXPECT_EQ(FrameLead(3), "Frame 3: ");
    EXPECT_EQ(FrameLead(2147483648LL), "Frame 2147483648: ");
    const std::pair<std::string, long long> Cases[] = {
        {FrameLead(0) + "Problem reading PNG file", 0},
        {FrameLead(12) + "its sound element", 12},
        {"Frame 7 ends without its element of track 3", 7},
        {"Frame 12345678901: no item starts", 12345678901LL},
        {"Frame 3's index entry", -1},
        {"Frame 3:no space", -1},
        {"Frame 3", -1},
        {"Frame : no number", -1},
        {"Frame -1: below", -1},
        {"Frame 1234567890123456789012: too long", -1},
        {"frame 3: lower case", -1},
        {"The movie file ends at byte 10", -1},
        {"", -1},
    };
    for (const auto& c : Cases) EXPECT_EQ(LeadingFrame(c.first), c.second) << c.first;
}

// Counts and lists as every line words them: one noun for one, commas
// between items but the last two, which "and" joins.
TEST(Messages, CountsAndListsWorded)
{
    EXPECT_EQ(CountedNoun(1, "frame", "frames"), "1 frame");
    EXPECT_EQ(CountedNoun(0, "frame", "frames"), "0 frames");
    EXPECT_EQ(CountedNoun(-1, "entry", "entries"), "-1 entries");
    const std::pair<std::vector<std::string>, std::string> Lists[] = {
        {{}, ""},
        {{"A"}, "A"},
        {{"A", "B"}, "A and B"},
        {{"A", "B", "C"}, "A, B and C"},
        {{"1", "2 to 4", "6", "3 more frames"}, "1, 2 to 4, 6 and 3 more frames"},
    };
    for (const auto& l : Lists) EXPECT_EQ(ListedWords(l.first), l.second);
}

// A library's words as a user reads them: printable UTF-8 kept as it is,
// every byte of a control character or of no character shown by its
// value, line ends at the end dropped; made printable once, they stay so.
TEST(Messages, LibraryWordsMadePrintable)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"Pixel type of \"B\" image channel is invalid.", "Pixel type of \"B\" image channel is invalid."},
        {"line ends go\n", "line ends go"},
        {"so do these \r\n \n", "so do these"},
        {"inside\nkept", "inside\\x0akept"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x01\x1b[31mred\x7f", "\\x01\\x1b[31mred\\x7f"},
        {"tab\there", "tab\\x09here"},
        // UTF-8: two, three and four bytes, kept.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9e", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9e"},
        // No character: a lone lead or continuation byte, a cut sequence,
        // overlong forms, a surrogate, past U+10FFFF, bytes never used.
        {"\xc3", "\\xc3"},
        {"\xa9z", "\\xa9z"},
        // A lead byte followed by a plain one, or by another lead: the
        // plain byte is a character of its own.
        {"caf\xc3z", "caf\\xc3z"},
        {"\xc3 au lait", "\\xc3 au lait"},
        {"\xe2\x82z", "\\xe2\\x82z"},
        {"\xf0\x9f\x8e!", "\\xf0\\x9f\\x8e!"},
        {"\xc3\xc3\xa9", "\\xc3\xc3\xa9"},
        {"\xe2\x82", "\\xe2\\x82"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xf8\xff", "\\xf8\\xff"},
        // The second set of control characters, U+0080 to U+009F.
        {"\xc2\x85", "\\xc2\\x85"},
        {"\xc2\xa0", "\xc2\xa0"},
        {"", ""},
    };
    for (const auto& c : Cases) {
        EXPECT_EQ(PrintableText(c.first), c.second) << c.second;
        EXPECT_EQ(PrintableText(PrintableText(c.first)), c.second) << c.second;
    }
}

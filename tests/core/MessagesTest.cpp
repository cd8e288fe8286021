#include "core/Messages.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vevido;

namespace {

// Runs f with standard output sent to a file and returns what it wrote.
template<class F>
std::string StdoutOf(F f)
{
    std::string Path = std::string(VYR_TEST_TMP_DIR) + "/stdout_capture.txt";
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

// The main of every test executable (vyr_test links it). The MXF library's
// message sinks are captured while each test runs and printed after its
// failure report only when the test fails, so a passing run prints nothing
// and a failing one shows what the library said about it. Messages of a
// suite's set-up are printed when the set-up fails.
//
// A test that asserts on messages keeps its own MessageCapture: captures
// nest. One that installs a writer of its own (SetMessageWriter) gets the
// listener's capture back when it ends.
//
// VYR_TEST_MESSAGES=1 leaves the sinks on standard output, as the library
// writes them: for a run that crashes before the listener can print.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/Messages.h"

namespace {

void Print(const char* Title, const std::string& Text)
{
    if (Text.empty()) return;
    std::printf("%s\n%s%s", Title, Text.c_str(), Text.back() == '\n' ? "" : "\n");
    std::fflush(stdout);
}

class MessageListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const ::testing::UnitTest&) override { Outside.reset(new vevido::MessageCapture); }
    void OnTestSuiteStart(const ::testing::TestSuite&) override { Outside->Clear(); }
    void OnTestStart(const ::testing::TestInfo&) override { Test.reset(new vevido::MessageCapture); }
    void OnTestEnd(const ::testing::TestInfo& Info) override
    {
        if (Info.result()->Failed())
            Print(("Messages of " + std::string(Info.test_suite_name()) + "." + Info.name() + ":").c_str(),
                  Test->Text());
        Test.reset();
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& Suite) override
    {
        if (Suite.ad_hoc_test_result().Failed())
            Print(("Messages of " + std::string(Suite.name()) + " outside its tests:").c_str(), Outside->Text());
        Outside->Clear();
    }
    void OnTestProgramEnd(const ::testing::UnitTest& Unit) override
    {
        if (Unit.ad_hoc_test_result().Failed()) Print("Messages outside the test suites:", Outside->Text());
        Outside.reset();
    }

private:
    std::unique_ptr<vevido::MessageCapture> Outside; // suite set-up and tear-down, environments
    std::unique_ptr<vevido::MessageCapture> Test;
};

bool ShowMessages()
{
    const char* Value = std::getenv("VYR_TEST_MESSAGES");
    return Value && std::strcmp(Value, "1") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!ShowMessages()) ::testing::UnitTest::GetInstance()->listeners().Append(new MessageListener);
    return RUN_ALL_TESTS();
}

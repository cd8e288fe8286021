// The frame of every callback: suite cache, guarded section, clean-up and
// the boundary to the host, over the harness host's suites.
#include <new>
#include <stdexcept>

#include "../host/HostFixture.h"
#include "core/Exceptions.h"
#include "core/Messages.h"
#include "plugin/CallFrame.h"

namespace {

using namespace plugin;
using hosttest::HostTest;

// Assigning zero to an ErrThrower passes silently, while any non-zero code throws the thrower
// itself; the caught copy carries the code and the fixed text "AE Error".
TEST(ErrThrower, ThrowsOnlyForHostErrors)
{
    ErrThrower Err;
    EXPECT_NO_THROW(Err = 0);
    try {
        Err = 7;
        FAIL() << "a non-zero result leaves";
    } catch (const ErrThrower& E) {
        EXPECT_EQ(E.Error(), 7);
        EXPECT_STREQ(E.what(), "AE Error");
    }
    // The thrower keeps the last assigned code even after throwing it, so a caller can still read
    // it once the exception is caught.
    EXPECT_EQ(Err.Error(), 7);
}

class SuiteHandlerTest : public HostTest {};

// Suites are fetched lazily, one acquisition per suite however often it is asked for, and all are
// released when the handler goes out of scope.
TEST_F(SuiteHandlerTest, AcquiresOnFirstUseAndReleasesOutBeforeIn)
{
    {
        // Construction alone acquires nothing; only the accessor calls below reach the host.
        SuiteHandler Suites(H->Basic()->Suites);
        EXPECT_TRUE(H->SuiteLog().empty()) << "nothing is acquired before it is used";
        const platform::IOInSuite5* In = Suites.IOInSuite5();
        // The second call returns the cached pointer, which the acquisition count of 1 checked
        // below confirms.
        EXPECT_EQ(Suites.IOInSuite5(), In);
        Suites.MemorySuite1();
        Suites.IOOutSuite7();
        Suites.RegisterSuite6();
        Suites.WorldSuite2();
        EXPECT_EQ(H->Count(platform::IOInSuiteName).Acquired, 1) << "cached after the first use";
    }
    // Acquisitions follow the order of first use, but releases do not: IO Out, Register and World
    // are released before IO In and Memory, and this order is pinned here.
    std::vector<std::string> Expected = {
        "+AEGP IO In Suite", "+AEGP Memory Suite", "+AEGP IO Out Suite", "+AEGP Register Suite", "+PF World Suite",
        "-AEGP IO Out Suite", "-AEGP Register Suite", "-PF World Suite", "-AEGP IO In Suite", "-AEGP Memory Suite"};
    EXPECT_EQ(H->SuiteLog(), Expected);
}

TEST_F(SuiteHandlerTest, RefusalsRaiseTheInteger516)
{
    // A null suites pointer throws at construction, before any suite is asked for.
    EXPECT_THROW(SuiteHandler Suites(nullptr), HostLong);
    H->RefuseSuite(platform::MemorySuiteName);
    SuiteHandler Suites(H->Basic()->Suites);
    try {
        Suites.MemorySuite1();
        FAIL() << "a refused suite raises";
    } catch (HostLong Code) {
        EXPECT_EQ(Code, ResultSuiteUnavailable);
    }
    // A refused suite is never counted as acquired, so there is nothing to release for it.
    EXPECT_EQ(H->Count(platform::MemorySuiteName).Acquired, 0);
}

// Spot-checks the static name and version table by index, so inserting or reordering entries
// breaks these indices.
TEST(SuiteHandler, KnowsItsFortyFourSuites)
{
    EXPECT_STREQ(SuiteHandler::Suites[0].Name, "AEGP Register Suite");
    EXPECT_STREQ(SuiteHandler::Suites[10].Name, "PF iterate16 Suite");
    EXPECT_STREQ(SuiteHandler::Suites[30].Name, "AEGP Memory Suite");
    EXPECT_EQ(SuiteHandler::Suites[18].Version, 15);
    EXPECT_STREQ(SuiteHandler::Suites[43].Name, "PF Effect Custom UI Overlay Theme Suite");
}

// What a guarded section does, and the code it should give.
enum class Action {
    Succeed,
    Return9996,
    HostError7,
    RefusedSuite,
    IoFailure,
    ArgFailure,
    OutOfMemory,
    LibraryWords,
    ThrowsInt
};

// Codes selects the fallback set of one callback; Expected is what RunGuarded must return under
// that set.
struct FrameCase {
    const char* Name;
    Fallbacks Codes;
    Action What;
    HostError Expected;
    const char* Logged; // the error sink's words: the host hears only the code
};

class FrameCodes : public HostTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameCodes, GuardedSectionGivesItsCode)
{
    const FrameCase& c = GetParam();
    if (c.What == Action::RefusedSuite) H->RefuseSuite(platform::IOInSuiteName);
    // Member 0 of the memory suite is made to fail with 7 in every case; only HostError7 calls
    // NewHandle, where Err = 7 throws out of the lambda before its return 0.
    H->FailMember(platform::MemorySuiteName, 0, 7);
    int Cleanups = 0;
    vevido::MessageCapture Messages;
    HostError Result = RunGuarded(
        H->Basic(), c.Codes,
        [&](SuiteHandler& Suites, ErrThrower& Err) -> HostError {
            // The World suite is acquired before any failure, so the release count checked at the
            // end shows that the handler releases its suites on the throwing paths too.
            Suites.WorldSuite2();   // held across the failure, released all the same
            switch (c.What) {
            case Action::Succeed: return 0;
            case Action::Return9996: return ResultNoOutputPath;
            case Action::HostError7: {
                platform::MemHandle Handle = nullptr;
                Err = Suites.MemorySuite1()->NewHandle(H->Plugin(), "x", 64, 1, &Handle);
                return 0;
            }
            case Action::RefusedSuite: Suites.IOInSuite5(); return 0;
            case Action::IoFailure: throw QelMxf::IoExc("write failed");
            case Action::ArgFailure: throw QelMxf::ArgExc("bad");
            case Action::OutOfMemory: throw std::bad_alloc();
            // A library's exception, its words holding a file's bytes.
            case Action::LibraryWords: throw std::runtime_error("channel \"\x01\xff\" is invalid\n");
            case Action::ThrowsInt: throw 3;
            }
            return 0;
        },
        [&](SuiteHandler&) { ++Cleanups; });
    EXPECT_EQ(Result, c.Expected);
    EXPECT_EQ(Messages.Text(), c.Logged);
    EXPECT_EQ(Cleanups, 1) << "clean-up runs on both paths";
    EXPECT_EQ(H->Count(platform::WorldSuiteName).Released, 1);
}

// The fallbacks decide the codes. A host error passes through under General and Add, but End turns
// it into 9997. A refused suite gives 9997, 9988 or 9995 under General, Dispose or Start. IoExc
// gives 9994 under Add and 9988 under Dispose. Only library exceptions are logged; host errors,
// refusals and a thrown int leave the log empty.
INSTANTIATE_TEST_SUITE_P(Codes, FrameCodes,
    ::testing::Values(
        FrameCase{"success", GeneralFallbacks, Action::Succeed, 0, ""},
        FrameCase{"result_without_exception", StartFallbacks, Action::Return9996, 9996, ""},
        FrameCase{"host_error_passes_through", GeneralFallbacks, Action::HostError7, 7, ""},
        FrameCase{"host_error_in_add_frame", AddFallbacks, Action::HostError7, 7, ""},
        FrameCase{"host_error_in_end_adding", EndFallbacks, Action::HostError7, 9997, ""},
        FrameCase{"refused_suite_general", GeneralFallbacks, Action::RefusedSuite, 9997, ""},
        FrameCase{"refused_suite_dispose", DisposeFallbacks, Action::RefusedSuite, 9988, ""},
        FrameCase{"refused_suite_start", StartFallbacks, Action::RefusedSuite, 9995, ""},
        FrameCase{"io_general", GeneralFallbacks, Action::IoFailure, 9997, "VEVIDO ERROR: write failed\n"},
        FrameCase{"io_add", AddFallbacks, Action::IoFailure, 9994, "VEVIDO ERROR: write failed\n"},
        FrameCase{"other_add", AddFallbacks, Action::ArgFailure, 9988, "VEVIDO ERROR: bad\n"},
        FrameCase{"io_dispose", DisposeFallbacks, Action::IoFailure, 9988, "VEVIDO ERROR: write failed\n"},
        FrameCase{"io_end", EndFallbacks, Action::IoFailure, 9997, "VEVIDO ERROR: write failed\n"},
        FrameCase{"out_of_memory", GeneralFallbacks, Action::OutOfMemory, 9997, "VEVIDO ERROR: std::bad_alloc\n"},
        // Logged printable, on one line.
        FrameCase{"library_words", GeneralFallbacks, Action::LibraryWords, 9997,
                  "VEVIDO ERROR: channel \"\\x01\\xff\" is invalid\n"},
        FrameCase{"foreign_exception", StartFallbacks, Action::ThrowsInt, 9995, ""}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.Name); });

class FrameBoundary : public HostTest {};

TEST_F(FrameBoundary, NoSuiteCacheGives516)
{
    // A copy of the host's basic data with only the suites pointer cleared, so the fixture's own
    // data stays intact.
    platform::BasicData NoSuites = *H->Basic();
    NoSuites.Suites = nullptr;
    bool Ran = false;
    EXPECT_EQ(RunGuarded(&NoSuites, GeneralFallbacks, [&](SuiteHandler&, ErrThrower&) { Ran = true; return 0; }),
              ResultSuiteUnavailable);
    // Without suites the guarded section never runs, and a null basic-data pointer gives the same
    // 516.
    EXPECT_FALSE(Ran);
    EXPECT_EQ(RunGuarded(nullptr, AddFallbacks, [&](SuiteHandler&, ErrThrower&) { return 0; }),
              ResultSuiteUnavailable);
}

TEST_F(FrameBoundary, CleanUpFailuresKeepTheGuardedCode)
{
    // The Memory suite is refused, so the clean-up's call to MemorySuite1 raises 516 in every case
    // below.
    H->RefuseSuite(platform::MemorySuiteName);
    auto UnlockInCleanUp = [](SuiteHandler& Suites) { Suites.MemorySuite1(); };
    // Nothing chosen yet: the refusal outside the guarded section gives 516.
    EXPECT_EQ(RunGuarded(H->Basic(), GeneralFallbacks, [](SuiteHandler&, ErrThrower&) { return 0; }, UnlockInCleanUp),
              ResultSuiteUnavailable);
    // A code the guarded section chose stays.
    EXPECT_EQ(RunGuarded(H->Basic(), AddFallbacks,
                         [](SuiteHandler&, ErrThrower&) -> HostError { throw QelMxf::IoExc("disk full"); },
                         UnlockInCleanUp),
              ResultIoFailed);
    EXPECT_EQ(RunGuarded(H->Basic(), StartFallbacks, [](SuiteHandler&, ErrThrower&) { return ResultNoOutputPath; },
                         UnlockInCleanUp),
              ResultNoOutputPath);
    // Any other exception in the clean-up gives 9997.
    EXPECT_EQ(RunGuarded(H->Basic(), AddFallbacks, [](SuiteHandler&, ErrThrower&) { return 0; },
                         [](SuiteHandler&) { throw std::runtime_error("clean-up"); }),
              ResultFailed);
}

// RunUnguarded returns the lambda's code, 516 for a suite refusal and an ErrThrower's own code.
// Every other exception becomes 9997, including a thrown string literal.
TEST(FrameUnguarded, NothingButACodeReachesTheHost)
{
    EXPECT_EQ(RunUnguarded([]() { return 5; }), 5);
    EXPECT_EQ(RunUnguarded([]() -> HostError { ThrowSuiteUnavailable(); }), 516);
    EXPECT_EQ(RunUnguarded([]() -> HostError { throw QelMxf::NullExc("none"); }), 9997);
    EXPECT_EQ(RunUnguarded([]() -> HostError { throw ErrThrower(12); }), 12);
    EXPECT_EQ(RunUnguarded([]() -> HostError { throw "text"; }), 9997);
}

} // namespace

// vyr_roundtrip's options as a user gives them: each that takes a value as
// "--name value" or "--name=value" alike, -h as --help, and what was wrong
// in words ("--codec=PNG" was an unknown option, and -h a plug-in).
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/TripOptions.h"

namespace {

struct Parsed {
    bool Ok = false;
    roundtrip::Options O;
    std::string Error;
};

// The arguments parsed as vyr_roundtrip's, the plug-in first unless told.
Parsed ParseLine(std::vector<std::string> Arguments, bool Plugin = true)
{
    Arguments.insert(Arguments.begin(), "vyr_roundtrip");
    if (Plugin) Arguments.insert(Arguments.begin() + 1, "vyr.so");
    std::vector<char*> Argv;
    for (std::string& Argument : Arguments) Argv.push_back(Argument.data());
    Parsed P;
    P.Ok = roundtrip::Parse(static_cast<int>(Argv.size()), Argv.data(), P.O, P.Error);
    return P;
}

// Every choice the options hold, in one line.
std::string Chosen(const roundtrip::Options& O)
{
    std::string Pngs;
    for (const int n : O.Pngs) Pngs += std::to_string(n) + ",";
    const host::TestMovie& M = O.Movie;
    return std::string("codec ") + O.Codec->Name + ", depth " + O.Depth->Name + ", lossless " +
           std::to_string(O.Lossless) + ", quality " + std::to_string(O.Quality) + ", threads " +
           std::to_string(O.Threads) + ", host depth " + std::to_string(O.HostDepth) + ", " + std::to_string(M.Width) +
           "x" + std::to_string(M.Height) + ", frames " + std::to_string(M.Frames) + ", rate " +
           std::to_string(M.FrameRate) + ", depth " + std::to_string(M.Depth) + ", sample size " +
           std::to_string(M.SampleSize) + ", out " + O.Out + ", import " + O.Import + ", png " + Pngs + ", debug log " +
           std::to_string(O.DebugLog) + ", check " + std::to_string(O.CheckUsage);
}

TEST(TripOptions, AValueFollowsItsOptionOrItsEquals)
{
    struct Case {
        std::vector<std::string> Joined, Spaced;
    };
    const Case Cases[] = {
        {{"--codec=PNG"}, {"--codec", "PNG"}},
        {{"--codec=JPEG 2000"}, {"--codec", "JPEG 2000"}},
        {{"--depth=16f", "--quality=60"}, {"--depth", "16f", "--quality", "60"}},
        {{"--host-depth=48", "--threads=3"}, {"--host-depth", "48", "--threads", "3"}},
        {{"--size=32x16", "--frames=4", "--rate=12.5"}, {"--size", "32x16", "--frames", "4", "--rate", "12.5"}},
        {{"--sample-size=4", "--png=0,5"}, {"--sample-size", "4", "--png", "0,5"}},
        // Only the first "=" ends the name.
        {{"--out=a=b"}, {"--out", "a=b"}},
        {{"--import=movie.mxf", "--out=x", "--debug-log"}, {"--import", "movie.mxf", "--out", "x", "--debug-log"}},
    };
    const std::string Defaults = Chosen(ParseLine({}).O);
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Joined.front());
        const Parsed Joined = ParseLine(c.Joined), Spaced = ParseLine(c.Spaced);
        ASSERT_TRUE(Joined.Ok) << Joined.Error;
        ASSERT_TRUE(Spaced.Ok) << Spaced.Error;
        EXPECT_EQ(Chosen(Joined.O), Chosen(Spaced.O));
        EXPECT_NE(Chosen(Joined.O), Defaults);
    }
}

// The files' paths join the folder and their names with one "/", however
// the folder was given.
TEST(TripOptions, TheOutputFolderWithoutItsTrailingSlashes)
{
    const std::pair<const char*, const char*> Cases[] = {{"d", "d"}, {"d/", "d"}, {"a/b//", "a/b"}, {"/", "/"}};
    for (const auto& c : Cases) {
        const Parsed P = ParseLine({"--out", c.first});
        ASSERT_TRUE(P.Ok) << P.Error;
        EXPECT_EQ(P.O.Out, c.second) << c.first;
    }
}

TEST(TripOptions, WhatWasWrongInWords)
{
    struct Case {
        std::vector<std::string> Arguments;
        const char* Error;
    };
    const Case Cases[] = {
        {{"--codec=Nonsense"}, "--codec is one of the codecs listed, not \"Nonsense\""},
        {{"--depth", "9"}, "--depth is auto, 8, 10, 12, 16, 16f or 32f, not \"9\""},
        {{"--bogus=3"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        // A value after "=" is given, though empty: each option says what
        // it lacks, as it does for an empty argument.
        {{"--frames="}, "--frames is 1 to 100000"},
        {{"--out="}, "--out needs a folder"},
        {{"--import="}, "--import needs a file"},
        {{"--frames"}, "--frames needs a value"},
        {{"--lossless=yes"}, "--lossless takes no value"},
        {{"--debug-log=1"}, "--debug-log takes no value"},
        {{"--check-usage=no"}, "--check-usage takes no value"},
        // The name of two words unquoted, in the form it was given.
        {{"--codec=JPEG", "2000"}, "unknown option 2000; a codec name with a space is quoted: --codec=\"JPEG 2000\""},
        {{"--codec", "jpeg", "2000"},
         "unknown option 2000; a codec name with a space is quoted: --codec \"JPEG 2000\""},
        {{"--codec=PNG", "2000"}, "unknown option 2000"},
        {{"--codec=JPEG", "--out=x", "2000"}, "unknown option 2000"},
        {{"--import=x", "--codec=PNG"},
         "--codec is for the round trip; --import takes --out, --png and --debug-log only"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Arguments.front());
        const Parsed P = ParseLine(c.Arguments);
        EXPECT_FALSE(P.Ok);
        EXPECT_EQ(P.Error, c.Error);
    }
    // Nothing given: what is missing, where the usage alone was given.
    const Parsed Nothing = ParseLine({}, false);
    EXPECT_FALSE(Nothing.Ok);
    EXPECT_EQ(Nothing.Error, "no plug-in given: the plug-in's file (vyr.so) comes first");
}

// An option that takes one value given twice: the second won without a
// word ("--import A --import B" imported B; "--png 1 --png 2" took both).
// It is a usage error, however each was given; an option that takes no
// value may stand twice.
TEST(TripOptions, AnOptionOfOneValueIsGivenOnce)
{
    const char* const Options[] = {"--import", "--codec",  "--depth", "--quality",     "--threads", "--host-depth",
                                   "--size",   "--frames", "--rate",  "--sample-size", "--out",     "--png"};
    const char* const Values[] = {"a.mxf", "PNG", "8", "50", "2", "64", "32x16", "4", "25", "2", "x", "1"};
    for (std::size_t i = 0; i < std::size(Options); ++i) {
        const std::string Option = Options[i], Value = Values[i];
        for (const std::vector<std::string>& Arguments :
             {std::vector<std::string>{Option, Value, Option, Value},
              std::vector<std::string>{Option + "=" + Value, "--debug-log", Option, Value},
              std::vector<std::string>{Option, Value, Option + "=" + Value}}) {
            SCOPED_TRACE(Arguments.front() + " " + Arguments[2]);
            const Parsed P = ParseLine(Arguments);
            EXPECT_FALSE(P.Ok);
            EXPECT_EQ(P.Error, Option + " is given twice: it takes one value");
        }
    }
    const Parsed Twice = ParseLine({"--lossless", "--debug-log", "--lossless", "--debug-log"});
    EXPECT_TRUE(Twice.Ok) << Twice.Error;
}

TEST(TripOptions, HIsHelpAnywhere)
{
    struct Case {
        std::vector<std::string> Arguments;
        bool Plugin;
    };
    const Case Cases[] = {
        {{"-h"}, false},
        {{"--help"}, false},
        {{"-h"}, true},
        {{"--frames=2", "-h"}, true},
        {{"--codec=Nonsense", "-h"}, true},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Arguments.front());
        const Parsed P = ParseLine(c.Arguments, c.Plugin);
        EXPECT_TRUE(P.Ok) << P.Error;
        EXPECT_TRUE(P.O.Help);
    }
}

} // namespace

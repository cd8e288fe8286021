// The harness programs as a user runs them: vyr_roundtrip importing movies
// other tools wrote, damaged movies and a render that fills its file
// system, each failing code with the libraries' words; what an earlier
// run left in the output folder gone; --help; vyr_host's dialog scripts.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostFixture.h"

namespace {

using hosttest::Decoded;
using hosttest::FfmpegRuns;
using hosttest::PluginPath;
using hosttest::TmpPath;
using ::testing::HasSubstr;
using ::testing::Not;

struct Ran {
    int Status = -1;    // the exit status; -1 when it did not exit
    std::string Output; // standard output and standard error
};

// The shell command run, with what it printed.
Ran RunCommand(const std::string& Command)
{
    Ran R;
    std::FILE* Pipe = popen((Command + " 2>&1").c_str(), "r");
    if (!Pipe) return R;
    char Buffer[4096];
    std::size_t n;
    while ((n = std::fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0) R.Output.append(Buffer, n);
    const int Status = pclose(Pipe);
    if (WIFEXITED(Status)) R.Status = WEXITSTATUS(Status);
    return R;
}

std::string Quoted(const std::string& Text)
{
    return "'" + Text + "'";
}

// vyr_roundtrip with the plug-in and the arguments, into the folder.
Ran RoundTrip(const std::string& Arguments, const std::string& Out)
{
    return RunCommand(Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(PluginPath()) + " " + Arguments + " --out " +
                      Quoted(Out));
}

bool Exists(const std::string& Path)
{
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0;
}

void Touch(const std::string& Path)
{
    std::ofstream(Path) << "left by an earlier run\n";
}

std::string DataPath(const std::string& Name)
{
    return std::string(VYR_TEST_DATA_DIR) + "/" + Name;
}

// A fresh output folder of that name.
std::string Folder(const std::string& Name)
{
    const std::string Path = TmpPath(Name);
    RunCommand("rm -rf " + Quoted(Path));
    ::mkdir(Path.c_str(), 0755);
    return Path;
}

TEST(Programs, HelpPrintsTheUsage)
{
    for (const char* Program : {VYR_ROUNDTRIP_PATH, VYR_HOST_PATH}) {
        const Ran R = RunCommand(Quoted(Program) + " --help");
        EXPECT_EQ(R.Status, 0) << Program;
        EXPECT_THAT(R.Output, HasSubstr("usage: ")) << Program;
        EXPECT_THAT(R.Output, HasSubstr("--help")) << Program;
    }
    const Ran Wrong = RunCommand(Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(PluginPath()) + " --import x --codec PNG");
    EXPECT_EQ(Wrong.Status, 2) << "the round trip's options do not go with --import";
    EXPECT_THAT(Wrong.Output, HasSubstr("--codec is for the round trip"));
}

TEST(Programs, ImportsAMovieAnotherToolWrote)
{
    // MPEG-2 pictures, which read as black frames of the stored size.
    const std::string Out = Folder("import-mpeg2");
    const Ran R = RoundTrip("--import " + Quoted(DataPath("mxf/ffmpeg_mpeg2_3frames.mxf")), Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_THAT(R.Output, HasSubstr("ffmpeg_mpeg2_3frames.mxf: depth 24, 16x16, 25 fps, duration 3/25 s (3 frames), "
                                    "sound none\n"));
    EXPECT_THAT(R.Output, HasSubstr("frames: 3 of the 3 chosen drawn"));
    EXPECT_THAT(R.Output, HasSubstr("import: ok"));
    for (const char* Frame : {"/frame-0000.png", "/frame-0001.png", "/frame-0002.png"})
        EXPECT_TRUE(Exists(Out + Frame)) << Frame;
    EXPECT_FALSE(Exists(Out + "/sound.wav"));

    const Ran Chosen = RoundTrip("--import " + Quoted(DataPath("mxf/ffmpeg_mpeg2_3frames.mxf")) + " --png 1,7", Out);
    EXPECT_EQ(Chosen.Status, 0) << Chosen.Output;
    EXPECT_TRUE(Exists(Out + "/frame-0001.png"));
    EXPECT_FALSE(Exists(Out + "/frame-0000.png")) << "the earlier run's frames are gone";
}

TEST(Programs, ImportedSoundIsWhatAnotherToolReads)
{
    if (!FfmpegRuns()) GTEST_SKIP() << "ffmpeg not installed";
    const std::string Movie = TmpPath("ffmpeg-mpeg2-pcm.mxf");
    ASSERT_EQ(RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=32x32:rate=25 -f lavfi "
                         "-i sine=frequency=440:sample_rate=48000 -t 0.2 -c:v mpeg2video -c:a pcm_s16le " +
                         Quoted(Movie))
                  .Status,
              0);
    const std::string Out = Folder("import-mpeg2-pcm");
    const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_THAT(R.Output, HasSubstr("sound 48000 Hz 1 ch 2-byte"));
    EXPECT_THAT(R.Output, HasSubstr("sound: 9600 samples per channel read"));
    const std::vector<std::uint8_t> Theirs = Decoded(Movie, "s16le");
    ASSERT_EQ(Theirs.size(), 9600u * 2);
    EXPECT_TRUE(Decoded(Out + "/sound.wav", "s16le") == Theirs);
}

// Refusals said in the libraries' words, beside the plug-in's code.
TEST(Programs, RefusedAndDamagedMoviesInWords)
{
    const std::string Out = Folder("import-refused");
    struct Case {
        const char* Name;
        std::string Movie;
        const char* Words;
    };
    std::vector<Case> Cases = {
        {"an uncompressed picture another tool wrote", DataPath("movie/gstreamer_rgba_pcm.mxf"),
         "import: IO_InitInSpecFromFile answered 9997: Unknown video codec (file "},
        {"no file", TmpPath("no-such.vyr"),
         "import: IO_InitInSpecFromFile answered 9997: No such file or directory (file "},
    };

    // A movie of ours, cut short and with bytes overwritten in a frame.
    const std::string Written = Folder("import-written");
    ASSERT_EQ(RoundTrip("--codec PNG --size 32x16 --frames 4", Written).Status, 0);
    std::ifstream In(Written + "/movie.vyr", std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    ASSERT_GT(Bytes.size(), 20000u);
    std::ofstream(TmpPath("cut.vyr"), std::ios::binary) << Bytes.substr(0, Bytes.size() / 2);
    Cases.push_back({"a movie cut in half", TmpPath("cut.vyr"),
                     "import: IO_InitInSpecFromFile answered 9997: Couldn't get master partition (file "});
    std::string Overwritten = Bytes;
    const std::size_t Data = Overwritten.rfind("IDAT");
    ASSERT_NE(Data, std::string::npos);
    Overwritten.replace(Data + 6, 8, 8, '\xFF');
    std::ofstream(TmpPath("overwritten.vyr"), std::ios::binary) << Overwritten;
    Cases.push_back({"a frame overwritten", TmpPath("overwritten.vyr"),
                     ": IO_DrawSparseFrame answered 9997: Problem reading PNG file (file "});

    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const Ran R = RoundTrip("--import " + Quoted(c.Movie), Out);
        EXPECT_EQ(R.Status, 1) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr(c.Words + c.Movie + ")"));
        EXPECT_THAT(R.Output, HasSubstr("import: FAILED"));
        EXPECT_THAT(R.Output, HasSubstr("suites balanced, 0 host problems, 0 worlds left"));
    }
}

TEST(Programs, EarlierResultsAreRemovedFirst)
{
    const std::string Out = Folder("import-stale");
    for (const char* Name : {"/frame-0007.png", "/frame-12345.png", "/sound.wav", "/movie.vyr", "/frame-7.png",
                             "/frame-abcd.png", "/notes.txt"})
        Touch(Out + Name);
    const Ran R = RoundTrip("--import " + Quoted(DataPath("movie/gstreamer_rgba_pcm.mxf")), Out);
    EXPECT_EQ(R.Status, 1) << R.Output;
    EXPECT_FALSE(Exists(Out + "/frame-0007.png"));
    EXPECT_FALSE(Exists(Out + "/frame-12345.png"));
    EXPECT_FALSE(Exists(Out + "/sound.wav"));
    EXPECT_TRUE(Exists(Out + "/messages.log"));
    for (const char* Name : {"/movie.vyr", "/frame-7.png", "/frame-abcd.png", "/notes.txt"})
        EXPECT_TRUE(Exists(Out + Name)) << Name << ": not the import's to remove";

    // The round trip writes the movie itself, so an earlier one goes too;
    // a movie being imported stays whatever its name.
    const Ran Import = RoundTrip("--import " + Quoted(Out + "/movie.vyr"), Out);
    EXPECT_EQ(Import.Status, 1);
    EXPECT_TRUE(Exists(Out + "/movie.vyr"));
    Touch(Out + "/frame-0009.png");
    ASSERT_EQ(RoundTrip("--codec Uncompressed --size 16x8 --frames 2", Out).Status, 0);
    EXPECT_FALSE(Exists(Out + "/frame-0009.png"));
    EXPECT_TRUE(Exists(Out + "/frame-0001.png"));
    EXPECT_TRUE(Exists(Out + "/notes.txt"));
}

TEST(Programs, AFullFileSystemInWords)
{
    // The file may grow to 300 KiB: the render fails while adding.
    const std::string Out = Folder("export-full");
    const Ran R =
        RunCommand("trap '' XFSZ; ulimit -f 300; exec " + Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(PluginPath()) +
                   " --codec Uncompressed --size 320x180 --frames 10 --out " + Quoted(Out));
    EXPECT_EQ(R.Status, 1) << R.Output;
    EXPECT_THAT(R.Output, testing::ContainsRegex("export: .*: IO_Add(Frame|SoundChunk) answered 9994: "));
    EXPECT_THAT(R.Output, HasSubstr(" (file " + Out + "/movie.vyr)"));
    EXPECT_THAT(R.Output, Not(HasSubstr("wrote no error")));
    EXPECT_THAT(R.Output, HasSubstr("round trip: FAILED"));
}

TEST(Programs, DialogScriptsMustBeDoneWhole)
{
    const std::string Host = Quoted(VYR_HOST_PATH) + " " + Quoted(PluginPath()) + " --dialog ";
    const Ran Done = RunCommand(Host + Quoted("click 3; slide 5 90; select 8 PNG; click 1"));
    EXPECT_EQ(Done.Status, 0) << Done.Output;
    EXPECT_THAT(Done.Output, HasSubstr("\"Quality: 90/Auto bit depth/PNG codec\""));

    const Ran Undone = RunCommand(Host + Quoted("select 8 Nonsense; click 1"));
    EXPECT_EQ(Undone.Status, 1) << Undone.Output;
    EXPECT_THAT(Undone.Output, HasSubstr("not done: select 8 Nonsense: no item \"Nonsense\""));
}

} // namespace

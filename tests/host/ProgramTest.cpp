// The harness programs as a user runs them: vyr_roundtrip importing movies
// other tools wrote, damaged movies, movies cut short and what a render
// killed midway leaves, and a render that fills its file system, each
// failing code with the libraries' words; the longest movie the host can
// be told of, its frames asked by the numbers named; every frame of an
// import asked for and drawn, those not drawn named in ranges, the sound
// channels the host takes of how many, and the movie imported never
// written over; what an earlier run left in the output folder gone, and
// nothing a run does not write; a plug-in file that cannot be read, in
// words; --help and -h; vyr_host's dialog scripts and what its lines mean.
// The round trip's verdicts: lossy codecs held to their floors, pictures
// spoiled below the floor or wrong failing the run, the file's codec,
// depth, coding and dropped alpha beside what was asked, what storing kept
// of pictures and sound, sound short of the render; usage errors; paths
// from the user's folder through tools/roundtrip.sh; the log; what
// configuring the build prints.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostFixture.h"
#include "host/LibraryLog.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/DiracMovies.h"
#include "tests/support/LoopingMovies.h"
#include "tests/support/ProcessGate.h"
#include "tests/support/RelaidMovies.h"
#include "tests/support/SoundTrackMovies.h"
#include "tests/support/TimeLimit.h"

namespace {

using hosttest::Decoded;
using hosttest::FfmpegRuns;
using hosttest::PluginPath;
using hosttest::Saved;
using hosttest::TmpPath;
using ::testing::HasSubstr;
using ::testing::Not;

struct Ran {
    int Status = -1;    // the exit status; -1 when it did not exit
    std::string Output; // standard output and standard error
};

std::string Quoted(const std::string& Text)
{
    return "'" + Text + "'";
}

// "2.5": seconds to the millisecond, as timeout takes them.
std::string Seconds(double Value)
{
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%.3f", Value);
    std::string Trimmed = Text;
    Trimmed.erase(Trimmed.find_last_not_of('0') + 1);
    if (Trimmed.back() == '.') Trimmed.pop_back();
    return Trimmed;
}

// The most one command may take: a hang, not a slow machine. The longest,
// configuring the build from scratch, takes some 10 s on a quiet machine
// of four cores and over 60 on two cores shared with four busy processes.
const double CommandSeconds = 300;

// Seconds since the running test started; 0 outside a test.
double TestSeconds()
{
    const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!Test) return 0;
    const auto Now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() -
                                                                           std::chrono::system_clock::from_time_t(0));
    return double(Now.count() - Test->result()->start_timestamp()) / 1000;
}

// The test's time limit (tests/support/TimeLimit.h) moved past what a
// command given Limit seconds may take: the 10 s a killed one is given to
// end, and room to read what it printed. A command that never ends then
// fails its own test, named, and the program goes on to the next.
void AllowCommand(double Limit)
{
    vevido::test::ExtendTestTimeLimit(static_cast<int>(std::ceil(Limit)) + 30);
}

// The shell command run, with what it printed. One that does not end
// within its Limit is killed with what it started: a program that never
// ends fails its test and leaves nothing running.
Ran RunCommand(const std::string& Command, double Limit = CommandSeconds)
{
    Ran R;
    AllowCommand(Limit);
    std::string Escaped;
    for (char c : Command) Escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string Limited = "timeout -k 10 " + Seconds(Limit) + " sh -c " + Quoted(Escaped) + " 2>&1";
    std::FILE* Pipe = popen(Limited.c_str(), "r");
    if (!Pipe) return R;
    char Buffer[4096];
    std::size_t n;
    while ((n = std::fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0) R.Output.append(Buffer, n);
    const int Status = pclose(Pipe);
    if (WIFEXITED(Status)) R.Status = WEXITSTATUS(Status);
    if (R.Status == 124 || R.Status == 137)
        R.Output += "(the command did not end within " + Seconds(Limit) + " s and was killed)\n";
    return R;
}

// vyr_roundtrip with the plug-in and the arguments, into the folder. With
// a damage named, on the plug-in file that spoils what the plug-in draws as
// VYR_TEST_DAMAGE says (DamagingPlugin.cpp).
Ran RoundTrip(const std::string& Arguments, const std::string& Out, const std::string& Damage = "")
{
    const std::string Plugin = Damage.empty() ? PluginPath() : VYR_DAMAGING_PATH;
    return RunCommand((Damage.empty() ? "" : "VYR_TEST_DAMAGE=" + Damage + " ") + Quoted(VYR_ROUNDTRIP_PATH) + " " +
                      Quoted(Plugin) + " " + Arguments + " --out " + Quoted(Out));
}

bool Exists(const std::string& Path)
{
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0;
}

std::string Contents(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// "1 whole frame", "2 whole frames".
std::string Counted(vevido::Int64 N, const std::string& Thing)
{
    return std::to_string(N) + " " + Thing + (N == 1 ? "" : "s");
}

// The line a run ends with, which counts what its log holds.
std::string LastLine(const Ran& R)
{
    const std::size_t End = R.Output.find_last_not_of('\n');
    const std::size_t Start = R.Output.rfind('\n', End);
    return R.Output.substr(Start == std::string::npos ? 0 : Start + 1, End - Start);
}

// A file written whole, made executable when asked.
void Write(const std::string& Path, const std::string& Text, bool Executable = false)
{
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
    if (Executable) ::chmod(Path.c_str(), 0755);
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

// A movie of the codec and that many frames written by the round trip,
// with eight bytes of each damaged frame's picture overwritten (by Bytes),
// Past bytes after the first Marker in it; empty where a picture holds no
// such place.
std::string Spoiled(const std::string& Codec, const vevido::test::Bytes& Marker, std::size_t Past, int Frames = 4,
                    const std::vector<int>& Damaged = {2}, std::uint8_t Byte = 0xFF)
{
    std::string Name = Codec + "-" + std::to_string(Frames);
    for (const int f : Damaged) Name += "-" + std::to_string(f);
    // A file's name holds no more than 255 bytes.
    if (Name.size() > 100)
        Name = Codec + "-" + std::to_string(Frames) + "-" + std::to_string(Damaged.size()) + "-from-" +
               std::to_string(Damaged.front()) + "-to-" + std::to_string(Damaged.back());
    const std::string Written = Folder("written-" + Name);
    EXPECT_EQ(RoundTrip("--codec " + Codec + " --size 32x16 --frames " + std::to_string(Frames), Written).Status, 0);
    const std::string Movie = Contents(Written + "/movie.vyr");
    vevido::test::Bytes Spoilt(Movie.begin(), Movie.end());
    for (const int f : Damaged) {
        const vevido::test::TopKLV Picture = vevido::test::ElementOf(Spoilt, std::size_t(f), vevido::test::PictureItem);
        const auto At = std::search(Picture.Value.begin(), Picture.Value.end(), Marker.begin(), Marker.end());
        const std::size_t Place = std::size_t(At - Picture.Value.begin()) + Past;
        if (Picture.Offset < 0 || Place + 8 > Picture.Value.size()) return std::string();
        std::fill_n(Spoilt.begin() + std::ptrdiff_t(Picture.ValueAt + Place), 8, Byte);
    }
    return Saved("spoiled-" + Name + ".vyr", Spoilt);
}

// Each command has a limit of its own, and the test's limit moves past it:
// a test runs as many commands as it needs on however slow a machine, and
// one that never ends is killed at its limit, failing its own test.
TEST(Programs, ACommandIsKilledAtItsOwnLimitOnly)
{
    vevido::test::SetTestTimeLimit(1);
    const Ran Slow = RunCommand("sleep 2; echo woke", 60);
    EXPECT_EQ(Slow.Status, 0) << Slow.Output;
    EXPECT_EQ(Slow.Output, "woke\n");
    const Ran Never = RunCommand("sleep 600; echo woke", 1);
    EXPECT_EQ(Never.Status, 124) << Never.Output;
    EXPECT_EQ(Never.Output, "(the command did not end within 1 s and was killed)\n");
}

// A host that quits with movies decoding ahead and a render under way (no
// death hook, no close, no end) exits 0 with nothing said against it: the
// plug-in's threads end at exit, nothing left queued runs once the statics
// are gone, and the files it keeps open are no leak. On one processor the
// movies' work waits in the pool's queue when the host quits.
TEST(Programs, AHostThatQuitsWithWorkUnderWayExitsCleanly)
{
    const std::string Out = Folder("quitting");
    for (const char* Processors : {"", "taskset -c 0 "}) {
        SCOPED_TRACE(Processors);
        const Ran R =
            RunCommand(std::string(Processors) + Quoted(VYR_QUITTING_HOST_PATH) + " " + Quoted(PluginPath()) + " " + Quoted(Out));
        // The libraries' debug lines aside.
        std::string Said;
        for (std::size_t At = 0, End; At < R.Output.size(); At = End + 1) {
            End = std::min(R.Output.find('\n', At), R.Output.size());
            const std::string Line = R.Output.substr(At, End - At + 1);
            if (!host::IsDebugLine(Line)) Said += Line;
        }
        EXPECT_EQ(R.Status, 0) << Said;
        EXPECT_EQ(Said, "quitting with movies decoding ahead and a render under way\n");
    }
}

TEST(Programs, HelpPrintsTheUsage)
{
    for (const char* Program : {VYR_ROUNDTRIP_PATH, VYR_HOST_PATH})
        for (const char* Help : {" --help", " -h", " x --frames 2 -h"}) {
            SCOPED_TRACE(std::string(Program) + Help);
            const Ran R = RunCommand(Quoted(Program) + Help);
            EXPECT_EQ(R.Status, 0) << R.Output;
            EXPECT_THAT(R.Output, testing::StartsWith("usage: "));
            EXPECT_THAT(R.Output, HasSubstr("--help"));
        }
    EXPECT_THAT(RunCommand(Quoted(VYR_ROUNDTRIP_PATH) + " --help").Output, HasSubstr("--debug-log"));
    // The name a shell splits unless quoted is shown quoted.
    EXPECT_THAT(RunCommand(Quoted(VYR_ROUNDTRIP_PATH) + " --help").Output, HasSubstr(", \"JPEG 2000\", "));
    const Ran Wrong = RunCommand(Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(PluginPath()) + " --import x --codec PNG");
    EXPECT_EQ(Wrong.Status, 2) << "the round trip's options do not go with --import";
    EXPECT_THAT(Wrong.Output, HasSubstr("--codec is for the round trip; --import takes --out, --png and --debug-log"));
}

TEST(Programs, RatesInWords)
{
    struct Case {
        const char* Rate;
        const char* Words;
    };
    const Case Cases[] = {
        {"abc", "--rate \"abc\" is not a number; give frames a second as a decimal, as 29.97\n"},
        {"30000/1001", "--rate \"30000/1001\" is not a number; give frames a second as a decimal, as 29.97\n"},
        {"nan", "--rate \"nan\" is not a number; give frames a second as a decimal, as 29.97\n"},
        {"0.5", "--rate is 1 to 1000 frames a second\n"},
        {"1001", "--rate is 1 to 1000 frames a second\n"},
    };
    for (const Case& c : Cases) {
        const Ran R = RunCommand(Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(PluginPath()) + " --rate " + c.Rate);
        EXPECT_EQ(R.Status, 2) << c.Rate;
        EXPECT_THAT(R.Output, testing::StartsWith(c.Words)) << c.Rate;
    }
}

// MPEG-2 pictures, which read as black frames of the size shown: ffmpeg's,
// and GStreamer's, whose descriptor gives the stored size alone (no display
// size) and which was refused, "Image size out of range".
TEST(Programs, ImportsAMovieAnotherToolWrote)
{
    const std::string Out = Folder("import-mpeg2");
    struct Case {
        const char* Movie;
        const char* Reported;
        const char* Size;
        std::vector<const char*> Frames;
        int Count; // every frame, drawn
    };
    for (const Case& c : {Case{"mxf/ffmpeg_mpeg2_3frames.mxf",
                               "depth 24, 16x16, 25 fps, duration 3/25 s (3 frames)",
                               "16x16",
                               {"/frame-0000.png", "/frame-0001.png", "/frame-0002.png"},
                               3},
                          Case{"movie/gstreamer_mpeg2.mxf",
                               "depth 24, 32x32, 25 fps, duration 8/25 s (8 frames)",
                               "32x32",
                               {"/frame-0000.png", "/frame-0004.png", "/frame-0007.png"},
                               8}}) {
        SCOPED_TRACE(c.Movie);
        const Ran R = RoundTrip("--import " + Quoted(DataPath(c.Movie)), Out);
        EXPECT_EQ(R.Status, 0) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr(std::string(c.Movie).substr(std::string(c.Movie).find('/') + 1) + ": " +
                                        c.Reported + ", sound none\n"));
        const std::string Drawn = std::to_string(c.Count);
        EXPECT_THAT(R.Output, HasSubstr("\nframes: " + Drawn + " of " + Drawn + " drawn in "));
        // The pictures are black, and the import says so.
        EXPECT_EQ(Contents(Out + "/messages.log"),
                  std::string("vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture "
                              "of ") +
                      c.Size + "\n");
        EXPECT_EQ(LastLine(R),
                  "import: ok: all " + Drawn + " frames drawn (library messages: " + Out + "/messages.log: 1 warning)");
        for (const char* Frame : c.Frames) EXPECT_TRUE(Exists(Out + Frame)) << Frame;
        EXPECT_FALSE(Exists(Out + "/sound.wav"));
    }

    const Ran Chosen = RoundTrip("--import " + Quoted(DataPath("mxf/ffmpeg_mpeg2_3frames.mxf")) + " --png 9,1,7", Out);
    EXPECT_EQ(Chosen.Status, 0) << Chosen.Output;
    EXPECT_THAT(Chosen.Output, HasSubstr("\npng: no frame 7, 9: the movie has 3 frames (0 to 2)\n"));
    EXPECT_TRUE(Exists(Out + "/frame-0001.png"));
    EXPECT_FALSE(Exists(Out + "/frame-0000.png")) << "the earlier run's frames are gone";
}

// A movie the plug-in says is 2,147,483,647 frames long at 29.97 fps (the
// damaging plug-in file says so of one of four): each draw asks for the
// frame its line names, the middle and the last, which the plug-in refuses
// by number (the host's 2997ths wrapped past 32 bits: frames -1 and -2).
// Every frame the file holds is drawn; the frames the plug-in reports past
// them are not asked for, but for the chosen ones, and the frames' line
// counts them: the run takes the time of four frames, not of two billion.
TEST(Programs, TheLongestMovieIsAskedForTheFramesNamed)
{
    const std::string Written = Folder("longest-written");
    ASSERT_EQ(RoundTrip("--codec PNG --size 32x16 --frames 4", Written).Status, 0);
    const std::string Out = Folder("longest");
    const Ran R = RoundTrip("--import " + Quoted(Written + "/movie.vyr"), Out, "longest");
    EXPECT_EQ(R.Status, 1) << R.Output;
    EXPECT_THAT(R.Output, HasSubstr(", 29.97 fps, duration 2077976760/29 s (2147483647 frames), "));
    EXPECT_THAT(R.Output, HasSubstr("\nframes: 4 of 2147483647 drawn in "));
    EXPECT_THAT(R.Output, HasSubstr(" in the plug-in's calls); not drawn: frames 1073741823 and 2147483646; "
                                    "2147483641 frames past the 4 the file holds were not asked for\n"));
    for (const char* Frame : {"1073741823", "2147483646"})
        EXPECT_THAT(R.Output, HasSubstr(std::string("\nframes: could not draw frame ") + Frame +
                                        " (the plug-in's draw call answered 9997): "));
    EXPECT_THAT(R.Output, Not(HasSubstr("could not draw frame 4 ")));
    EXPECT_EQ(Contents(Out + "/messages.log"), "VEVIDO ERROR: Frame 1073741823: Can't get requested frame\n"
                                               "VEVIDO ERROR: Frame 2147483646: Can't get requested frame\n");
}

// A movie of ours whose JPEG pictures the library refuses and whose sound
// elements hold fewer samples than their slots: each frame's failure gave
// the sound's warning of that frame as the picture's reason ("JPEG
// decompression error: Frame 0: its sound element ..."), and frame 0's
// the picture's warning of damage libjpeg decodes past, naming the frame
// again ("...; Frame 0: the JPEG picture's data is damaged: ..."). The
// failure is the codec's own reason alone, the log's error naming its
// frame, and each warning a line of its own in the log.
TEST(Programs, ASoundWarningIsNoPicturesReason)
{
    const std::string Movie = DataPath("movie/written_7_frames.mxf");
    const std::string Out = Folder("import-written-7");
    const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
    EXPECT_EQ(R.Status, 1) << R.Output;
    // Frame 0's picture ends early: the refusal says why libjpeg gave up;
    // what it said of the picture before stays in the log.
    EXPECT_THAT(R.Output, HasSubstr("\nframes: could not draw frame 0 (the plug-in's draw call answered 9997): JPEG "
                                    "decompression error: Not a JPEG file: starts with 0x01 0xff (file " +
                                    Movie + ")\n"));
    EXPECT_THAT(R.Output, Not(HasSubstr("is damaged")));
    for (const char* Frame : {"1 (the plug-in's draw call answered 9997): JPEG decompression error: Not a JPEG file: "
                              "starts with 0x04 0x0b",
                              "3 (the plug-in's draw call answered 9997): JPEG decompression error: Not a JPEG file: "
                              "starts with 0x0a 0x11",
                              "6 (the plug-in's draw call answered 9997): JPEG decompression error: Not a JPEG file: "
                              "starts with 0x13 0x1a"})
        EXPECT_THAT(R.Output,
                    HasSubstr(std::string("\nframes: could not draw frame ") + Frame + " (file " + Movie + ")\n"));
    EXPECT_THAT(R.Output, Not(HasSubstr("sound element")));
    const std::string Log = Contents(Out + "/messages.log");
    EXPECT_THAT(Log, HasSubstr("\nVEVIDO ERROR: Frame 0: JPEG decompression error: Not a JPEG file: starts with 0x01 "
                               "0xff\n"));
    EXPECT_THAT(Log, HasSubstr("\nvevido Warning: Frame 1: its sound element of track 3 holds 4 samples, fewer than "
                               "the 1920 of its slot: silence makes up the rest\n"));
    EXPECT_THAT(Log, HasSubstr("\nvevido Warning: Frame 0: the JPEG picture's data is damaged: libjpeg gave 1 warning "
                               "(its message level -1: corrupt data, which it decodes past as best it can): "
                               "Premature end of JPEG file\n"));
}

// Frame 2 of a PNG movie of ours both without its whole sound and with a
// picture that cannot be drawn: its sound element made fill, or given a
// length that does not hold; its PNG bytes overwritten, or its picture
// element made fill too. The draw's reason is the picture's alone (a
// sound element missing gave its words, "ends without its element of
// track 3 (sound, ...", as the picture's reason); the sound's words stay
// a line of their own in the log, once.
TEST(Programs, AFramesMissingSoundIsNoPicturesReason)
{
    const std::string Written = Folder("sound-and-picture-written");
    ASSERT_EQ(RoundTrip("--codec PNG --size 32x16 --frames 4", Written).Status, 0);
    std::ifstream In(Written + "/movie.vyr", std::ios::binary);
    const vevido::test::Bytes Whole{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    using vevido::test::PictureItem;
    using vevido::test::SoundItem;

    // Frame 2's PNG data made a block type zlib refuses.
    const auto Overwritten = [](vevido::test::Bytes Movie) {
        const vevido::test::TopKLV Picture = vevido::test::ElementOf(Movie, 2, PictureItem);
        if (Picture.Offset < 0) return vevido::test::Bytes();
        const auto From = Movie.begin() + static_cast<std::ptrdiff_t>(Picture.ValueAt);
        const auto To = From + static_cast<std::ptrdiff_t>(Picture.Length);
        const char Chunk[] = "IDAT";
        const auto Data = std::search(From, To, Chunk, Chunk + 4);
        if (To - Data < 14) return vevido::test::Bytes();
        std::fill(Data + 6, Data + 14, vevido::UInt8(0xFF));
        return Movie;
    };
    const vevido::test::TopKLV Sound2 = vevido::test::ElementOf(Whole, 2, SoundItem);
    ASSERT_GT(Sound2.Offset, 0);
    const std::string Lacking =
        "vevido Warning: Frame 2 ends without its element of track 3 (sound, GC track number 0x16010101)\n";
    const std::string PngRefused = "Problem reading PNG file: IDAT: invalid block type";
    struct Case {
        const char* Name;
        vevido::test::Bytes Movie;
        std::string Reason;
        std::string SoundLine; // what the log says of frame 2's sound
    };
    const Case Cases[] = {
        {"sound-filled-png-overwritten", Overwritten(vevido::test::ElementFilledOut(Whole, 2, SoundItem)), PngRefused,
         Lacking},
        {"sound-and-picture-filled",
         vevido::test::ElementFilledOut(vevido::test::ElementFilledOut(Whole, 2, SoundItem), 2, PictureItem),
         "Can't get requested frame: the frame holds no picture; Frame 2 ends without its element of track 2 "
         "(picture, GC track number 0x15010201)",
         Lacking},
        {"sound-length-png-overwritten",
         Overwritten(vevido::test::ElementLengthSetTo(Whole, 2, SoundItem, Sound2.Length - 16)), PngRefused,
         "vevido Warning: Frame 2: no item starts at 0x" +
             vevido::Int64toHexString(static_cast<vevido::Int64>(Sound2.ValueAt + Sound2.Length - 16), 8) +
             ", where its sound element of track 3 ends: that element's length does not hold, and the read goes "
             "on from the next key\n"},
    };
    const std::string Out = Folder("sound-and-picture");
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.Movie.empty()) << "the movie is laid out as the damage needs";
        const std::string Movie = Saved(std::string(c.Name) + ".vyr", c.Movie);
        const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
        EXPECT_EQ(R.Status, 1) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr("\nframes: could not draw frame 2 (the plug-in's draw call answered 9997): " +
                                        c.Reason + " (file " + Movie + ")\n"));
        EXPECT_THAT(R.Output, Not(HasSubstr("sound,")));
        EXPECT_THAT(R.Output, Not(HasSubstr("sound element")));
        const std::string Log = Contents(Out + "/messages.log");
        const std::size_t Said = Log.find(c.SoundLine);
        EXPECT_NE(Said, std::string::npos) << Log;
        EXPECT_EQ(Log.find(c.SoundLine, Said + 1), std::string::npos) << "told once: " << Log;
    }
}

// A JPEG picture libjpeg refuses: the JPEG codec's error manager traces
// libjpeg's calls to it on its own lines ("my_error_exit"), which the log
// keeps, and the last line counted them as warnings ("1 error, 2
// warnings"). It counts the refusal's error alone.
TEST(Programs, AJpegRefusalCountsItsErrorAlone)
{
    const std::string Movie = Spoiled("JPEG", {0xFF, 0xDA}, 4);
    ASSERT_FALSE(Movie.empty()) << "the picture holds a scan";
    const std::string Out = Folder("import-spoiled-jpeg");
    const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
    EXPECT_EQ(R.Status, 1) << R.Output;
    EXPECT_THAT(R.Output, HasSubstr("\nframes: could not draw frame 2 (the plug-in's draw call answered 9997): JPEG "
                                    "decompression error: Bogus marker length (file " +
                                    Movie + ")\n"));
    const std::string Log = Contents(Out + "/messages.log");
    EXPECT_THAT(Log, HasSubstr("my_error_exit\n"));
    EXPECT_THAT(Log, HasSubstr("VEVIDO ERROR: Frame 2: JPEG decompression error: Bogus marker length\n"));
    EXPECT_EQ(LastLine(R), "import: FAILED (library messages: " + Out + "/messages.log: 1 error)") << Log;
}

// JPEG pictures damaged inside their coded data, which libjpeg decodes
// past: the import said "ok, 1 warning" and the log "my_emit_message
// warning: -1", naming neither the frame nor the damage. Each picture's
// warning leads with its frame (the first, drawn at once, and one decoded
// ahead), gives libjpeg's words and says what its level -1 is; every
// frame is drawn, and the import is ok with the warnings counted.
TEST(Programs, AJpegPicturesDamageIsNamedByItsFrame)
{
    const std::string Movie = Spoiled("JPEG", {0xFF, 0xDA}, 40, 10, {0, 4}, 0x00);
    ASSERT_FALSE(Movie.empty()) << "the pictures hold their scans";
    const std::string Out = Folder("import-damaged-jpeg");
    const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    const std::string Log = Contents(Out + "/messages.log");
    for (const char* Frame : {"0", "4"})
        EXPECT_THAT(Log, HasSubstr("vevido Warning: Frame " + std::string(Frame) +
                                   ": the JPEG picture's data is damaged: libjpeg gave 1 warning (its message level "
                                   "-1: corrupt data, which it decodes past as best it can): Corrupt JPEG data: "));
    EXPECT_THAT(Log, Not(HasSubstr("my_")));
    EXPECT_EQ(LastLine(R), "import: ok: all 10 frames drawn, the sound read (library messages: " + Out +
                               "/messages.log: 2 warnings)")
        << Log;
}

// A Y'CbCr Dirac movie, as other writers store Dirac pictures: it imported
// as "depth 0, 0x0, 0 fps, duration none" and "ok". Now as the picture it
// holds, each frame drawn.
TEST(Programs, ImportsAYCbCrDiracMovie)
{
    QelFiles::Header Header(8, 6, QelFiles::Rational(25, 1), QelFiles::Rational(48000, 1),
                            QelFiles::VideoCompression::Dirac, QelFiles::AudioCompression::PCM, 0, 0);
    for (const char* Name : {"Y", "Cb", "Cr"})
        Header.channels().insert(Name, QelFiles::Channel(QelFiles::PixelType::UInt8));
    std::vector<std::uint8_t> Plane(8 * 6, 128);
    QelFiles::FrameBuffer Grey(8, 6);
    for (const char* Name : {"Y", "Cb", "Cr"})
        Grey.insert(Name, QelFiles::Slice(QelFiles::PixelType::UInt8, reinterpret_cast<char*>(Plane.data()), 1, 8));
    const std::string Movie = Saved("ycbcr-dirac.mxf", vevido::test::DiracMovie(Header, {&Grey, &Grey}));
    const std::string Out = Folder("import-ycbcr-dirac");
    const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_THAT(R.Output,
                HasSubstr("ycbcr-dirac.mxf: depth 24, 8x6, 25 fps, duration 2/25 s (2 frames), sound none\n"));
    EXPECT_THAT(R.Output, HasSubstr("\nframes: 2 of 2 drawn in "));
    EXPECT_EQ(LastLine(R),
              "import: ok: all 2 frames drawn (library messages: " + Out + "/messages.log: no warning or error)");
}

// An OpenEXR picture whose channel list is damaged (a channel's name made
// a control character, its pixel type one OpenEXR does not know): the
// draw's words carried the raw byte and "QelIStream", on the harness's
// line and in the log. Now they are printable and name no class of ours,
// and the log's line names the frame.
TEST(Programs, ALibrarysWordsArePrintable)
{
    const std::string Written = Folder("exr-written");
    ASSERT_EQ(RoundTrip("--codec OpenEXR --size 32x16 --frames 2", Written).Status, 0);
    std::string Bytes = Contents(Written + "/movie.vyr");
    const std::string List("channels\0chlist\0", 16);
    const std::size_t At = Bytes.find(List);
    ASSERT_NE(At, std::string::npos);
    const std::size_t Name = At + List.size() + 4; // past the attribute's size
    ASSERT_EQ(Bytes.substr(Name, 2), std::string("A\0", 2));
    Bytes[Name] = '\x01';
    Bytes[Name + 2] = 9;
    const std::string Movie = TmpPath("exr-damaged.vyr");
    std::ofstream(Movie, std::ios::binary) << Bytes;

    const std::string Out = Folder("exr-damaged");
    const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
    EXPECT_EQ(R.Status, 1) << R.Output;
    const std::string Words = "Cannot read the OpenEXR picture: Pixel type of \"\\x01\" image channel is invalid.";
    EXPECT_THAT(R.Output, HasSubstr("\nframes: could not draw frame 0 (the plug-in's draw call answered 9997): " +
                                    Words + " (file " + Movie + ")\n"));
    const std::string Log = Contents(Out + "/messages.log");
    EXPECT_EQ(Log, "VEVIDO ERROR: Frame 0: " + Words + "\n");
    for (const std::string& Text : {R.Output, Log}) {
        EXPECT_THAT(Text, Not(HasSubstr("Qel")));
        for (const char c : Text)
            EXPECT_TRUE(c == '\n' || (c >= ' ' && c < 0x7f)) << "byte " << int(static_cast<unsigned char>(c));
    }
}

// Every sample the file holds: at 29.97 fps its 33 frames hold 52,853
// samples (cut 1602, 1601, 1602, 1601, 1602, ...), one more than its
// duration spans (52,852.8), which was all that was read.
TEST(Programs, ImportedSoundIsWhatAnotherToolReads)
{
    if (!FfmpegRuns()) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* Rate;
        const char* Seconds;
        std::size_t Samples;
    };
    for (const Case& C : {Case{"25", "0.2", 9600}, Case{"30000/1001", "1.1", 52853}}) {
        SCOPED_TRACE(C.Rate);
        const std::string Movie = TmpPath("ffmpeg-mpeg2-pcm.mxf");
        ASSERT_EQ(RunCommand(std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=32x32:rate=") +
                             C.Rate + " -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + C.Seconds +
                             " -c:v mpeg2video -c:a pcm_s16le " + Quoted(Movie))
                      .Status,
                  0);
        const std::string Out = Folder("import-mpeg2-pcm");
        const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
        EXPECT_EQ(R.Status, 0) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr("sound 48000 Hz 1 ch 2-byte"));
        EXPECT_THAT(R.Output, HasSubstr("sound: " + std::to_string(C.Samples) + " samples per channel read"));
        const std::vector<std::uint8_t> Theirs = Decoded(Movie, "s16le");
        ASSERT_EQ(Theirs.size(), C.Samples * 2);
        EXPECT_TRUE(Decoded(Out + "/sound.wav", "s16le") == Theirs);
    }
}

// ffmpeg's D-10 files (-f mxf_d10) hold MPEG-2 pictures too, but under
// D-10's own coding label in a CDCI descriptor, not an MPEG-2 video
// descriptor: they are refused in the words the README gives for them.
// D-10's constant rate pads each picture up to its share; a plain test
// pattern coded on one thread (as ffmpeg codes it where it runs on one
// core) needs more padding than the encoder writes ("stuffing too
// large"), so the pattern carries noise and is coded on one thread
// however many cores there are.
TEST(Programs, FfmpegsD10MovieIsRefusedInWords)
{
    if (!FfmpegRuns()) GTEST_SKIP() << "ffmpeg not installed";
    const std::string Movie = TmpPath("ffmpeg-d10.mxf");
    ASSERT_EQ(RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=720x608:rate=25 -t 0.12 "
                         "-vf noise=alls=30:allf=t -threads 1 "
                         "-c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme -top 1 -dc 10 -intra_vlc 1 "
                         "-non_linear_quant 1 -qmin 1 -qmax 12 -ps 1 -rc_max_vbv_use 1 -rc_min_vbv_use 1 "
                         "-minrate 50000k -maxrate 50000k -b:v 50000k -bufsize 2000000 -rc_init_occupancy 2000000 "
                         "-f mxf_d10 " +
                         Quoted(Movie))
                  .Status,
              0);
    const Ran R = RoundTrip("--import " + Quoted(Movie), Folder("import-d10"));
    EXPECT_EQ(R.Status, 1) << R.Output;
    EXPECT_THAT(R.Output, HasSubstr("\nimport: could not open the movie (the plug-in's open call answered 9997): "
                                    "Unknown video codec (file " +
                                    Movie + ")\n"));
}

// A movie of ours laid out with a body partition pack before every frame
// (tests/support/RelaidMovies.h), as another writer may lay it out,
// imports as the movie it was made from: the same frames and sound.
TEST(Programs, ImportsAMovieWithAPackBeforeEveryFrame)
{
    const std::string Written = Folder("import-split-written");
    ASSERT_EQ(RoundTrip("--codec PNG --size 32x16 --frames 6", Written).Status, 0);
    std::ifstream In(Written + "/movie.vyr", std::ios::binary);
    const vevido::test::Bytes Whole{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    const std::string Split = Saved("split.vyr", vevido::test::PackPerFrame(Whole));
    ASSERT_FALSE(Split.empty()) << "the movie is laid out as the layout needs";

    const std::string Out[2] = {Folder("import-whole"), Folder("import-split")};
    const std::string Movie[2] = {Written + "/movie.vyr", Split};
    for (int m = 0; m < 2; ++m) {
        const Ran R = RoundTrip("--import " + Quoted(Movie[m]) + " --png 0,1,2,3,4,5", Out[m]);
        EXPECT_EQ(R.Status, 0) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr("import: ok"));
    }
    for (const char* Name : {"/frame-0000.png", "/frame-0001.png", "/frame-0002.png", "/frame-0003.png",
                             "/frame-0004.png", "/frame-0005.png", "/sound.wav"}) {
        const std::string Theirs = Contents(Out[0] + Name);
        EXPECT_FALSE(Theirs.empty()) << Name;
        EXPECT_TRUE(Contents(Out[1] + Name) == Theirs) << Name;
    }
}

// Refusals said in the libraries' words, beside the plug-in's code; a
// damaged movie that imports, its damage in the log.
TEST(Programs, RefusedAndDamagedMoviesInWords)
{
    const std::string Out = Folder("import-refused");
    struct Case {
        const char* Name;
        std::string Movie;
        std::string Words;
        const char* Seen = ""; // what the harness adds of the file, where it is known
    };
    std::vector<Case> Cases = {
        {"an uncompressed picture another tool wrote", DataPath("movie/gstreamer_rgba_pcm.mxf"),
         "import: could not open the movie (the plug-in's open call answered 9997): Unknown video codec (file "},
        {"no file", TmpPath("no-such.vyr"),
         "import: could not open the movie (the plug-in's open call answered 9997): No such file or directory (file "},
        {"a folder", Folder("import-a-folder"),
         "import: could not open the movie (the plug-in's open call answered 9997): Is a directory (file "},
    };

    // A movie of ours, cut short before its first whole frame and with
    // bytes overwritten in a frame.
    const std::string Written = Folder("import-written");
    ASSERT_EQ(RoundTrip("--codec PNG --size 32x16 --frames 4", Written).Status, 0);
    std::ifstream In(Written + "/movie.vyr", std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    ASSERT_GT(Bytes.size(), 20000u);
    const vevido::test::MovieFrames Frames(vevido::test::Bytes(Bytes.begin(), Bytes.end()));
    const vevido::Int64 InFrame0 = Frames.OffsetOf(0, vevido::test::SoundItem) + 30;
    ASSERT_EQ(Frames.WholeFrames(InFrame0), 0);
    std::ofstream(TmpPath("cut-in-frame-0.vyr"), std::ios::binary) << Bytes.substr(0, std::size_t(InFrame0));
    Cases.push_back({"a movie cut inside its first frame", TmpPath("cut-in-frame-0.vyr"),
                     "import: could not open the movie (the plug-in's open call answered 9997): Couldn't get master "
                     "partition: the file ends at byte ",
                     "the file ends before its footer, in the item at byte "});
    std::ofstream(TmpPath("text.vyr"), std::ios::binary) << "Not a movie: a text file given by mistake.\n";
    Cases.push_back({"a text file", TmpPath("text.vyr"),
                     "import: could not open the movie (the plug-in's open call answered 9997): Error opening file; ",
                     "the file is not an MXF file"});
    // Its rate, wherever the file keeps it, made 1/2147483647: four frames
    // last longer than any duration the host can be told. The movie
    // library reads it; the plug-in's refusal is the only word.
    auto Slowest = [](std::string Movie) {
        const std::string Ntsc("\x00\x00\x75\x30\x00\x00\x03\xE9", 8), Slow("\x00\x00\x00\x01\x7F\xFF\xFF\xFF", 8);
        int Rates = 0;
        for (std::size_t At = Movie.find(Ntsc); At != std::string::npos; At = Movie.find(Ntsc, At + 8), ++Rates)
            Movie.replace(At, Ntsc.size(), Slow);
        EXPECT_GE(Rates, 2) << "the rate of the tracks and of the index";
        return Movie;
    };
    std::ofstream(TmpPath("slowest.vyr"), std::ios::binary) << Slowest(Bytes);
    Cases.push_back({"a rate too slow for the host's duration", TmpPath("slowest.vyr"),
                     "import: could not open the movie (the plug-in's open call answered 9997): Duration out of range "
                     "(file "});
    // The same with a random index pack that names places in the body: the
    // library logs that error and goes on, and the refusal, which comes
    // later for another reason, gives its own.
    const vevido::test::Bytes Ours(Bytes.begin(), Bytes.end());
    const vevido::test::Bytes Listing =
        vevido::test::RipListingPlacesInTheBody(Ours, vevido::test::relaid::Parts(Ours).Essence.size());
    std::ofstream(TmpPath("slowest-listing.vyr"), std::ios::binary)
        << Slowest(std::string(Listing.begin(), Listing.end()));
    Cases.push_back({"a rate too slow, and an error the library goes on past", TmpPath("slowest-listing.vyr"),
                     "import: could not open the movie (the plug-in's open call answered 9997): Duration out of range "
                     "(file "});
    std::ofstream(TmpPath("empty.vyr"), std::ios::binary | std::ios::trunc);
    Cases.push_back({"an empty file", TmpPath("empty.vyr"),
                     "import: could not open the movie (the plug-in's open call answered 9997): Error opening file; "
                     "the file is empty (file "});
    std::string Overwritten = Bytes;
    const std::size_t Data = Overwritten.rfind("IDAT");
    ASSERT_NE(Data, std::string::npos);
    Overwritten.replace(Data + 6, 8, 8, '\xFF');
    std::ofstream(TmpPath("overwritten.vyr"), std::ios::binary) << Overwritten;
    // libpng's reason, said once: in the words, not printed.
    Cases.push_back({"a frame overwritten", TmpPath("overwritten.vyr"),
                     "frames: could not draw frame 3 (the plug-in's draw call answered 9997): Problem reading PNG "
                     "file: IDAT: invalid block type (file "});
    // Frame 2's DPX and Dirac pictures overwritten: the codec's reason
    // beside the terse refusal, which was all they gave. The DPX file's
    // magic number (in this machine's byte order); the Dirac picture's
    // coding parameters, past its parse header and number.
    Cases.push_back(
        {"a DPX picture overwritten", Spoiled("DPX", {'X', 'P', 'D', 'S'}, 0),
         "frames: could not draw frame 2 (the plug-in's draw call answered 9997): Can't get requested "
         "frame: the DPX picture cannot be read: the file does not start with the DPX magic number (file "});
    Cases.push_back({"a Dirac picture overwritten", Spoiled("Dirac", {'B', 'B', 'C', 'D', 0xE8}, 17),
                     "frames: could not draw frame 2 (the plug-in's draw call answered 9997): Can't get requested "
                     "frame: the Dirac picture cannot be decoded: the decoder refused the picture: Invalid data "
                     "found when processing input (file "});
    for (std::size_t Spoilt : {Cases.size() - 2, Cases.size() - 1})
        ASSERT_FALSE(Cases[Spoilt].Movie.empty()) << Cases[Spoilt].Name << ": laid out as the damage needs";

    // Frame 2's picture key overwritten: the library names the damage as it
    // opens the file (it reads the frames whose sound the index does not
    // tell), and the draw's line gives it beside the terse refusal, which
    // was all it gave.
    std::string Keyless = Bytes;
    const vevido::Int64 Picture2 = Frames.OffsetOf(2, vevido::test::PictureItem);
    ASSERT_GT(Picture2, 0);
    Keyless.replace(std::size_t(Picture2), 16, 16, '\0');
    std::ofstream(TmpPath("keyless.vyr"), std::ios::binary) << Keyless;
    char Place[32];
    std::snprintf(Place, sizeof(Place), "0x%08llx", static_cast<unsigned long long>(Picture2));
    Cases.push_back({"a frame whose key is damaged", TmpPath("keyless.vyr"),
                     "frames: could not draw frame 2 (the plug-in's draw call answered 9997): Can't get requested "
                     "frame: the frame holds no picture; Frame 2: no item starts at " +
                         std::string(Place) +
                         ", where one should: the read goes on from the next key; Frame 2 ends without its element "
                         "of track 2 (picture, GC track number 0x"});

    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const Ran R = RoundTrip("--import " + Quoted(c.Movie), Out);
        EXPECT_EQ(R.Status, 1) << R.Output;
        // The words, then what only the file can say (where the cut fell),
        // then the file, on one line.
        const std::size_t At = R.Output.find(c.Words);
        ASSERT_NE(At, std::string::npos) << R.Output;
        const std::string Line = R.Output.substr(At, R.Output.find('\n', At) - At);
        EXPECT_THAT(Line, testing::EndsWith(" (file " + c.Movie + ")"));
        if (*c.Seen) {
            EXPECT_THAT(Line, HasSubstr("; " + std::string(c.Seen)));
        }
        // The refusal's own reason, in words: no other error the libraries
        // logged on the way, nor the names of the host's calls.
        EXPECT_THAT(Line, Not(HasSubstr("last error")));
        EXPECT_THAT(Line, Not(HasSubstr("IO_")));
        EXPECT_THAT(R.Output, Not(HasSubstr("libpng")));
        EXPECT_THAT(R.Output, HasSubstr("import: FAILED"));
        EXPECT_THAT(R.Output, Not(HasSubstr("close: "))) << "the host's bookkeeping went right";
    }

    // A copy of the footer pack after the footer, in the last sound
    // element's place, sent the read back (it was refused, with the pack in
    // the libraries' words): the footer ends the last frame's read, and the
    // frame's missing sound is named.
    const std::string Looping = Saved("looping.vyr", vevido::test::FooterPackCopiedAfterTheFooter(Ours));
    ASSERT_FALSE(Looping.empty());
    const Ran R = RoundTrip("--import " + Quoted(Looping), Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_EQ(Contents(Out + "/messages.log"),
              "vevido Warning: Frame 3 ends without its element of track 3 (sound, GC track number 0x16010101)\n");
    EXPECT_EQ(LastLine(R),
              "import: ok: all 4 frames drawn, the sound read (library messages: " + Out + "/messages.log: 1 warning)");

    // Every index entry at the first frame's place, which 2,000 fill items
    // follow, and the essence that one frame: reading every frame from
    // there took the import time of the frames times the fill; then the
    // movie was refused. The essence decides: the movie is its one frame,
    // and the disagreement is named.
    const std::string Standing = Saved("standing.vyr", vevido::test::StandingIndex(Ours, 2000));
    ASSERT_FALSE(Standing.empty());
    const Ran One = RoundTrip("--import " + Quoted(Standing), Out);
    EXPECT_EQ(One.Status, 0) << One.Output;
    EXPECT_THAT(One.Output, HasSubstr("(1 frame)"));
    EXPECT_THAT(Contents(Out + "/messages.log"),
                HasSubstr("vevido Warning: The index of stream 2 of the movie file disagrees with its essence: "));
}

// What is not a regular file is refused at once in words: a FIFO, whose
// open waits for a writer (the harness opened it for the system's words,
// and never ended), and devices. The time limit catches the wait.
TEST(Programs, WhatIsNotARegularFileIsRefusedAtOnceInWords)
{
    const std::string Out = Folder("import-not-a-file");
    const std::string Fifo = TmpPath("import.fifo");
    ::unlink(Fifo.c_str());
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0644), 0) << std::strerror(errno);
    struct Case {
        std::string Path;
        const char* Words;
    };
    const Case Cases[] = {
        {Fifo, "Is a FIFO, not a regular file"},
        {"/dev/null", "Is a character device, not a regular file"},
        {"/dev/zero", "Is a character device, not a regular file"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Path);
        const Ran R = RunCommand(Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(PluginPath()) + " --import " +
                                     Quoted(c.Path) + " --out " + Quoted(Out),
                                 60);
        EXPECT_EQ(R.Status, 1) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr("\nimport: could not open the movie (the plug-in's open call answered 9997): " +
                                        std::string(c.Words) + " (file " + c.Path + ")\n"));
        EXPECT_THAT(LastLine(R), testing::StartsWith("import: FAILED"));
    }
}

// A movie cut short imports its whole frames, and the import ends ok with
// the one warning, which names the cut; the frames draw and their sound
// reads as the whole movie's. Cut in half, before its footer, and 400
// bytes short, in its footer's index table (where the libraries' words
// once said nothing of a file that ends early): both were refused. The
// last line says it was cut short and how many frames it kept, from what
// the harness sees of the file and the duration the plug-in reported;
// one frame is "1 frame".
TEST(Programs, CutMoviesImportTheirWholeFrames)
{
    const std::string Written = Folder("cut-written");
    ASSERT_EQ(RoundTrip("--codec PNG --size 32x16 --frames 4", Written).Status, 0);
    const std::string Bytes = Contents(Written + "/movie.vyr");
    const vevido::test::Bytes Whole(Bytes.begin(), Bytes.end());
    const vevido::test::MovieFrames Frames(Whole);
    ASSERT_EQ(Frames.Frames.size(), 4u);
    const std::size_t Short = Whole.size() - 400;
    bool InIndex = false;
    for (const vevido::test::TopKLV& Item : vevido::test::ParseKLVs(Whole))
        InIndex = InIndex || (Item.Key[13] == 0x10 && std::size_t(Item.Offset) < Short &&
                              Short < Item.ValueAt + std::size_t(Item.Length));
    ASSERT_TRUE(InIndex) << "400 bytes short lies in an index table segment";

    const std::string Png = " --png 0,1,2,3";
    const std::string WholeOut = Folder("cut-whole");
    ASSERT_EQ(RoundTrip("--import " + Quoted(Written + "/movie.vyr") + Png, WholeOut).Status, 0);
    struct Case {
        const char* Name;
        std::size_t Size;
        vevido::test::Cut Where;
    };
    const Case Cases[] = {
        {"half", Whole.size() / 2, vevido::test::Cut::BeforeFooter},
        {"short", Short, vevido::test::Cut::InsideFooterIndex},
        {"one", std::size_t(Frames.OffsetOf(1, vevido::test::SoundItem) + 30), vevido::test::Cut::BeforeFooter},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string Movie =
            Saved(std::string("cut-") + c.Name + ".vyr", vevido::test::Bytes(Whole.begin(), Whole.begin() + c.Size));
        const std::string Out = Folder(std::string("cut-") + c.Name);
        const Ran R = RoundTrip("--import " + Quoted(Movie) + Png, Out);
        EXPECT_EQ(R.Status, 0) << R.Output;
        const vevido::Int64 Held = Frames.WholeFrames(vevido::Int64(c.Size));
        ASSERT_GT(Held, 0);
        EXPECT_THAT(R.Output, HasSubstr(" (" + Counted(Held, "frame") + "), sound 48000 Hz 2 ch 2-byte\n"));
        EXPECT_EQ(Contents(Out + "/messages.log"), vevido::test::CutWarning(vevido::Int64(c.Size), Held, c.Where));
        EXPECT_EQ(LastLine(R), "import: ok, cut short: " + Counted(Held, "whole frame") +
                                   " read and drawn, the sound read (library messages: " + Out +
                                   "/messages.log: 1 warning)");
        for (vevido::Int64 n = 0; n < Held; ++n) {
            const std::string Name = "/frame-000" + std::to_string(n) + ".png";
            EXPECT_FALSE(Contents(Out + Name).empty()) << Name;
            EXPECT_TRUE(Contents(Out + Name) == Contents(WholeOut + Name)) << Name;
        }
        // The WAV header counts the samples; the samples follow it.
        const std::string Sound = Contents(Out + "/sound.wav"), WholeSound = Contents(WholeOut + "/sound.wav");
        ASSERT_GT(Sound.size(), 44u);
        ASSERT_LE(Sound.size(), WholeSound.size());
        EXPECT_TRUE(WholeSound.compare(44, Sound.size() - 44, Sound, 44, std::string::npos) == 0)
            << "the sound of the whole frames";
    }

    // Frame 1's sound element 16 bytes longer by its length than its
    // value, then cut in half: the libraries cut the element at the fill
    // after its bytes, and name the frame and the cut; the last line said
    // nothing of the cut
    // (the harness's step through the items stopped where the length led,
    // where no item starts). Now it says it.
    const vevido::test::TopKLV Sound1 = vevido::test::ElementOf(Whole, 1, vevido::test::SoundItem);
    const vevido::test::Bytes Lying =
        vevido::test::ElementLengthSetTo(Whole, 1, vevido::test::SoundItem, Sound1.Length + 16);
    ASSERT_FALSE(Lying.empty());
    const std::size_t Half = Whole.size() / 2;
    const vevido::Int64 Held = Frames.WholeFrames(vevido::Int64(Half));
    ASSERT_GT(Held, 1);
    const std::string Movie = Saved("cut-lying.vyr", vevido::test::Bytes(Lying.begin(), Lying.begin() + Half));
    const std::string Out = Folder("cut-lying");
    const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_THAT(Contents(Out + "/messages.log"),
                HasSubstr(vevido::test::CutWarning(vevido::Int64(Half), Held, vevido::test::Cut::BeforeFooter)));
    EXPECT_THAT(Contents(Out + "/messages.log"),
                HasSubstr("vevido Warning: Frame 1: its sound element of track 3 claims "));
    EXPECT_EQ(LastLine(R), "import: ok, cut short: " + Counted(Held, "whole frame") +
                               " read and drawn, the sound read (library messages: " + Out +
                               "/messages.log: 2 warnings)");
}

// A program started in the background, its output to a file; killed
// (SIGKILL) when it is let go still running.
class Started {
public:
    Started(const std::vector<std::string>& Arguments, const std::string& Output)
    {
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&Actions, 1, 2);
        std::vector<char*> Argv;
        for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        if (posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) Pid = -1;
        posix_spawn_file_actions_destroy(&Actions);
    }
    ~Started() { Kill(); }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    bool Running()
    {
        if (Pid > 0 && ::waitpid(Pid, &Status, WNOHANG) == Pid) Pid = -1;
        return Pid > 0;
    }
    // Its exit status once it has ended; -1 where it did not exit.
    int Wait()
    {
        if (Pid > 0 && ::waitpid(Pid, &Status, 0) == Pid) Pid = -1;
        return Pid < 0 && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }
    // kill -9; true when it was still running.
    bool Kill()
    {
        if (!Running()) return false;
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &Status, 0);
        Pid = -1;
        return true;
    }

private:
    pid_t Pid = -1;
    int Status = 0;
};

// The round trip killed (kill -9) in the middle of its export, as a host
// that crashes or a machine that loses power stops a render: the movie it
// leaves (under the name it has while it is written: it never takes its
// own) imports its whole frames, and the import ends ok with the one
// warning, which names the cut, and draws the first, middle and last of
// them. The file is watched until it has grown past 1 MiB.
TEST(Programs, AKilledRenderImportsItsWholeFrames)
{
    const std::string Written = Folder("killed-written");
    const std::string Movie = Written + "/.movie.vyr.partial";
    const off_t Point = 1 << 20;
    {
        Started Export({VYR_ROUNDTRIP_PATH, PluginPath(), "--codec", "Uncompressed", "--size", "64x36", "--frames",
                        "100000", "--rate", "25", "--out", Written},
                       Written + "/output.txt");
        AllowCommand(CommandSeconds);
        const double Until = TestSeconds() + CommandSeconds;
        struct stat St {};
        while (::stat(Movie.c_str(), &St) != 0 || St.st_size < Point) {
            ASSERT_TRUE(Export.Running()) << "the round trip ended early:\n" << Contents(Written + "/output.txt");
            ASSERT_LT(TestSeconds(), Until) << "the movie did not grow past " << Point << " bytes";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(Export.Kill()) << "killed while it renders";
    }
    EXPECT_FALSE(Exists(Written + "/movie.vyr")) << "no movie.vyr looking whole";
    const std::string Bytes = Contents(Movie);
    ASSERT_GE(Bytes.size(), std::size_t(Point));
    const vevido::test::Bytes Cut(Bytes.begin(), Bytes.end());
    const vevido::Int64 Held = vevido::test::MovieFrames(Cut).WholeFrames(vevido::Int64(Cut.size()));
    ASSERT_GT(Held, 40) << "frames of some 17 KiB in 1 MiB";

    const std::string Out = Folder("killed");
    const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_THAT(R.Output, HasSubstr(", 25 fps, duration " + std::to_string(Held) + "/25 s (" + Counted(Held, "frame") +
                                    "), sound 48000 Hz 2 ch 2-byte\n"));
    EXPECT_THAT(R.Output,
                HasSubstr("\nframes: " + std::to_string(Held) + " of " + std::to_string(Held) + " drawn in "));
    EXPECT_THAT(R.Output, HasSubstr("\nsound: " + std::to_string(Held * 1920) + " samples per channel read in "));
    EXPECT_EQ(Contents(Out + "/messages.log"),
              vevido::test::CutWarning(vevido::Int64(Cut.size()), Held, vevido::test::Cut::BeforeFooter));
    EXPECT_EQ(LastLine(R), "import: ok, cut short: " + Counted(Held, "whole frame") +
                               " read and drawn, the sound read (library messages: " + Out +
                               "/messages.log: 1 warning)");
    char Last[32];
    std::snprintf(Last, sizeof Last, "/frame-%04lld.png", static_cast<long long>(Held - 1));
    EXPECT_FALSE(Contents(Out + Last).empty()) << Last;
}

// What a folder holds, by name (hidden names too): each file's bytes,
// inode and modification time, or a link's target. A run that refuses
// leaves it as it is.
std::map<std::string, std::string> Held(const std::string& Path)
{
    std::map<std::string, std::string> Names;
    if (DIR* Dir = ::opendir(Path.c_str())) {
        while (const dirent* Entry = ::readdir(Dir)) {
            const std::string Name = Entry->d_name;
            if (Name == "." || Name == "..") continue;
            const std::string At = Path + "/" + Name;
            char Target[4096];
            const ssize_t Linked = ::readlink(At.c_str(), Target, sizeof(Target));
            struct stat St {};
            ::lstat(At.c_str(), &St);
            Names[Name] = Linked >= 0
                              ? "a link to " + std::string(Target, std::size_t(Linked))
                              : Contents(At) + "\n(inode " + std::to_string(St.st_ino) + ", changed at " +
                                    std::to_string(St.st_mtim.tv_sec) + "." + std::to_string(St.st_mtim.tv_nsec) + ")";
        }
        ::closedir(Dir);
    }
    return Names;
}

// The names in a folder that a run writes while a file is not yet whole.
std::vector<std::string> Partial(const std::string& Path)
{
    std::vector<std::string> Names;
    for (const auto& Name : Held(Path))
        if (Name.first.size() > 8 && Name.first.compare(Name.first.size() - 8, 8, ".partial") == 0)
            Names.push_back(Name.first);
    return Names;
}

// A folder of the user's own pictures (named as ffmpeg names its frames,
// frame-%04d.png, from frame-0000.png on) and sound: an import removed all
// of them without a word and wrote over three names, and so did a round
// trip. Every run refuses before it removes or writes anything, naming
// the first such file and how many more and what to do, and ends failed
// with nothing run: the folder keeps every byte. A file of the names runs
// write that this run would not write (frame-0049.png beside the 3
// frames of the round trip) is refused too: runs remove theirs as
// earlier results.
TEST(Programs, TheUsersFilesInTheOutputFolderAreKept)
{
    const std::string Movie = Quoted(DataPath("mxf/ffmpeg_mpeg2_3frames.mxf"));
    const std::string Many =
        " (and {more} more of the names a run writes): a run first removes such files and writes its own, so nothing "
        "was run; remove them, or give another --out\n";
    struct Case {
        std::string Arguments;
        int Pictures;     // frame-0000.png on
        bool Numbered;    // and frame-12345.png
        std::string Said; // after the folder
    };
    const Case Cases[] = {
        {"--import " + Movie, 100, true, "/frame-0000.png was not written by a run" + Many},
        {"--import " + Movie + " --check-usage", 100, true, "/frame-0000.png was not written by a run" + Many},
        {"--codec PNG --size 16x8 --frames 3", 50, false, "/frame-0000.png was not written by a run" + Many},
        {"--codec PNG --size 16x8 --frames 3 --check-usage", 50, false,
         "/frame-0000.png was not written by a run" + Many},
        {"--import " + Movie, 0, false,
         "/sound.wav was not written by a run: a run first removes such a file and writes its own, so nothing was "
         "run; remove it, or give another --out\n"},
    };
    int n = 0;
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Arguments);
        const std::string Out = Folder("users-files-" + std::to_string(n++));
        for (int Picture = 0; Picture < c.Pictures; ++Picture) {
            char Name[32];
            std::snprintf(Name, sizeof(Name), "/frame-%04d.png", Picture);
            Write(Out + Name, "the user's picture " + std::to_string(Picture) + "\n");
        }
        if (c.Numbered) Write(Out + "/frame-12345.png", "the user's picture 12345\n");
        Write(Out + "/sound.wav", "the user's sound\n");
        const std::map<std::string, std::string> Before = Held(Out);
        const Ran R = RoundTrip(c.Arguments, Out);
        EXPECT_EQ(R.Status, 1) << R.Output;
        std::string Said = c.Said;
        const std::size_t More = Said.find("{more}");
        if (More != std::string::npos) Said.replace(More, 6, std::to_string(Before.size() - 1));
        const bool Import = c.Arguments.find("--import") != std::string::npos;
        EXPECT_EQ(R.Output, Out + Said + (Import ? "import" : "round trip") + ": FAILED (nothing was run)\n");
        EXPECT_TRUE(Held(Out) == Before) << "every byte kept, and nothing written";
    }
}

// A run's own earlier files are still replaced, by whatever run: each run
// first removes what runs wrote there, as they left them, so no older
// result shows, whatever it writes itself (frame-0030.png of 61 frames,
// beside the pictures of an import of the same movie, or of 2 frames); an
// import leaves the round trip's movie.vyr, which the next round trip
// replaces. A file of another name (frame-7.png, frame-00001.png: no run
// writes those) is never touched, and no file is left under the name it
// has while it is written.
TEST(Programs, ARunsOwnEarlierFilesAreReplaced)
{
    const std::string Out = Folder("earlier");
    const char* const Others[] = {"/notes.txt",       "/frame-7.png",        "/frame-abcd.png",
                                  "/frame-00001.png", "/frame-0001.png.bak", "/movie.vyr.old"};
    for (const char* Name : Others) Touch(Out + Name);
    ASSERT_EQ(RoundTrip("--codec PNG --size 16x8 --frames 61", Out).Status, 0);
    for (const char* Name : {"/frame-0000.png", "/frame-0030.png", "/frame-0060.png", "/sound.wav", "/movie.vyr"})
        EXPECT_TRUE(Exists(Out + Name)) << Name;
    const std::string Movie = Contents(Out + "/movie.vyr");

    const Ran Import = RoundTrip("--import " + Quoted(Out + "/movie.vyr") + " --png 1", Out);
    EXPECT_EQ(Import.Status, 0) << Import.Output;
    for (const char* Name : {"/frame-0000.png", "/frame-0030.png", "/frame-0060.png"})
        EXPECT_FALSE(Exists(Out + Name)) << Name << ": an earlier run's";
    EXPECT_TRUE(Exists(Out + "/frame-0001.png"));
    EXPECT_EQ(Contents(Out + "/movie.vyr"), Movie) << "an import writes no movie.vyr";

    const Ran Trip = RoundTrip("--codec PNG --size 16x8 --frames 2", Out);
    EXPECT_EQ(Trip.Status, 0) << Trip.Output;
    EXPECT_THAT(Trip.Output, HasSubstr("\nfile: " + Out + "/movie.vyr, "));
    EXPECT_THAT(Trip.Output, HasSubstr(", 2 frames of 16x8 at 30000/1001; "));
    EXPECT_NE(Contents(Out + "/movie.vyr"), Movie);
    for (const char* Name : {"/frame-0000.png", "/frame-0001.png", "/sound.wav", "/messages.log"})
        EXPECT_TRUE(Exists(Out + Name)) << Name;
    for (const char* Name : Others)
        EXPECT_EQ(Contents(Out + Name), "left by an earlier run\n") << Name << ": not the harness's to remove";
    EXPECT_THAT(Partial(Out), testing::IsEmpty());
}

// A file a run wrote that was changed since (its bytes, or only its time),
// or whose name now holds a link (a symbolic link to a file of the
// user's, or a hard link of it): the user's, refused and kept, and
// nothing written through the link. A hard link the user made elsewhere of
// a run's file keeps its bytes when the next run replaces the file.
TEST(Programs, AFileChangedSinceARunWroteItIsTheUsers)
{
    const std::string Elsewhere = Folder("changed-elsewhere");
    const std::string Users = Elsewhere + "/users.png";
    struct Case {
        const char* Name;
        std::string Change; // a shell command in the folder
    };
    const Case Cases[] = {
        {"frame-0001.png", "echo more >> frame-0001.png"},
        {"sound.wav", "touch -d '2001-01-01' sound.wav"},
        {"frame-0000.png", "rm frame-0000.png && ln -s " + Quoted(Users) + " frame-0000.png"},
        {"messages.log", "rm messages.log && ln " + Quoted(Users) + " messages.log"},
        {"movie.vyr", "cp movie.vyr copy && mv copy movie.vyr"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Change);
        Write(Users, "the user's picture\n");
        const std::string Out = Folder(std::string("changed-") + c.Name);
        ASSERT_EQ(RoundTrip("--codec PNG --size 16x8 --frames 2", Out).Status, 0);
        ASSERT_EQ(RunCommand("cd " + Quoted(Out) + " && " + c.Change).Status, 0);
        const std::map<std::string, std::string> Before = Held(Out);
        const Ran R = RoundTrip("--codec PNG --size 16x8 --frames 2", Out);
        EXPECT_EQ(R.Status, 1) << R.Output;
        EXPECT_EQ(R.Output, Out + "/" + c.Name +
                                " was changed since a run wrote it: a run first removes such a file and writes its "
                                "own, so nothing was run; remove it, or give another --out\nround trip: FAILED "
                                "(nothing was run)\n");
        EXPECT_TRUE(Held(Out) == Before) << "every byte kept, and nothing written";
        EXPECT_EQ(Contents(Users), "the user's picture\n");
    }

    const std::string Out = Folder("changed-kept");
    ASSERT_EQ(RoundTrip("--codec PNG --size 16x8 --frames 2", Out).Status, 0);
    const std::string Frame = Contents(Out + "/frame-0001.png");
    ASSERT_EQ(::link((Out + "/frame-0001.png").c_str(), (Elsewhere + "/kept.png").c_str()), 0) << std::strerror(errno);
    const Ran R = RoundTrip("--codec PNG --size 32x16 --frames 2", Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_NE(Contents(Out + "/frame-0001.png"), Frame);
    EXPECT_EQ(Contents(Elsewhere + "/kept.png"), Frame);
}

// The record is outside input, read defensively. A line that names a file
// outside the folder, or of a name runs do not write, names nothing: the
// file stays, its identity given rightly or not. A record that cannot be
// read (damaged, a link to a file of the user's) names nothing, and where
// the folder holds files of the names runs write the refusal says why; a
// run that goes on writes its record anew in its place, the link's target
// untouched.
TEST(Programs, TheRecordNamesOnlyTheFolderRunsFiles)
{
    const std::string Out = Folder("record");
    const std::string Outside = Folder("record-outside") + "/frame-0000.png";
    Touch(Outside);
    Touch(Out + "/notes.txt");
    struct stat A {
    }, B{};
    ASSERT_EQ(::stat(Outside.c_str(), &A), 0);
    ASSERT_EQ(::stat((Out + "/notes.txt").c_str(), &B), 0);
    const auto Line = [](const std::string& Name, const struct stat& St) {
        char Time[48];
        std::snprintf(Time, sizeof(Time), "%lld.%09ld", static_cast<long long>(St.st_mtim.tv_sec),
                      static_cast<long>(St.st_mtim.tv_nsec));
        return "file " + Name + " " + std::to_string(St.st_dev) + " " + std::to_string(St.st_ino) + " " +
               std::to_string(St.st_size) + " " + Time + "\n";
    };
    Write(Out + "/.vyr_roundtrip-record", "vyr_roundtrip record 1\n" + Line("../record-outside/frame-0000.png", A) +
                                              Line("/" + Outside.substr(1), A) + Line("notes.txt", B) +
                                              "writing ../record-outside/frame-0000.png\nwriting notes.txt\n");
    const Ran R = RoundTrip("--codec PNG --size 16x8 --frames 2", Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_EQ(Contents(Outside), "left by an earlier run\n");
    EXPECT_EQ(Contents(Out + "/notes.txt"), "left by an earlier run\n");

    // Damaged: the run's files are no longer known as its own.
    Write(Out + "/.vyr_roundtrip-record", "vyr_roundtrip record 2\n");
    const std::map<std::string, std::string> Before = Held(Out);
    const Ran Damaged = RoundTrip("--codec PNG --size 16x8 --frames 2", Out);
    EXPECT_EQ(Damaged.Status, 1) << Damaged.Output;
    EXPECT_EQ(Damaged.Output, Out +
                                  "/frame-0000.png was not written by a run (and 4 more of the names a run writes; "
                                  "the record of what runs wrote there, " +
                                  Out +
                                  "/.vyr_roundtrip-record, cannot be read: it is not a record a run writes): a "
                                  "run first removes such files and writes its own, so nothing was run; remove "
                                  "them, or give another --out\nround trip: FAILED (nothing was run)\n");
    EXPECT_TRUE(Held(Out) == Before);

    // A link to the user's file in the record's place.
    const std::string Linked = Folder("record-link");
    ASSERT_EQ(::symlink(Outside.c_str(), (Linked + "/.vyr_roundtrip-record").c_str()), 0) << std::strerror(errno);
    const Ran Run = RoundTrip("--codec PNG --size 16x8 --frames 2", Linked);
    EXPECT_EQ(Run.Status, 0) << Run.Output;
    EXPECT_EQ(Contents(Outside), "left by an earlier run\n");
    struct stat Record {};
    ASSERT_EQ(::lstat((Linked + "/.vyr_roundtrip-record").c_str(), &Record), 0);
    EXPECT_TRUE(S_ISREG(Record.st_mode));
    EXPECT_EQ(RoundTrip("--codec PNG --size 16x8 --frames 2", Linked).Status, 0) << "its own record read back";
}

// Two runs into one folder at once (two terminals, one --out): the first
// import's log held only the second's lines and its pictures the other
// movie; the first round trip read the second's movie and blamed the
// plug-in ("WRONG: 30 frames stored of 120", "BROKEN"). The second run
// refuses at once, naming the folder in use, and touches nothing there;
// the first, held at a gate meanwhile (an import opening its movie, a
// round trip adding its first frame: DamagingPlugin.cpp), ends as it
// would alone.
TEST(Programs, OneRunAFolderAtATime)
{
    const std::string Mpeg = DataPath("mxf/ffmpeg_mpeg2_3frames.mxf");
    struct Case {
        const char* Name;
        std::vector<std::string> First; // after the plug-in
        std::string Second;
        const char* Run;
        std::string Ends; // the first's last line, after its log's path
        std::string Log;  // what the first's log holds
    };
    const Case Cases[] = {
        {"imports",
         {"--import", Mpeg},
         "--import " + Quoted(DataPath("movie/gstreamer_rgba_pcm.mxf")),
         "import",
         ": 1 warning)",
         "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of 16x16\n"},
        {"round-trips",
         {"--codec", "PNG", "--size", "32x16", "--frames", "4"},
         "--codec JPEG --size 16x8 --frames 30",
         "round trip",
         ": no warning or error)",
         ""},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string Out = Folder(std::string("one-at-a-time-") + c.Name);
        const std::string Gated = Folder(std::string("one-at-a-time-gate-") + c.Name);
        vevido::test::ProcessGate Gate(Gated);
        std::vector<std::string> Arguments = {"/usr/bin/env", "VYR_TEST_GATE=" + Gated, VYR_ROUNDTRIP_PATH,
                                              VYR_DAMAGING_PATH};
        Arguments.insert(Arguments.end(), c.First.begin(), c.First.end());
        Arguments.insert(Arguments.end(), {"--out", Out});
        const std::string Said = Gated + "/first.txt";
        Started First(Arguments, Said);
        AllowCommand(CommandSeconds);
        ASSERT_TRUE(Gate.waitHeld()) << Contents(Said);
        const std::map<std::string, std::string> Before = Held(Out);
        const Ran Second = RoundTrip(c.Second, Out);
        EXPECT_EQ(Second.Status, 1) << Second.Output;
        EXPECT_EQ(Second.Output, Out +
                                     " is in use by another run: nothing was run; wait for that run to end, or give "
                                     "another --out\n" +
                                     c.Run + ": FAILED (nothing was run)\n");
        EXPECT_TRUE(Held(Out) == Before) << "nothing touched";
        Gate.release();
        EXPECT_EQ(First.Wait(), 0) << Contents(Said);
        const std::string Lines = Contents(Said);
        EXPECT_THAT(Lines, Not(HasSubstr("WRONG")));
        EXPECT_THAT(Lines, Not(HasSubstr("BROKEN")));
        EXPECT_THAT(Lines, testing::EndsWith(Out + "/messages.log" + c.Ends + "\n"));
        EXPECT_EQ(Contents(Out + "/messages.log"), c.Log);
    }
}

// A run killed (kill -9) in the middle of its export: the lock goes with
// it, and what it left (its log, the movie it was writing under its
// temporary name) the record names, so the next run goes on and removes
// it; no movie.vyr looking whole was left.
TEST(Programs, AKilledRunStopsNoOther)
{
    const std::string Out = Folder("killed-run");
    const std::string Gated = Folder("killed-run-gate");
    {
        vevido::test::ProcessGate Gate(Gated);
        Started First({"/usr/bin/env", "VYR_TEST_GATE=" + Gated, VYR_ROUNDTRIP_PATH, VYR_DAMAGING_PATH, "--codec",
                       "PNG", "--size", "32x16", "--frames", "4", "--out", Out},
                      Gated + "/first.txt");
        AllowCommand(CommandSeconds);
        ASSERT_TRUE(Gate.waitHeld()) << Contents(Gated + "/first.txt");
        ASSERT_TRUE(First.Kill());
    }
    EXPECT_TRUE(Exists(Out + "/.movie.vyr.partial"));
    EXPECT_TRUE(Exists(Out + "/messages.log"));
    EXPECT_FALSE(Exists(Out + "/movie.vyr"));
    const Ran Next = RoundTrip("--codec PNG --size 16x8 --frames 2", Out);
    EXPECT_EQ(Next.Status, 0) << Next.Output;
    EXPECT_THAT(Partial(Out), testing::IsEmpty());
}

// A disk that fills (FullDisk.cpp, preloaded, with room for so many bytes
// in the folder): an import left "frame-0000.png" cut at 204,800 bytes and
// "sound.wav" empty. Whatever the room, each picture and sound a run
// leaves is whole, as a run with room for all writes it; none is left
// under the name it has while it is written; and each that is missing was
// said so, on its line, or nothing was run.
TEST(Programs, AFullDiskLeavesNoFileCut)
{
    const std::string Written = Folder("full-written");
    ASSERT_EQ(RoundTrip("--codec Uncompressed --size 64x36 --frames 10", Written).Status, 0);
    const std::string Movie = Quoted(Written + "/movie.vyr");
    const std::string Whole = Folder("full-whole");
    ASSERT_EQ(RoundTrip("--import " + Movie, Whole).Status, 0);
    const std::map<std::string, std::string> Files = {{"frame-0000.png", Contents(Whole + "/frame-0000.png")},
                                                      {"frame-0005.png", Contents(Whole + "/frame-0005.png")},
                                                      {"frame-0009.png", Contents(Whole + "/frame-0009.png")},
                                                      {"sound.wav", Contents(Whole + "/sound.wav")}};
    std::size_t Bytes = 0;
    for (const auto& Name : Held(Whole)) {
        struct stat St {};
        ::stat((Whole + "/" + Name.first).c_str(), &St);
        Bytes += std::size_t(St.st_size);
    }
    int PngsCut = 0, SoundsCut = 0;
    const int Steps = 16;
    for (int Step = 0; Step <= Steps; ++Step) {
        // The last with room to spare.
        const std::size_t Room = Bytes * std::size_t(Step == Steps ? 2 * Steps : Step) / Steps;
        SCOPED_TRACE("room for " + std::to_string(Room) + " bytes of " + std::to_string(Bytes));
        const std::string Out = Folder("full-" + std::to_string(Step));
        const Ran R = RunCommand(
            "VYR_FULL_DISK_FOLDER=" + Quoted(Out) + " VYR_FULL_DISK_BYTES=" + std::to_string(Room) + " LD_PRELOAD=" +
            Quoted(VYR_FULL_DISK_PATH) + " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" " +
            Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(PluginPath()) + " --import " + Movie + " --out " + Quoted(Out));
        EXPECT_EQ(R.Status, Step == Steps ? 0 : 1) << R.Output;
        EXPECT_THAT(Partial(Out), testing::IsEmpty());
        const bool Going = R.Output.find("(nothing was run)") == std::string::npos;
        for (const auto& File : Files) {
            const std::string Path = Out + "/" + File.first;
            if (Exists(Path)) {
                EXPECT_TRUE(Contents(Path) == File.second) << File.first << " is whole";
                continue;
            }
            if (!Going) continue;
            const bool Png = File.first != "sound.wav";
            const std::string Line = std::string(Png ? "\npng: " : "\nwav: ") + "cannot write \"" + Path + "\": ";
            EXPECT_THAT(R.Output, HasSubstr(Line)) << File.first << " missing";
            if (R.Output.find(Line + "No space left on device\n") != std::string::npos) ++(Png ? PngsCut : SoundsCut);
        }
    }
    EXPECT_GT(PngsCut, 0) << "a picture met the full disk";
    EXPECT_GT(SoundsCut, 0) << "the sound met the full disk";
}

// A movie named as a file the import writes in its output folder, by
// whatever path or link: the run wrote its sound, its log or a frame's
// picture over the movie, then blamed the file ("the file is empty"). It
// is refused before anything is written, naming the clash, and the run
// ends failed; the arguments are good, so no usage follows (it did, as
// after a usage error). The movie's bytes stay, and so does what was in
// the folder.
TEST(Programs, AnImportNeverWritesOverItsMovie)
{
    const std::string Movie = Contents(DataPath("mxf/ffmpeg_mpeg2_3frames.mxf"));
    ASSERT_FALSE(Movie.empty());
    const std::string Out = Folder("import-clash");
    const std::string Elsewhere = Folder("import-clash-elsewhere");
    const std::string Sound = "where the import writes its sound";
    const std::string Log = "where the import writes the libraries' messages";
    struct Case {
        std::string Written; // the movie, where the import writes
        std::string Given;   // the movie, as --import names it
        std::string Words;
    };
    const Case Cases[] = {
        {Out + "/sound.wav", Out + "/sound.wav", " is " + Sound},
        {Out + "/messages.log", Out + "/messages.log", " is " + Log},
        {Out + "/frame-0001.png", Out + "/frame-0001.png",
         " is named as the import names the frames it writes (frame-NNNN.png)"},
        {Out + "/sound.wav", Out + "/../import-clash/./sound.wav", " is the file " + Out + "/sound.wav, " + Sound},
        {Out + "/messages.log", Elsewhere + "/linked.mxf", " is the file " + Out + "/messages.log, " + Log},
        // The name a picture has while it is written.
        {Out + "/.frame-0001.png.partial", Out + "/.frame-0001.png.partial",
         " is named as the import names the frames it writes (frame-NNNN.png)"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Given);
        Folder("import-clash");
        Folder("import-clash-elsewhere");
        std::ofstream(c.Written, std::ios::binary) << Movie;
        if (c.Given.find(Elsewhere) == 0) {
            ASSERT_EQ(::link(c.Written.c_str(), c.Given.c_str()), 0) << std::strerror(errno);
        }
        Touch(Out + "/frame-0007.png");
        for (const char* Check : {"", " --check-usage"}) {
            const Ran R = RoundTrip("--import " + Quoted(c.Given) + Check, Out);
            EXPECT_EQ(R.Status, 1) << R.Output;
            EXPECT_EQ(R.Output, "--import " + c.Given + c.Words +
                                    ": a run first removes such a file and writes its own, so nothing was run; give "
                                    "another --out, or move the movie\nimport: FAILED (nothing was run)\n");
            EXPECT_EQ(Contents(c.Written), Movie) << "the movie stays as it was";
            EXPECT_EQ(Contents(Out + "/frame-0007.png"), "left by an earlier run\n") << "nothing was removed";
            for (const char* Name : {"/sound.wav", "/messages.log", "/frame-0000.png", "/frame-0001.png"})
                EXPECT_EQ(Exists(Out + Name), c.Written == Out + Name) << Name << ": nothing was written";
        }
    }

    // The round trip's movie.vyr is no file an import writes: a movie of
    // that name there is imported and stays, as it is.
    Folder("import-clash");
    std::ofstream(Out + "/movie.vyr", std::ios::binary) << Movie;
    const Ran R = RoundTrip("--import " + Quoted(Out + "/movie.vyr"), Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_EQ(Contents(Out + "/movie.vyr"), Movie);
    EXPECT_TRUE(Exists(Out + "/frame-0002.png"));
}

// A movie of ten frames, some spoiled: only the first, middle and last
// were drawn, and the import said "ok" of frames it never drew. Every
// frame is drawn, as a host playing the movie draws them; the frames that
// could not be are named on the frames' line, the first of them on a line
// of their own with the reason, and the import fails. The chosen frames
// are the pictures written.
TEST(Programs, AnImportDrawsEveryFrame)
{
    const std::string Out = Folder("import-every-frame");
    const std::string Png =
        "\npng: " + Out + "/frame-0000.png, " + Out + "/frame-0005.png, " + Out + "/frame-0009.png\n";
    const vevido::test::Bytes Data{'I', 'D', 'A', 'T'};
    struct Case {
        std::vector<int> Damaged;
        std::string Drawn;
    };
    const Case Cases[] = {
        {{4}, "\nframes: 9 of 10 drawn in "},
        {{4, 5, 6, 8}, "\nframes: 6 of 10 drawn in "},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Drawn);
        const std::string Movie = Spoiled("PNG", Data, 6, 10, c.Damaged);
        ASSERT_FALSE(Movie.empty());
        const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
        EXPECT_EQ(R.Status, 1) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr(c.Drawn));
        EXPECT_THAT(R.Output, HasSubstr("\nframes: could not draw frame 4 (the plug-in's draw call answered 9997): "
                                        "Problem reading PNG file: "));
        EXPECT_THAT(R.Output, testing::StartsWith("plug-in: "));
        EXPECT_THAT(LastLine(R), testing::StartsWith("import: FAILED (library messages: "));
        if (c.Damaged.size() == 1) {
            EXPECT_THAT(R.Output, HasSubstr(" in the plug-in's calls); not drawn: frame 4\n"));
            EXPECT_THAT(R.Output, HasSubstr(Png));
        } else {
            EXPECT_THAT(R.Output, HasSubstr(" in the plug-in's calls); not drawn: frames 4 to 6 and 8\n"));
            // Frame 5, chosen, is said whatever came before it; frame 8 is
            // the fourth that failed, and not chosen.
            EXPECT_THAT(R.Output, HasSubstr("\nframes: could not draw frame 5 "));
            EXPECT_THAT(R.Output, HasSubstr("\nframes: could not draw frame 6 "));
            EXPECT_THAT(R.Output, Not(HasSubstr("\nframes: could not draw frame 8 ")));
            EXPECT_THAT(R.Output, HasSubstr("\npng: " + Out + "/frame-0000.png, " + Out + "/frame-0009.png\n"));
        }
    }

    // The movie whole: "ok" says what it speaks for.
    const std::string Written = Folder("import-every-frame-written");
    ASSERT_EQ(RoundTrip("--codec PNG --size 32x16 --frames 10", Written).Status, 0);
    const Ran R = RoundTrip("--import " + Quoted(Written + "/movie.vyr"), Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_THAT(R.Output, HasSubstr("\nframes: 10 of 10 drawn in "));
    EXPECT_THAT(R.Output, HasSubstr(Png));
    EXPECT_EQ(LastLine(R), "import: ok: all 10 frames drawn, the sound read (library messages: " + Out +
                               "/messages.log: no warning or error)");
}

// A movie of 240 frames whose frames 20 to 139 cannot be drawn: after 100
// failures in a row the import stopped asking, and frames 140 to 238,
// whole, were never drawn. Every frame is asked for, as a host playing the
// movie asks: each whole one drawn, the others named, the first three (and
// the chosen middle) with their reasons, and the log holds a line for each
// frame that failed, no more.
TEST(Programs, AnImportAsksForEveryFrameWhateverFailsBeforeIt)
{
    std::vector<int> Damaged;
    for (int f = 20; f < 140; ++f) Damaged.push_back(f);
    const std::string Movie = Spoiled("PNG", {'I', 'D', 'A', 'T'}, 6, 240, Damaged);
    ASSERT_FALSE(Movie.empty());
    const std::string Out = Folder("import-every-frame-asked");
    const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
    EXPECT_EQ(R.Status, 1) << R.Output;
    EXPECT_THAT(R.Output, HasSubstr("\nframes: 120 of 240 drawn in "));
    EXPECT_THAT(R.Output, HasSubstr(" in the plug-in's calls); not drawn: frames 20 to 139\n"));
    for (const char* Frame : {"20", "21", "22", "120"})
        EXPECT_THAT(R.Output, HasSubstr(std::string("\nframes: could not draw frame ") + Frame +
                                        " (the plug-in's draw call answered 9997): Problem reading PNG file: "));
    EXPECT_THAT(R.Output, Not(HasSubstr("could not draw frame 23 ")));
    EXPECT_THAT(R.Output, HasSubstr("\npng: " + Out + "/frame-0000.png, " + Out + "/frame-0239.png\n"));
    EXPECT_EQ(LastLine(R), "import: FAILED (library messages: " + Out + "/messages.log: 120 errors)");
}

// The frames' line names the frames not drawn as ranges, a range of two as
// its two frames ("frames 2000 to 2001" was said of two), and past eight
// ranges how many frames more.
TEST(Programs, FramesNotDrawnAreNamedInRanges)
{
    const std::string Movie =
        Spoiled("PNG", {'I', 'D', 'A', 'T'}, 6, 24, {1, 2, 4, 5, 6, 8, 10, 12, 14, 16, 18, 19, 20, 22, 23});
    ASSERT_FALSE(Movie.empty());
    const std::string Out = Folder("import-ranges");
    const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
    EXPECT_EQ(R.Status, 1) << R.Output;
    EXPECT_THAT(R.Output, HasSubstr("\nframes: 9 of 24 drawn in "));
    EXPECT_THAT(R.Output, HasSubstr(" in the plug-in's calls); not drawn: frames 1, 2, 4 to 6, 8, 10, 12, 14, 16, 18 "
                                    "to 20 and 2 more frames\n"));
}

// Where the movie holds more sound channels than the host takes, the
// import line says which it takes, of how many: "2 ch" alone said nothing
// of the others. Movies of one and two channels say no more.
TEST(Programs, TheImportLineSaysWhichChannelsTheHostTakes)
{
    if (!FfmpegRuns()) GTEST_SKIP() << "ffmpeg not installed";
    using vevido::test::SoundTrackLayout;
    struct Case {
        std::vector<SoundTrackLayout> Tracks;
        const char* Sound;
    };
    const Case Cases[] = {
        {{{1, 16}}, ", sound 48000 Hz 1 ch 2-byte\n"},
        {{{2, 16}}, ", sound 48000 Hz 2 ch 2-byte\n"},
        {{{4, 16}}, ", sound 48000 Hz 2 ch 2-byte (channels 1 and 2 of the 4 the movie holds)\n"},
        {{{1, 16}, {1, 16}, {1, 16}}, ", sound 48000 Hz 2 ch 2-byte (channels 1 and 2 of the 3 the movie holds)\n"},
        {{{2, 24}, {6, 24}}, ", sound 48000 Hz 2 ch 4-byte (channels 1 and 2 of the 8 the movie holds)\n"},
    };
    const std::string Out = Folder("import-channels");
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Sound);
        const std::string Movie = TmpPath("ffmpeg-channels.mxf");
        vevido::test::writeFfmpegSoundMovie(Movie, c.Tracks);
        const Ran R = RoundTrip("--import " + Quoted(Movie), Out);
        EXPECT_EQ(R.Status, 0) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr(c.Sound));
    }
}

TEST(Programs, AFullFileSystemInWords)
{
    // The file may grow to 300 KiB: the render fails while adding.
    const std::string Out = Folder("export-full");
    const Ran R =
        RunCommand("trap '' XFSZ; ulimit -f 300; exec " + Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(PluginPath()) +
                   " --codec Uncompressed --size 320x180 --frames 10 --out " + Quoted(Out));
    EXPECT_EQ(R.Status, 1) << R.Output;
    EXPECT_THAT(R.Output, testing::ContainsRegex("export: .*: could not write the movie \\(the plug-in's "
                                                 "add-(frame|sound) call answered 9994\\): "));
    EXPECT_THAT(R.Output, HasSubstr(" (file " + Out + "/movie.vyr)"));
    EXPECT_THAT(R.Output, Not(HasSubstr("gave no reason")));
    EXPECT_THAT(R.Output, HasSubstr("round trip: FAILED"));
    EXPECT_FALSE(Exists(Out + "/movie.vyr"));
    EXPECT_THAT(Partial(Out), testing::IsEmpty());
}

// A disk that fills while the render writes, the log on it too
// (FullDisk.cpp, preloaded): the reason the plug-in logged, which the log
// could not take, is said all the same, and the last line says the log
// lacks lines. It said "the plug-in gave no reason".
TEST(Programs, AFullDiskThatHoldsTheLogInWords)
{
    const std::string Out = Folder("export-full-disk");
    const std::string Preloaded = "VYR_FULL_DISK_FOLDER=" + Quoted(Out) + " VYR_FULL_DISK_BYTES=307200 LD_PRELOAD=" +
                                  Quoted(VYR_FULL_DISK_PATH) +
                                  // Under the sanitizers, their runtime is not the first library loaded.
                                  " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" ";
    const Ran R = RunCommand(Preloaded + Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(PluginPath()) +
                             " --codec Uncompressed --size 320x180 --frames 10 --out " + Quoted(Out));
    EXPECT_EQ(R.Status, 1) << R.Output;
    EXPECT_THAT(R.Output, testing::ContainsRegex("export: .*: could not write the movie \\(the plug-in's "
                                                 "add-(frame|sound) call answered 9994\\): Error writing file"));
    EXPECT_THAT(R.Output, HasSubstr(" (file " + Out + "/movie.vyr)"));
    EXPECT_THAT(R.Output, Not(HasSubstr("gave no reason")));
    EXPECT_THAT(LastLine(R), testing::MatchesRegex("round trip: FAILED \\(library messages: .*/messages.log: [0-9]+ "
                                                   "errors?; the file could not take every line: No space left on "
                                                   "device\\)"));
    EXPECT_EQ(Contents(Out + "/messages.log"), "") << "the disk was full before the plug-in said why";
    // What the plug-in wrote of the movie is the run's own, cut short:
    // removed, no movie.vyr looking whole.
    EXPECT_FALSE(Exists(Out + "/movie.vyr"));
    EXPECT_THAT(Partial(Out), testing::IsEmpty());
}

TEST(Programs, DialogScriptsMustBeDoneWhole)
{
    const std::string Host = Quoted(VYR_HOST_PATH) + " " + Quoted(PluginPath()) + " --dialog ";
    for (const char* Given : {" --dialog ", " --dialog="}) {
        const Ran Done = RunCommand(Quoted(VYR_HOST_PATH) + " " + Quoted(PluginPath()) + Given +
                                    Quoted("click 3; slide 5 90; select 8 PNG; click 1"));
        EXPECT_EQ(Done.Status, 0) << Done.Output;
        EXPECT_THAT(Done.Output, HasSubstr("\"Quality: 90/Auto bit depth/PNG codec\""));
    }

    const Ran Undone = RunCommand(Host + Quoted("select 8 Nonsense; click 1"));
    EXPECT_EQ(Undone.Status, 1) << Undone.Output;
    EXPECT_THAT(Undone.Output, HasSubstr("not done: select 8 Nonsense: no item \"Nonsense\""));
}

// What the dialog's end says: OK said "changed" where nothing changed
// ("enter" alone), as the plug-in's flag says OK, not a change; the options
// before and after tell. An item is named whatever its case, as --codec
// names a codec ("select 8 png" was not done).
TEST(Programs, TheOptionsDialogSaysWhatChanged)
{
    struct Case {
        const char* Script;
        const char* Outcome;
        const char* Options;
    };
    const Case Cases[] = {
        {"enter", "OK, the options unchanged", "\"Lossless/Auto bit depth/Auto codec\", host depth 32"},
        {"click 1", "OK, the options unchanged", "\"Lossless/Auto bit depth/Auto codec\", host depth 32"},
        {"select 8 png; escape", "cancelled", "\"Lossless/Auto bit depth/Auto codec\", host depth 32"},
        {"select 8 png; enter", "OK, the options changed", "\"Lossless/Auto bit depth/PNG codec\", host depth 32"},
        {"select 7 16-BIT FLOAT; click 1", "OK, the options changed",
         "\"Lossless/16-bit float/Auto codec\", host depth 128"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Script);
        const Ran R = RunCommand(Quoted(VYR_HOST_PATH) + " " + Quoted(PluginPath()) + " --dialog " + Quoted(c.Script));
        EXPECT_EQ(R.Status, 0) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr("\noptions dialog: code 0, " + std::string(c.Outcome) + "; \"QEL Options\""));
        EXPECT_THAT(R.Output, HasSubstr("\noutput options: code 0, " + std::string(c.Options) + "\n"));
    }
}

// What the host learns of the plug-in, in words: its property list's kind,
// and the depths its mask names ("depths mask 0xD8C0" alone said nothing).
TEST(Programs, TheHarnessHostSaysWhatTheCodesMean)
{
    const Ran R = RunCommand(Quoted(VYR_HOST_PATH) + " " + Quoted(PluginPath()));
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_THAT(R.Output,
                HasSubstr("property list: kind 'AEgx' (the host's kind for a general plug-in), name \"VYR\""));
    EXPECT_THAT(R.Output, HasSubstr("\nfunction table: 46 of its 49 slots hold a callback; the plug-in renders at host "
                                    "depths 24, 32, 48, 64, 96 and 128 (mask 0xD8C0)\n"));
}

// The line of the output that starts with the step's name ("frames: ").
std::string StepLine(const std::string& Output, const std::string& Step)
{
    const std::size_t At = Output.find("\n" + Step);
    if (At == std::string::npos) return std::string();
    return Output.substr(At + 1, Output.find('\n', At + 1) - At - 1);
}

// Documented qualities of lossy codecs pass, however coarse, and say the
// floor their PSNR is held to.
TEST(Programs, LossyCodecsHeldToTheirOwnFloors)
{
    const std::string Out = Folder("floors");
    for (const char* Options :
         {"--codec OpenEXR --quality 1", "--codec OpenEXR --depth 32f --quality 5", "--codec JPEG --quality 1"}) {
        SCOPED_TRACE(Options);
        const Ran R = RoundTrip(std::string(Options) + " --size 64x36 --frames 3", Out);
        EXPECT_EQ(R.Status, 0) << R.Output;
        EXPECT_THAT(StepLine(R.Output, "frames: "),
                    testing::ContainsRegex("PSNR lowest [0-9.]+ dB \\(frame [0-9]\\), floor [0-9]+ dB "
                                           "\\((OpenEXR|JPEG) at quality (1|5)\\), mean "));
        EXPECT_THAT(R.Output, Not(HasSubstr("BROKEN")));
        EXPECT_THAT(R.Output, HasSubstr("round trip: ok"));
    }
}

// Pictures the plug-in drew, spoiled before the harness compares them: noise
// that takes a lossy codec's frames below its floor, and each frame given
// the picture of the one before, a fault whose PSNR stays above the floor
// of a coarse quality. Through the same plug-in file undamaged, each passes.
TEST(Programs, SpoiledPicturesFailTheRoundTrip)
{
    const std::string Out = Folder("spoiled");
    struct Case {
        const char* Damage;
        const char* Options;
        const char* Verdict; // how the frames line ends
    };
    // Each verdict alone: the noise looks like no wrong picture, and the
    // picture of the frame before stays above the floor.
    const Case Cases[] = {
        {"noise", "--codec JPEG --quality 80", ": BROKEN: below the floor"},
        {"late", "--codec OpenEXR --quality 1", ": BROKEN: frame 1 looks like frame 0"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Damage);
        const std::string Options = std::string(c.Options) + " --size 128x72 --frames 4";
        const Ran Undamaged = RoundTrip(Options, Out, "none");
        EXPECT_EQ(Undamaged.Status, 0) << Undamaged.Output;
        EXPECT_THAT(Undamaged.Output, Not(HasSubstr("BROKEN")));

        const Ran R = RoundTrip(Options, Out, c.Damage);
        EXPECT_EQ(R.Status, 1) << R.Output;
        EXPECT_THAT(StepLine(R.Output, "frames: "), testing::EndsWith(c.Verdict)) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr("\nround trip: FAILED"));
    }
}

// The host's bookkeeping is said only where something went wrong: a run
// that goes right names the plug-in, not the code its registration
// answered nor the close's counts; a plug-in that keeps a suite and
// leaves a world behind at each draw fails the run, the close line naming
// each (the import draws every frame: three).
TEST(Programs, BookkeepingSaidOnlyWhenWrong)
{
    const std::string Out = Folder("bookkeeping");
    const std::string Options = "--codec PNG --size 16x8 --frames 3";
    const Ran Right = RoundTrip(Options, Out, "none");
    EXPECT_EQ(Right.Status, 0) << Right.Output;
    EXPECT_THAT(Right.Output, testing::StartsWith("plug-in: " + std::string(VYR_DAMAGING_PATH) + "\nexport: "));
    EXPECT_THAT(Right.Output, Not(HasSubstr("answered 0")));
    EXPECT_THAT(Right.Output, Not(HasSubstr("close: ")));
    EXPECT_THAT(Right.Output, Not(HasSubstr("balanced")));

    const Ran Leaky = RoundTrip(Options, Out, "leaky");
    EXPECT_EQ(Leaky.Status, 1) << Leaky.Output;
    EXPECT_EQ(StepLine(Leaky.Output, "close: "), "close: suites NOT balanced; 3 worlds left");
    EXPECT_THAT(Leaky.Output, HasSubstr("\nframes: 3 of 3 drawn in ")) << "the pictures themselves are right";
    EXPECT_THAT(LastLine(Leaky), testing::StartsWith("round trip: FAILED"));

    const Ran Imported = RoundTrip("--import " + Quoted(Out + "/movie.vyr") + " --png 1", Out + "/in", "leaky");
    EXPECT_EQ(Imported.Status, 1) << Imported.Output;
    EXPECT_EQ(StepLine(Imported.Output, "close: "), "close: suites NOT balanced; 3 worlds left");
    EXPECT_THAT(LastLine(Imported), testing::StartsWith("import: FAILED"));
}

// The export line names the codec and depth the file holds, and whether
// it keeps pictures exactly where it says so, beside what was asked.
TEST(Programs, ExportSaysWhatTheFileHolds)
{
    const std::string Out = Folder("holds");
    struct Case {
        const char* Options;
        const char* Holds;
    };
    const Case Cases[] = {
        {"--codec PNG --depth 8", "; the file holds PNG 8-bit, stored losslessly\n"},
        {"--codec Dirac --depth 10",
         "; the file holds Dirac 8-bit, stored losslessly (asked: 10-bit; the alpha is dropped)\n"},
        {"--codec Dirac --host-depth 24", "; the file holds Dirac 8-bit, stored losslessly\n"},
        {"--codec Dirac --quality 10 --size 64x36", "; the file holds Dirac 8-bit, lossy (the alpha is dropped)\n"},
        // Slices quantised in the fifth picture only.
        {"--codec Dirac --quality 50 --size 128x72 --frames 6",
         "; the file holds Dirac 8-bit, lossy (the alpha is dropped)\n"},
        {"--codec Dirac --quality 50 --size 128x72 --frames 4",
         "; the file holds Dirac 8-bit, stored losslessly (asked: quality 50; the alpha is dropped)\n"},
        // Auto's lossy choice at the host's 8 bits with alpha.
        {"--quality 10 --size 64x36", "; the file holds Dirac 8-bit, lossy (the alpha is dropped)\n"},
        {"--codec JPEG --quality 50 --host-depth 24", "; the file holds JPEG 8-bit, lossy\n"},
        {"--codec JPEG --quality 50 --host-depth 128",
         "; the file holds JPEG 8-bit, lossy (the host rendered 32-bit float; the alpha is dropped)\n"},
        {"--codec JPEG-LS --depth 16", "; the file holds JPEG-LS 12-bit, stored losslessly (asked: 16-bit)\n"},
        {"--codec JPEG-LS --quality 30", "; the file holds JPEG-LS 8-bit, stored losslessly (asked: quality 30)\n"},
        {"--host-depth 96",
         "; the file holds OpenEXR 16-bit float, stored losslessly (the host rendered 32-bit float)\n"},
        {"--codec OpenEXR --depth 16f --quality 50", "; the file holds OpenEXR 16-bit float, lossy\n"},
        {"--codec JPEG --depth 16 --lossless",
         "; the file holds JPEG 8-bit, lossy (asked: 16-bit, lossless; the alpha is dropped)\n"},
        {"--codec 'JPEG 2000' --quality 50", "; the file holds JPEG 2000 8-bit, lossy\n"},
        // Too small for the codec's layers: kept whole.
        {"--codec 'JPEG 2000' --quality 50 --size 2x2",
         "; the file holds JPEG 2000 8-bit, stored losslessly (asked: quality 50)\n"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Options);
        const std::string Options = c.Options;
        const std::string Size = Options.find("--size") == std::string::npos ? " --size 16x8" : "";
        const std::string Frames = Options.find("--frames") == std::string::npos ? " --frames 2" : "";
        const Ran R = RoundTrip(Options + Size + Frames, Out);
        EXPECT_EQ(R.Status, 0) << R.Output;
        EXPECT_THAT(StepLine(R.Output, "export: ") + "\n", HasSubstr(c.Holds)) << R.Output;
    }
}

// The lines say what storing kept: frames kept exactly come back within
// truncation (16-bit samples kept in 8 bits lose their low bits) or
// rounding (float samples); the import line names the sound the file
// holds where the host rendered another (float is stored as 24-bit).
TEST(Programs, LinesSayWhatStoringKept)
{
    const std::string Out = Folder("kept");
    struct Case {
        const char* Options;
        const char* Step;
        const char* Says; // how the step's line ends, or a part of it
    };
    const Case Cases[] = {
        {"--host-depth 64", "frames: ", "within truncation to the stored depth (largest difference 0.003"},
        {"--host-depth 128",
         "frames: ", "within the stored depth's rounding (largest difference 0.001961 of full scale)\n"},
        {"--host-depth 32", "frames: ", "exact\n"},
        {"--sample-size 4",
         "import: ", "sound 48000 Hz 2 ch 4-byte: as expected: the file holds 24-bit sound, rendered as float\n"},
        {"--sample-size 2", "import: ", "sound 48000 Hz 2 ch 2-byte: as the file holds\n"},
        {"--sample-size 1", "import: ", "sound 48000 Hz 2 ch 1-byte: as the file holds\n"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Options);
        const Ran R = RoundTrip(std::string("--codec PNG --depth 8 --size 96x54 --frames 2 ") + c.Options, Out);
        EXPECT_EQ(R.Status, 0) << R.Output;
        EXPECT_THAT(StepLine(R.Output, c.Step) + "\n", HasSubstr(c.Says));
    }
}

// A usage error is told apart from a run that failed: what was wrong and
// the usage, exit 2, which the usage names; nothing is written.
TEST(Programs, UsageErrorsExitTwo)
{
    const std::string Out = Folder("usage");
    const std::string Plugin = Quoted(PluginPath());
    struct Case {
        const char* Program;
        std::string Arguments;
        int Status;
        const char* Words;
    };
    const Case Cases[] = {
        // Nothing given: what is missing, then the usage.
        {VYR_ROUNDTRIP_PATH, "", 2, "no plug-in given: the plug-in's file (vyr.so) comes first\nusage: vyr_roundtrip"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --codec Nonsense --out " + Quoted(Out + "/a"), 2,
         "--codec is one of the codecs listed, not \"Nonsense\""},
        // A name of two words unquoted: the shell splits it, and the usage
        // says how to give it. Another stray word gets no such advice.
        {VYR_ROUNDTRIP_PATH, Plugin + " --codec JPEG 2000 --out " + Quoted(Out + "/a"), 2,
         "unknown option 2000; a codec name with a space is quoted: --codec \"JPEG 2000\"\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --out " + Quoted(Out + "/a") + " --codec jpeg 2000", 2,
         "unknown option 2000; a codec name with a space is quoted: --codec \"JPEG 2000\"\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --codec PNG 2000 --out " + Quoted(Out + "/a"), 2, "unknown option 2000\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --quality 0 --out " + Quoted(Out + "/a"), 2, "--quality is 1 to 100"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --threads 0 --out " + Quoted(Out + "/a"), 2, "--threads is 1 to 255\n"},
        // Alternatives in the usage, in either order; the last one won.
        {VYR_ROUNDTRIP_PATH, Plugin + " --lossless --quality 50 --out " + Quoted(Out + "/a"), 2,
         "--lossless and --quality are alternatives: give one\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --quality 50 --lossless --out " + Quoted(Out + "/a"), 2,
         "--lossless and --quality are alternatives: give one\n"},
        // The range, which the usage gives too.
        {VYR_ROUNDTRIP_PATH, Plugin + " --png 100000 --out " + Quoted(Out + "/a"), 2,
         "--png takes frame numbers from 0 to 99999, separated by commas\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --png 3,-1 --out " + Quoted(Out + "/a"), 2,
         "--png takes frame numbers from 0 to 99999, separated by commas\n"},
        // An option where the file should be: the file is missing.
        {VYR_ROUNDTRIP_PATH, Plugin + " --import --out " + Quoted(Out + "/a"), 2, "--import needs a file\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --out " + Quoted(Out + "/a") + " --import", 2, "--import needs a file\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --import x --out --png 1", 2, "--out needs a folder\n"},
        // A value missing is named so, not as one out of range.
        {VYR_ROUNDTRIP_PATH, Plugin + " --out " + Quoted(Out + "/a") + " --frames", 2, "--frames needs a value\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --frames --out " + Quoted(Out + "/a"), 2, "--frames needs a value\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --out " + Quoted(Out + "/a") + " --quality", 2, "--quality needs a value\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --out " + Quoted(Out + "/a") + " --threads", 2, "--threads needs a value\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --out " + Quoted(Out + "/a") + " --host-depth", 2,
         "--host-depth needs a value\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --out " + Quoted(Out + "/a") + " --sample-size", 2,
         "--sample-size needs a value\n"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --frames 0 --out " + Quoted(Out + "/a"), 2, "--frames is 1 to 100000\n"},
        // Checked only, as tools/roundtrip.sh does before it builds.
        {VYR_ROUNDTRIP_PATH, Plugin + " --check-usage --codec Nonsense --out " + Quoted(Out + "/a"), 2,
         "--codec is one of the codecs listed, not \"Nonsense\""},
        {VYR_ROUNDTRIP_PATH, "/no/such/plugin.so --out " + Quoted(Out + "/b"), 1, "Cannot read plug-in"},
        // What was wrong, then the usage, from either program; a value
        // after its option's "=" as after the option.
        {VYR_ROUNDTRIP_PATH, Plugin + " --codec=Nonsense --out " + Quoted(Out + "/a"), 2,
         "--codec is one of the codecs listed, not \"Nonsense\"\nusage: vyr_roundtrip"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --lossless=yes --out " + Quoted(Out + "/a"), 2, "--lossless takes no value\n"},
        // An option of one value given twice: the second won.
        {VYR_ROUNDTRIP_PATH, Plugin + " --import x.mxf --import y.mxf --out " + Quoted(Out + "/a"), 2,
         "--import is given twice: it takes one value\nusage: vyr_roundtrip"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --png 1 --png=2 --out " + Quoted(Out + "/a"), 2,
         "--png is given twice: it takes one value\nusage: vyr_roundtrip"},
        {VYR_ROUNDTRIP_PATH, Plugin + " --out " + Quoted(Out + "/a") + " --out " + Quoted(Out + "/a"), 2,
         "--out is given twice: it takes one value\n"},
        {VYR_HOST_PATH, Plugin + " --dialog 'click 1' --dialog 'click 2'", 2,
         "--dialog is given twice: it takes one value\nusage: vyr_host"},
        {VYR_HOST_PATH, "", 2, "no plug-in given: the plug-in's file (vyr.so) comes first\nusage: vyr_host"},
        {VYR_HOST_PATH, Plugin + " --nonsense", 2, "unknown option --nonsense\nusage: vyr_host"},
        {VYR_HOST_PATH, Plugin + " --nonsense=1", 2, "unknown option --nonsense\nusage: vyr_host"},
        {VYR_HOST_PATH, Plugin + " stray", 2, "unknown option stray\nusage: vyr_host"},
        {VYR_HOST_PATH, "--dialog 'click 1'", 2, "the plug-in comes first\nusage: vyr_host"},
        {VYR_HOST_PATH, Plugin + " --dialog", 2, "--dialog needs a value\nusage: vyr_host"},
        {VYR_HOST_PATH, Plugin + " --dialog 'jump 3'", 2, "dialog script "},
        {VYR_HOST_PATH, Plugin + " --dialog='jump 3'", 2, "dialog script "},
        {VYR_HOST_PATH, "/no/such/plugin.so", 1, "Cannot read plug-in"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(c.Program) + " " + c.Arguments);
        const Ran R = RunCommand(Quoted(c.Program) + " " + c.Arguments);
        EXPECT_EQ(R.Status, c.Status) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr(c.Words));
        if (c.Status == 2) {
            EXPECT_THAT(R.Output, HasSubstr("2 for a usage error.\n"));
        }
    }
    EXPECT_FALSE(Exists(Out + "/a")) << "a usage error writes nothing";
    const Ran Checked = RunCommand(Quoted(VYR_ROUNDTRIP_PATH) + " /no/such/plugin.so --check-usage --import x --out " +
                                   Quoted(Out + "/c"));
    EXPECT_EQ(Checked.Status, 0) << Checked.Output;
    EXPECT_EQ(Checked.Output, "the arguments are good\n");
    EXPECT_FALSE(Exists(Out + "/c")) << "arguments checked, nothing run";
    for (const char* Program : {VYR_ROUNDTRIP_PATH, VYR_HOST_PATH})
        EXPECT_THAT(RunCommand(Quoted(Program) + " --help").Output, HasSubstr(", 2 for a usage error.\n"));
    EXPECT_THAT(RunCommand(Quoted(VYR_ROUNDTRIP_PATH) + " --help").Output, HasSubstr("frame numbers from 0 to 99999"));
}

// All the sound rendered is read back and compared, but for what the
// file's own duration does not span, which the line says.
TEST(Programs, SoundShortOfTheRenderSaysWhy)
{
    const std::string Out = Folder("sound-short");
    // The host's 14.985 is a little slower than the 15000/1001 the file
    // keeps: 400 frames render 1281281 samples, the file's duration spans
    // one fewer.
    const Ran R = RoundTrip("--codec PNG --size 16x8 --frames 400 --rate 14.985", Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_EQ(StepLine(R.Output, "sound: "),
              "sound: 1281280 of 1281281 samples per channel read back, exact; the last one lies past the file's "
              "duration (400 frames at 15000/1001)");
}

// A copy of tools/roundtrip.sh in a folder of its own, with stand-ins for
// the package setup and for cmake, which note in the folder's ran.txt that
// they ran (a build prints its steps as ninja does, or what ninja says
// when there is nothing to build where the folder holds up-to-date: its
// check of the globbed folders, which it runs at every build, then that
// it has no work to do; configuring leaves build.ninja), and the programs
// built with the tests.
// Script runs it from the user's folder.
struct ScriptCopy {
    std::string Root, User, Script;
    std::string Ran() const { return Contents(Root + "/ran.txt"); }
};

ScriptCopy CopyRoundTripScript(const std::string& Name)
{
    ScriptCopy Copy;
    Copy.Root = Folder(Name + "-root");
    Copy.User = Folder(Name + "-user");
    const std::string& Root = Copy.Root;
    EXPECT_EQ(RunCommand("mkdir -p " + Quoted(Root + "/tools") + " " + Quoted(Root + "/bin") + " " +
                         Quoted(Root + "/build/host") + " " + Quoted(Root + "/build/plugin") + " && cp " +
                         Quoted(DataPath("../../tools/roundtrip.sh")) + " " + Quoted(Root + "/tools/") + " && ln -s " +
                         Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(Root + "/build/host/vyr_roundtrip") + " && ln -s " +
                         Quoted(PluginPath()) + " " + Quoted(Root + "/build/plugin/vyr.so"))
                  .Status,
              0);
    Write(Root + "/tools/setup-debian.sh", "echo setup >> \"$(dirname \"$0\")/../ran.txt\"\n");
    Write(Root + "/bin/cmake",
          "#!/bin/sh\n"
          "echo \"cmake $*\" >> \"$(dirname \"$0\")/../ran.txt\"\n"
          "while [ $# -gt 0 ]; do\n"
          "  case \"$1\" in\n"
          "    -B) touch \"$2/build.ninja\"; echo '-- Configuring done' ;;\n"
          "    --build) if [ -f \"$(dirname \"$0\")/../up-to-date\" ]; then\n"
          "               printf '[0/2] Re-checking globbed directories...\\nninja: no work to do.\\n';\n"
          "             else printf '[1/2] Building a\\n[2/2] Linking b\\n'; fi ;;\n"
          "  esac\n"
          "  shift\n"
          "done\n",
          true);
    Copy.Script = "cd " + Quoted(Copy.User) + " && PATH=" + Quoted(Root + "/bin") +
                  ":\"$PATH\" VYR_RELEASE_DIR=" + Quoted(Root + "/build") + " bash " +
                  Quoted(Root + "/tools/roundtrip.sh");
    return Copy;
}

// Relative paths are the user's: tools/roundtrip.sh, run from another
// folder, imports the movie there and writes there.
TEST(Programs, RoundTripScriptTakesPathsFromTheUsersFolder)
{
    const ScriptCopy Copy = CopyRoundTripScript("script");
    const std::string &Root = Copy.Root, &User = Copy.User;
    ASSERT_EQ(
        RunCommand("cp " + Quoted(DataPath("mxf/ffmpeg_mpeg2_3frames.mxf")) + " " + Quoted(User + "/in.mxf")).Status,
        0);

    const Ran Import = RunCommand(Copy.Script + " --import in.mxf --out results --png 1");
    EXPECT_EQ(Import.Status, 0) << Import.Output;
    EXPECT_THAT(Import.Output, HasSubstr("import: in.mxf: depth 24, 16x16"));
    EXPECT_TRUE(Exists(User + "/results/frame-0001.png"));
    EXPECT_FALSE(Exists(Root + "/results"));

    const Ran Trip = RunCommand(Copy.Script + " --codec PNG --size 16x8 --frames 2");
    EXPECT_EQ(Trip.Status, 0) << Trip.Output;
    EXPECT_TRUE(Exists(User + "/roundtrip-out/movie.vyr")) << "the default output folder is the user's";
    EXPECT_FALSE(Exists(Root + "/roundtrip-out"));
}

// What a user waits for: a usage error, and --help, come back at once from
// the program built before, with nothing set up or built first; the build
// is configured once, and its steps show on one line on a terminal only,
// its own lines kept in its log.
TEST(Programs, RoundTripScriptWastesNoTime)
{
    const ScriptCopy Copy = CopyRoundTripScript("script-time");
    const Ran Wrong = RunCommand(Copy.Script + " --codec Nonsense");
    EXPECT_EQ(Wrong.Status, 2) << Wrong.Output;
    // The usage names the script as it was run, and no plug-in: the
    // script's user gives none.
    const std::string Usage = "usage: bash " + Copy.Root + "/tools/roundtrip.sh [--codec NAME]";
    EXPECT_THAT(Wrong.Output, testing::StartsWith("--codec is one of the codecs listed, not \"Nonsense\"\n" + Usage));
    EXPECT_THAT(Wrong.Output, Not(HasSubstr("PLUGIN")));
    for (const char* Asked : {" --frames 2 --help", " --frames=2 -h"}) {
        const Ran Help = RunCommand(Copy.Script + Asked);
        EXPECT_EQ(Help.Status, 0) << Help.Output;
        EXPECT_THAT(Help.Output, testing::StartsWith(Usage));
        EXPECT_THAT(Help.Output, HasSubstr("\n       bash " + Copy.Root + "/tools/roundtrip.sh --help\n"));
    }
    // So does a run refused before it writes anything: a folder of the
    // user's files.
    ASSERT_EQ(::mkdir((Copy.User + "/mine").c_str(), 0755), 0);
    Write(Copy.User + "/mine/sound.wav", "the user's sound\n");
    const Ran Refused = RunCommand(Copy.Script + " --out mine");
    EXPECT_EQ(Refused.Status, 1) << Refused.Output;
    EXPECT_EQ(Refused.Output, "mine/sound.wav was not written by a run: a run first removes such a file and writes "
                              "its own, so nothing was run; remove it, or give another --out\nround trip: FAILED "
                              "(nothing was run)\n");
    EXPECT_EQ(Copy.Ran(), "") << "neither the setup nor the build ran";

    // On a terminal (script(1) gives the run one).
    const std::string Log = Copy.Root + "/build/roundtrip-build.log";
    const Ran Shown =
        RunCommand("script -qec " + Quoted(Copy.Script + " --codec PNG --size 16x8 --frames 2") + " /dev/null");
    EXPECT_EQ(Shown.Status, 0) << Shown.Output;
    EXPECT_THAT(Shown.Output, HasSubstr("\rconfiguring: Configuring done\x1b[K"));
    EXPECT_THAT(Shown.Output, HasSubstr("\rbuilding: step 1 of 2\x1b[K\rbuilding: step 2 of 2\x1b[K\r\x1b[K"));
    EXPECT_THAT(Shown.Output, Not(HasSubstr("Linking b")));
    EXPECT_THAT(Contents(Log), HasSubstr("[2/2] Linking b\n"));
    EXPECT_THAT(Shown.Output, HasSubstr("round trip: ok"));
    const std::string Configured = Copy.Ran();
    EXPECT_THAT(Configured, testing::StartsWith("setup\ncmake -S . -B "));

    // Not on a terminal, and configured already.
    const Ran Quiet = RunCommand(Copy.Script + " --codec PNG --size 16x8 --frames 2");
    EXPECT_EQ(Quiet.Status, 0) << Quiet.Output;
    EXPECT_THAT(Quiet.Output, Not(HasSubstr("building: step")));
    EXPECT_THAT(Quiet.Output, Not(HasSubstr("the arguments are good"))) << "the check is the script's own step";
    EXPECT_THAT(Quiet.Output, Not(HasSubstr("Linking b")));
    const std::string Built = Copy.Ran();
    EXPECT_THAT(Built.substr(Configured.size()), testing::MatchesRegex("setup\ncmake --build [^\n]*\n"));

    // A program older than its options' source (their reading too), or
    // its main's, may take other options: the build comes first, and the
    // program built says what was wrong. Each file alone, gone again after.
    std::string Rebuilt = Built;
    for (const char* Source :
         {"vyr_roundtrip.cpp", "TripOptions.cpp", "TripOptions.h", "CommandLine.cpp", "CommandLine.h"}) {
        SCOPED_TRACE(Source);
        const std::string Changed = Copy.Root + "/host/" + Source;
        ASSERT_EQ(RunCommand("mkdir -p " + Quoted(Copy.Root + "/host") + " && touch -d '+1 hour' " + Quoted(Changed))
                      .Status,
                  0);
        const Ran Stale = RunCommand(Copy.Script + " --codec Nonsense");
        EXPECT_EQ(Stale.Status, 2) << Stale.Output;
        EXPECT_THAT(Stale.Output, HasSubstr("--codec is one of the codecs listed, not \"Nonsense\"\n" + Usage));
        const std::string Now = Copy.Ran();
        EXPECT_THAT(Now.substr(Rebuilt.size()), testing::MatchesRegex("setup\ncmake --build [^\n]*\n"));
        Rebuilt = Now;
        ASSERT_EQ(RunCommand("rm " + Quoted(Changed)).Status, 0);
    }

    // A program that cannot start (a library it links gone) is no usage
    // error: the setup and the build that mend it still run.
    const std::string Program = Copy.Root + "/build/host/vyr_roundtrip";
    ASSERT_EQ(RunCommand("rm " + Quoted(Program)).Status, 0);
    Write(Program, "#!/bin/sh\necho 'cannot start' >&2\nexit 127\n", true);
    ASSERT_EQ(RunCommand("touch -d '+2 hours' " + Quoted(Program)).Status, 0);
    const Ran Broken = RunCommand(Copy.Script + " --codec PNG");
    EXPECT_EQ(Broken.Status, 127) << Broken.Output;
    EXPECT_THAT(Copy.Ran().substr(Rebuilt.size()), testing::MatchesRegex("setup\ncmake --build [^\n]*\n"));
}

// The build is named only where something is built: configuring, or a
// build with steps; where ninja has no work to do, the run's own lines
// come first. The check of the globbed folders ninja runs first at every
// build, a step of its own, named the build and showed as its step 0.
TEST(Programs, RoundTripScriptSaysABuildOnlyWhereThereIsOne)
{
    const ScriptCopy Copy = CopyRoundTripScript("script-built");
    const std::string Heading = "building the plug-in and vyr_roundtrip (Release) in " + Copy.Root + "/build ...\n";
    const Ran Configured = RunCommand(Copy.Script + " --codec PNG --size 16x8 --frames 2");
    EXPECT_EQ(Configured.Status, 0) << Configured.Output;
    EXPECT_THAT(Configured.Output, testing::StartsWith(Heading));
    const Ran Built = RunCommand(Copy.Script + " --codec PNG --size 16x8 --frames 2");
    EXPECT_EQ(Built.Status, 0) << Built.Output;
    EXPECT_THAT(Built.Output, testing::StartsWith(Heading));

    Write(Copy.Root + "/up-to-date", "");
    for (const bool Terminal : {false, true}) {
        SCOPED_TRACE(Terminal ? "on a terminal" : "not on a terminal");
        const std::string Command = Copy.Script + " --codec PNG --size 16x8 --frames 2";
        const Ran Nothing = RunCommand(Terminal ? "script -qec " + Quoted(Command) + " /dev/null" : Command);
        EXPECT_EQ(Nothing.Status, 0) << Nothing.Output;
        EXPECT_THAT(Nothing.Output, Not(HasSubstr("building"))) << Nothing.Output;
        EXPECT_THAT(Nothing.Output, testing::StartsWith("plug-in: ")) << Nothing.Output;
    }
    EXPECT_THAT(Contents(Copy.Root + "/build/roundtrip-build.log"),
                HasSubstr("[0/2] Re-checking globbed directories...\nninja: no work to do.\n"));
}

// The package check asks dpkg once for all of them, and goes no further
// when none is missing; one missing is installed alone. A copy of
// tools/setup-debian.sh runs with stand-ins for dpkg-query, apt-get and
// sudo, which note in the folder's ran.txt that they ran.
TEST(Programs, PackageSetupAsksOnceAndInstallsWhatIsMissing)
{
    const std::string Root = Folder("setup");
    ASSERT_EQ(RunCommand("mkdir -p " + Quoted(Root + "/bin") + " && cp " +
                         Quoted(DataPath("../../tools/setup-debian.sh")) + " " + Quoted(Root + "/"))
                  .Status,
              0);
    // Lists every package asked of it as installed, but for $MISSING.
    Write(Root + "/bin/dpkg-query",
          "#!/bin/sh\n"
          "echo dpkg-query >> \"$(dirname \"$0\")/../ran.txt\"\n"
          "shift 2\n"
          "for p in \"$@\"; do [ \"$p\" = \"$MISSING\" ] || echo \"$p install ok installed\"; done\n",
          true);
    Write(Root + "/bin/apt-get", "#!/bin/sh\necho \"apt-get $*\" >> \"$(dirname \"$0\")/../ran.txt\"\n", true);
    Write(Root + "/bin/sudo", "#!/bin/sh\nexec \"$@\"\n", true);
    const std::string Setup = "PATH=" + Quoted(Root + "/bin") + ":\"$PATH\" bash " + Quoted(Root + "/setup-debian.sh");

    const Ran Nothing = RunCommand(Setup);
    EXPECT_EQ(Nothing.Status, 0) << Nothing.Output;
    EXPECT_EQ(Nothing.Output, "");
    EXPECT_EQ(Contents(Root + "/ran.txt"), "dpkg-query\n");

    ::unlink((Root + "/ran.txt").c_str());
    const Ran One = RunCommand("MISSING=ffmpeg " + Setup);
    EXPECT_EQ(One.Status, 0) << One.Output;
    EXPECT_THAT(One.Output, HasSubstr("installing the Debian packages that are missing: ffmpeg\n"));
    EXPECT_EQ(Contents(Root + "/ran.txt"),
              "dpkg-query\napt-get update -q\napt-get install -y -q --no-install-recommends -o "
              "DPkg::Lock::Timeout=300 ffmpeg\n");
}

// Counts in words: plural only past one.
TEST(Programs, OneFrameIsAFrame)
{
    const std::string Out = Folder("one-frame");
    const Ran R = RoundTrip("--codec PNG --size 16x8 --frames 1", Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_THAT(StepLine(R.Output, "export: "), HasSubstr(", 1 frame of 16x8 at 29.97 fps, "));
    EXPECT_THAT(StepLine(R.Output, "file: "), HasSubstr(", 1 frame of 16x8 at 30000/1001; "));
    EXPECT_THAT(StepLine(R.Output, "import: "), HasSubstr(" (1 frame), "));
    EXPECT_THAT(R.Output, Not(HasSubstr("1 frames")));

    // Its import: ok, with its one frame drawn.
    const std::string Imported = Folder("one-frame-imported");
    const Ran Import = RoundTrip("--import " + Quoted(Out + "/movie.vyr"), Imported);
    EXPECT_EQ(Import.Status, 0) << Import.Output;
    EXPECT_THAT(Import.Output, HasSubstr("\nframes: 1 of 1 drawn in "));
    EXPECT_EQ(LastLine(Import), "import: ok: its 1 frame drawn, the sound read (library messages: " + Imported +
                                    "/messages.log: no warning or error)");
}

// An output folder that cannot be made (a file stands where a folder
// above it should be), and a plug-in that cannot be loaded: the reason,
// then the last line every failed run ends with. The program only said
// the reason.
TEST(Programs, ARunThatCannotGoOnEndsFailed)
{
    const std::string Root = Folder("unmade");
    Touch(Root + "/file");
    const std::string Out = Root + "/file/out";
    for (const char* Arguments : {"--codec PNG --size 16x8 --frames 2", "--import x.mxf"}) {
        SCOPED_TRACE(Arguments);
        const bool Import = std::string(Arguments).find("--import") != std::string::npos;
        const Ran R = RoundTrip(Arguments, Out);
        EXPECT_EQ(R.Status, 1) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr("cannot make \"" + Out + "\": Not a directory\n"));
        EXPECT_EQ(LastLine(R), std::string(Import ? "import" : "round trip") + ": FAILED (nothing was run)");
    }
    const std::string Made = Root + "/made";
    const Ran NoPlugin =
        RunCommand(Quoted(VYR_ROUNDTRIP_PATH) + " /no/such/plugin.so --codec PNG --out " + Quoted(Made));
    EXPECT_EQ(NoPlugin.Status, 1) << NoPlugin.Output;
    EXPECT_THAT(NoPlugin.Output, HasSubstr("Cannot read plug-in"));
    EXPECT_EQ(LastLine(NoPlugin),
              "round trip: FAILED (library messages: " + Made + "/messages.log: no warning or error)");

    // A plug-in file that is missing, or no regular file, is named in the
    // system's words by both programs ("cannot open module file" said not
    // why, and a FIFO's open waited for a writer for ever), and each exits
    // 1, a step it could not take.
    const std::string Fifo = TmpPath("plugin-fifo.so");
    ::unlink(Fifo.c_str());
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0) << std::strerror(errno);
    struct Case {
        std::string Plugin;
        std::string Words;
    };
    for (const Case& c : {Case{"/no/such/plugin.so", "No such file or directory"},
                          Case{Fifo, "Is a FIFO, not a regular file"}, Case{Root, "Is a directory"}})
        for (const std::string& Program :
             {Quoted(VYR_ROUNDTRIP_PATH) + " " + Quoted(c.Plugin) + " --codec PNG --out " + Quoted(Made),
              Quoted(VYR_HOST_PATH) + " " + Quoted(c.Plugin)}) {
            SCOPED_TRACE(Program);
            const Ran R = RunCommand(Program, 60);
            EXPECT_EQ(R.Status, 1) << R.Output;
            EXPECT_THAT(R.Output, HasSubstr("Cannot read plug-in \"" + c.Plugin + "\": " + c.Words + "\n"));
        }
}

TEST(Programs, OutputFolderMadeWithItsParents)
{
    const std::string Out = Folder("parents") + "/a/b";
    const Ran R = RoundTrip("--codec Uncompressed --size 16x8 --frames 2", Out);
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_TRUE(Exists(Out + "/movie.vyr"));
    EXPECT_THAT(R.Output, HasSubstr("round trip: ok"));
}

// A damaged movie is told once per import, in a line or two however
// large the damage: a frame without its picture, which the harness reads
// itself too for the words of the refusal, and a random index pack that
// lists every byte of the body (tests/support/RelaidMovies.h), whose movie
// imports as the one it was made from.
TEST(Programs, DamageIsToldOncePerImport)
{
    auto Log = [](const std::string& Folder) {
        std::ifstream In(Folder + "/messages.log");
        return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    };
    const std::string Written = Folder("told-once-written");
    ASSERT_EQ(RoundTrip("--codec Uncompressed --depth 8 --size 8x6 --frames 5 --rate 25", Written).Status, 0);
    std::ifstream In(Written + "/movie.vyr", std::ios::binary);
    const vevido::test::Bytes Whole{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};

    const std::string Lacking = Saved("picture-lacking.vyr", vevido::test::ElementFilledOut(Whole, 2, vevido::test::PictureItem));
    ASSERT_FALSE(Lacking.empty());
    const std::string Out = Folder("told-once");
    const Ran Drawn = RoundTrip("--import " + Quoted(Lacking) + " --png 2", Out);
    EXPECT_EQ(Drawn.Status, 1) << Drawn.Output;
    EXPECT_THAT(Drawn.Output, HasSubstr("frames: could not draw frame 2 (the plug-in's draw call answered 9997): "));
    const std::string Said = Log(Out), Line = "vevido Warning: Frame 2 ends without its element of track 2 (picture";
    const std::size_t First = Said.find(Line);
    EXPECT_NE(First, std::string::npos) << Said;
    EXPECT_EQ(Said.find(Line, First + 1), std::string::npos) << Said;

    const std::size_t Body = vevido::test::relaid::Parts(Whole).Essence.size();
    const std::string Listing = Saved("listing.vyr", vevido::test::RipListingPlacesInTheBody(Whole, Body));
    ASSERT_FALSE(Listing.empty());
    const std::string Outs[2] = {Folder("told-once-whole"), Folder("told-once-listing")};
    const std::string Movies[2] = {Written + "/movie.vyr", Listing};
    for (int m = 0; m < 2; ++m) {
        const Ran R = RoundTrip("--import " + Quoted(Movies[m]) + " --png 0,2,4", Outs[m]);
        EXPECT_EQ(R.Status, 0) << R.Output;
        EXPECT_THAT(R.Output, HasSubstr("import: ok"));
    }
    const std::string Listed = Log(Outs[1]);
    EXPECT_THAT(Listed, HasSubstr("Random index pack in file \"" + Listing + "\" ")) << "named by its path";
    EXPECT_LE(std::count(Listed.begin(), Listed.end(), '\n'), 2) << Listed;
    for (const char* Name : {"/frame-0000.png", "/frame-0002.png", "/frame-0004.png", "/sound.wav"}) {
        const std::string Theirs = Contents(Outs[0] + Name);
        EXPECT_FALSE(Theirs.empty()) << Name;
        EXPECT_TRUE(Contents(Outs[1] + Name) == Theirs) << Name;
    }
}

// The log keeps the libraries' warnings and errors; their debug lines
// (hundreds on every run) only when asked. The run's last line counts what
// it holds: a user sees that a movie imported with a warning.
TEST(Programs, LogKeepsDebugLinesOnlyWhenAsked)
{
    auto Log = [](const std::string& Folder) {
        std::ifstream In(Folder + "/messages.log");
        return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    };
    const std::string Out = Folder("log");
    const Ran Clean = RoundTrip("--codec Uncompressed --depth 8 --size 8x6 --frames 5 --rate 25", Out);
    ASSERT_EQ(Clean.Status, 0) << Clean.Output;
    EXPECT_EQ(Log(Out), "");
    EXPECT_EQ(LastLine(Clean), "round trip: ok (library messages: " + Out + "/messages.log: no warning or error)");
    // Frame 2's sound element made fill: imported, and said so.
    std::ifstream In(Out + "/movie.vyr", std::ios::binary);
    const vevido::test::Bytes Whole{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    const std::string Lacking = Saved("lacking.vyr", vevido::test::ElementFilledOut(Whole, 2, vevido::test::SoundItem));
    const Ran Warned = RoundTrip("--import " + Quoted(Lacking), Out);
    EXPECT_EQ(Warned.Status, 0) << Warned.Output;
    EXPECT_EQ(LastLine(Warned),
              "import: ok: all 5 frames drawn, the sound read (library messages: " + Out + "/messages.log: 1 warning)");
    EXPECT_THAT(Log(Out), HasSubstr("vevido Warning: Frame 2 ends without its element of track 3 (sound"));
    // Not a movie: the MXF library's errors.
    const std::string Junk = TmpPath("junk.vyr");
    std::ofstream(Junk) << "not a movie at all\n";
    const Ran Refused = RoundTrip("--import " + Quoted(Junk), Out);
    EXPECT_EQ(Refused.Status, 1);
    EXPECT_THAT(Log(Out), HasSubstr("VEVIDO ERROR: Cannot find valid key"));
    EXPECT_THAT(Log(Out), Not(HasSubstr("debug: ")));
    EXPECT_THAT(LastLine(Refused), testing::MatchesRegex("import: FAILED \\(library messages: .*/messages.log: "
                                                        "[0-9]+ errors?(, [0-9]+ warnings?)?\\)"));

    ASSERT_EQ(RoundTrip("--codec PNG --size 16x8 --frames 2 --debug-log", Out).Status, 0);
    EXPECT_THAT(Log(Out), HasSubstr("vevido debug: "));
    const Ran Asked = RoundTrip("--import " + Quoted(Junk) + " --debug-log", Out);
    EXPECT_EQ(Asked.Status, 1) << Asked.Output;
    EXPECT_THAT(Log(Out), HasSubstr("vevido debug: "));
    EXPECT_THAT(Log(Out), HasSubstr("VEVIDO ERROR: Cannot find valid key"));
}

// Configuring the build shows what matters: Debian's Imath package names a
// library of Python bindings that it does not install, which its CMake
// file said in seven lines each time a folder found Imath or OpenEXR.
TEST(Programs, ConfiguringSaysNothingOfImathsPythonBindings)
{
    const std::string Build = Folder("configure");
    const Ran R = RunCommand("cmake -S " + Quoted(DataPath("../..")) + " -B " + Quoted(Build) +
                             " -G Ninja -DVYR_BUILD_TESTS=OFF -DVYR_BUILD_BENCH=OFF");
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_THAT(R.Output, Not(HasSubstr("PyImath"))) << R.Output;
    EXPECT_THAT(R.Output, Not(HasSubstr("does not exist"))) << R.Output;
}

} // namespace

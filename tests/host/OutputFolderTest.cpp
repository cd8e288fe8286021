// The output folder's names and its record of what runs wrote there: the
// names runs write and no others; a record read defensively, a line cut
// short, damaged or naming a path naming nothing; what the record says
// of a file as it stands; the record written and read back the same.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/OutputFolder.h"

namespace {

using host::RunFile;

TEST(OutputFolder, TheNamesRunsWrite)
{
    struct Case {
        const char* Name;
        RunFile Kind;
        bool Partial;
    };
    const Case Cases[] = {
        {"frame-0000.png", RunFile::FrameImage, false},
        {"frame-0099.png", RunFile::FrameImage, false},
        {"frame-12345.png", RunFile::FrameImage, false},
        {"frame-2147483647.png", RunFile::FrameImage, false},
        {"sound.wav", RunFile::Sound, false},
        {"messages.log", RunFile::Log, false},
        {"movie.vyr", RunFile::Movie, false},
        {".frame-0007.png.partial", RunFile::FrameImage, true},
        {".sound.wav.partial", RunFile::Sound, true},
        {".movie.vyr.partial", RunFile::Movie, true},
        // Not as "%04d" writes a number, or past the numbers a host asks.
        {"frame-7.png", RunFile::None, false},
        {"frame-00001.png", RunFile::None, false},
        {"frame-2147483648.png", RunFile::None, false},
        {"frame-99999999999.png", RunFile::None, false},
        {"frame-abcd.png", RunFile::None, false},
        {"frame-0000.PNG", RunFile::None, false},
        // Paths, other names, a temporary name's temporary name.
        {"../frame-0000.png", RunFile::None, false},
        {"x/sound.wav", RunFile::None, false},
        {"sound.wav/", RunFile::None, false},
        {"", RunFile::None, false},
        {".partial", RunFile::None, false},
        {"sound.wav.partial", RunFile::None, false},
        {"..sound.wav.partial.partial", RunFile::None, false},
        {".vyr_roundtrip-record", RunFile::None, false},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        bool Partial = !c.Partial;
        EXPECT_EQ(host::RunFileOf(c.Name, &Partial), c.Kind);
        EXPECT_EQ(Partial, c.Partial);
    }
    EXPECT_EQ(host::FrameImageName(7), "frame-0007.png");
    EXPECT_EQ(host::FrameImageName(12345), "frame-12345.png");
    EXPECT_EQ(host::RunFileOf(host::FrameImageName(2147483647)), RunFile::FrameImage);
}

struct stat FileAt(unsigned long long Device, unsigned long long Inode, long long Size, long long Seconds,
                   long Nanoseconds, mode_t Mode = S_IFREG | 0644)
{
    struct stat St {};
    St.st_dev = dev_t(Device);
    St.st_ino = ino_t(Inode);
    St.st_size = off_t(Size);
    St.st_mtim.tv_sec = time_t(Seconds);
    St.st_mtim.tv_nsec = Nanoseconds;
    St.st_mode = Mode;
    return St;
}

// Each line alone after the heading: whether the record then holds the
// file frame-0000.png at device 1, inode 2, of 3 bytes changed at
// 4.000000005 (or its temporary name) as a run left it.
TEST(OutputFolder, ARecordNamesOnlyWhatItsWholeLinesName)
{
    struct Case {
        const char* Line;
        bool Left;
    };
    const Case Cases[] = {
        {"file frame-0000.png 1 2 3 4.000000005\n", true},
        {"held frame-0000.png 1 2\n", true},
        {"writing .frame-0000.png.partial\n", true},
        // Cut short, or at its end without its newline.
        {"file frame-0000.png 1 2 3 4.000000005", false},
        {"file frame-0000.png 1 2 3 4.00000000\n", false},
        {"file frame-0000.png 1 2 3\n", false},
        {"held frame-0000.png 1\n", false},
        // Another file, or the same changed.
        {"file frame-0000.png 1 2 3 4.000000006\n", false},
        {"file frame-0000.png 1 2 4 4.000000005\n", false},
        {"file frame-0000.png 1 9 3 4.000000005\n", false},
        {"file frame-0001.png 1 2 3 4.000000005\n", false},
        {"held frame-0000.png 1 9\n", false},
        // Paths and names runs do not write.
        {"file ./frame-0000.png 1 2 3 4.000000005\n", false},
        {"file ../out/frame-0000.png 1 2 3 4.000000005\n", false},
        {"file /tmp/frame-0000.png 1 2 3 4.000000005\n", false},
        {"writing ../.frame-0000.png.partial\n", false},
        {"writing frame-0000.png\n", false},
        // Damage: numbers out of range or not numbers, kinds unknown,
        // spaces astray.
        {"file frame-0000.png 1 18446744073709551618 3 4.000000005\n", false},
        {"file frame-0000.png -1 2 3 4.000000005\n", false},
        {"file frame-0000.png 1 2 3 4.5\n", false},
        {"file frame-0000.png 0x1 2 3 4.000000005\n", false},
        {"file  frame-0000.png 1 2 3 4.000000005\n", false},
        {"file frame-0000.png 1 2 3 4.000000005 \n", false},
        {"File frame-0000.png 1 2 3 4.000000005\n", false},
        {"remove frame-0000.png\n", false},
        {"\n", false},
    };
    const struct stat Picture = FileAt(1, 2, 3, 4, 5), Temporary = FileAt(1, 2, 0, 0, 0);
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Line);
        host::RunRecord Record;
        ASSERT_TRUE(host::RunRecord::Read(std::string(host::RecordHeading) + "\n" + c.Line, Record));
        EXPECT_EQ(Record.Left("frame-0000.png", Picture) || Record.Left(".frame-0000.png.partial", Temporary), c.Left);
    }
}

TEST(OutputFolder, ARecordOfAnotherHeadingNamesNothing)
{
    const std::string Line = "file frame-0000.png 1 2 3 4.000000005\n";
    for (const std::string& Heading :
         {std::string(), std::string("vyr_roundtrip record 2\n"), std::string("vyr_roundtrip record 1"),
          std::string("\n"), std::string("vyr_roundtrip record 1 \n")}) {
        SCOPED_TRACE(Heading);
        host::RunRecord Record;
        EXPECT_FALSE(host::RunRecord::Read(Heading + Line, Record));
        EXPECT_FALSE(Record.Left("frame-0000.png", FileAt(1, 2, 3, 4, 5)));
    }
}

// What a file is, beside what the record names: only a regular file is a
// run's (a link, a folder or a FIFO of its name never is); a file held
// while it was written, then named whole, is a run's only as it was left.
TEST(OutputFolder, OnlyARegularFileAsItWasLeftIsARuns)
{
    host::RunRecord Record;
    ASSERT_TRUE(host::RunRecord::Read(std::string(host::RecordHeading) +
                                          "\nheld messages.log 1 2\nfile messages.log 1 2 30 40.000000050\n"
                                          "file sound.wav 1 3 3 4.000000005\n",
                                      Record));
    EXPECT_TRUE(Record.Left("messages.log", FileAt(1, 2, 30, 40, 50)));
    EXPECT_FALSE(Record.Left("messages.log", FileAt(1, 2, 31, 41, 50))) << "written to since";
    EXPECT_TRUE(Record.Left("sound.wav", FileAt(1, 3, 3, 4, 5)));
    for (const mode_t Mode : {mode_t(S_IFLNK | 0777), mode_t(S_IFDIR | 0755), mode_t(S_IFIFO | 0644)}) {
        SCOPED_TRACE(Mode);
        EXPECT_FALSE(Record.Left("sound.wav", FileAt(1, 3, 3, 4, 5, Mode)));
    }
    EXPECT_TRUE(Record.Names("sound.wav"));
    EXPECT_FALSE(Record.Names("frame-0000.png"));
}

// The record a run writes reads back as itself; an import keeps what it
// names of the round trip's movie alone.
TEST(OutputFolder, ARecordReadsBackAsWritten)
{
    host::RunRecord Record;
    Record.Begin(".frame-0000.png.partial");
    Record.Add("frame-0000.png", host::RecordedFileOf(FileAt(1, 2, 3, -4, 5), true));
    Record.Add("messages.log", host::RecordedFileOf(FileAt(1, 6, 0, 0, 0), false));
    Record.Begin(".movie.vyr.partial");
    Record.Add("movie.vyr", host::RecordedFileOf(FileAt(18446744073709551615ull, 7, 8, 9, 999999999), true));
    const std::string Text = Record.Text();
    host::RunRecord Again;
    ASSERT_TRUE(host::RunRecord::Read(Text, Again));
    EXPECT_EQ(Again.Text(), Text);
    EXPECT_TRUE(Again.Left("frame-0000.png", FileAt(1, 2, 3, -4, 5)));
    EXPECT_TRUE(Again.Left("movie.vyr", FileAt(18446744073709551615ull, 7, 8, 9, 999999999)));
    EXPECT_TRUE(Again.Left("messages.log", FileAt(1, 6, 100, 200, 0)));

    const host::RunRecord Movie = Again.MovieOnly();
    EXPECT_EQ(Movie.Text(), std::string(host::RecordHeading) +
                                "\nwriting .movie.vyr.partial\nfile movie.vyr 18446744073709551615 7 8 "
                                "9.999999999\n");
}

} // namespace

// The output folder of vyr_roundtrip's runs, which may hold the user's own
// files beside those runs wrote. A run keeps a record of what it writes
// there (RecordName): each file named as it is begun, by its temporary
// name, then by its device, inode, size and modification time once whole.
// It removes or writes over only files of the names runs write that a
// record names as they were left, and where the folder holds another of
// those names it refuses before it removes or writes anything. Each file
// is written under its temporary name and takes its own only when whole,
// so none is left cut. One run a folder at a time: a run holds the
// system's lock on the folder itself, which goes with the process however
// it ends, and whatever a killed run left the record names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace host {

// The files runs write in their output folder: an import its frames'
// pictures, its sound and the libraries' log; the round trip its movie
// too.
enum class RunFile { None, FrameImage, Sound, Log, Movie };

// What runs write under name: one of those files, or the temporary name
// of one (".sound.wav.partial", where partial is set); None for any other
// name.
RunFile RunFileOf(const std::string& name, bool* partial = nullptr);

// "frame-0007.png": frame n's picture, as runs name it.
std::string FrameImageName(std::int64_t n);

// The record's name in the folder, and its first line.
extern const char* const RecordName;
extern const char* const RecordHeading;

// A file as the record names it: where it is, and, once whole, its size
// and modification time; a file still being written (the log) by the
// first two alone.
struct RecordedFile {
    std::uint64_t Device = 0, Inode = 0;
    bool Whole = false;
    std::uint64_t Size = 0;
    std::int64_t Seconds = 0;
    std::uint32_t Nanoseconds = 0;
};

RecordedFile RecordedFileOf(const struct stat& st, bool whole);

// What a record says of a folder's files: the temporary names runs began
// to write, and the files they put in place, as they left them.
class RunRecord {
public:
    // The record of text; false where its first line is not the record's.
    // Lines this program would not write (one cut short, damage, a name
    // runs do not write, a path) name nothing.
    static bool Read(const std::string& text, RunRecord& record);
    // Whether the file at name, as lstat found it, is a run's, as the run
    // left it: a regular file of a name runs write that the record names
    // so (a temporary name, whatever it holds).
    bool Left(const std::string& name, const struct stat& st) const;
    // Whether the record names name at all.
    bool Names(const std::string& name) const;
    // What it names of the movie alone, which an import leaves as it is.
    RunRecord MovieOnly() const;
    std::string Text() const;

    void Begin(const std::string& temporary);
    void Add(const std::string& name, const RecordedFile& file);

private:
    std::set<std::string> Begun;
    std::map<std::string, std::vector<RecordedFile>> Files;
};

// "writing NAME", "held NAME DEVICE INODE", "file NAME DEVICE INODE SIZE
// SECONDS.NANOSECONDS": the record's lines.
std::string BegunLine(const std::string& temporary);
std::string FileLine(const std::string& name, const RecordedFile& file);

class OutputFolder;

// A file of the folder being written: under its temporary name until it
// is put in place whole; removed where it is not.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // All of it, or false with "cannot write \"DIR/NAME\": ..." in error.
    bool Write(const void* data, std::size_t size, std::string& error);
    // The path it is put at, for words.
    const std::string& Path() const { return Final; }
    const std::string& TemporaryPath() const { return Temporary; }

private:
    friend class OutputFolder;
    OutputFolder* Folder = nullptr; // set while begun and not put
    std::string Name, Final, Temporary;
    int File = -1;
};

class OutputFolder {
public:
    OutputFolder() = default;
    // The record closed and the lock given up.
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Why a run into folder would not go on, read only (nothing taken,
    // removed or written): files of the names the run writes there (the
    // movie only where movieToo) that no record names as a run left them,
    // the first by name, with how many more and what to do; empty where
    // there are none.
    static std::string Unrecorded(const std::string& folder, bool movieToo);

    // The folder, which exists, taken for this run: locked (a run using
    // it already refuses this one at once), checked as Unrecorded checks
    // it, the files runs left there of those names removed, and its record
    // begun anew. False, with why in error; nothing is removed or written
    // where the lock or the check refuses.
    bool Take(const std::string& folder, bool movieToo, std::string& error);

    // name begun: the record names its temporary name, which is created
    // unless told not to (the plug-in creates the movie it writes there).
    bool Begin(const std::string& name, OutputFile& file, std::string& error, bool create = true);
    // The file put in place whole: named in the record as it is, then
    // given its name. False, with why in error; the file is then removed.
    bool Put(OutputFile& file, std::string& error);
    // A whole file of those bytes under name, begun and put.
    bool Write(const std::string& name, const void* data, std::size_t size, std::string& error);
    // name put in place at once, empty, to be written there as the run
    // goes (the log, whose lines stand wherever the run stops): its
    // descriptor, open for writing, named in the record by its inode; -1,
    // with why in error.
    int Hold(const std::string& name, std::string& error);
    // The file held under name recorded as it is now, once written: a
    // later change makes it the user's.
    void Settle(const std::string& name);

private:
    friend class OutputFile;
    // The record anew, holding only what record names.
    bool Rewrite(const RunRecord& record, std::string& error);
    // A line added to the record; false, with the system's reason in
    // error, where it cannot take all of it (the record then as it was).
    bool Append(const std::string& line, std::string& error);
    void Remove(OutputFile& file);
    // "cannot write" the file at path, as the record cannot take it.
    std::string NotRecorded(const std::string& path, const std::string& why) const;

    std::string Path;
    int Folder = -1; // the folder, locked
    int Record = -1; // the record, written at its end
    off_t RecordBytes = 0;
    bool RecordCut = false; // a line cut short that could not be taken back
    std::map<std::string, RecordedFile> Held;
};

} // namespace host

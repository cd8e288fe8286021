/*
 * Keeps a run's output folder so that a run removes only files that a record shows a run wrote
 * there and left unchanged. Take locks the folder, refuses when any file of a run's names is not
 * matched by the hidden record, removes the matched ones and rewrites the record. Each later file
 * is named in the record before it appears: Begin logs its temporary name, Put logs its device,
 * inode, size and time and then renames it into place. Hold logs only device and inode for a file
 * the caller writes through the returned descriptor, until Settle logs it whole.
 */
#include "host/OutputFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace host {

const char* const RecordName = ".vyr_roundtrip-record";
const char* const RecordHeading = "vyr_roundtrip record 1";

namespace {

const char PartialEnd[] = ".partial";
const std::size_t PartialEndSize = sizeof(PartialEnd) - 1;

// A record no run writes: one run's lines (two a file) for every frame it
// can be asked to write, and more.
const std::size_t RecordBytesMost = std::size_t(16) << 20;

// "frame-", the frame's number as "%04d" writes it, ".png".
bool IsFrameImage(const std::string& name)
{
    // Fourteen is the shortest such name: "frame-", four digits, ".png".
    if (name.size() < 14 || name.compare(0, 6, "frame-") != 0 || name.compare(name.size() - 4, 4, ".png") != 0)
        return false;
    const std::string digits = name.substr(6, name.size() - 10);
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    // %04d pads only to four digits, so a longer number never starts with 0: frame-12345.png is a
    // frame's name, frame-00123.png is not.
    if (digits.size() > 4 && digits[0] == '0') return false;
    // Ten digits at most keeps stoull in range; the number must still fit a signed 32-bit int.
    return std::stoull(digits) <= std::uint64_t(INT32_MAX);
}

std::string Partial(const std::string& name)
{
    // sound.wav becomes .sound.wav.partial; RunFileOf strips both parts back off.
    return "." + name + PartialEnd;
}

// All of it; false, with the system's error, where the file did not take
// it all.
bool WriteAll(int file, const void* data, std::size_t size, int& error, std::size_t* done = nullptr)
{
    std::size_t written = 0;
    error = 0;
    while (written < size) {
        const ssize_t n = ::write(file, static_cast<const char*>(data) + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing would loop for ever, so it is reported as a full disk.
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += std::size_t(n);
    }
    // done counts the bytes taken even on failure, which Append needs to take a cut line back.
    if (done) *done = written;
    return error == 0;
}

// An unsigned decimal number of at most 20 digits that fits 64 bits.
bool Number(const std::string& text, std::uint64_t& value)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = 0;
    for (const char c : text) {
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Checked before multiplying: 18446744073709551616 is refused, one less is taken.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// "SECONDS.NANOSECONDS", the seconds signed, the nanoseconds nine digits.
bool Time(const std::string& text, std::int64_t& seconds, std::uint32_t& nanoseconds)
{
    const std::size_t dot = text.find('.');
    // Exactly nine digits after the dot, as FileLine's %09u writes them; "-1.500000000" reads as
    // -1 seconds and 500000000 nanoseconds.
    if (dot == std::string::npos || text.size() - dot - 1 != 9) return false;
    const bool negative = text[0] == '-';
    std::uint64_t whole = 0, part = 0;
    if (!Number(text.substr(negative, dot - negative), whole) || !Number(text.substr(dot + 1), part)) return false;
    // The magnitude must fit int64 so that negating it cannot overflow.
    if (whole > std::uint64_t(INT64_MAX)) return false;
    seconds = negative ? -std::int64_t(whole) : std::int64_t(whole);
    nanoseconds = std::uint32_t(part);
    return true;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t space = line.find(' ', at);
        // Split at every single space, so two spaces give an empty field and a line without one is
        // one field; at the last, npos - at takes the rest.
        fields.push_back(line.substr(at, space - at));
        if (space == std::string::npos) return fields;
        at = space + 1;
    }
}

// What the folder holds of the names a run writes there.
struct Found {
    std::string Name;
    bool Left = false;  // as a run left it
    bool Named = false; // named in the record
};

// The files of the names the run writes in the folder open at dir, each
// with what the record says of it; a run may be writing as they are
// looked at (Unrecorded), so the record is read after them: each file a
// run puts in place, and each temporary name, is in it before it is in
// the folder. problem says why no record could be read, where there is
// one.
std::vector<Found> Look(int dir, bool movieToo, RunRecord& record, std::string& problem)
{
    std::vector<std::pair<std::string, struct stat>> files;
    // A duplicate, since closedir closes the descriptor fdopendir took while dir must stay open;
    // it shares dir's read position, hence the rewind.
    const int listed = ::dup(dir);
    DIR* list = listed < 0 ? nullptr : ::fdopendir(listed);
    // fdopendir failed and did not take the duplicate.
    if (!list && listed >= 0) ::close(listed);
    if (list) {
        ::rewinddir(list);
        while (const dirent* entry = ::readdir(list)) {
            const std::string name = entry->d_name;
            const RunFile kind = RunFileOf(name);
            // Only a run's names count; the movie is left out unless movieToo.
            if (kind == RunFile::None || (kind == RunFile::Movie && !movieToo)) continue;
            struct stat st {};
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // A file removed since the listing no longer counts; any other failure keeps it
                // with an empty stat, which Left never takes as a run's.
                if (errno == ENOENT) continue;
                st = {};
            }
            files.emplace_back(name, st);
        }
        ::closedir(list);
    }

    // O_NONBLOCK keeps the open from waiting on a FIFO under the record's name and O_NOFOLLOW
    // refuses a link; with no record at all, every file listed counts as unrecorded.
    const int file = ::openat(dir, RecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0 && errno != ENOENT) problem = std::strerror(errno);
    if (file >= 0) {
        struct stat st {};
        std::string text;
        if (::fstat(file, &st) != 0)
            problem = std::strerror(errno);
        else if (!S_ISREG(st.st_mode))
            problem = "it is not a regular file";
        else if (std::uint64_t(st.st_size) > RecordBytesMost)
            problem = "it is larger than any record a run writes";
        else {
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(file, buffer, sizeof(buffer));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) problem = std::strerror(errno);
                if (n <= 0) break;
                text.append(buffer, std::size_t(n));
                // Checked again while reading, since the file may grow after its size was read.
                if (text.size() > RecordBytesMost) {
                    problem = "it is larger than any record a run writes";
                    break;
                }
            }
        }
        ::close(file);
        if (problem.empty() && !RunRecord::Read(text, record)) problem = "it is not a record a run writes";
        // An unreadable record counts as none, so no file is taken as a run's.
        if (!problem.empty()) record = RunRecord();
    }

    std::vector<Found> found;
    for (const auto& f : files) {
        Found one;
        one.Name = f.first;
        one.Left = record.Left(f.first, f.second);
        one.Named = record.Names(f.first);
        found.push_back(one);
    }
    // Sorted so that the file Refusal names first does not depend on the folder's listing order.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.Name < b.Name; });
    return found;
}

// The refusal of a folder that holds files of the names a run writes that
// no record names as a run left them: the first by name and how many
// more; empty where there are none.
std::string Refusal(const std::string& folder, const std::vector<Found>& found, const std::string& problem)
{
    std::vector<const Found*> others;
    // Only files the record does not match make a refusal; matched ones, temporaries included, are
    // to be removed.
    for (const Found& f : found)
        if (!f.Left) others.push_back(&f);
    if (others.empty()) return std::string();
    const Found& first = *others.front();
    std::string text =
        folder + "/" + first.Name + (first.Named ? " was changed since a run wrote it" : " was not written by a run");
    // Three unmatched files give the first by name and "and 2 more".
    const std::size_t more = others.size() - 1;
    std::vector<std::string> notes;
    if (more != 0) notes.push_back("and " + std::to_string(more) + " more of the names a run writes");
    if (!problem.empty())
        notes.push_back("the record of what runs wrote there, " + folder + "/" + RecordName +
                        ", cannot be read: " + problem);
    // The notes go in one parenthesis, separated by semicolons.
    for (std::size_t i = 0; i < notes.size(); ++i) text += (i == 0 ? " (" : "; ") + notes[i];
    if (!notes.empty()) text += ")";
    text += more == 0 ? ": a run first removes such a file and writes its own, so nothing was run; remove it, or give "
                        "another --out"
                      : ": a run first removes such files and writes its own, so nothing was run; remove them, or give "
                        "another --out";
    return text;
}

std::string Failed(const std::string& what, const std::string& path, int error)
{
    return "cannot " + what + " \"" + path + "\": " + std::strerror(error);
}

// from's name given to the file at from, unless name is taken.
int RenameOnto(int dir, const std::string& from, const std::string& name)
{
    // RENAME_NOREPLACE fails rather than replace a file that took the name meanwhile.
    if (::renameat2(dir, from.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // A file system that cannot keep a name from being taken: the name was
    // cleared when the folder was taken, and no other run writes there.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    return ::renameat(dir, from.c_str(), dir, name.c_str()) == 0 ? 0 : errno;
}

} // namespace

RunFile RunFileOf(const std::string& name, bool* partial)
{
    // A temporary is a dot, at least one character and ".partial": ".movie.vyr.partial" gives
    // Movie with partial set, while the record's own temporary gives None.
    const bool temporary = name.size() > 1 + PartialEndSize && name[0] == '.' &&
                           name.compare(name.size() - PartialEndSize, PartialEndSize, PartialEnd) == 0;
    const std::string base = temporary ? name.substr(1, name.size() - 1 - PartialEndSize) : name;
    const RunFile kind = base == "sound.wav"      ? RunFile::Sound
                         : base == "messages.log" ? RunFile::Log
                         : base == "movie.vyr"    ? RunFile::Movie
                         : IsFrameImage(base)     ? RunFile::FrameImage
                                                  : RunFile::None;
    // partial is set only for the temporary of a run's own name.
    if (partial) *partial = temporary && kind != RunFile::None;
    return kind;
}

std::string FrameImageName(std::int64_t n)
{
    char name[32];
    // At least four digits: 7 gives frame-0007.png, 12345 gives frame-12345.png, the forms
    // IsFrameImage takes.
    std::snprintf(name, sizeof(name), "frame-%04lld.png", static_cast<long long>(n));
    return name;
}

RecordedFile RecordedFileOf(const struct stat& st, bool whole)
{
    RecordedFile file;
    file.Device = std::uint64_t(st.st_dev);
    file.Inode = std::uint64_t(st.st_ino);
    file.Whole = whole;
    // Size and time only for a finished file; one still being written is known by device and inode
    // alone.
    if (whole) {
        file.Size = std::uint64_t(st.st_size);
        file.Seconds = std::int64_t(st.st_mtim.tv_sec);
        file.Nanoseconds = std::uint32_t(st.st_mtim.tv_nsec);
    }
    return file;
}

std::string BegunLine(const std::string& temporary)
{
    return "writing " + temporary + "\n";
}

std::string FileLine(const std::string& name, const RecordedFile& file)
{
    // The fields match Read's: held lines have four, file lines six, the last as
    // seconds.nanoseconds.
    std::string line =
        (file.Whole ? "file " : "held ") + name + " " + std::to_string(file.Device) + " " + std::to_string(file.Inode);
    if (file.Whole) {
        char time[48];
        std::snprintf(time, sizeof(time), " %lld.%09u", static_cast<long long>(file.Seconds), file.Nanoseconds);
        line += " " + std::to_string(file.Size) + time;
    }
    return line + "\n";
}

bool RunRecord::Read(const std::string& text, RunRecord& record)
{
    record = RunRecord();
    std::size_t end = text.find('\n');
    // The first line must be the heading exactly; a text without it is no record.
    if (end == std::string::npos || text.compare(0, end, RecordHeading) != 0) return false;
    // Only whole lines: the last may be cut short.
    for (std::size_t at = end + 1; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::vector<std::string> f = Fields(text.substr(at, end - at));
        bool partial = false;
        // Lines naming anything but a run's file, or of an unknown form, are skipped rather than
        // refusing the whole record.
        if (f.size() < 2 || RunFileOf(f[1], &partial) == RunFile::None) continue;
        RecordedFile file;
        // writing lines name temporaries; held and file lines name final names only.
        if (f[0] == "writing" && f.size() == 2 && partial) {
            record.Begin(f[1]);
        } else if (f[0] == "held" && f.size() == 4 && !partial && Number(f[2], file.Device) &&
                   Number(f[3], file.Inode)) {
            record.Add(f[1], file);
        } else if (f[0] == "file" && f.size() == 6 && !partial && Number(f[2], file.Device) &&
                   Number(f[3], file.Inode) && Number(f[4], file.Size) && Time(f[5], file.Seconds, file.Nanoseconds)) {
            file.Whole = true;
            record.Add(f[1], file);
        }
    }
    return true;
}

void RunRecord::Begin(const std::string& temporary)
{
    Begun.insert(temporary);
}

void RunRecord::Add(const std::string& name, const RecordedFile& file)
{
    std::vector<RecordedFile>& files = Files[name];
    // The file held while it was written is named now as it was left.
    if (file.Whole)
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&](const RecordedFile& f) {
                                       return !f.Whole && f.Device == file.Device && f.Inode == file.Inode;
                                   }),
                    files.end());
    files.push_back(file);
}

bool RunRecord::Left(const std::string& name, const struct stat& st) const
{
    bool partial = false;
    // Links, folders and files that could not be examined are never a run's.
    if (!S_ISREG(st.st_mode) || RunFileOf(name, &partial) == RunFile::None) return false;
    // A temporary counts when its writing line is there, whatever it holds.
    if (partial) return Begun.count(name) != 0;
    const auto found = Files.find(name);
    if (found == Files.end()) return false;
    const RecordedFile now = RecordedFileOf(st, true);
    for (const RecordedFile& f : found->second)
        if (f.Device == now.Device && f.Inode == now.Inode &&
            (!f.Whole || (f.Size == now.Size && f.Seconds == now.Seconds && f.Nanoseconds == now.Nanoseconds)))
            return true;
    return false;
}

bool RunRecord::Names(const std::string& name) const
{
    return Begun.count(name) != 0 || Files.count(name) != 0;
}

RunRecord RunRecord::MovieOnly() const
{
    // Take uses this when the movie is kept, so the new record still names the movie a run left.
    RunRecord movie;
    for (const std::string& name : Begun)
        if (RunFileOf(name) == RunFile::Movie) movie.Begun.insert(name);
    for (const auto& f : Files)
        if (RunFileOf(f.first) == RunFile::Movie) movie.Files.insert(f);
    return movie;
}

std::string RunRecord::Text() const
{
    std::string text = std::string(RecordHeading) + "\n";
    for (const std::string& name : Begun) text += BegunLine(name);
    for (const auto& f : Files)
        for (const RecordedFile& file : f.second) text += FileLine(f.first, file);
    return text;
}

OutputFile::~OutputFile()
{
    // Still attached means it was never put: its temporary is closed and removed.
    if (Folder) Folder->Remove(*this);
}

bool OutputFile::Write(const void* data, std::size_t size, std::string& error)
{
    // EBADF stands when no file was ever opened.
    int e = EBADF;
    if (File >= 0 && WriteAll(File, data, size, e)) return true;
    error = Failed("write", Final, e);
    return false;
}

OutputFolder::~OutputFolder()
{
    // Closing Folder also drops the lock Take placed on it.
    if (Record >= 0) ::close(Record);
    if (Folder >= 0) ::close(Folder);
}

std::string OutputFolder::Unrecorded(const std::string& folder, bool movieToo)
{
    // Only a look, without the lock; a folder that cannot be opened makes no refusal here, and
    // Take reports it.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return std::string();
    RunRecord record;
    std::string problem;
    const std::vector<Found> found = Look(dir, movieToo, record, problem);
    ::close(dir);
    return Refusal(folder, found, problem);
}

bool OutputFolder::Take(const std::string& folder, bool movieToo, std::string& error)
{
    Path = folder;
    Folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Folder < 0) return error = Failed("open", folder, errno), false;
    // Exclusive and nonblocking, held until the folder is closed, so two runs never clean and
    // write the same folder at once.
    if (::flock(Folder, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            error = folder + " is in use by another run: nothing was run; wait for that run to end, or give another "
                             "--out";
        else
            error = Failed("lock", folder, errno);
        return false;
    }
    RunRecord record;
    std::string problem;
    const std::vector<Found> found = Look(Folder, movieToo, record, problem);
    error = Refusal(folder, found, problem);
    if (!error.empty()) return false;
    // Every found file is a run's by now, temporaries included; one already gone is fine.
    for (const Found& f : found)
        if (::unlinkat(Folder, f.Name.c_str(), 0) != 0 && errno != ENOENT) {
            error = Failed("remove", folder + "/" + f.Name, errno) + " (an earlier run's)";
            return false;
        }
    // When the movie is written again the record starts empty; otherwise the kept movie's lines
    // carry over.
    return Rewrite(movieToo ? RunRecord() : record.MovieOnly(), error);
}

bool OutputFolder::Rewrite(const RunRecord& record, std::string& error)
{
    // The record's own temporary name, which nothing else is given: what
    // a run stopped while it wrote it left there.
    const std::string temporary = std::string(RecordName) + PartialEnd;
    ::unlinkat(Folder, temporary.c_str(), 0);
    const std::string path = Path + "/" + RecordName;
    // O_EXCL after the unlink; O_APPEND so that each later Append lands at the end.
    const int file =
        ::openat(Folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0) return error = Failed("write", path, errno), false;
    const std::string text = record.Text();
    int e = 0;
    if (WriteAll(file, text.data(), text.size(), e))
        e = ::renameat(Folder, temporary.c_str(), Folder, RecordName) == 0 ? 0 : errno;
    if (e != 0) {
        ::close(file);
        ::unlinkat(Folder, temporary.c_str(), 0);
        return error = Failed("write", path, e), false;
    }
    Record = file;
    // What the record holds, the length a cut line is truncated back to.
    RecordBytes = off_t(text.size());
    return true;
}

bool OutputFolder::Append(const std::string& line, std::string& error)
{
    // Once a cut line could not be removed, every further line is refused, as it would join the
    // cut one.
    if (Record < 0 || RecordCut) {
        error = Record < 0 ? std::strerror(EBADF) : "a line of it was cut short and cannot be taken back";
        return false;
    }
    int e = 0;
    std::size_t done = 0;
    if (WriteAll(Record, line.data(), line.size(), e, &done)) {
        RecordBytes += off_t(done);
        return true;
    }
    // A line cut short is taken back, so that the next starts a line.
    if (done != 0 && ::ftruncate(Record, RecordBytes) != 0) RecordCut = true;
    error = std::strerror(e);
    return false;
}

std::string OutputFolder::NotRecorded(const std::string& path, const std::string& why) const
{
    return "cannot write \"" + path + "\": its record, " + Path + "/" + RecordName + ", cannot take it: " + why;
}

bool OutputFolder::Begin(const std::string& name, OutputFile& file, std::string& error, bool create)
{
    file.Name = name;
    file.Final = Path + "/" + name;
    file.Temporary = Path + "/" + Partial(name);
    std::string why;
    // The writing line goes to the record before the file exists, so a look meanwhile finds the
    // temporary named.
    if (!Append(BegunLine(Partial(name)), why)) {
        error = NotRecorded(file.Final, why);
        return false;
    }
    file.Folder = this;
    // Without create the caller makes the temporary itself; Put still looks for it under that
    // name, and the destructor removes it.
    if (!create) return true;
    // O_EXCL: Take cleared these names, so an existing one is refused rather than written over.
    file.File = ::openat(Folder, Partial(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file.File >= 0) return true;
    error = Failed("write", file.Final, errno);
    // Not made: nothing to remove.
    file.Folder = nullptr;
    return false;
}

bool OutputFolder::Put(OutputFile& file, std::string& error)
{
    // Only a file Begin attached to this folder and not yet put.
    if (file.Folder != this) return error = Failed("write", file.Final, EBADF), false;
    const std::string temporary = Partial(file.Name);
    int e = 0;
    if (file.File >= 0) {
        // Closed first: a file system may set the time as it closes.
        if (::close(file.File) != 0) e = errno;
        file.File = -1;
    }
    struct stat st {};
    // Looked up by name after closing, so the recorded size and time are the file's last.
    if (e == 0 && ::fstatat(Folder, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) e = errno;
    if (e == 0 && !S_ISREG(st.st_mode)) e = EINVAL;
    if (e != 0) return error = Failed("write", file.Final, e), false;
    std::string why;
    // Recorded before the rename, so the final name is in the record before it is in the folder;
    // on failure the file stays attached and its destructor removes the temporary.
    if (!Append(FileLine(file.Name, RecordedFileOf(st, true)), why)) {
        error = NotRecorded(file.Final, why);
        return false;
    }
    e = RenameOnto(Folder, temporary, file.Name);
    if (e != 0) return error = Failed("write", file.Final, e), false;
    // Detached, so its destructor leaves the placed file alone.
    file.Folder = nullptr;
    return true;
}

bool OutputFolder::Write(const std::string& name, const void* data, std::size_t size, std::string& error)
{
    OutputFile file;
    // On any failure the local file's destructor removes the temporary.
    return Begin(name, file, error) && file.Write(data, size, error) && Put(file, error);
}

int OutputFolder::Hold(const std::string& name, std::string& error)
{
    OutputFile file;
    if (!Begin(name, file, error)) return -1;
    struct stat st {};
    if (::fstat(file.File, &st) != 0) return error = Failed("write", file.Final, errno), -1;
    // Known by device and inode only, since the caller writes it after this.
    const RecordedFile held = RecordedFileOf(st, false);
    std::string why;
    if (!Append(FileLine(name, held), why)) {
        error = NotRecorded(file.Final, why);
        return -1;
    }
    // Under its final name at once; the caller owns the descriptor returned and writes through it.
    if (const int e = RenameOnto(Folder, Partial(name), name)) return error = Failed("write", file.Final, e), -1;
    Held[name] = held;
    const int descriptor = file.File;
    // Detached so the local file's destructor neither closes the descriptor nor removes the file.
    file.File = -1;
    file.Folder = nullptr;
    return descriptor;
}

void OutputFolder::Settle(const std::string& name)
{
    const auto held = Held.find(name);
    struct stat st {};
    // Only a name Hold placed that is still there.
    if (held == Held.end() || ::fstatat(Folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const RecordedFile now = RecordedFileOf(st, true);
    // Another file now under the name is not recorded as the held one.
    if (now.Device != held->second.Device || now.Inode != held->second.Inode) return;
    // Where the record cannot take it, the line that holds the file by its
    // inode stands.
    std::string unused;
    Append(FileLine(name, now), unused);
}

void OutputFolder::Remove(OutputFile& file)
{
    // Only the temporary name is removed; a file already put is not touched.
    if (file.File >= 0) ::close(file.File);
    file.File = -1;
    ::unlinkat(Folder, Partial(file.Name).c_str(), 0);
    file.Folder = nullptr;
}

} // namespace host

// What vyr_roundtrip's two runs share: the libraries' log with the
// harness's own lines beside it, a failure in words, a step's progress, the
// output folder, and the steps both take (the plug-in registered, the movie
// opened, a frame drawn and written as a PNG image, the sound read into a
// WAV file, the host closed). The runs: TripRendered.cpp renders the test
// movie through the plug-in and compares what comes back; TripImported.cpp
// imports a movie as it stands.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/LibraryLog.h"
#include "host/OutputFolder.h"
#include "host/StoredMovie.h"
#include "host/TestMovie.h"
#include "host/TripOptions.h"

namespace roundtrip {

// The libraries' messages; the harness's own lines go where standard
// output went before them.
extern host::LibraryLog Log;

// The output folder, taken for the run: every file written there goes
// through it.
extern host::OutputFolder Folder;

// One of the harness's own lines.
__attribute__((format(printf, 1, 2))) void Say(const char* format, ...);

// A failure in words: what could not be done, then the plug-in's call
// and the code it answered, for those who need them; the reason: the one
// given (the system's, for a file that cannot be read at all, or the movie
// library's own, reading the file itself), else the plug-in's refusal,
// which it logs as the step's last error; what the harness sees of the
// file when given; and the file. Other errors the libraries logged on the
// way (an index entry they passed over) are not the reason: the log keeps
// them, and the run's last line counts them.
std::string Failure(const std::string& failed, const std::string& call, const std::string& path,
                    const std::string& refusal = "", const std::string& seen = "");

double Seconds(std::chrono::steady_clock::time_point since);

// "29.97": a host rate in frames per second, without trailing zeros.
std::string RateText(platform::Fixed16 rate);

// A step's count on one line, rewritten at most once a second, on a
// terminal only; gone when any of the harness's lines follows (Say).
class Progress {
public:
    // "step: done of total what".
    Progress(const char* step, const char* what, std::int64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Step(std::int64_t done);
    // The line taken away, for another in its place.
    void Clear();

private:
    const char* Name;
    const char* What;
    std::int64_t Total;
    bool Shown;
    bool Written = false;
    int Width = 0;
    std::chrono::steady_clock::time_point Last;
};

// Why the movie o imports is not to be imported into o.Out: it is one of
// the files the import writes there (or their temporary names), by
// whatever path or link (the same file on the same device); empty when it
// is none. An import never writes nor removes a movie.vyr there, the round
// trip's name: such a movie is imported and stays.
std::string InputClash(const Options& o);

// The output folder made and taken for the run (Folder: one run at a
// time, files of its names that runs did not leave as they are refused,
// earlier results removed), and the libraries' messages sent to its log
// from here on. False, said, where the run cannot go on.
bool PrepareOutput(const Options& o);

// The log closed and recorded as the run leaves it.
void FinishOutput();

// What the steps share.
struct Trip {
    const Options& O;
    host::Host& H;
    std::string MoviePath;
    std::u16string WidePath;
    host::StoredMovie Stored;
    host::InputSpec* Spec = nullptr;
    bool StoredRead = false; // Stored holds the written file
    std::string StoredError; // why it could not be read
};

// Chosen frames of a movie of that many frames, sorted, each once; the
// first, middle and last when none were chosen. Chosen numbers past the
// movie's end go to past, sorted, each once.
std::vector<int> ChosenFrames(std::vector<int> chosen, std::int64_t frames, std::vector<int>& past);

// Frames the reported duration spans at the reported rate, as the host
// counts them; 0 without a picture.
std::int64_t ReportedFrames(const host::InputSpec& spec);

// What the plug-in told the host about the imported file; of its sound,
// where the file (as Stored holds it) has more channels than the host
// takes, which of them it takes: "sound 48000 Hz 2 ch 2-byte (channels 1
// and 2 of the 8 the movie holds)".
std::string ReportText(const Trip& t);

// The plug-in loaded and registered; the code it answered only when it
// refused.
bool RegisterStep(host::Host& h, const std::string& plugin);

// The file imported through the plug-in; a refusal in the words of the
// system for a file that cannot be read at all, of the movie library
// reading the file itself, or of the plug-in.
bool OpenStep(Trip& t);

// "png: no frame 70, 75: the movie has 60 frames (0 to 59)"; nothing when
// every chosen frame is in the movie.
void SayPastEnd(const std::vector<int>& past, std::int64_t frames);

// Frame n drawn; a failure said in words, unless told not to (the words
// read the file again). inPlugin, where given, grows by the time the draw
// call took.
bool Draw(Trip& t, std::int32_t n, platform::World& world, double* inPlugin = nullptr, bool sayFailure = true);

// Frame n as a PNG image in the output folder, its name added to written.
bool SavePng(Trip& t, std::int32_t n, const platform::World& world, std::uint32_t format, std::string& written);

// The sound a second at a time into the WAV file; each piece read is
// compared with what was rendered when compared is given, so that no more
// than a second is held.
bool ReadSoundStep(Trip& t, std::uint64_t total, host::SoundError* compared);

// Closed as the host does: every suite given back, nothing left behind.
// Said only where something went wrong: each thing that did.
bool CloseStep(Trip& t);

// The two runs, each ending with its verdict: 0 when every step went as
// expected, 1 when one did not. The test movie rendered through the
// plug-in, then imported back and compared (TripRendered.cpp); o.Import
// imported as it stands (TripImported.cpp).
int RunRoundTrip(const Options& o);
int RunImport(const Options& o);

} // namespace roundtrip

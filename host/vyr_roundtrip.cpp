// vyr_roundtrip PLUGIN [options]: renders a test movie (a moving pattern
// with a tone) through the plug-in's export callbacks with a chosen codec,
// bit depth and quality or lossless coding, imports the file back, checks
// what the plug-in reports against the file as the movie library reads
// it, draws every frame and reads the sound back, and writes chosen frames
// as PNG images and the sound as a WAV file for a person to look at and
// listen to. With --import FILE it imports a movie as it stands instead:
// what the plug-in reports, chosen frames as PNG images, the sound as WAV.
// One line per step, a failing code with the libraries' last error in
// words; exits 0 when every step went as expected, 1 when one did not, 2
// for a usage error.
//
// The program's parts: its options (TripOptions.cpp), what both runs
// share (TripSteps.cpp), the round trip (TripRendered.cpp) and the import
// as it stands (TripImported.cpp).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "host/TripOptions.h"
#include "host/TripSteps.h"

using roundtrip::Log;
using roundtrip::Options;

int main(int argc, char** argv)
{
    // tools/roundtrip.sh names itself: its user gives no plug-in.
    const std::string usage = roundtrip::Usage(std::getenv("VYR_ROUNDTRIP_AS"));
    Options options;
    std::string error;
    if (!roundtrip::Parse(argc, argv, options, error)) {
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "%s%s", usage.c_str(), roundtrip::ExitCodes);
        return 2;
    }
    if (options.Help) {
        std::printf("%s%s", usage.c_str(), roundtrip::ExitCodes);
        return 0;
    }
    // Refused before anything is written, no usage error: the movie
    // imported is one of the files the run writes (it is never written
    // over); and, where only checked, the folder holds files of those names
    // that runs did not leave as they are (a run checks that once it holds
    // the folder).
    const char* failed = options.Import.empty() ? "round trip: FAILED" : "import: FAILED";
    std::string refusal = roundtrip::InputClash(options);
    if (refusal.empty() && options.CheckUsage)
        refusal = host::OutputFolder::Unrecorded(options.Out, options.Import.empty());
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        std::printf("%s (nothing was run)\n", failed);
        return 1;
    }
    if (options.CheckUsage) {
        std::printf("the arguments are good\n");
        return 0;
    }
    // A run that cannot go on says why, then ends as every failed run does.
    bool prepared = false;
    int status = 1;
    try {
        prepared = roundtrip::PrepareOutput(options);
        if (!prepared) {
            std::fprintf(Log.Summary(), "%s (nothing was run)\n", failed);
            return 1;
        }
        status = options.Import.empty() ? roundtrip::RunRoundTrip(options) : roundtrip::RunImport(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        if (prepared)
            std::fprintf(Log.Summary(), "%s (library messages: %s)\n", failed,
                         Log.Tally(options.Out + "/messages.log").c_str());
        else
            std::fprintf(Log.Summary(), "%s (nothing was run)\n", failed);
    }
    if (prepared) roundtrip::FinishOutput();
    return status;
}

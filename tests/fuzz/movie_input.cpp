// A movie file as the file-level reader opens it: tracks, descriptors,
// duration and rate, and the first frames and the last of every source
// track and the sound after the last, each part's data read. Every failure
// must be one of the library's exceptions; anything else ends the run as a
// finding.
#include <algorithm>
#include <vector>

#include "FuzzSupport.h"
#include "core/Exceptions.h"
#include "movie/mxf/InputFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Input Bytes(Data, Size);
    try {
        QelMxf::InputFile In(Bytes);
        // The first frames, one past the end when the movie is short, and
        // the last, whose elements no next index entry bounds.
        const QelMxf::Int64 Duration = In.duration();
        std::vector<QelMxf::Int64> Wanted;
        for (QelMxf::Int64 Frame = 0; Frame <= std::min<QelMxf::Int64>(Duration, 8); ++Frame) Wanted.push_back(Frame);
        if (Duration > 9) Wanted.push_back(Duration - 1);
        In.editRate();
        for (const auto& Entry : In.tracks) {
            const auto* Source = dynamic_cast<const QelMxf::SourceTrack*>(Entry.second.get());
            if (!Source) continue;
            try {
                Source->descriptor();
            } catch (const QelMxf::BaseExc&) {
                continue;
            }
            // A frame refused does not keep the others from being read.
            for (QelMxf::Int64 Frame : Wanted) {
                try {
                    QelMxf::FramePtr Got = In.getFrame(Frame, Source->bodySID, Source->indexSID);
                    for (auto& Part : Got->parts) Part.second->data();
                } catch (const QelMxf::BaseExc&) {}
            }
            // The sound after the last frame.
            try {
                QelMxf::FramePtr Got = In.soundAfter(Duration, Source->bodySID, Source->indexSID);
                for (auto& Part : Got->parts) Part.second->data();
            } catch (const QelMxf::BaseExc&) {}
        }
    } catch (const QelMxf::BaseExc&) {}
    return 0;
}

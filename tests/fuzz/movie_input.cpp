// A movie file as the file-level reader opens it: tracks, descriptors,
// duration and rate, and the frames of every source track up to a bound,
// each part's data read. Every failure must be one of the library's
// exceptions; anything else ends the run as a finding.
#include <algorithm>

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
        const QelMxf::Int64 Frames = std::min<QelMxf::Int64>(In.duration(), 8) + 1;
        In.editRate();
        for (const auto& Entry : In.tracks) {
            const auto* Source = dynamic_cast<const QelMxf::SourceTrack*>(Entry.second.get());
            if (!Source) continue;
            try {
                Source->descriptor();
                for (QelMxf::Int64 Frame = 0; Frame < Frames; ++Frame) {
                    QelMxf::FramePtr Got = In.getFrame(Frame, Source->bodySID, Source->indexSID);
                    for (auto& Part : Got->parts) Part.second->data();
                }
            } catch (const QelMxf::BaseExc&) {}
        }
    } catch (const QelMxf::BaseExc&) {}
    return 0;
}

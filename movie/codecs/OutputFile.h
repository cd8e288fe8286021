// Writes one movie file from a header, frame buffers and audio buffers: a
// codec per track chosen by the header's compressions, the channels coerced
// to types the codecs take, sound cut into one block per video frame, and
// the MXF-level writer on the caller's stream (which must outlive this).
#pragma once

#include <list>
#include <memory>

#include "core/IOStream.h"
#include "movie/codecs/Codec.h"
#include "movie/mxf/OutputFile.h"

namespace QelFiles {

class OutputFile {
public:
    struct VideoTrackEntry {
        ChannelList channels;
        std::unique_ptr<VideoCodec> codec;
        QelMxf::UInt32 key; // GC track number handed to the MXF-level writer
    };

    struct AudioTrackEntry {
        AudioChannelList channels;
        std::unique_ptr<AudioCodec> codec;
        QelMxf::UInt32 key;
        vevido::SmartPtr<AudioBuffer> pending; // one frame's sound being collected
    };

    // ArgExc "No codecs to write" when neither a picture nor a sound track
    // results; ArgExc for a "frameRate" (with sound, a "sampleRate") not
    // above 0 in both parts; the factories' and writer's errors.
    OutputFile(QelMxf::IOStream& stream, const Header& header);
    // Finishes the file when finish has not run; reports, never throws.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Encodes one frame through every video track.
    void pushFrame(const FrameBuffer& frame);
    // Adds sound from the buffer's read heads on (they do not move); written
    // one video frame's worth at a time. LogicExc when no sound track
    // carries any of the buffer's channels.
    void pushAudio(const AudioBuffer& buffer);
    // Flushes the codecs, completes the sound up to the frames pushed and
    // closes the file. Runs once: later calls do nothing, also after it
    // threw. LogicExc "Codec did not yield every frame" (after closing).
    void finish();

    bool finished;
    std::list<VideoTrackEntry> videoTracks;
    Int32 framesPushed;
    Int32 chunksWritten;
    std::list<AudioTrackEntry> audioTracks;
    Int32 audioFramesWritten;

private:
    Header header;
    std::unique_ptr<QelMxf::OutputFile> writer;

    // Samples of sound frame k at the header's rates.
    std::size_t samplesInFrame(Int32 k) const;
    void drainVideo(VideoTrackEntry& entry, bool* yielded = nullptr);
    void drainAudio(AudioTrackEntry& entry);
    void compressPending(AudioTrackEntry& entry);
    vevido::SmartPtr<AudioBuffer> newFrameBuffer(const AudioChannelList& channels, std::size_t length) const;
    void flushVideo(bool& complete);
    void completeSound();
};

} // namespace QelFiles

// Writes one movie file from a header, frame buffers and audio buffers: a
// codec per track chosen by the header's compressions, the channels coerced
// to types the codecs take, sound cut into one block per video frame, and
// the MXF-level writer on the caller's stream (which must outlive this).
//
// With more than one thread, pictures are coded as jobs on the process's
// pool (core/Workers.h) while the caller goes on: pushFrame copies the frame
// (converting it, where its types differ, in the pass that would convert it
// anyway) into one of a few buffers reused from frame to frame, and hands it
// on. No more frames are coded at once than the threads asked for, the
// pool's limit and six (seats); no more are in flight than the seats, plus
// two, which bounds the memory a render takes whatever the machine's cores.
// A frame's rows run on the thread that codes it, so coding and the
// libraries' row tasks share the pool's threads. Coded frames are written on
// the caller's thread, in order, by later pushFrame calls and by finish, so
// the file is the one a single thread writes, byte for byte but for IDs and
// dates. Codecs that code each frame apart (VideoCodecInfo::frameCoding) get
// an instance per seat; those that code in turn one seat, which codes the
// frames on the one instance; those whose coding keeps every core busy
// already are coded within pushFrame as with one thread, but their chunks
// and the sound's are written on the pool, one at a time and in order,
// while the caller codes the next frame: pushFrame and pushAudio wait only
// for the write before theirs (the codec keeps two chunks for that). The
// first failure of a frame (coding or writing its picture or its sound;
// writing only, for pictures coded within pushFrame) stops the output: the
// frames before it stay written, later ones are dropped, and the call that
// met it, or else the next pushFrame or pushAudio, or finish, throws it
// (then every pushFrame and pushAudio after, each the same).
#pragma once

#include <exception>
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
    // above 0 in both parts; the factories' and writer's errors. threads:
    // frames coded at once, at most (within the pool's limit); 1 or less,
    // or a pool of no thread, codes each frame within pushFrame.
    OutputFile(QelMxf::IOStream& stream, const Header& header, int threads = 1);
    // Finishes the file when finish has not run (waiting for the frames in
    // flight), reports, never throws; no coding of it outlives it.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Encodes one frame through every video track (with threads: hands it
    // on, first writing the frames coded by then, and waiting for the
    // oldest while too many are in flight).
    void pushFrame(const FrameBuffer& frame);
    // Adds sound from the buffer's read heads on (they do not move); written
    // one video frame's worth at a time. LogicExc when no sound track
    // carries any of the buffer's channels.
    void pushAudio(const AudioBuffer& buffer);
    // Flushes the codecs, completes the sound up to the frames pushed and
    // closes the file. Runs once: later calls do nothing, also after it
    // threw. LogicExc "Codec did not yield every frame" (after closing).
    // With threads, first waits for the frames in flight and writes them,
    // and throws a failure of theirs that no call has thrown yet.
    void finish();

    // Frames coded at once, at most (seats); 0 when pushFrame codes them
    // itself (and once finished or stopped).
    int codingThreads() const;
    // For an output that will not be finished (its caller is going away):
    // waits for the frames being coded, drops those in flight; every
    // pushFrame and pushAudio after throws LogicExc "Coding was stopped".
    // Pictures coded within pushFrame are not dropped: the write handed on
    // last is done, and later ones are done at once. finish still closes
    // the file with the frames written.
    void stopCoding();

    bool finished;
    std::list<VideoTrackEntry> videoTracks;
    Int32 framesPushed;
    Int32 chunksWritten;
    std::list<AudioTrackEntry> audioTracks;
    Int32 audioFramesWritten;

private:
    class Encoders;
    class Writes;

    Header header;
    std::unique_ptr<QelMxf::OutputFile> writer;
    // Declared after the tracks: no frame is coded once it is gone, before
    // their codecs go.
    std::unique_ptr<Encoders> encoders;
    // Declared after the writer: no chunk is written once it is gone.
    std::unique_ptr<Writes> writes;
    std::exception_ptr failure; // what stopped the output (thrown where it was met); null while none has
    Int32 framesCoded;          // frames the encoders gave back and the writer took

    // Samples of sound frame k at the header's rates.
    std::size_t samplesInFrame(Int32 k) const;
    // Hands the chunk to the writer (written behind the caller, with
    // writes: once the write before is done); picture chunks are counted
    // in chunksWritten once the writer took them.
    void write(QelMxf::UInt32 key, const vevido::DataChunkPtr& chunk, bool picture);
    // Waits for the writes handed on; the failure of one stops the output
    // and is thrown.
    void awaitWrites();
    void drainVideo(VideoTrackEntry& entry, bool* yielded = nullptr);
    void drainAudio(AudioTrackEntry& entry);
    void compressPending(AudioTrackEntry& entry);
    vevido::SmartPtr<AudioBuffer> newFrameBuffer(const AudioChannelList& channels, std::size_t length) const;
    void flushVideo(bool& complete);
    void completeSound();
    void prepareEncoders(const VideoCodecInfo& info, const Header& callerHeader, int threads);
    // Writes the coded frames at the front, the oldest first waiting for
    // it when wait; on a failure stops the output and throws it.
    void writeCoded(bool wait);
    void stop(std::exception_ptr cause);
    // Ends the workers; after a failure, stops the video at the chunks
    // written when chunks coded after them went with their frames.
    void endCoding();
    void throwIfStopped();
};

} // namespace QelFiles

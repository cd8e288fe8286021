// Writes one movie file from a header, frame buffers and audio buffers: a
// codec per track chosen by the header's compressions, the channels coerced
// to types the codecs take, sound cut into one block per video frame, and
// the MXF-level writer on the caller's stream (which must outlive this).
//
// With more than one thread, codecs that code each frame apart
// (VideoCodecInfo::frameCoding) code frames side by side as jobs on the
// process's pool (core/Workers.h), one codec per frame coded at once:
// pushFrame copies the frame (converting it, where its types differ, in
// the pass that would convert it anyway) into memory reused from frame to
// frame, and hands it on. No more frames are in flight (handed on, not yet
// taken back) than the frames coded at once: the threads asked for, within
// the pool's limit and its share among the members of the process's budget
// (AheadBudget), which the files decoding ahead share; and what each frame
// in flight holds (its copy, and what coding it takes, codingBytes) comes
// from that budget, within the output's share of it, but for one frame,
// which goes whatever the budget holds. A frame's rows run on the thread
// that codes it, so coding and the libraries' row tasks share the pool's
// threads. Coded frames are taken back in order, so the file is the one a
// single thread writes, byte for byte but for IDs and dates. A codec coded
// in turn codes the frames on one seat; one better left on the caller's
// thread codes each within pushFrame, as with one thread.
//
// Every chunk, the pictures' and the sound's, is written on the pool, one
// batch at a time and in the order made, while the caller goes on: a call
// handing chunks on waits only for the batch before its own. Pictures coded
// within pushFrame whose codec says writing them behind does not pay
// (VideoCodecInfo::writtenBehind) are written within the call, with their
// sound, as with one thread.
//
// A frame that fails behind the caller (its coding, or a write of its
// picture or its sound) stops the output there: the next call (pushFrame,
// pushAudio, finish) throws it, its text led by the frame's number ("Frame
// 5: ..."), and so does every pushFrame and pushAudio after; nothing of the
// frames after it is written, and the frames before it are written whole
// (those still being coded, by finish or stopCoding). A call that meets a
// failure itself (a write before its own, a frame it waits for) throws it
// the same way.
// Pictures coded within pushFrame throw their own failures there, as with
// one thread.
//
// Stopped (stopCoding, its caller going away), the output writes what
// finish would, on any number of threads, but for the footer, and takes
// nothing more: the file reads as a cut file holding every frame taken.
//
// The file, its tracks and sound are OutputFile.cpp's; the coding of frames
// on the pool OutputCoding.cpp's (Encoders, OutputCoding.h); the writes
// behind the caller OutputWrites.cpp's (Writes, OutputWrites.h).
#pragma once

#include <exception>
#include <list>
#include <memory>
#include <vector>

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
    // on, first handing on the chunks of the frames coded by then, and
    // waiting for the oldest while as many are in flight as are coded at
    // once, or the budget has no room for another).
    void pushFrame(const FrameBuffer& frame);
    // Adds sound from the buffer's read heads on (they do not move); written
    // one video frame's worth at a time. LogicExc when no sound track
    // carries any of the buffer's channels.
    void pushAudio(const AudioBuffer& buffer);
    // Flushes the codecs, completes the sound up to the frames pushed and
    // closes the file. Runs once: later calls do nothing, also after it
    // threw. LogicExc "Codec did not yield every frame" (after closing).
    // With threads, first waits for the frames in flight and writes them,
    // and throws a failure of theirs that no call has thrown yet. After
    // stopCoding it only closes the file.
    void finish();

    // Frames coded at once, at most, as the pool and its shares allow at
    // the last pushFrame; 0 when pushFrame codes them itself (and once
    // finished or stopped).
    int codingThreads() const;
    // Frames in flight: handed on and not yet taken back.
    std::size_t framesInFlight() const;
    // For an output that will not be finished (its caller is going away):
    // writes every frame taken (its pushFrame returned), in order, with the
    // sound given for it, but for those from a failure on, as finish writes
    // them: the frames in flight coded, a codec holding frames back
    // flushed, the sound frame being collected padded with silence and
    // silent frames up to the last picture; waits for no more than the
    // work handed on, and leaves the file open (no footer: a cut file). In
    // every mode, every pushFrame and pushAudio after throws LogicExc
    // "Coding was stopped" (or the failure that stopped the output), so
    // that no later sound lands after the silence. A failure it meets is
    // not thrown here but by the calls after, and by finish when none did.
    // finish still closes the file with the frames written. Runs once.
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
    struct Write {
        QelMxf::UInt32 key;
        vevido::DataChunkPtr chunk;
        bool picture;
        QelMxf::UInt64 frame; // whose picture or sound it is
    };

    Header header;
    std::unique_ptr<QelMxf::OutputFile> writer;
    // Declared after the tracks: no frame is coded once it is gone, before
    // their codecs go.
    std::unique_ptr<Encoders> encoders;
    // Declared after the writer: no chunk is written once it is gone.
    std::unique_ptr<Writes> writes;
    std::vector<Write> batch;   // chunks made by the call under way, for writes
    std::exception_ptr failure; // what stopped the output, thrown by every call after; null while none has
    std::exception_ptr untold;  // what stopCoding met, for finish to throw unless a call threw it
    QelMxf::UInt64 stopAt;      // the frame it stopped at: nothing from it on is written
    Int32 framesCoded;          // frames the encoders gave back whose chunks went to the writer
    bool stopped;               // stopCoding has run: everything taken is written, the file still open

    // The file's (OutputFile.cpp).
    // Samples of sound frame k at the header's rates.
    std::size_t samplesInFrame(Int32 k) const;
    // Throws the failure that stopped the output, or one met behind the
    // caller since the last call (stopping it there).
    void surfaceFailures();
    // Stops the output at the frame for the cause (the first cause stays
    // the one later calls throw): the writes handed on end first, and one
    // of theirs that failed at an earlier frame stops it there instead;
    // frames from there on are not coded, nor written. What stopped it.
    std::exception_ptr stop(std::exception_ptr cause, QelMxf::UInt64 frame);
    void drainVideo(VideoTrackEntry& entry, bool* yielded = nullptr);
    void drainAudio(AudioTrackEntry& entry);
    void compressPending(AudioTrackEntry& entry);
    vevido::SmartPtr<AudioBuffer> newFrameBuffer(const AudioChannelList& channels, std::size_t length) const;
    void flushVideo(bool& complete);
    void completeSound();
    // Writes every frame taken and its sound, completed (finish's and
    // stopCoding's), all but closing the file. Each step runs even when
    // one before it failed; the first failure goes to first, and complete
    // turns false when a codec yields fewer chunks than frames.
    void writeOut(std::exception_ptr& first, bool& complete);
    // Ends the workers; after a failure, stops the video at the chunks
    // written when chunks coded after them went with their frames.
    void endCoding();

    // The coding on the pool's (OutputCoding.cpp).
    // Copies the frame as each track's codec takes it and hands it on to
    // the encoders, first taking back the frames coded by then, and waiting
    // for the oldest while no other may be in flight.
    void handOn(const FrameBuffer& frame);
    // Takes the coded frames back in order, the oldest first waiting for it
    // when wait, and hands their chunks on; a failure of theirs stops the
    // output and is thrown.
    void takeCoded(bool wait);

    // The writes' (OutputWrites.cpp).
    // Hands the chunk to the writer: with writes, into the batch, written
    // behind the caller (flushWrites); picture chunks are counted in
    // chunksWritten once the writer took them.
    void write(QelMxf::UInt32 key, const vevido::DataChunkPtr& chunk, bool picture, QelMxf::UInt64 frame);
    // Hands the batch on once the batch before it is written.
    void flushWrites();
    // Waits for the batches handed on; the failure of one stops the output
    // and is thrown.
    void awaitWrites();
    // Waits for the batches handed on, counting what they wrote; the first
    // write that failed: its failure (led by its frame's number) and frame.
    bool settleWrites(std::exception_ptr& what, QelMxf::UInt64& frame);
};

} // namespace QelFiles

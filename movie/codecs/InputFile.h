// Reads a movie file: a header describing it, a decoding codec per picture
// and sound track, any frame on request, and sound by sample position. On
// opening, the samples of each frame are indexed: from the file's index
// where it tells them (each frame's sound element spans the bytes from its
// place to the next element's), checked against the frame when it is read;
// elsewhere from the frame's elements, read once (lengths only). The
// caller's stream must outlive the input file.
//
// With more than one thread, frames asked for in order are decoded ahead
// on the process's pool, each frame's results (its picture, log lines and
// failure) those of one thread's draw, said when it is asked for; a file
// decodes no more frames at once than its share of the process's threads,
// and holds ahead no more than its share of the process's budget
// (DecodingAhead.h tells how it goes). A request out of order draws as one
// thread does, reading no more than one thread reads.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "core/IOStream.h"
#include "movie/codecs/AheadBudget.h"
#include "movie/codecs/Codec.h"
#include "movie/codecs/DecodingAhead.h"
#include "movie/model/FixedName.h"
#include "movie/mxf/InputFile.h"

namespace QelFiles {

class InputFile {
public:
    struct VideoTrackEntry {
        ChannelList channels;
        std::unique_ptr<VideoCodec> codec;
        QelMxf::UInt32 key; // the track's TrackNumber as stored
    };

    struct AudioTrackEntry {
        AudioChannelList channels;
        std::unique_ptr<AudioCodec> codec;
        QelMxf::UInt32 key;
        QelMxf::UInt32 trackID;                      // as the file's warnings name the track
        std::map<FixedName, FixedName> channelNames; // codec name -> file name
        // Entry i: samples per channel in frames 0 to i - 1; one entry more
        // than frames indexed. Where the track's frames hold less sound than
        // the movie spans and more follows the last frame's (sound that
        // runs past the last picture), one more entry takes the movie's
        // span from it, as frame "duration".
        std::vector<QelMxf::UInt64> sampleIndex;
    };

    // The MXF-level reader's errors; InputExc for sizes out of range,
    // unknown codecs, "The file holds no picture or sound track" and, where
    // its tracks' codecs name no channel, "The file holds no picture or
    // sound channel to import"; NullExc "Codec not created.", "NULL frame"
    // and "NULL frame part".
    // threads: frames decoded at once, at most (within the pool's limit); 1
    // or less decodes each frame within getFrame. aheadBytes: what this
    // file's frames ahead may hold, within the process's budget.
    explicit InputFile(QelMxf::IOStream& stream, int threads = 1, QelMxf::UInt64 aheadBytes = DefaultAheadBytes);
    // Stops decoding ahead first: no work of the input file outlives it.
    virtual ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Decodes frame n into the destination (FrameBuffer::copyFromFrame),
    // straight from the stored bytes where the codec can (decompressInto).
    // InputExc "Can't get requested frame" when no picture track yields it
    // (": the frame holds no picture" added where the frame holds no element
    // of a picture track); a picture element whose length does not hold
    // yields nothing.
    void getFrame(Int32 n, FrameBuffer& destination);
    // Fills the destination from sample 0 with count samples from
    // audioPosition on, matched by channel name; channels without sound are
    // silent. audioPosition then grows by count.
    void readAudio(QelMxf::UInt64 count, AudioBuffer& destination);

    // What one file's frames ahead may hold by default: the process's
    // default budget.
    static constexpr QelMxf::UInt64 DefaultAheadBytes = AheadBudget::DefaultBytes;
    // Frames decoded at once, at most, while decoding ahead: 0 until frames
    // are asked for in order, after a request out of order, for codecs that
    // decode on the caller's thread, and once stopped.
    int decodingThreads() const;
    // Frames read ahead and not yet delivered or taken back.
    std::size_t framesAhead() const;
    // What those frames hold of the process's budget (pictures and stored
    // bytes); the memory kept for the next frames aside.
    QelMxf::UInt64 bytesAhead() const;
    // For a file whose caller is going away (the process ends): waits for
    // the frames being decoded, drops what was read ahead (never decoding
    // it); getFrame then decodes each frame itself.
    void stopDecodingAhead();

private:
    QelMxf::InputFile reader;

public:
    QelMxf::UInt32 bodySID;
    QelMxf::UInt32 indexSID;
    Header header;
    std::list<VideoTrackEntry> videoTracks; // in TrackID order
    std::list<AudioTrackEntry> audioTracks; // in the order the file's package lists them
    QelMxf::UInt64 audioPosition;

private:
    void addPictureTrack(const QelMxf::PictureTrack& track);
    void addSoundTrack(QelMxf::UInt32 trackID, const QelMxf::SoundTrack& track);
    void nameSoundChannels();
    // What frame k holds of each sound track, for the index of its samples.
    struct FrameSound {
        QelMxf::UInt64 samples = 0;
        bool lacking = false; // the frame has no element of the track
        bool known = false;   // from the frame's elements, or from the file's index
        bool read = false;    // from the frame's elements
    };
    typedef std::vector<std::vector<FrameSound>> SoundPlan; // per track, per frame
    void indexSound();
    // The entry each track's index gets for the sound after the last frame.
    void indexSoundAfter(const SoundPlan& plan);
    // Each track's sound in frame k, from its elements.
    std::vector<FrameSound> soundOfFrame(Int32 k);
    // Each frame's sound (frame 0's is first): the counts the file's index
    // gives (checked when the frame is read), and those of the frames read
    // for it, at a cost that does not grow with the frames: a cycle of
    // slots (up to 128 frames; of a longer cycle, the first frames), the
    // last ones back to the last holding sound, and any whose element the
    // index cannot tell (of a longer cycle, also any whose element could
    // hold the floor or the ceiling of its share). Where the index does not place the
    // elements as frame 0 and the last hold them, or the frames read hold
    // other counts than it gives, the frames not read are left unknown.
    // False, with nothing planned, where the movie is short or its frames
    // are not found through a variable-rate index.
    bool planFromIndex(const std::vector<FrameSound>& first, SoundPlan& plan);
    // Its steps: which element of the index is each track's, the frames
    // read, the counts of the rest.
    class IndexedSound;
    // The samples frame k holds of the track whose element (or elements) is
    // part; a count its rates do not give is named.
    QelMxf::UInt64 samplesOfSlot(const AudioTrackEntry& entry, const QelMxf::FramePart& part, Int32 k);
    // The first time frame n is read: its sound held against the counts
    // the index gave it; a disagreement is named, and its slot keeps them.
    void checkSound(Int32 n, const QelMxf::Frame& frame);
    // Per sound track, per frame: its count came from the file's index and
    // its elements have not been read since.
    std::vector<std::vector<bool>> unchecked;
    // A frame a sound request read; ahead: served from what was read ahead.
    struct SoundRead {
        QelMxf::FramePtr frame;
        bool ahead = false;
    };
    void readTrack(AudioTrackEntry& entry, AudioBuffer& trackBuffer, QelMxf::UInt64 count,
                   std::map<Int32, SoundRead>& frames);
    void drawFrame(Int32 n, FrameBuffer& destination);
    void readSound(QelMxf::UInt64 count, AudioBuffer& destination);
    // Frame n of the essence container. The last one read is kept until
    // another is read, so that the sound of the frame just drawn is not
    // read again (and the reader's buffers are free before the next frame),
    // and forgotten when a request fails: its values may be read in part.
    // servedAhead: set to whether it was served from what was read ahead.
    QelMxf::FramePtr readFrame(Int32 n, bool* servedAhead = nullptr);
    Int32 lastRead;
    QelMxf::FramePtr lastFrame;

    // Decoding ahead.
    std::vector<DecodingAhead::Track> pictureTracks; // per video track, the reader's descriptor and its key
    const int threads;
    const QelMxf::UInt64 aheadBytes;
    std::unique_ptr<DecodingAhead> ahead; // made at the first request in order
    bool aheadRefused;                    // cannot be made, or was stopped
    Int32 lastAsked;                      // the frame asked for last
    bool lastFailed;                      // and failed
    // Makes it; false when it cannot.
    bool startDecodingAhead();
    // Frame n as decoded ahead, or drawn as one thread draws it;
    // failedBefore: the request before failed.
    void drawAhead(Int32 n, bool inOrder, bool failedBefore, FrameBuffer& destination);
    // Frame n as read ahead, where it is still wanted (what its read said
    // is said now); null where it is not.
    QelMxf::FramePtr frameReadAhead(Int32 n);
    // Drops every frame ahead.
    void dropAhead();
};

} // namespace QelFiles

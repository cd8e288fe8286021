// Reads a movie file: a header describing it, a decoding codec per picture
// and sound track, any frame on request, and sound by sample position. On
// opening, every frame is read once (element lengths only) to index the
// sound. The caller's stream must outlive the input file.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <vector>

#include "core/IOStream.h"
#include "movie/codecs/Codec.h"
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
        // than frames indexed.
        std::vector<QelMxf::UInt64> sampleIndex;
    };

    // The MXF-level reader's errors; InputExc for sizes out of range and
    // unknown codecs; NullExc "Codec not created.", "NULL frame" and
    // "NULL frame part".
    explicit InputFile(QelMxf::IOStream& stream);
    virtual ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Decodes frame n into the destination (FrameBuffer::copyFromFrame),
    // straight from the stored bytes where the codec can (decompressInto).
    // InputExc "Can't get requested frame" when no picture track yields it;
    // a picture element whose length does not hold yields nothing.
    void getFrame(Int32 n, FrameBuffer& destination);
    // Fills the destination from sample 0 with count samples from
    // audioPosition on, matched by channel name; channels without sound are
    // silent. audioPosition then grows by count.
    void readAudio(QelMxf::UInt64 count, AudioBuffer& destination);

private:
    QelMxf::InputFile reader;

public:
    QelMxf::UInt32 bodySID;
    QelMxf::UInt32 indexSID;
    Header header;
    std::list<VideoTrackEntry> videoTracks;
    std::list<AudioTrackEntry> audioTracks;
    QelMxf::UInt64 audioPosition;

private:
    void takeStreamIDs(const QelMxf::SourceTrack& track);
    void addPictureTrack(const QelMxf::PictureTrack& track);
    void addSoundTrack(QelMxf::UInt32 trackID, const QelMxf::SoundTrack& track);
    void nameSoundChannels();
    void indexSound();
    // The samples frame k holds of the track whose element (or elements) is
    // part; a count its rates do not give is named.
    QelMxf::UInt64 samplesOfSlot(const AudioTrackEntry& entry, const QelMxf::FramePart& part, Int32 k);
    void readTrack(AudioTrackEntry& entry, AudioBuffer& trackBuffer, QelMxf::UInt64 count,
                   std::map<Int32, QelMxf::FramePtr>& frames);
    void drawFrame(Int32 n, FrameBuffer& destination);
    void readSound(QelMxf::UInt64 count, AudioBuffer& destination);
    // Frame n of the essence container. The last one read is kept until
    // another is read, so that the sound of the frame just drawn is not
    // read again (and the reader's buffers are free before the next frame),
    // and forgotten when a request fails: its values may be read in part.
    QelMxf::FramePtr readFrame(Int32 n);
    Int32 lastRead;
    QelMxf::FramePtr lastFrame;
};

} // namespace QelFiles

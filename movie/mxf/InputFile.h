// Reads a movie file: the complete header metadata of its master partition,
// the tracks of the primary package, every index table segment, and any
// frame on request. A frame is the essence elements between its place and
// the next frame's place. Where the file's index does not cover its
// essence (a file cut short, as a render or a copy that stopped leaves it,
// or one still being written), the places come from one walk over the
// essence's keys and lengths, which groups the elements into frames by the
// rule of movie/mxf/ContentPackage.h, and the movie is its whole frames.
// Where the index and the essence disagree, the essence decides: opening
// checks that the index's segments give every frame one entry from frame
// 0 on, each starting where the one before ends (those of a constant-rate
// index, one byte count for the frames the picture tracks name, with no
// entries of a variable rate beside it), and a frame's read checks
// the bytes against what the index promised (entries in order, frame 0's
// at the stream's first essence item, an item at the frame's place where
// the items before it lead and no fill before its first element there,
// the frame's elements one package that ends where the next entry or the
// byte count says); at the first that differ the stream's frames are
// found by the walk, as in the same file without its footer, and the
// disagreement is named once. What a believed index claims in parts the
// reader does not use (durations, edit rates, stream ids, delta entries,
// temporal offsets) is judged from the index in memory and the frames
// read, and a lie named once too; an index set aside names them with why.
// A temporal offset is followed only where it reorders pictures stored out
// of the order shown (MPEG): the picture alone, never the sound. The
// movie's length is one rule whatever the index: the frames both the
// tracks name and the essence holds (as the index or the walk places
// them), or all the essence holds where the tracks name none (a Duration
// of 0 or below); where the two counts differ, one line names both, and
// never as the index's fault: the index is judged against its essence. An
// index that agrees costs no read of its own.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/IOStream.h"
#include "core/Messages.h"
#include "core/Types.h"
#include "movie/mxf/ContentPackage.h"
#include "movie/mxf/EssenceWalk.h"
#include "movie/mxf/Frame.h"
#include "movie/mxf/Track.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/file/IndexTable.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/Rational.h"

namespace QelMxf {

// Where a movie file cut short ends, as a render or a copy that stopped
// leaves it.
enum class CutShort {
    BeforeFooter,          // in its essence, or between it and the footer
    InsideFooter,          // in the footer's pack or header metadata
    InsideFooterIndex,     // in the footer's index
    InsideRandomIndexPack, // in the last bytes of the file, after the footer
};

// Whether two rates are one number (neither of a denominator of 0).
bool sameRate(const Rational& one, const Rational& other);

// Which of the frames of a movie's essence are read (frames, whole of
// them: those that can be drawn), where its tracks name named (0: none):
// all the whole frames, or, where the tracks name another count, the
// frames read beside both counts. The words that end a line naming the
// essence read from its bytes.
std::string framesRead(Int64 frames, Int64 whole, Int64 named);

// The words of the warning a movie file cut short gets: where it ends, and
// which of the frames of its essence are read (framesRead; before its
// footer, the header's count beside them where it names another). One
// line, without its newline.
std::string cutWarning(Int64 fileEnd, CutShort where, Int64 frames = 0, Int64 whole = 0, Int64 named = 0);

class InputFile {
public:
    // The most sound channels a movie's tracks may hold in all: more than
    // any layout writers make.
    static constexpr UInt64 MaxSoundChannels = 1024;

    // Throws IoExc "Error opening file" or InputExc (no master partition,
    // metadata, primary package or random index pack; a file that ends in
    // its header metadata or before its first whole frame; a rate that is
    // not above 0 in both parts; sound tracks that claim more channels than
    // MaxSoundChannels), and the track errors.
    explicit InputFile(IOStream& stream);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The frames of the movie: those the tracks name (namedLength), no
    // more than the essence holds as the index or the walk places them;
    // all it holds where the tracks name none. Never below 0. Every count
    // of the movie's frames is this one.
    Int64 duration() const;
    Rational editRate() const;
    // The essence elements of frame n of the stream: its content package
    // as stored, but for a picture its index stores out of the order
    // shown (offsetsReorder), taken from the package that holds it. Their
    // values are read on first use, and must be read while this file is
    // open.
    FramePtr getFrame(Int64 n, UInt32 bodySID, UInt32 indexSID);
    // Where the stream's variable-rate index places the content packages
    // of frames 0 to count - 1, as stored, from the index in memory: each
    // frame's start and, for each sub-item asked for, where that element
    // of each frame lies (-1 where the index gives no exact place), as
    // stream offsets. Throws as getFrame does for the first of those
    // frames the index does not place, places no later than the frame
    // before it, or places where the file holds no essence. False, with
    // nothing given, where the stream's frames are found otherwise (a walk
    // over the essence, a constant-rate table).
    bool indexedPlaces(UInt32 bodySID, UInt32 indexSID, Int64 count, const std::vector<Int32>& subItems,
                       std::vector<Int64>& starts, std::vector<std::vector<Int64>>& elements);
    // The bytes frame n spans, from its place to the next frame's, as the
    // index (or the walk over the essence) gives them, reading nothing; -1
    // where they cannot tell (the last frame of an index that places no
    // frame after it).
    Int64 frameBytes(Int64 n, UInt32 bodySID, UInt32 indexSID);
    // The sound that follows frame n - 1 of the stream, where the movie's
    // sound runs past its last picture (GStreamer writes it after the last
    // frame's elements): as one frame's parts, each sound track's elements
    // in file order, each ending where a frame's read ends it, from the
    // end of frame n - 1's elements up to the first item that is none of
    // them (fill is passed over), an element whose end no item follows,
    // or the end of the file; no more than a movie's last seconds hold. An empty frame where none follows. Throws
    // as getFrame does for frame n - 1.
    FramePtr soundAfter(Int64 n, UInt32 bodySID, UInt32 indexSID);
    // The file position of a stream offset of the body stream; -1 where
    // the file holds none.
    Int64 filePosition(UInt32 bodySID, Int64 streamOffset);
    // The first source track in TrackID order whose essence the file
    // holds (a BodySID other than 0; else the first): its stream (BodySID
    // and IndexSID) is the movie's, whose frames the movie's length counts
    // and a reader of the movie reads. Null where there is none.
    const SourceTrack* movieSource() const;

    Int32 handle;
    std::string streamName;                              // the stream's name, empty for none
    std::map<UInt32, std::unique_ptr<Track>> tracks;     // by TrackID
    // The keys of tracks in the order the primary package lists its
    // tracks, the order other readers take its channels in; a track read
    // under another number than its TrackID keeps its place.
    std::vector<UInt32> packageOrder;
    std::map<UInt32, vevido::IndexTablePtr> indexTables; // by IndexSID

private:
    // What opening and reading the file said: each line once, and a few
    // of a kind (core/Messages.h).
    vevido::MessageTally said;
    vevido::MXFFilePtr file;
    vevido::BodyReaderPtr reader;
    vevido::SmartPtr<SequentialReadHandler> handler;
    // The source tracks as opened, by GC track number: a frame's elements
    // are theirs.
    TrackShares parts;

    // The file ends before its footer, or inside the footer's pack or
    // header metadata (its header open, or naming a footer past the end):
    // the walk over its essence finds its partitions and frames.
    bool cutBeforeFooter = false;
    // IndexSIDs whose index segments the file cuts short: they are not read;
    // and whether it ends in the header metadata before them.
    std::set<UInt32> cutIndexes;
    bool cutInMetadata = false;
    // Where the frames of an essence container lie, as the walk over its
    // keys and lengths found them.
    std::map<std::pair<UInt32, UInt32>, FramePlaces> walked; // by BodySID and IndexSID
    // IndexSIDs whose index has been named: each is named once.
    std::set<UInt32> indexNamed;
    // IndexSIDs of believed indexes whose temporal offsets reorder MPEG
    // pictures, stored out of the order they are shown: frame n shows the
    // picture stored at n + its entry's offset; its other elements are
    // read from its own place.
    std::set<UInt32> reordering;
    // Of believed indexes, the frames of the essence they place: a
    // variable-rate index's entries, the whole frames a constant rate's
    // byte count places in the essence (not where a read of them failed).
    std::map<UInt32, Int64> essenceFrames; // by IndexSID
    // Of constant-rate indexes, the whole frames their byte count places
    // in the essence, before the index is judged: what its sets are
    // judged against.
    std::map<UInt32, Int64> bytesPlace; // by IndexSID
    // The essence's frames the line on the movie's length last named
    // (-1: none yet): each count once.
    Int64 lengthNamed = -1;
    // Of a believed index, what it claims where the reader does not look,
    // held until the reads show whether it places every frame right.
    struct IndexOnTrial {
        std::string claims;
        bool constantRate = false;
        bool deltas = false;      // a delta entry's claim among them
        std::vector<bool> placed; // each frame it places, from 0: read there
        Int64 count = 0;          // of those, read there
    };
    std::map<UInt32, IndexOnTrial> onTrial; // by IndexSID

    // Where a frame's read starts and where it ends, file positions (limit
    // -1: not known), the reader standing at the start.
    struct Extent {
        Int64 at = -1;
        Int64 limit = -1;
        bool constantRate = false; // found through a constant-rate index
        // Of a frame the index places, what its read checks the index by:
        // the stream, the edit unit, its entry's stream offset and the
        // previous edit unit's (of the first, the stream's start; -1: not
        // known), and the next one's (-1: none).
        bool indexed = false;
        UInt32 bodySID = 0, indexSID = 0;
        Int64 unit = -1, offset = -1, before = -1, next = -1;
    };
    // Thrown where a frame's read meets bytes that are not what the index
    // promised; its words say what.
    class IndexDisagrees : public InputExc {
    public:
        explicit IndexDisagrees(const std::string& why) : InputExc(why) {}
    };

    void open();
    // The refusal of a file that ends before its movie can be read: the
    // words say where it ends, then rest.
    InputExc endsTooSoon(const std::string& rest) const;
    // The partition whose header metadata is read, with its metadata read:
    // the master partition, else the open header partition of a file that
    // lacks its footer.
    vevido::PartitionPtr metadataPartition();
    // Whether the file ends inside the partition pack whose key starts at
    // at (in its key, its length or its value).
    bool endsInsidePack(Int64 at);
    // Where the random index pack that ends the file lists its last
    // partition, where a whole footer pack stands there; -1 otherwise.
    Int64 listedFooter();
    // Reads the metadata after the pack; false, with nothing read, where
    // the file ends before the metadata does (end).
    bool readMetadata(const vevido::PartitionPtr& pack, Int64& end);
    // Where the parts of Pack's partition lie (vevido::PartsAfterPack).
    vevido::PartitionParts partsOf(const vevido::PartitionPtr& pack);
    // Reads the pack at every entry of the partition table, and the index
    // segments in it. For a table read from the random index pack
    // (listed), stops at the first entry that disagrees with the packs
    // (where no pack stands, a pack of another body stream, a pack whose
    // PreviousPartition names one the table leaves out), says so, and
    // answers the place; otherwise passes over entries where no pack
    // stands. -1 when it did not stop.
    Int64 readPartitions(bool listed);
    // Of the packs the table leaves out (each with the entry listed before
    // it), the first that moves where a frame's essence lies, said; -1
    // when none does.
    Int64 leftOutPack(const std::vector<std::pair<Int64, Int64>>& omitted);
    // Whether an index entry starts a frame at that stream position.
    bool indexStartsFrameAt(Int64 streamPosition);
    // Whether a pack's index segments (where partsOf places them) run
    // past the end of the file.
    bool indexCutShort(const vevido::PartitionParts& parts);
    // Walks the essence of every container whose index does not cover it.
    void indexFromBytes();
    // The shares of the tracks whose elements the stream holds.
    TrackShares sharesOf(UInt32 bodySID, UInt32 indexSID) const;
    // Whether each of those tracks is sound held in one element for the
    // whole clip.
    bool clipWrappedStream(UInt32 bodySID, UInt32 indexSID) const;
    // The essence decides: the stream's frames are found by the walk over
    // it from now on, and why (where its index disagrees with it) is named.
    // Throws InputExc with those words where the walk finds no frame.
    void setIndexAside(UInt32 bodySID, UInt32 indexSID, const std::string& why);
    // Names a file that ends inside its random index pack: nothing of the
    // movie is lost.
    void sayRandomIndexPackCut();
    // Whether the index covers the stream's essence; where the read of its
    // last frame met a lie, not, and lie says what. Where it walked the
    // essence to tell, the walk (walkedAhead).
    bool indexCovers(UInt32 bodySID, UInt32 indexSID, std::string& lie, Walked& walk, bool& walkedAhead);
    // Why an index is set aside, after what else it claims (unusedClaims):
    // one line names them all.
    std::string withClaims(const SourceTrack& source, const std::string& why) const;
    // Of a believed constant-rate index, the whole frames its byte count
    // places in the essence are its frames. Where they are not the
    // frames the tracks name (or the tracks name none), its first and
    // last such frame are read as it places them: a lie sets the index
    // aside (false); a read that fails otherwise leaves the movie the
    // tracks' length. True where the index stays believed.
    bool boundByEssence(const SourceTrack& source);
    // What the tracks name of the movie's length, in its frames.
    struct NamedLength {
        Int64 frames = 0;           // 0: they name none
        bool byPictures = false;    // its picture tracks name it
        Int64 firstTrackFrames = 0; // the first track's that names one (sound may name more)
    };
    // Its picture tracks' longest, where they name one; else the first
    // track's (in TrackID order) that names one. A Duration of 0 or below
    // names none; each track counts its own edit units (framesNamedBy).
    NamedLength namedLength() const;
    Int64 namedFrames() const { return namedLength().frames; }
    // The movie's frames a track's Duration spans, counted in its own edit
    // units (a sound track's may be its samples): every frame it reaches
    // into; 0 where it names none, or more than an Int64 counts.
    Int64 framesNamedBy(const Track& track) const;
    // The movie's frames, and the counts they are reckoned from.
    struct Length {
        Int64 named = 0;    // the tracks' (0: none)
        Int64 essence = -1; // the essence's, of the movie's stream (-1: not known)
        Int64 frames = 0;   // the movie's
    };
    Length movieLength() const;
    // Names the movie's length where the tracks name one other than the
    // frames its essence holds (whole: those of them that can be drawn):
    // one line, the same whatever the index, said again only where the
    // essence's count changes (an index set aside), and not where a line
    // that names the essence read from its bytes named it (lengthSaid).
    void sayLength();
    // The tracks' count a line naming the frames the stream's essence
    // holds names beside them: of the movie's stream; 0 for another.
    Int64 namedBeside(UInt32 bodySID, UInt32 indexSID) const;
    // A line has named the frames the stream's essence holds beside
    // namedBeside's count: where the two differ, that line named the
    // movie's length, which sayLength does not name again for that count.
    void lengthSaid(UInt32 bodySID, UInt32 indexSID, Int64 frames);
    // The words that end a line naming the essence of a stream read from
    // its bytes, its frames as the walk placed them (framesRead, the
    // tracks' count beside them as namedBeside gives it). The line is the
    // caller's to say, and lengthSaid's to mark.
    std::string readFromBytes(UInt32 bodySID, UInt32 indexSID, const FramePlaces& places) const;
    // The words a frame past the movie's frames (count) is refused with.
    static std::string pastTheMovie(Int64 n, Int64 count);
    // The frames of the stream a read may ask for, past which a frame is
    // refused (pastTheMovie): of the movie's stream, the movie's
    // (duration); of another, those the walk over its essence found; -1
    // where its index alone tells.
    Int64 streamFrames(UInt32 bodySID, UInt32 indexSID) const;
    // The frames the essence of the stream holds, as the walk or a
    // believed index places them; -1 where not known.
    Int64 essenceHolds(UInt32 bodySID, UInt32 indexSID) const;
    // Whether the stream is the movie's.
    bool movieStream(UInt32 bodySID, UInt32 indexSID) const;
    // Where an index set stands in the file, in words: its partition.
    std::string setPlace(Int64 location) const;
    // Reads frame n where the index places it, keeping nothing: the words
    // of the lie the read meets; empty where it reads as the index says,
    // or fails otherwise (failed).
    std::string indexedRead(Int64 n, UInt32 bodySID, UInt32 indexSID, bool& failed);
    // The edit units a table holds entries for: those its segments count,
    // or a constant-rate table's duration; 0 when it holds none or does
    // not tell.
    static Int64 indexedUnits(const vevido::IndexTable& table);
    // Where the segments of a variable-rate index do not give every frame
    // one entry, from frame 0 on (a segment that leaves frames out, or
    // overlaps one before it with other entries for the frames both hold,
    // gives its entries to other frames than theirs; two sets of one
    // start give other entries for the same frames, either of which may
    // lie), what they claim; empty where they do. Of an index that holds
    // constant-rate segments, what rateSegmentsDisagree says. From the
    // index in memory: nothing is read.
    std::string segmentsDisagree(UInt32 indexSID) const;
    // Of the segments of a variable-rate index that agree, drops those
    // that end inside one before them: its entries answer for their frames.
    void dropCoveredSegments(UInt32 indexSID);
    // Where an index holds constant-rate segments, what they claim where
    // they mix with variable-rate ones, give two byte counts (of two that
    // overlap, the first frame they place apart; of one start, where each
    // stands), or do not cover from frame 0 on, each starting where those
    // before it end or inside them, the frames the picture tracks name
    // (the tracks', without pictures) that the byte count places whole in
    // the essence (all it places, where they name none; a segment without
    // a duration covers every frame from its start on, and those that
    // start past those frames are named apart); empty where they do, or
    // the index holds none.
    std::string rateSegmentsDisagree(UInt32 indexSID) const;
    // What the sets of an index claim in parts the reader does not use,
    // against the essence and its tracks: an IndexDuration other than its
    // entries (of a constant rate, one below 0, or one that reaches past the
    // whole frames a believed byte count places in the essence, else past
    // every track and past those frames unless it covers them exactly), a
    // constant-rate set that starts past both, more entries counted than its
    // bytes hold, an edit rate other than its tracks', an IndexSID or BodySID
    // other than its stream's, delta entries counted other than its bytes
    // hold, a delta entry naming a pos-table entry its entries lack, entries
    // of another size than its SliceCount and PosTableCount give (or another
    // format than the sets before it), a start repeated by a set without
    // entries, temporal offsets that reorder no picture (offsetsReorder); the
    // first of each kind, in one text, but for the claim besides (named
    // already); offsets: what offsetsReorder said, where it was asked already.
    // Empty where they agree. From the index in memory.
    std::string unusedClaims(UInt32 bodySID, UInt32 indexSID, const std::string& besides = std::string(),
                             const std::string* offsets = nullptr) const;
    // Of those, the first that tells why the table took none of a set's
    // entries (their size, their format); empty where none does.
    std::string refusedEntries(UInt32 indexSID) const;
    // Names an index whose essence is read from its bytes, once, with why
    // (after the claims held of it) and which of its frames (where the walk
    // placed them) are read.
    void sayIndexAside(UInt32 bodySID, UInt32 indexSID, const std::string& reason, const FramePlaces& places);
    // Names what an index that is believed claims in parts the reader
    // does not use, once for the stream (constantRate: its frames are
    // placed by its byte count).
    void sayUnusedClaims(UInt32 indexSID, bool constantRate, const std::string& claims);
    // Whether the temporal offsets of a variable-rate index are followed:
    // they reorder the pictures of a coding that stores them out of the
    // order shown (MPEG), each frame shown from a stored frame of its own.
    // Otherwise, where an entry gives one, what it claims (else empty):
    // the frames are read in the order stored.
    bool offsetsReorder(UInt32 bodySID, UInt32 indexSID, std::string& claim) const;
    // The picture frame n shows: the frame stored at n + its entry's
    // temporal offset, of a stream whose index reorders; n otherwise.
    Int64 pictureShown(Int64 n, UInt32 indexSID) const;
    // The picture tracks of the stream whose coding reorders (MPEG), by
    // GC track number.
    std::set<UInt32> reorderedPictures(UInt32 bodySID, UInt32 indexSID) const;
    // Of a believed constant-rate index, the whole frames its byte count
    // places in the stream's essence, no more than upTo (which it answers
    // where they all lie there). Reads no essence.
    Int64 constantRateFrames(UInt32 bodySID, UInt32 indexSID, Int64 upTo);
    // Of a frame a variable-rate index places, read whole (every track's
    // element, one each, whose lengths hold): where the index's delta
    // entries do not place its elements where they start, each after the
    // one before, every element placed, what they claim; empty where they
    // do, or the index was named. Reads nothing.
    std::string deltaClaim(Int64 n, const Frame& frame, const vevido::GCReader& items, const Extent& extent);
    // An index that is believed is on trial until every frame it places
    // has been read there: what it claims where the reader does not look
    // (none, or the words) is named then, with the lie that sets it aside
    // where one does first (one line for the index), or at closing.
    void putOnTrial(UInt32 indexSID, const std::string& claims);
    // Adds the claim of a frame's delta entries (one is kept), or names it
    // where the index is not on trial.
    void holdClaim(UInt32 indexSID, const std::string& claim);
    // Frame n was read where the index places it.
    void framePlaced(UInt32 indexSID, Int64 n);
    // Names the claims still held, at closing.
    void sayHeldClaims() noexcept;
    // The whole frames of walked essence: of the frames it holds, those
    // with their pictures, which can be drawn.
    Int64 wholeFrames(const FramePlaces& places) const;
    // Whether an element of a picture track follows frame n of the index,
    // or its read fails (lie: the words of the lie it met, if one).
    bool pictureAfter(UInt32 bodySID, UInt32 indexSID, Int64 n, std::string& lie);
    void release();

    // Where frame n lies, through the walk (n one of its frames:
    // streamFrames) or the index; positions the reader there.
    Extent locate(Int64 n, UInt32 bodySID, UInt32 indexSID);
    // The elements of the content package stored as frame n, read where
    // the walk or the index places it, the damage named. Null where the
    // index lies: it is set aside, and the stream's frames are the walk's.
    FramePtr readStored(Int64 n, UInt32 bodySID, UInt32 indexSID, vevido::GCReader& items);
    Extent locateIndexed(Int64 n, UInt32 bodySID, UInt32 indexSID);
    // The pack of the partition whose essence starts at place, else place.
    Int64 packBefore(Int64 place) const;
    // The reader of the stream's items, made on first use.
    vevido::GCReader& itemsOf(UInt32 bodySID);
    // Reads the elements between the extent's start and end into the frame.
    // Of a frame the index places, throws IndexDisagrees where the bytes
    // are not what the index promised.
    void readElements(Frame& frame, vevido::GCReader& items, const Extent& extent);
    // The checks of a frame the index places: at its place (key, the
    // place's first bytes where they begin a key, else null), and where
    // its read ended (inside: in an item that runs past its end).
    void checkPlace(const Extent& extent, const UInt8* key);
    // The file position of the first essence item (an element or a
    // system item) of the stream where it lies before the file position
    // upTo; -1 where none does, or the items cannot be followed there.
    Int64 essenceBefore(UInt32 bodySID, Int64 upTo);
    void checkEnd(const Extent& extent, bool inside);
    // Whether the items from stream offset from lead to stream offset to,
    // the package they make ending there: a place where a frame starts.
    // True where they cannot be followed (no key where one should be, a
    // pack, more items than a frame holds): the index is taken at its word.
    bool itemsLeadTo(UInt32 bodySID, Int64 from, Int64 to);
    // The words that name the extent's frame and its entry.
    static std::string entryOf(const Extent& extent);
    // Names in the log what the read of frame n found amiss; the tally
    // says each line once however often the frame is read.
    void reportDamage(Int64 n, Frame& frame, const std::vector<Int64>& lost,
                      const std::vector<vevido::GCReader::CutItem>& cut);
    // Names a sound element of that track number cut at the item inside
    // its lying claim: the bytes it claims, those it holds before the item,
    // and where the item starts. Element: how the line names it, up to its
    // track ("Frame 3: its sound element"); slot: silence makes up the rest
    // of a frame's slot.
    void sayCutSound(const std::string& element, UInt32 number, Int64 claimed, Int64 held, Int64 itemAt,
                     bool slot) const;
    // Names the element of frame n that ends at place, where the read lost
    // its place, and marks its length as one that does not hold.
    void reportLostPlace(Int64 n, Frame& frame, Int64 place);
    // The id and kind of the source track of that track number; 0, 0 when
    // no source track has it.
    std::pair<UInt32, Int32> sourceTrack(UInt32 number) const;
    // Throws where the sound tracks claim more channels than a movie can
    // hold (see the constructor).
    void checkSoundChannels() const;
    // What one frame holds of a source track.
    TrackShare shareOf(const SourceTrack& track) const;
    // Whether the track of that number is sound whose edit unit is its
    // sample, held in one element for the whole clip, not one per frame.
    bool clipWrapped(UInt32 number) const;
};

} // namespace QelMxf

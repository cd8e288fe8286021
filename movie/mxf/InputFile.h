// Reads a movie file: the complete header metadata of its master partition,
// the tracks of the primary package, every index table segment, and any
// frame on request through the index.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/IOStream.h"
#include "core/Messages.h"
#include "core/Types.h"
#include "movie/mxf/Frame.h"
#include "movie/mxf/Track.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/file/IndexTable.h"
#include "mxf/file/MXFFile.h"
#include "mxf/objects/Rational.h"

namespace QelMxf {

class InputFile {
public:
    // Throws IoExc "Error opening file" or InputExc (no master partition,
    // metadata, primary package or random index pack; a rate that is not
    // above 0 in both parts), and the track errors.
    explicit InputFile(IOStream& stream);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    Int64 duration() const;
    Rational editRate() const;
    // The essence elements of frame n of the stream. Their values are read
    // on first use, and must be read while this file is open.
    FramePtr getFrame(Int64 n, UInt32 bodySID, UInt32 indexSID);

    Int32 handle;
    std::map<UInt32, std::unique_ptr<Track>> tracks; // by TrackID
    std::map<UInt32, vevido::IndexTablePtr> indexTables; // by IndexSID

private:
    // What opening and reading the file said: each line once, and a few
    // of a kind (core/Messages.h).
    vevido::MessageTally said;
    vevido::MXFFilePtr file;
    vevido::BodyReaderPtr reader;
    vevido::SmartPtr<SequentialReadHandler> handler;
    // The GC track numbers of the source tracks as opened: a frame is
    // complete with a part of each.
    std::set<UInt32> wantedParts;

    // Each GC track number's place in a content package, by BodySID: the
    // file's own order, learnt from frame 0 (empty when that failed).
    std::map<UInt32, std::map<UInt32, int>> packageOrders;

    void open();
    // Reads the pack at every entry of the partition table, and the index
    // segments in it. For a table read from the random index pack
    // (listed), stops at the first entry that disagrees with the packs
    // (where no pack stands, a pack of another body stream, a pack whose
    // PreviousPartition names one the table leaves out), says so, and
    // answers the place; otherwise passes over entries where no pack
    // stands. -1 when it did not stop.
    Int64 readPartitions(bool listed);
    void release();
    // Frame n read through the index; with order null, the read takes the
    // elements as they come and learns their order into learnt.
    FramePtr readFrame(Int64 n, UInt32 bodySID, UInt32 indexSID, const std::map<UInt32, int>* order,
                       std::map<UInt32, int>* learnt);
    // Names in the log what the read of frame n found amiss; the tally
    // says each line once however often the frame is read.
    void reportDamage(Int64 n, std::map<UInt32, FramePartPtr>& parts, const SequentialReadHandler& sink,
                      const std::vector<Int64>& lost);
    // Edit units of a constant-rate table: its own duration, else the
    // longest of the source tracks it indexes; 0 when neither is known.
    Int64 indexDuration(const vevido::IndexTablePtr& table, UInt32 indexSID) const;
};

} // namespace QelMxf

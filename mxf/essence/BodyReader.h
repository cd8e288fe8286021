// Reads the essence of a file's body streams from a stream offset on,
// through the partition table, handing every item to the GCReader of its
// partition's BodySID.
#pragma once

#include <map>

#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/essence/GCReader.h"
#include "mxf/file/MXFFile.h"

namespace vevido {

// Names a partition pack whose BodyOffset is below zero, in the stream's
// first partition, which therefore starts the stream.
void SayBodyOffsetBelowZero(MXFFile& File, Int64 PackAt, Int64 BodyOffset, UInt32 BodySID);

class BodyReader : public RefCount<BodyReader> {
public:
    explicit BodyReader(MXFFilePtr File);
    ~BodyReader() override;

    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;

    // False when BodySID has a reader already.
    bool MakeGCReader(UInt32 BodySID, GCReadHandlerPtr DefaultHandler = nullptr,
                      GCReadHandlerPtr FillerHandler = nullptr);
    GCReaderPtr GetGCReader(UInt32 BodySID);
    // The same reader, uncounted: this body reader keeps it while it lives.
    GCReader* FindGCReader(UInt32 BodySID);

    // Positions the reader on StreamOffset of BodySID; the file position,
    // or -1 when it cannot be found. The answer depends on the file alone:
    // the packs of the stream up to the partition that decides it are
    // read first, once (the table keeps where each partition's stream and
    // essence start), whatever earlier seeks read.
    Int64 Seek(UInt32 BodySID, Int64 StreamOffset);
    // The file position Seek would answer, found silently and without
    // moving the reader; -1 when there is none.
    Int64 Locate(UInt32 BodySID, Int64 StreamOffset);
    // Positions the reader on FilePosition, known to hold StreamOffset of
    // BodySID (as a walk over the essence found it); false when the file
    // cannot be positioned there.
    bool Position(UInt32 BodySID, Int64 FilePosition, Int64 StreamOffset);

    // Bounds the reads that follow to one stretch of a stream, such as an
    // edit unit: nothing at or after file position Limit (-1: anywhere) is
    // read, and a footer partition pack, or a pack of the stream being read
    // whose BodyOffset does not continue the stream from where the read has
    // reached, ends the read. ReadFromFile then answers false and Stopped()
    // says where it stopped.
    void Bound(Int64 Limit);
    void Unbound();
    enum StopKind { NotStopped, AtLimit, AtStreamBreak, AtFooter };
    StopKind Stopped() const { return Stop; }
    // Reads the next item of the body. Each true answer leaves Tell()
    // strictly past where the call found it, while the stream readers'
    // offsets are left to the body reader; false at the end, and for an
    // item that cannot be read.
    bool ReadFromFile();
    bool IsAtPartition();
    bool ReSync();

    Int64 Tell() const { return CurrentPos; }
    UInt32 GetBodySID() const { return CurrentBodySID; }
    bool IsNewPos() const { return NewPos; }

protected:
    MXFFilePtr File;
    Int64 CurrentPos = 0;
    bool NewPos = true;
    bool AtPartition = false;
    UInt32 CurrentBodySID = 0;
    std::map<UInt32, GCReaderPtr> Readers;
    bool Bounded = false;
    Int64 Limit = -1;
    StopKind Stop = NotStopped;

    // The seek's target, reporting why there is none when Report is set.
    Int64 Find(UInt32 BodySID, Int64 StreamOffset, bool Report);
    // Reads the stream's packs that the table does not know yet, up to the
    // partition that holds StreamOffset. False when one cannot be read.
    bool ReadDecidingPacks(UInt32 BodySID, Int64 StreamOffset);
    // Tells the table where Info's partition's stream and essence start,
    // from its pack. False when no pack can be read there.
    bool LearnEssenceStart(PartitionInfo* Info);
    // Where Info's partition's stream starts: its known stream offset,
    // else its pack's BodyOffset.
    static Int64 StreamStart(const PartitionInfo& Info);
    // Whether Position lies at or beyond the bound; stops there when so.
    bool StopsAt(Int64 Position);
    // Whether the pack at CurrentPos is a footer and the read bounded;
    // stops there when so.
    bool StopsAtFooter();
    // Where the pack at CurrentPos ends, when a bound needs it: a pack that
    // reaches the bound holds nothing before it. -1 otherwise.
    Int64 PackEnd();

    // Whether no entry of Info's stream comes before it in the table.
    bool FirstOfStream(const PartitionInfo& Info) const;
    // Whether Info's pack was read from this file at Info's place (packs
    // built in memory, by a writer, are not).
    bool ReadHere(const PartitionInfo* Info) const;
    // Reads the pack at Info's place and tells the table, which may answer
    // otherwise then, where the partition's stream and essence start (an
    // offset known before stays), without keeping the pack; a pack with no
    // essence after it is kept, to say so. False when no pack can be read.
    bool ReadPack(PartitionInfo* Info);
};

typedef SmartPtr<BodyReader> BodyReaderPtr;

} // namespace vevido

// Wrappers of the tracks of a read movie file's primary package: kind, origin
// and edit rate; the timecode values of a timecode track; for picture and
// sound tracks the clip length, the GC track number of the essence, the
// stream ids of its essence container and the descriptor rebuilt from the
// file package's descriptor set.
#pragma once

#include <memory>

#include "core/Identifiers.h"
#include "core/Types.h"
#include "movie/mxf/Descriptor.h"
#include "mxf/essence/Metadata.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/Rational.h"

namespace QelMxf {

class Track {
public:
    Int32 kind;   // 1 timecode, 3 picture, 4 sound
    Int64 origin; // 0 when absent
    Rational rate; // each part 0 when absent

    explicit Track(vevido::TrackPtr track);
    virtual ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    virtual Int64 duration() const = 0;
    Rational editRate() const { return rate; }
};

class TimecodeTrack : public Track {
public:
    Int64 length;
    Int64 startTimecode;
    UInt32 roundedTimecodeBase;
    bool dropFrame;

    explicit TimecodeTrack(vevido::TrackPtr track);
    Int64 duration() const override { return length; }
};

class SourceTrack : public Track {
public:
    Int64 length;
    UInt32 trackNumber; // GC track number of the essence elements
    UInt32 bodySID;     // 0 when no essence container names the package
    UInt32 indexSID;

    explicit SourceTrack(vevido::TrackPtr track);
    ~SourceTrack() override;

    Int64 duration() const override { return length; }
    // The owned descriptor; NullExc "Track has a NULL descriptor" without one.
    Descriptor* descriptor() const;
    MDObjectPtr descriptorObject() const { return descriptorSet; }

protected:
    std::unique_ptr<Descriptor> ownedDescriptor;
    MDObjectPtr descriptorSet;
};

class PictureTrack : public SourceTrack {
public:
    explicit PictureTrack(vevido::TrackPtr track);
};

class SoundTrack : public SourceTrack {
public:
    explicit SoundTrack(vevido::TrackPtr track);
};

// The package whose PackageUID is the UMID; null when none is.
vevido::PackagePtr findPackageByUID(vevido::MetadataPtr metadata, const vevido::UMID& umid);
// IndexSID (wantIndexSID) or BodySID of the essence container data linked to
// the package with that UMID; 0 when there is none.
UInt32 findPackageStreamID(vevido::MetadataPtr metadata, const vevido::UMID& umid, bool wantIndexSID);

} // namespace QelMxf

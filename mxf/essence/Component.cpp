// Component wrappers: durations and source-clip linking.
#include <cstring>

#include "core/LabelConstants.h"
#include "mxf/essence/Metadata.h"
#include "mxf/essence/MetadataSupport.h"

namespace vevido {

using MetadataSupport::LinkOf;
using MetadataSupport::SetBytes;

// Builds a fresh metadata object of the given type, which the component then wraps.
Component::Component(const UL& ComponentType) : ObjectInterface(MDObjectPtr(new MDObject(ComponentType))) {}

Component::Component(MDObjectPtr BaseObject) : ObjectInterface(BaseObject) {}

Component::~Component() {}

// A plain component cannot be linked, so both link calls report failure.
bool Component::LinkToSource(UMIDPtr, UInt32, Int64)
{
    return false;
}

bool Component::LinkToTrack(TrackPtr, Int64)
{
    return false;
}

void Component::SetParent(Track* NewParent)
{
    Parent = NewParent;
}

// Without an underlying object, nothing is changed.
void Component::SetDuration(Int64 Duration)
{
    if (!Object) return;

    // A negative duration does not store a number: SetDValue is applied to the component's length
    // and to the parent track's sequence, and UpdateDuration is not called.
    if (Duration < 0) {
        Object->SetDValue(Labels::ComponentLength);
        if (Parent) {
            MDObjectPtr Sequence = LinkOf(Parent->Object, Labels::TrackSegment);
            if (Sequence) Sequence->SetDValue(Labels::ComponentLength);
        }
        return;
    }

    Object->SetInt64(Labels::ComponentLength, Duration);
    // A stored length makes the parent track recompute its own duration.
    if (Parent) Parent->UpdateDuration();
}

SourceClip::SourceClip(const UL& ComponentType) : Component(ComponentType) {}

SourceClip::SourceClip(MDObjectPtr BaseObject) : Component(BaseObject) {}

bool SourceClip::LinkToSource(UMIDPtr SourcePackage, UInt32 SourceTrackID, Int64 Start)
{
    // Without a UMID there is nothing to link to.
    if (!SourcePackage) return false;
    // With a UMID but no object, the call reports success without writing anything.
    if (!Object) return true;

    Object->SetInt64(Labels::StartPosition, Start);
    Object->SetUInt(Labels::SourceTrackID, SourceTrackID);
    // All 32 bytes of the UMID value are copied into SourcePackageID.
    SetBytes(Object, Labels::SourcePackageID, SourcePackage->GetValue(), 32);
    return true;
}

bool SourceClip::LinkToTrack(TrackPtr SourceTrack, Int64 Start)
{
    if (!SourceTrack) return false;
    if (!Object) return true;
    // The package UMID comes from the track's package.
    PackageParent SourcePackage = SourceTrack->Parent;
    // A track with no parent package cannot supply a UMID, so the link fails.
    if (!SourcePackage) return false;

    // A track without an object links as track 0.
    Int32 TrackNumber = SourceTrack->Object ? SourceTrack->Object->GetInt(Labels::TrackID, 0) : 0;

    UMID PackageUMID;
    MDObjectPtr PackageUID = SourcePackage->Object ? SourcePackage->Object->Child(Labels::PackageUID) : MDObjectPtr();
    if (PackageUID) {
        DataChunkPtr Bytes = PackageUID->WriteValue();
        // The UMID is taken only when the stored value is exactly 32 bytes; otherwise it keeps its
        // default value.
        if (Bytes && Bytes->Size == 32) PackageUMID.Set(Bytes->Data);
    }

    UMID Current;
    // The current link is read back as a string, so it can be compared with the package UMID.
    Current.SetFromString(GetString(Labels::SourcePackageID, std::string()));

    // Only what differs is written, so relinking the same track changes
    // nothing for the generation stamps.
    MDObjectPtr StartPos = Object->Child(Labels::StartPosition);
    if (!StartPos || StartPos->GetInt64() != Start) Object->SetInt64(Labels::StartPosition, Start);

    MDObjectPtr TrackID = Object->Child(Labels::SourceTrackID);
    if (!TrackID || TrackID->GetUInt() != static_cast<UInt32>(TrackNumber))
        Object->SetUInt(Labels::SourceTrackID, static_cast<UInt32>(TrackNumber));

    // The package ID is rewritten only when the UMID differs from the one already stored.
    if (!(PackageUMID == Current)) SetString(Labels::SourcePackageID, PackageUMID.GetString());
    return true;
}

TimecodeComponent::TimecodeComponent(const UL& ComponentType) : Component(ComponentType) {}

TimecodeComponent::TimecodeComponent(MDObjectPtr BaseObject) : Component(BaseObject) {}

DMSegment::DMSegment(MDObjectPtr BaseObject) : Component(BaseObject) {}

// A DM segment refuses both kinds of link, as the base component does.
bool DMSegment::LinkToSource(UMIDPtr, UInt32, Int64)
{
    return false;
}

bool DMSegment::LinkToTrack(TrackPtr, Int64)
{
    return false;
}

} // namespace vevido

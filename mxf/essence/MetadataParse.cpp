// Reading header metadata: wrapping a read Preface and everything under it,
// and finding the primary package.
#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/essence/Metadata.h"
#include "mxf/essence/MetadataSupport.h"

namespace vevido {

using MetadataSupport::LinkOf;

// Finds the partition's Preface and wraps it through Metadata::ParseObject. A null partition, a
// partition without a Preface, or a Preface that cannot be wrapped all give null.
MetadataPtr ParseMetadata(vevido::Partition* ThisPartition)
{
    if (!ThisPartition) return MetadataPtr();

    // Header metadata is read only when no sets are read yet and the partition pack is present. A
    // missing or zero HeaderByteCount means there is nothing to read, so no read is tried.
    if (ThisPartition->AllObjects.empty() && ThisPartition->Object) {
        MDObjectPtr ByteCount = ThisPartition->Object->Child(Labels::HeaderByteCount);
        // Failure leaves both lists empty: no Preface, null below.
        if (ByteCount && ByteCount->GetInt64() != 0) ThisPartition->ReadMetadata();
    }

    MDObjectPtr PrefaceSet;
    // Top-level sets are searched first and AllObjects only as a fallback, so a Preface that is
    // not top-level is still found; the first match wins.
    for (const MDObjectPtr& Set : ThisPartition->TopLevelObjects) {
        if (Set && Set->IsA(Labels::Preface)) {
            PrefaceSet = Set;
            break;
        }
    }
    if (!PrefaceSet) {
        for (const MDObjectPtr& Set : ThisPartition->AllObjects) {
            if (Set && Set->IsA(Labels::Preface)) {
                PrefaceSet = Set;
                break;
            }
        }
    }
    if (!PrefaceSet) return MetadataPtr();

    MetadataPtr Ret = Metadata::ParseObject(PrefaceSet);
    // When the Preface already had a Metadata wrapper, that existing wrapper is returned here and
    // its Partition is replaced by this one.
    if (Ret) Ret->Partition = ThisPartition;
    return Ret;
}

MetadataPtr Partition::ParseMetadata()
{
    return vevido::ParseMetadata(this);
}

// Builds the wrappers top-down: the Preface, then each package in its content storage's Packages
// batch, and each package parses its own tracks and components. Every child gets its parent before
// it is appended. A Preface without content storage or Packages still gives a wrapper, with an
// empty list.
MetadataPtr Metadata::ParseObject(MDObjectPtr BaseObject)
{
    if (!BaseObject || !BaseObject->IsA(Labels::Preface)) return MetadataPtr();
    // A wrapped set keeps its wrapper (null when that is of another class).
    if (BaseObject->GetOuter()) return MetadataPtr(BaseObject);

    MetadataPtr Ret(new Metadata(BaseObject));
    // A read tree has no build time of its own, so the time of reading becomes the default for
    // later package dates and stamps.
    Ret->ModificationTime = NowString();

    MDObjectPtr Storage = LinkOf(BaseObject, Labels::ContentStorageObject);
    MDObjectPtr PackageList = Storage ? Storage->Child(Labels::Packages) : MDObjectPtr();
    if (!PackageList) return Ret;

    // Unresolved references and sets that are not packages are skipped; the list keeps the batch
    // order.
    for (const MDObjectULPair& Entry : *PackageList) {
        MDObjectPtr Target(Entry.second->GetLink());
        if (!Target) continue;
        PackagePtr Found = Package::ParseObject(Target);
        if (!Found) continue;
        Found->SetParent(Ret.GetPtr());
        Ret->Packages.push_back(Found);
    }
    return Ret;
}

// LastTrackID ends as the largest TrackID among the wrapped tracks, so a later AddTrack continues
// after it: tracks 1, 2 and 5 give LastTrackID 5, and the next new track gets 6. A track set
// without TrackID counts as 0, and tracks that fail to wrap are not counted.
PackagePtr Package::ParseObject(MDObjectPtr BaseObject)
{
    if (!BaseObject || !BaseObject->IsA(Labels::GenericPackage)) return PackagePtr();
    if (BaseObject->GetOuter()) return PackagePtr(BaseObject);

    PackagePtr Ret(new Package(BaseObject));
    Ret->LastTrackID = 0;

    MDObjectPtr TrackList = BaseObject->Child(Labels::Tracks);
    if (!TrackList) return Ret;

    for (const MDObjectULPair& Entry : *TrackList) {
        MDObjectPtr Target(Entry.second->GetLink());
        if (!Target) continue;
        TrackPtr Found = Track::ParseObject(Target);
        if (!Found) continue;
        Found->SetParent(Ret.GetPtr());
        UInt32 ID = Target->GetUInt(Labels::TrackID, 0);
        if (ID > Ret->LastTrackID) Ret->LastTrackID = ID;
        Ret->Tracks.push_back(Found);
    }
    return Ret;
}

// Fills TrackType while wrapping the components. A timecode component sets 1 and a DM segment sets
// 2 whenever one is met, while a source clip sets the kind only while it is still -1 or 0.
// Components of other classes are skipped and left out of Components.
TrackPtr Track::ParseObject(MDObjectPtr BaseObject)
{
    if (!BaseObject || !BaseObject->IsA(Labels::GenericTrack)) return TrackPtr();
    if (BaseObject->GetOuter()) return TrackPtr(BaseObject);

    TrackPtr Ret(new Track(BaseObject));

    MDObjectPtr Segment = LinkOf(BaseObject, Labels::TrackSegment);
    MDObjectPtr Structural = Segment ? Segment->Child(Labels::StructuralComponents) : MDObjectPtr();
    if (!Structural) return Ret;

    for (const MDObjectULPair& Entry : *Structural) {
        MDObjectPtr Target(Entry.second->GetLink());
        if (!Target) continue;

        SmartPtr<Component> Found;
        if (Target->IsA(Labels::SourceClip)) {
            Found = SourceClip::ParseObject(Target).GetPtr();
            // A clip tells the kind only while none is known.
            if (Ret->TrackType == -1 || Ret->TrackType == 0) {
                MDObjectPtr Def = Target->Child(Labels::ComponentDataDefinition);
                DataChunkPtr Bytes = Def ? Def->WriteValue() : DataChunkPtr();
                // Only a 16-byte value is compared; any other size leaves the kind as it was.
                if (Bytes && Bytes->Size == 16) {
                    UL DefUL(Bytes->Data);
                    if (DefUL.Matches(Labels::PictureEssenceTrack)) Ret->TrackType = 3;
                    else if (DefUL.Matches(Labels::SoundEssenceTrack)) Ret->TrackType = 4;
                    else if (DefUL.Matches(Labels::DataEssenceTrack)) Ret->TrackType = 5;
                    else {
                        // The reset to -1 comes first because GetKind may return the cached kind
                        // for any other value. This way GetKind derives the kind from the
                        // sequence's data definition and stores it.
                        Ret->TrackType = -1;
                        Ret->GetKind();
                    }
                }
            }
        } else if (Target->IsA(Labels::TimecodeComponent)) {
            Found = TimecodeComponent::ParseObject(Target).GetPtr();
            Ret->TrackType = 1;
        } else if (Target->IsA(Labels::DMSegment)) {
            Found = DMSegment::ParseObject(Target).GetPtr();
            Ret->TrackType = 2;
        } else {
            continue;
        }

        // A set already wrapped by another class gives null and is left out.
        if (!Found) continue;
        Found->SetParent(Ret.GetPtr());
        Ret->Components.push_back(Found);
    }
    return Ret;
}

// Returns null for another class, the existing wrapper for a set that is already wrapped, and
// otherwise a new wrapper with no children to parse.
SourceClipPtr SourceClip::ParseObject(MDObjectPtr BaseObject)
{
    if (!BaseObject || !BaseObject->IsA(Labels::SourceClip)) return SourceClipPtr();
    if (BaseObject->GetOuter()) return SourceClipPtr(BaseObject);
    return SourceClipPtr(new SourceClip(BaseObject));
}

TimecodeComponentPtr TimecodeComponent::ParseObject(MDObjectPtr BaseObject)
{
    if (!BaseObject || !BaseObject->IsA(Labels::TimecodeComponent)) return TimecodeComponentPtr();
    if (BaseObject->GetOuter()) return TimecodeComponentPtr(BaseObject);
    return TimecodeComponentPtr(new TimecodeComponent(BaseObject));
}

DMSegmentPtr DMSegment::ParseObject(MDObjectPtr BaseObject)
{
    if (!BaseObject || !BaseObject->IsA(Labels::DMSegment)) return DMSegmentPtr();
    if (BaseObject->GetOuter()) return DMSegmentPtr(BaseObject);
    return DMSegmentPtr(new DMSegment(BaseObject));
}

// Resolves the Preface's PrimaryPackage reference, or falls back to the first material package in
// Packages order. It then returns the wrapper already attached to that set, so a package that
// ParseObject has not wrapped gives null.
PackagePtr Metadata::GetPrimaryPackage()
{
    if (!Object) return PackagePtr();

    MDObjectPtr Primary;
    MDObjectPtr PrimaryRef = Object->Child(Labels::PrimaryPackage);
    if (PrimaryRef) {
        // No fallback: an unresolved PrimaryPackage names no package.
        Primary = MDObjectPtr(PrimaryRef->GetLink());
    } else {
        MDObjectPtr Storage = LinkOf(Object, Labels::ContentStorageObject);
        MDObjectPtr PackageList = Storage ? Storage->Child(Labels::Packages) : MDObjectPtr();
        if (!PackageList) {
            Error("Could not locate a ContentStorage/Packages in the header metadata!\n");
            return PackagePtr();
        }
        for (const MDObjectULPair& Entry : *PackageList) {
            MDObjectPtr Target(Entry.second->GetLink());
            if (Target && Target->IsA(Labels::MaterialPackage)) {
                Primary = Target;
                break;
            }
        }
    }

    if (!Primary) return PackagePtr();
    return PackagePtr(Primary);
}

} // namespace vevido

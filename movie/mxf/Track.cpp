/*
 * Turns the tracks of a parsed MXF file back into track objects. Track reads kind, origin and edit
 * rate, and TimecodeTrack reads the timecode fields of the first component. SourceTrack follows a
 * source clip's SourcePackageID and SourceTrackID to the file package and its matching track,
 * where it finds the track number, the body and index SIDs through the essence container data, and
 * the descriptor set whose LinkedTrackID matches. PictureTrack and SoundTrack then wrap that set
 * in a Descriptor subclass chosen by its type, and the lookups at the end search packages and
 * container data by UMID.
 */
#include "movie/mxf/Track.h"

#include <cstring>

#include "core/Exceptions.h"
#include "core/LabelConstants.h"
#include "movie/mxf/DescriptorSupport.h"

namespace QelMxf {

namespace L = vevido::Labels;
using namespace DescriptorSupport;

namespace {

// The UMID a property holds; zeros when it is missing or too short.
vevido::UMID readUMID(const MDObjectPtr& set, const UL& property)
{
    UInt8 bytes[32];
    readFixedBytes(set, property, bytes, sizeof bytes);
    return vevido::UMID(bytes);
}

bool sameUMID(const vevido::UMID& a, const vevido::UMID& b)
{
    // All 32 bytes are compared, so two missing UMIDs read as zeros count as equal.
    return std::memcmp(a.GetValue(), b.GetValue(), 32) == 0;
}

vevido::MDObject* linkOf(const MDObjectPtr& reference)
{
    // A null reference gives null instead of throwing, so callers test one pointer.
    return reference ? reference->GetLink().GetPtr() : nullptr;
}

} // namespace

// ---- Track ---------------------------------------------------------------------

Track::Track(vevido::TrackPtr track) : kind(0), origin(0), rate(0, 1)
{
    if (!track) throw NullExc("No track");
    kind = track->GetKind();
    MDObjectPtr set = track->Object;
    // A track without an object keeps origin 0; the edit rate comes from readRational in either
    // case.
    origin = set ? set->GetInt64(L::Origin, 0) : 0;
    rate = readRational(set, L::EditRate);
}

Track::~Track() {}

// ---- TimecodeTrack -----------------------------------------------------------------

TimecodeTrack::TimecodeTrack(vevido::TrackPtr track)
    : Track(track), length(0), startTimecode(0), roundedTimecodeBase(0), dropFrame(false)
{
    // Only the first component is read, and it must be a timecode component. If that component has
    // no object, every field stays 0.
    if (track->Components.empty()) throw InputExc("No component");
    const vevido::SmartPtr<vevido::Component>& first = track->Components.front();
    vevido::TimecodeComponentPtr component(first ? first->Object : MDObjectPtr());
    if (!component) throw TypeExc("Couldn't get timecode component");
    MDObjectPtr set = component->Object;
    if (!set) return;
    length = static_cast<Int64>(set->GetUInt64(L::ComponentLength, 0));
    startTimecode = set->GetInt64(L::StartTimecode, 0);
    roundedTimecodeBase = set->GetUInt(L::RoundedTimecodeBase, 0);
    dropFrame = set->GetInt(L::DropFrame, 0) != 0;
}

// ---- SourceTrack -------------------------------------------------------------------

SourceTrack::SourceTrack(vevido::TrackPtr track)
    : Track(track), length(0), trackNumber(0), bodySID(0), indexSID(0), ownedDescriptor(), descriptorSet()
{
    if (track->Components.empty()) throw InputExc("No component");
    const vevido::SmartPtr<vevido::Component>& first = track->Components.front();
    vevido::SourceClipPtr clip(first ? first->Object : MDObjectPtr());
    if (!clip) throw TypeExc("Couldn't get source clip");

    MDObjectPtr clipSet = clip->Object;
    length = clipSet ? static_cast<Int64>(clipSet->GetUInt64(L::ComponentLength, 0)) : 0;
    // A missing clip set gives length 0 and SourceTrackID 0.
    Int32 sourceTrackID = clipSet ? clipSet->GetInt(L::SourceTrackID, 0) : 0;
    vevido::UMID sourcePackage = readUMID(clipSet, L::SourcePackageID);

    // The metadata is reached through the track's parent package; without it the package can't be
    // looked up.
    vevido::PackageParent owner = track->GetParent();
    vevido::MetadataPtr metadata;
    if (owner) metadata = vevido::MetadataPtr(owner->Parent.GetPtr());
    if (!metadata) throw InputExc("Source package not available");

    // Both SIDs stay 0 when no essence container data names the package; files from OutputFile
    // give 1 and 2.
    bodySID = findPackageStreamID(metadata, sourcePackage, false);
    indexSID = findPackageStreamID(metadata, sourcePackage, true);

    vevido::PackagePtr package = findPackageByUID(metadata, sourcePackage);
    if (!package) throw InputExc("Source package not available");

    vevido::TrackPtr sourceTrack;
    // The first track whose TrackID equals SourceTrackID wins; a candidate without an object reads
    // as ID 0.
    for (const vevido::TrackPtr& candidate : package->Tracks) {
        if (!candidate) continue;
        Int32 id = candidate->Object ? candidate->Object->GetInt(L::TrackID, 0) : 0;
        if (id == sourceTrackID) {
            sourceTrack = candidate;
            break;
        }
    }
    if (!sourceTrack) throw InputExc("Couldn't get source track");
    trackNumber = sourceTrack->Object ? static_cast<UInt32>(sourceTrack->Object->GetInt(L::TrackNumber, 0)) : 0;

    MDObjectPtr descriptorRef = package->Object ? package->Object->Child(L::Descriptor) : MDObjectPtr();
    vevido::MDObject* linked = linkOf(descriptorRef);
    if (!linked) throw InputExc("No descriptor");

    MDObjectPtr chosen;
    // With a MultipleDescriptor the matching sub-descriptor is searched for in FileDescriptors; a
    // single descriptor must carry the matching LinkedTrackID itself.
    if (linked->GetUL() && *linked->GetUL() == L::MultipleDescriptor) {
        MDObjectPtr files = linked->Child(L::FileDescriptors);
        if (files) {
            for (const auto& entry : *files) {
                vevido::MDObject* sub = linkOf(entry.second);
                if (sub && sub->GetInt(L::LinkedTrackID, 0) == sourceTrackID) {
                    chosen = MDObjectPtr(sub);
                    break;
                }
            }
        }
    } else if (linked->GetInt(L::LinkedTrackID, 0) == sourceTrackID) {
        chosen = MDObjectPtr(linked);
    }
    if (!chosen) throw InputExc("No track descriptor");
    descriptorSet = chosen;
}

SourceTrack::~SourceTrack() {}

Descriptor* SourceTrack::descriptor() const
{
    // ownedDescriptor stays empty when the subclass constructor found no matching set type, so
    // construction succeeds and only this call throws.
    if (!ownedDescriptor) throw NullExc("Track has a NULL descriptor");
    return ownedDescriptor.get();
}

// ---- PictureTrack and SoundTrack --------------------------------------------------------

PictureTrack::PictureTrack(vevido::TrackPtr track) : SourceTrack(track)
{
    if (!descriptorSet) throw InputExc("No descriptor");
    // The first matching type wins: MPEG-2, then CDCI, then RGBA; any other picture set leaves
    // ownedDescriptor empty.
    if (descriptorSet->IsA(L::MPEG2VideoDescriptor))
        ownedDescriptor.reset(new MPEGDescriptor(descriptorSet));
    else if (descriptorSet->IsA(L::CDCIEssenceDescriptor))
        ownedDescriptor.reset(new CDCIDescriptor(descriptorSet));
    else if (descriptorSet->IsA(L::RGBAEssenceDescriptor))
        ownedDescriptor.reset(new RGBADescriptor(descriptorSet));
}

SoundTrack::SoundTrack(vevido::TrackPtr track) : SourceTrack(track)
{
    if (!descriptorSet) throw InputExc("No descriptor");
    // AES3 is tested only inside the wave branch, so an AES3 set gets AES3Descriptor and any other
    // wave set gets WaveAudioDescriptor.
    if (descriptorSet->IsA(L::WaveAudioDescriptor)) {
        if (descriptorSet->IsA(L::AES3PCMDescriptor))
            ownedDescriptor.reset(new AES3Descriptor(descriptorSet));
        else
            ownedDescriptor.reset(new WaveAudioDescriptor(descriptorSet));
    }
}

// ---- Lookups -------------------------------------------------------------------------

vevido::PackagePtr findPackageByUID(vevido::MetadataPtr metadata, const vevido::UMID& umid)
{
    // The first package with an equal PackageUID is returned; null metadata or no match gives an
    // empty pointer.
    if (!metadata) return vevido::PackagePtr();
    for (const vevido::PackagePtr& package : metadata->Packages) {
        if (!package || !package->Object) continue;
        if (sameUMID(readUMID(package->Object, L::PackageUID), umid)) return package;
    }
    return vevido::PackagePtr();
}

// Walks the content storage's essence container data and returns the IndexSID or BodySID of the
// first entry linked to the UMID. Any missing step gives 0.
UInt32 findPackageStreamID(vevido::MetadataPtr metadata, const vevido::UMID& umid, bool wantIndexSID)
{
    if (!metadata || !metadata->Object) return 0;
    vevido::MDObject* storage = linkOf(metadata->Object->Child(L::ContentStorageObject));
    if (!storage) return 0;
    MDObjectPtr containers = storage->Child(L::EssenceDataObjects);
    if (!containers) return 0;
    for (const auto& entry : *containers) {
        vevido::MDObject* data = linkOf(entry.second);
        if (!data) continue;
        if (!sameUMID(readUMID(MDObjectPtr(data), L::LinkedPackageUID), umid)) continue;
        return data->GetUInt(wantIndexSID ? L::IndexSID : L::BodySID, 0);
    }
    return 0;
}

} // namespace QelMxf

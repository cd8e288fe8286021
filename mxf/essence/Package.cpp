// Package wrappers: new packages and their tracks.
#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "mxf/essence/Metadata.h"
#include "mxf/essence/MetadataSupport.h"

namespace vevido {

using MetadataSupport::LinkOf;
using MetadataSupport::SetBytes;

// A new, empty set of the given key. LastTrackID starts at 0, so the first AddTrack gives TrackID
// 1.
Package::Package(const UL& PackageType)
    : ObjectInterface(MDObjectPtr(new MDObject(PackageType))), LastTrackID(0)
{
}

Package::Package(MDObjectPtr BaseObject) : ObjectInterface(BaseObject), LastTrackID(0) {}

Package::~Package() {}

void Package::SetParent(Metadata* NewParent)
{
    Parent = NewParent;
}

// SetParent must come first. The parent's ModificationTime supplies the dates when CreationTime is
// empty (the current time is used without a parent), and the set is referenced from the content
// storage only when there is a parent.
void Package::Init(const std::string& PackageName, UMIDPtr PackageUMID, const std::string& CreationTime)
{
    if (!Object) return;
    if (!PackageUMID) PackageUMID = MakeUMID(0x0f);

    if (!PackageName.empty()) SetString(Labels::PackageName, PackageName);

    std::string Created = CreationTime;
    if (Created.empty()) Created = Parent ? Parent->ModificationTime : NowString();

    SetBytes(Object, Labels::PackageUID, PackageUMID->GetValue(), 32);
    SetString(Labels::PackageCreationDate, Created);
    SetString(Labels::PackageModifiedDate, Created);
    // An empty Tracks batch is made here so that AddTrack can reference new tracks into it.
    Object->AddChild(Labels::Tracks);

    // A package the content storage cannot take stays unreferenced.
    if (!Parent || !Parent->Object) return;
    MDObjectPtr Storage = LinkOf(Parent->Object, Labels::ContentStorageObject);
    if (Storage && Storage->Child(Labels::Packages)) Storage->AddReference(Labels::Packages, Object.GetPtr());
}

// The parent is set before InitTrack, which needs it to number the track and to find the
// dictionary. The track is referenced and listed whatever InitTrack returns.
TrackPtr Package::AddTrack(ULPtr DataDef, const Rational& EditRate, const std::string& TrackName)
{
    TrackPtr Ret(new Track(Labels::Track));
    if (Ret && Ret->Object) {
        Ret->SetParent(this);
        Ret->InitTrack(DataDef, EditRate, TrackName);
        AddReference(Labels::Tracks, Ret->Object);
        Tracks.push_back(Ret);
    }
    return Ret;
}

TrackPtr Package::AddPictureTrack(const Rational& EditRate, const std::string& TrackName)
{
    return AddTrack(ULPtr(new UL(Labels::PictureEssenceTrack)), EditRate, TrackName);
}

TrackPtr Package::AddSoundTrack(const Rational& EditRate, const std::string& TrackName)
{
    return AddTrack(ULPtr(new UL(Labels::SoundEssenceTrack)), EditRate, TrackName);
}

TrackPtr Package::AddTimecodeTrack(const Rational& EditRate, const std::string& TrackName)
{
    return AddTrack(ULPtr(new UL(Labels::SMPTE12MTimecodeTrack)), EditRate, TrackName);
}

// Dereferences without a check, so the pointer must not be null.
MDObjectPtr PackagePtr::operator[](const UL& ChildType) const
{
    return GetPtr()->Child(ChildType);
}

MDObjectPtr PackageParent::operator[](const UL& ChildType) const
{
    return GetPtr()->Child(ChildType);
}

} // namespace vevido

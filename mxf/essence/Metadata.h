// Typed wrappers over the structural header metadata: the Preface
// (Metadata), its packages, their tracks and the components of each track's
// sequence. Wrappers own their sets and, downwards, their child wrappers;
// the Parent pointers upwards do not own.
#pragma once

#include <cstddef>
#include <list>
#include <string>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/ObjectInterface.h"
#include "mxf/objects/Rational.h"

namespace vevido {

class Metadata;
class Package;
class Track;
class Component;
class SourceClip;
class TimecodeComponent;
class DMSegment;

// The three component kinds share the count part of Component.
template<> struct CountedBase<SourceClip> { typedef Component type; };
template<> struct CountedBase<TimecodeComponent> { typedef Component type; };
template<> struct CountedBase<DMSegment> { typedef Component type; };

// Owning pointer to a wrapper. The constructor from a set is the lookup of
// the wrapper already attached to that set: null when the set has none, or
// one of another class. It never makes a wrapper.
template<class T>
class WrapperPtr : public SmartPtr<T> {
public:
    WrapperPtr() noexcept {}
    WrapperPtr(std::nullptr_t) noexcept {}
    WrapperPtr(T* Wrapper) : SmartPtr<T>(Wrapper) {}
    WrapperPtr(const SmartPtr<T>& Other) : SmartPtr<T>(Other) {}
    WrapperPtr(const WrapperPtr& Other) : SmartPtr<T>(Other) {}
    explicit WrapperPtr(const MDObjectPtr& Set)
    {
        T* Found = Set ? dynamic_cast<T*>(Set->GetOuter()) : nullptr;
        if (Found) this->SetPtr(Found);
    }
    ~WrapperPtr() override {}

    WrapperPtr& operator=(const WrapperPtr& Other)
    {
        SmartPtr<T>::operator=(Other);
        return *this;
    }
    using SmartPtr<T>::operator=;
};

// The named pointer classes (classes rather than typedefs, so that other
// headers can declare them ahead). Packages and tracks also give their set's
// children by label through the pointer (which must not be null).
class MetadataPtr : public WrapperPtr<Metadata> {
public:
    using WrapperPtr<Metadata>::WrapperPtr;
    MetadataPtr(const MetadataPtr& Other) : WrapperPtr<Metadata>(Other) {}
    ~MetadataPtr() override {}
    MetadataPtr& operator=(const MetadataPtr& Other)
    {
        WrapperPtr<Metadata>::operator=(Other);
        return *this;
    }
    using WrapperPtr<Metadata>::operator=;
};

class PackagePtr : public WrapperPtr<Package> {
public:
    using WrapperPtr<Package>::WrapperPtr;
    PackagePtr(const PackagePtr& Other) : WrapperPtr<Package>(Other) {}
    ~PackagePtr() override {}
    PackagePtr& operator=(const PackagePtr& Other)
    {
        WrapperPtr<Package>::operator=(Other);
        return *this;
    }
    using WrapperPtr<Package>::operator=;
    MDObjectPtr operator[](const UL& ChildType) const;
};

class TrackPtr : public WrapperPtr<Track> {
public:
    using WrapperPtr<Track>::WrapperPtr;
    TrackPtr(const TrackPtr& Other) : WrapperPtr<Track>(Other) {}
    ~TrackPtr() override {}
    TrackPtr& operator=(const TrackPtr& Other)
    {
        WrapperPtr<Track>::operator=(Other);
        return *this;
    }
    using WrapperPtr<Track>::operator=;
    MDObjectPtr operator[](const UL& ChildType) const;
};

class SourceClipPtr : public WrapperPtr<SourceClip> {
public:
    using WrapperPtr<SourceClip>::WrapperPtr;
    SourceClipPtr(const SourceClipPtr& Other) : WrapperPtr<SourceClip>(Other) {}
    ~SourceClipPtr() override {}
    SourceClipPtr& operator=(const SourceClipPtr& Other)
    {
        WrapperPtr<SourceClip>::operator=(Other);
        return *this;
    }
    using WrapperPtr<SourceClip>::operator=;
};

class TimecodeComponentPtr : public WrapperPtr<TimecodeComponent> {
public:
    using WrapperPtr<TimecodeComponent>::WrapperPtr;
    TimecodeComponentPtr(const TimecodeComponentPtr& Other) : WrapperPtr<TimecodeComponent>(Other) {}
    ~TimecodeComponentPtr() override {}
    TimecodeComponentPtr& operator=(const TimecodeComponentPtr& Other)
    {
        WrapperPtr<TimecodeComponent>::operator=(Other);
        return *this;
    }
    using WrapperPtr<TimecodeComponent>::operator=;
};

class DMSegmentPtr : public WrapperPtr<DMSegment> {
public:
    using WrapperPtr<DMSegment>::WrapperPtr;
    DMSegmentPtr(const DMSegmentPtr& Other) : WrapperPtr<DMSegment>(Other) {}
    ~DMSegmentPtr() override {}
    DMSegmentPtr& operator=(const DMSegmentPtr& Other)
    {
        WrapperPtr<DMSegment>::operator=(Other);
        return *this;
    }
    using WrapperPtr<DMSegment>::operator=;
};

typedef ParentPtr<Metadata> MetadataParent;

class PackageParent : public ParentPtr<Package> {
public:
    PackageParent() noexcept {}
    PackageParent(std::nullptr_t) noexcept {}
    PackageParent(const SmartPtr<Package>& Target) : ParentPtr<Package>(Target) {}
    PackageParent(const PackageParent& Other) : ParentPtr<Package>(Other) {}
    explicit PackageParent(Package* Target) : ParentPtr<Package>(Target) {}
    ~PackageParent() override {}
    PackageParent& operator=(const PackageParent& Other)
    {
        ParentPtr<Package>::operator=(Other);
        return *this;
    }
    using ParentPtr<Package>::operator=;
    MDObjectPtr operator[](const UL& ChildType) const;
};

class TrackParent : public ParentPtr<Track> {
public:
    TrackParent() noexcept {}
    TrackParent(std::nullptr_t) noexcept {}
    TrackParent(const SmartPtr<Track>& Target) : ParentPtr<Track>(Target) {}
    TrackParent(const TrackParent& Other) : ParentPtr<Track>(Other) {}
    explicit TrackParent(Track* Target) : ParentPtr<Track>(Target) {}
    ~TrackParent() override {}
    TrackParent& operator=(const TrackParent& Other)
    {
        ParentPtr<Track>::operator=(Other);
        return *this;
    }
    using ParentPtr<Track>::operator=;
    MDObjectPtr operator[](const UL& ChildType) const;
};

// ---- Metadata: the Preface ----------------------------------------------

class Metadata : public ObjectInterface, public RefCount<Metadata> {
public:
    // The package wrappers, in order of addition or of the content storage.
    std::list<PackagePtr> Packages;
    // The partition the tree was read from; null for a tree built here.
    PartitionPtr Partition;
    // Time text for package dates, LastModifiedDate and identification
    // dates; the caller may overwrite it.
    std::string ModificationTime;

    // A new Preface with its ContentStorage and empty batches.
    Metadata();
    // Wraps a Preface that was read (not null).
    explicit Metadata(MDObjectPtr BaseObject);
    ~Metadata() override;

    // ---- Building -----------------------------------------------------------
    // A new package of the set key; a new UMID (material type 0x0f) when
    // PackageUMID is null.
    PackagePtr AddPackage(const UL& PackageType, const std::string& PackageName, UMIDPtr PackageUMID);
    PackagePtr AddMaterialPackage(UMIDPtr PackageUMID = nullptr);
    PackagePtr AddSourcePackage(UMIDPtr PackageUMID = nullptr);
    void SetOperationalPattern(const UL& Pattern);
    void SetPrimaryPackage(const PackagePtr& Primary);
    void SetPrimaryPackage(MDObjectPtr PrimarySet);
    // False when the content storage cannot take it (the set is dropped).
    bool AddEssenceContainerData(UMIDPtr LinkedPackage, UInt32 BodySID, UInt32 IndexSID);
    // Adds the label to EssenceContainers unless it is there already.
    void AddEssenceContainerLabel(const UL& ContainerType);

    // ---- Generations -----------------------------------------------------------
    // Closes one run: stamps the sets changed since the last stamp and
    // appends a copy of Ident. False, and nothing changed, when nothing was
    // modified since the last stamp. An empty Time uses ModificationTime.
    bool StampGenerationUIDs(MDObjectPtr Ident, const std::string& Time = "");
    static bool StampTree(MDObjectPtr Obj, UUIDPtr Generation);
    static void ClearModifiedTree(MDObjectPtr Obj);

    // ---- Reading -----------------------------------------------------------
    // The wrapper of a read Preface with its packages; null for another
    // class or a null set; the existing wrapper of a wrapped set.
    static MetadataPtr ParseObject(MDObjectPtr BaseObject);
    // The PrimaryPackage, else the first material package; null when
    // neither is there or it has no wrapper.
    PackagePtr GetPrimaryPackage();

protected:
    void Init();
};

// ---- Package ---------------------------------------------------------------

class Package : public ObjectInterface, public RefCount<Package> {
public:
    std::list<TrackPtr> Tracks;
    // The last TrackID given out, or the largest one read.
    UInt32 LastTrackID;
    MetadataParent Parent;

    // A new set of that key.
    explicit Package(const UL& PackageType);
    explicit Package(MDObjectPtr BaseObject);
    ~Package() override;

    void SetParent(Metadata* NewParent);
    // Fills a new package set and references it from the content storage.
    void Init(const std::string& PackageName, UMIDPtr PackageUMID, const std::string& CreationTime);

    TrackPtr AddTrack(ULPtr DataDef, const Rational& EditRate, const std::string& TrackName = "");
    TrackPtr AddPictureTrack(const Rational& EditRate, const std::string& TrackName = "");
    TrackPtr AddSoundTrack(const Rational& EditRate, const std::string& TrackName = "");
    TrackPtr AddTimecodeTrack(const Rational& EditRate, const std::string& TrackName = "");

    static PackagePtr ParseObject(MDObjectPtr BaseObject);
};

// ---- Track -------------------------------------------------------------------

class Track : public ObjectInterface, public RefCount<Track> {
public:
    // Wrappers of the sequence's components: the source clips added here,
    // every recognised component when read.
    std::list<SmartPtr<Component>> Components;
    PackageParent Parent;
    // Cached kind (TrackKinds.h); -1 while not determined.
    Int32 TrackType;

    explicit Track(const UL& TrackKey);
    explicit Track(MDObjectPtr BaseObject);
    ~Track() override;

    void SetParent(Package* NewParent);
    PackageParent GetParent() const { return Parent; }

    // Fills a new track set with its sequence; the parent must be set.
    bool InitTrack(ULPtr DataDef, const Rational& EditRate, const std::string& TrackName = "");

    SourceClipPtr AddSourceClip(Int64 Duration = -1);
    // Base and drop frame from the track's edit rate.
    TimecodeComponentPtr AddTimecodeComponent(Int64 Start = 0, Int64 Duration = -1);
    TimecodeComponentPtr AddTimecodeComponent(UInt16 RoundedTimecodeBase, bool DropFrame, Int64 Start,
                                              Int64 Duration);

    // Sets the sequence's length from its components; -1 when unknown.
    Int64 UpdateDuration();
    Int64 CalculateDuration();

    // The track's kind from its sequence's data definition.
    Int32 GetKind();

    static TrackPtr ParseObject(MDObjectPtr BaseObject);
};

// ---- Components ----------------------------------------------------------

class Component : public ObjectInterface, public RefCount<Component> {
public:
    TrackParent Parent;

    explicit Component(const UL& ComponentType);
    explicit Component(MDObjectPtr BaseObject);
    ~Component() override;

    // Only source clips link; the others refuse and change nothing.
    virtual bool LinkToSource(UMIDPtr SourcePackage, UInt32 SourceTrackID, Int64 Start = 0);
    virtual bool LinkToTrack(TrackPtr SourceTrack, Int64 Start = 0);
    // A negative duration makes the length (and the sequence's) unknown.
    virtual void SetDuration(Int64 Duration = -1);

    void SetParent(Track* NewParent);
};

class SourceClip : public Component {
public:
    explicit SourceClip(const UL& ComponentType);
    explicit SourceClip(MDObjectPtr BaseObject);

    bool LinkToSource(UMIDPtr SourcePackage, UInt32 SourceTrackID, Int64 Start = 0) override;
    bool LinkToTrack(TrackPtr SourceTrack, Int64 Start = 0) override;

    static SourceClipPtr ParseObject(MDObjectPtr BaseObject);
};

class TimecodeComponent : public Component {
public:
    explicit TimecodeComponent(const UL& ComponentType);
    explicit TimecodeComponent(MDObjectPtr BaseObject);

    static TimecodeComponentPtr ParseObject(MDObjectPtr BaseObject);
};

class DMSegment : public Component {
public:
    explicit DMSegment(MDObjectPtr BaseObject);

    bool LinkToSource(UMIDPtr SourcePackage, UInt32 SourceTrackID, Int64 Start = 0) override;
    bool LinkToTrack(TrackPtr SourceTrack, Int64 Start = 0) override;

    static DMSegmentPtr ParseObject(MDObjectPtr BaseObject);
};

// ---- Data definitions and partitions ----------------------------------------

// The data definition set of a Dictionary set whose
// DefinitionObjectIdentification is the label; null when none is.
MDObjectPtr FindDataDefinition(MDObjectPtr DictionarySet, ULPtr DataDef);

// The Metadata of a partition's Preface (its header metadata is read first
// when nothing is read yet and the pack announces some); null without one.
MetadataPtr ParseMetadata(vevido::Partition* ThisPartition);
inline MetadataPtr ParseMetadata(const PartitionPtr& ThisPartition)
{
    return ParseMetadata(ThisPartition.GetPtr());
}

} // namespace vevido

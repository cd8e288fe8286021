// The Preface wrapper and the building operations on a header.
#include "mxf/essence/Metadata.h"

#include <cstring>

#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "mxf/essence/MetadataSupport.h"

namespace vevido {

using MetadataSupport::LinkOf;
using MetadataSupport::SetBytes;

Metadata::Metadata() : ObjectInterface(MDObjectPtr(new MDObject(Labels::Preface)))
{
    // Init writes this time as LastModifiedDate. Stamping also falls back to it when it is given
    // no time.
    ModificationTime = NowString();
    Init();
}

// Wraps an existing Preface as it is: Init does not run, and ModificationTime is left unset.
Metadata::Metadata(MDObjectPtr BaseObject) : ObjectInterface(BaseObject) {}

Metadata::~Metadata() {}

void Metadata::Init()
{
    UUID Instance;
    SetBytes(Object, Labels::InstanceUID, Instance.GetValue(), 16);
    SetString(Labels::LastModifiedDate, ModificationTime);
    Object->SetUInt(Labels::Version, 258);

    // Empty batches are created up front so that later additions can find them.
    Object->AddChild(Labels::Identifications);
    Object->AddChild(Labels::EssenceContainers);
    Object->AddChild(Labels::DMSchemes);

    MDObjectPtr Storage(new MDObject(Labels::ContentStorage));
    Storage->AddChild(Labels::Packages);
    Storage->AddChild(Labels::EssenceDataObjects);
    // The Preface holds the ContentStorage through a strong reference, and AddEssenceContainerData
    // reaches it through that link.
    Object->MakeReference(Labels::ContentStorageObject, Storage.GetPtr());
}

PackagePtr Metadata::AddPackage(const UL& PackageType, const std::string& PackageName, UMIDPtr PackageUMID)
{
    PackagePtr Ret(new Package(PackageType));
    if (!Ret || !Ret->Object) return PackagePtr();

    // The package keeps this Metadata as its parent and is also held in Packages.
    Ret->SetParent(this);
    Ret->Init(PackageName, PackageUMID, "");
    Packages.push_back(Ret);
    return Ret;
}

PackagePtr Metadata::AddMaterialPackage(UMIDPtr PackageUMID)
{
    return AddPackage(Labels::MaterialPackage, "", PackageUMID);
}

PackagePtr Metadata::AddSourcePackage(UMIDPtr PackageUMID)
{
    return AddPackage(Labels::SourcePackage, "", PackageUMID);
}

void Metadata::SetOperationalPattern(const UL& Pattern)
{
    if (!Object) return;
    SetBytes(Object, Labels::OperationalPattern, Pattern.GetValue(), 16);
}

void Metadata::SetPrimaryPackage(const PackagePtr& Primary)
{
    if (!Primary) return;
    SetPrimaryPackage(Primary->Object);
}

void Metadata::SetPrimaryPackage(MDObjectPtr PrimarySet)
{
    if (!Object || !PrimarySet) return;
    Object->MakeReference(Labels::PrimaryPackage, PrimarySet.GetPtr());
}

bool Metadata::AddEssenceContainerData(UMIDPtr LinkedPackage, UInt32 BodySID, UInt32 IndexSID)
{
    if (!Object) return false;
    MDObjectPtr Data(new MDObject(Labels::EssenceContainerData));

    // A null UMID links no package: 32 zero bytes.
    UMID Linked;
    if (LinkedPackage) Linked = *LinkedPackage;
    // Both 32 bytes of the UMID value are written.
    SetBytes(Data, Labels::LinkedPackageUID, Linked.GetValue(), 32);
    Data->SetUInt(Labels::BodySID, BodySID);
    Data->SetUInt(Labels::IndexSID, IndexSID);

    MDObjectPtr Storage = LinkOf(Object, Labels::ContentStorageObject);
    // Returns false without attaching anything when the content storage or its EssenceDataObjects
    // batch is missing, as it is for a wrapped Preface that lacks them.
    if (!Storage || !Storage->Child(Labels::EssenceDataObjects)) return false;
    return Storage->AddReference(Labels::EssenceDataObjects, Data.GetPtr());
}

void Metadata::AddEssenceContainerLabel(const UL& ContainerType)
{
    if (!Object) return;
    // Looked up first: adding would mark the Preface modified even when the
    // label is there already.
    MDObjectPtr Containers = Object->Child(Labels::EssenceContainers);
    if (!Containers) Containers = Object->AddChild(Labels::EssenceContainers);
    if (!Containers) return;

    for (const MDObjectULPair& Entry : *Containers) {
        DataChunkPtr Bytes = Entry.second->WriteValue();
        // Labels are compared by their 16-byte value, so adding the same label twice leaves one
        // entry.
        if (Bytes && Bytes->Size == 16 && std::memcmp(Bytes->Data, ContainerType.GetValue(), 16) == 0) return;
    }

    MDObjectPtr Element = Containers->AddChild();
    if (!Element) return;
    Element->ReadValue(ContainerType.GetValue(), 16);
    // Marked modified, so the next generation stamp sees the batch as changed when it walks into
    // it.
    Element->SetModified(true);
}

} // namespace vevido

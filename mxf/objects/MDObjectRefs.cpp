// References between objects, deep copies, generation stamps and
// distinguished values.
#include <cstring>

#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/MDObject.h"

namespace vevido {

bool MDObject::MakeReference(MDObject* TargetSet, const UL& TargetUL, bool ForceLink)
{
    if (!TargetSet) {
        Error("Attempt to reference %s from %s failed\n", "(none)", FullName().c_str());
        return false;
    }

    MDObjectPtr Ident = TargetSet->Child(TargetUL);
    if (!Ident) {
        Ident = TargetSet->AddChild(TargetUL, true);
        if (!Ident) {
            Error("Attempt to reference %s from %s failed\n", TargetSet->FullName().c_str(), FullName().c_str());
            return false;
        }
        // A new identifier: a new random UUID.
        UUID NewID;
        Ident->SetData(16, NewID.GetValue());
    }

    RefKind Kind = GetRefType();
    if ((Kind < TYPEREFSTRONG || Kind > TYPEREFGLOBAL) && !ForceLink)
        Warning("Attempting to reference %s from %s (which is not a reference source)\n",
                TargetSet->FullName().c_str(), FullName().c_str());

    SetData(Ident->Value.Size, Ident->Value.Data);
    Link = TargetSet;
    if (Kind == TYPEREFSTRONG) StrongTarget = TargetSet;
    return true;
}

bool MDObject::ValueInChildren() const
{
    // Arrays and compounds hold their value in their element or member
    // objects; identifiers hold theirs as bytes even when typed as arrays.
    if (!ValueType) return false;
    const MDTraitsPtr& UseTraits = GetTraits();
    if (UseTraits && UseTraits->HandlesWholeArray()) return false;
    MDTypeClass ValueClass = ValueType->EffectiveClass();
    return ValueClass == COMPOUND || ValueClass == TYPEARRAY;
}

MDObjectPtr MDObject::MakeCopy()
{
    MDOTypePtr UnknownClass = MDOType::Find(std::string("Unknown"));
    MDObjectPtr Copy;
    if (ValueType && Type && UnknownClass && Type.GetPtr() == UnknownClass.GetPtr())
        Copy = new MDObject(ValueType);
    else if (Type)
        Copy = new MDObject(Type);
    else if (ValueType)
        Copy = new MDObject(ValueType);
    else
        return MDObjectPtr();

    MDTypeClass ValueClass = ValueType ? ValueType->EffectiveClass() : BASIC;
    bool InChildren = ValueInChildren();

    if (InChildren && ValueClass == TYPEARRAY) {
        // The copied elements replace those the new array was made with.
        Copy->clear();
        for (MDObjectULPair& Entry : *this) Copy->AddChild(Entry.second->MakeCopy(), false);
    } else if (ValueType && ValueClass == COMPOUND && !empty()) {
        for (MDObjectULPair& Entry : *this) {
            MDObject* Member = Entry.second.GetPtr();
            MDObjectPtr Match = Member->KeyUL ? Copy->Child(*Member->KeyUL) : Copy->Child(Member->ObjectName);
            if (!Match) {
                Copy->AddChild(Member->MakeCopy(), false);
            } else if (Member->ValueInChildren()) {
                // A member holding its value in members or elements of its
                // own is copied as a whole: the text form of some members
                // (two hexadecimal digits of a UInt8) does not read back.
                for (MDObjectULPair& Existing : *Copy) {
                    if (Existing.second.GetPtr() == Match.GetPtr()) {
                        Existing.second = Member->MakeCopy();
                        Existing.second->Parent = Copy.GetPtr();
                        break;
                    }
                }
            } else {
                Match->SetValue(Entry.second);
            }
        }
    } else if (ValueType) {
        for (MDObjectULPair& Entry : *this) Copy->AddChild(Entry.second->MakeCopy(), false);
    } else {
        bool Pack = Type && Type->GetContainerType() == PACK;
        for (MDObjectULPair& Entry : *this) {
            if (Entry.first.Matches(Labels::InstanceUID)) continue;
            MDObjectPtr ChildCopy = Entry.second->MakeCopy();
            bool Replaced = false;
            if (Pack) {
                // In place of the member the new pack already has.
                for (MDObjectULPair& Existing : *Copy) {
                    if (Existing.first == Entry.first) {
                        Existing.second = ChildCopy;
                        ChildCopy->Parent = Copy.GetPtr();
                        Replaced = true;
                        break;
                    }
                }
            }
            if (!Replaced) Copy->AddChild(ChildCopy, false);
        }
    }

    // Copied elements or members already hold the whole value; going through
    // the text form again could only change it.
    if (HoldsValue && !InChildren) Copy->SetValue(MDObjectPtr(this));

    if (Link) {
        Copy->Link = Link;
        if (StrongTarget) Copy->StrongTarget = StrongTarget;
        if (GetRefType() == TYPEREFSTRONG) Warning("Copy made of %s which is a StrongRef!\n", FullName().c_str());
    }

    Copy->KeyUL = KeyUL;
    Copy->LocalTag = LocalTag;
    Copy->Traits = Traits;
    Copy->ObjectName = ObjectName;
    Copy->Modified = true;
    return Copy;
}

bool MDObject::SetGenerationUID(UUIDPtr NewGen)
{
    if (!IsModified()) return false;
    if (!Type || (Type->GetContainerType() != SET && Type->GetContainerType() != PACK)) return false;
    if (!NewGen) return false;

    MDObjectPtr Generation = Child(std::string("GenerationUID"));
    if (!Generation) {
        if (!IsA(Labels::InterchangeObject)) return false;
        Generation = AddChild(Labels::GenerationUID, true);
        if (!Generation) return false;
    }

    MDObject* Target = Generation->ValueObject ? Generation->ValueObject : Generation.GetPtr();
    Target->ReadValue(NewGen->GetValue(), 16);
    return true;
}

bool MDObject::SetDValue()
{
    if (!Type || Type->GetDValue().Size == 0) return false;
    ReadValue(Type->GetDValue());
    Modified = true;
    return true;
}

bool MDObject::IsDValue()
{
    if (!Type) return false;
    const DataChunk& Distinguished = Type->GetDValue();
    if (Distinguished.Size == 0) return false;
    DataChunkPtr Written = WriteValue();
    return Written->Size == Distinguished.Size && std::memcmp(Written->Data, Distinguished.Data, Distinguished.Size) == 0;
}

} // namespace vevido

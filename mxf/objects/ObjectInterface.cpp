/*
 * Forwards each metadata accessor to the wrapped object and falls back when the wrapper has none.
 * Getters then return the given default, zero or a null pointer, and setters do nothing. The name
 * and key accessors use the shared placeholder object instead. The constructor links the object
 * back to its wrapper through SetOuter, and the destructor undoes that link only while it still
 * points here. That way a later wrapper of the same object keeps its own link.
 */
#include "mxf/objects/ObjectInterface.h"

#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/MDObject.h"

namespace vevido {

// Shared by every wrapper; null until the first wrapper is constructed.
MDObject* ObjectInterface::Placeholder = nullptr;

ObjectInterface::ObjectInterface(MDObjectPtr BaseObject) : Object(BaseObject)
{
    if (!Placeholder) {
        // Held for the life of the process: one reference is never given
        // back.
        Placeholder = new MDObject(Labels::Unknown);
        Placeholder->AddRef();
    }
    // A null BaseObject leaves nothing to link back, and the wrapper then answers every call from
    // the fallbacks.
    if (Object) Object->SetOuter(this);
}

ObjectInterface::~ObjectInterface()
{
    // Another wrapper may have been built over the same object since this one; its link is left in
    // place.
    if (Object && Object->GetOuter() == this) Object->SetOuter(nullptr);
}

MDObjectPtr ObjectInterface::MakeCopy()
{
    // The warning is given even without an object, and then names the placeholder.
    Warning("Copy made of higher-level object %s with ObjectInterface::MakeCopy() - new outer not built\n",
            FullName().c_str());
    if (!Object) return MDObjectPtr();
    return Object->MakeCopy();
}

std::string ObjectInterface::FullName() const
{
    if (Object) return Object->FullName();
    // The literal "Unknown" is reached only when the placeholder pointer is null.
    return Placeholder ? Placeholder->FullName() : std::string("Unknown");
}

const std::string& ObjectInterface::Name() const
{
    // No null check on Placeholder: the constructor builds it before any member of a wrapper can
    // be called.
    return Object ? Object->Name() : Placeholder->Name();
}

const ULPtr& ObjectInterface::GetUL() const
{
    return Object ? Object->GetUL() : Placeholder->GetUL();
}

MDObjectPtr ObjectInterface::Child(const std::string& ChildName) const
{
    return Object ? Object->Child(ChildName) : MDObjectPtr();
}

MDObjectPtr ObjectInterface::Child(const UL& ChildType) const
{
    return Object ? Object->Child(ChildType) : MDObjectPtr();
}

MDObjectPtr ObjectInterface::AddChild(const UL& ChildType, bool Replace)
{
    return Object ? Object->AddChild(ChildType, Replace) : MDObjectPtr();
}

UInt32 ObjectInterface::GetUInt(const UL& ChildType, UInt32 Default) const
{
    return Object ? Object->GetUInt(ChildType, Default) : Default;
}

void ObjectInterface::SetUInt(const UL& ChildType, UInt32 Val)
{
    if (Object) Object->SetUInt(ChildType, Val);
}

Int64 ObjectInterface::GetInt64(const UL& ChildType, Int64 Default) const
{
    return Object ? Object->GetInt64(ChildType, Default) : Default;
}

Int64 ObjectInterface::GetInt64(const std::string& ChildName) const
{
    // This overload takes no default; a missing object or child gives 0.
    return Object ? Object->GetInt64(ChildName, 0) : 0;
}

UInt64 ObjectInterface::GetUInt64(const UL& ChildType) const
{
    return Object ? Object->GetUInt64(ChildType, 0) : 0;
}

void ObjectInterface::SetUInt64(const UL& ChildType, UInt64 Val)
{
    if (Object) Object->SetUInt64(ChildType, Val);
}

void ObjectInterface::SetString(const UL& ChildType, const std::string& Val)
{
    if (Object) Object->SetString(ChildType, Val);
}

std::string ObjectInterface::GetString(const UL& ChildType, const std::string& Default) const
{
    return Object ? Object->GetString(ChildType, Default) : Default;
}

MDObjectParent ObjectInterface::GetChildLink(const UL& ChildType) const
{
    return Object ? Object->GetChildLink(ChildType) : MDObjectParent();
}

bool ObjectInterface::AddReference(const UL& ChildType, MDObjectPtr Target)
{
    // Only the raw pointer of Target is passed on; without an object the result is false.
    return Object && Object->AddReference(ChildType, Target.GetPtr());
}

void ObjectInterface::Retype(const UL& NewType)
{
    if (Object) Object->Retype(NewType);
}

} // namespace vevido

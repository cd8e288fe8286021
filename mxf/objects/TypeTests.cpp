// Linking classes to their reference targets, the type tests by label, and
// giving an object another key and class.
#include "core/Messages.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/Primer.h"

namespace vevido {

void MDOType::LinkReferenceTargets()
{
    for (const MDOTypePtr& Class : ClassList) {
        if (Class->RefTargetName.empty() || Class->RefTarget) continue;

        MDOTypePtr Target = Find(Class->RefTargetName);
        if (!Target) {
            // The name may be label text.
            ULPtr TargetUL = StringToUL(Class->RefTargetName);
            if (TargetUL) Target = Find(*TargetUL);
        }
        if (Target) {
            Class->RefTarget = Target;
        } else {
            Error("Type %s specifies an unknown reference target type of %s\n", Class->DictName.c_str(),
                  Class->RefTargetName.c_str());
        }
    }
}

bool MDOType::IsA(const UL& BaseUL) const
{
    for (const MDOType* Class = this; Class; Class = Class->Base.GetPtr()) {
        if (Class->TypeUL && Class->TypeUL->Matches(BaseUL)) return true;
    }
    return false;
}

bool MDOType::HasChild(const UL& ChildUL) const
{
    for (const MDOTypeMap::value_type& Entry : *this) {
        const ULPtr& Label = Entry.second->GetTypeUL();
        if (Label && Label->Matches(ChildUL)) return true;
    }
    return false;
}

bool MDObject::IsA(const UL& BaseType)
{
    if (ValueType && ValueType->GetTypeUL() && ValueType->GetTypeUL()->Matches(BaseType)) return true;

    for (MDOTypePtr Class = Type; Class; Class = Class->GetBase()) {
        if (Class->GetTypeUL() && Class->GetTypeUL()->Matches(BaseType)) return true;

        // The class's value type and the types it interprets or enumerates;
        // the first type of another kind ends the walk.
        MDTypePtr Value = Class->GetValueType();
        while (Value) {
            if (Value->GetTypeUL() && Value->GetTypeUL()->Matches(BaseType)) return true;
            if (Value->GetClass() != INTERPRETATION && Value->GetClass() != ENUM) break;
            Value = Value->GetBase();
        }
    }
    return false;
}

bool MDObject::Retype(const UL& NewType)
{
    KeyUL = new UL(NewType);

    MDOTypePtr NewClass = MDOType::Find(NewType);
    if (NewClass) {
        Type = NewClass;
    } else {
        // A class of its own, derived from "Unknown", that keeps the coding
        // of the object's current class. Without "Unknown" the current
        // class stays.
        KeyFormat KeyFmt = Type ? Type->GetKeyFormat() : KEYFORMAT_NONE;
        LengthFormat LenFmt = Type ? Type->GetLenFormat() : LENFORMAT_NONE;
        MDOTypePtr Unknown = MDOType::Find(std::string("Unknown"));
        if (Unknown) {
            std::string Text = NewType.GetString();
            NewClass = MDOType::DeriveNew(Unknown, Text, Text);
            NewClass->SetKeyFormat(KeyFmt);
            NewClass->SetLenFormat(LenFmt);
            NewClass->SetTypeUL(KeyUL);
            Type = NewClass;
        }
    }

    if (Type) ObjectName = Type->Name();

    PrimerPtr Tags = MDOType::GetDictionaryPrimer();
    if (Tags) LocalTag = Tags->Lookup(KeyUL);
    return true;
}

} // namespace vevido

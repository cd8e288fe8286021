// Generation stamping: each run that changes a header appends its
// identification and stamps the sets it changed.
#include "core/DataChunk.h"
#include "core/LabelConstants.h"
#include "mxf/essence/Metadata.h"

namespace vevido {

namespace {

// The set a property's strong reference leads to, or null.
MDObjectPtr StrongLink(const MDObjectPtr& Property)
{
    // Only strong references are followed. Weak ones lead to sets owned elsewhere, which are
    // stamped on their own path.
    if (Property->GetRefType() != TYPEREFSTRONG) return MDObjectPtr();
    return MDObjectPtr(Property->GetLink());
}

} // namespace

bool Metadata::StampGenerationUIDs(MDObjectPtr Ident, const std::string& Time)
{
    if (!Object || !Ident) return false;

    UUIDPtr Generation(new UUID);

    MDObjectPtr Identifications = Object->Child(Labels::Identifications);
    if (!Identifications) Identifications = Object->AddChild(Labels::Identifications);

    // With no identification yet, current changes are cleared without stamping. The first
    // identification is still added below, and the call returns true.
    if (Identifications->empty()) {
        // The first run: nothing to stamp yet.
        ClearModifiedTree(Object);
    } else {
        Object->SetGenerationUID(Generation);

        bool Changed = false;
        // Properties with children are walked directly; leaf properties are walked only when they
        // strongly link a set.
        for (const MDObjectULPair& Entry : *Object) {
            const MDObjectPtr& Property = Entry.second;
            if (!Property->empty()) {
                if (StampTree(Property, Generation)) Changed = true;
            } else {
                MDObjectPtr Target = StrongLink(Property);
                if (Target && StampTree(Target, Generation)) Changed = true;
            }
        }
        // Nothing changed anywhere, so no identification is added and false is returned.
        if (!Changed && !Object->IsModified()) return false;
    }

    MDObjectPtr Copy = Ident->MakeCopy();
    if (!Copy) return false;

    if (!Time.empty()) {
        // A date already present in the identification is kept. A given Time also becomes the
        // remembered ModificationTime used by later calls.
        if (!Copy->Child(Labels::ModificationDate)) Copy->SetString(Labels::ModificationDate, Time);
        ModificationTime = Time;
    } else {
        if (!Copy->Child(Labels::ModificationDate)) Copy->SetString(Labels::ModificationDate, ModificationTime);
    }

    SetString(Labels::LastModifiedDate, ModificationTime);
    AddReference(Labels::Identifications, Copy);
    // The identification records the generation that the changed sets were just stamped with.
    Copy->SetValue(Labels::ThisGenerationUID, DataChunk(16, Generation->GetValue()));

    // The additions above marked these objects modified; clearing them keeps them from counting as
    // changes at the next stamp.
    Copy->ClearModified();
    Object->ClearModified();
    return true;
}

bool Metadata::StampTree(MDObjectPtr Obj, UUIDPtr Generation)
{
    if (!Obj) return false;
    bool Changed = Obj->IsModified();
    // A set is stamped only when it was itself modified, not when just something beneath it was.
    if (Changed) Obj->SetGenerationUID(Generation);

    for (const MDObjectULPair& Entry : *Obj) {
        const MDObjectPtr& Property = Entry.second;
        if (!Property->empty()) {
            if (StampTree(Property, Generation)) Changed = true;
        } else if (Property->GetLink()) {
            MDObjectPtr Target = StrongLink(Property);
            if (Target && StampTree(Target, Generation)) Changed = true;
        } else if (Property->IsModified()) {
            Changed = true;
        }
    }

    // Cleared after stamping, so the same change is not stamped again at the next run.
    Obj->ClearModified();
    return Changed;
}

void Metadata::ClearModifiedTree(MDObjectPtr Obj)
{
    if (!Obj) return;
    for (const MDObjectULPair& Entry : *Obj) {
        const MDObjectPtr& Property = Entry.second;
        if (!Property->empty()) {
            ClearModifiedTree(Property);
        } else {
            MDObjectPtr Target = StrongLink(Property);
            if (Target) ClearModifiedTree(Target);
        }
    }
    Obj->ClearModified();
}

} // namespace vevido

// Building class definitions from class records: new classes, derivation
// from a base, old-style arrays and batches, extensions of existing classes,
// and the propagation of new children to derived classes.
#include "core/Messages.h"
#include "mxf/objects/DictRecords.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDTraits.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {

namespace {

// One warning per process for old-style array and batch definitions.
bool OldStyleWarned = false;

// The value bytes of Text parsed through an object of the type.
void ParseValue(const MDTypePtr& Type, const std::string& Text, DataChunk& Out)
{
    MDObjectPtr Value(new MDObject(Type));
    Value->SetString(Text);
    DataChunkPtr Bytes = Value->WriteValue(nullptr);
    if (Bytes) Out.Set(*Bytes);
}

} // namespace

MDOTypePtr MDOType::DefineClass(ClassRecordPtr Record, SymbolSpacePtr Space, MDOTypePtr Parent)
{
    return DefineClass(Record, Space, nullptr, Parent);
}

MDOTypePtr MDOType::DefineClass(ClassRecordPtr Record, SymbolSpacePtr Space, ClassRecordList* Unresolved,
                                MDOTypePtr Parent)
{
    SymbolSpacePtr UseSpace = Record->SymSpace ? Record->SymSpace : Space;

    // A child queued on its own finds its container again by label.
    if (!Parent && Record->ParentUL) Parent = Find(*Record->ParentUL);

    ULPtr Label = Record->UL ? ULPtr(new UL(*Record->UL)) : RandomUL();
    std::string Root = Parent ? Parent->FullName() + "/" : std::string();

    MDOTypePtr Existing;
    if (Record->UL) {
        if (Parent) Existing = Parent->ChildByUL(Label);
        if (!Existing) Existing = Find(*Label);
    } else {
        Existing = Find(Root + Record->Name, UseSpace, false);
    }

    Int32 RefKindGiven = Record->RefType;
    std::string RefTargetGiven = Record->RefTarget;
    bool Nested = false;

    MDOTypePtr Class;
    if (Existing) {
        Class = Existing;
        if (Record->Class == ClassKindItem) {
            Existing->Redefine(Record->Detail, Record->Base, static_cast<UInt32>(Record->MinSize),
                               static_cast<UInt32>(Record->MaxSize));
        } else if (!Record->Detail.empty()) {
            Existing->Detail = Record->Detail;
        }

        // A further parent declares the class too; its first parent stays.
        if (Parent && Existing->Parent.GetPtr() != Parent.GetPtr() && Existing->TypeUL) {
            bool Declared = false;
            for (const value_type& Entry : *Parent) {
                if (Entry.second->TypeUL && Entry.second->TypeUL->Matches(*Existing->TypeUL)) {
                    Declared = true;
                    break;
                }
            }
            if (!Declared) {
                Parent->AddChild(Existing);
                Debug("Adding %s to secondary parent %s\n", Existing->FullName().c_str(),
                      Parent->FullName().c_str());
            }
        }
    } else if (Record->Class == ClassKindItem) {
        MDTypePtr ValueType = MDType::Find(Record->Base, UseSpace, true);
        if (!ValueType) {
            ULPtr TypeUL = StringToUL(Record->Base);
            if (TypeUL) ValueType = MDType::Find(*TypeUL);
        }
        if (!ValueType) {
            Error("Item %s is of type %s which is not known\n", Record->Name.c_str(), Record->Base.c_str());
            return MDOTypePtr();
        }

        ContainerKind Kind = ITEM;
        if (ValueType->GetClass() == TYPEARRAY) Kind = ValueType->GetArrayClass() == ARRAYEXPLICIT ? BATCH : ARRAY;
        Class = new MDOType(Kind, Root, Record->Name, Record->Detail, ValueType, KEYFORMAT_NONE, LENFORMAT_NONE,
                            static_cast<UInt32>(Record->MinSize), static_cast<UInt32>(Record->MaxSize),
                            static_cast<PropertyUse>(Record->Usage));
    } else if (!Record->Base.empty()) {
        MDOTypePtr BaseClass = Find(Record->Base, UseSpace, true);
        if (!BaseClass) {
            ULPtr BaseUL = StringToUL(Record->Base);
            if (BaseUL) BaseClass = Find(*BaseUL);
        }
        if (!BaseClass) {
            // Normally the base comes later in the list and a retry finds it.
            Debug("Base type %s not found when trying to define %s\n", Record->Base.c_str(), Record->Name.c_str());
            return MDOTypePtr();
        }
        Debug("Deriving %s from %s\n", Record->Name.c_str(), BaseClass->Name().c_str());

        Class = new MDOType();
        Class->RootName = Root;
        Class->DictName = Record->Name;
        Class->KeyFormatCode = KEYFORMAT_UNSPECIFIED;
        Class->LenFormatCode = LENFORMAT_UNSPECIFIED;
        if (BaseClass->ContainerType == SET || BaseClass->ContainerType == PACK) {
            // Larger codes leave the format to the base.
            if (static_cast<UInt32>(Record->MinSize) <= KEYFORMAT_UNSPECIFIED)
                Class->KeyFormatCode = static_cast<KeyFormat>(Record->MinSize);
            if (static_cast<UInt32>(Record->MaxSize) <= LENFORMAT_UNSPECIFIED)
                Class->LenFormatCode = static_cast<LengthFormat>(Record->MaxSize);
        }
        Class->Derive(BaseClass);
        Class->Detail = Record->Detail;
        Class->Use = static_cast<PropertyUse>(Record->Usage);
        ClassesByFullName[Root + Record->Name] = Class;
    } else if (Record->Class == ClassKindArray || Record->Class == ClassKindVector) {
        bool IsBatch = Record->Class == ClassKindVector;
        if (!OldStyleWarned) {
            OldStyleWarned = true;
            if (IsBatch)
                Warning("Old style vector definitions used (e.g. for batch %s)\n", Record->Name.c_str());
            else
                Warning("Old style vector definitions used (e.g. for array %s)\n", Record->Name.c_str());
        }

        if (Record->Children.size() != 1) {
            if (IsBatch)
                Error("Unable to handle complex old-style batch %s\n", Record->Name.c_str());
            else
                Error("Unable to handle complex old-style array %s\n", Record->Name.c_str());
            return MDOTypePtr();
        }

        ClassRecordPtr Element = Record->Children.front();
        MDTypePtr ElementType = MDType::Find(Element->Base, DefaultSymbolSpace, false);
        if (!ElementType) {
            if (IsBatch)
                Error("Unable to build batch of unknown item %s in %s\n", Element->Base.c_str(),
                      Record->Name.c_str());
            else
                Error("Unable to build array of unknown item %s in %s\n", Element->Base.c_str(),
                      Record->Name.c_str());
            return MDOTypePtr();
        }

        if (Element->RefType != TYPEREFNONE) {
            MDTypePtr RefType = MDType::AddInterpretation(Element->Name, Element->Name, ElementType, RandomUL(), 0);
            if (Element->RefType == TYPEREFNESTED) {
                RefType->SetRefType(TYPEREFSTRONG);
                RefType->SetRefFlag(true);
            } else {
                RefType->SetRefType(static_cast<RefKind>(Element->RefType));
            }
            RefType->SetRefTargetName(Element->RefTarget);
            ElementType = RefType;
        }

        MDTypePtr ArrayType = MDType::AddArray(Element->Name, Element->Name, ElementType, RandomUL(), 0);
        MDTraitsPtr ArrayTraits = MDType::LookupTraitsMapping(std::string("Default-Array"), std::string());
        if (ArrayTraits) ArrayType->SetTraits(ArrayTraits);

        Class = new MDOType(IsBatch ? BATCH : ARRAY, Root, Record->Name, Record->Detail, ArrayType, KEYFORMAT_NONE,
                            LENFORMAT_NONE, 0, 0, static_cast<PropertyUse>(Record->Usage));
        if (IsBatch) {
            RefKindGiven = Element->RefType;
            RefTargetGiven = Element->RefTarget;
        } else {
            RefKindGiven = TYPEREFNONE;
            RefTargetGiven.clear();
        }
    } else if (Record->Class == ClassKindPack) {
        if (static_cast<UInt32>(Record->MaxSize) > LENFORMAT_UNSPECIFIED) {
            Error("Item %s has an invalid length size of %u\n", Record->Name.c_str(),
                  static_cast<UInt32>(Record->MaxSize));
            return MDOTypePtr();
        }
        Class = new MDOType(PACK, Root, Record->Name, Record->Detail, MDTypePtr(), KEYFORMAT_NONE,
                            static_cast<LengthFormat>(Record->MaxSize), 0, 0, static_cast<PropertyUse>(Record->Usage));
    } else if (Record->Class == ClassKindSet) {
        if (static_cast<UInt32>(Record->MinSize) > KEYFORMAT_UNSPECIFIED) {
            Error("Item %s has an invalid tag size of %u\n", Record->Name.c_str(),
                  static_cast<UInt32>(Record->MinSize));
            return MDOTypePtr();
        }
        if (static_cast<UInt32>(Record->MaxSize) > LENFORMAT_UNSPECIFIED) {
            Error("Item %s has an invalid length size of %u\n", Record->Name.c_str(),
                  static_cast<UInt32>(Record->MaxSize));
            return MDOTypePtr();
        }
        Class = new MDOType(SET, Root, Record->Name, Record->Detail, MDTypePtr(),
                            static_cast<KeyFormat>(Record->MinSize), static_cast<LengthFormat>(Record->MaxSize), 0,
                            0, static_cast<PropertyUse>(Record->Usage));
    } else if (Record->Class == ClassKindExtension) {
        Error("Item %s is a container of an unspecified type - is this an attempt to extend a set or pack that "
              "has not yet been defined?\n",
              Record->Name.c_str());
        return MDOTypePtr();
    } else {
        Error("Invalid definition for class %s\n", Record->Name.c_str());
        return MDOTypePtr();
    }

    if (!Existing) {
        if (Parent) {
            Class->Parent = Parent;
            Parent->AddChild(Class);
            // A reference kind given to the container goes to its child.
            if (Parent->RefType != TYPEREFNONE) {
                RefKindGiven = Parent->RefType;
                RefTargetGiven = Parent->RefTargetName;
                Parent->RefType = TYPEREFNONE;
            }
            Class->RootName = Parent->FullName() + "/";
        }
        if (Class->ValueType) {
            if (RefKindGiven == TYPEREFUNDEFINED) {
                RefKindGiven = Class->ValueType->EffectiveRefType();
                Nested = Class->ValueType->EffectiveRefFlag();
            }
            if (RefTargetGiven.empty()) RefTargetGiven = Class->ValueType->EffectiveRefTargetName();
        }
    }

    if (RefKindGiven != TYPEREFUNDEFINED) {
        // A container passes the reference on to its 16-byte children.
        if (!Class->empty()) {
            for (value_type& Entry : *Class) {
                MDOType* Child = Entry.second.GetPtr();
                if (Child->MinSize != 16 || Child->MaxSize != 16) continue;
                Child->RefType = static_cast<RefKind>(RefKindGiven);
                Child->RefTargetName = RefTargetGiven;
                Child->RefNested = Nested;
            }
        } else {
            Class->RefType = static_cast<RefKind>(RefKindGiven);
            Class->RefTargetName = RefTargetGiven;
            Class->RefNested = Nested;
        }
    }

    if (Record->Tag != 0) {
        Class->Key.Resize(0);
        Class->DictTag = static_cast<Tag>(Record->Tag);
    }

    if (!Existing) {
        Class->GlobalKey.Set(DataChunk(16, Label->GetValue()));
        if (Record->Tag == 0) Class->Key.Set(DataChunk(16, Label->GetValue()));
        Class->TypeUL = Label;
        Class->Baseline = Record->IsBaseline;
    }

    if (Record->HasDefault && Class->ValueType) ParseValue(Class->ValueType, Record->Default, Class->Default);
    if (Record->HasDValue && Class->ValueType) ParseValue(Class->ValueType, Record->DValue, Class->DValue);

    if (Record->Class != ClassKindVector && Record->Class != ClassKindArray) {
        // A queued child finds its container again through this label.
        ULPtr ContainerUL = Class->TypeUL ? Class->TypeUL : Label;
        for (const ClassRecordPtr& Child : Record->Children) {
            Child->ExtendSubs = Child->ExtendSubs && Record->ExtendSubs;
            if (DefineClass(Child, UseSpace, nullptr, Class)) continue;
            // Without a list the container is left unregistered.
            if (!Unresolved) return MDOTypePtr();
            Child->ParentUL = ContainerUL;
            Unresolved->push_back(Child);
        }
    }

    if (Existing) {
        if (Record->ExtendSubs && !Existing->empty()) {
            for (const MDOTypePtr& Derived : ClassList) {
                if (Derived.GetPtr() != Existing.GetPtr() && Derived->IsA(Existing)) Derived->ReDerive(Existing);
            }
        }
        return Existing;
    }

    ClassesByUL[*Label] = Class;
    UseSpace->AddSymbol(Class->FullName(), Label);
    UL Free;
    if (VersionFreeUL(*Label, Free)) ClassesByVersionFreeUL[Free] = Class;
    if (!Parent) TopLevelClasses.push_back(Class);
    ClassList.push_back(Class);
    return Class;
}

void MDOType::ReDerive(MDOTypePtr BaseEntry)
{
    // Walk the base's children and our own together; from the first
    // difference on, every base child is inserted at the own position,
    // which still moves on after each insertion.
    MDOTypeList::iterator Own = ChildList.begin();
    StringList::iterator OwnName = ChildOrder.begin();
    bool Differs = false;
    for (const MDOTypePtr& Inherited : BaseEntry->ChildList) {
        if (Differs || Own == ChildList.end() || Own->GetPtr() != Inherited.GetPtr()) {
            Differs = true;
            insert(value_type(Inherited->DictName, Inherited));
            ChildList.insert(Own, Inherited);
            ChildOrder.insert(OwnName, Inherited->DictName);
        }
        if (Own != ChildList.end()) ++Own;
        if (OwnName != ChildOrder.end()) ++OwnName;
        if (Own == ChildList.end() || OwnName == ChildOrder.end()) Differs = true;
    }
}

void MDOType::Redefine(std::string NewDetail, std::string NewTypeName, UInt32 NewMinSize, UInt32 NewMaxSize)
{
    if (!NewDetail.empty()) Detail = NewDetail;

    if (!NewTypeName.empty()) {
        MDTypePtr NewType = MDType::Find(NewTypeName, DefaultSymbolSpace, false);
        if (!NewType) {
            ULPtr TypeUL = StringToUL(NewTypeName);
            if (TypeUL) NewType = MDType::Find(*TypeUL);
        }
        if (NewType)
            ValueType = NewType;
        else
            Error("Attempt to redefine %s to be of type %s which is not known\n", FullName().c_str(),
                  NewTypeName.c_str());
    }

    if (NewMinSize != 0) MinSize = NewMinSize;
    if (NewMaxSize != 0) MaxSize = NewMaxSize;
}

} // namespace vevido

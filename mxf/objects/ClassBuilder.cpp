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
    // SetString parses the text through the type, and the bytes WriteValue returns are copied into
    // Out; when it returns none, Out keeps what it held.
    MDObjectPtr Value(new MDObject(Type));
    Value->SetString(Text);
    DataChunkPtr Bytes = Value->WriteValue(nullptr);
    if (Bytes) Out.Set(*Bytes);
}

} // namespace

// Defines one class from its record, step by step. The steps share what
// the record resolved to; the class itself is made by one function per
// record kind.
class MDOType::Definer {
public:
    // The record's own symbol space wins over Space. A null Parent with a ParentUL in the record
    // means a queued child whose container is looked up again by that label.
    Definer(const ClassRecordPtr& Record, const SymbolSpacePtr& Space, ClassRecordList* Unresolved,
            MDOTypePtr Parent);

    // Runs the steps in a fixed order: find an existing class, update it or make and attach a new
    // one, then reference, tag and keys, defaults, children, and finally extend derived classes or
    // register.
    MDOTypePtr Define();

private:
    // The steps, in order.
    void FindExisting();
    void UpdateExisting();
    MDOTypePtr MakeOfKind();
    void AttachNew();
    void ApplyReference();
    void ApplyTagAndKeys();
    void ApplyDefaults();
    bool DefineChildren();
    MDOTypePtr ExtendDerived();
    MDOTypePtr Register();

    // One function per record kind.
    MDOTypePtr MakeItem();
    MDOTypePtr MakeDerived();
    MDOTypePtr MakeOldStyle(bool IsBatch);
    MDOTypePtr MakePack();
    MDOTypePtr MakeSet();
    MDOTypePtr RefuseExtension();

    // Held by reference, so the ClassRecordPtr passed in must outlive the Definer; DefineClass's
    // parameter and DefineChildren's loop variable both do.
    const ClassRecordPtr& Record;
    SymbolSpacePtr UseSpace;
    ClassRecordList* Unresolved;
    MDOTypePtr Parent;
    // A copy of the record's label, or a random one when the record has none, so every new class
    // has a key and a type label to register under.
    ULPtr Label;
    // The parent's full name and a slash, or empty at the top level. For example, under a parent
    // named "Pack", the record "Child" is looked up as "Pack/Child".
    std::string Root;
    // The class already defined under this label or full name. When set, it is updated in place
    // and never registered again.
    MDOTypePtr Existing;
    // The class being built or updated; every step after the first works on it.
    MDOTypePtr Class;

    // The reference the class makes, as the record gives it until its
    // container or its value type decides otherwise.
    Int32 RefKindGiven;
    std::string RefTargetGiven;
    bool Nested = false;
};

MDOType::Definer::Definer(const ClassRecordPtr& Record, const SymbolSpacePtr& Space, ClassRecordList* Unresolved,
                          MDOTypePtr Parent)
    : Record(Record), UseSpace(Record->SymSpace ? Record->SymSpace : Space), Unresolved(Unresolved), Parent(Parent),
      RefKindGiven(Record->RefType), RefTargetGiven(Record->RefTarget)
{
    // A child queued on its own finds its container again by label.
    if (!this->Parent && Record->ParentUL) this->Parent = Find(*Record->ParentUL);
    // Taking the record's label when it has one lets a later record with the same label find this
    // class and extend it.
    Label = Record->UL ? ULPtr(new UL(*Record->UL)) : RandomUL();
    Root = this->Parent ? this->Parent->FullName() + "/" : std::string();
}

MDOTypePtr MDOType::Definer::Define()
{
    FindExisting();
    if (Existing) {
        // A class under itself would make every object of it endless.
        if (Parent && Existing->Contains(Parent.GetPtr())) {
            Error("Class %s cannot be a child of %s, which it contains - entry skipped\n", Existing->FullName().c_str(),
                  Parent->FullName().c_str());
            // Returning the existing class rather than null counts the entry as done, so no caller
            // queues it for a retry.
            return Existing;
        }
        Class = Existing;
        UpdateExisting();
    } else {
        Class = MakeOfKind();
        // Null lets LoadClasses or the container's DefineChildren queue the record for a later
        // pass, for example when its base comes later in the list.
        if (!Class) return MDOTypePtr();
        AttachNew();
    }

    ApplyReference();
    ApplyTagAndKeys();
    ApplyDefaults();
    // A child that failed with no list to queue it on makes this class fail too. The caller then
    // queues the whole record, and this class stays unregistered.
    if (!DefineChildren()) return MDOTypePtr();
    // An existing class is already in the tables, so only a new one is registered.
    return Existing ? ExtendDerived() : Register();
}

void MDOType::Definer::FindExisting()
{
    // A labelled record is matched first among the parent's children and then anywhere by label.
    // An unlabelled one is matched by full name in its symbol space.
    if (Record->UL) {
        if (Parent) Existing = Parent->ChildByUL(Label);
        if (!Existing) Existing = Find(*Label);
    } else {
        Existing = Find(Root + Record->Name, UseSpace, false);
    }
}

void MDOType::Definer::UpdateExisting()
{
    // An item record can change the detail, the value type and the sizes, with zero sizes leaving
    // them as they are. Any other kind takes only a non-empty detail.
    if (Record->Class == ClassKindItem) {
        Existing->Redefine(Record->Detail, Record->Base, static_cast<UInt32>(Record->MinSize),
                           static_cast<UInt32>(Record->MaxSize));
    } else if (!Record->Detail.empty()) {
        Existing->Detail = Record->Detail;
    }

    // A further parent declares the class too; its first parent stays.
    if (!Parent || Existing->Parent.GetPtr() == Parent.GetPtr() || !Existing->TypeUL) return;
    for (const value_type& Entry : *Parent) {
        // A child of this parent with a matching type label means the class is already there, so
        // it is not added twice.
        if (Entry.second->TypeUL && Entry.second->TypeUL->Matches(*Existing->TypeUL)) return;
    }
    Parent->AddChild(Existing);
    Debug("Adding %s to secondary parent %s\n", Existing->FullName().c_str(), Parent->FullName().c_str());
}

MDOTypePtr MDOType::Definer::MakeOfKind()
{
    // An item is made from its value type; any other record that names a
    // base derives from it, whatever its kind.
    if (Record->Class == ClassKindItem) return MakeItem();
    if (!Record->Base.empty()) return MakeDerived();

    // Only kinds with no base get here; an unknown kind is refused with an error.
    switch (Record->Class) {
    case ClassKindVector: return MakeOldStyle(true);
    case ClassKindArray: return MakeOldStyle(false);
    case ClassKindPack: return MakePack();
    case ClassKindSet: return MakeSet();
    case ClassKindExtension: return RefuseExtension();
    default:
        Error("Invalid definition for class %s\n", Record->Name.c_str());
        return MDOTypePtr();
    }
}

MDOTypePtr MDOType::Definer::MakeItem()
{
    // The value type is looked up by name first, then by the base text read as a label.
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
    // An array type with an explicit array class makes a batch, any other array type makes an
    // array, and every other type makes an item.
    if (ValueType->GetClass() == TYPEARRAY) Kind = ValueType->GetArrayClass() == ARRAYEXPLICIT ? BATCH : ARRAY;
    return new MDOType(Kind, Root, Record->Name, Record->Detail, ValueType, KEYFORMAT_NONE, LENFORMAT_NONE,
                       static_cast<UInt32>(Record->MinSize), static_cast<UInt32>(Record->MaxSize),
                       static_cast<PropertyUse>(Record->Usage));
}

MDOTypePtr MDOType::Definer::MakeDerived()
{
    // The base class is looked up by name first, then by the base text read as a label.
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

    MDOTypePtr Derived = new MDOType();
    Derived->RootName = Root;
    Derived->DictName = Record->Name;
    // Both formats stay unspecified unless the record gives codes below for a set or pack base.
    Derived->KeyFormatCode = KEYFORMAT_UNSPECIFIED;
    Derived->LenFormatCode = LENFORMAT_UNSPECIFIED;
    // Only a set or pack base reads MinSize as the key-format code and MaxSize as the
    // length-format code. For any other base, the sizes are not used here.
    if (BaseClass->ContainerType == SET || BaseClass->ContainerType == PACK) {
        // Larger codes leave the format to the base.
        if (static_cast<UInt32>(Record->MinSize) <= KEYFORMAT_UNSPECIFIED)
            Derived->KeyFormatCode = static_cast<KeyFormat>(Record->MinSize);
        if (static_cast<UInt32>(Record->MaxSize) <= LENFORMAT_UNSPECIFIED)
            Derived->LenFormatCode = static_cast<LengthFormat>(Record->MaxSize);
    }
    Derived->Derive(BaseClass);
    Derived->Detail = Record->Detail;
    Derived->Use = static_cast<PropertyUse>(Record->Usage);
    // The full-name entry is made here. Register later adds the label entries, as it does for
    // every new class.
    ClassesByFullName[Root + Record->Name] = Derived;
    return Derived;
}

MDOTypePtr MDOType::Definer::MakeOldStyle(bool IsBatch)
{
    const char* What = IsBatch ? "batch" : "array";
    if (!OldStyleWarned) {
        OldStyleWarned = true;
        Warning("Old style vector definitions used (e.g. for %s %s)\n", What, Record->Name.c_str());
    }

    // The one child is the element. Several children, or none, cannot be turned into a single
    // array type.
    if (Record->Children.size() != 1) {
        Error("Unable to handle complex old-style %s %s\n", What, Record->Name.c_str());
        return MDOTypePtr();
    }

    ClassRecordPtr Element = Record->Children.front();
    // The element type is looked up in the default symbol space, whatever space the record uses.
    MDTypePtr ElementType = MDType::Find(Element->Base, DefaultSymbolSpace, false);
    if (!ElementType) {
        Error("Unable to build %s of unknown item %s in %s\n", What, Element->Base.c_str(), Record->Name.c_str());
        return MDOTypePtr();
    }

    // A referencing element gets its own interpretation type that carries the reference. A nested
    // reference becomes a strong one with the reference flag set.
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
    // The array keeps whatever traits it had when no "Default-Array" mapping is registered.
    if (ArrayTraits) ArrayType->SetTraits(ArrayTraits);

    // A batch refers as its element does; an array makes no reference.
    if (IsBatch) {
        RefKindGiven = Element->RefType;
        RefTargetGiven = Element->RefTarget;
    } else {
        RefKindGiven = TYPEREFNONE;
        RefTargetGiven.clear();
    }
    return new MDOType(IsBatch ? BATCH : ARRAY, Root, Record->Name, Record->Detail, ArrayType, KEYFORMAT_NONE,
                       LENFORMAT_NONE, 0, 0, static_cast<PropertyUse>(Record->Usage));
}

MDOTypePtr MDOType::Definer::MakePack()
{
    // MaxSize is the length-format code. For example, a record MaxSize of -1 casts to 4294967295,
    // which is beyond LENFORMAT_UNSPECIFIED, so it is refused.
    if (static_cast<UInt32>(Record->MaxSize) > LENFORMAT_UNSPECIFIED) {
        Error("Item %s has an invalid length size of %u\n", Record->Name.c_str(), static_cast<UInt32>(Record->MaxSize));
        return MDOTypePtr();
    }
    return new MDOType(PACK, Root, Record->Name, Record->Detail, MDTypePtr(), KEYFORMAT_NONE,
                       static_cast<LengthFormat>(Record->MaxSize), 0, 0, static_cast<PropertyUse>(Record->Usage));
}

MDOTypePtr MDOType::Definer::MakeSet()
{
    // MinSize is the key-format code, checked the same way as the length code below.
    if (static_cast<UInt32>(Record->MinSize) > KEYFORMAT_UNSPECIFIED) {
        Error("Item %s has an invalid tag size of %u\n", Record->Name.c_str(), static_cast<UInt32>(Record->MinSize));
        return MDOTypePtr();
    }
    if (static_cast<UInt32>(Record->MaxSize) > LENFORMAT_UNSPECIFIED) {
        Error("Item %s has an invalid length size of %u\n", Record->Name.c_str(), static_cast<UInt32>(Record->MaxSize));
        return MDOTypePtr();
    }
    return new MDOType(SET, Root, Record->Name, Record->Detail, MDTypePtr(), static_cast<KeyFormat>(Record->MinSize),
                       static_cast<LengthFormat>(Record->MaxSize), 0, 0, static_cast<PropertyUse>(Record->Usage));
}

// Reached only by an extension record that named no base and found no existing class to extend.
MDOTypePtr MDOType::Definer::RefuseExtension()
{
    Error("Item %s is a container of an unspecified type - is this an attempt to extend a set or pack that "
          "has not yet been defined?\n",
          Record->Name.c_str());
    return MDOTypePtr();
}

void MDOType::Definer::AttachNew()
{
    if (Parent) {
        Class->Parent = Parent;
        Parent->AddChild(Class);
        // A reference kind given to the container goes to its child.
        if (Parent->RefType != TYPEREFNONE) {
            RefKindGiven = Parent->RefType;
            RefTargetGiven = Parent->RefTargetName;
            // A new container has no children yet when its own ApplyReference runs, so the
            // reference lands on the container itself. Its first child takes it over here and
            // clears it, so later children do not take it too.
            Parent->RefType = TYPEREFNONE;
        }
        Class->RootName = Parent->FullName() + "/";
    }
    if (Class->ValueType) {
        // An undefined kind falls back to the value type's effective reference and nested flag,
        // and an empty target falls back to its effective target name.
        if (RefKindGiven == TYPEREFUNDEFINED) {
            RefKindGiven = Class->ValueType->EffectiveRefType();
            Nested = Class->ValueType->EffectiveRefFlag();
        }
        if (RefTargetGiven.empty()) RefTargetGiven = Class->ValueType->EffectiveRefTargetName();
    }
}

void MDOType::Definer::ApplyReference()
{
    // An undefined kind leaves whatever reference the class already has.
    if (RefKindGiven == TYPEREFUNDEFINED) return;

    // A container passes the reference on to its 16-byte children.
    if (!Class->empty()) {
        for (value_type& Entry : *Class) {
            MDOType* Child = Entry.second.GetPtr();
            // Only children that are exactly 16 bytes at both minimum and maximum take the
            // reference.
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

void MDOType::Definer::ApplyTagAndKeys()
{
    // A non-zero tag replaces the key with the local tag, even on an existing class.
    if (Record->Tag != 0) {
        Class->Key.Resize(0);
        Class->DictTag = static_cast<Tag>(Record->Tag);
    }
    // An existing class keeps its labels, keys and baseline flag.
    if (Existing) return;

    Class->GlobalKey.Set(DataChunk(16, Label->GetValue()));
    // Without a tag, the 16-byte label serves as the key too.
    if (Record->Tag == 0) Class->Key.Set(DataChunk(16, Label->GetValue()));
    Class->TypeUL = Label;
    Class->Baseline = Record->IsBaseline;
}

void MDOType::Definer::ApplyDefaults()
{
    // Defaults are parsed through the value type, so a class without one keeps none.
    if (!Class->ValueType) return;
    if (Record->HasDefault) ParseValue(Class->ValueType, Record->Default, Class->Default);
    if (Record->HasDValue) ParseValue(Class->ValueType, Record->DValue, Class->DValue);
}

bool MDOType::Definer::DefineChildren()
{
    // An old-style batch or array took its one child as its element.
    if (Record->Class == ClassKindVector || Record->Class == ClassKindArray) return true;

    // A queued child finds its container again through this label.
    ULPtr ContainerUL = Class->TypeUL ? Class->TypeUL : Label;
    for (const ClassRecordPtr& Child : Record->Children) {
        // A child extends subclasses only when it and every container above it say so.
        Child->ExtendSubs = Child->ExtendSubs && Record->ExtendSubs;
        // Each child gets its own Definer under this class, with no list. Its failing
        // grandchildren therefore make the child fail as a whole, and the child is queued here.
        if (Definer(Child, UseSpace, nullptr, Class).Define()) continue;
        // Without a list the container is left unregistered.
        if (!Unresolved) return false;
        // The queued child has lost its Definer's parent, so its constructor finds the container
        // again through this label.
        Child->ParentUL = ContainerUL;
        Unresolved->push_back(Child);
    }
    return true;
}

MDOTypePtr MDOType::Definer::ExtendDerived()
{
    // Only a class that has children after this update is pushed into every other class derived
    // from it.
    if (Record->ExtendSubs && !Existing->empty()) {
        for (const MDOTypePtr& Derived : ClassList) {
            if (Derived.GetPtr() != Existing.GetPtr() && Derived->IsA(Existing)) Derived->ReDerive(Existing);
        }
    }
    return Existing;
}

MDOTypePtr MDOType::Definer::Register()
{
    ClassesByUL[*Label] = Class;
    UseSpace->AddSymbol(Class->FullName(), Label);
    UL Free;
    // The version-free form of the label, when it has one, lets a lookup that ignores the version
    // find the class.
    if (VersionFreeUL(*Label, Free)) ClassesByVersionFreeUL[Free] = Class;
    // Only classes without a container are top level; children are reached through their
    // containers.
    if (!Parent) TopLevelClasses.push_back(Class);
    ClassList.push_back(Class);
    return Class;
}

// Without a list, a child that cannot be defined makes the whole definition fail, so the caller
// must retry the whole record.
MDOTypePtr MDOType::DefineClass(ClassRecordPtr Record, SymbolSpacePtr Space, MDOTypePtr Parent)
{
    return DefineClass(Record, Space, nullptr, Parent);
}

MDOTypePtr MDOType::DefineClass(ClassRecordPtr Record, SymbolSpacePtr Space, ClassRecordList* Unresolved,
                                MDOTypePtr Parent)
{
    return Definer(Record, Space, Unresolved, Parent).Define();
}

void MDOType::ReDerive(MDOTypePtr BaseEntry)
{
    // Walk the base's children and our own together; from the first
    // difference on, every base child is inserted at the own position,
    // which still moves on after each insertion.
    MDOTypeList::iterator Own = ChildList.begin();
    StringList::iterator OwnName = ChildOrder.begin();
    bool Differs = false;
    // For example, with own children [A, B] and base children [A, C]: A matches and both cursors
    // move on, then C differs from B and is inserted before it, giving [A, C, B].
    for (const MDOTypePtr& Inherited : BaseEntry->ChildList) {
        if (Differs || Own == ChildList.end() || Own->GetPtr() != Inherited.GetPtr()) {
            Differs = true;
            // Inheriting a child that contains this class would make its objects endless.
            if (Inherited->Contains(this)) {
                Error("Class %s cannot inherit child %s, which contains it - not added\n", FullName().c_str(),
                      Inherited->FullName().c_str());
            } else {
                insert(value_type(Inherited->DictName, Inherited));
                ChildList.insert(Own, Inherited);
                ChildOrder.insert(OwnName, Inherited->DictName);
            }
        }
        if (Own != ChildList.end()) ++Own;
        if (OwnName != ChildOrder.end()) ++OwnName;
        // Once either list runs out, every remaining base child counts as different and is
        // inserted.
        if (Own == ChildList.end() || OwnName == ChildOrder.end()) Differs = true;
    }
}

// Empty strings and zero sizes keep the present values. An unknown type name reports an error and
// keeps the value type.
void MDOType::Redefine(std::string NewDetail, std::string NewTypeName, UInt32 NewMinSize, UInt32 NewMaxSize)
{
    if (!NewDetail.empty()) Detail = NewDetail;

    if (!NewTypeName.empty()) {
        // The type is looked up in the default symbol space first, then by the name read as a
        // label.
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

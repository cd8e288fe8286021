/*
 * Builds and edits metadata objects. Each object resolves its class definition and value type from
 * a label, name, class, value type or local tag, falling back to the "Unknown" class. It then
 * fills its initial content by container kind: a zeroed value for items, default-valued members
 * for packs, elements for batches and arrays, and nothing for sets. Children are kept as
 * label-object pairs in insertion order, each linked to its parent, which drives full names and
 * file locations. Values are read and written through traits acting on ValueObject, and the
 * Modified flags set by setters and child changes are gathered over the tree by IsModified.
 */
#include "mxf/objects/MDObject.h"

#include <cstring>

#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/objects/Bootstrap.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {

// ---- Pointer types --------------------------------------------------------

MDObjectPtr::MDObjectPtr(MDObject* Object) : SmartPtr<MDObject>(Object) {}

MDObjectPtr MDObjectPtr::operator[](const UL& ChildType) const
{
    return GetPtr()->Child(ChildType);
}

// The index is reinterpreted as signed, so values above 0x7fffffff become negative and Child
// returns null.
MDObjectPtr MDObjectPtr::operator[](UInt32 Index) const
{
    return GetPtr()->Child(static_cast<int>(static_cast<Int32>(Index)));
}

MDObjectParent::MDObjectParent(MDObject* Object) : ParentPtr<MDObject>(Object) {}

// ---- Construction ---------------------------------------------------------

namespace {

void LoadBootstrapIfNeeded()
{
    // Loads only when not yet loaded; the constructors that call this do so before their class
    // lookups.
    if (!InternalDictionaryLoaded()) LoadInternalDictionary();
}

MDTypePtr UnknownValueType()
{
    // Fallback value type for unresolved objects; null when the dictionary has no such type.
    return MDType::Find(std::string("UnknownType"));
}

MDOTypePtr UnknownClass()
{
    // Fallback class for unresolved objects; null when the dictionary has no such class.
    return MDOType::Find(std::string("Unknown"));
}

} // namespace

// The fields every constructor starts from.
#define VEVIDO_MDOBJECT_INIT                                                                   \
    Value(), HoldsValue(false), RefFromValueType(false), Offset(0), KeyLengthSize(0), LocalTag(0), \
        Modified(true), OuterInterface(nullptr), ValueObject(nullptr)

// SetUpFromKey tries a class for the label, then a value type, then the unknown set-up.
MDObject::MDObject(const UL& BaseUL) : VEVIDO_MDOBJECT_INIT
{
    KeyUL = new UL(BaseUL);
    SetUpFromKey();
}

MDObject::MDObject(const ULPtr& BaseUL) : VEVIDO_MDOBJECT_INIT
{
    KeyUL = BaseUL;
    SetUpFromKey();
}

// The name is looked up in the default symbol space first, and only then parsed as label text.
MDObject::MDObject(const std::string& BaseType) : VEVIDO_MDOBJECT_INIT
{
    LoadBootstrapIfNeeded();

    ULPtr TypeUL = DefaultSymbolSpace->Find(BaseType, false);
    if (!TypeUL) TypeUL = StringToUL(BaseType);
    if (TypeUL) Type = MDOType::Find(*TypeUL);

    if (Type) {
        ObjectName = Type->Name();
    } else {
        // An unresolved name is reported, and the object gets the Unknown class with "Unknown "
        // before the name.
        Error("Metadata object type \"%s\" doesn't exist\n", BaseType.c_str());
        Type = UnknownClass();
        ObjectName = "Unknown " + BaseType;
    }

    TakeValueFromClass();
    if (Type) {
        KeyUL = Type->GetTypeUL();
        LocalTag = Type->GetTag();
    }
    BuildInitialContent();
}

// Requires a non-null class, whose name, label and tag are read without check.
MDObject::MDObject(MDOTypePtr BaseType) : VEVIDO_MDOBJECT_INIT
{
    Type = BaseType;
    LoadBootstrapIfNeeded();
    TakeValueFromClass();
    ObjectName = Type->Name();
    KeyUL = Type->GetTypeUL();
    LocalTag = Type->GetTag();
    BuildInitialContent();
}

// Builds a value-only object of class Unknown, as used for elements and compound members;
// RefFromValueType makes reference queries use the value type and keeps the object out of
// IsModified.
MDObject::MDObject(MDTypePtr BaseType) : VEVIDO_MDOBJECT_INIT
{
    LoadBootstrapIfNeeded();
    Type = UnknownClass();

    // The type registered under the given type's label stands for it.
    const ULPtr& TypeUL = BaseType->GetTypeUL();
    ValueType = TypeUL ? MDType::Find(*TypeUL) : MDType::Find(UL());
    if (!ValueType) ValueType = UnknownValueType();

    if (ValueType) ObjectName = ValueType->Name();
    ValueObject = this;
    HoldsValue = true;
    RefFromValueType = true;
    BuildInitialContent();
}

// A tag found in the given primer fixes the key; otherwise, or without a primer, the dictionary
// primer is tried. LocalTag keeps the tag asked for either way.
MDObject::MDObject(Tag BaseTag, PrimerPtr BasePrimer) : VEVIDO_MDOBJECT_INIT
{
    if (BasePrimer) {
        Primer::iterator it = BasePrimer->find(BaseTag);
        if (it != BasePrimer->end()) {
            KeyUL = new UL(it->second);
            Type = MDOType::Find(*KeyUL);
        } else {
            // Only tags of 0x100 and above are reported as missing; smaller ones go silently on to
            // the dictionary primer.
            if (BaseTag >= 0x100)
                Error("Metadata object with Tag \"%s\" doesn't exist in specified Primer\n",
                      Tag2String(BaseTag).c_str());
            Type = MDOType::Find(BaseTag, PrimerPtr());
            if (Type) KeyUL = Type->GetTypeUL();
        }
    } else {
        Type = MDOType::Find(BaseTag, PrimerPtr());
        if (Type) KeyUL = Type->GetTypeUL();
    }

    LocalTag = BaseTag;
    if (!Type) {
        // "Unknown" is no label text: the key becomes the all-zero label.
        if (!KeyUL) KeyUL = new UL(std::string("Unknown"));
        SetUpUnknown();
        return;
    }

    ObjectName = Type->Name();
    TakeValueFromClass();
    BuildInitialContent();
}

#undef VEVIDO_MDOBJECT_INIT

MDObject::~MDObject() {}

void MDObject::TakeValueFromClass()
{
    // Only an item class holds its own value; any other class, or none, leaves ValueType as it
    // was.
    if (!Type || Type->GetContainerType() != ITEM) {
        HoldsValue = false;
        return;
    }
    ValueType = Type->GetValueType();
    if (!ValueType) ValueType = UnknownValueType();
    ValueObject = this;
    HoldsValue = true;
}

void MDObject::SetUpFromKey()
{
    // Requires KeyUL to be set.
    LoadBootstrapIfNeeded();

    Type = MDOType::Find(*KeyUL);
    if (Type) {
        ObjectName = Type->Name();
        TakeValueFromClass();
    } else {
        MDTypePtr VType = MDType::Find(*KeyUL);
        if (!VType) {
            // Cleared first so that SetUpUnknown adds no tag text to the name.
            LocalTag = 0;
            SetUpUnknown();
            return;
        }
        Type = UnknownClass();
        ObjectName = VType->Name();
        ValueType = VType;
        ValueObject = this;
        HoldsValue = true;
    }

    // A key-built object carries no tag, even when its class has one.
    LocalTag = 0;
    BuildInitialContent();
}

void MDObject::SetUpUnknown()
{
    ObjectName = "Unknown";
    if (LocalTag != 0) ObjectName += " " + Tag2String(LocalTag);
    // The name grows as "Unknown", then the tag text when nonzero, then the key text unless the
    // key matches the abstract-object label.
    if (!KeyUL->Matches(Labels::AbstractObject)) ObjectName += " " + KeyUL->GetString();

    Type = UnknownClass();
    TakeValueFromClass();
    BuildInitialContent();
}

void MDObject::BuildInitialContent()
{
    Modified = true;

    // Traits come from the object's own value type, else the class's value type.
    if (ValueType)
        Traits = ValueType->GetTraits();
    else if (Type && Type->GetValueType())
        Traits = Type->GetValueType()->GetTraits();

    // GetContainerKind asks HoldsValue first, so an item whose value type is an array is built
    // here as a batch or array.
    switch (GetContainerKind()) {
    case ITEM:
        BuildValueContent();
        break;

    case SET:
        // Sets start empty; children are added on demand.
        break;

    case PACK:
        // Every declared member, with its class default.
        for (const MDOTypePtr& ChildClass : Type->GetChildList()) {
            // One member per declared class, in ChildList order, each given its class default.
            MDObjectPtr Member(new MDObject(ChildClass));
            Member->SetDefault();
            AppendChild(Member);
        }
        break;

    case BATCH:
        BuildElementContent();
        break;

    case ARRAY:
        // With whole-array traits the array is one value, sized to the type's fixed size when it
        // has one.
        if (Traits && Traits->HandlesWholeArray()) {
            // Treated as one value, not as a list of elements.
            if (!ValueType && Type) ValueType = Type->GetValueType();
            if (ValueType) {
                UInt32 Fixed = ValueType->EffectiveSize();
                if (Fixed > 0) Value.Resize(Fixed);
            }
            ValueObject = this;
            HoldsValue = true;
        }
        // A type with the traits flag is sized as one value; any other gets elements up to the
        // class minimum.
        if (ValueType && ValueType->GetTraitsFlag())
            BuildValueContent();
        else
            BuildElementContent();
        break;
    }
}

void MDObject::BuildValueContent()
{
    if (!ValueType) return;

    MDTypeClass Effective = ValueType->EffectiveClass();
    // Basic or flagged types get zeroed bytes of their effective size, and a size of 0 leaves the
    // value as it is.
    if (ValueType->GetTraitsFlag() || Effective == BASIC) {
        UInt32 Bytes = ValueType->EffectiveSize();
        if (Bytes != 0) {
            ResizeValue(Bytes);
            if (Value.Size) std::memset(Value.Data, 0, Value.Size);
        }
    } else if (Effective == TYPEARRAY) {
        UInt32 Elements = ValueType->EffectiveSize();
        // Arrays take their fixed element count, else the class minimum; with neither they stay
        // empty.
        if (Elements > 0)
            Resize(Elements);
        else if (Type && Type->GetMinSize() != 0)
            Resize(Type->GetMinSize());
    } else if (Effective == COMPOUND) {
        // Compounds get one child per member of the effective type, in member order.
        for (const MDTypePtr& Member : ValueType->EffectiveType()->GetChildList())
            AppendChild(MDObjectPtr(new MDObject(Member)));
    }
}

void MDObject::BuildElementContent()
{
    ValueObject = this;
    RefKind Ref = GetRefType();
    // Strong, weak, meta, dict and global references do not hold a value, so for example a
    // strong-reference batch reports HoldsValue false and takes its kind from the class.
    HoldsValue = !(Ref >= TYPEREFSTRONG && Ref <= TYPEREFGLOBAL);
    Resize(Type ? Type->GetMinSize() : 0);
}

std::string LibraryProductVersion()
{
    return "\"1\",\"2\",\"1\",\"12224\",\"1\"";
}

// ---- Questions ------------------------------------------------------------

std::string MDObject::FullName() const
{
    if (Parent) return Parent->FullName() + "/" + ObjectName;
    return ObjectName;
}

ContainerKind MDObject::GetContainerKind() const
{
    if (HoldsValue) {
        // A held array value with ARRAYEXPLICIT is a BATCH, any other array coding an ARRAY, and a
        // non-array or missing value type an ITEM.
        if (!ValueType || ValueType->GetClass() != TYPEARRAY) return ITEM;
        return ValueType->GetArrayClass() == ARRAYEXPLICIT ? BATCH : ARRAY;
    }
    if (!Type) return ITEM;
    return Type->GetContainerType();
}

MDTypeClass MDObject::GetValueTypeClass() const
{
    return ValueType ? ValueType->GetClass() : BASIC;
}

RefKind MDObject::GetRefType() const
{
    // Unless the value type is the source, the class's reference kind wins; a value-only object
    // without value type reports TYPEREFUNDEFINED.
    if (!RefFromValueType && Type) return Type->GetRefType();
    if (!ValueType) return TYPEREFUNDEFINED;
    return ValueType->EffectiveRefType();
}

bool MDObject::GetRefFlag() const
{
    // The class's nested flag counts only with a strong reference.
    if (!RefFromValueType && Type) return Type->GetRefType() == TYPEREFSTRONG && Type->GetRefFlag();
    if (!ValueType) return false;
    return ValueType->EffectiveRefFlag();
}

KeyFormat MDObject::GetKeyFormat() const
{
    return Type ? Type->GetKeyFormat() : KEYFORMAT_NONE;
}

LengthFormat MDObject::GetLenFormat() const
{
    return Type ? Type->GetLenFormat() : LENFORMAT_NONE;
}

const MDTraitsPtr& MDObject::GetTraits() const
{
    if (Traits) return Traits;
    if (ValueType) return ValueType->GetTraits();
    if (Type && Type->GetValueType()) return Type->GetValueType()->GetTraits();
    // When nothing has traits, the reference returned is the object's own empty Traits member.
    return Traits;
}

MDObjectParent MDObject::GetChildLink(const UL& ChildType)
{
    MDObjectPtr Found = Child(ChildType);
    if (!Found) return MDObjectParent();
    return Found->Link;
}

MXFFilePtr MDObject::GetParentFile() const
{
    return MXFFilePtr(SourceFile);
}

bool MDObject::IsBaseline() const
{
    // Baseline needs a baseline class not derived from Unknown, and a key that matches the class
    // label or no key at all.
    if (!Type || !Type->IsBaseline()) return false;
    MDOTypePtr Unknown = UnknownClass();
    if (Unknown && Type->IsA(Unknown)) return false;
    if (!KeyUL) return true;
    return Type->GetTypeUL() && Type->GetTypeUL()->Matches(*KeyUL);
}

// ---- Children -------------------------------------------------------------

MDObjectPtr MDObject::Child(const std::string& ChildName) const
{
    for (const MDObjectULPair& Entry : *this)
        if (Entry.second->ObjectName == ChildName) return Entry.second;
    return MDObjectPtr();
}

MDObjectPtr MDObject::Child(const UL& ChildType) const
{
    // First hit in child order, by the stored key or else by the child's value type label.
    for (const MDObjectULPair& Entry : *this) {
        if (Entry.first.Matches(ChildType)) return Entry.second;
        const MDTypePtr& VType = Entry.second->ValueType;
        if (VType && VType->GetTypeUL() && VType->GetTypeUL()->Matches(ChildType)) return Entry.second;
    }
    return MDObjectPtr();
}

MDObjectPtr MDObject::Child(MDOTypePtr ChildType) const
{
    for (const MDObjectULPair& Entry : *this)
        if (Entry.second->Type.GetPtr() == ChildType.GetPtr()) return Entry.second;
    return MDObjectPtr();
}

MDObjectPtr MDObject::Child(MDTypePtr ChildType) const
{
    for (const MDObjectULPair& Entry : *this)
        if (Entry.second->ValueType.GetPtr() == ChildType.GetPtr()) return Entry.second;
    return MDObjectPtr();
}

MDObjectPtr MDObject::Child(int Index) const
{
    if (Index < 0) return MDObjectPtr();

    // For sets and packs the index counts declared classes, not stored children: index 2 finds the
    // child of the third class in ChildList, or null.
    if (Type && (Type->GetContainerType() == SET || Type->GetContainerType() == PACK)) {
        const MDOTypeList& Declared = Type->GetChildList();
        if (static_cast<size_t>(Index) >= Declared.size()) return MDObjectPtr();
        MDOTypeList::const_iterator it = Declared.begin();
        std::advance(it, Index);
        return Child(*it);
    }

    if (static_cast<size_t>(Index) >= size()) return MDObjectPtr();
    const_iterator it = begin();
    std::advance(it, Index);
    return it->second;
}

void MDObject::AppendChild(MDObjectPtr ChildObject)
{
    // The stored key is a copy of the child's label at append time, or a default label when it has
    // none.
    push_back(MDObjectULPair(ChildObject->KeyUL ? UL(*ChildObject->KeyUL) : UL(), ChildObject));
    ChildObject->Parent = this;
}

MDObjectPtr MDObject::InsertChild(MDObjectPtr ChildObject, bool Replace)
{
    // With Replace, every child matching the class label is removed first; the new child always
    // goes to the end.
    if (Replace && ChildObject->Type) RemoveChild(ChildObject->Type);
    AppendChild(ChildObject);
    return ChildObject;
}

bool MDObject::AddChild(MDObjectPtr ChildObject, bool Replace)
{
    Modified = true;
    MDObjectPtr Added = InsertChild(ChildObject, Replace);
    // InsertChild returns the child it was given, so this reports true.
    return Added.GetPtr() == ChildObject.GetPtr();
}

MDObjectPtr MDObject::AddChild()
{
    if (Type && !Type->empty()) {
        // Cycles through the declared children in name order.
        size_t Step = size() % Type->size();
        MDOTypeMap::const_iterator it = Type->begin();
        std::advance(it, Step);
        return AddChild(it->second);
    }

    // An array value gets a new element. The object's own value type is
    // asked before the class's: an element or member value has the class
    // "Unknown", whose value type is not the array's.
    MDTypePtr VType = ValueType ? ValueType : (Type ? Type->GetValueType() : MDTypePtr());
    if (VType) {
        // An interpretation or enum is replaced by its base's effective type, so an interpretation
        // of an array still gets elements.
        if ((VType->GetClass() == INTERPRETATION || VType->GetClass() == ENUM) && VType->GetBase())
            VType = MDTypePtr(VType->GetBase()->EffectiveType());
        MDTypeClass VClass = VType->GetClass();
        if ((VClass == INTERPRETATION || VClass == ENUM) && VType->GetBase())
            VClass = VType->GetBase()->EffectiveClass();

        MDTypePtr ElementType = VType->EffectiveBase();
        if (VClass == TYPEARRAY && ElementType) {
            MDObjectPtr Element(new MDObject(ElementType));
            // The element goes to the object holding the array value and is appended without
            // replacing.
            MDObject* Holder = ValueObject ? ValueObject : this;
            Holder->AddChild(Element, false);
            return Element;
        }
    }

    Error("Attempted to AddChild() to %s which has no child types declared\n", FullName().c_str());
    return MDObjectPtr();
}

MDObjectPtr MDObject::AddChild(MDOTypePtr ChildType)
{
    Modified = true;
    // Always appends a new child, even when one of that class exists.
    MDObjectPtr NewChild(new MDObject(ChildType));
    AppendChild(NewChild);
    return NewChild;
}

MDObjectPtr MDObject::AddChild(const UL& ChildType, bool Replace)
{
    Modified = true;
    // With Replace an existing matching child is returned instead of adding a new one.
    if (Replace) {
        MDObjectPtr Existing = Child(ChildType);
        if (Existing) return Existing;
    }

    MDObjectPtr NewChild;
    if (Type) {
        for (const MDOTypeMap::value_type& Declared : *Type) {
            const ULPtr& DeclaredUL = Declared.second->GetTypeUL();
            // Declared classes are compared by exact label equality here, not by Matches; without
            // a hit the new object resolves the label itself.
            if (DeclaredUL && *DeclaredUL == ChildType) {
                NewChild = new MDObject(Declared.second);
                break;
            }
        }
    }
    if (!NewChild) NewChild = new MDObject(ChildType);

    AppendChild(NewChild);
    return NewChild;
}

MDObjectPtr MDObject::AddChild(const std::string& ChildName)
{
    Modified = true;
    // An existing child of that name is always returned, whatever Replace rules apply elsewhere.
    MDObjectPtr Existing = Child(ChildName);
    if (Existing) return Existing;

    MDObjectPtr NewChild;
    MDOTypePtr Declared = Type ? Type->Child(ChildName) : MDOTypePtr();
    if (Declared) {
        NewChild = new MDObject(Declared);
    } else {
        // Without a declared child the name is searched across all symbol spaces; null when
        // nothing resolves.
        ULPtr ChildUL = DefaultSymbolSpace->Find(ChildName, true);
        if (ChildUL) NewChild = new MDObject(ChildUL);
    }
    if (!NewChild) return MDObjectPtr();

    AppendChild(NewChild);
    return NewChild;
}

void MDObject::RemoveChild(MDOTypePtr ChildType)
{
    Modified = true;
    // A class without label removes nothing, but the object is still marked modified.
    const ULPtr& ClassUL = ChildType->GetTypeUL();
    if (!ClassUL) return;
    iterator it = begin();
    while (it != end()) {
        if (it->first.Matches(*ClassUL))
            it = erase(it);
        else
            ++it;
    }
}

void MDObject::RemoveChild(const UL& ChildType)
{
    // A label with no registered class removes nothing.
    MDOTypePtr ChildClass = MDOType::Find(ChildType);
    if (ChildClass) RemoveChild(ChildClass);
}

// ---- Values ---------------------------------------------------------------

Int32 MDObject::GetInt() const
{
    // Traits fall back to the value type or class; without a value holder or traits the result is
    // 0.
    const MDTraitsPtr& UseTraits = GetTraits();
    if (!ValueObject || !UseTraits) return 0;
    return UseTraits->GetInt(ValueObject);
}

UInt32 MDObject::GetUInt() const
{
    const MDTraitsPtr& UseTraits = GetTraits();
    if (!ValueObject || !UseTraits) return 0;
    return UseTraits->GetUInt(ValueObject);
}

Int64 MDObject::GetInt64() const
{
    const MDTraitsPtr& UseTraits = GetTraits();
    if (!ValueObject || !UseTraits) return 0;
    return UseTraits->GetInt64(ValueObject);
}

UInt64 MDObject::GetUInt64() const
{
    const MDTraitsPtr& UseTraits = GetTraits();
    if (!ValueObject || !UseTraits) return 0;
    return UseTraits->GetUInt64(ValueObject);
}

std::string MDObject::GetString(std::string Default, OutputFormat Format) const
{
    const MDTraitsPtr& UseTraits = GetTraits();
    // Default is returned unchanged when there is no holder or traits.
    if (!ValueObject || !UseTraits) return Default;
    return UseTraits->GetString(ValueObject, Format);
}

void MDObject::SetInt(Int32 Val)
{
    Modified = true;
    // Setters use only the object's own Traits member, not GetTraits' fallbacks; without it they
    // merely mark the object modified.
    if (ValueObject && Traits) Traits->SetInt(ValueObject, Val);
}

void MDObject::SetUInt(UInt32 Val)
{
    Modified = true;
    if (ValueObject && Traits) Traits->SetUInt(ValueObject, Val);
}

void MDObject::SetInt64(Int64 Val)
{
    Modified = true;
    if (ValueObject && Traits) Traits->SetInt64(ValueObject, Val);
}

void MDObject::SetUInt64(UInt64 Val)
{
    Modified = true;
    if (ValueObject && Traits) Traits->SetUInt64(ValueObject, Val);
}

void MDObject::SetString(std::string Val)
{
    Modified = true;
    if (ValueObject && Traits) Traits->SetString(ValueObject, Val);
}

Int32 MDObject::GetInt(const std::string& ChildName, Int32 Default) const
{
    MDObjectPtr Found = Child(ChildName);
    // Default only when the child is missing; a found child without traits still yields 0.
    return Found ? Found->GetInt() : Default;
}

UInt32 MDObject::GetUInt(const std::string& ChildName, UInt32 Default) const
{
    MDObjectPtr Found = Child(ChildName);
    return Found ? Found->GetUInt() : Default;
}

Int64 MDObject::GetInt64(const std::string& ChildName, Int64 Default) const
{
    MDObjectPtr Found = Child(ChildName);
    return Found ? Found->GetInt64() : Default;
}

UInt64 MDObject::GetUInt64(const std::string& ChildName, UInt64 Default) const
{
    MDObjectPtr Found = Child(ChildName);
    return Found ? Found->GetUInt64() : Default;
}

std::string MDObject::GetString(const std::string& ChildName, const std::string& Default) const
{
    MDObjectPtr Found = Child(ChildName);
    return Found ? Found->GetString(Default) : Default;
}

Int32 MDObject::GetInt(const UL& ChildType, Int32 Default) const
{
    MDObjectPtr Found = Child(ChildType);
    return Found ? Found->GetInt() : Default;
}

UInt32 MDObject::GetUInt(const UL& ChildType, UInt32 Default) const
{
    MDObjectPtr Found = Child(ChildType);
    return Found ? Found->GetUInt() : Default;
}

Int64 MDObject::GetInt64(const UL& ChildType, Int64 Default) const
{
    MDObjectPtr Found = Child(ChildType);
    return Found ? Found->GetInt64() : Default;
}

UInt64 MDObject::GetUInt64(const UL& ChildType, UInt64 Default) const
{
    MDObjectPtr Found = Child(ChildType);
    return Found ? Found->GetUInt64() : Default;
}

std::string MDObject::GetString(const UL& ChildType, const std::string& Default) const
{
    MDObjectPtr Found = Child(ChildType);
    return Found ? Found->GetString(Default) : Default;
}

namespace {

// The child of that name, added when missing; reported when neither works.
MDObjectPtr NamedChildToSet(MDObject* Object, const std::string& ChildName)
{
    // Adding by name returns an existing child, so setting never creates a duplicate.
    MDObjectPtr Found = Object->AddChild(ChildName);
    if (!Found)
        Error("Unable to locate or add child %s of MDObject %s\n", ChildName.c_str(), Object->FullName().c_str());
    return Found;
}

MDObjectPtr KeyedChildToSet(MDObject* Object, const UL& ChildType)
{
    // Replace makes AddChild return the existing child of that label when there is one.
    MDObjectPtr Found = Object->AddChild(ChildType, true);
    if (!Found)
        Error("Unable to locate or add child %s of MDObject %s\n", ChildType.GetString().c_str(),
              Object->FullName().c_str());
    return Found;
}

} // namespace

void MDObject::SetInt(const std::string& ChildName, Int32 Val)
{
    MDObjectPtr Found = NamedChildToSet(this, ChildName);
    if (Found) Found->SetInt(Val);
}

void MDObject::SetUInt(const std::string& ChildName, UInt32 Val)
{
    MDObjectPtr Found = NamedChildToSet(this, ChildName);
    if (Found) Found->SetUInt(Val);
}

void MDObject::SetInt(const UL& ChildType, Int32 Val)
{
    MDObjectPtr Found = KeyedChildToSet(this, ChildType);
    if (Found) Found->SetInt(Val);
}

void MDObject::SetUInt(const UL& ChildType, UInt32 Val)
{
    MDObjectPtr Found = KeyedChildToSet(this, ChildType);
    if (Found) Found->SetUInt(Val);
}

void MDObject::SetInt64(const UL& ChildType, Int64 Val)
{
    MDObjectPtr Found = KeyedChildToSet(this, ChildType);
    if (Found) Found->SetInt64(Val);
}

void MDObject::SetUInt64(const UL& ChildType, UInt64 Val)
{
    MDObjectPtr Found = KeyedChildToSet(this, ChildType);
    if (Found) Found->SetUInt64(Val);
}

void MDObject::SetString(const UL& ChildType, const std::string& Val)
{
    MDObjectPtr Found = KeyedChildToSet(this, ChildType);
    if (Found) Found->SetString(Val);
}

bool MDObject::SetDValue(const UL& ChildType)
{
    MDObjectPtr Found = KeyedChildToSet(this, ChildType);
    if (!Found) return false;
    // False when the child cannot be found or added, else the child's own result.
    return Found->SetDValue();
}

void MDObject::SetValue(const UL& ChildType, const DataChunk& Source)
{
    MDObjectPtr Found = AddChild(ChildType, true);
    if (!Found) return;
    // The bytes are parsed as the child's value type; Modified is set after parsing.
    Found->ReadValue(Source);
    Found->Modified = true;
}

MDObjectPtr MDObject::SetValue(MDObjectPtr Source)
{
    // Three routes in order: a traits copy, a byte copy of the same effective type, and as a last
    // resort the text form.
    if (ValueType && Source->ValueType && Traits && Traits->CopyValue(this, Source.GetPtr()))
        return MDObjectPtr(this);

    if (ValueType && Source->ValueType && ValueType->EffectiveType() == Source->ValueType->EffectiveType()
        && (Value.Size != 0 || Source->Value.Size != 0)) {
        // The value becomes exactly the source's bytes, or the type's fixed
        // size with the bytes the source lacks set to zero: old bytes never
        // remain behind a shorter source.
        UInt64 SourceSize = Source->Value.Size;
        // Copying from itself returns before the resize could disturb the bytes.
        if (Source.GetPtr() == this) return MDObjectPtr(this);
        UInt64 Used = ResizeValue(SourceSize);
        // With a fixed size of 8 and a 5-byte source, Used is 8 and Copied 5, so 3 bytes are
        // zeroed; a 10-byte source copies 8.
        UInt64 Copied = Used < SourceSize ? Used : SourceSize;
        if (Copied) std::memcpy(Value.Data, Source->Value.Data, Copied);
        if (Used > Copied) std::memset(Value.Data + Copied, 0, Used - Copied);
        return MDObjectPtr(this);
    }

    SetString(Source->GetString("", -1));
    return MDObjectPtr(this);
}

void MDObject::SetData(UInt64 Size, const UInt8* Data)
{
    // Size 0 empties the value and ignores Data.
    if (Size == 0) {
        Value.Resize(0);
        return;
    }
    // Bytes from our own buffer would not survive a reallocation.
    if (Value.Data && Data >= Value.Data && Data < Value.Data + Value.AllocatedSize) {
        DataChunk Copy(Size, Data);
        Value.Resize(Size);
        std::memcpy(Value.Data, Copy.Data, Size);
        return;
    }
    Value.Resize(Size);
    std::memcpy(Value.Data, Data, Size);
}

UInt64 MDObject::ResizeValue(UInt64 Size)
{
    UInt32 Fixed = ValueType ? ValueType->EffectiveSize() : 0;
    // A fixed effective size overrides the request: type size 4 and request 10 give 4 bytes, and 4
    // is returned.
    if (Fixed) Size = Fixed;
    Value.Resize(Size);
    return Size;
}

bool MDObject::SetDefault()
{
    // False for a container with traits or for a class with no default bytes; otherwise the
    // default bytes are parsed as the value.
    if (!HoldsValue && Traits) return false;
    if (!Type || Type->GetDefault().Size == 0) return false;
    ReadValue(Type->GetDefault());
    Modified = true;
    return true;
}

bool MDObject::MakeReference(const UL& ChildType, MDObject* TargetSet)
{
    MDObjectPtr Found = AddChild(ChildType, true);
    if (!Found) return false;
    // The child found or added is made to refer to TargetSet through the target's InstanceUID.
    return Found->MakeReference(TargetSet, Labels::InstanceUID);
}

bool MDObject::AddReference(const UL& ChildType, MDObject* TargetSet)
{
    MDObjectPtr Found = AddChild(ChildType, true);
    if (!Found) return false;
    // One new element is added to the reference array child, and that element refers to the
    // target.
    MDObjectPtr Element = Found->AddChild();
    if (!Element) return false;
    return Element->MakeReference(TargetSet, Labels::InstanceUID);
}

void MDObject::SetReadPosition(const MXFFilePtr& File, Int64 Location, UInt32 KLSize)
{
    Offset = Location;
    KeyLengthSize = KLSize;
    // Clearing Parent makes this a root, so GetLocation starts from Location and GetSource reports
    // File.
    Parent = nullptr;
    SourceFile = File;
}

UInt64 MDObject::ReadValue(const DataChunk& Source, PrimerPtr UsePrimer)
{
    return ReadValue(Source.Data, Source.Size, UsePrimer);
}

// ---- Location texts -------------------------------------------------------

Int64 MDObject::GetLocation() const
{
    Int64 Location = Offset;
    // Offsets are relative to the parent's value: a parent at 0x100 with 20 bytes of key and
    // length and a child offset of 8 give 0x11C.
    if (Parent) Location += Parent->GetLocation() + Parent->KeyLengthSize;
    return Location;
}

std::string MDObject::GetSource() const
{
    // Only the root's file counts; a root without a file is reported as a memory buffer.
    if (Parent) return Parent->GetSource();
    if (!SourceFile) return "memory buffer";
    return "file \"" + SourceFile->Name + "\"";
}

std::string MDObject::GetSourceLocation() const
{
    return "0x" + Int64toHexString(GetLocation(), 8) + " in " + GetSource();
}

// ---- Arrays and modification ---------------------------------------------

void MDObject::Resize(UInt32 Count)
{
    if (!ValueType && Type) ValueType = Type->GetValueType();
    if (!ValueType) return;

    UInt32 Fixed = ValueType->EffectiveSize();
    // A fixed effective size overrides Count, so fixed size 3 with Count 5 ends with 3 children.
    if (Fixed) Count = Fixed;

    if (Count == 0) {
        clear();
        return;
    }

    if (size() < Count) {
        MDTypePtr ElementType = ValueType->EffectiveBase();
        // Growing needs an element type; without one the children stay as they are. Shrinking
        // drops from the end.
        if (!ElementType) return;
        while (size() < Count) AppendChild(MDObjectPtr(new MDObject(ElementType)));
    } else {
        while (size() > Count) pop_back();
    }
}

bool MDObject::IsModified() const
{
    // Value-only objects never count as modified, and their children are not examined.
    if (RefFromValueType) return false;
    if (Modified) return true;
    for (const MDObjectULPair& Entry : *this)
        if (Entry.second->IsModified()) return true;
    return false;
}

void MDObject::ClearModified()
{
    Modified = false;
    // Clears recursively, value-only objects included.
    for (MDObjectULPair& Entry : *this) Entry.second->ClearModified();
}

bool MDObject::ValueEquals(MDObject* Other)
{
    // Both need value types, or, lacking both, the same class; after that the written bytes
    // decide.
    if (ValueType || Other->ValueType) {
        if (!ValueType || !Other->ValueType) return false;
    } else if (Type.GetPtr() != Other->Type.GetPtr()) {
        return false;
    }

    DataChunkPtr Mine = WriteValue();
    DataChunkPtr Theirs = Other->WriteValue();
    if (Mine->Size != Theirs->Size) return false;
    // Two empty writes compare equal.
    return Mine->Size == 0 || std::memcmp(Mine->Data, Theirs->Data, Mine->Size) == 0;
}

} // namespace vevido

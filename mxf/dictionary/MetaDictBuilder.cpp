// Building a metadictionary: collecting what a list of sets uses, and the
// ClassDefinition and PropertyDefinition sets.
#include "mxf/dictionary/MetaDictBuilder.h"

#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/file/LibraryOptions.h"
#include "mxf/objects/MDOType.h"

namespace vevido {

// Indexed by bit number of NeededMetaClasses: entry n is the class whose definition a build needs
// when bit n is set. The order must therefore match the shifts in KindBit and
// PropertyDefinitionBit. For example, bit 6 is PropertyDefinition, bit 8 is TypeDefinitionInteger
// and bit 24 is MetaDictionary.
const UL* const MetaClassTable[25] = {
    &Labels::DataDefinition,
    &Labels::ContainerDefinition,
    &Labels::CodecDefinition,
    &Labels::Root,
    &Labels::ExtensionScheme,
    &Labels::ClassDefinition,
    &Labels::PropertyDefinition,
    &Labels::PropertyWrapperDefinition,
    &Labels::TypeDefinitionInteger,
    &Labels::TypeDefinitionCharacter,
    &Labels::TypeDefinitionString,
    &Labels::TypeDefinitionStream,
    &Labels::TypeDefinitionRecord,
    &Labels::TypeDefinitionEnumeration,
    &Labels::TypeDefinitionExtendibleEnumeration,
    &Labels::ExtendibleEnumerationElement,
    &Labels::TypeDefinitionRename,
    &Labels::TypeDefinitionIndirect,
    &Labels::TypeDefinitionOpaque,
    &Labels::TypeDefinitionStrongObjectReference,
    &Labels::TypeDefinitionWeakObjectReference,
    &Labels::TypeDefinitionFixedArray,
    &Labels::TypeDefinitionVariableArray,
    &Labels::TypeDefinitionSet,
    &Labels::MetaDictionary,
};

// Global accumulator shared by every build. AddObjectProperty and AddType OR bits into it while
// collecting. CollectMetadictItems reads it and then clears it, so two builds running at once
// would mix their bits.
UInt32 NeededMetaClasses = 0;

namespace {

// Index 6 of MetaClassTable, PropertyDefinition. It is set whenever a property is recorded,
// whether it came from a set's own items or from a class declaration.
const UInt32 PropertyDefinitionBit = 1u << 6;

// Both options read the global LibraryOptions on every call. Changing the options part-way through
// a build changes which branches the later steps take.
bool FullOption() { return (LibraryOptions & OptionFullMetadict) != 0; }
bool SchemeOption() { return (LibraryOptions & OptionExtensionScheme) != 0; }

// The NeededMetaClasses bit of a TypeDefKind code; 0 for none.
UInt32 KindBit(Int32 Kind)
{
    // Each shift is the MetaClassTable index of the matching TypeDefinition class. For example,
    // TypeDefRecord gives 1u << 12, which is TypeDefinitionRecord. TypeDefUnsupported and any kind
    // not listed give 0, so they request no metaclass.
    switch (Kind) {
    case TypeDefInteger: return 1u << 8;
    case TypeDefCharacter: return 1u << 9;
    case TypeDefRename: return 1u << 16;
    case TypeDefVariableArray: return 1u << 22;
    case TypeDefFixedArray: return 1u << 21;
    case TypeDefString: return 1u << 10;
    case TypeDefRecord: return 1u << 12;
    case TypeDefEnumeration: return 1u << 13;
    case TypeDefExtendibleEnumeration: return 1u << 14;
    case TypeDefStrongObjectReference: return 1u << 19;
    case TypeDefWeakObjectReference: return 1u << 20;
    default: return 0;
    }
}

// Classification of an interpretation that carries no usable reference.
Int32 PlainInterpretation(MDType* Type)
{
    // The fallback for interpretations whose reference cannot be described: character-based types
    // stay Character, and every other one is described as a Rename.
    return Type->IsCharacter() ? TypeDefCharacter : TypeDefRename;
}

} // namespace

void SetLabelValue(const MDObjectPtr& Set, const UL& Property, const UL& Label)
{
    // A null item leaves the set unchanged with no error. Otherwise the raw 16 label bytes are
    // stored, and the item is marked modified so the new value is written out.
    MDObjectPtr Item = Set->AddChild(Property);
    if (!Item) return;
    Item->SetData(16, Label.GetValue());
    Item->SetModified(true);
}

Int32 GetTypeDefKind(MDType* Type)
{
    switch (Type->GetClass()) {
    case BASIC:
        // Floating-point types are recognised only by the substring "loat" in the type name. This
        // catches both "Float" and "float" spellings; they are reported and classed as
        // unsupported.
        if (Type->Name().find("loat") != std::string::npos) {
            Error("Type %s apears to be a floating point type - not supported!\n", Type->Name().c_str());
            return TypeDefUnsupported;
        }
        return Type->IsCharacter() ? TypeDefCharacter : TypeDefInteger;

    case INTERPRETATION: {
        // A 16-byte strong reference becomes a strong-object-reference definition. If the strong
        // kind is only effective (GetRefType differs), the type is described plainly. If this type
        // itself declares strong on a size other than 16, it is unsupported.
        RefKind Kind = Type->EffectiveRefType();
        UInt32 Size = Type->EffectiveSize();
        bool Weakish = Kind == TYPEREFWEAK || Kind == TYPEREFMETA || Kind == TYPEREFDICT || Kind == TYPEREFGLOBAL;
        if (Kind == TYPEREFSTRONG) {
            if (Size == 16) return TypeDefStrongObjectReference;
            if (Type->GetRefType() != TYPEREFSTRONG) {
                Error("Interpretation type %s adds RefType TypeRefStrong but is not a single UUID - this is not "
                      "supported\n",
                      Type->Name().c_str());
                return TypeDefUnsupported;
            }
            return PlainInterpretation(Type);
        }
        // Weak, meta, dict and global references all become WeakObjectReference when 16 bytes
        // long. At any other size the error is reported, but the type still gets a plain kind
        // instead of being dropped.
        if (Weakish) {
            if (Size == 16) return TypeDefWeakObjectReference;
            Error("Interpretation type %s adds a non-strong referenced RefType but is not a single UUID - this is "
                  "not supported\n",
                  Type->Name().c_str());
            return PlainInterpretation(Type);
        }
        return PlainInterpretation(Type);
    }

    case TYPEARRAY:
        // String arrays are tested first. Of the other arrays, size 0 means a variable element
        // count; any other size means a fixed array.
        if (Type->GetArrayClass() == ARRAYSTRING) return TypeDefString;
        return Type->GetSize() == 0 ? TypeDefVariableArray : TypeDefFixedArray;

    case COMPOUND:
        return TypeDefRecord;

    case ENUM: {
        // An enumeration over a 16-byte base is extendible. Any other base, or one that cannot be
        // found, gives a plain enumeration.
        MDTypePtr Base = Type->EffectiveBase();
        if (Base && Base->EffectiveSize() == 16) return TypeDefExtendibleEnumeration;
        return TypeDefEnumeration;
    }

    default:
        Error("No idea how to build TypeDefinition object for type %s - skipping\n", Type->Name().c_str());
        return TypeDefUnsupported;
    }
}

// Objects is held as a raw pointer, so the caller's list must outlive this bookkeeping.
MetaDictInfo::MetaDictInfo(MDObjectList* SetList, PrimerPtr UsePrimer) : Objects(SetList), Primer(UsePrimer) {}

void MetaDictInfo::CollectMetadictItems()
{
    // With no sets, this returns before the option checks and before the reset at the end.
    if (!Objects || Objects->empty()) return;

    // Full mode collects every set, and metadict mode collects only sets that are not baseline.
    // With neither option, nothing is collected, no bit gets set, and the metaclass loop below
    // adds nothing.
    if (FullOption()) {
        for (MDObjectPtr& Set : *Objects) CollectObject(Set.GetPtr());
    } else if (LibraryOptions & OptionMetadict) {
        for (MDObjectPtr& Set : *Objects)
            if (Set && !Set->IsBaseline()) CollectObject(Set.GetPtr());
    } else {
        Error("Unknown metadictionary type\n");
    }

    // Any need at all adds the root classes of the chosen form. 0x38 sets bits 3–5 (Root,
    // ExtensionScheme, ClassDefinition); 0x1000020 sets bits 5 and 24 (ClassDefinition,
    // MetaDictionary).
    if (NeededMetaClasses != 0) NeededMetaClasses |= SchemeOption() ? 0x38u : 0x1000020u;

    // Adding classes sets no further bits, so one pass is enough.
    for (int Bit = 0; Bit < 25; ++Bit) {
        // For each needed bit, the class from the table is added with its base chain unless it is
        // already recorded. In metadict mode, a baseline metaclass is left out.
        if (!(NeededMetaClasses & (1u << Bit))) continue;
        const UL& Label = *MetaClassTable[Bit];
        if (UsedClasses.count(Label)) continue;
        MDOTypePtr Class = MDOType::Find(Label);
        if (Class && (FullOption() || !Class->IsBaseline())) AddClassChain(Class.GetPtr());
    }

    // Cleared so that the next build starts from zero.
    NeededMetaClasses = 0;
}

void MetaDictInfo::CollectObject(MDObject* Object)
{
    if (!Object) return;

    // An object with a value type is a property item, not a set. It is recorded once per property
    // label and never descended into.
    if (Object->GetValueType()) {
        if (Object->GetUL() && !UsedProperties.count(*Object->GetUL())) AddObjectProperty(Object);
        return;
    }

    if (!Object->GetUL()) return;
    // Only the first set of each class contributes properties.
    if (UsedClasses.count(*Object->GetUL())) return;
    AddObjectClass(Object);

    // Full mode describes every property the class declares, through separate property objects,
    // whether or not the set holds it. Metadict mode walks the set's actual children instead,
    // recursing into non-baseline ones, so nested sets and their properties are collected too.
    if (FullOption()) {
        MDOTypePtr Class = Object->GetType();
        if (!Class) return;
        for (auto& Declared : *Class) AddDeclaredProperty(Declared.second.GetPtr(), MDObjectPtr(Object));
    } else if (LibraryOptions & OptionMetadict) {
        for (MDObjectULPair& Entry : *Object)
            if (Entry.second && !Entry.second->IsBaseline()) CollectObject(Entry.second.GetPtr());
    }
}

void MetaDictInfo::AddObjectClass(MDObject* Set)
{
    // Keyed by the set's label. The set itself is kept so that BuildClassDefinitions can take the
    // definition's name from it.
    UsedClasses[*Set->GetUL()] = MDObjectPtr(Set);

    MDOTypePtr Class = Set->GetType();
    if (!Class) return;
    // Only the direct base is checked here, and AddClassChain walks further up. In metadict mode a
    // baseline base ends the chain, as does a base already recorded.
    MDOTypePtr Base = Class->GetBase();
    if (!Base) return;
    if (!FullOption() && Base->IsBaseline()) return;
    if (!Base->GetTypeUL() || UsedClasses.count(*Base->GetTypeUL())) return;
    AddClassChain(Base.GetPtr());
}

void MetaDictInfo::AddClassChain(MDOType* Class)
{
    // Each class reached is recorded with a null set. emplace keeps an existing entry, so a class
    // already recorded from a real set keeps that set. The walk stops at a base with no label, a
    // baseline base in metadict mode, or a base already recorded; the last check also ends any
    // cycle.
    while (Class && Class->GetTypeUL()) {
        UsedClasses.emplace(*Class->GetTypeUL(), MDObjectPtr());
        MDOType* Base = Class->GetBase().GetPtr();
        if (!Base) return;
        if (!FullOption() && Base->IsBaseline()) return;
        if (!Base->GetTypeUL() || UsedClasses.count(*Base->GetTypeUL())) return;
        Class = Base;
    }
}

void MetaDictInfo::AddObjectProperty(MDObject* Property)
{
    // Recording a property flags PropertyDefinition. Its value type is collected unless it is
    // baseline in metadict mode or already recorded.
    UsedProperties[*Property->GetUL()] = MDObjectPtr(Property);
    NeededMetaClasses |= PropertyDefinitionBit;

    MDType* Type = Property->GetValueType().GetPtr();
    if (!Type) return;
    if (!FullOption() && Type->IsBaseline()) return;
    if (Type->GetTypeUL() && !UsedTypes.count(*Type->GetTypeUL())) AddType(Type);
}

void MetaDictInfo::AddDeclaredProperty(MDOType* ChildDef, MDObjectPtr Owner)
{
    if (!ChildDef || !ChildDef->GetTypeUL()) return;

    // A property object of its own, not added to the set it describes.
    MDObjectPtr Property(new MDObject(MDOTypePtr(ChildDef)));
    // The new object has no parent set, so AddPropertyToClass finds its owner through this map
    // instead.
    DeclaredOwners[Property.GetPtr()] = Owner;

    // Plain assignment: if a second class declares the same property label, its object replaces
    // the first in UsedProperties. The earlier object keeps its DeclaredOwners entry but no
    // definition is built from it.
    UsedProperties[*ChildDef->GetTypeUL()] = Property;
    NeededMetaClasses |= PropertyDefinitionBit;

    MDType* Type = ChildDef->GetValueType().GetPtr();
    if (Type && Type->GetTypeUL() && !UsedTypes.count(*Type->GetTypeUL())) AddType(Type);
}

void MetaDictInfo::AddType(MDType* Type)
{
    // The type is recorded before recursing, so self-referencing or mutually referencing types end
    // the recursion.
    UsedTypes[*Type->GetTypeUL()] = MDTypePtr(Type);

    MDType* Base = Type->GetBase().GetPtr();
    if (Base && (FullOption() || !Base->IsBaseline()) && Base->GetTypeUL() && !UsedTypes.count(*Base->GetTypeUL()))
        AddType(Base);

    if (Type->GetClass() == COMPOUND) {
        // Compound members are added whether or not they are baseline, unlike the base above.
        for (auto& Member : *Type) {
            MDType* MemberType = Member.second.GetPtr();
            if (MemberType && MemberType->GetTypeUL() && !UsedTypes.count(*MemberType->GetTypeUL()))
                AddType(MemberType);
        }
    }

    RefKind Kind = Type->GetRefType();
    // The range test relies on the RefKind order from TYPEREFSTRONG to TYPEREFGLOBAL. A target
    // that is not linked is looked up by name, and its class chain is recorded so the reference
    // can name a ClassDefinition.
    if (Kind >= TYPEREFSTRONG && Kind <= TYPEREFGLOBAL) {
        MDOTypePtr Target = Type->GetRefTarget();
        if (!Target && !Type->GetRefTargetName().empty()) Target = MDOType::Find(Type->GetRefTargetName());
        if (Target && Target->GetTypeUL() && !UsedClasses.count(*Target->GetTypeUL())) AddClassChain(Target.GetPtr());
    }

    // An unsupported type stays in UsedTypes but sets no metaclass bit. GetTypeDefKind has already
    // reported it once, so it is reported twice.
    Int32 DefKind = GetTypeDefKind(Type);
    if (DefKind == TypeDefUnsupported) {
        Error("No idea how to build TypeDefinition object kind %d for type %s\n", static_cast<int>(DefKind),
              Type->Name().c_str());
        return;
    }
    NeededMetaClasses |= KindBit(DefKind);
}

bool MetaDictInfo::BuildClassDefinitions()
{
    // In scheme form, the batch is the MetaDefinitions child that BuildMetadict created. Otherwise
    // a ClassDefinitions list is added to the MetaDictionary. A null batch fails the whole build.
    MDObjectPtr Batch;
    if (SchemeOption())
        Batch = MetaDict->Child(std::string("MetaDefinitions"));
    else
        Batch = MetaDict->AddChild(Labels::ClassDefinitions);
    if (!Batch) return false;

    // UsedClasses is ordered by label bytes, so definitions are made and listed in label order.
    // ClassDefs skips any label already built.
    for (auto& Used : UsedClasses) {
        const UL& Label = Used.first;
        if (ClassDefs.count(Label)) continue;

        // If the dictionary cannot give the new object the ClassDefinition class, the build stops
        // here and returns false.
        MDObjectPtr Def(new MDObject(Labels::ClassDefinition));
        if (!Def->GetType() || !Def->GetType()->IsA(Labels::ClassDefinition)) {
            Error("Unable to build ClassDefinition object\n");
            return false;
        }

        SetLabelValue(Def, Labels::MetaDefinitionIdentification, Label);

        // The name and description come from the collected set, or from the class found by label.
        // For an unknown label, only the error is reported, and the definition is still added
        // without a name.
        if (Used.second) {
            Def->SetString(Labels::MetaDefinitionName, Used.second->Name());
            MDOTypePtr SetClass = Used.second->GetType();
            Def->SetString(Labels::MetaDefinitionDescription, SetClass ? SetClass->GetDetail() : std::string());
        } else {
            MDOTypePtr Class = MDOType::Find(Label);
            if (Class) {
                Def->SetString(Labels::MetaDefinitionName, Class->Name());
                Def->SetString(Labels::MetaDefinitionDescription, Class->GetDetail());
            } else {
                Error("Failed to locate class %s when building ClassDefinition\n", Label.GetString().c_str());
            }
        }

        // Every definition is marked concrete, including those for abstract bases reached through
        // AddClassChain.
        Def->SetUInt(Labels::IsConcrete, 1);
        ClassDefs[Label] = Def;

        // InterchangeObject refers to itself as parent. BuildClassRecord reads that self-reference
        // as a class with no base.
        if (Label == Labels::InterchangeObject) Def->MakeReference(Labels::ParentClass, Def.GetPtr());

        // The batch entry is a strong reference to the definition's InstanceUID; this is how the
        // definition is linked below the root.
        MDObjectPtr Entry = Batch->AddChild();
        if (Entry) Entry->MakeReference(Def.GetPtr(), Labels::InstanceUID);
    }

    // Parents are set in a second pass because a base's definition may be made after its subclass
    // in label order. A built base gets a reference. A missing base is an error in full mode. In
    // metadict mode, the base's raw label is stored, which BuildClassRecord reads as a parent
    // named by its label.
    for (auto& Made : ClassDefs) {
        MDOTypePtr Class = MDOType::Find(Made.first);
        if (!Class) continue;
        MDOTypePtr Base = Class->GetBase();
        if (!Base || !Base->GetTypeUL()) continue;
        const UL& BaseUL = *Base->GetTypeUL();
        auto Found = ClassDefs.find(BaseUL);
        if (Found != ClassDefs.end()) {
            Made.second->MakeReference(Labels::ParentClass, Found->second.GetPtr());
        } else if (FullOption()) {
            Error("Unable to find class definition with ID %s as a base for %s\n", BaseUL.GetString().c_str(),
                  Class->FullName().c_str());
        } else {
            SetLabelValue(Made.second, Labels::ParentClass, BaseUL);
        }
    }

    return true;
}

bool MetaDictInfo::BuildPropertyDefinitions()
{
    // Always true: a property that cannot be placed is reported and skipped inside
    // AddPropertyToClass.
    for (auto& Used : UsedProperties) AddPropertyToClass(Used.second);
    return true;
}

void MetaDictInfo::AddPropertyToClass(MDObjectPtr Property)
{
    if (!Property) return;

    // The owner defaults to the item's parent set. Declared property objects have no parent, so
    // their recorded owner replaces it.
    MDObjectPtr Owner(Property->GetParent());
    auto Declared = DeclaredOwners.find(Property.GetPtr());
    if (Declared != DeclaredOwners.end()) Owner = Declared->second;

    // The parent label: the declaring class's for a property of its own
    // class, else the owning set's.
    ULPtr ParentLabel;
    MDOTypePtr PropClass = Property->GetType();
    if (PropClass && PropClass->GetTypeUL() && Property->GetUL() && *PropClass->GetTypeUL() == *Property->GetUL()) {
        MDOTypePtr Declaring = PropClass->GetParent();
        if (Declaring && Declaring->GetTypeUL()) ParentLabel = Declaring->GetTypeUL();
    } else {
        if (!Owner) {
            Error("Tried to add property %s to metadictionary, but no parent class defined\n",
                  Property->FullName().c_str());
            return;
        }
        ParentLabel = Owner->GetUL();
    }

    MDObjectPtr ClassDef;
    if (ParentLabel) {
        auto Found = ClassDefs.find(*ParentLabel);
        if (Found != ClassDefs.end()) ClassDef = Found->second;
    }

    // Fallback: walk from the owner's class up through its bases while each still has a child with
    // this property label. The first class with a ClassDefinition takes the property, for example
    // an inherited property whose subclass has no definition.
    if (!ClassDef && Owner && Property->GetUL()) {
        MDOTypePtr Walk = Owner->GetType();
        while (Walk && Walk->HasChild(*Property->GetUL()) && Walk->GetTypeUL()) {
            auto Found = ClassDefs.find(*Walk->GetTypeUL());
            if (Found != ClassDefs.end()) {
                ClassDef = Found->second;
                break;
            }
            Walk = Walk->GetBase();
        }
    }

    if (!ClassDef) {
        Error("Tried to add property %s to metadictionary, but could not find ClassDefinition for parent %s\n",
              Property->FullName().c_str(), ParentLabel ? ParentLabel->GetString().c_str() : "(none)");
        return;
    }

    // The property definition goes into the class definition's Properties list, which is created
    // on first use.
    MDObjectPtr Batch = ClassDef->AddChild(Labels::Properties);
    if (Batch) BuildPropertyDefinition(Property, Batch);
}

void MetaDictInfo::BuildPropertyDefinition(MDObjectPtr Property, MDObjectPtr Batch)
{
    MDOTypePtr Class = Property->GetType();
    ULPtr TypeUL;
    // The type label comes from the property class's value type. Without one, a random label keeps
    // the definition writable, but that label names no type.
    if (Class && Class->GetValueType()) TypeUL = Class->GetValueType()->GetTypeUL();
    if (!TypeUL) {
        Error("No TypeUL for property %s\n", Property->Name().c_str());
        TypeUL = RandomUL();
    }

    // Only the low 16 bits of the tag are kept, as the local identification.
    UInt16 LocalTag = static_cast<UInt16>(Property->GetTag() & 0xffff);
    std::string Description = Class ? Class->GetDetail() : std::string();
    // A TYPEREFTARGET property holds the identifier that other sets reference, so it is marked as
    // the unique identifier.
    bool Unique = Property->GetRefType() == TYPEREFTARGET;
    // A property without a label gets a default-constructed UL.
    UL PropertyUL = Property->GetUL() ? UL(Property->GetUL()) : UL();

    MakePropertyDefinition(Batch, Property->Name(), Description, PropertyUL, *TypeUL, LocalTag, Unique);
}

void MetaDictInfo::MakePropertyDefinition(MDObjectPtr Batch, const std::string& Name,
                                          const std::string& Description, const UL& PropertyUL, const UL& TypeUL,
                                          UInt16 LocalTag, bool Unique)
{
    MDObjectPtr Def(new MDObject(Labels::PropertyDefinition));
    // The same class check as for ClassDefinition, but a failure here drops only this one
    // property.
    if (!Def->GetType() || !Def->GetType()->IsA(Labels::PropertyDefinition)) {
        Error("Unable to build PropertyDefinition object - Metadictionary will be incomplete\n");
        return;
    }

    SetLabelValue(Def, Labels::MetaDefinitionIdentification, PropertyUL);
    Def->SetString(Labels::MetaDefinitionName, Name);
    Def->SetString(Labels::MetaDefinitionDescription, Description);
    SetLabelValue(Def, Labels::PropertyType, TypeUL);
    // Every property is written as optional. BuildPropertyRecord reads IsOptional 1 back as
    // USE_OPTIONAL.
    Def->SetUInt(Labels::IsOptional, 1);
    // Scheme-form definitions carry no local tag, which matches BuildPropertyRecord setting Tag to
    // 0 for schemes.
    if (!SchemeOption()) Def->SetUInt(Labels::LocalIdentification, LocalTag);
    // Written only when true; the reader treats an absent IsUniqueIdentifier as not unique.
    if (Unique) Def->SetUInt(Labels::IsUniqueIdentifier, 1);

    MDObjectPtr Entry = Batch->AddChild();
    if (!Entry) {
        Error("Unable to add entry in %s\n", Batch->FullName().c_str());
        return;
    }
    // The definition is reachable only through this entry. When the entry cannot be added, the
    // definition is dropped after the error.
    Entry->MakeReference(Def.GetPtr(), Labels::InstanceUID);
}

MDObjectPtr BuildMetadict(MDObjectList* Objects, PrimerPtr UsePrimer)
{
    MetaDictInfo Info(Objects, UsePrimer);
    Info.CollectMetadictItems();

    // When nothing was used, no root is made and the result is null.
    if (Info.UsedClasses.empty() && Info.UsedProperties.empty() && Info.UsedTypes.empty()) return MDObjectPtr();

    if (SchemeOption()) {
        Info.MetaDict = new MDObject(Labels::ExtensionScheme);
        if (Info.MetaDict) {
            // The scheme ID is the text of a fresh UUID. For the URI, a text of at least 38
            // characters loses its first and last characters, leaving 36. Shorter text is used
            // whole.
            std::string Text = UUID().GetString();
            Info.MetaDict->SetString(Labels::ExtensionSchemeID, Text);
            std::string Bare = Text.size() >= 38 ? Text.substr(1, 36) : Text;
            Info.MetaDict->SetString(Labels::SymbolSpaceURI, "urn:uuid:" + Bare);
            // This is the list that BuildClassDefinitions later fetches by the same name.
            Info.MetaDict->AddChild(std::string("MetaDefinitions"));
        }
    } else {
        Info.MetaDict = new MDObject(Labels::MetaDictionary);
    }
    if (!Info.MetaDict) return MDObjectPtr();

    // Classes are built before properties because AddPropertyToClass needs ClassDefs. Property
    // failures do not stop the build, but a failure in classes or types returns null.
    if (!Info.BuildClassDefinitions()) return MDObjectPtr();
    Info.BuildPropertyDefinitions();
    if (!Info.BuildTypeDefinitions()) return MDObjectPtr();

    return Info.MetaDict;
}

} // namespace vevido

// The TypeDefinition sets of a metadictionary build.
#include <map>

#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/dictionary/MetaDictBuilder.h"
#include "mxf/file/LibraryOptions.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/StringArray.h"

namespace vevido {

namespace {

// One type being written: its kind as given by GetTypeDefKind, the MDType it came from, and the
// TypeDefinition object built for it. The second pass in BuildTypeDefinitions works only from
// these entries.
struct TypeDefEntry {
    Int32 Kind;
    MDTypePtr Type;
    MDObjectPtr Definition;
};

// Keyed by the type's label (the key of UsedTypes). A base or member type found here by its UL
// therefore resolves to a definition built in this same call.
typedef std::map<UL, TypeDefEntry> TypeDefMap;

// These read bits of the process-wide LibraryOptions. FullOption turns a base, member or target
// that is not defined here into an error rather than a bare label. SchemeOption selects the
// extension-scheme form: the MetaDefinitions batch and references by MetaDefinitionIdentification.
bool FullOption() { return (LibraryOptions & OptionFullMetadict) != 0; }
bool SchemeOption() { return (LibraryOptions & OptionExtensionScheme) != 0; }

// Gives the label of the TypeDefinition subclass to instantiate for a kind, or null for a kind
// without one.
const UL* DefinitionClass(Int32 Kind)
{
    switch (Kind) {
    case TypeDefInteger: return &Labels::TypeDefinitionInteger;
    case TypeDefCharacter: return &Labels::TypeDefinitionCharacter;
    case TypeDefRename: return &Labels::TypeDefinitionRename;
    case TypeDefVariableArray: return &Labels::TypeDefinitionVariableArray;
    case TypeDefFixedArray: return &Labels::TypeDefinitionFixedArray;
    case TypeDefString: return &Labels::TypeDefinitionString;
    case TypeDefRecord: return &Labels::TypeDefinitionRecord;
    case TypeDefEnumeration: return &Labels::TypeDefinitionEnumeration;
    case TypeDefExtendibleEnumeration: return &Labels::TypeDefinitionExtendibleEnumeration;
    case TypeDefStrongObjectReference: return &Labels::TypeDefinitionStrongObjectReference;
    case TypeDefWeakObjectReference: return &Labels::TypeDefinitionWeakObjectReference;
    default: return nullptr;
    }
}

// A reference from a TypeDefinition to another definition of this
// metadictionary: by its label in the extension-scheme form, else by a new
// InstanceUID.
void MakeDefinitionReference(const MDObjectPtr& Source, const MDObjectPtr& Target)
{
    Source->MakeReference(Target.GetPtr(),
                          SchemeOption() ? Labels::MetaDefinitionIdentification : Labels::InstanceUID);
}

// Writes either the label or the reference into the property object.
void WriteTarget(const MDObjectPtr& Item, const UL* Label, const MDObjectPtr& Target)
{
    // If AddChild failed, Item is null and nothing is written. A Target wins over a Label. With
    // neither, the property is left empty.
    if (!Item) return;
    if (Target) {
        MakeDefinitionReference(Item, Target);
    } else if (Label) {
        // A bare label is stored as its 16 raw bytes and flagged as modified.
        Item->SetData(16, Label->GetValue());
        Item->SetModified(true);
    }
}

// Which messages the element rule gives.
enum ElementKind { RenameElement, MultipleElement, StringElement, EnumElement };

// Only the wording of the message depends on the ElementKind the caller passes;
// ReportUndefinedBase works the same way.
void ReportMissingBase(ElementKind Kind, const std::string& Type)
{
    switch (Kind) {
    case RenameElement: Error("Interpretation type %s has no known base type\n", Type.c_str()); break;
    case MultipleElement: Error("Multiple type %s has no known base type\n", Type.c_str()); break;
    case StringElement: Error("String type %s has no known base type\n", Type.c_str()); break;
    case EnumElement: Error("Enumeration type %s has no known base type\n", Type.c_str()); break;
    }
}

void ReportUndefinedBase(ElementKind Kind, const std::string& Type, const std::string& Base)
{
    switch (Kind) {
    case RenameElement:
        Error("Interpretation type %s is based on type %s, which is not defined in the current metadictionary or "
              "has no valid UL\n",
              Type.c_str(), Base.c_str());
        break;
    case MultipleElement:
        Error("Multiple type %s is of type %s, which is not defined in the current metadictionary or has no valid "
              "UL\n",
              Type.c_str(), Base.c_str());
        break;
    case StringElement:
        Error("String type %s is of type %s, which is not defined in the current metadictionary or has no valid "
              "UL\n",
              Type.c_str(), Base.c_str());
        break;
    case EnumElement:
        Error("Enumeration type %s is of type %s, which is not defined in the current metadictionary or has no "
              "valid UL\n",
              Type.c_str(), Base.c_str());
        break;
    }
}

// The element rule. Count, when given, is set as the element count once the
// base is settled. False when the rule stopped at a message.
bool ApplyElementRule(const TypeDefEntry& Entry, const TypeDefMap& Defined, const UL& Property,
                      ElementKind Messages, const UInt32* Count = nullptr)
{
    MDType* Type = Entry.Type.GetPtr();
    MDTypePtr Base = Type->GetBase();
    if (!Base) {
        ReportMissingBase(Messages, Type->Name());
        return false;
    }

    MDObjectPtr Target;
    const UL* Label = nullptr;
    // A base with no UL cannot be a key of Defined, so the lookup is made only when it has one.
    auto Found = Base->GetTypeUL() ? Defined.find(*Base->GetTypeUL()) : Defined.end();
    // There are three outcomes. A base defined in this build gets a reference to its definition. A
    // base that is undefined under FullOption, or that has no UL, gets an error and nothing is
    // written. Otherwise its UL is written as a bare label, e.g. a base from the built-in
    // dictionary that is not among UsedTypes.
    if (Found != Defined.end()) {
        Target = Found->second.Definition;
    } else if (FullOption() || !Base->GetTypeUL()) {
        // Without a label there is nothing to write either.
        ReportUndefinedBase(Messages, Type->Name(), Base->Name());
        return false;
    } else {
        Label = Base->GetTypeUL().GetPtr();
    }

    // ElementCount is set only after the base check passed, so a failed rule leaves the definition
    // without a count. Only fixed arrays pass a Count.
    if (Count) Entry.Definition->SetUInt(Labels::ElementCount, *Count);

    // True is returned even if AddChild yields null and so nothing gets written.
    WriteTarget(Entry.Definition->AddChild(Property), Label, Target);
    return true;
}

void BuildInteger(const TypeDefEntry& Entry)
{
    MDType* Type = Entry.Type.GetPtr();
    // Size is the byte size the MDType reports.
    Entry.Definition->SetUInt(Labels::Size, Type->GetSize());

    // Signed exactly when the type's traits print -1 back as -1.
    MDObjectPtr Probe(new MDObject(std::string("Unknown")));
    if (!Probe) return;
    MDTraitsPtr Traits;
    // With no UL, or no mapping for it, Traits stays null and the probe runs without traits.
    if (Type->GetTypeUL()) Traits = MDType::LookupTraitsMapping(*Type->GetTypeUL(), "");
    Probe->SetTraits(Traits);
    Probe->SetString("-1");
    // IsSigned is 1 only when the text read back is exactly "-1". Traits that cannot hold -1 give
    // some other text, or none, and are written as unsigned.
    Entry.Definition->SetUInt(Labels::IsSigned, Probe->GetString("", -1) == "-1" ? 1 : 0);
}

void BuildRecord(const TypeDefEntry& Entry, const TypeDefMap& Defined)
{
    MDType* Type = Entry.Type.GetPtr();
    MDObjectPtr MemberTypes = Entry.Definition->AddChild(Labels::MemberTypes);
    if (!MemberTypes) return;

    StringList Names;
    const StringList& Order = Type->GetChildOrder();
    const MDTypeList& Members = Type->GetChildList();
    // Names pair with members by position in GetChildOrder. If that list is shorter, the remaining
    // members get empty names.
    auto NameIt = Order.begin();
    for (auto MemberIt = Members.begin(); MemberIt != Members.end(); ++MemberIt) {
        std::string MemberName = NameIt != Order.end() ? *NameIt++ : std::string();
        MDType* Member = MemberIt->GetPtr();
        Names.push_back(MemberName);

        MDObjectPtr Target;
        const UL* Label = nullptr;
        // A null member, or one without a UL, is never looked up and falls into the error branch
        // below.
        auto Found = (Member && Member->GetTypeUL()) ? Defined.find(*Member->GetTypeUL()) : Defined.end();
        if (Found != Defined.end()) {
            Target = Found->second.Definition;
        } else if (FullOption() || !Member || !Member->GetTypeUL()) {
            Error("Compound type %s contains member %s, which is not defined in the current metadictionary or has "
                  "no valid UL\n",
                  Type->Name().c_str(), MemberName.c_str());
            // Returning here keeps the member types already added but never adds MemberNames for
            // this record.
            return;
        } else {
            Label = Member->GetTypeUL().GetPtr();
        }

        WriteTarget(MemberTypes->AddChild(), Label, Target);
    }

    // MemberNames is written only after every member resolved, in the same order as MemberTypes.
    MDObjectPtr MemberNames = Entry.Definition->AddChild(Labels::MemberNames);
    if (MemberNames) SetStringArray(MemberNames, Names);
}

void BuildEnumeration(const TypeDefEntry& Entry, const TypeDefMap& Defined)
{
    // The base is resolved first, using the enumeration messages. If that fails, neither values
    // nor names are written.
    if (!ApplyElementRule(Entry, Defined, Labels::ElementType, EnumElement)) return;

    MDObjectPtr Values = Entry.Definition->AddChild(Labels::ElementValues);
    if (!Values) return;

    StringList Names;
    for (const NamedValue& Value : Entry.Type->GetEnumValues()) {
        Names.push_back(Value.first);
        MDObjectPtr Item = Values->AddChild();
        // A missing value is written as 0. Values and names are appended in step, so index i of
        // each belongs to the same enumerator.
        if (Item) Item->SetInt64(Value.second ? Value.second->GetInt64() : 0);
    }

    MDObjectPtr ElementNames = Entry.Definition->AddChild(Labels::ElementNames);
    if (ElementNames) SetStringArray(ElementNames, Names);
}

void BuildReference(const TypeDefEntry& Entry, const std::map<UL, MDObjectPtr>& ClassDefs, bool Strong)
{
    MDType* Type = Entry.Type.GetPtr();
    // The target class is looked up by name in the class registry, then by its UL among the class
    // definitions of this build (ClassDefs).
    MDOTypePtr TargetClass = MDOType::Find(Type->EffectiveRefTargetName());

    MDObjectPtr Target;
    const UL* Label = nullptr;
    // A missing target class is reported but not fatal; the code goes on to the fall-back below.
    if (!TargetClass) {
        if (Strong)
            Error("StrongRef type %s has no known target type\n", Type->Name().c_str());
        else
            Error("WeakRef type %s has no target specified\n", Type->Name().c_str());
    } else {
        auto Found = TargetClass->GetTypeUL() ? ClassDefs.find(*TargetClass->GetTypeUL()) : ClassDefs.end();
        if (Found != ClassDefs.end()) {
            Target = Found->second;
        } else if (FullOption() || !TargetClass->GetTypeUL()) {
            if (Strong)
                Error("StrongRef type %s has target type %s, which is not defined in the current metadictionary or "
                      "has no valid UL\n",
                      Type->Name().c_str(), TargetClass->Name().c_str());
            else
                Error("WeakRef type %s has target type %s, which is not defined in the current metadictionary or "
                      "has no valid UL\n",
                      Type->Name().c_str(), TargetClass->Name().c_str());
        } else {
            Label = TargetClass->GetTypeUL().GetPtr();
        }
    }

    // If no target or label was settled (missing class, undefined under FullOption, or no UL), the
    // reference points at this build's InterchangeObject definition. If that is absent too,
    // nothing is written.
    if (!Target && !Label) {
        auto Fallback = ClassDefs.find(Labels::InterchangeObject);
        if (Fallback == ClassDefs.end()) {
            Error("InterchangeObject is not known - unable to build a fall-back reference target\n");
            return;
        }
        Target = Fallback->second;
    }

    WriteTarget(Entry.Definition->AddChild(Strong ? Labels::ReferencedType : Labels::WeakReferencedType), Label,
                Target);
}

} // namespace

// This runs in two passes. The first creates a definition for every supported used type. The
// second fills in the properties for each kind, because references between types need every
// definition to exist first. False is returned only when no batch object is available.
bool MetaDictInfo::BuildTypeDefinitions()
{
    MDObjectPtr Batch;
    // In extension-scheme form, the existing MetaDefinitions child is reused; otherwise a
    // TypeDefinitions child is added.
    if (SchemeOption())
        Batch = MetaDict->Child(std::string("MetaDefinitions"));
    else
        Batch = MetaDict->AddChild(Labels::TypeDefinitions);
    if (!Batch) return false;

    TypeDefMap Defined;
    for (auto& Used : UsedTypes) {
        MDType* Type = Used.second.GetPtr();
        Int32 Kind = GetTypeDefKind(Type);
        if (Kind == TypeDefUnsupported) continue;

        MDObjectPtr Def(new MDObject(*DefinitionClass(Kind)));
        // A type whose definition object is not a TypeDefinition is left out of Defined.
        // References to it then take the bare-label or error path.
        if (!Def->GetType() || !Def->GetType()->IsA(Labels::TypeDefinition)) {
            Error("Unable to build TypeDefinition object for type %s - skipping\n", Type->Name().c_str());
            continue;
        }

        SetLabelValue(Def, Labels::MetaDefinitionIdentification, Used.first);
        Def->SetString(Labels::MetaDefinitionName, Type->Name());
        Def->SetString(Labels::MetaDefinitionDescription, Type->GetDetail());

        MDObjectPtr Entry = Batch->AddChild();
        // The batch entry always refers to the definition by InstanceUID, whichever form is
        // selected.
        if (Entry) Entry->MakeReference(Def.GetPtr(), Labels::InstanceUID);

        Defined[Used.first] = TypeDefEntry{Kind, Used.second, Def};
    }

    // The per-type results of the second pass are not collected: true is returned even when some
    // rules stopped at a message.
    for (auto& Item : Defined) {
        const TypeDefEntry& Entry = Item.second;
        switch (Entry.Kind) {
        case TypeDefInteger: BuildInteger(Entry); break;
        case TypeDefCharacter: Entry.Definition->SetUInt(Labels::Size, Entry.Type->GetSize()); break;
        case TypeDefRename: ApplyElementRule(Entry, Defined, Labels::RenamedType, RenameElement); break;
        case TypeDefVariableArray:
            ApplyElementRule(Entry, Defined, Labels::VariableArrayElementType, MultipleElement);
            break;
        case TypeDefFixedArray: {
            // For a fixed array, the element count is the type's GetSize value.
            UInt32 Count = Entry.Type->GetSize();
            ApplyElementRule(Entry, Defined, Labels::FixedArrayElementType, MultipleElement, &Count);
            break;
        }
        case TypeDefString: ApplyElementRule(Entry, Defined, Labels::StringElementType, StringElement); break;
        case TypeDefRecord: BuildRecord(Entry, Defined); break;
        case TypeDefEnumeration: BuildEnumeration(Entry, Defined); break;
        case TypeDefStrongObjectReference: BuildReference(Entry, ClassDefs, true); break;
        case TypeDefWeakObjectReference: BuildReference(Entry, ClassDefs, false); break;
        default: break;
        }
    }

    return true;
}

} // namespace vevido

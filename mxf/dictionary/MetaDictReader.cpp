// Reading a file's metadictionary into type and class records.
#include "mxf/dictionary/MetaDictReader.h"

#include <cstring>

#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/StringArray.h"

namespace vevido {

namespace {

// The object a reference property points at, or null.
MDObjectPtr LinkOf(const MDObjectPtr& Source)
{
    // Follows the reference to its target; a null source or an unlinked reference gives null.
    if (!Source) return MDObjectPtr();
    return MDObjectPtr(Source->GetLink());
}

// The first 16 bytes of the definition's MetaDefinitionIdentification;
// false when it has fewer.
bool ReadIdentifier(const MDObjectPtr& Def, UInt8* Out)
{
    MDObjectPtr Ident = Def->Child(Labels::MetaDefinitionIdentification);
    if (!Ident) return false;
    // Uses the serialised value: a shorter value fails, and bytes past the first 16 are ignored.
    DataChunkPtr Bytes = Ident->WriteValue();
    if (!Bytes || Bytes->Size < 16) return false;
    std::memcpy(Out, Bytes->Data, 16);
    return true;
}

// The text by which other definitions refer to this one; empty without an
// identifier.
std::string IdentifierText(const MDObjectPtr& Def)
{
    if (!Def) return std::string();
    // This text is the key that records use to name each other (Base, RefTarget). An empty result
    // means no identifier.
    return Def->GetString(Labels::MetaDefinitionIdentification, "");
}

// How a definition names another one through a weak reference property:
// the target's identifier text when the reference is linked, else, when the
// property holds 16 bytes, those bytes as a label text (the form a builder
// writes for a definition the metadictionary does not hold); else empty.
// The value's own text would not do: a UUID-typed value prints in the UUID
// form, which reads back as a different label.
std::string ReferenceText(const MDObjectPtr& Def, const UL& Property)
{
    MDObjectPtr Item = Def->Child(Property);
    if (!Item) return std::string();
    MDObjectPtr Target = LinkOf(Item);
    if (Target) return IdentifierText(Target);
    if (Item->Value.Size == 16) return UL(Item->Value.Data).GetString();
    return std::string();
}

// The name a definition gives itself, or the fallback when it has none.
std::string DefinitionName(const MDObjectPtr& Def, const std::string& Fallback)
{
    MDObjectPtr Name = Def->Child(Labels::MetaDefinitionName);
    // Without a MetaDefinitionName child, the fallback, usually identifier text, becomes the name.
    return Name ? Name->GetString() : Fallback;
}

std::string DefinitionDetail(const MDObjectPtr& Def, const std::string& Name)
{
    MDObjectPtr Detail = Def->Child(Labels::MetaDefinitionDescription);
    // Without a description, the detail repeats the name, which may itself be a fallback.
    return Detail ? Detail->GetString() : Name;
}

std::string UUIDText(const UInt8* Bytes)
{
    return UUID(Bytes).GetString();
}

// The 16 bytes with their two 8-byte halves exchanged.
void SwapHalves(const UInt8* In, UInt8* Out)
{
    std::memcpy(Out, In + 8, 8);
    std::memcpy(Out + 8, In, 8);
}

UInt32 CountTypeRecords(const TypeRecordList& List)
{
    UInt32 Count = 0;
    // Counts each record plus all nested children. For example, an enumeration with 3 values
    // counts 4, and a record with 2 members counts 3.
    for (const TypeRecordPtr& Record : List) Count += 1 + CountTypeRecords(Record->Children);
    return Count;
}

// The definition's identifier into Out; for a definition without a valid
// one (What names its kind in the message), a random identifier, and true.
bool IdentifierOrRandom(const MDObjectPtr& Def, const char* What, UInt8* Out)
{
    // Returns true only when a random identifier replaced a missing or short one. Either way, Out
    // holds 16 usable bytes.
    if (ReadIdentifier(Def, Out)) return false;
    Error("No valid %s ID for %s at %s\n", What, Def->FullName().c_str(), Def->GetSourceLocation().c_str());
    UUID Random;
    std::memcpy(Out, Random.GetValue(), 16);
    return true;
}

// One property definition of a class.
ClassRecordPtr BuildPropertyRecord(const MDObjectPtr& Prop, bool Scheme)
{
    ClassRecordPtr Record(new ClassRecord);

    UInt8 Ident[16];
    IdentifierOrRandom(Prop, "Property", Ident);

    Record->Class = ClassKindItem;
    Record->MinSize = 0;
    Record->MaxSize = 0;
    Record->Name = DefinitionName(Prop, UUIDText(Ident));
    Record->Detail = DefinitionDetail(Prop, Record->Name);

    MDObjectPtr Optional = Prop->Child(Labels::IsOptional);
    // Required only when IsOptional is present and zero; a missing flag counts as optional.
    Record->Usage = (Optional && Optional->GetInt() == 0) ? USE_REQUIRED : USE_OPTIONAL;

    MDObjectPtr Type = Prop->Child(Labels::PropertyType);
    // The type is kept as label text and resolved when the class records are loaded.
    Record->Base = Type ? Type->GetString() : std::string();

    Record->UL = new UL(Ident);
    // Scheme definitions carry no local tag, so Tag is 0. Otherwise a missing tag also gives 0.
    Record->Tag = Scheme ? 0 : static_cast<Int32>(Prop->GetUInt(Labels::LocalIdentification, 0));

    MDObjectPtr Unique = Prop->Child(Labels::IsUniqueIdentifier);
    // IsUniqueIdentifier with a nonzero value maps back to TYPEREFTARGET, mirroring
    // BuildPropertyDefinition.
    Record->RefType = (Unique && Unique->GetInt() != 0) ? TYPEREFTARGET : TYPEREFUNDEFINED;
    Record->ExtendSubs = true;
    return Record;
}

// One class definition with its properties.
ClassRecordPtr BuildClassRecord(const MDObjectPtr& Class, bool Scheme)
{
    ClassRecordPtr Record(new ClassRecord);

    UInt8 Ident[16];
    IdentifierOrRandom(Class, "Class", Ident);

    Record->Class = ClassKindSet;
    Record->Usage = USE_OPTIONAL;
    MDObjectPtr NameItem = Class->Child(Labels::MetaDefinitionName);
    Record->Name = NameItem ? NameItem->GetString() : UUIDText(Ident);
    Record->Detail = DefinitionDetail(Class, Record->Name);

    MDObjectPtr ParentItem = Class->Child(Labels::ParentClass);
    MDObjectPtr Parent = LinkOf(ParentItem);
    if (!Parent && ParentItem && ParentItem->Value.Size == 16) {
        // A parent this metadictionary does not describe, named by its label.
        Record->Base = UL(ParentItem->Value.Data).GetString();
    } else if (Parent) {
        // A class that names itself as parent is treated as a root: Base stays empty and only a
        // debug message is logged.
        if (Parent.GetPtr() == Class.GetPtr()) {
            Debug("Found a self referenced ClassDef for class %s\n",
                  NameItem ? Record->Name.c_str() : "unnamed class");
        } else {
            Record->Base = IdentifierText(Parent);
            if (Record->Base.empty()) {
                // The parent's own record must take the same identifier.
                Record->Base = UUID().GetString();
                Parent->SetString(Labels::MetaDefinitionIdentification, Record->Base);
            }
        }
    } else {
        Error("No parent class specified for %s of %s at %s\n", Class->FullName().c_str(),
              NameItem ? Record->Name.c_str() : "unnamed class", Class->GetSourceLocation().c_str());
    }

    // Children are coded with 2-byte local tags and 2-byte lengths.
    Record->MinSize = KEYFORMAT_2;
    // For a set record, MinSize and MaxSize carry the key and length formats of its children, not
    // sizes.
    Record->MaxSize = LENFORMAT_2;
    Record->UL = new UL(Ident);
    Record->RefType = TYPEREFUNDEFINED;
    Record->ExtendSubs = true;

    MDObjectPtr Properties = Class->Child(Labels::Properties);
    if (Properties) {
        // Each entry is a strong reference to a property definition. Unresolved entries are
        // reported and skipped, and the class is still built.
        for (MDObjectULPair& Entry : *Properties) {
            MDObjectPtr Prop = LinkOf(Entry.second);
            if (!Prop) {
                Error("Missing target for class definition strong reference at 0x%s\n",
                      Int64toHexString(Entry.second->GetLocation(), 8).c_str());
                continue;
            }
            Record->Children.push_back(BuildPropertyRecord(Prop, Scheme));
        }
    }
    return Record;
}

// The definitions list of the set: "MetaDefinitions" for a scheme, else the
// child of that label.
MDObjectPtr DefinitionsList(const MDObjectPtr& Dictionary, bool Scheme, const UL& Plain)
{
    // In scheme form, every kind of definition shares one list, so callers filter each target by
    // class.
    if (Scheme) return Dictionary->Child(std::string("MetaDefinitions"));
    return Dictionary->Child(Plain);
}

// ---- One builder per kind of type definition ----------------------------------
// Each fills the record, whose identification, name and detail are set.

// An interpretation of a base named by text, for a definition whose own base
// could not be read.
void FallBackTo(TypeRecord& Record, const char* Base)
{
    // Only Class and Base are replaced; Size, ArrayClass and children keep what they held.
    Record.Class = TypeKindInterpretation;
    Record.Base = Base;
}

void BuildBasic(const MDObjectPtr& TypeDef, TypeRecord& Record, Int32 DefaultSize)
{
    Record.Class = TypeKindBasic;
    // Basic types are marked with Endian true. Without a Size child, integers default to 1 byte
    // and characters to 2.
    Record.Endian = true;
    MDObjectPtr Size = TypeDef->Child(Labels::Size);
    Record.Size = Size ? Size->GetInt() : DefaultSize;
}

void BuildInteger(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    BuildBasic(TypeDef, Record, 1);
}

void BuildCharacter(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    BuildBasic(TypeDef, Record, 2);
}

void BuildStrongReference(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    Record.Class = TypeKindInterpretation;
    Record.Base = Labels::StrongRef.GetString();
    Record.RefType = TYPEREFSTRONG;
    // An unresolved target is reported and defaults to InterchangeObject, and the reference kind
    // stays strong.
    MDObjectPtr Target = LinkOf(TypeDef->Child(Labels::ReferencedType));
    if (Target) {
        Record.RefTarget = IdentifierText(Target);
    } else {
        Error("TypeDefinition for Strong Object Reference \"%s\" has no valid base ReferencedType\n",
              Record.Name.c_str());
        Record.RefTarget = Labels::InterchangeObject.GetString();
    }
}

void BuildWeakReference(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    Record.Class = TypeKindInterpretation;
    Record.Base = Labels::WeakRef.GetString();
    // A linked target gives a weak reference to that definition. Without one, the reference
    // becomes global with no RefTarget.
    MDObjectPtr Target = LinkOf(TypeDef->Child(Labels::WeakReferencedType));
    if (Target) {
        Record.RefType = TYPEREFWEAK;
        Record.RefTarget = IdentifierText(Target);
    } else {
        Record.RefType = TYPEREFGLOBAL;
    }
}

void BuildFixedArray(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    Record.Class = TypeKindMultiple;
    Record.ArrayClass = ARRAYEXPLICIT;
    // Unlike the other arrays, there is no fallback for an empty element type. Size takes
    // ElementCount, which is 0 when missing.
    Record.Base = ReferenceText(TypeDef, Labels::FixedArrayElementType);
    Record.Size = static_cast<Int32>(TypeDef->GetUInt(Labels::ElementCount, 0));
}

// A multiple of the element type the property names; without one, What
// names the definition in the message and Fallback becomes the base.
void BuildMultiple(const MDObjectPtr& TypeDef, TypeRecord& Record, const UL& ElementProperty, Int32 ArrayClass,
                   const char* What, const char* Fallback)
{
    // Without an element type, the record becomes an interpretation of Fallback instead of a
    // multiple.
    std::string Element = ReferenceText(TypeDef, ElementProperty);
    if (Element.empty()) {
        Error("TypeDefinition for %s \"%s\" has no valid base type\n", What, Record.Name.c_str());
        FallBackTo(Record, Fallback);
        return;
    }
    Record.Class = TypeKindMultiple;
    Record.ArrayClass = ArrayClass;
    Record.Base = Element;
}

void BuildVariableArray(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    // Variable arrays and sets both become explicit arrays and differ only in the property that
    // names their element.
    BuildMultiple(TypeDef, Record, Labels::VariableArrayElementType, ARRAYEXPLICIT, "Variable Array", "UnknownType");
}

void BuildSet(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    BuildMultiple(TypeDef, Record, Labels::SetElementType, ARRAYEXPLICIT, "Set", "UnknownType");
}

// A string without an element type falls back to an interpretation of UTF16.
void BuildString(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    BuildMultiple(TypeDef, Record, Labels::StringElementType, ARRAYSTRING, "String", "UTF16");
}

void BuildRename(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    Record.Class = TypeKindInterpretation;
    // The renamed type may be empty, and no error is reported for that.
    Record.Base = ReferenceText(TypeDef, Labels::RenamedType);
}

void BuildStream(const MDObjectPtr&, TypeRecord& Record)
{
    // A stream is described as an interpretation of RAW, with no size.
    Record.Class = TypeKindInterpretation;
    Record.Base = "RAW";
}

// The members of a record type, named in order by the names list; a member
// without a usable definition is reported and left out.
void AddRecordMembers(const MDObjectPtr& TypeDef, const MDObjectPtr& Types, const StringList& Names,
                      TypeRecord& Record)
{
    // Names advance in step with entries, so a skipped member still uses up its name.
    // BuildRecordType has checked that the counts are equal, which keeps NameIt in range.
    auto NameIt = Names.begin();
    for (MDObjectULPair& Entry : *Types) {
        const std::string& MemberName = *NameIt++;
        MDObjectPtr Member = LinkOf(Entry.second);
        if (!Member) {
            Error("%s has sub-item %s which does not reference a valid definition\n", TypeDef->FullName().c_str(),
                  MemberName.c_str());
            continue;
        }
        TypeRecordPtr MemberRecord = BuildMemberRecord(Member);
        // The member's base is the referenced definition's identifier; an empty base is reported
        // and replaced by UnknownType.
        MemberRecord->Name = MemberName;
        MemberRecord->Detail = MemberName;
        if (MemberRecord->Base.empty()) {
            Error("TypeDefinition for record item \"%s\" has no valid base type\n", MemberName.c_str());
            MemberRecord->Base = "UnknownType";
        }
        Record.Children.push_back(MemberRecord);
    }
}

void BuildRecordType(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    Record.Class = TypeKindCompound;
    MDObjectPtr Types = TypeDef->Child(Labels::MemberTypes);
    if (!Types) {
        Error("TypeDefinition for Record \"%s\" has no list of member types\n", Record.Name.c_str());
        FallBackTo(Record, "UnknownType");
        return;
    }
    StringList Names = SplitStringArray(TypeDef->Child(Labels::MemberNames));
    // A count mismatch leaves the whole record as an interpretation of UnknownType, with no
    // members.
    if (Names.size() != Types->size()) {
        Error("Mismatch of MemberTypes and MemberNames counts: Types = %d, Names = %d\n",
              static_cast<int>(Types->size()), static_cast<int>(Names.size()));
        FallBackTo(Record, "UnknownType");
        return;
    }
    AddRecordMembers(TypeDef, Types, Names, Record);
}

// The values of an enumeration, named in order by the names list.
void AddEnumerationValues(const MDObjectPtr& Values, const StringList& Names, TypeRecord& Record)
{
    auto NameIt = Names.begin();
    for (MDObjectULPair& Entry : *Values) {
        TypeRecordPtr Value(new TypeRecord);
        Value->Class = TypeKindMember;
        // Each value record gets a fresh random label, so its label differs on every load.
        Value->UL = new UL(UUIDPtr(new UUID));
        Value->Name = *NameIt++;
        Value->Detail = Value->Name;
        // The value is kept as the text form of the element value.
        Value->Value = Entry.second->GetString();
        Record.Children.push_back(Value);
    }
}

void BuildEnumeration(const MDObjectPtr& TypeDef, TypeRecord& Record)
{
    Record.Class = TypeKindEnumeration;
    std::string Element = ReferenceText(TypeDef, Labels::ElementType);
    MDObjectPtr Values = TypeDef->Child(Labels::ElementValues);
    // The base is checked before the values. With no base, the record falls back to UnknownType.
    // With no values, or with mismatched names, it stays an enumeration, with an empty base in the
    // first case and no values in either.
    if (Element.empty()) {
        Error("TypeDefinition for Enumaration \"%s\" has no valid base type\n", Record.Name.c_str());
        FallBackTo(Record, "UnknownType");
        return;
    }
    if (!Values) {
        Error("TypeDefinition for Enumaration \"%s\" has no list of element values\n", Record.Name.c_str());
        return;
    }
    Record.Base = Element;
    StringList Names = SplitStringArray(TypeDef->Child(Labels::ElementNames));
    if (Names.size() != Values->size()) {
        Error("Mismatch of ElementValues and ElementNames in enumerated type %s counts: Values = %d, "
              "Names = %d\n",
              Record.Name.c_str(), static_cast<int>(Values->size()), static_cast<int>(Names.size()));
        return;
    }
    AddEnumerationValues(Values, Names, Record);
}

// The builder of each kind of type definition, tested in this order.
struct TypeDefinitionKind {
    const UL* Class;
    void (*Build)(const MDObjectPtr& TypeDef, TypeRecord& Record);
};

// Tested in order, and the first class a definition IsA wins. Kinds not listed here are skipped by
// BuildTypeRecord.
const TypeDefinitionKind TypeDefinitionKinds[] = {
    {&Labels::TypeDefinitionInteger, BuildInteger},
    {&Labels::TypeDefinitionCharacter, BuildCharacter},
    {&Labels::TypeDefinitionStrongObjectReference, BuildStrongReference},
    {&Labels::TypeDefinitionWeakObjectReference, BuildWeakReference},
    {&Labels::TypeDefinitionFixedArray, BuildFixedArray},
    {&Labels::TypeDefinitionVariableArray, BuildVariableArray},
    {&Labels::TypeDefinitionSet, BuildSet},
    {&Labels::TypeDefinitionString, BuildString},
    {&Labels::TypeDefinitionRename, BuildRename},
    {&Labels::TypeDefinitionStream, BuildStream},
    {&Labels::TypeDefinitionRecord, BuildRecordType},
    {&Labels::TypeDefinitionEnumeration, BuildEnumeration},
};

} // namespace

TypeRecordPtr BuildMemberRecord(MDObjectPtr MemberDef)
{
    TypeRecordPtr Record(new TypeRecord);
    Record->Class = TypeKindMember;
    // Member records get random labels and take their base from the referenced definition's
    // identifier.
    Record->UL = new UL(UUIDPtr(new UUID));
    Record->Base = IdentifierText(MemberDef);
    return Record;
}

TypeRecordPtr BuildTypeRecord(MDObjectPtr TypeDef)
{
    // A null definition gives a null record, with no message.
    if (!TypeDef) return TypeRecordPtr();

    UInt8 Ident[16];
    bool Random = IdentifierOrRandom(TypeDef, "Type", Ident);

    UInt8 Swapped[16];
    // The half-swapped bytes supply the fallback name. They become the record's UL only when the
    // identifier was random; otherwise the definition's own bytes are kept.
    SwapHalves(Ident, Swapped);

    TypeRecordPtr Record(new TypeRecord);
    Record->Name = DefinitionName(TypeDef, UUIDText(Swapped));
    Record->Detail = DefinitionDetail(TypeDef, Record->Name);
    Record->UL = new UL(Random ? Swapped : Ident);

    for (const TypeDefinitionKind& Kind : TypeDefinitionKinds) {
        if (!TypeDef->IsA(*Kind.Class)) continue;
        Kind.Build(TypeDef, *Record);
        return Record;
    }
    // A definition of an unlisted kind returns null, and LoadMetadict skips it without counting
    // it.
    Debug("Skipping %s\n", Record->Name.c_str());
    return TypeRecordPtr();
}

bool LoadMetadict(MDObjectPtr Dictionary, SymbolSpacePtr Space)
{
    // This overload starts a fresh budget of MaxMetadictDefinitions. The other overload lets
    // callers share one budget across several dictionaries.
    UInt32 Budget = MaxMetadictDefinitions;
    return LoadMetadict(Dictionary, Space, Budget);
}

bool LoadMetadict(MDObjectPtr Dictionary, SymbolSpacePtr Space, UInt32& Budget)
{
    if (!Dictionary) return false;

    // The root's class decides the form: one shared MetaDefinitions list, or separate named lists.
    bool Scheme = Dictionary->IsA(Labels::ExtensionScheme);

    // Both lists are built before anything is loaded, so that a set past the
    // definition cap leaves the dictionary untouched.
    bool TypesFound = false;
    TypeRecordList Types;
    UInt64 Count = 0;
    bool OverCap = false;

    MDObjectPtr TypeList = DefinitionsList(Dictionary, Scheme, Labels::TypeDefinitions);
    if (!TypeList) {
        Error("Unable to load types from %s at %s, no TypeDefinitions list found\n", Dictionary->FullName().c_str(),
              Dictionary->GetSourceLocation().c_str());
    } else {
        TypesFound = true;
        for (MDObjectULPair& Entry : *TypeList) {
            MDObjectPtr Target = LinkOf(Entry.second);
            if (!Target) {
                Error("Missing target for type definition strong reference at 0x%s\n",
                      Int64toHexString(Entry.second->GetLocation(), 8).c_str());
                continue;
            }
            // A scheme's shared list also holds class definitions, and these are skipped here.
            if (Scheme && !Target->IsA(Labels::TypeDefinition)) continue;
            TypeRecordPtr Record = BuildTypeRecord(Target);
            if (!Record) continue;
            // Nested records count too; for example, a record type with 2 members adds 3. Going
            // past the budget stops the scan before that record is kept.
            Count += 1 + CountTypeRecords(Record->Children);
            if (Count > Budget) {
                OverCap = true;
                break;
            }
            Types.push_back(Record);
        }
    }

    bool ClassesFound = false;
    ClassRecordList Classes;
    MDObjectPtr ClassList = DefinitionsList(Dictionary, Scheme, Labels::ClassDefinitions);
    if (!ClassList) {
        Error("Unable to load classes from %s at %s, no ClassDefinitions list found\n",
              Dictionary->FullName().c_str(), Dictionary->GetSourceLocation().c_str());
    } else if (!OverCap) {
        ClassesFound = true;
        for (MDObjectULPair& Entry : *ClassList) {
            MDObjectPtr Target = LinkOf(Entry.second);
            if (!Target) {
                Error("Missing target for class definition strong reference at 0x%s\n",
                      Int64toHexString(Entry.second->GetLocation(), 8).c_str());
                continue;
            }
            if (Scheme && !Target->IsA(Labels::ClassDefinition)) continue;
            ClassRecordPtr Record = BuildClassRecord(Target, Scheme);
            // The class is counted through CountClassRecords on a one-element list, against the
            // same running total as the types.
            Count += CountClassRecords(ClassRecordList(1, Record));
            if (Count > Budget) {
                OverCap = true;
                break;
            }
            Classes.push_back(Record);
        }
    }

    if (OverCap) {
        Error("Metadictionary %s at %s defines more than %u types, classes and properties - not loaded\n",
              Dictionary->FullName().c_str(), Dictionary->GetSourceLocation().c_str(),
              static_cast<unsigned>(Budget));
        return false;
    }
    // Reached only when Count is within Budget, so the subtraction cannot wrap; the caller's
    // budget shrinks by what was loaded.
    Budget -= static_cast<UInt32>(Count);

    bool TypesOK = false;
    // Each loader runs only when its list was found. A missing list makes the result false even
    // though the other list is still loaded.
    if (TypesFound) TypesOK = LoadTypes(Types, Space) == 0;

    bool ClassesOK = false;
    if (ClassesFound) ClassesOK = LoadClasses(Classes, Space) == 0;

    return TypesOK && ClassesOK;
}

SymbolSpacePtr MetadictSymbolSpace(const std::string& Name)
{
    // A free, non-empty name is used as it is. Otherwise random label texts are tried until one is
    // unused, and the debug note appears only when a name was given.
    if (!Name.empty() && !SymbolSpace::FindSymbolSpace(Name)) return SymbolSpacePtr(new SymbolSpace(Name));

    std::string Fresh;
    do {
        Fresh = RandomUL()->GetString();
    } while (SymbolSpace::FindSymbolSpace(Fresh));
    if (!Name.empty())
        Debug("Symbol space \"%s\" named by a metadictionary is already in use - loading into \"%s\"\n", Name.c_str(),
              Fresh.c_str());
    return SymbolSpacePtr(new SymbolSpace(Fresh));
}

} // namespace vevido

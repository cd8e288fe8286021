// Loading type records into value types and labels, in as many passes as
// the records' bases need.
#include <vector>

#include "core/Helpers.h"
#include "core/Label.h"
#include "core/Messages.h"
#include "mxf/objects/Bootstrap.h"
#include "mxf/objects/DictRecords.h"
#include "mxf/objects/MDTraits.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {

namespace {

// A base named by its type name in the default space, or by label text.
MDTypePtr ResolveBase(const std::string& Base)
{
    // The type name is tried first, in the default space only; the text is parsed as a label only
    // when no type has that name.
    MDTypePtr Type = MDType::Find(Base, DefaultSymbolSpace, false);
    if (Type) return Type;
    ULPtr BaseUL = StringToUL(Base);
    if (BaseUL) Type = MDType::Find(*BaseUL);
    return Type;
}

// Traits and symbol of a type this record has just made. A made-up label
// cannot carry a mapping, so only the name is asked then.
void GiveTraitsAndSymbol(const MDTypePtr& Type, const TypeRecordPtr& Record, bool MadeUpLabel,
                         const std::string& DefaultTraitsName)
{
    // A mapping by label wins; the mapping by name, with DefaultTraitsName as fallback, is asked
    // only when the label has none.
    MDTraitsPtr Traits;
    if (!MadeUpLabel) Traits = MDType::LookupTraitsMapping(*Record->UL, std::string());
    if (!Traits) Traits = MDType::LookupTraitsMapping(Record->Name, DefaultTraitsName);
    if (Traits) Type->SetTraits(Traits);

    // The symbol is added even when no traits were found.
    Record->SymSpace->AddSymbol(Record->Name, Record->UL);
}

void ApplyReferences(const MDTypePtr& Type, const TypeRecordPtr& Record)
{
    // TYPEREFUNDEFINED leaves the type's reference kind as it was, so a redefinition without one
    // does not clear it; a nested reference is stored as strong with the reference flag set.
    if (Record->RefType != TYPEREFUNDEFINED) {
        if (Record->RefType == TYPEREFNESTED) {
            Type->SetRefType(TYPEREFSTRONG);
            Type->SetRefFlag(true);
        } else {
            Type->SetRefType(static_cast<RefKind>(Record->RefType));
        }
    }
    // An empty target likewise keeps any target already set.
    if (!Record->RefTarget.empty()) Type->SetRefTargetName(Record->RefTarget);
}

void LoadLabel(const TypeRecordPtr& Record)
{
    // The record's value becomes the label's mask when it parses as hexadecimal bytes; otherwise
    // the label is inserted without one.
    UInt8 Mask[16] = {};
    const UInt8* UseMask = nullptr;
    if (!Record->Value.empty()) {
        const char* Cursor = Record->Value.c_str();
        if (ParseHexBytes(Cursor, 16, Mask) > 0) UseMask = Mask;
    }

    if (Label::Insert(Record->Name, Record->Detail, Record->UL, UseMask)) {
        Record->SymSpace->AddSymbol(Record->Name, Record->UL);
        return;
    }

    // A failed insert is reported only when the UL belongs to a label of another name; the same
    // name again passes silently, and no symbol is added.
    LabelPtr Existing = Label::Find(Record->UL);
    if (Existing && Existing->GetName() != Record->Name)
        Warning("Label with UL %s already exists with name %s \n", Record->UL->GetString().c_str(),
                Record->Name.c_str());
}

// Whether LoadCompound is finished with the record or it must be retried in a later pass.
enum CompoundOutcome { COMPOUND_DONE, COMPOUND_SET_ASIDE };

CompoundOutcome LoadCompound(const TypeRecordPtr& Record, MDTypePtr Existing)
{
    // Phase 1: a type for every member.
    std::vector<MDTypePtr> MemberTypes;
    for (const TypeRecordPtr& Member : Record->Children) {
        MDTypePtr MemberBase = ResolveBase(Member->Base);
        if (!MemberBase) {
            Debug("Compound item \"%s\" in \"%s\" is based on (as yet) undefined base \"%s\"\n",
                  Member->Name.c_str(), Record->Name.c_str(), Member->Base.c_str());
            return COMPOUND_SET_ASIDE;
        }

        if (!Existing) {
            // A member without a label gets a random one; each member becomes an interpretation of
            // its base, named after the member.
            ULPtr MemberUL = Member->UL ? Member->UL : RandomUL();
            MemberTypes.push_back(
                MDType::AddInterpretation(Member->Name, Member->Name, MemberBase, MemberUL, Member->Size));
            continue;
        }

        // A redefinition: the existing member of that name, or of that label,
        // decides.
        MDTypePtr Decided;
        // For an existing compound each member is looked up among its present members: a name
        // match is used, with an error when the labels differ, while a label match under another
        // name ends the record with an error.
        for (const MDTypeMap::value_type& Present : *Existing) {
            const ULPtr& PresentUL = Present.second->GetTypeUL();
            if (Present.first == Member->Name) {
                if (Member->UL && PresentUL && !PresentUL->Matches(*Member->UL))
                    Error("Member %s of %s has UL %s in new dictionary, but already found member with that name "
                          "and UL %s\n",
                          Member->Name.c_str(), Record->Name.c_str(), Member->UL->GetString().c_str(),
                          PresentUL->GetString().c_str());
                Decided = Present.second;
                break;
            }
            if (Member->UL && PresentUL && PresentUL->Matches(*Member->UL)) {
                Error("Member %s of %s has UL %s in new dictionary, but already found member with that UL named "
                      "%s\n",
                      Member->Name.c_str(), Record->Name.c_str(), Member->UL->GetString().c_str(),
                      Present.second->Name().c_str());
                return COMPOUND_DONE;
            }
        }
        // A member matching neither name nor label ends the record here, with no message and
        // before SetBaseline.
        if (!Decided) return COMPOUND_DONE;
        MemberTypes.push_back(Decided);
    }

    // Phase 2: the compound itself.
    MDTypePtr Compound = Existing;
    if (!Compound) {
        Compound = MDType::AddCompound(Record->Name, Record->Detail, Record->UL);
        GiveTraitsAndSymbol(Compound, Record, false, "Default-Compound");
    }
    // Unlike the members, the baseline flag is updated on a redefinition too.
    Compound->SetBaseline(Record->IsBaseline);

    // Phase 3: the members. A redefinition never adds any.
    std::vector<MDTypePtr>::const_iterator MemberType = MemberTypes.begin();
    // MemberTypes holds one entry per child, in order, since phase 1 either pushed one for each
    // child or returned, so the iterator moves in step with this loop.
    for (const TypeRecordPtr& Member : Record->Children) {
        const MDTypePtr& Type = *MemberType++;
        if (Existing) {
            Debug("Skipping redefinition of sub-item %s of %s\n", Member->Name.c_str(), Record->Name.c_str());
            continue;
        }

        // Within a new compound the first member with a given name or label is kept; later ones
        // are reported and skipped.
        bool Skip = false;
        for (const MDTypeMap::value_type& Present : *Compound) {
            if (Present.first == Member->Name) {
                Error("Tried to define two sub-items called \"%s\" in type %s\n", Member->Name.c_str(),
                      Record->Name.c_str());
                Skip = true;
                break;
            }
            const ULPtr& PresentUL = Present.second->GetTypeUL();
            if (Member->UL && PresentUL && *PresentUL == *Member->UL) {
                Error("Tried to define two sub-items with UL \"%s\" in type %s\n", Member->UL->GetString().c_str(),
                      Record->Name.c_str());
                Skip = true;
                break;
            }
        }
        if (!Skip) Compound->AddMember(Member->Name, Type);
    }
    return COMPOUND_DONE;
}

} // namespace

int LoadTypes(TypeRecordList& TypesData, SymbolSpacePtr Space)
{
    // The internal dictionary is loaded first so records can use its types as bases and Find sees
    // them.
    if (!InternalDictionaryLoaded()) LoadInternalDictionary();

    TypeRecordList Unresolved;
    for (const TypeRecordPtr& Record : TypesData) {
        if (!Record->SymSpace) Record->SymSpace = Space;
        bool MadeUpLabel = false;
        // A random label lets every record be found by UL; in this pass GiveTraitsAndSymbol then
        // skips the mapping by label.
        if (!Record->UL) {
            Record->UL = RandomUL();
            MadeUpLabel = true;
        }

        // A type already holding this label is updated in place rather than created, even under
        // another name.
        MDTypePtr Existing = MDType::Find(*Record->UL);
        if (Existing && !Record->Name.empty() && Existing->Name() != Record->Name)
            Warning("%s is assigned to type %s - the dictionary entry named %s has the same identifier so simply "
                    "updates parts of the definition\n",
                    Record->UL->GetString().c_str(), Existing->Name().c_str(), Record->Name.c_str());

        switch (Record->Class) {
        case TypeKindBasic: {
            MDTypePtr Type = Existing;
            if (!Type) {
                Type = MDType::AddBasic(Record->Name, Record->Detail, Record->UL, Record->Size);
                GiveTraitsAndSymbol(Type, Record, MadeUpLabel, "Default-Basic");
            }
            // A record can set the endian flag but never clears it.
            if (Record->Endian) Type->SetEndian(true);
            Type->SetBaseline(Record->IsBaseline);
            if (Record->ArrayClass == ARRAYSTRING) Type->SetCharacter(true);
            ApplyReferences(Type, Record);
            break;
        }

        case TypeKindInterpretation: {
            MDTypePtr Base = ResolveBase(Record->Base);
            if (!Base) {
                Debug("Interpretation \"%s\" is based on (as yet) undefined base \"%s\"\n", Record->Name.c_str(),
                      Record->Base.c_str());
                Unresolved.push_back(Record);
                break;
            }
            MDTypePtr Type = Existing;
            if (!Type) {
                Type = MDType::AddInterpretation(Record->Name, Record->Detail, Base, Record->UL, Record->Size);
                GiveTraitsAndSymbol(Type, Record, MadeUpLabel, std::string());
            }
            if (Record->ArrayClass == ARRAYSTRING) Type->SetCharacter(true);
            Type->SetBaseline(Record->IsBaseline);
            ApplyReferences(Type, Record);
            break;
        }

        case TypeKindMultiple: {
            MDTypePtr Base = ResolveBase(Record->Base);
            if (!Base) {
                Debug("Multiple \"%s\" is based on (as yet) undefined base \"%s\"\n", Record->Name.c_str(),
                      Record->Base.c_str());
                Unresolved.push_back(Record);
                break;
            }
            MDTypePtr Type = Existing;
            if (!Type) {
                Type = MDType::AddArray(Record->Name, Record->Detail, Base, Record->UL, Record->Size);
                GiveTraitsAndSymbol(Type, Record, MadeUpLabel, "Default-Array");
            }
            // An array class of 0 leaves the type's class as it was.
            if (Record->ArrayClass != 0) Type->SetArrayClass(static_cast<MDArrayClass>(Record->ArrayClass));
            Type->SetBaseline(Record->IsBaseline);
            ApplyReferences(Type, Record);
            break;
        }

        case TypeKindCompound:
            if (LoadCompound(Record, Existing) == COMPOUND_SET_ASIDE) Unresolved.push_back(Record);
            break;

        case TypeKindEnumeration: {
            MDTypePtr Base = ResolveBase(Record->Base);
            if (!Base) {
                Debug("Enumeration \"%s\" is based on (as yet) undefined base \"%s\"\n", Record->Name.c_str(),
                      Record->Base.c_str());
                Unresolved.push_back(Record);
                break;
            }
            MDTypePtr Type = Existing;
            if (!Type) {
                Type = MDType::AddEnum(Record->Name, Record->Detail, Base, Record->UL);
                // A type AddEnum cannot build gets no traits, symbol or values.
                if (!Type) {
                    Error("Failed to build enumerated type %s\n", Record->Name.c_str());
                    break;
                }
                GiveTraitsAndSymbol(Type, Record, MadeUpLabel, "Default-Enum");
            }
            Type->SetBaseline(Record->IsBaseline);
            // Values are added on redefinitions too.
            for (const TypeRecordPtr& Value : Record->Children) Type->AddEnumValue(Value->Name, Value->Value);
            break;
        }

        case TypeKindLabel:
            LoadLabel(Record);
            break;

        default:  // members out of place and unknown kinds
            break;
        }
    }

    // Set-aside records are retried in another pass, so a base defined later in the list than the
    // type using it still resolves.
    if (Unresolved.empty()) return 0;

    // A pass that sets aside every record it was given made no progress, so the load stops with
    // -1; otherwise the retry gets a shorter list and the recursion ends. For example, 5 records
    // with 2 set aside retry those 2, and if both fail again, 2 equals 2 and the load fails. Each
    // retried record already had its space filled in by this pass, so the space passed to the
    // retry applies to none of them.
    if (Unresolved.size() == TypesData.size()) {
        Error("Undefined base type or circular reference in types definitions (first unresolvable = %s)\n",
              Unresolved.front()->Name.c_str());
        for (const TypeRecordPtr& Record : Unresolved) Debug("Unresolved Type: %s\n", Record->Name.c_str());
        return -1;
    }

    // The retry reports what it cannot resolve; its failure is this load's.
    return LoadTypes(Unresolved, DefaultSymbolSpace);
}

} // namespace vevido

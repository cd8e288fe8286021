// Records built from RXI register entries: types, labels, elements and
// groups with their key codings.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/dictionary/RXIDictionary.h"
#include "mxf/dictionary/XMLDictionary.h"

namespace vevido {

namespace {

// An empty text gives a null label, so callers can tell an entry with no URN from one with a
// label. Any other text is given to StringToUL, and callers still test the result for null.
ULPtr ReadLabel(const std::string& Text)
{
    if (Text.empty()) return ULPtr();
    return StringToUL(Text);
}

// Checks all 16 bytes. BuildRXIType uses it so that a record member whose label is all zero bytes
// gets a random label instead.
bool AllZero(const UL& Label)
{
    const UInt8* Bytes = Label.GetValue();
    for (int i = 0; i < 16; ++i)
        if (Bytes[i]) return false;
    return true;
}

// The reference kind named by a qualifier; Other for any other text.
Int32 QualifierRefKind(const std::string& Qualif, bool AllowGlobal, Int32 Other)
{
    // The codes 1 to 5 are the values stored in RefType. For a reference, BuildRXIType passes
    // AllowGlobal false and Other 5, so "global" and any unknown text both give 5. For sets and
    // arrays Other is -1, which means the qualifier names no reference at all.
    if (Qualif == "strong") return 1;
    if (Qualif == "weak") return 2;
    if (Qualif == "meta") return 3;
    if (Qualif == "dict") return 4;
    if (AllowGlobal && Qualif == "global") return 5;
    return Other;
}

void OccurrenceRule(const RXIEntry& Entry, TypeRecordPtr& Record)
{
    // Only a fixed count is kept: minOccurs becomes Size, and a different maxOccurs is reported
    // but not used. So minOccurs 2 with maxOccurs 4 gives Size 2 and an error; with no minOccurs,
    // Size is left as it was.
    if (Entry.MinOccurs.empty()) return;
    Record->Size = ParseXMLNumber(Entry.MinOccurs.c_str());
    if (!Entry.MaxOccurs.empty() && Entry.MaxOccurs != Entry.MinOccurs)
        Error("leaf_types for %s has minOccurs=\"%s\" and maxOccurs=\"%s\", which is not currently supported\n",
              Entry.Sym.c_str(), Entry.MinOccurs.c_str(), Entry.MaxOccurs.c_str());
}

TypeRecordPtr ChildRecord(const RXIEntry& Child)
{
    // Sets the fields that record members and enumeration values share. The caller fills in Base,
    // UL or Value.
    TypeRecordPtr Record(new TypeRecord);
    Record->Class = 5;
    Record->Name = Child.Sym;
    Record->Detail = Child.Detail;
    Record->Endian = false;
    Record->ArrayClass = 0;
    return Record;
}

Int32 LengthFormatOf(UInt8 Coding)
{
    // The top three bits of a coding byte pick the length format: 0x20 gives 1, 0x40 gives 2, 0x60
    // gives 4, and every other pattern, 0x00 included, gives 3. For example 0x53 & 0xe0 is 0x40,
    // which gives 2.
    switch (Coding & 0xe0) {
    case 0x20: return 1;
    case 0x40: return 2;
    case 0x60: return 4;
    default: return 3;
    }
}

} // namespace

void MakeEntrySymbol(RXIParseState& State)
{
    // Acts only when the innermost entry has no Sym yet. The base text is the innermost stem's
    // symbol, else the entry's Name, else its URN, else "Unknown"; each fallback after the stem
    // warns.
    if (State.Entries.empty()) return;
    RXIEntry& Entry = State.Entries.back();
    if (!Entry.Sym.empty()) return;

    std::string Symbol;
    if (!State.Stems.empty() && !State.Stems.back().first.empty()) {
        Symbol = State.Stems.back().first;
    } else if (!Entry.Name.empty()) {
        Symbol = Entry.Name;
        Warning("No symbol supplied for leaf %s %s\n", Entry.Name.c_str(), Entry.URN.c_str());
    } else if (!Entry.URN.empty()) {
        Symbol = Entry.URN;
        Warning("No symbol supplied for leaf %s\n", Entry.URN.c_str());
    } else {
        Symbol = "Unknown";
        Warning("No symbol or URN supplied for leaf\n");
    }

    // Spaces become underscores and every other character that is not alphanumeric is dropped, so
    // "Frame Rate-2" becomes "Frame_Rate2".
    std::string Clean;
    for (char C : Symbol) {
        if (C == ' ')
            Clean += '_';
        else if (std::isalnum(static_cast<unsigned char>(C)))
            Clean += C;
    }

    // Under a stem, entries that share the stem's symbol are told apart by their label bytes. This
    // happens only when both labels parse and both start with 0x06. Each byte from the first
    // difference up to index 14 that differs from the stem's byte is appended as two hex digits.
    // If only index 13 differs and the entry's byte there is 0x0a, "Stem" becomes "Stem0a".
    if (!State.Stems.empty() && !State.Stems.back().second.empty() && !Entry.URN.empty()) {
        ULPtr Stem = StringToUL(State.Stems.back().second);
        ULPtr Own = StringToUL(Entry.URN);
        if (Stem && Own && Stem->GetValue()[0] == 0x06 && Own->GetValue()[0] == 0x06) {
            const UInt8* S = Stem->GetValue();
            const UInt8* O = Own->GetValue();
            int First = 0;
            while (First < 16 && S[First] == O[First]) ++First;
            for (int i = First; i < 15; ++i) {
                if (O[i] != S[i]) {
                    char Hex[3];
                    std::snprintf(Hex, sizeof(Hex), "%02x", O[i]);
                    Clean += Hex;
                }
            }
        }
    }

    Entry.Sym = Clean;
}

std::string UniqueSymbol(RXIParseState& State, const std::string& Symbol)
{
    // A symbol is unique only among entries of the innermost entry's kind, so a type and an
    // element may share a name.
    Int32 Kind = State.Entries.empty() ? 0 : State.Entries.back().Kind;

    auto Taken = [&](const std::string& Candidate) {
        auto Range = State.Symbols.equal_range(Candidate);
        for (auto It = Range.first; It != Range.second; ++It)
            if (It->second == Kind) return true;
        return false;
    };

    std::string Candidate = Symbol;
    // A taken name gets "_" and the next free number, and that number is remembered per (symbol,
    // kind). For three "Foo" types the names are "Foo", "Foo_1" and "Foo_2", and the third call
    // tries "Foo_2" first.
    if (Taken(Candidate)) {
        // Every number below the one remembered is taken already.
        Int32& Next = State.SymbolSuffixes[std::make_pair(Symbol, Kind)];
        do {
            ++Next;
            Candidate = Symbol + "_" + std::to_string(Next);
        } while (Taken(Candidate));
        Debug("De-duplicated symbol to %s\n", Candidate.c_str());
    }
    // The name is recorded even when it is unchanged, so later calls see it as taken.
    State.Symbols.emplace(Candidate, Kind);
    return Candidate;
}

void ApplyKeyCoding(ClassRecordPtr Record)
{
    // Derives Class, and the key and length formats held in MinSize and MaxSize, from byte 5 of
    // the record's label. A missing label, a label not starting with 0x06, or a byte 5 of 0x7f
    // takes the fallback: Class 2, with 2 and 3. Case 6 gives the same values, and an unknown
    // coding gives them with a warning. Example: for 0x53, the low bits are 3 and bits 3-4 give
    // index 2, so MinSize is 2 and MaxSize is LengthFormatOf(0x53), also 2.
    const UInt8* Bytes = Record->UL ? Record->UL->GetValue() : nullptr;
    UInt8 B = Bytes ? Bytes[5] : 0;
    if (!Bytes || Bytes[0] != 0x06 || B == 0x7f) {
        Record->Class = 2;
        Record->MinSize = 2;
        Record->MaxSize = 3;
        return;
    }

    switch (B & 7) {
    case 1:
        Record->Class = 2;
        Record->MinSize = 3;
        Record->MaxSize = 3;
        break;
    case 2:
        Record->Class = 2;
        Record->MinSize = 5;
        Record->MaxSize = LengthFormatOf(B);
        break;
    case 3: {
        // Indexed by bits 3 and 4 of the coding byte.
        static const Int32 KeyFormats[4] = {1, 6, 2, 4};
        Record->Class = 2;
        Record->MinSize = KeyFormats[(B & 0x18) >> 3];
        Record->MaxSize = LengthFormatOf(B);
        break;
    }
    case 4:
        Record->Class = 1;
        Record->MinSize = 0;
        Record->MaxSize = LengthFormatOf(B);
        break;
    case 5:
        Record->Class = 1;
        Record->MinSize = 0;
        Record->MaxSize = 0;
        break;
    case 6:
        Record->Class = 2;
        Record->MinSize = 2;
        Record->MaxSize = 3;
        break;
    default:
        Warning("Unknown coding type 0x%02x for %s\n", B, Record->Name.c_str());
        Record->Class = 2;
        Record->MinSize = 2;
        Record->MaxSize = 3;
        break;
    }
}

SymbolSpacePtr CodingSymbolSpace(RXIParseState& State, UInt8 Coding)
{
    // Keeps one symbol space per coding byte, cached for this parse in CodingSpaces. The name is
    // "Coding" followed by two hex digits, for example "Coding53" for 0x53, which fits the 16-byte
    // buffer.
    SymbolSpacePtr& Space = State.CodingSpaces[Coding];
    if (!Space) {
        char Name[16];
        std::snprintf(Name, sizeof(Name), "Coding%02x", Coding);
        // An earlier parse in this process may have made it already.
        Space = NamedSymbolSpace(Name);
    }
    return Space;
}

void BuildRXIType(RXIParseState& State)
{
    // Builds the type record of the innermost entry and appends it to Result->Types, creating
    // Result on first use. A missing URN gets a random label. KindText selects Class, Base and the
    // other fields. An unsupported kind warns, adds nothing, and does not claim its symbol in
    // Symbols.
    if (State.Entries.empty()) return;
    if (!State.Result) State.Result = new RXIResult;
    RXIEntry& Entry = State.Entries.back();

    TypeRecordPtr Record(new TypeRecord);
    if (Entry.Sym.empty()) MakeEntrySymbol(State);
    Record->Name = Entry.Sym;
    Record->Detail = Entry.Detail;
    Record->UL = ReadLabel(Entry.URN);
    if (!Record->UL) Record->UL = RandomUL();
    if (!Entry.NsURI.empty()) Record->SymSpace = NamedSymbolSpace(Entry.NsURI);

    const std::string& Kind = Entry.KindText;
    if (Kind == "integer" || Kind == "character") {
        Record->Class = 1;
        Record->Size = ParseXMLNumber(Entry.Qualif.c_str());
        // For integers and characters, Value holds the endian flag text, and only the exact text
        // "True" sets it.
        Record->Endian = Entry.Value == "True";
    } else if (Kind == "string") {
        Record->Class = 3;
        Record->Base = Entry.TypeURN;
        OccurrenceRule(Entry, Record);
    } else if (Kind == "rename") {
        Record->Class = 2;
        Record->Base = Entry.TypeURN;
    } else if (Kind == "reference") {
        Record->Class = 2;
        Record->Base = "Internal-UUID";
        Record->RefTarget = Entry.TypeURN;
        Record->RefType = QualifierRefKind(Entry.Qualif, false, 5);
    } else if (Kind == "set" || Kind == "array") {
        // If the qualifier names a reference kind, "global" included, the set or array becomes a
        // set of a generated item type "<Name>_Item". That item is a reference of that kind to
        // TypeURN and goes into Types before the container. The container is then always a set
        // (ArrayClass 1), even for "array", and its Base is the item's random label as text.
        // Otherwise it is a plain container of TypeURN, and only an array takes the occurrence
        // rule.
        Int32 Ref = QualifierRefKind(Entry.Qualif, true, -1);
        if (Ref == -1) {
            Record->Class = 3;
            Record->Base = Entry.TypeURN;
            Record->ArrayClass = Kind == "set" ? 1 : 0;
            if (Kind == "array") OccurrenceRule(Entry, Record);
        } else {
            TypeRecordPtr ItemType(new TypeRecord);
            ItemType->Class = 2;
            ItemType->Name = Record->Name + "_Item";
            ItemType->Detail = "Item in " + Record->Detail;
            ItemType->Base = "Internal-UUID";
            ItemType->UL = RandomUL();
            ItemType->RefType = Ref;
            ItemType->RefTarget = Entry.TypeURN;
            State.Result->Types.push_back(ItemType);

            Record->Class = 3;
            Record->ArrayClass = 1;
            Record->Base = ItemType->UL->GetString();
        }
    } else if (Kind == "record") {
        Record->Class = 4;
        // Each child becomes a member whose Base is the child's TypeURN. A missing, unreadable or
        // all-zero member label is replaced by a random one.
        for (const RXIEntry& Child : Entry.Children) {
            TypeRecordPtr Member = ChildRecord(Child);
            Member->Base = Child.TypeURN;
            Member->UL = ReadLabel(Child.URN);
            if (!Member->UL || AllZero(*Member->UL)) Member->UL = RandomUL();
            Record->Children.push_back(Member);
        }
        if (Entry.Children.empty()) Warning("Empty record definition found: %s\n", Record->Name.c_str());
    } else if (Kind == "enumeration" || Kind == "extendible") {
        // The values of an extendible are labels, so its base is the UUID type and each value
        // comes from the child's URN. An enumeration keeps TypeURN as its base and each value
        // comes from the child's Value text.
        bool Extendible = Kind == "extendible";
        Record->Class = 6;
        Record->Base = Extendible ? std::string("Internal-UUID") : Entry.TypeURN;
        for (const RXIEntry& Child : Entry.Children) {
            TypeRecordPtr Value = ChildRecord(Child);
            Value->Value = Extendible ? Child.URN : Child.Value;
            Record->Children.push_back(Value);
        }
        if (Entry.Children.empty()) {
            if (Extendible)
                Debug("Extendible definition found with no specified values: %s\n", Record->Name.c_str());
            else
                Warning("Empty enumeration definition found: %s\n", Record->Name.c_str());
        }
    } else if (Kind == "stream" || Kind == "opaque") {
        Record->Class = 2;
        Record->Base = "Internal-UInt8Array";
    } else if (Kind == "indirect") {
        Record->Class = 2;
        Record->Base = "Internal-Indirect";
    } else {
        Warning("Found type kind %s - not yet supported\n", Kind.c_str());
        return;
    }

    // The unique name is taken last, after every branch has succeeded. A set's item type built
    // above therefore keeps the name from before de-duplication.
    Record->Name = UniqueSymbol(State, Entry.Sym);
    State.Result->Types.push_back(Record);
}

void BuildRXILabel(RXIParseState& State)
{
    // A label record carries only a name, detail, namespace and label, and it goes to
    // Result->Labels rather than Types.
    if (State.Entries.empty()) return;
    if (!State.Result) State.Result = new RXIResult;
    RXIEntry& Entry = State.Entries.back();

    TypeRecordPtr Record(new TypeRecord);
    if (Entry.Sym.empty()) MakeEntrySymbol(State);
    Record->Name = Entry.Sym;
    Record->Detail = Entry.Detail;
    if (!Entry.NsURI.empty()) Record->SymSpace = NamedSymbolSpace(Entry.NsURI);
    Record->UL = ReadLabel(Entry.URN);
    if (!Record->UL) Record->UL = RandomUL();
    Record->Name = UniqueSymbol(State, Entry.Sym);
    State.Result->Labels.push_back(Record);
}

void BuildRXIElement(RXIParseState& State)
{
    // An element goes into State.Elements, keyed by its label, not into the result. Its second
    // slot starts empty, and BuildRXIGroup fills it with the first group that takes the element.
    // If a later entry has the same label, emplace keeps the first one.
    if (State.Entries.empty()) return;
    if (!State.Result) State.Result = new RXIResult;
    RXIEntry& Entry = State.Entries.back();

    ClassRecordPtr Record(new ClassRecord);
    if (Entry.Sym.empty()) MakeEntrySymbol(State);
    Record->Class = 5;
    Record->Name = UniqueSymbol(State, Entry.Sym);
    Record->Detail = Entry.Detail;
    Record->Base = Entry.TypeURN;
    if (!Entry.NsURI.empty()) Record->SymSpace = NamedSymbolSpace(Entry.NsURI);

    Record->UL = ReadLabel(Entry.URN);
    // This test runs before the random-label fallback, so only a label read from the entry can set
    // RefType 6.
    if (Record->UL && Record->UL->Matches(Labels::InstanceUID)) Record->RefType = 6;
    if (!Record->UL) Record->UL = RandomUL();

    State.Elements.emplace(*Record->UL, std::make_pair(Record, ClassRecordPtr()));
}

void BuildRXIGroup(RXIParseState& State)
{
    // Builds a group from the innermost entry. Its key coding comes from its label, and its
    // members are found in State.Elements by each loaded child's URN. When a Coding hex text is
    // given on a label starting with 0x06, one variant class is also made per coding byte.
    // Elements are found only if they were built earlier, so a group must close after the elements
    // it names or they are reported as unknown.
    if (State.Entries.empty()) return;
    if (!State.Result) State.Result = new RXIResult;
    RXIEntry& Entry = State.Entries.back();

    ClassRecordPtr Group(new ClassRecord);
    if (Entry.Sym.empty()) MakeEntrySymbol(State);
    Group->Name = UniqueSymbol(State, Entry.Sym);
    Group->Detail = Entry.Detail;
    Group->Base = Entry.TypeURN;
    Group->UL = ReadLabel(Entry.URN);

    DataChunkPtr Codings;
    if (!Entry.Coding.empty()) {
        if (Group->UL && Group->UL->GetValue()[0] == 0x06) {
            Codings = Hex2DataChunk(Entry.Coding);
            // An empty hex text yields no variants.
            if (Codings && Codings->Size == 0) Codings = nullptr;
        } else {
            // Without a label there is nothing the codings could vary.
            Error("Group %s has a coding of %s specified, but has an identifier of %s which is not a UL\n",
                  Group->Name.c_str(), Entry.Coding.c_str(),
                  Group->UL ? Group->UL->GetString().c_str() : "(none)");
        }
    }

    // The coding is applied before the random-label fallback, so a group without a label gets the
    // fallback coding: Class 2, with 2 and 3.
    ApplyKeyCoding(Group);
    if (!Group->UL) Group->UL = RandomUL();
    if (!Entry.NsURI.empty()) Group->SymSpace = NamedSymbolSpace(Entry.NsURI);

    for (RXIEntry& Child : Entry.Children) {
        if (!Child.Load) continue;
        ULPtr Label = ReadLabel(Child.URN);
        auto Found = Label ? State.Elements.find(*Label) : State.Elements.end();
        if (Found == State.Elements.end()) {
            Error("Group %s contains unknown member %s\n", Group->Name.c_str(), Child.Sym.c_str());
            continue;
        }

        ClassRecordPtr Element = Found->second.first;
        if (Found->second.second) {
            // Already in another group: this group gets a copy derived from it.
            ClassRecordPtr Copy(new ClassRecord);
            Copy->Name = Element->Name;
            Copy->Detail = Element->Detail;
            Copy->MinSize = Element->MinSize;
            Copy->MaxSize = Element->MaxSize;
            Copy->Tag = Element->Tag;
            Copy->RefType = -1;
            Copy->Class = 6;
            Copy->Base = Element->UL->GetString();
            Copy->UL = RandomUL();
            Found = State.Elements.emplace(*Copy->UL, std::make_pair(Copy, ClassRecordPtr())).first;
            Element = Copy;
        }
        Found->second.second = Group;

        // The child's symbol renames the element record for this group. When the element was
        // already in a group, only the copy is renamed.
        if (!Child.Sym.empty()) {
            Debug("Applying alias or member name %s in place of %s in %s\n", Child.Sym.c_str(),
                  Element->Name.c_str(), Entry.Sym.c_str());
            Element->Name = Child.Sym;
        }
        Group->Children.push_back(Element);
    }

    // Variants follow the group in Classes. Each is Class 6 with the group's label text as Base,
    // and its label differs from the group's only in byte 5. That byte is the coding byte, which
    // also selects the variant's key coding and its symbol space.
    State.Result->Classes.push_back(Group);

    if (Codings) {
        UL GroupLabel(Group->UL);
        // The group itself moves into the symbol space of its own byte 5, replacing any namespace
        // space set above.
        Group->SymSpace = CodingSymbolSpace(State, GroupLabel.GetValue()[5]);
        for (UInt64 i = 0; i < Codings->Size; ++i) {
            UInt8 C = Codings->Data[i];
            ClassRecordPtr Variant(new ClassRecord);
            Variant->Name = Group->Name;
            Variant->Detail = Group->Detail;
            Variant->Tag = Group->Tag;
            Variant->RefType = -1;
            UInt8 Bytes[16];
            std::memcpy(Bytes, GroupLabel.GetValue(), 16);
            Bytes[5] = C;
            Variant->UL = new UL(Bytes);
            Variant->SymSpace = CodingSymbolSpace(State, C);
            ApplyKeyCoding(Variant);
            Variant->Class = 6;
            Variant->Base = GroupLabel.GetString();
            State.Result->Classes.push_back(Variant);
        }
    }
}

} // namespace vevido

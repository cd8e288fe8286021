// The XML dictionary-file callbacks: types files and dictionary files into
// type and class records.
#include "mxf/dictionary/XMLDictionary.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ByteOrder.h"
#include "core/Helpers.h"
#include "core/Identifiers.h"
#include "mxf/dictionary/RXIDictionary.h"
#include "mxf/objects/DictLoad.h"

namespace vevido {

// All three callback tables share the same warning, error and fatal-error reporters. Types files,
// dictionary files and RXI registers differ only in their start and end callbacks.
const XMLHandlerTable TypesHandlers = {TypesStartElement, TypesEndElement, XMLWarning, XMLError, XMLFatalError};
const XMLHandlerTable DictionaryHandlers = {DictionaryStartElement, DictionaryEndElement, XMLWarning, XMLError,
                                            XMLFatalError};
const XMLHandlerTable RXIHandlers = {RXIStartElement, RXIEndElement, XMLWarning, XMLError, XMLFatalError};

namespace {

enum MessageKind { WarningMessage, ErrorMessage, FatalMessage };

void Emit(MessageKind Kind, const char* Format, va_list Args) VEVIDO_PRINTF(2, 0);

void Emit(MessageKind Kind, const char* Format, va_list Args)
{
    char Buffer[XMLMessageBufferSize];
    // vsnprintf never writes past the buffer; a longer message is cut.
    int Length = std::vsnprintf(Buffer, sizeof(Buffer), Format, Args);
    if (Length < 0) Buffer[0] = 0;
    switch (Kind) {
    case WarningMessage: Warning("XML WARNING: %s\n", Buffer); break;
    case ErrorMessage: Error("XML ERROR: %s\n", Buffer); break;
    case FatalMessage: Error("XML FATAL ERROR: %s\n", Buffer); break;
    }
}

bool Equals(const char* A, const char* B) { return std::strcmp(A, B) == 0; }

// Keyword comparison: without regard to case.
bool SameWord(const char* A, const char* B)
{
    // Compares up to the end of the shorter text, then requires both texts to end together. So
    // "True" matches "true", but "trueish" does not.
    for (; *A && *B; ++A, ++B)
        if (std::tolower(static_cast<unsigned char>(*A)) != std::tolower(static_cast<unsigned char>(*B)))
            return false;
    return *A == *B;
}

// Only "yes" and "true", in any case, count as true. Any other text, "1" included, is false.
bool IsTrue(const char* Value) { return SameWord(Value, "yes") || SameWord(Value, "true"); }

// The attribute pairs of a list (null: none).
struct Attribute {
    const char* Name;
    const char* Value;
};

std::vector<Attribute> AttributesOf(const char** Attrs)
{
    std::vector<Attribute> Out;
    if (!Attrs) return Out;
    // Attributes come as a null-terminated list of alternating names and values. A null value
    // becomes an empty text, so the readers never see a null value.
    for (int i = 0; Attrs[i]; i += 2) Out.push_back({Attrs[i], Attrs[i + 1] ? Attrs[i + 1] : ""});
    return Out;
}

// A reference-kind keyword into Kind; false (and Kind unchanged) otherwise.
void ReadRefKind(Int32& Kind, const char* Value, const char* Element)
{
    static const struct {
        const char* Word;
        RefKind Code;
    } Words[] = {
        {"none", TYPEREFNONE}, {"strong", TYPEREFSTRONG}, {"weak", TYPEREFWEAK},     {"meta", TYPEREFMETA},
        {"dict", TYPEREFDICT}, {"global", TYPEREFGLOBAL}, {"target", TYPEREFTARGET}, {"nested", TYPEREFNESTED},
    };
    // Matching is case-insensitive against the table. An unknown word is only warned about, with
    // no parser state passed, so the record keeps its earlier RefType.
    for (const auto& Entry : Words) {
        if (SameWord(Value, Entry.Word)) {
            Kind = Entry.Code;
            return;
        }
    }
    XMLWarning(nullptr, "Unknown ref value ref=\"%s\" in <%s/>\n", Value, Element);
}

// Hexadecimal text after "0x", saturating at 32 bits.
UInt32 ParseHexNumber(const char* Text)
{
    UInt64 Value = 0;
    // Stops at the first character that is not a hex digit, so "1fz" gives 0x1f and an empty text
    // gives 0. As soon as the value passes 32 bits it returns 0xffffffff without reading further.
    for (; std::isxdigit(static_cast<unsigned char>(*Text)); ++Text) {
        int Digit = std::isdigit(static_cast<unsigned char>(*Text))
                        ? *Text - '0'
                        : std::tolower(static_cast<unsigned char>(*Text)) - 'a' + 10;
        Value = Value * 16 + static_cast<UInt64>(Digit);
        if (Value > 0xffffffffull) return 0xffffffffu;
    }
    return static_cast<UInt32>(Value);
}

bool AllDigits(const char* Text)
{
    // An empty text counts as all digits, so ReadTagAttribute reads an empty tag as the number 0.
    for (; *Text; ++Text)
        if (!std::isdigit(static_cast<unsigned char>(*Text))) return false;
    return true;
}

TypeRecordPtr NewType(TypesParseState* State, Int32 Class, const char* Name, Int32 Size)
{
    // Every top-level type starts in the parse's current symbol space. A "symSpace" attribute read
    // later replaces it.
    TypeRecordPtr Record(new TypeRecord);
    Record->Class = Class;
    Record->Name = Name;
    Record->Size = Size;
    Record->SymSpace = State->SymSpace;
    return Record;
}

void SetUL(ULPtr& Target, const char* Text) { Target = StringToUL(Text); }

// The bytes of a "tag", "key", "ul" or "globalKey" text; false for a text
// of more than 32 bytes, which is malformed: reported and left out.
bool IdentifierBytes(void* State, const char* Element, const char* Attribute, const char* Text,
                     std::vector<UInt8>& Result)
{
    UInt8 Bytes[32];
    // A count above 32 is treated as malformed and reported. A count of zero or below gives an
    // empty result, and the function still returns true.
    Int32 Count = TextToIdentifierBytes(Text, 32, Bytes);
    if (Count > 32) {
        XMLError(State, "Malformed %s=\"%s\" in <%s/>: more than 32 bytes - left out\n", Attribute, Text, Element);
        return false;
    }
    Result.assign(Bytes, Bytes + (Count > 0 ? Count : 0));
    return true;
}

// Reads a "tag" or "key" text as bytes: up to four make the tag, five or
// more the key bytes.
void ReadTagBytes(void* State, const char* Element, const char* Attribute, const char* Text, UInt32& Tag,
                  std::vector<UInt8>& Key)
{
    std::vector<UInt8> Bytes;
    if (!IdentifierBytes(State, Element, Attribute, Text, Bytes)) return;
    Int32 Count = static_cast<Int32>(Bytes.size());
    // An empty result sets the tag to 0. One to four bytes are read big-endian, so bytes 01 02
    // give tag 0x0102. Five or more bytes replace Key and leave Tag as it was.
    if (Count <= 0) {
        Tag = 0;
    } else if (Count <= 4) {
        Tag = static_cast<UInt32>(GetBigEndian(Bytes.data(), static_cast<unsigned>(Count)));
    } else {
        Key = Bytes;
    }
}

} // namespace

void XMLWarning(void*, const char* Format, ...)
{
    // The parser-state argument is not used; the message goes through Emit like those of the other
    // two reporters.
    va_list Args;
    va_start(Args, Format);
    Emit(WarningMessage, Format, Args);
    va_end(Args);
}

void XMLError(void*, const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    Emit(ErrorMessage, Format, Args);
    va_end(Args);
}

void XMLFatalError(void*, const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    Emit(FatalMessage, Format, Args);
    va_end(Args);
}

Int32 ParseXMLNumber(const char* Text)
{
    // Reads optional leading white space, a sign and decimal digits, and ignores whatever follows.
    // The magnitude is clamped at INT_MAX + 1 while reading, so "-2147483648" gives INT_MIN and
    // "99999999999" gives INT_MAX. A null, empty or non-numeric text gives 0.
    if (!Text) return 0;
    while (*Text == ' ' || *Text == '\t' || *Text == '\n' || *Text == '\r' || *Text == '\f' || *Text == '\v') ++Text;
    bool Negative = false;
    if (*Text == '+' || *Text == '-') Negative = *Text++ == '-';
    Int64 Value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*Text)); ++Text) {
        Value = Value * 10 + (*Text - '0');
        if (Value > Int64(INT_MAX) + 1) Value = Int64(INT_MAX) + 1;
    }
    if (Negative) return Value > INT_MAX ? INT_MIN : static_cast<Int32>(-Value);
    return Value > INT_MAX ? INT_MAX : static_cast<Int32>(Value);
}

SymbolSpacePtr NamedSymbolSpace(const std::string& Name)
{
    // Uses an existing space of that name if one is found, and makes a new SymbolSpace only when
    // none exists.
    SymbolSpacePtr Space = SymbolSpace::FindSymbolSpace(Name);
    if (!Space) Space = new SymbolSpace(Name);
    return Space;
}

// ---- Type elements --------------------------------------------------------------

void ReadBasicType(TypesParseState* State, const char* Name, const char** Attrs)
{
    // A basic type's Size defaults to 1. Attributes are applied in the order they appear, and
    // "kind" and "doc" are accepted and ignored. An unknown attribute only warns here, while the
    // other type readers report it as an error.
    TypeRecordPtr Record = NewType(State, TypeKindBasic, Name, 1);
    for (const Attribute& A : AttributesOf(Attrs)) {
        if (Equals(A.Name, "detail")) Record->Detail = A.Value;
        else if (Equals(A.Name, "size")) Record->Size = ParseXMLNumber(A.Value);
        else if (Equals(A.Name, "endian")) Record->Endian = IsTrue(A.Value);
        else if (Equals(A.Name, "character")) Record->ArrayClass = IsTrue(A.Value) ? ARRAYSTRING : ARRAYIMPLICIT;
        else if (Equals(A.Name, "baseline")) Record->IsBaseline = IsTrue(A.Value);
        else if (Equals(A.Name, "ul")) SetUL(Record->UL, A.Value);
        else if (Equals(A.Name, "symSpace")) Record->SymSpace = NamedSymbolSpace(A.Value);
        else if (Equals(A.Name, "ref")) ReadRefKind(Record->RefType, A.Value, Name);
        else if (Equals(A.Name, "target")) Record->RefTarget = A.Value;
        else if (Equals(A.Name, "kind") || Equals(A.Name, "doc")) continue;
        else XMLWarning(State, "Unexpected attribute \"%s\" in basic type \"%s\"\n", A.Name, Name);
    }
    State->Types.push_back(Record);
}

void ReadInterpretationType(TypesParseState* State, const char* Name, const char** Attrs)
{
    // Size starts at 0. Unlike a basic type there is no endian attribute, and "base" names the
    // type being interpreted.
    TypeRecordPtr Record = NewType(State, TypeKindInterpretation, Name, 0);
    for (const Attribute& A : AttributesOf(Attrs)) {
        if (Equals(A.Name, "detail")) Record->Detail = A.Value;
        else if (Equals(A.Name, "base")) Record->Base = A.Value;
        else if (Equals(A.Name, "size")) Record->Size = ParseXMLNumber(A.Value);
        else if (Equals(A.Name, "character")) Record->ArrayClass = IsTrue(A.Value) ? ARRAYSTRING : ARRAYIMPLICIT;
        else if (Equals(A.Name, "baseline")) Record->IsBaseline = IsTrue(A.Value);
        else if (Equals(A.Name, "ul")) SetUL(Record->UL, A.Value);
        else if (Equals(A.Name, "symSpace")) Record->SymSpace = NamedSymbolSpace(A.Value);
        else if (Equals(A.Name, "ref")) ReadRefKind(Record->RefType, A.Value, Name);
        else if (Equals(A.Name, "target")) Record->RefTarget = A.Value;
        else if (Equals(A.Name, "kind") || Equals(A.Name, "doc")) continue;
        else XMLError(State, "Unexpected attribute \"%s\" in basic type \"%s\"\n", A.Name, Name);
    }
    State->Types.push_back(Record);
}

void ReadMultipleType(TypesParseState* State, const char* Name, const char** Attrs)
{
    TypeRecordPtr Record = NewType(State, TypeKindMultiple, Name, 0);
    for (const Attribute& A : AttributesOf(Attrs)) {
        if (Equals(A.Name, "detail")) Record->Detail = A.Value;
        else if (Equals(A.Name, "base")) Record->Base = A.Value;
        else if (Equals(A.Name, "type")) {
            // "Batch" or "Explicit" mark an explicit array and "String" a string. Any other word
            // leaves ArrayClass unchanged.
            if (SameWord(A.Value, "Batch") || SameWord(A.Value, "Explicit")) Record->ArrayClass = ARRAYEXPLICIT;
            else if (SameWord(A.Value, "String")) Record->ArrayClass = ARRAYSTRING;
        } else if (Equals(A.Name, "size")) Record->Size = ParseXMLNumber(A.Value);
        else if (Equals(A.Name, "baseline")) Record->IsBaseline = IsTrue(A.Value);
        else if (Equals(A.Name, "ul")) SetUL(Record->UL, A.Value);
        else if (Equals(A.Name, "symSpace")) Record->SymSpace = NamedSymbolSpace(A.Value);
        else if (Equals(A.Name, "ref")) ReadRefKind(Record->RefType, A.Value, Name);
        else if (Equals(A.Name, "target")) Record->RefTarget = A.Value;
        else if (Equals(A.Name, "kind") || Equals(A.Name, "doc")) continue;
        else XMLError(State, "Unexpected attribute \"%s\" in basic type \"%s\"\n", A.Name, Name);
    }
    State->Types.push_back(Record);
}

void ReadCompoundType(TypesParseState* State, const char* Name, const char** Attrs)
{
    TypeRecordPtr Record = NewType(State, TypeKindCompound, Name, 0);
    for (const Attribute& A : AttributesOf(Attrs)) {
        if (Equals(A.Name, "detail")) Record->Detail = A.Value;
        else if (Equals(A.Name, "baseline")) Record->IsBaseline = IsTrue(A.Value);
        else if (Equals(A.Name, "ul")) SetUL(Record->UL, A.Value);
        else if (Equals(A.Name, "symSpace")) Record->SymSpace = NamedSymbolSpace(A.Value);
        else if (Equals(A.Name, "kind") || Equals(A.Name, "doc")) continue;
        else XMLError(State, "Unexpected attribute \"%s\" in compound type \"%s\"\n", A.Name, Name);
    }
    State->Types.push_back(Record);
    // Once stored, the compound becomes Parent and the state moves to 6. Each following start tag
    // is then read as one of its members until the compound's own end tag.
    State->Parent = Record;
    State->State = 6;
}

void ReadEnumerationType(TypesParseState* State, const char* Name, const char** Attrs)
{
    TypeRecordPtr Record = NewType(State, TypeKindEnumeration, Name, 0);
    bool HasType = false;
    for (const Attribute& A : AttributesOf(Attrs)) {
        if (Equals(A.Name, "detail")) Record->Detail = A.Value;
        else if (Equals(A.Name, "type")) {
            Record->Base = A.Value;
            HasType = true;
        } else if (Equals(A.Name, "baseline")) Record->IsBaseline = IsTrue(A.Value);
        else if (Equals(A.Name, "ul")) SetUL(Record->UL, A.Value);
        else if (Equals(A.Name, "symSpace")) Record->SymSpace = NamedSymbolSpace(A.Value);
        else if (Equals(A.Name, "kind") || Equals(A.Name, "doc")) continue;
        else XMLError(State, "Unexpected attribute \"%s\" in enumeration type \"%s\"\n", A.Name, Name);
    }
    // A missing value type is reported, but the type is still stored. State 8 then reads each
    // following start tag as one value of this Parent.
    if (!HasType) Error("No value type specified for enumerated type %s\n", Name);
    State->Types.push_back(Record);
    State->Parent = Record;
    State->State = 8;
}

void ReadLabel(TypesParseState* State, const char* Name, const char** Attrs)
{
    // "mask" is kept in Value, and labels go into the same Types list as the other types.
    TypeRecordPtr Record = NewType(State, TypeKindLabel, Name, 0);
    for (const Attribute& A : AttributesOf(Attrs)) {
        if (Equals(A.Name, "detail")) Record->Detail = A.Value;
        else if (Equals(A.Name, "ul")) SetUL(Record->UL, A.Value);
        else if (Equals(A.Name, "symSpace")) Record->SymSpace = NamedSymbolSpace(A.Value);
        else if (Equals(A.Name, "mask")) Record->Value = A.Value;
        else if (Equals(A.Name, "kind") || Equals(A.Name, "doc")) continue;
        else XMLError(State, "Unexpected attribute \"%s\" in label \"%s\"\n", A.Name, Name);
    }
    State->Types.push_back(Record);
}

namespace {

void ReadCompoundMember(TypesParseState* State, const char* Name, const char** Attrs)
{
    TypeRecordPtr Record(new TypeRecord);
    Record->Class = TypeKindMember;
    Record->Name = Name;
    for (const Attribute& A : AttributesOf(Attrs)) {
        if (Equals(A.Name, "detail")) Record->Detail = A.Value;
        else if (Equals(A.Name, "type")) Record->Base = A.Value;
        else if (Equals(A.Name, "size")) Record->Size = ParseXMLNumber(A.Value);
        else if (Equals(A.Name, "ul")) SetUL(Record->UL, A.Value);
        else if (Equals(A.Name, "target")) Record->RefTarget = A.Value;
        else if (Equals(A.Name, "doc")) continue;
        else Error("Unexpected attribute \"%s\" in compound item \"%s\"\n", A.Name, Name);
    }
    // A member has no symbol space of its own and is appended to Parent, the compound being read.
    // With no Parent the member is dropped.
    if (State->Parent) State->Parent->Children.push_back(Record);
}

void ReadEnumerationValue(TypesParseState* State, const char* Name, const char** Attrs)
{
    TypeRecordPtr Record(new TypeRecord);
    Record->Class = TypeKindMember;
    Record->Name = Name;
    bool HasValue = false;
    for (const Attribute& A : AttributesOf(Attrs)) {
        // The element name is the default value name, and a "name" attribute overrides it. A value
        // without a "value" attribute is reported and not added.
        if (Equals(A.Name, "name")) Record->Name = A.Value;
        else if (Equals(A.Name, "detail")) Record->Detail = A.Value;
        else if (Equals(A.Name, "value")) {
            Record->Value = A.Value;
            HasValue = true;
        } else if (Equals(A.Name, "doc")) continue;
        else Error("Unexpected attribute \"%s\" in enumerated value \"%s\"\n", A.Name, Record->Name.c_str());
    }
    if (!HasValue) {
        Error("No value for enumerated value %s\n", Record->Name.c_str());
        return;
    }
    if (State->Parent) State->Parent->Children.push_back(Record);
}

bool IsLabelsSection(const char* Name) { return Equals(Name, "MXFLabels") || Equals(Name, "Labels"); }

} // namespace

// ---- Types callbacks -------------------------------------------------------------

void TypesStartElement(void* UserData, const char* Name, const char** Attrs)
{
    TypesParseState* State = static_cast<TypesParseState*>(UserData);
    // Dispatches on the state. 0 is before the root and 1 the top of a types section. 2 to 5 and 7
    // are inside a grouping element whose children are types of that group. 6 and 8 are inside a
    // compound or an enumeration. 9 is a labels section and 10 is past the end.
    switch (State->State) {
    case 0:
        // The root may be MXFTypes, or a labels section marked as outer so that its end also ends
        // the data. Any other root is reported as fatal, and reading carries on as if it were
        // MXFTypes.
        if (Equals(Name, "MXFTypes")) {
            State->State = 1;
        } else if (IsLabelsSection(Name)) {
            State->LabelsOuter = true;
            State->State = 9;
        } else {
            State->State = 1;
            XMLFatalError(State, "Outer tag <MXFTypes> expected - <%s> found\n", Name);
            return;
        }
        for (const Attribute& A : AttributesOf(Attrs))
            if (Equals(A.Name, "symSpace")) State->SymSpace = NamedSymbolSpace(A.Value);
        return;

    case 1: {
        // The top level accepts two forms: grouping elements (Basic, Interpretation and the
        // others) whose children are types, and single elements that carry a "kind" attribute.
        // Only the first "kind" attribute is used.
        static const char* const Groups[] = {"Basic", "Interpretation", "Multiple", "Compound", "Enumeration"};
        static const Int32 GroupStates[] = {2, 3, 4, 5, 7};
        for (int i = 0; i < 5; ++i) {
            if (Equals(Name, Groups[i])) {
                State->State = GroupStates[i];
                return;
            }
        }
        if (IsLabelsSection(Name)) {
            State->LabelsOuter = false;
            State->State = 9;
            return;
        }
        const char* Kind = nullptr;
        for (const Attribute& A : AttributesOf(Attrs)) {
            if (Equals(A.Name, "kind")) {
                Kind = A.Value;
                break;
            }
        }
        if (!Kind) {
            XMLError(State, "Tag <%s> found when types class or item with attribute \"kind\" expected\n", Name);
        } else if (SameWord(Kind, "basic")) {
            ReadBasicType(State, Name, Attrs);
        } else if (SameWord(Kind, "interpretation")) {
            ReadInterpretationType(State, Name, Attrs);
        } else if (SameWord(Kind, "multiple")) {
            ReadMultipleType(State, Name, Attrs);
        } else if (SameWord(Kind, "compound")) {
            // KindForm makes the end of this compound or enumeration return to state 1 rather than
            // to a grouping state.
            State->KindForm = true;
            ReadCompoundType(State, Name, Attrs);
        } else if (SameWord(Kind, "enum") || SameWord(Kind, "enumeration")) {
            State->KindForm = true;
            ReadEnumerationType(State, Name, Attrs);
        } else {
            XMLError(State, "Unknown type kind \"%s\" in type \"%s\"\n", Kind, Name);
        }
        return;
    }

    case 2: ReadBasicType(State, Name, Attrs); return;
    case 3: ReadInterpretationType(State, Name, Attrs); return;
    case 4: ReadMultipleType(State, Name, Attrs); return;
    case 5: ReadCompoundType(State, Name, Attrs); return;
    case 6: ReadCompoundMember(State, Name, Attrs); return;
    case 7: ReadEnumerationType(State, Name, Attrs); return;
    case 8: ReadEnumerationValue(State, Name, Attrs); return;
    case 9: ReadLabel(State, Name, Attrs); return;
    case 10: XMLError(State, "Tag <%s> found beyond end of dictionary data\n", Name); return;
    default: return;
    }
}

void TypesEndElement(void* UserData, const char* Name)
{
    TypesParseState* State = static_cast<TypesParseState*>(UserData);
    // Reaching state 10 marks the end of the types data, which DictionaryEndElement watches for.
    // An end tag that does not close the current grouping needs no action; the closing tags of
    // single types are among them.
    switch (State->State) {
    case 1:
        if (Equals(Name, "MXFTypes") || IsLabelsSection(Name)) State->State = 10;
        return;
    case 2:
        if (Equals(Name, "Basic")) State->State = 1;
        return;
    case 3:
        if (Equals(Name, "Interpretation")) State->State = 1;
        return;
    case 4:
        if (Equals(Name, "Multiple")) State->State = 1;
        return;
    case 5:
        if (Equals(Name, "Compound")) State->State = 1;
        return;
    case 7:
        if (Equals(Name, "Enumeration")) State->State = 1;
        return;
    case 6:
    case 8:
        // Only an end tag bearing the Parent's name closes it, and a member's own end tag is
        // ignored. In the kind form the state goes back to 1; in the grouped form 6 goes back to 5
        // and 8 to 7.
        if (State->Parent && State->Parent->Name == Name) {
            State->State = State->KindForm ? 1 : (State->State == 6 ? 5 : 7);
            State->Parent = nullptr;
            State->KindForm = false;
        }
        return;
    case 9:
        // A labels section that was the root ends the data (state 10). One inside MXFTypes returns
        // to the top level.
        if (IsLabelsSection(Name)) State->State = State->LabelsOuter ? 10 : 1;
        return;
    case 0:
    case 10: XMLError(State, "Closing tag </%s> found when not unexpected\n", Name); return;
    default: return;
    }
}

// ---- Dictionary callbacks ----------------------------------------------------------

namespace {

void StartTypesSection(DictionaryParseState* State, const char* Name, const char** Attrs)
{
    // The standard traits are registered once per process, before the first types section. The
    // nested types parser is then reset to its root state, so the section's own start tag is read
    // as that parser's root.
    static bool TraitsRegistered = false;
    if (!TraitsRegistered) {
        RegisterStandardTraits();
        TraitsRegistered = true;
    }
    State->Types.State = 0;
    State->State = 2;
    TypesStartElement(&State->Types, Name, Attrs);
}

bool IsTypesSection(const char* Name) { return Equals(Name, "MXFTypes") || IsLabelsSection(Name); }

} // namespace

void DictionaryStartElement(void* UserData, const char* Name, const char** Attrs)
{
    DictionaryParseState* State = static_cast<DictionaryParseState*>(UserData);
    // The states are 0 outside the dictionary, 1 at its top, 2 passing tags to the nested types
    // parser, and 3 reading classes. An unknown outer element is stepped into, so the dictionary
    // may sit inside a wrapper element.
    switch (State->State) {
    case 0:
        if (Equals(Name, "MXFDictionary")) {
            State->State = 1;
            for (const Attribute& A : AttributesOf(Attrs))
                if (Equals(A.Name, "symSpace")) State->SymSpace = NamedSymbolSpace(A.Value);
        } else if (Equals(Name, "MXFTypes")) {
            State->State = 1;
            StartTypesSection(State, Name, Attrs);
        } else {
            Debug("Stepping into outer level <%s>\n", Name);
        }
        return;
    case 1:
        if (IsTypesSection(Name)) {
            StartTypesSection(State, Name, Attrs);
        } else if (Equals(Name, "MXFClasses")) {
            State->State = 3;
            State->ClassStack.clear();
            for (const Attribute& A : AttributesOf(Attrs)) {
                if (Equals(A.Name, "symSpace")) {
                    State->SymSpace = NamedSymbolSpace(A.Value);
                    break;
                }
            }
        } else {
            // Any other element at the top starts the class section without an MXFClasses wrapper
            // and is itself the first class.
            State->State = 3;
            State->ClassStack.clear();
            ReadClassElement(State, Name, Attrs);
        }
        return;
    case 2: TypesStartElement(&State->Types, Name, Attrs); return;
    case 3: ReadClassElement(State, Name, Attrs); return;
    default: return;
    }
}

void DictionaryEndElement(void* UserData, const char* Name)
{
    DictionaryParseState* State = static_cast<DictionaryParseState*>(UserData);
    switch (State->State) {
    case 0: Debug("Stepping out of outer level <%s>\n", Name); return;
    case 1:
        if (Equals(Name, "MXFDictionary")) State->State = 0;
        return;
    case 2:
        TypesEndElement(&State->Types, Name);
        // When the types parser reaches its end state, the collected types are loaded into the
        // default symbol space and cleared, so a later types section starts empty.
        if (State->Types.State == 10) {
            LoadTypes(State->Types.Types, DefaultSymbolSpace);
            State->Types.Types.clear();
            State->State = 1;
        }
        return;
    case 3:
        // In the class section, MXFDictionary ends everything directly. MXFClasses returns to the
        // top and restores DefaultSymSpace, undoing a symSpace given on MXFClasses. Any other end
        // tag closes the innermost class, and a class closed at depth one is top-level and is
        // appended to Classes.
        if (Equals(Name, "MXFDictionary")) {
            State->State = 0;
        } else if (Equals(Name, "MXFClasses")) {
            State->State = 1;
            State->SymSpace = State->DefaultSymSpace;
            State->ClassStack.clear();
        } else {
            if (State->ClassStack.size() == 1) State->Classes.push_back(State->ClassStack.back());
            if (!State->ClassStack.empty()) State->ClassStack.pop_back();
        }
        return;
    default: return;
    }
}

// ---- Class elements --------------------------------------------------------------

namespace {

// One class element being read: its record, and what its attributes give
// that is settled only once all of them are read.
struct ClassElement {
    ClassElement(DictionaryParseState* State, const char* Name, ClassRecord& Record)
        : State(State), Name(Name), Record(Record)
    {
    }

    DictionaryParseState* State;
    const char* Name;
    ClassRecord& Record;
    // Both formats start unspecified. ApplyFormats stores them only for sets, packs and classes of
    // no kind.
    Int32 KeyFormat = KEYFORMAT_UNSPECIFIED;
    Int32 LenFormat = LENFORMAT_UNSPECIFIED;
    UInt32 Tag = 0;
    // Key holds five or more bytes read from "tag" or "key". GlobalKey holds the bytes of "ul" or
    // "globalKey", and GlobalGiven is set once one of them is read without error, even if it is
    // empty.
    std::vector<UInt8> Key;
    std::vector<UInt8> GlobalKey;
    bool GlobalGiven = false;
};

// ---- The attribute readers ----------------------------------------------------

void ReadTagAttribute(ClassElement& E, const char* Value)
{
    // Accepts three forms: "0x" followed by hex, all decimal digits, or identifier bytes. "0x3c0a"
    // and "15370" both give the tag 0x3c0a, and a text of 16 bytes fills Key instead.
    if ((Value[0] == '0') && (Value[1] == 'x' || Value[1] == 'X'))
        E.Tag = ParseHexNumber(Value + 2);
    else if (AllDigits(Value))
        E.Tag = static_cast<UInt32>(ParseXMLNumber(Value));
    else
        ReadTagBytes(E.State, E.Name, "tag", Value, E.Tag, E.Key);
}

void ReadGlobalKeyAttribute(ClassElement& E, const char* Attribute, const char* Value)
{
    // A malformed text of more than 32 bytes leaves GlobalGiven false, so a "key" of 16 bytes can
    // still stand in for the label.
    if (IdentifierBytes(E.State, E.Name, Attribute, Value, E.GlobalKey)) E.GlobalGiven = true;
}

void ReadUseAttribute(ClassElement& E, const char* Value)
{
    static const struct {
        const char* Word;
        PropertyUse Use;
    } Uses[] = {
        {"required", USE_REQUIRED},
        {"encoder required", USE_ENCODER_REQUIRED},
        {"decoder required", USE_DECODER_REQUIRED},
        {"best effort", USE_BEST_EFFORT},
        {"optional", USE_OPTIONAL},
        {"dark", USE_DARK},
        {"toxic", USE_TOXIC},
    };
    // The word match ignores case, and multi-word entries must match with their spaces. An unknown
    // word warns and leaves Usage as it was.
    for (const auto& Entry : Uses) {
        if (SameWord(Value, Entry.Word)) {
            E.Record.Usage = Entry.Use;
            return;
        }
    }
    XMLWarning(E.State, "Unknown use value use=\"%s\" in <%s/>", Value, E.Name);
}

// The container kind, with the key and length formats a kind fixes; any
// other word names the value type of an item.
void ReadTypeAttribute(ClassElement& E, const char* Value)
{
    // universalSet fixes both formats, a fixed pack has neither a key nor a length, and a variable
    // pack only has no key. Local sets, vectors and arrays leave both formats to other attributes.
    // Attributes apply in document order, so a later "keyFormat" or "lengthFormat" overrides
    // these, and an earlier one is overridden.
    if (SameWord(Value, "universalSet")) {
        E.Record.Class = ClassKindSet;
        E.KeyFormat = KEYFORMAT_UL;
        E.LenFormat = LENFORMAT_BER;
    } else if (SameWord(Value, "localSet") || SameWord(Value, "subLocalSet")) {
        E.Record.Class = ClassKindSet;
    } else if (SameWord(Value, "fixedPack") || SameWord(Value, "subFixedPack")) {
        E.Record.Class = ClassKindPack;
        E.KeyFormat = KEYFORMAT_NONE;
        E.LenFormat = LENFORMAT_NONE;
    } else if (SameWord(Value, "variablePack") || SameWord(Value, "subVariablePack")) {
        E.Record.Class = ClassKindPack;
        E.KeyFormat = KEYFORMAT_NONE;
    } else if (SameWord(Value, "vector") || SameWord(Value, "subVector")) {
        E.Record.Class = ClassKindVector;
    } else if (SameWord(Value, "array") || SameWord(Value, "subArray")) {
        E.Record.Class = ClassKindArray;
    } else {
        // Any other word makes this class an item whose value type is that word.
        E.Record.Class = ClassKindItem;
        E.Record.Base = Value;
    }
}

void ReadKeyFormatAttribute(ClassElement& E, const char* Value)
{
    // "BER" selects the OID key format. Any other text is read as a number, so "4" gives 4 and a
    // non-numeric word gives 0.
    E.KeyFormat = SameWord(Value, "BER") ? KEYFORMAT_OID : ParseXMLNumber(Value);
}

// The reader of each attribute; others are reported.
const struct {
    // Names are matched exactly and case-sensitively. "key" goes straight to ReadTagBytes, so
    // unlike "tag" it has no hex or decimal form; "keyFormat" and "tagFormat" share one reader.
    const char* Name;
    void (*Read)(ClassElement& E, const char* Value);
} ClassAttributeReaders[] = {
    {"tag", ReadTagAttribute},
    {"key", [](ClassElement& E, const char* Value) { ReadTagBytes(E.State, E.Name, "key", Value, E.Tag, E.Key); }},
    {"ul", [](ClassElement& E, const char* Value) { ReadGlobalKeyAttribute(E, "ul", Value); }},
    {"globalKey", [](ClassElement& E, const char* Value) { ReadGlobalKeyAttribute(E, "globalKey", Value); }},
    {"detail", [](ClassElement& E, const char* Value) { E.Record.Detail = Value; }},
    {"use", ReadUseAttribute},
    {"ref", [](ClassElement& E, const char* Value) { ReadRefKind(E.Record.RefType, Value, E.Name); }},
    {"type", ReadTypeAttribute},
    {"minLength", [](ClassElement& E, const char* Value) { E.Record.MinSize = ParseXMLNumber(Value); }},
    {"maxLength", [](ClassElement& E, const char* Value) { E.Record.MaxSize = ParseXMLNumber(Value); }},
    {"keyFormat", ReadKeyFormatAttribute},
    {"tagFormat", ReadKeyFormatAttribute},
    {"lengthFormat",
     [](ClassElement& E, const char* Value) {
         // Works the same way as the key format: "BER" gives LENFORMAT_BER, and any other text is
         // read as a number.
         E.LenFormat = SameWord(Value, "BER") ? LENFORMAT_BER : ParseXMLNumber(Value);
     }},
    {"default",
     [](ClassElement& E, const char* Value) {
         // HasDefault records that a default was given, even an empty one; "dvalue" is kept
         // separately in the same way.
         E.Record.HasDefault = true;
         E.Record.Default = Value;
     }},
    {"dvalue",
     [](ClassElement& E, const char* Value) {
         E.Record.HasDValue = true;
         E.Record.DValue = Value;
     }},
    {"target", [](ClassElement& E, const char* Value) { E.Record.RefTarget = Value; }},
    {"base", [](ClassElement& E, const char* Value) { E.Record.Base = Value; }},
    {"symSpace", [](ClassElement& E, const char* Value) { E.Record.SymSpace = NamedSymbolSpace(Value); }},
    {"extendSubs", [](ClassElement& E, const char* Value) { E.Record.ExtendSubs = IsTrue(Value); }},
    {"baseline", [](ClassElement& E, const char* Value) { E.Record.IsBaseline = IsTrue(Value); }},
    {"doc", [](ClassElement&, const char*) {}},
};

void ReadClassAttribute(ClassElement& E, const Attribute& A)
{
    // The first matching entry wins. An unknown attribute warns and changes nothing.
    for (const auto& Reader : ClassAttributeReaders) {
        if (Equals(A.Name, Reader.Name)) {
            Reader.Read(E, A.Value);
            return;
        }
    }
    XMLWarning(E.State, "Unexpected attribute '%s' in <%s/>", A.Name, E.Name);
}

// ---- The steps of a class element ---------------------------------------------

// A new record, taking its inherited settings from the enclosing class.
ClassRecordPtr NewClassRecord(const DictionaryParseState* State, const char* Name, const ClassRecordPtr& Parent)
{
    // A nested class inherits ExtendSubs and the symbol space of the class around it. A top-level
    // class starts with ExtendSubs true and the dictionary's current space. Attributes read
    // afterwards may override both.
    ClassRecordPtr Record(new ClassRecord);
    Record->Name = Name;
    if (Parent) {
        Record->ExtendSubs = Parent->ExtendSubs;
        Record->SymSpace = Parent->SymSpace;
    } else {
        Record->ExtendSubs = true;
        Record->SymSpace = State->SymSpace;
    }
    return Record;
}

// A set or pack (or a class of no kind yet) keeps its key and length
// formats in the record's sizes.
void ApplyFormats(ClassElement& E)
{
    ClassRecord& Record = E.Record;
    // For sets, packs and classes of no kind, the formats replace any minLength and maxLength,
    // unspecified formats included. Other classes, such as items or vectors, keep those lengths.
    if (Record.Class == ClassKindSet || Record.Class == ClassKindPack || Record.Class == ClassKindNone) {
        Record.MinSize = E.KeyFormat;
        Record.MaxSize = E.LenFormat;
    }
}

// The label (a key of 16 bytes stands for it when none is given) and the
// local tag.
void ApplyKeys(ClassElement& E)
{
    // A "key" stands in for the label only when no "ul" or "globalKey" was read without error.
    // Only 16 bytes make a label; any other length is reported and leaves UL unset.
    if (!E.GlobalGiven && !E.Key.empty()) E.GlobalKey = E.Key;
    if (!E.GlobalKey.empty()) {
        if (E.GlobalKey.size() == 16)
            E.Record.UL = new UL(E.GlobalKey.data());
        else
            Error("Global key for %s is not 16 bytes\n", E.Name);
    }

    // A nonzero Tag, from a number or from one to four bytes, becomes the local tag. A key that
    // set no tag and is neither empty nor 16 bytes long is reported. A 16-byte key sets only the
    // label, and Tag stays 0.
    if (E.Tag != 0)
        E.Record.Tag = static_cast<Int32>(E.Tag);
    else if (!E.Key.empty() && E.Key.size() != 16)
        Error("Local tags are currently limited to 4 bytes, even with BER, tag size for %s is %d\n", E.Name,
              static_cast<int>(E.Key.size()));
}

} // namespace

void ReadClassElement(DictionaryParseState* State, const char* Name, const char** Attrs)
{
    // Each start tag in the class section makes one record: first the inherited settings, then
    // every attribute in order, then the formats and keys. The record is linked to the class
    // around it and pushed, so DictionaryEndElement pops it at the matching end tag.
    std::vector<Attribute> List = AttributesOf(Attrs);
    Debug("Element : %s\n", Name);
    for (const Attribute& A : List) Debug("  Attribute : %s = \"%s\"\n", A.Name, A.Value);

    ClassRecordPtr Parent;
    if (!State->ClassStack.empty()) Parent = State->ClassStack.back();
    ClassRecordPtr Record = NewClassRecord(State, Name, Parent);

    ClassElement Element(State, Name, *Record);
    // Formats and keys are settled only after all attributes are read, so "type" can fix formats
    // and "ul" can take precedence over "key" whatever order they come in.
    for (const Attribute& A : List) ReadClassAttribute(Element, A);
    ApplyFormats(Element);
    ApplyKeys(Element);

    // The child is linked to its parent as soon as it starts, before its own children are read.
    if (Parent) Parent->Children.push_back(Record);
    State->ClassStack.push_back(Record);
}

} // namespace vevido

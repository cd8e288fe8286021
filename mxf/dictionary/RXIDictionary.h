// Dictionary files in the RXI form: an XML register of types, elements,
// groups and labels whose names are namespace-qualified ("URI|local"). The
// callbacks collect each register entry and build dictionary records from
// it when its end tag arrives.
#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/objects/DictRecords.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {

// One register entry, or one child element of an entry.
struct RXIEntry {
    // 1 type, 2 element, 3 group, 4 label.
    Int32 Kind = 0;
    // The entry applies to the running application.
    bool Load = true;
    std::string URN, TypeURN, NsURI, Sym, KindText, Qualif, Value, MinOccurs, MaxOccurs, Coding, Name, Detail;
    std::list<RXIEntry> Children;
};

// Where the records of one parse go.
class RXIResult : public RefCount<RXIResult> {
public:
    // The document is of the XML form (MXFDictionary or MXFTypes root).
    bool XMLForm = false;
    ClassRecordList Classes;
    TypeRecordList Types;
    TypeRecordList Labels;
};
typedef SmartPtr<RXIResult> RXIResultPtr;

struct RXIParseState {
    // 0 before the root element, 1 at register level, 2 inside an entry, 3
    // inside a child element of an entry, 4 ignoring the rest.
    Int32 State = 1;
    Int32 Depth = 0;
    bool InTraits = false;
    std::string ElementNS;
    std::string AttrNS;
    std::list<RXIEntry> Entries;
    // (symbol, URN) of every open wildcard or stem element.
    std::list<std::pair<std::string, std::string>> Stems;
    // The character data of the element being closed.
    std::string Text;
    // The running application (empty: no filtering) and its version in
    // hundredths.
    std::string AppName;
    Int32 AppVersion = 0;
    bool AllowAlias = false;
    RXIResultPtr Result;
    std::list<std::pair<Int32, std::string>> NsStack;
    std::multimap<std::string, Int32> Symbols;
    std::map<UL, std::pair<ClassRecordPtr, ClassRecordPtr>> Elements;
    std::map<UInt8, SymbolSpacePtr> CodingSpaces;
    // The next number to try when de-duplicating a symbol of a kind, so that
    // many entries of one symbol cost no quadratic search.
    std::map<std::pair<std::string, Int32>, Int32> SymbolSuffixes;
};

// Start and end callbacks of RXIHandlers; UserData is an RXIParseState.
void RXIStartElement(void* UserData, const char* Name, const char** Attrs);
void RXIEndElement(void* UserData, const char* Name);

// The namespace of the innermost open entry, else of the innermost
// "ns_uri", else empty.
std::string CurrentNamespace(RXIParseState& State);
void PushStem(RXIParseState& State, const char** Attrs);
void PushNamespace(RXIParseState& State, const char** Attrs);

// The application filter of one entry.
void MatchApplication(RXIParseState& State, RXIEntry& Entry, const std::string& Text);
// A version text in hundredths ("1.05" is 105), saturating at the Int32
// range.
Int32 ParseVersion(const std::string& Text);

// Record builders, each from the innermost entry.
void BuildRXIType(RXIParseState& State);
void BuildRXILabel(RXIParseState& State);
void BuildRXIElement(RXIParseState& State);
void BuildRXIGroup(RXIParseState& State);

void MakeEntrySymbol(RXIParseState& State);
std::string UniqueSymbol(RXIParseState& State, const std::string& Symbol);
void ApplyKeyCoding(ClassRecordPtr Record);
SymbolSpacePtr CodingSymbolSpace(RXIParseState& State, UInt8 Coding);

// Reads an RXI file and loads its records: types and labels with LoadTypes,
// groups with LoadClasses, into Space (the default space when null). The
// register's element namespace is ElementNS, or the root element's when
// empty; its attribute namespace AttrNS, or the element namespace when
// empty. A file of the XML form is read again as a dictionary file. 0, or
// -1 when the file could not be parsed, held no register, or its records did
// not load.
int LoadRXIFile(const std::string& FileName, SymbolSpacePtr Space = nullptr, const std::string& AppName = "",
                Int32 AppVersion = 0, bool AllowAlias = false, const std::string& ElementNS = "",
                const std::string& AttrNS = "");

} // namespace vevido

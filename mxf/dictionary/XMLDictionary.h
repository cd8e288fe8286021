// Dictionary files in the XML form: parser callbacks that turn a types file
// ("MXFTypes", "MXFLabels" or "Labels") or a dictionary file
// ("MXFDictionary" with types and classes sections) into type and class
// records, and the entry operations that run a parser over a file.
#pragma once

#include <cstddef>
#include <string>

#include "core/Messages.h"
#include "core/Types.h"
#include "mxf/objects/DictRecords.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {

// Callbacks of an event-driven XML parser. Attribute lists are name and
// value alternating, ended by a null name; a null list means no attributes.
typedef void (*XMLStartElementHandler)(void* UserData, const char* Name, const char** Attrs);
typedef void (*XMLEndElementHandler)(void* UserData, const char* Name);
typedef void (*XMLMessageHandler)(void* UserData, const char* Format, ...);

struct XMLHandlerTable {
    XMLStartElementHandler StartElement;
    XMLEndElementHandler EndElement;
    XMLMessageHandler Warning;
    XMLMessageHandler Error;
    XMLMessageHandler FatalError;
};

// The parse state of a types file (or of a types section of a dictionary).
struct TypesParseState {
    // 0 before the outer element, 1 in the types section, 2 to 5 and 7 in a
    // group of basic, interpretation, multiple, compound or enumeration
    // types, 6 in a compound's members, 8 in an enumeration's values, 9 in a
    // labels section, 10 after the section.
    Int32 State = 0;
    TypeRecordList Types;
    TypeRecordPtr Parent;
    SymbolSpacePtr SymSpace;
    bool LabelsOuter = false;
    bool KindForm = false;
};

// The parse state of a dictionary file.
struct DictionaryParseState {
    // 0 outside the dictionary, 1 inside "MXFDictionary", 2 in a types
    // section, 3 in a classes section.
    Int32 State = 0;
    TypesParseState Types;
    SymbolSpacePtr SymSpace;
    SymbolSpacePtr DefaultSymSpace;
    ClassRecordList ClassStack;
    ClassRecordList Classes;
};

// The three handler records. Their user data is a TypesParseState, a
// DictionaryParseState and an RXIParseState (mxf/dictionary/RXIDictionary.h).
extern const XMLHandlerTable TypesHandlers;
extern const XMLHandlerTable DictionaryHandlers;
extern const XMLHandlerTable RXIHandlers;

// Types callbacks; UserData is a TypesParseState.
void TypesStartElement(void* UserData, const char* Name, const char** Attrs);
void TypesEndElement(void* UserData, const char* Name);

// Dictionary callbacks; UserData is a DictionaryParseState.
void DictionaryStartElement(void* UserData, const char* Name, const char** Attrs);
void DictionaryEndElement(void* UserData, const char* Name);

// Message callbacks: the message is formatted into a bounded buffer (longer
// ones are cut) and written through the warning or error sink as
// "XML WARNING: ...", "XML ERROR: ..." or "XML FATAL ERROR: ...". Text from
// a file must arrive as an argument, never as the format.
void XMLWarning(void* UserData, const char* Format, ...) VEVIDO_PRINTF(2, 3);
void XMLError(void* UserData, const char* Format, ...) VEVIDO_PRINTF(2, 3);
void XMLFatalError(void* UserData, const char* Format, ...) VEVIDO_PRINTF(2, 3);

// The size of the message buffer of the three callbacks, in bytes.
constexpr std::size_t XMLMessageBufferSize = 10240;

// Element readers.
void ReadBasicType(TypesParseState* State, const char* Name, const char** Attrs);
void ReadInterpretationType(TypesParseState* State, const char* Name, const char** Attrs);
void ReadMultipleType(TypesParseState* State, const char* Name, const char** Attrs);
void ReadCompoundType(TypesParseState* State, const char* Name, const char** Attrs);
void ReadEnumerationType(TypesParseState* State, const char* Name, const char** Attrs);
void ReadLabel(TypesParseState* State, const char* Name, const char** Attrs);
void ReadClassElement(DictionaryParseState* State, const char* Name, const char** Attrs);

// The registered symbol space of that name, or a new one of that name.
SymbolSpacePtr NamedSymbolSpace(const std::string& Name);

// Decimal text read as atoi reads it, saturating at the Int32 range.
Int32 ParseXMLNumber(const char* Text);

// ---- Entry operations ---------------------------------------------------

// How many elements one dictionary file may hold; past it the parse stops
// with an error and the file counts as failed.
constexpr UInt32 MaxDictionaryFileElements = 1000000;

// Runs the parser over a file with the handler record and user data.
// Namespaces: element and attribute names arrive as "URI|local" (the RXI
// form); otherwise as written. The parser never loads a DTD or any external
// entity. Character data of each element, when Text is given, is collected
// there and is current when the element's end callback runs. False when the
// file cannot be read, is not well-formed XML (reported through the fatal
// error callback) or exceeds MaxDictionaryFileElements.
bool ParseXMLFile(const std::string& FileName, const XMLHandlerTable& Handlers, void* UserData, bool Namespaces,
                  std::string* Text = nullptr);
// The same over bytes in memory.
bool ParseXMLBuffer(const char* Data, std::size_t Size, const XMLHandlerTable& Handlers, void* UserData,
                    bool Namespaces, std::string* Text = nullptr);

// Reads a types file and loads its types (new types and labels without a
// symbol space of their own go into Space, the default space when null).
// 0, or -1 when the file could not be parsed or the types did not load.
int LoadTypesFile(const std::string& FileName, SymbolSpacePtr Space = nullptr);

// Reads a dictionary file: each types section is loaded when it ends; the
// classes are loaded at the end into Space (the default space when null).
// 0, or -1 when the file could not be parsed or the classes did not load.
int LoadDictionaryFile(const std::string& FileName, SymbolSpacePtr Space = nullptr);

} // namespace vevido

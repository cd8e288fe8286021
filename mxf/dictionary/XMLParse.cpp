// Driving the dictionary-file callbacks with expat, and the entry
// operations that read whole files.
#include <expat.h>

#include <cstdio>
#include <cstring>

#include "core/Messages.h"
#include "mxf/dictionary/RXIDictionary.h"
#include "mxf/dictionary/XMLDictionary.h"

namespace vevido {

namespace {

// Shared by the three expat callbacks through the parser's user data. MakeParser fills in Parser
// so that OnStart can stop the parse. Text may be null, and then no character handler is
// installed. Elements counts start tags, and OverCap records that the count passed the cap so that
// Finish can report the cap rather than expat's own error.
struct ParseContext {
    XML_Parser Parser;
    const XMLHandlerTable* Handlers;
    void* UserData;
    std::string* Text;
    UInt32 Elements;
    bool OverCap;
};

void XMLCALL OnStart(void* Data, const XML_Char* Name, const XML_Char** Attrs)
{
    ParseContext& Ctx = *static_cast<ParseContext*>(Data);
    // The count goes up before the test, so with a cap of 3 the fourth start tag stops the parse
    // and the third does not. A stop that cannot be resumed makes XML_Parse return an error
    // status.
    if (++Ctx.Elements > MaxDictionaryFileElements) {
        Ctx.OverCap = true;
        XML_StopParser(Ctx.Parser, XML_FALSE);
        return;
    }
    // Clearing the text at each start tag and each end tag leaves in Text only the characters
    // since the latest tag. An element with no children therefore hands its own text to
    // EndElement.
    if (Ctx.Text) Ctx.Text->clear();
    if (Ctx.Handlers->StartElement) Ctx.Handlers->StartElement(Ctx.UserData, Name, Attrs);
}

void XMLCALL OnEnd(void* Data, const XML_Char* Name)
{
    ParseContext& Ctx = *static_cast<ParseContext*>(Data);
    // The end handler runs before the clear so that it still sees the element's collected text.
    if (Ctx.Handlers->EndElement) Ctx.Handlers->EndElement(Ctx.UserData, Name);
    if (Ctx.Text) Ctx.Text->clear();
}

void XMLCALL OnText(void* Data, const XML_Char* Chars, int Length)
{
    ParseContext& Ctx = *static_cast<ParseContext*>(Data);
    // Expat may deliver one run of text in several calls, for example split across fed pieces, so
    // the text is appended rather than assigned.
    if (Ctx.Text && Length > 0) Ctx.Text->append(Chars, static_cast<size_t>(Length));
}

// A parser that reads nothing but the document: no DTD is loaded and no
// external entity resolved (there is no external-entity handler, and
// parameter entities are not parsed).
XML_Parser MakeParser(bool Namespaces, ParseContext& Ctx)
{
    // With namespaces on, expat gives names as the namespace URI, a '|', and the local name.
    // RXIFileStart splits names on that separator.
    XML_Parser Parser = Namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
    if (!Parser) return nullptr;
    XML_SetParamEntityParsing(Parser, XML_PARAM_ENTITY_PARSING_NEVER);
    Ctx.Parser = Parser;
    XML_SetUserData(Parser, &Ctx);
    XML_SetElementHandler(Parser, OnStart, OnEnd);
    if (Ctx.Text) XML_SetCharacterDataHandler(Parser, OnText);
    return Parser;
}

// Reports how a parse ended; true when it completed.
bool Finish(XML_Parser Parser, ParseContext& Ctx, bool Parsed, const std::string& Source)
{
    // Over-cap is tested before Parsed because stopping the parser also makes XML_Parse fail.
    // Without this order the stop would be reported as a syntax error.
    if (Ctx.OverCap) {
        if (Ctx.Handlers->Error)
            Ctx.Handlers->Error(Ctx.UserData, "%s holds more than %u elements - reading stopped\n", Source.c_str(),
                                static_cast<unsigned>(MaxDictionaryFileElements));
        return false;
    }
    if (!Parsed) {
        if (Ctx.Handlers->FatalError)
            Ctx.Handlers->FatalError(Ctx.UserData, "%s at line %lu, column %lu of %s\n",
                                     XML_ErrorString(XML_GetErrorCode(Parser)),
                                     static_cast<unsigned long>(XML_GetCurrentLineNumber(Parser)),
                                     static_cast<unsigned long>(XML_GetCurrentColumnNumber(Parser)),
                                     Source.c_str());
        return false;
    }
    return true;
}

} // namespace

bool ParseXMLBuffer(const char* Data, std::size_t Size, const XMLHandlerTable& Handlers, void* UserData,
                    bool Namespaces, std::string* Text)
{
    // The count and flag start fresh for each parse.
    ParseContext Ctx{nullptr, &Handlers, UserData, Text, 0, false};
    XML_Parser Parser = MakeParser(Namespaces, Ctx);
    if (!Parser) return false;

    bool Parsed = true;
    // Fed in pieces so that sizes beyond int never reach the parser at once.
    const std::size_t Piece = 1 << 20;
    std::size_t Done = 0;
    // A do-while makes even an empty buffer produce one final XML_Parse call of length 0, so expat
    // reports the missing root element. A buffer of 2.5 MiB goes in as 1 MiB, 1 MiB and 0.5 MiB,
    // and only the last piece is flagged final.
    do {
        std::size_t Now = Size - Done < Piece ? Size - Done : Piece;
        bool Last = Done + Now == Size;
        if (XML_Parse(Parser, Data + Done, static_cast<int>(Now), Last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            Parsed = false;
            break;
        }
        Done += Now;
    } while (Done < Size);

    // Finish must run before XML_ParserFree, because it reads the error code and position from the
    // parser.
    bool Result = Finish(Parser, Ctx, Parsed, "memory buffer");
    XML_ParserFree(Parser);
    return Result;
}

bool ParseXMLFile(const std::string& FileName, const XMLHandlerTable& Handlers, void* UserData, bool Namespaces,
                  std::string* Text)
{
    std::FILE* File = std::fopen(FileName.c_str(), "rb");
    if (!File) {
        Error("Unable to open dictionary file \"%s\"\n", FileName.c_str());
        return false;
    }

    ParseContext Ctx{nullptr, &Handlers, UserData, Text, 0, false};
    XML_Parser Parser = MakeParser(Namespaces, Ctx);
    if (!Parser) {
        std::fclose(File);
        return false;
    }

    bool Parsed = true;
    char Buffer[65536];
    for (;;) {
        // A short read means end of file or an error. A file whose size is an exact multiple of
        // the buffer ends with a read of 0 bytes, which is still passed to expat as the final
        // piece.
        std::size_t Count = std::fread(Buffer, 1, sizeof(Buffer), File);
        bool Last = Count < sizeof(Buffer);
        if (Last && std::ferror(File)) {
            Error("Error reading dictionary file \"%s\"\n", FileName.c_str());
            Parsed = false;
            break;
        }
        if (XML_Parse(Parser, Buffer, static_cast<int>(Count), Last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            Parsed = false;
            break;
        }
        if (Last) break;
    }
    // The file is closed on every path once the parser exists, before the result is reported.
    std::fclose(File);

    bool Result = Finish(Parser, Ctx, Parsed, "\"" + FileName + "\"");
    XML_ParserFree(Parser);
    return Result;
}

int LoadTypesFile(const std::string& FileName, SymbolSpacePtr Space)
{
    TypesParseState State;
    // Both a failed parse and a parse state other than 10 give -1 without loading anything into
    // the symbol space.
    if (!ParseXMLFile(FileName, TypesHandlers, &State, false)) return -1;
    if (State.State != 10) return -1;
    return LoadTypes(State.Types, Space ? Space : DefaultSymbolSpace);
}

int LoadDictionaryFile(const std::string& FileName, SymbolSpacePtr Space)
{
    DictionaryParseState State;
    if (!ParseXMLFile(FileName, DictionaryHandlers, &State, false)) return -1;
    // A null Space falls back to DefaultSymbolSpace, as in LoadTypesFile.
    return LoadClasses(State.Classes, Space ? Space : DefaultSymbolSpace);
}

namespace {

// The register's parse with the root element examined first: the state
// starts at 0, takes its namespaces from the root element when the caller
// named none, and moves on to register level after a qualified root.
struct RXIFileParse {
    RXIParseState State;
    bool Rooted = false;
    bool RootIsRegister = false;
};

void RXIFileStart(void* UserData, const char* Name, const char** Attrs)
{
    RXIFileParse& Parse = *static_cast<RXIFileParse*>(UserData);
    // The first start tag seen is the root element.
    if (!Parse.Rooted) {
        Parse.Rooted = true;
        // The last '|' splits a namespaced root name, so "ns|Root" gives ElementNS "ns". A
        // caller's own ElementNS is kept.
        const char* Bar = std::strrchr(Name, '|');
        if (Bar && Parse.State.ElementNS.empty()) Parse.State.ElementNS.assign(Name, static_cast<size_t>(Bar - Name));
        // Without a caller's AttrNS, attributes take the element namespace.
        if (Parse.State.AttrNS.empty()) Parse.State.AttrNS = Parse.State.ElementNS;
        RXIStartElement(&Parse.State, Name, Attrs);
        // A root that RXIStartElement leaves at state 0 is treated as the register itself. The
        // state moves to 1, and RootIsRegister lets LoadRXIFile load the results.
        if (Parse.State.State == 0) {
            Parse.State.State = 1;
            Parse.RootIsRegister = true;
        }
        return;
    }
    RXIStartElement(&Parse.State, Name, Attrs);
}

void RXIFileEnd(void* UserData, const char* Name)
{
    RXIFileParse& Parse = *static_cast<RXIFileParse*>(UserData);
    RXIEndElement(&Parse.State, Name);
}

// The entries are positional: start and end go through the wrappers above, and warnings and errors
// use the shared handlers.
const XMLHandlerTable RXIFileHandlers = {RXIFileStart, RXIFileEnd, XMLWarning, XMLError, XMLFatalError};

} // namespace

int LoadRXIFile(const std::string& FileName, SymbolSpacePtr Space, const std::string& AppName, Int32 AppVersion,
                bool AllowAlias, const std::string& ElementNS, const std::string& AttrNS)
{
    RXIFileParse Parse;
    Parse.State.State = 0;
    Parse.State.ElementNS = ElementNS;
    Parse.State.AttrNS = AttrNS;
    Parse.State.AppName = AppName;
    Parse.State.AppVersion = AppVersion;
    Parse.State.AllowAlias = AllowAlias;
    Parse.State.Result = new RXIResult;

    // Passing the state's Text makes character data collect there for RXIEndElement, with
    // namespaces on.
    if (!ParseXMLFile(FileName, RXIFileHandlers, &Parse, true, &Parse.State.Text)) return -1;

    // A file found to be in dictionary form is parsed again from the start as a dictionary file,
    // and the register results are not used.
    if (Parse.State.Result->XMLForm) return LoadDictionaryFile(FileName, Space);
    if (!Parse.RootIsRegister) return -1;

    SymbolSpacePtr Use = Space ? Space : DefaultSymbolSpace;
    RXIResult& Result = *Parse.State.Result;
    // All three loads run even when an earlier one fails. A failure of labels or classes forces
    // -1; otherwise the types load's status is returned as it is.
    int Status = LoadTypes(Result.Types, Use);
    // Label records are loaded as labels.
    for (TypeRecordPtr& Label : Result.Labels) Label->Class = TypeKindLabel;
    if (LoadTypes(Result.Labels, Use) != 0) Status = -1;
    if (LoadClasses(Result.Classes, Use) != 0) Status = -1;
    return Status;
}

} // namespace vevido

// Walks the compiled-in dictionary tables the way the loaders read them and
// prints what it finds, one fact a line, for test_dictgen.py to compare with
// the dictionary definition. Built on its own (no library needed):
//   g++ -std=c++17 -I<project root> walk_tables.cpp
//       <project root>/mxf/objects/DictTables.cpp -o walk_tables
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/DictLabels.h"
#include "mxf/objects/DictTables.h"

using namespace vevido;

namespace {

int Problems = 0;

void Problem(const std::string& What)
{
    std::printf("problem %s\n", What.c_str());
    ++Problems;
}

// Bytes of a label text in the forms the tables use (hex pairs with blanks
// or dots, or urn:x-ul:); -1 when the text gives no 16 bytes.
int LabelBytes(const char* Text)
{
    if (!Text) return -1;
    std::string T(Text);
    if (T.rfind("urn:x-ul:", 0) == 0) T = T.substr(9);
    int Digits = 0;
    for (char C : T) {
        if (std::isxdigit(static_cast<unsigned char>(C))) ++Digits;
        else if (C != ' ' && C != '.') return -1;
    }
    return Digits == 32 ? 16 : -1;
}

struct Counts {
    std::map<int, int> Kinds;
    int Members = 0, Tags = 0, Defaults = 0, DValues = 0, Labelled = 0;
    std::map<int, int> RefTypes;
};

void WalkTypes(const char* Name, const CompiledTypeEntry* Entry, Counts& C)
{
    int Previous = 0;
    for (; Entry->Kind != 0; ++Entry) {
        if (Entry->Kind == 5) {
            if (Previous != 4 && Previous != 6 && Previous != 5)
                Problem(std::string(Name) + ": member " + Entry->Name + " out of place");
            ++C.Members;
        } else {
            ++C.Kinds[Entry->Kind];
            if (Entry->Kind < 1 || Entry->Kind > 7)
                Problem(std::string(Name) + ": kind of " + Entry->Name);
            Previous = Entry->Kind;
        }
        if (!Entry->Name || !Entry->Detail || !Entry->Base)
            Problem(std::string(Name) + ": a text that must be present is absent");
        if (Entry->UL && *Entry->UL) {
            if (LabelBytes(Entry->UL) != 16) Problem(std::string("label of ") + Entry->Name);
            else if (Entry->Kind != 5) ++C.Labelled;
        }
        if (Entry->SymSpace) Problem(std::string(Entry->Name) + " names a symbol space");
    }
}

// As ReadClassEntry: the entry, then for a container its children up to and
// including the end entry. Returns the entry after the last one used.
const CompiledClassEntry* ReadClass(const CompiledClassEntry* Entry, Counts& C, bool Child)
{
    ++C.Kinds[Entry->Kind];
    if (Entry->Kind == 5 && Child) {
        if (Entry->Tag) ++C.Tags;
        if (Entry->Default) ++C.Defaults;
        if (Entry->DValue) ++C.DValues;
        ++C.RefTypes[Entry->RefType];
        if (LabelBytes(Entry->UL) != 16) Problem(std::string("no label for ") + Entry->Name);
    }
    if (!Entry->Name || !Entry->Detail || !Entry->Base || !Entry->UL || !Entry->RefTarget)
        Problem(std::string("a text that must be present is absent near ") + (Entry->Name ? Entry->Name : "?"));
    if (Entry->SymSpace) Problem(std::string(Entry->Name) + " names a symbol space");
    const int Kind = Entry->Kind;
    ++Entry;
    if (Kind == 1 || Kind == 2 || Kind == 3 || Kind == 4 || Kind == 7) {
        while (Entry->Kind != 0) Entry = ReadClass(Entry, C, true);
        ++Entry;
    }
    return Entry;
}

void WalkClasses(const CompiledClassEntry* Entry, Counts& C)
{
    while (Entry->Kind != 0) {
        if (Entry->Kind == 8) Problem("a switch of symbol space");
        Entry = ReadClass(Entry, C, false);
    }
}

void Print(const char* What, const Counts& C)
{
    std::printf("%s", What);
    for (const auto& K : C.Kinds) std::printf(" kind%d=%d", K.first, K.second);
    std::printf(" members=%d labelled=%d tags=%d defaults=%d dvalues=%d", C.Members,
                C.Labelled, C.Tags, C.Defaults, C.DValues);
    for (const auto& R : C.RefTypes)
        if (R.first != -1) std::printf(" ref%d=%d", R.first, R.second);
    std::printf("\n");
}

} // namespace

int main()
{
    Counts Bootstrap;
    WalkTypes("bootstrap", BootstrapTypeTable, Bootstrap);
    Print("bootstrap-types", Bootstrap);
    Counts BootClasses;
    WalkClasses(BootstrapClassTable, BootClasses);
    Print("bootstrap-classes", BootClasses);

    int TypeTables = 0, ClassTables = 0;
    for (const CompiledDictionaryEntry* D = CompiledDictionary; D->Kind != 0; ++D) {
        Counts C;
        char What[32];
        if (D->Kind == 1) {
            if (ClassTables) Problem("a type table after a class table");
            std::snprintf(What, sizeof What, "type-table-%d", ++TypeTables);
            WalkTypes(What, D->TypeTable(), C);
        } else if (D->Kind == 2) {
            std::snprintf(What, sizeof What, "class-table-%d", ++ClassTables);
            WalkClasses(D->ClassTable(), C);
        } else {
            Problem("directory kind");
            break;
        }
        Print(What, C);
    }

    std::printf("constants=%zu\n", Labels::DictLabelCount);
    for (std::size_t i = 0; i < Labels::DictLabelCount; ++i) {
        std::printf("constant %s", Labels::DictLabelList[i].Name);
        for (int b = 0; b < 16; ++b) std::printf(" %02x", Labels::DictLabelList[i].Data[b]);
        std::printf("\n");
    }
    // The constants are ULs over their byte arrays.
    if (std::memcmp(Labels::MXFOP1x.GetValue(), Labels::MXFOP1a.GetValue(), 16) != 0)
        Problem("MXFOP1x differs from MXFOP1a");
    if (std::memcmp(Labels::InstanceUID.GetValue(), Labels::InstanceUID_Data, 16) != 0)
        Problem("InstanceUID differs from its bytes");
    std::printf("problems=%d\n", Problems);
    return Problems ? 1 : 0;
}

// Loading the compiled-in dictionary: the bootstrap tables and the
// directory of the full dictionary.
#include "mxf/objects/DictLoad.h"

#include "mxf/objects/DictRecords.h"
#include "mxf/objects/DictTables.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {

namespace {

// Set once the full load has returned, whatever its result, so it is never
// attempted twice.
bool DictionaryLoaded = false;

} // namespace

void LoadBootstrapTables()
{
    // LoadInternalDictionary has set its flag, so these loads do not start
    // it again. Failures are reported by the loaders themselves.
    LoadTypes(BootstrapTypeTable, DefaultSymbolSpace);
    LoadClasses(BootstrapClassTable, DefaultSymbolSpace);

    // The mappings also reach the bootstrap types defined above.
    RegisterStandardTraits();
}

int LoadDictionary(const CompiledDictionaryEntry* Dictionary, SymbolSpacePtr Space)
{
    int Result = 0;
    for (const CompiledDictionaryEntry* Entry = Dictionary; Entry->Kind != 0; ++Entry) {
        int TableResult = Entry->Kind == 1 ? LoadTypes(Entry->TypeTable(), DefaultSymbolSpace)
                                           : LoadClasses(Entry->ClassTable(), Space);
        // One table failing does not stop the others.
        if (TableResult != 0) Result = -1;
    }

    // Target names resolve only once every class exists.
    MDOType::LinkReferenceTargets();
    return Result;
}

int LoadBuiltInDictionary(SymbolSpacePtr Space)
{
    return LoadDictionary(CompiledDictionary, Space);
}

void initDictionary()
{
    if (DictionaryLoaded) return;
    LoadBuiltInDictionary(DefaultSymbolSpace);
    DictionaryLoaded = true;
}

} // namespace vevido

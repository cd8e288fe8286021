#include "mxf/objects/Bootstrap.h"

#include "mxf/objects/DictLoad.h"

namespace vevido {

namespace {

// Constant-initialised, so a loader installed by another unit's static
// initialiser is never overwritten.
bool Loaded = false;
InternalDictionaryLoader Loader = &LoadBootstrapTables;

} // namespace

bool InternalDictionaryLoaded()
{
    return Loaded;
}

void LoadInternalDictionary()
{
    // Set first: the loads below test the flag and must not start again.
    Loaded = true;
    if (Loader) Loader();
}

InternalDictionaryLoader SetInternalDictionaryLoader(InternalDictionaryLoader NewLoader)
{
    InternalDictionaryLoader Previous = Loader;
    Loader = NewLoader;
    return Previous;
}

} // namespace vevido

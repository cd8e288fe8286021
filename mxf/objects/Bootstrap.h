// The bootstrap dictionary: the internal types, "UnknownType" and the classes
// "Unknown" and "UnknownSet", loaded once per process on the first use of the
// type or object code.
#pragma once

namespace vevido {

// True once LoadInternalDictionary has started.
bool InternalDictionaryLoaded();

// Sets the loaded flag, then runs the installed loader. Callers test
// InternalDictionaryLoaded first, so the loader runs once per process.
void LoadInternalDictionary();

// What LoadInternalDictionary runs: it defines the bootstrap types and
// classes and registers the standard traits. By default the compiled-in
// bootstrap tables (LoadBootstrapTables, mxf/objects/DictLoad.h).
typedef void (*InternalDictionaryLoader)();

// Installs the loader (null: nothing is loaded) and returns the previous
// one. A test installs its own before the first object is made, so it can
// bring the bootstrap entries as its fixture defines them.
InternalDictionaryLoader SetInternalDictionaryLoader(InternalDictionaryLoader Loader);

} // namespace vevido

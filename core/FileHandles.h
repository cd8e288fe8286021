// The process-wide registry of streams behind integer file handles.
// Not locked: register, look up and remove from one thread at a time.
#pragma once

#include <cstddef>

#include "core/IOStream.h"
#include "core/Types.h"

namespace vevido {

// 1..MaxFileHandle when registered; 0 means no handle.
typedef UInt32 FileHandle;
constexpr FileHandle MaxFileHandle = 32767;

// Enters the stream (not owned) under a new handle. Throws
// QelMxf::LogicExc "No free FileHandle" when every handle is taken.
FileHandle registerStream(QelMxf::IOStream* Stream);

// The stream of a handle; throws QelMxf::LogicExc
// "Don't have requested FileHandle" for one not registered.
QelMxf::IOStream* lookupStream(FileHandle Handle);

// Counts the entries ever removed: a stream looked up stays its handle's
// while this count stays.
UInt64 removedStreamCount();

// Removes the entry, leaving the stream alone; unknown handles are ignored.
void unregisterStream(FileHandle Handle);

// Deletes the stream (closing its file) and removes the entry; unknown
// handles are ignored.
void closeStream(FileHandle Handle);

// Opens an existing file read-only / creates or empties one read-write,
// as a registered StdIOStream. 0 on any failure.
FileHandle openFileStream(const char* Path);
FileHandle createFileStream(const char* Path);

// Test hooks. The draw of new handles (0..32767, as platform::Rand; null
// restores it); returns the previous generator.
typedef int (*FileHandleGenerator)();
FileHandleGenerator SetFileHandleGenerator(FileHandleGenerator Generator);
// Number of registered handles.
std::size_t RegisteredStreamCount();

} // namespace vevido

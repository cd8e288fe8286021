/*
 * Keeps one process-wide map from handle to stream, with handles drawn at random from a
 * replaceable generator, plus a count of removals. registerStream draws until it finds a free
 * nonzero handle. lookupStream, unregisterStream and closeStream find a stream by its handle, and
 * of these only closeStream deletes the stream. openFileStream and createFileStream build a
 * StdIOStream and register it, and turn any exception into handle 0.
 */
#include "core/FileHandles.h"

#include <map>

#include "core/Exceptions.h"
#include "platform/Rand.h"

namespace vevido {

namespace {

typedef std::map<FileHandle, QelMxf::IOStream*> HandleMap;

// Emptied at exit without closing the streams still registered.
HandleMap& Handles()
{
    static HandleMap Instance;
    return Instance;
}

// Counts every successful erase by either removal path, so a caller can tell when a handle may
// have been reused since it was looked up.
UInt64 Removals = 0;

FileHandleGenerator& Generator()
{
    static FileHandleGenerator Current = &platform::Rand;
    return Current;
}

} // namespace

FileHandle registerStream(QelMxf::IOStream* Stream)
{
    HandleMap& Map = Handles();
    // With every handle taken a draw could never succeed.
    if (Map.size() >= MaxFileHandle) throw QelMxf::LogicExc("No free FileHandle");

    FileHandle Handle;
    do {
        // Keep the draw within the handle range whatever the generator.
        Handle = static_cast<FileHandle>(Generator()()) & 0x7fffu;
    } while (Handle == 0 || Map.count(Handle));

    Map[Handle] = Stream;
    return Handle;
}

QelMxf::IOStream* lookupStream(FileHandle Handle)
{
    HandleMap& Map = Handles();
    auto it = Map.find(Handle);
    if (it == Map.end()) throw QelMxf::LogicExc("Don't have requested FileHandle");
    return it->second;
}

UInt64 removedStreamCount()
{
    return Removals;
}

void unregisterStream(FileHandle Handle)
{
    if (Handles().erase(Handle)) ++Removals;
}

void closeStream(FileHandle Handle)
{
    HandleMap& Map = Handles();
    auto it = Map.find(Handle);
    if (it == Map.end()) return;
    QelMxf::IOStream* Stream = it->second;
    // The entry is erased before the delete, so no lookup can return a stream that is being
    // destroyed.
    Map.erase(it);
    ++Removals;
    delete Stream;
}

namespace {

FileHandle OpenStream(const char* Path, Int32 Mode)
{
    QelMxf::IOStream* Stream = nullptr;
    // A throwing constructor leaves Stream null, making the delete a no-op; if registration
    // throws, the new stream is deleted and its file closed.
    try {
        Stream = new QelMxf::StdIOStream(Path, Mode);
        return registerStream(Stream);
    } catch (...) {
        delete Stream;
        return 0;
    }
}

} // namespace

FileHandle openFileStream(const char* Path)
{
    return OpenStream(Path, 0);
}

FileHandle createFileStream(const char* Path)
{
    return OpenStream(Path, 1);
}

FileHandleGenerator SetFileHandleGenerator(FileHandleGenerator NewGenerator)
{
    FileHandleGenerator Old = Generator();
    // Null restores platform::Rand, so a generator is always set.
    Generator() = NewGenerator ? NewGenerator : &platform::Rand;
    return Old;
}

std::size_t RegisteredStreamCount()
{
    return Handles().size();
}

} // namespace vevido

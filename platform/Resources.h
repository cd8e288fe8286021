// Resources built into a module (a program or shared object): typed blocks
// of bytes found by numeric id or by name, as a host finds a plug-in's
// property list and the plug-in its dialog template. They live in the
// module's "vyr_rsrc" section, one self-describing record after another, so
// they can be read from the file without loading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Module.h"

namespace platform {

struct ResourceHeader {
    char Magic[4];              // "RSRC"
    std::uint32_t RecordSize;   // header and padded data
    char Type[8];               // zero-padded
    char Name[32];              // zero-padded; empty for a numbered resource
    std::uint32_t Id;           // 0 for a named resource
    std::uint16_t Language;
    std::uint16_t Reserved1;
    std::uint32_t DataSize;
    std::uint32_t Reserved2;
};
static_assert(sizeof(ResourceHeader) == 64, "resource record header");

constexpr std::size_t ResourceAlignment = 8;
constexpr std::size_t ResourcePadded(std::size_t n) { return (n + ResourceAlignment - 1) / ResourceAlignment * ResourceAlignment; }

template<std::size_t N>
struct ResourceRecord {
    ResourceHeader Header;
    std::uint8_t Data[ResourcePadded(N)];
};

// A record for the resource section; type and name are cut to their fields.
template<std::size_t N>
constexpr ResourceRecord<N> MakeResource(const char* type, std::uint32_t id, const char* name,
                                         std::uint16_t language, const std::uint8_t (&data)[N])
{
    ResourceRecord<N> r{};
    r.Header.Magic[0] = 'R';
    r.Header.Magic[1] = 'S';
    r.Header.Magic[2] = 'R';
    r.Header.Magic[3] = 'C';
    r.Header.RecordSize = static_cast<std::uint32_t>(sizeof(ResourceRecord<N>));
    for (std::size_t i = 0; i < sizeof(r.Header.Type) && type[i]; ++i) r.Header.Type[i] = type[i];
    for (std::size_t i = 0; name && i < sizeof(r.Header.Name) && name[i]; ++i) r.Header.Name[i] = name[i];
    r.Header.Id = id;
    r.Header.Language = language;
    r.Header.DataSize = static_cast<std::uint32_t>(N);
    for (std::size_t i = 0; i < N; ++i) r.Data[i] = data[i];
    return r;
}

// Put on a namespace-scope constant to place it in the module's resources:
//   PLATFORM_RESOURCE constexpr auto Pipl = MakeResource("PIPL", 16000, nullptr, 1033, Bytes);
#define PLATFORM_RESOURCE __attribute__((section("vyr_rsrc"), used, aligned(8)))

struct Resource {
    std::string Type;
    std::string Name;
    std::uint32_t Id = 0;
    std::uint16_t Language = 0;
    std::vector<std::uint8_t> Data;
};

// The records of a resource section. Zero bytes between records are
// skipped; anything else that is not a whole record gives false.
bool ParseResources(const std::uint8_t* bytes, std::size_t size, std::vector<Resource>& resources,
                    std::string& error);

// The resources of a module file, read without loading it. A file without
// resources gives true and none.
bool ReadModuleResources(const std::string& path, std::vector<Resource>& resources, std::string& error);

// The resources of a loaded module: read in place for the module that holds
// this code, from the module's file for another.
bool LoadedModuleResources(HINSTANCE module, std::vector<Resource>& resources, std::string& error);

// The resource of that type with that id (or name), or null.
const Resource* FindResource(const std::vector<Resource>& resources, const std::string& type, std::uint32_t id);
const Resource* FindResource(const std::vector<Resource>& resources, const std::string& type,
                             const std::string& name);

// The names of the symbols a shared object or program exports (defined,
// global or weak, default or protected visibility, in its dynamic symbol
// table), read from its file.
bool ReadExportedSymbols(const std::string& path, std::vector<std::string>& symbols, std::string& error);

} // namespace platform

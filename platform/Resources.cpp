/*
 * Reads resource records from a module's vyr_rsrc section and exported names from its dynamic
 * symbol table. ModuleFile opens an ELF file, requires 64-bit little-endian, and loads its section
 * headers and section-name table, checking every offset and length against the file size before
 * reading. ReadModuleResources and ReadExportedSymbols read files through it.
 * LoadedModuleResources parses the section in place when the handle is the module holding this
 * code; otherwise it reads the module's file by the path dladdr gives. ParseResources turns
 * section bytes into Resource values that FindResource searches.
 */
#include "platform/Resources.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// This module's own resource section, when it has one (null otherwise).
extern "C" {
// The linker defines these bounds for a section named as a C identifier; weak, they are null when
// the module has none, and hidden, each module binds to its own.
extern const unsigned char __start_vyr_rsrc[] __attribute__((weak, visibility("hidden")));
extern const unsigned char __stop_vyr_rsrc[] __attribute__((weak, visibility("hidden")));
}

namespace platform {

namespace {

// Must match the section PLATFORM_RESOURCE places records in and the __start_/__stop_ names above.
constexpr const char* ResourceSection = "vyr_rsrc";

// Larger sections are not something a module of ours carries.
constexpr std::uint64_t MaxSectionBytes = 64u << 20;

// Stops at the first zero or at width, so an 8-byte Type filled to its end is read whole without a
// terminator.
std::string FieldText(const char* field, std::size_t width)
{
    std::size_t n = 0;
    while (n < width && field[n]) ++n;
    return std::string(field, n);
}

// An ELF file's section table, every size checked against the file.
class ModuleFile {
public:
    ModuleFile() = default;
    ~ModuleFile()
    {
        if (Descriptor >= 0) ::close(Descriptor);
    }
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    bool Open(const std::string& path, std::string& error)
    {
        Path = path;
        do {
            // An open interrupted by a signal is retried instead of reported.
            Descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (Descriptor < 0 && errno == EINTR);
        struct stat st {};
        // Only regular files pass, and fstat supplies the size every later bound check uses.
        if (Descriptor < 0 || ::fstat(Descriptor, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "cannot open module file \"" + path + "\"";
            return false;
        }
        FileSize = static_cast<std::uint64_t>(st.st_size);

        Elf64_Ehdr header{};
        // A file shorter than an ELF header fails here, since ReadAt refuses reads past FileSize.
        if (!ReadAt(0, &header, sizeof(header)) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
            error = "\"" + path + "\" is not an ELF file";
            return false;
        }
        if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
            error = "\"" + path + "\" is not a 64-bit little-endian module";
            return false;
        }
        // With no sections, Sections stays empty and Find and FindType give -1.
        if (header.e_shnum == 0) return true;   // no sections: nothing to find
        // The whole table is read straight into Elf64_Shdr structs, so the entry size must match
        // exactly; the product is taken in 64 bits so a large count cannot wrap.
        if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum ||
            !Fits(header.e_shoff, std::uint64_t(header.e_shnum) * sizeof(Elf64_Shdr))) {
            error = "\"" + path + "\" has a broken section table";
            return false;
        }
        Sections.resize(header.e_shnum);
        if (!ReadAt(header.e_shoff, Sections.data(), Sections.size() * sizeof(Elf64_Shdr)) ||
            !ReadSection(header.e_shstrndx, SectionNames, error)) {
            // ReadAt sets no message, so one is supplied when none was given.
            if (error.empty()) error = "\"" + path + "\" has a broken section table";
            return false;
        }
        return true;
    }

    // Index of the named section, or -1.
    int Find(const char* name) const
    {
        for (std::size_t i = 0; i < Sections.size(); ++i) {
            std::uint64_t at = Sections[i].sh_name;
            if (at >= SectionNames.size()) continue;
            const char* text = SectionNames.data() + at;
            std::size_t room = SectionNames.size() - at;
            // strnlen within the table checks that the name ends inside it before strcmp reads it.
            if (strnlen(text, room) < room && std::strcmp(text, name) == 0) return static_cast<int>(i);
        }
        return -1;
    }

    // Index of the first section of a type, or -1.
    int FindType(std::uint32_t type) const
    {
        for (std::size_t i = 0; i < Sections.size(); ++i)
            if (Sections[i].sh_type == type) return static_cast<int>(i);
        return -1;
    }

    // The index is not checked; callers pass one from Find or FindType.
    const Elf64_Shdr& Header(int index) const { return Sections[static_cast<std::size_t>(index)]; }
    std::size_t Count() const { return Sections.size(); }

    template<class Bytes>
    bool ReadSection(std::size_t index, Bytes& out, std::string& error) const
    {
        const Elf64_Shdr& s = Sections[index];
        // A SHT_NOBITS section occupies no file bytes, so it reads as empty whatever its size
        // says.
        if (s.sh_type == SHT_NOBITS) {
            out.clear();
            return true;
        }
        // The 64 MiB cap is applied before resize, so a forged size cannot force a huge
        // allocation.
        if (s.sh_size > MaxSectionBytes || !Fits(s.sh_offset, s.sh_size)) {
            error = "\"" + Path + "\" has a section running past its end";
            return false;
        }
        out.resize(static_cast<std::size_t>(s.sh_size));
        if (!out.empty() && !ReadAt(s.sh_offset, out.data(), out.size())) {
            error = "cannot read \"" + Path + "\"";
            return false;
        }
        return true;
    }

private:
    // Written as a subtraction so offset + length cannot overflow: with FileSize 100, offset 90
    // and length 20, 20 > 10 refuses it.
    bool Fits(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= FileSize && length <= FileSize - offset;
    }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const
    {
        if (!Fits(offset, length)) return false;
        auto* p = static_cast<unsigned char*>(buffer);
        // pread may return fewer bytes than asked, so it loops; a return of 0 means the file ended
        // early and fails.
        while (length > 0) {
            ssize_t n = ::pread(Descriptor, p, length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

    std::string Path;
    int Descriptor = -1;
    std::uint64_t FileSize = 0;
    std::vector<Elf64_Shdr> Sections;
    std::vector<char> SectionNames;
};

} // namespace

bool ParseResources(const std::uint8_t* bytes, std::size_t size, std::vector<Resource>& resources,
                    std::string& error)
{
    resources.clear();
    std::size_t at = 0;
    while (at < size) {
        // Records are 8-aligned and begin with 'R', so a zero byte can only be padding the linker
        // put between them.
        if (bytes[at] == 0) {   // alignment between records
            ++at;
            continue;
        }
        ResourceHeader h;
        if (size - at < sizeof(h)) {
            error = "resource record cut short at offset " + std::to_string(at);
            return false;
        }
        // Copied out because the bytes need not be aligned for the header's fields.
        std::memcpy(&h, bytes + at, sizeof(h));
        // RecordSize of at least 64 guarantees the loop advances; a record with 5 data bytes has
        // RecordSize 72, and DataSize must fit inside it.
        if (std::memcmp(h.Magic, "RSRC", 4) != 0 || h.RecordSize < sizeof(h) || h.RecordSize > size - at ||
            h.DataSize > h.RecordSize - sizeof(h)) {
            error = "broken resource record at offset " + std::to_string(at);
            return false;
        }
        Resource r;
        r.Type = FieldText(h.Type, sizeof(h.Type));
        r.Name = FieldText(h.Name, sizeof(h.Name));
        r.Id = h.Id;
        r.Language = h.Language;
        const std::uint8_t* data = bytes + at + sizeof(h);
        r.Data.assign(data, data + h.DataSize);
        resources.push_back(std::move(r));
        // Steps over the padded data, so any pad bytes are never read as a record.
        at += h.RecordSize;
    }
    return true;
}

bool ReadModuleResources(const std::string& path, std::vector<Resource>& resources, std::string& error)
{
    resources.clear();
    ModuleFile file;
    if (!file.Open(path, error)) return false;
    int index = file.Find(ResourceSection);
    // No resource section counts as success with no resources.
    if (index < 0) return true;
    std::vector<std::uint8_t> bytes;
    if (!file.ReadSection(static_cast<std::size_t>(index), bytes, error)) return false;
    return ParseResources(bytes.data(), bytes.size(), resources, error);
}

bool LoadedModuleResources(HINSTANCE module, std::vector<Resource>& resources, std::string& error)
{
    resources.clear();
    if (!module) {
        error = "no module";
        return false;
    }
    const unsigned char* start = __start_vyr_rsrc;
    const unsigned char* stop = __stop_vyr_rsrc;
    // The bounds belong to this code's own module, so they are used only when the handle names
    // that module; an empty section falls through to the file.
    if (start && stop > start && ModuleOf(start) == module)
        return ParseResources(start, static_cast<std::size_t>(stop - start), resources, error);
    // Any other module is read from disk, which needs dladdr to know its file.
    std::string path = ModulePath(module);
    if (path.empty()) {
        error = "cannot tell which file the module came from";
        return false;
    }
    return ReadModuleResources(path, resources, error);
}

const Resource* FindResource(const std::vector<Resource>& resources, const std::string& type, std::uint32_t id)
{
    for (const Resource& r : resources)
        if (r.Type == type && r.Name.empty() && r.Id == id) return &r;
    return nullptr;
}

const Resource* FindResource(const std::vector<Resource>& resources, const std::string& type,
                             const std::string& name)
{
    for (const Resource& r : resources)
        if (r.Type == type && !r.Name.empty() && r.Name == name) return &r;
    return nullptr;
}

bool ReadExportedSymbols(const std::string& path, std::vector<std::string>& symbols, std::string& error)
{
    symbols.clear();
    ModuleFile file;
    if (!file.Open(path, error)) return false;
    // Only the first dynamic symbol table is read.
    int table = file.FindType(SHT_DYNSYM);
    if (table < 0) return true;
    const Elf64_Shdr& header = file.Header(table);
    // sh_link holds the index of the string table for the names, and it is range-checked here
    // because ReadSection does not check it.
    if (header.sh_link >= file.Count() || header.sh_entsize != sizeof(Elf64_Sym)) {
        error = "\"" + path + "\" has a broken dynamic symbol table";
        return false;
    }
    std::vector<std::uint8_t> raw;
    std::vector<char> names;
    if (!file.ReadSection(static_cast<std::size_t>(table), raw, error) ||
        !file.ReadSection(header.sh_link, names, error))
        return false;
    // A trailing partial entry is ignored.
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= raw.size(); at += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        std::memcpy(&sym, raw.data() + at, sizeof(sym));
        unsigned bind = ELF64_ST_BIND(sym.st_info);
        unsigned visibility = ELF64_ST_VISIBILITY(sym.st_other);
        // Skips imports (undefined), locals, hidden or internal symbols and name offsets outside
        // the string table; the dynamic table's first, null entry is undefined and so always
        // skipped.
        if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
            (visibility != STV_DEFAULT && visibility != STV_PROTECTED) || sym.st_name >= names.size())
            continue;
        const char* text = names.data() + sym.st_name;
        std::size_t room = names.size() - sym.st_name;
        std::size_t length = strnlen(text, room);
        // Names that are empty or unterminated within the table are left out.
        if (length < room && length > 0) symbols.emplace_back(text, length);
    }
    return true;
}

} // namespace platform

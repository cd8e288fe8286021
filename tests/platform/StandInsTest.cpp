#include <cstring>
#include <string>
#include <sched.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Module.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/SystemInfo.h"
#include "platform/Utf16.h"

using namespace platform;

namespace {

// Compared byte for byte after lookup, so any change here must keep the expectations in
// ExpectTestResources in step.
constexpr std::uint8_t NumberedBytes[] = {1, 2, 3, 4, 5};
// The trailing 0 is part of the data: sizeof counts all 9 bytes, and that is the size the lookup
// must return.
constexpr std::uint8_t NamedBytes[] = {'t', 'e', 'm', 'p', 'l', 'a', 't', 'e', 0};

// Numbered is looked up by type and integer id 42, Named by type and string name with id 0;
// Numbered's own bytes also serve below as a complete one-record section.
PLATFORM_RESOURCE constexpr auto Numbered = MakeResource("TEST", 42, nullptr, 1033, NumberedBytes);
PLATFORM_RESOURCE constexpr auto Named = MakeResource("DLG", 0, "SOME_DIALOG", 1033, NamedBytes);

// Both resource sources must give the same results, so one checker is shared; the last two lookups
// make sure a neighbouring id or another name does not match.
void ExpectTestResources(const std::vector<Resource>& Found)
{
    const Resource* A = FindResource(Found, "TEST", 42);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->Language, 1033);
    EXPECT_EQ(A->Data, std::vector<std::uint8_t>(std::begin(NumberedBytes), std::end(NumberedBytes)));
    const Resource* B = FindResource(Found, "DLG", "SOME_DIALOG");
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Data.size(), sizeof(NamedBytes));
    EXPECT_EQ(FindResource(Found, "TEST", 43), nullptr);
    EXPECT_EQ(FindResource(Found, "DLG", "OTHER"), nullptr);
}

// Written only by TestEntry; Attached counts attach calls so the test can prove the entry ran
// exactly once.
HINSTANCE AttachedModule = nullptr;
int Attached = 0;

// Only DLL_PROCESS_ATTACH is recorded; every reason returns 1.
int TestEntry(HINSTANCE Module, std::uint32_t Reason, void*)
{
    if (Reason == DLL_PROCESS_ATTACH) {
        AttachedModule = Module;
        ++Attached;
    }
    return 1;
}

// Takes ints so that numbers and character literals can be mixed in one list; each value is cast
// to a byte, so values above 255 would wrap.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> Values)
{
    std::vector<std::uint8_t> Out;
    for (int v : Values) Out.push_back(static_cast<std::uint8_t>(v));
    return Out;
}

} // namespace

// Registers TestEntry as the module's entry function, which is what sets the counters checked by
// the first test.
PLATFORM_DLL_ENTRY(TestEntry)

TEST(Module, EntryFunctionRanAtLoadWithTheModuleHandle)
{
    EXPECT_EQ(Attached, 1);
    // ModuleOf maps an address inside the module to its handle, and that handle must be the one
    // the entry function received; a null address maps to no module.
    EXPECT_EQ(AttachedModule, ModuleOf(reinterpret_cast<const void*>(&TestEntry)));
    EXPECT_NE(AttachedModule, nullptr);
    EXPECT_EQ(ModuleOf(nullptr), nullptr);
}

TEST(Resources, FoundInTheFileAndInTheLoadedModule)
{
    std::vector<Resource> Found;
    std::string Error;
    // The resources are read from the executable file on disk first, then from its image in
    // memory, and both must match.
    ASSERT_TRUE(ReadModuleResources("/proc/self/exe", Found, Error)) << Error;
    ExpectTestResources(Found);

    HINSTANCE Self = ModuleOf(&Numbered);
    ASSERT_NE(Self, nullptr);
    ASSERT_TRUE(LoadedModuleResources(Self, Found, Error)) << Error;
    ExpectTestResources(Found);
}

TEST(Resources, BrokenSectionsAreRefused)
{
    // A raw copy of Numbered's object bytes is a valid section holding exactly one record.
    std::vector<std::uint8_t> Good(reinterpret_cast<const std::uint8_t*>(&Numbered),
                                   reinterpret_cast<const std::uint8_t*>(&Numbered) + sizeof(Numbered));
    std::vector<Resource> Found;
    std::string Error;
    ASSERT_TRUE(ParseResources(Good.data(), Good.size(), Found, Error));
    ASSERT_EQ(Found.size(), 1u);

    std::vector<std::uint8_t> Cut(Good.begin(), Good.end() - 1);
    EXPECT_FALSE(ParseResources(Cut.data(), Cut.size(), Found, Error));
    std::vector<std::uint8_t> Huge = Good;
    Huge[4] = 0xff;     // record size beyond the section
    EXPECT_FALSE(ParseResources(Huge.data(), Huge.size(), Found, Error));
    std::vector<std::uint8_t> Long = Good;
    Long[56] = 0xff;    // data size beyond the record
    EXPECT_FALSE(ParseResources(Long.data(), Long.size(), Found, Error));
    std::vector<std::uint8_t> Stray = Good;
    // One stray byte after the last record is refused rather than ignored.
    Stray.push_back(7);
    EXPECT_FALSE(ParseResources(Stray.data(), Stray.size(), Found, Error));

    // A file that exists and can be read but is not ELF is refused, as is a path that does not
    // exist.
    EXPECT_FALSE(ReadModuleResources("/proc/self/status", Found, Error)) << "not an ELF file";
    EXPECT_FALSE(ReadModuleResources("/no/such/module.so", Found, Error));
}

TEST(PropertyList, WrittenAndReadBack)
{
    // The template argument is the byte capacity and the constructor argument the number of
    // properties to follow; the three added here fill the 74 bytes exactly.
    PropertyListWriter<74> Writer(3);
    Writer.AddCode(PropertyKind, MakeFourCC('A', 'E', 'g', 'x'));
    Writer.AddCountedText(PropertyName, "AB");
    Writer.AddZeroTerminatedText(PropertyEntryPoint64, "Main");
    ASSERT_FALSE(Writer.Overflowed);
    ASSERT_EQ(Writer.Size(), 74u);
    // The first 14 bytes, the header, are pinned exactly, so a layout change shows up here before
    // the parser hides it.
    EXPECT_EQ(std::vector<std::uint8_t>(Writer.Bytes, Writer.Bytes + 14),
              Bytes({1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'M', 'I', 'B', '8'}));

    PropertyList List;
    std::string Error;
    ASSERT_TRUE(ParsePropertyList(Writer.Bytes, Writer.Size(), List, Error)) << Error;
    EXPECT_EQ(List.Version, 1);
    ASSERT_EQ(List.Properties.size(), 3u);
    FourCC Kind = 0;
    ASSERT_TRUE(List.Code(PropertyKind, Kind));
    EXPECT_EQ(FourCCText(Kind), "AEgx");
    EXPECT_EQ(List.CountedText(PropertyName), "AB");
    EXPECT_EQ(List.ZeroTerminatedText(PropertyEntryPoint64), "Main");
    // A key that was never written gives nullptr.
    EXPECT_EQ(List.Find(PropertyCategory), nullptr);

    // Twenty bytes cannot hold this text, so the writer flags Overflowed instead of writing past
    // its buffer.
    PropertyListWriter<20> Small(1);
    Small.AddCountedText(PropertyName, "too long for the list");
    EXPECT_TRUE(Small.Overflowed);
}

TEST(PropertyList, BrokenListsAreRefused)
{
    // Good holds exactly the bytes one code property produces, and the damaged copies below start
    // from it.
    PropertyListWriter<30> Writer(1);
    Writer.AddCode(PropertyKind, MakeFourCC('A', 'E', 'g', 'x'));
    std::vector<std::uint8_t> Good(Writer.Bytes, Writer.Bytes + Writer.Size());
    PropertyList List;
    std::string Error;
    ASSERT_TRUE(ParsePropertyList(Good.data(), Good.size(), List, Error));

    // Each case keeps the first Keep bytes, then overwrites byte At if it survived; the two cut
    // cases put 1 at offset 0, the value the writer puts there too, so only the length differs
    // from Good.
    struct Case {
        const char* Name;
        std::size_t At;
        std::uint8_t Value;
        std::size_t Keep;
    } Cases[] = {
        {"count larger than the bytes hold", 6, 200, Good.size()},
        {"data length past the end", 22, 8, Good.size()},
        {"data length not a multiple of 4", 22, 3, Good.size()},
        {"cut inside the header", 0, 1, 9},
        {"cut inside the data", 0, 1, Good.size() - 1},
    };
    for (const Case& c : Cases) {
        std::vector<std::uint8_t> Bad(Good.begin(), Good.begin() + c.Keep);
        if (c.At < Bad.size()) Bad[c.At] = c.Value;
        EXPECT_FALSE(ParsePropertyList(Bad.data(), Bad.size(), List, Error)) << c.Name;
        // Every refusal must also leave an error message.
        EXPECT_FALSE(Error.empty()) << c.Name;
    }
    std::vector<std::uint8_t> Trailing = Good;
    Trailing.push_back(0);
    EXPECT_FALSE(ParsePropertyList(Trailing.data(), Trailing.size(), List, Error));
    // A null pointer with zero length is refused too.
    EXPECT_FALSE(ParsePropertyList(nullptr, 0, List, Error));
}

TEST(Module, ExportsOfTheWin32LibraryAreItsCallsOnly)
{
    // The address of GetSystemInfo locates the library that provides the Win32 calls, and its path
    // is then read as a file.
    HINSTANCE Library = ModuleOf(reinterpret_cast<const void*>(&GetSystemInfo));
    ASSERT_NE(Library, nullptr);
    std::string Path = ModulePath(Library);
    ASSERT_NE(Path.find("libvyr_win32"), std::string::npos) << Path;
    std::vector<std::string> Symbols;
    std::string Error;
    ASSERT_TRUE(ReadExportedSymbols(Path, Symbols, Error)) << Error;
    // Matches by substring, not by whole symbol name.
    auto Has = [&](const std::string& Name) {
        for (const std::string& s : Symbols)
            if (s.find(Name) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(Has("CreateFileW"));
    EXPECT_TRUE(Has("_time64"));
    EXPECT_TRUE(Has("DialogBoxParamA"));
    // _lseeki64 must not appear among the library's exports.
    EXPECT_FALSE(Has("_lseeki64")) << "the low-level calls it uses stay inside";
}

TEST(Utf16, ConvertsBothWays)
{
    std::string Utf8;
    // The four code points take 1, 2, 3 and 4 UTF-8 bytes; the last lies above U+FFFF, so in
    // UTF-16 it is a surrogate pair.
    ASSERT_TRUE(Utf16ToUtf8(u"a\u00fc\u20ac\U0001D11E", Utf8));
    EXPECT_EQ(Utf8, "a\xc3\xbc\xe2\x82\xac\xf0\x9d\x84\x9e");
    std::u16string Back;
    ASSERT_TRUE(Utf8ToUtf16(Utf8, Back));
    EXPECT_EQ(Back, u"a\u00fc\u20ac\U0001D11E");

    // A low surrogate with no high one before it, and a high surrogate at the end with nothing
    // after it, are both refused.
    const char16_t LoneLow[] = {0xDC00, 0};
    const char16_t HighAtEnd[] = {u'x', 0xD834, 0};
    EXPECT_FALSE(Utf16ToUtf8(LoneLow, Utf8));
    EXPECT_FALSE(Utf16ToUtf8(HighAtEnd, Utf8));
    EXPECT_FALSE(Utf16ToUtf8(nullptr, Utf8));
    // Each of these malformed UTF-8 sequences must be refused.
    for (const char* Bad : {"\xc0\xaf", "\xed\xa0\x80", "\xe2\x82", "\xff", "\xf4\x90\x80\x80"})
        EXPECT_FALSE(Utf8ToUtf16(Bad, Back)) << Bad;
}

TEST(SystemInfo, CountsTheProcessorsItMayRunOn)
{
    SYSTEM_INFO Info{};
    // The processor count is checked against this process's affinity mask, not the machine's
    // count.
    GetSystemInfo(&Info);
    cpu_set_t Allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof Allowed, &Allowed), 0);
    EXPECT_EQ(Info.dwNumberOfProcessors, static_cast<std::uint32_t>(CPU_COUNT(&Allowed)));
    EXPECT_EQ(Info.dwPageSize, static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE)));
    // A null pointer must simply be ignored, with no crash.
    GetSystemInfo(nullptr);

    // Confined to one of them, as taskset leaves a process, it counts one.
    int First = 0;
    while (!CPU_ISSET(First, &Allowed)) ++First;
    // The loop above stops at the lowest allowed processor; the process is pinned to it alone,
    // then the mask is restored before the check, so a failure does not leave the remaining tests
    // pinned.
    cpu_set_t One;
    CPU_ZERO(&One);
    CPU_SET(First, &One);
    ASSERT_EQ(sched_setaffinity(0, sizeof One, &One), 0);
    GetSystemInfo(&Info);
    ASSERT_EQ(sched_setaffinity(0, sizeof Allowed, &Allowed), 0);
    EXPECT_EQ(Info.dwNumberOfProcessors, 1u);
}

// The memory the process may use: the machine's, or its control group's
// share where that is less; a record of another size is refused.
TEST(SystemInfo, TellsTheMemory)
{
    MEMORYSTATUSEX Status{};
    // A record whose dwLength is still 0 is refused with 0, as is a null pointer; only after
    // setting the size does the call return 1.
    EXPECT_EQ(GlobalMemoryStatusEx(&Status), 0) << "dwLength not set";
    EXPECT_EQ(GlobalMemoryStatusEx(nullptr), 0);
    Status.dwLength = sizeof Status;
    ASSERT_EQ(GlobalMemoryStatusEx(&Status), 1);
    // The machine's total is only an upper bound, since a control group limit may make the
    // reported total smaller.
    const std::uint64_t Machine = std::uint64_t(sysconf(_SC_PHYS_PAGES)) * std::uint64_t(sysconf(_SC_PAGESIZE));
    EXPECT_GT(Status.ullTotalPhys, 0u);
    EXPECT_LE(Status.ullTotalPhys, Machine);
    EXPECT_LE(Status.ullAvailPhys, Status.ullTotalPhys);
    EXPECT_LE(Status.dwMemoryLoad, 100u);
}

TEST(Clock, SetAndReleased)
{
    // Before SetClock, _time64 follows the system clock, so it must lie within two seconds of
    // std::time.
    std::int64_t Now = _time64(nullptr);
    EXPECT_NEAR(static_cast<double>(Now), static_cast<double>(std::time(nullptr)), 2.0);
    // With a set clock, _time64 returns that value and also writes it through a non-null pointer;
    // a later SetClock replaces it.
    SetClock(1000);
    std::int64_t Out = 0;
    EXPECT_EQ(_time64(&Out), 1000);
    EXPECT_EQ(Out, 1000);
    SetClock(1011);
    EXPECT_EQ(_time64(nullptr), 1011);
    // UseSystemClock returns to real time, which cannot be earlier than the Now taken above.
    UseSystemClock();
    EXPECT_GE(_time64(nullptr), Now);
}

// The host's plug-in interface as the IO plug-in uses it: the records handed
// across at registration and in every callback, and the suites the plug-in
// acquires by name and version. Written from what the plug-in calls; members
// it never calls are placeholders that keep the others at their indices.
//
// Every suite member returns a host error code (0 is success). Paths are
// zero-terminated UTF-16. The plug-in is a 64-bit module: every offset below
// is checked for an 8-byte pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

static_assert(sizeof(void*) == 8, "the host interface is that of 64-bit modules");

typedef std::int32_t HostError;           // 0 success, anything else the host's code
typedef std::int32_t PluginId;
typedef std::int32_t Fixed16;             // 16.16 fixed point
typedef std::uint32_t FourCC;             // first character in the most significant byte

constexpr FourCC MakeFourCC(char a, char b, char c, char d)
{
    return (static_cast<FourCC>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<FourCC>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<FourCC>(static_cast<unsigned char>(c)) << 8) |
           static_cast<FourCC>(static_cast<unsigned char>(d));
}

// A member the plug-in never calls; its slot only keeps the indices.
typedef void (*UnusedMember)();

// Opaque host objects, known to the plug-in only by pointer.
struct MemHandleTag;
typedef MemHandleTag* MemHandle;          // a movable block of host memory
struct InSpecTag;
typedef InSpecTag* InSpecHandle;          // one imported file
struct OutSpecTag;
typedef OutSpecTag* OutSpecHandle;        // one render target
typedef void* WindowHandle;

// ---------------------------------------------------------------------------
// Basic suite and basic data

struct BasicSuite {
    // 0: stores the suite's table of functions in *suite.
    HostError (*AcquireSuite)(const char* name, std::int32_t version, const void** suite);
    // 1: gives back one acquisition.
    HostError (*ReleaseSuite)(const char* name, std::int32_t version);
};
static_assert(offsetof(BasicSuite, AcquireSuite) == 0 * sizeof(void*), "basic suite member 0");
static_assert(offsetof(BasicSuite, ReleaseSuite) == 1 * sizeof(void*), "basic suite member 1");

// Shows a text to the user; code 0 is information, 1 a warning.
typedef HostError (*MessageFunction)(std::int32_t code, const char* text);

// Handed to every callback of the IO function table.
struct BasicData {
    MessageFunction Message;
    const BasicSuite* Suites;
    PluginId Plugin;
};
static_assert(offsetof(BasicData, Message) == 0, "basic data: message function first");
static_assert(offsetof(BasicData, Suites) == 8, "basic data: basic suite second");
static_assert(offsetof(BasicData, Plugin) == 16, "basic data: plug-in id third");

// The plug-in's entry point, named in its property list: basic suite first,
// plug-in id fourth; the host's version numbers and the global reference
// are not used.
typedef HostError (*EntryPointFunction)(const BasicSuite* suites, std::int32_t majorVersion,
                                        std::int32_t minorVersion, PluginId plugin,
                                        void* globalReference);

// Called by the host before it shuts down.
typedef HostError (*DeathHookFunction)(PluginId plugin, void* reference);

// ---------------------------------------------------------------------------
// Time, pictures and sound

struct Time {
    std::int32_t Value;
    std::uint32_t Scale;
};
static_assert(offsetof(Time, Value) == 0 && offsetof(Time, Scale) == 4 && sizeof(Time) == 8, "time record");

struct Ratio {
    std::int32_t Numerator;
    std::uint32_t Denominator;
};
static_assert(offsetof(Ratio, Numerator) == 0 && offsetof(Ratio, Denominator) == 4, "ratio record");

// Pixel formats of a world; pixels are A, R, G, B interleaved.
constexpr std::uint32_t PixelFormat8 = 0x62677261;        // 8 bits per channel
constexpr std::uint32_t PixelFormat16 = 0x36316561;       // 16 bits, full scale 32768
constexpr std::uint32_t PixelFormatFloat = 0x32336561;    // 32-bit float

// An image of the host's.
struct World {
    void* Data;                 // pixel (0, 0)
    std::int32_t RowBytes;      // from one row to the next
    std::int32_t Width;
    std::int32_t Height;
    void* Host;                 // the host's own, never touched by the plug-in
};
static_assert(offsetof(World, Data) == 0, "world: data pointer");
static_assert(offsetof(World, RowBytes) == 8, "world: row bytes");
static_assert(offsetof(World, Width) == 12, "world: width");
static_assert(offsetof(World, Height) == 16, "world: height");

// A request to draw one frame.
struct DrawRequest {
    std::int16_t Quality;       // 1: high quality
    Time RequestTime;
};
static_assert(offsetof(DrawRequest, Quality) == 0, "draw request: quality");
static_assert(offsetof(DrawRequest, RequestTime) == 4, "draw request: time value");
static_assert(offsetof(DrawRequest, RequestTime) + offsetof(Time, Scale) == 8, "draw request: time scale");

// Three texts the host shows for an imported file or a render target.
struct InfoRecord {
    char Name[32];
    char Type[32];
    char Detail[256];
};
static_assert(offsetof(InfoRecord, Name) == 0, "info record: first text");
static_assert(offsetof(InfoRecord, Type) == 32, "info record: second text");
static_assert(offsetof(InfoRecord, Detail) == 64, "info record: third text");

// ---------------------------------------------------------------------------
// Suites

constexpr const char* RegisterSuiteName = "AEGP Register Suite";
constexpr std::int32_t RegisterSuiteVersion = 6;
constexpr const char* UtilitySuiteName = "AEGP Utility Suite";
constexpr std::int32_t UtilitySuiteVersion = 11;
constexpr const char* MemorySuiteName = "AEGP Memory Suite";
constexpr std::int32_t MemorySuiteVersion = 1;
constexpr const char* IOInSuiteName = "AEGP IO In Suite";
constexpr std::int32_t IOInSuiteVersion = 5;
constexpr const char* IOOutSuiteName = "AEGP IO Out Suite";
constexpr std::int32_t IOOutSuiteVersion = 7;
constexpr const char* WorldSuiteName = "PF World Suite";
constexpr std::int32_t WorldSuiteVersion = 2;
constexpr const char* WorldTransformSuiteName = "PF World Transform Suite";
constexpr std::int32_t WorldTransformSuiteVersion = 1;

struct ModuleInfo;
struct IOFunctionTable;

struct RegisterSuite6 {
    UnusedMember Unused0;
    UnusedMember Unused1;
    // 2
    HostError (*RegisterDeathHook)(PluginId plugin, DeathHookFunction hook, void* reference);
    UnusedMember Unused3;
    UnusedMember Unused4;
    UnusedMember Unused5;
    UnusedMember Unused6;
    // 7: the host copies both records.
    HostError (*RegisterIO)(PluginId plugin, void* reference, const ModuleInfo* info,
                            const IOFunctionTable* functions);
};
static_assert(offsetof(RegisterSuite6, RegisterDeathHook) == 2 * sizeof(void*), "register suite member 2");
static_assert(offsetof(RegisterSuite6, RegisterIO) == 7 * sizeof(void*), "register suite member 7");

struct UtilitySuite11 {
    UnusedMember Unused0;
    UnusedMember Unused1;
    UnusedMember Unused2;
    UnusedMember Unused3;
    UnusedMember Unused4;
    UnusedMember Unused5;
    UnusedMember Unused6;
    UnusedMember Unused7;
    UnusedMember Unused8;
    // 9: the host's main window, parent of the plug-in's dialogs.
    HostError (*GetMainWindow)(WindowHandle* window);
};
static_assert(offsetof(UtilitySuite11, GetMainWindow) == 9 * sizeof(void*), "utility suite member 9");

struct MemorySuite1 {
    // 0: a new handle of size bytes, named for the host's memory reports.
    HostError (*NewHandle)(PluginId plugin, const char* name, std::uint64_t size,
                           std::int32_t flags, MemHandle* handle);
    // 1
    HostError (*FreeHandle)(MemHandle handle);
    // 2: locks count; each lock needs its unlock.
    HostError (*LockHandle)(MemHandle handle, void** pointer);
    // 3
    HostError (*UnlockHandle)(MemHandle handle);
};
static_assert(offsetof(MemorySuite1, NewHandle) == 0 * sizeof(void*), "memory suite member 0");
static_assert(offsetof(MemorySuite1, FreeHandle) == 1 * sizeof(void*), "memory suite member 1");
static_assert(offsetof(MemorySuite1, LockHandle) == 2 * sizeof(void*), "memory suite member 2");
static_assert(offsetof(MemorySuite1, UnlockHandle) == 3 * sizeof(void*), "memory suite member 3");

// Flags of MemorySuite1::NewHandle: the block starts zeroed.
constexpr std::int32_t MemoryFlagClear = 1;

// On an input spec.
struct IOInSuite5 {
    HostError (*GetOptionsHandle)(InSpecHandle spec, MemHandle* options);                       // 0
    HostError (*SetOptionsHandle)(InSpecHandle spec, MemHandle options, MemHandle* previous);   // 1
    // 2: a new handle holding the zero-terminated UTF-16 path; the caller frees it.
    HostError (*GetPath)(InSpecHandle spec, MemHandle* path);
    UnusedMember Unused3;
    HostError (*SetFrameRate)(InSpecHandle spec, Fixed16 rate);                                  // 4
    UnusedMember Unused5;
    HostError (*SetDepth)(InSpecHandle spec, std::int16_t depth);                               // 6
    UnusedMember Unused7;
    UnusedMember Unused8;
    UnusedMember Unused9;
    UnusedMember Unused10;
    UnusedMember Unused11;
    UnusedMember Unused12;
    UnusedMember Unused13;
    HostError (*SetDuration)(InSpecHandle spec, const Time* duration);                          // 14
    UnusedMember Unused15;
    HostError (*SetSize)(InSpecHandle spec, std::int32_t width, std::int32_t height);           // 16
    UnusedMember Unused17;
    UnusedMember Unused18;
    HostError (*SetPixelAspect)(InSpecHandle spec, const Ratio* aspect);                        // 19
    HostError (*GetSoundRate)(InSpecHandle spec, double* rate);                                 // 20
    HostError (*SetSoundRate)(InSpecHandle spec, double rate);                                  // 21
    HostError (*GetSoundEncoding)(InSpecHandle spec, std::int16_t* encoding);                   // 22
    HostError (*SetSoundEncoding)(InSpecHandle spec, std::int16_t encoding);                    // 23
    HostError (*GetSampleSize)(InSpecHandle spec, std::int16_t* bytes);                         // 24
    HostError (*SetSampleSize)(InSpecHandle spec, std::int16_t bytes);                          // 25
    HostError (*GetChannels)(InSpecHandle spec, std::int16_t* channels);                        // 26
    HostError (*SetChannels)(InSpecHandle spec, std::int16_t channels);                         // 27
};
static_assert(offsetof(IOInSuite5, GetOptionsHandle) == 0 * sizeof(void*), "IO In member 0");
static_assert(offsetof(IOInSuite5, SetOptionsHandle) == 1 * sizeof(void*), "IO In member 1");
static_assert(offsetof(IOInSuite5, GetPath) == 2 * sizeof(void*), "IO In member 2");
static_assert(offsetof(IOInSuite5, SetFrameRate) == 4 * sizeof(void*), "IO In member 4");
static_assert(offsetof(IOInSuite5, SetDepth) == 6 * sizeof(void*), "IO In member 6");
static_assert(offsetof(IOInSuite5, SetDuration) == 14 * sizeof(void*), "IO In member 14");
static_assert(offsetof(IOInSuite5, SetSize) == 16 * sizeof(void*), "IO In member 16");
static_assert(offsetof(IOInSuite5, SetPixelAspect) == 19 * sizeof(void*), "IO In member 19");
static_assert(offsetof(IOInSuite5, GetSoundRate) == 20 * sizeof(void*), "IO In member 20");
static_assert(offsetof(IOInSuite5, SetSoundRate) == 21 * sizeof(void*), "IO In member 21");
static_assert(offsetof(IOInSuite5, GetSoundEncoding) == 22 * sizeof(void*), "IO In member 22");
static_assert(offsetof(IOInSuite5, SetSoundEncoding) == 23 * sizeof(void*), "IO In member 23");
static_assert(offsetof(IOInSuite5, GetSampleSize) == 24 * sizeof(void*), "IO In member 24");
static_assert(offsetof(IOInSuite5, SetSampleSize) == 25 * sizeof(void*), "IO In member 25");
static_assert(offsetof(IOInSuite5, GetChannels) == 26 * sizeof(void*), "IO In member 26");
static_assert(offsetof(IOInSuite5, SetChannels) == 27 * sizeof(void*), "IO In member 27");

// On an output spec. Members 9, 11, 14, 18, 24 and 28 answer settings the
// plug-in reads but does not use.
struct IOOutSuite7 {
    HostError (*GetOptionsHandle)(OutSpecHandle spec, MemHandle* options);                      // 0
    HostError (*SetOptionsHandle)(OutSpecHandle spec, MemHandle options, MemHandle* previous);  // 1
    // 2: a new handle holding the zero-terminated UTF-16 path (null when there
    // is none), and a byte the plug-in ignores; the caller frees the handle.
    HostError (*GetPath)(OutSpecHandle spec, MemHandle* path, std::uint8_t* reserved);
    HostError (*GetFrameRate)(OutSpecHandle spec, Fixed16* rate);                               // 3
    UnusedMember Unused4;
    HostError (*GetDepth)(OutSpecHandle spec, std::int16_t* depth);                             // 5
    HostError (*SetDepth)(OutSpecHandle spec, std::int16_t depth);                              // 6
    UnusedMember Unused7;
    UnusedMember Unused8;
    HostError (*Query9)(OutSpecHandle spec, std::int32_t* value);                               // 9
    UnusedMember Unused10;
    HostError (*Query11)(OutSpecHandle spec, std::int32_t* value);                              // 11
    UnusedMember Unused12;
    HostError (*GetSize)(OutSpecHandle spec, std::int32_t* width, std::int32_t* height);        // 13
    HostError (*Query14)(OutSpecHandle spec, std::int32_t* value);                              // 14
    UnusedMember Unused15;
    HostError (*GetSoundRate)(OutSpecHandle spec, double* rate);                                // 16
    UnusedMember Unused17;
    HostError (*Query18)(OutSpecHandle spec, std::int32_t* value);                              // 18
    UnusedMember Unused19;
    HostError (*GetSampleSize)(OutSpecHandle spec, std::int16_t* bytes);                        // 20
    UnusedMember Unused21;
    HostError (*GetChannels)(OutSpecHandle spec, std::int16_t* channels);                       // 22
    UnusedMember Unused23;
    HostError (*Query24)(OutSpecHandle spec, std::int32_t* value);                              // 24
    UnusedMember Unused25;
    UnusedMember Unused26;
    UnusedMember Unused27;
    // 28: whether the output settings changed.
    HostError (*Query28)(OutSpecHandle spec, std::uint8_t* flag);
};
static_assert(offsetof(IOOutSuite7, GetOptionsHandle) == 0 * sizeof(void*), "IO Out member 0");
static_assert(offsetof(IOOutSuite7, SetOptionsHandle) == 1 * sizeof(void*), "IO Out member 1");
static_assert(offsetof(IOOutSuite7, GetPath) == 2 * sizeof(void*), "IO Out member 2");
static_assert(offsetof(IOOutSuite7, GetFrameRate) == 3 * sizeof(void*), "IO Out member 3");
static_assert(offsetof(IOOutSuite7, GetDepth) == 5 * sizeof(void*), "IO Out member 5");
static_assert(offsetof(IOOutSuite7, SetDepth) == 6 * sizeof(void*), "IO Out member 6");
static_assert(offsetof(IOOutSuite7, Query9) == 9 * sizeof(void*), "IO Out member 9");
static_assert(offsetof(IOOutSuite7, Query11) == 11 * sizeof(void*), "IO Out member 11");
static_assert(offsetof(IOOutSuite7, GetSize) == 13 * sizeof(void*), "IO Out member 13");
static_assert(offsetof(IOOutSuite7, Query14) == 14 * sizeof(void*), "IO Out member 14");
static_assert(offsetof(IOOutSuite7, GetSoundRate) == 16 * sizeof(void*), "IO Out member 16");
static_assert(offsetof(IOOutSuite7, Query18) == 18 * sizeof(void*), "IO Out member 18");
static_assert(offsetof(IOOutSuite7, GetSampleSize) == 20 * sizeof(void*), "IO Out member 20");
static_assert(offsetof(IOOutSuite7, GetChannels) == 22 * sizeof(void*), "IO Out member 22");
static_assert(offsetof(IOOutSuite7, Query24) == 24 * sizeof(void*), "IO Out member 24");
static_assert(offsetof(IOOutSuite7, Query28) == 28 * sizeof(void*), "IO Out member 28");

struct WorldSuite2 {
    // 0: fills *world with a new image; reference and clear flag are 0.
    HostError (*NewWorld)(void* reference, std::int32_t width, std::int32_t height,
                          std::uint8_t clear, std::uint32_t pixelFormat, World* world);
    // 1
    HostError (*DisposeWorld)(void* reference, World* world);
    // 2
    HostError (*GetPixelFormat)(const World* world, std::uint32_t* pixelFormat);
};
static_assert(offsetof(WorldSuite2, NewWorld) == 0 * sizeof(void*), "world suite member 0");
static_assert(offsetof(WorldSuite2, DisposeWorld) == 1 * sizeof(void*), "world suite member 1");
static_assert(offsetof(WorldSuite2, GetPixelFormat) == 2 * sizeof(void*), "world suite member 2");

// A rectangle the transform members take; the plug-in passes none (null):
// the whole source onto the whole destination.
struct Rect {
    std::int32_t Left, Top, Right, Bottom;
};

struct WorldTransformSuite1 {
    UnusedMember Unused0;
    UnusedMember Unused1;
    UnusedMember Unused2;
    // 3: copies source into destination, scaled to it.
    HostError (*Copy)(void* reference, const World* source, World* destination,
                      const Rect* sourceRect, const Rect* destinationRect);
    // 4: the same at high quality.
    HostError (*CopyHighQuality)(void* reference, const World* source, World* destination,
                                 const Rect* sourceRect, const Rect* destinationRect);
};
static_assert(offsetof(WorldTransformSuite1, Copy) == 3 * sizeof(void*), "world transform member 3");
static_assert(offsetof(WorldTransformSuite1, CopyHighQuality) == 4 * sizeof(void*), "world transform member 4");

// ---------------------------------------------------------------------------
// Registration records

// One kind of file: type, creator and four extension bytes.
struct FileKind {
    FourCC Type;
    FourCC Creator;
    char Extension[4];
};
static_assert(sizeof(FileKind) == 12, "file kind entry");

// Handed to RegisterSuite6::RegisterIO; the plug-in zero-fills it first.
struct ModuleInfo {
    FourCC Signature;
    char Name[32];
    std::uint32_t Flags;
    std::uint32_t Flags2;
    std::int32_t MaxWidth;
    std::int32_t MaxHeight;
    std::int16_t FileKindCount;
    std::int16_t ExtensionCount;
    std::int16_t Count56;           // the host's; 0 here
    std::int16_t Padding58;
    FileKind Written;
    FileKind Read;
    std::uint8_t Reserved84[116];
    std::int16_t Count200;          // the host's; 0 here
    std::uint8_t Reserved202[194];
};
static_assert(sizeof(ModuleInfo) == 396, "module information record");
static_assert(offsetof(ModuleInfo, Signature) == 0, "module info: signature");
static_assert(offsetof(ModuleInfo, Name) == 4, "module info: name");
static_assert(offsetof(ModuleInfo, Flags) == 36, "module info: flags");
static_assert(offsetof(ModuleInfo, Flags2) == 40, "module info: second flags");
static_assert(offsetof(ModuleInfo, MaxWidth) == 44, "module info: largest width");
static_assert(offsetof(ModuleInfo, MaxHeight) == 48, "module info: largest height");
static_assert(offsetof(ModuleInfo, FileKindCount) == 52, "module info: file kinds");
static_assert(offsetof(ModuleInfo, ExtensionCount) == 54, "module info: extensions");
static_assert(offsetof(ModuleInfo, Count56) == 56, "module info: count at 56");
static_assert(offsetof(ModuleInfo, Written) + offsetof(FileKind, Type) == 60, "module info: written type");
static_assert(offsetof(ModuleInfo, Written) + offsetof(FileKind, Creator) == 64, "module info: written creator");
static_assert(offsetof(ModuleInfo, Written) + offsetof(FileKind, Extension) == 68, "module info: written extension");
static_assert(offsetof(ModuleInfo, Read) + offsetof(FileKind, Type) == 72, "module info: read type");
static_assert(offsetof(ModuleInfo, Read) + offsetof(FileKind, Creator) == 76, "module info: read creator");
static_assert(offsetof(ModuleInfo, Read) + offsetof(FileKind, Extension) == 80, "module info: read extension");
static_assert(offsetof(ModuleInfo, Count200) == 200, "module info: count at 200");

// The callbacks of the IO function table. Slots whose arguments the plug-in
// never reads take the basic data and whatever the host passes after it.
typedef HostError (*AnySlot)(const BasicData* basic, ...);
typedef HostError (*InitInSpecFromFileSlot)(const BasicData*, const char16_t* path, InSpecHandle);
typedef HostError (*InSpecSlot)(const BasicData*, InSpecHandle);
typedef HostError (*FlattenOptionsSlot)(const BasicData*, InSpecHandle, MemHandle* flat);
typedef HostError (*InflateOptionsSlot)(const BasicData*, InSpecHandle, MemHandle flat);
typedef HostError (*GetInSpecInfoSlot)(const BasicData*, InSpecHandle, InfoRecord* info);
typedef HostError (*DrawSparseFrameSlot)(const BasicData*, InSpecHandle, const DrawRequest*, World*);
typedef HostError (*GetSoundSlot)(const BasicData*, InSpecHandle, std::int32_t quality,
                                  const void* format, const Time* startTime, const Time* duration,
                                  std::uint32_t startSample, std::uint32_t sampleCount, void* samples);
typedef HostError (*OutSpecSlot)(const BasicData*, OutSpecHandle);
typedef HostError (*GetFlatOutputOptionsSlot)(const BasicData*, OutSpecHandle, MemHandle* flat);
typedef HostError (*DisposeOutputOptionsSlot)(const BasicData*, MemHandle options);
typedef HostError (*UserOptionsDialogSlot)(const BasicData*, OutSpecHandle, const void* reserved,
                                           std::uint8_t* changed);
typedef HostError (*GetOutputInfoSlot)(const BasicData*, OutSpecHandle, InfoRecord* info);
typedef HostError (*AddFrameSlot)(const BasicData*, OutSpecHandle, std::int32_t reservedA,
                                  const void* reservedB, const World* frame);
typedef HostError (*AddSoundChunkSlot)(const BasicData*, OutSpecHandle, const Time* reserved,
                                       std::uint32_t sampleCount, const void* samples);
typedef HostError (*IdleSlot)(const BasicData*, void* reservedA, void* reservedB);
typedef HostError (*GetDepthsSlot)(const BasicData*, OutSpecHandle, std::int32_t* depths);
typedef HostError (*SpecFlagSlot)(const BasicData*, void* spec, std::uint8_t* changed);
typedef HostError (*NumAuxFilesSlot)(const BasicData*, InSpecHandle, std::int32_t* count);
typedef HostError (*VerifyFileImportableSlot)(const BasicData*, FourCC signature,
                                              const char16_t* path, std::uint8_t* importable);

// 49 slots, counted from 0.
struct IOFunctionTable {
    InitInSpecFromFileSlot InitInSpecFromFile;      // 0
    AnySlot Slot1;
    InSpecSlot DisposeInSpec;                       // 2
    FlattenOptionsSlot FlattenOptions;              // 3
    InflateOptionsSlot InflateOptions;              // 4
    AnySlot Slot5;
    AnySlot Slot6;
    GetInSpecInfoSlot GetInSpecInfo;                // 7
    DrawSparseFrameSlot DrawSparseFrame;            // 8
    AnySlot Slot9;
    AnySlot Slot10;
    AnySlot Slot11;
    GetSoundSlot GetSound;                          // 12
    AnySlot Slot13;
    OutSpecSlot InitOutputSpec;                     // 14
    GetFlatOutputOptionsSlot GetFlatOutputOptions;  // 15
    DisposeOutputOptionsSlot DisposeOutputOptions;  // 16
    UserOptionsDialogSlot UserOptionsDialog;        // 17
    GetOutputInfoSlot GetOutputInfo;                // 18
    OutSpecSlot OutputInfoChanged;                  // 19
    AnySlot Slot20;
    OutSpecSlot StartAdding;                        // 21
    AddFrameSlot AddFrame;                          // 22
    OutSpecSlot EndAdding;                          // 23
    AnySlot Slot24;
    AnySlot Slot25;
    AnySlot Slot26;
    AnySlot Slot27;
    AddSoundChunkSlot AddSoundChunk;                // 28
    IdleSlot Idle;                                  // 29
    GetDepthsSlot GetDepths;                        // 30
    AnySlot Slot31;
    SpecFlagSlot SeqOptionsDialog;                  // 32
    AnySlot Slot33;
    AnySlot Slot34;
    AnySlot Slot35;
    AnySlot Slot36;
    NumAuxFilesSlot NumAuxFiles;                    // 37
    AnySlot Slot38;
    AnySlot Slot39;
    AnySlot Slot40;
    AnySlot Slot41;
    AnySlot Slot42;
    AnySlot Slot43;
    VerifyFileImportableSlot VerifyFileImportable;  // 44
    SpecFlagSlot UserAudioOptionsDialog;            // 45
    AnySlot Slot46;
    AnySlot Slot47;
    AnySlot Slot48;
};
constexpr int IOFunctionSlots = 49;
static_assert(sizeof(IOFunctionTable) == IOFunctionSlots * sizeof(void*), "IO function table: 49 slots");
#define PLATFORM_SLOT_AT(member, n) \
    static_assert(offsetof(IOFunctionTable, member) == (n) * sizeof(void*), "IO function table slot " #n)
PLATFORM_SLOT_AT(InitInSpecFromFile, 0);
PLATFORM_SLOT_AT(Slot1, 1);
PLATFORM_SLOT_AT(DisposeInSpec, 2);
PLATFORM_SLOT_AT(FlattenOptions, 3);
PLATFORM_SLOT_AT(InflateOptions, 4);
PLATFORM_SLOT_AT(Slot5, 5);
PLATFORM_SLOT_AT(Slot6, 6);
PLATFORM_SLOT_AT(GetInSpecInfo, 7);
PLATFORM_SLOT_AT(DrawSparseFrame, 8);
PLATFORM_SLOT_AT(Slot9, 9);
PLATFORM_SLOT_AT(Slot10, 10);
PLATFORM_SLOT_AT(Slot11, 11);
PLATFORM_SLOT_AT(GetSound, 12);
PLATFORM_SLOT_AT(Slot13, 13);
PLATFORM_SLOT_AT(InitOutputSpec, 14);
PLATFORM_SLOT_AT(GetFlatOutputOptions, 15);
PLATFORM_SLOT_AT(DisposeOutputOptions, 16);
PLATFORM_SLOT_AT(UserOptionsDialog, 17);
PLATFORM_SLOT_AT(GetOutputInfo, 18);
PLATFORM_SLOT_AT(OutputInfoChanged, 19);
PLATFORM_SLOT_AT(Slot20, 20);
PLATFORM_SLOT_AT(StartAdding, 21);
PLATFORM_SLOT_AT(AddFrame, 22);
PLATFORM_SLOT_AT(EndAdding, 23);
PLATFORM_SLOT_AT(Slot24, 24);
PLATFORM_SLOT_AT(Slot25, 25);
PLATFORM_SLOT_AT(Slot26, 26);
PLATFORM_SLOT_AT(Slot27, 27);
PLATFORM_SLOT_AT(AddSoundChunk, 28);
PLATFORM_SLOT_AT(Idle, 29);
PLATFORM_SLOT_AT(GetDepths, 30);
PLATFORM_SLOT_AT(Slot31, 31);
PLATFORM_SLOT_AT(SeqOptionsDialog, 32);
PLATFORM_SLOT_AT(Slot33, 33);
PLATFORM_SLOT_AT(Slot34, 34);
PLATFORM_SLOT_AT(Slot35, 35);
PLATFORM_SLOT_AT(Slot36, 36);
PLATFORM_SLOT_AT(NumAuxFiles, 37);
PLATFORM_SLOT_AT(Slot38, 38);
PLATFORM_SLOT_AT(Slot39, 39);
PLATFORM_SLOT_AT(Slot40, 40);
PLATFORM_SLOT_AT(Slot41, 41);
PLATFORM_SLOT_AT(Slot42, 42);
PLATFORM_SLOT_AT(Slot43, 43);
PLATFORM_SLOT_AT(VerifyFileImportable, 44);
PLATFORM_SLOT_AT(UserAudioOptionsDialog, 45);
PLATFORM_SLOT_AT(Slot46, 46);
PLATFORM_SLOT_AT(Slot47, 47);
PLATFORM_SLOT_AT(Slot48, 48);
#undef PLATFORM_SLOT_AT

// The address held by slot n (0..48; 0 for an empty slot or another n), for
// code that walks the table.
inline std::uintptr_t SlotAddress(const IOFunctionTable& table, int n)
{
    std::uintptr_t address = 0;
    if (n >= 0 && n < IOFunctionSlots)
        std::memcpy(&address, reinterpret_cast<const unsigned char*>(&table) + n * sizeof(void*), sizeof(address));
    return address;
}

} // namespace platform

// The plug-in library loaded by the harness host: its property list and
// exports read from the file, registration, the slot table, the result
// codes of the callbacks, and the host's own services.
#include <ImfThreading.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include <gmock/gmock.h>

#include "HostFixture.h"
#include "core/Exceptions.h"
#include "core/Helpers.h"
#include "host/LibraryLog.h"
#include "host/MediaFiles.h"
#include "host/PictureJudge.h"
#include "host/Pixels.h"
#include "host/RoundTrip.h"
#include "host/StoredMovie.h"
#include "host/TestMovie.h"
#include "platform/Resources.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/DiracMovies.h"
#include "tests/support/LoopingMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/TimeLimit.h"

namespace {

using hosttest::HostTest;
using hosttest::PluginPath;
using platform::HostError;

std::vector<std::uint8_t> Bytes(const void* Data, std::size_t Size)
{
    const auto* p = static_cast<const std::uint8_t*>(Data);
    return std::vector<std::uint8_t>(p, p + Size);
}

void Put(std::vector<std::uint8_t>& Out, std::size_t At, std::initializer_list<int> Values)
{
    for (int v : Values) Out[At++] = static_cast<std::uint8_t>(v);
}

TEST(PluginFile, PropertyListBytes)
{
    std::vector<platform::Resource> Resources;
    std::string Error;
    ASSERT_TRUE(platform::ReadModuleResources(PluginPath(), Resources, Error)) << Error;
    const platform::Resource* List = platform::FindResource(Resources, "PIPL", 16000);
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(List->Language, 1033);
    const std::vector<std::uint8_t> Expected = {
        1, 0, 0, 0, 0, 0, 5, 0, 0, 0,
        'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'x', 'g', 'E', 'A',
        'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0, 4, 0, 0, 0, 3, 'V', 'Y', 'R',
        'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0, 0, 0, 0, 16, 0, 0, 0,
        14, 'G', 'e', 'n', 'e', 'r', 'a', 'l', ' ', 'P', 'l', 'u', 'g', 'i', 'n', 0,
        'M', 'I', 'B', '8', 's', 'r', 'e', 'v', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 1, 0,
        'M', 'I', 'B', '8', '4', '6', '6', '8', 0, 0, 0, 0, 12, 0, 0, 0,
        'G', 'P', 'M', 'a', 'i', 'n', '_', 'I', 'O', 0, 0, 0};
    ASSERT_EQ(Expected.size(), 130u);
    EXPECT_EQ(List->Data, Expected);
}

TEST(PluginFile, ExportsTheEntryPointOnly)
{
    std::vector<std::string> Symbols;
    std::string Error;
    ASSERT_TRUE(platform::ReadExportedSymbols(PluginPath(), Symbols, Error)) << Error;
    EXPECT_EQ(Symbols, std::vector<std::string>{"GPMain_IO"});
}

TEST(PluginFile, HostRefusesWhatIsNoPlugin)
{
    EXPECT_THROW(host::Host("/no/such/plugin.so"), QelMxf::IoExc);
    EXPECT_THROW(host::Host("/proc/self/exe"), QelMxf::InputExc) << "a module without a property list";
}

class Registration : public HostTest {};

TEST_F(Registration, ModuleInformationBytes)
{
    ASSERT_EQ(H->Register(), 0);
    ASSERT_TRUE(H->Registered());
    std::vector<std::uint8_t> Expected(396, 0);
    Put(Expected, 0, {'_', 'R', 'Y', 'V', 'V', 'Y', 'R', 0});
    Put(Expected, 36, {0x37, 0x00, 0x40, 0x40, 0x50, 0x01, 0, 0});
    Put(Expected, 44, {0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f, 1, 0, 1, 0, 0, 0});
    Put(Expected, 60, {'_', 'R', 'Y', 'V', 'O', 'L', 'R', 'Z', '.', 'v', 'y', 'r'});
    Put(Expected, 72, {'_', 'R', 'Y', 'V', 0xff, 0xff, 0xff, 0xff, '.', 'v', 'y', 'r'});
    EXPECT_EQ(Bytes(&H->Module(), sizeof(platform::ModuleInfo)), Expected);
    EXPECT_TRUE(H->HasDeathHook());
    EXPECT_EQ(H->Count(platform::RegisterSuiteName).Acquired, 1);
    EXPECT_EQ(H->Properties().CountedText(platform::PropertyCategory), "General Plugin");

    // The loaded library finds its own resources by its module handle.
    platform::HINSTANCE Module = platform::ModuleOf(reinterpret_cast<const void*>(H->Functions().AddFrame));
    ASSERT_NE(Module, nullptr);
    EXPECT_EQ(platform::ModulePath(Module), PluginPath());
    std::vector<platform::Resource> Resources;
    std::string Error;
    ASSERT_TRUE(platform::LoadedModuleResources(Module, Resources, Error)) << Error;
    EXPECT_NE(platform::FindResource(Resources, "PIPL", 16000), nullptr);
}

TEST_F(Registration, DeathHookStopsThePoolAtShutdown)
{
    ASSERT_EQ(H->Register(), 0);
    Imf::setGlobalThreadCount(2);
    EXPECT_EQ(H->Shutdown(), 0);
    EXPECT_EQ(Imf::globalThreadCount(), 0);
    EXPECT_EQ(H->Shutdown(), 0) << "called once";
}

struct RegistrationFault {
    const char* Name;
    bool Refuse;
    int Member;
    HostError Expected;
    bool DeathHookKept;
};

class RegistrationFaults : public HostTest, public ::testing::WithParamInterface<RegistrationFault> {};

TEST_P(RegistrationFaults, HostCodeComesBack)
{
    const RegistrationFault& f = GetParam();
    if (f.Refuse) H->RefuseSuite(platform::RegisterSuiteName);
    else H->FailMember(platform::RegisterSuiteName, f.Member, f.Expected);
    EXPECT_EQ(H->Register(), f.Expected);
    EXPECT_FALSE(H->Registered());
    EXPECT_EQ(H->HasDeathHook(), f.DeathHookKept);
}

INSTANTIATE_TEST_SUITE_P(Register, RegistrationFaults,
    ::testing::Values(RegistrationFault{"suite_refused", true, 0, 516, false},
                      RegistrationFault{"death_hook_refused", false, 2, 7, false},
                      RegistrationFault{"module_refused", false, 7, 9, true}),
    [](const ::testing::TestParamInfo<RegistrationFault>& info) { return std::string(info.param.Name); });

class SlotTable : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_EQ(H->Register(), 0);
    }
};

TEST_F(SlotTable, SlotsLeftToTheHostAndEmptySlots)
{
    for (int Slot : {5, 6, 9, 10, 11, 13, 20, 25, 26, 31, 33, 34, 35, 36})
        EXPECT_EQ(H->CallPlainSlot(Slot), 9992) << "slot " << Slot;
    for (int Slot : {1, 24, 27, 38, 39, 40, 41, 42, 43})
        EXPECT_EQ(H->CallPlainSlot(Slot), 0) << "slot " << Slot;
    for (int Slot = 0; Slot < platform::IOFunctionSlots; ++Slot)
        EXPECT_EQ(platform::SlotAddress(H->Functions(), Slot) == 0, Slot >= 46) << "slot " << Slot;
    EXPECT_THROW(H->CallPlainSlot(22), QelMxf::ArgExc);
}

TEST_F(SlotTable, SmallHandlers)
{
    host::InputSpec& In = H->NewInputSpec(u"any.vyr");
    host::OutputSpec& Out = H->NewOutputSpec();
    std::int32_t Value = -1;
    EXPECT_EQ(H->GetDepths(Out, &Value), 0);
    EXPECT_EQ(Value, 0xD8C0);
    Value = 5;
    EXPECT_EQ(H->NumAuxFiles(In, &Value), 0);
    EXPECT_EQ(Value, 0);
    std::uint8_t Flag = 0;
    EXPECT_EQ(H->VerifyFileImportable(u"anything.bin", &Flag), 0);
    EXPECT_EQ(Flag, 1);
    EXPECT_EQ(H->SeqOptionsDialog(In, &Flag), 0);
    EXPECT_EQ(H->UserAudioOptionsDialog(Out, &Flag), 0);
    ASSERT_EQ(H->Messages().size(), 2u);
    EXPECT_EQ(H->Messages()[0].Code, 0);
    EXPECT_EQ(H->Messages()[0].Text, "IO: Here's my sequence options dialog!");
    EXPECT_EQ(H->Messages()[1].Code, 1);
    EXPECT_EQ(H->Messages()[1].Text, "No audio options dialog to see here!");
    EXPECT_TRUE(H->SuiteLog().size() == 2u) << "only registration touched a suite";
}

// Every callback on a spec with no file, options or render behind it
// ("movie.vyr" does not exist), and with no basic suite at all: a guarded
// callback, and an unguarded one that needs a suite, answers 516 since the
// suite cache is built outside the guarded section.
struct CallbackCase {
    const char* Name;
    HostError Alone;
    HostError WithoutSuites;
    HostError (*Call)(host::Host& H, const platform::BasicData* Basic);
};

host::InputSpec& In(host::Host& H)
{
    return H.NewInputSpec(u"movie.vyr");
}
host::OutputSpec& Out(host::Host& H)
{
    return H.NewOutputSpec();
}

const CallbackCase Callbacks[] = {
    {"InitInSpecFromFile", 9997, 516, [](host::Host& H, const platform::BasicData* B) {
         return H.Functions().InitInSpecFromFile(B, u"movie.vyr", host::Host::Handle(In(H))); }},
    {"DisposeInSpec", 0, 516, [](host::Host& H, const platform::BasicData* B) {
         return H.Functions().DisposeInSpec(B, host::Host::Handle(In(H))); }},
    {"FlattenOptions", 0, 516, [](host::Host& H, const platform::BasicData* B) {
         platform::MemHandle Flat = nullptr;
         return H.Functions().FlattenOptions(B, host::Host::Handle(In(H)), &Flat); }},
    {"InflateOptions", 0, 516, [](host::Host& H, const platform::BasicData* B) {
         return H.Functions().InflateOptions(B, host::Host::Handle(In(H)), nullptr); }},
    {"GetInSpecInfo", 0, 0, [](host::Host& H, const platform::BasicData* B) {
         platform::InfoRecord Info{};
         return H.Functions().GetInSpecInfo(B, host::Host::Handle(In(H)), &Info); }},
    {"DrawSparseFrame", 9997, 516, [](host::Host& H, const platform::BasicData* B) {
         platform::DrawRequest Request{0, {0, 25}};
         return H.Functions().DrawSparseFrame(B, host::Host::Handle(In(H)), &Request,
                                              H.NewWorld(4, 4, platform::PixelFormat8)); }},
    {"GetSound", 9997, 516, [](host::Host& H, const platform::BasicData* B) {
         std::int16_t Samples[8] = {};
         return H.Functions().GetSound(B, host::Host::Handle(In(H)), 0, nullptr, nullptr, nullptr, 0, 4, Samples); }},
    {"Idle", 0, 0, [](host::Host& H, const platform::BasicData* B) {
         return H.Functions().Idle(B, nullptr, nullptr); }},
    {"InitOutputSpec", 0, 516, [](host::Host& H, const platform::BasicData* B) {
         return H.Functions().InitOutputSpec(B, host::Host::Handle(Out(H))); }},
    {"GetFlatOutputOptions", 0, 516, [](host::Host& H, const platform::BasicData* B) {
         platform::MemHandle Flat = nullptr;
         return H.Functions().GetFlatOutputOptions(B, host::Host::Handle(Out(H)), &Flat); }},
    {"DisposeOutputOptions", 0, 0, [](host::Host& H, const platform::BasicData* B) {
         return H.Functions().DisposeOutputOptions(B, nullptr); }},
    {"GetOutputInfo", 0, 516, [](host::Host& H, const platform::BasicData* B) {
         platform::InfoRecord Info{};
         return H.Functions().GetOutputInfo(B, host::Host::Handle(Out(H)), &Info); }},
    {"OutputInfoChanged", 0, 516, [](host::Host& H, const platform::BasicData* B) {
         return H.Functions().OutputInfoChanged(B, host::Host::Handle(Out(H))); }},
    {"StartAdding", 9996, 516, [](host::Host& H, const platform::BasicData* B) {
         return H.Functions().StartAdding(B, host::Host::Handle(Out(H))); }},
    {"AddFrame", 9988, 516, [](host::Host& H, const platform::BasicData* B) {
         return H.Functions().AddFrame(B, host::Host::Handle(Out(H)), 0, nullptr,
                                       H.NewWorld(4, 4, platform::PixelFormat16)); }},
    {"AddSoundChunk", 9988, 516, [](host::Host& H, const platform::BasicData* B) {
         std::int16_t Samples[8] = {};
         return H.Functions().AddSoundChunk(B, host::Host::Handle(Out(H)), nullptr, 4, Samples); }},
    {"EndAdding", 0, 516, [](host::Host& H, const platform::BasicData* B) {
         return H.Functions().EndAdding(B, host::Host::Handle(Out(H))); }},
};

class CallbackCodes : public SlotTable, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(CallbackCodes, AloneOrWithoutSuites)
{
    const CallbackCase& c = GetParam();
    EXPECT_EQ(c.Call(*H, H->Basic()), c.Alone);
    platform::BasicData NoSuites = *H->Basic();
    NoSuites.Suites = nullptr;
    EXPECT_EQ(c.Call(*H, &NoSuites), c.WithoutSuites);
}

INSTANTIATE_TEST_SUITE_P(Alone, CallbackCodes, ::testing::ValuesIn(Callbacks),
    [](const ::testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.Name); });

// The host's own services, through the suites a plug-in acquires.
class HostServices : public HostTest {};

TEST_F(HostServices, MemoryHandlesAndLocks)
{
    auto* Memory = Acquire<platform::MemorySuite1>(platform::MemorySuiteName, 1);
    ASSERT_NE(Memory, nullptr);
    platform::MemHandle Cleared = nullptr, Raw = nullptr;
    ASSERT_EQ(Memory->NewHandle(H->Plugin(), "Options", 64, platform::MemoryFlagClear, &Cleared), 0);
    ASSERT_EQ(Memory->NewHandle(H->Plugin(), "Scratch", 16, 0, &Raw), 0);
    EXPECT_EQ(H->LiveHandles(), 2u);
    EXPECT_EQ(H->HandleName(Cleared), "Options");
    EXPECT_EQ(H->HandleSize(Cleared), 64u);
    EXPECT_EQ(H->HandleData(Cleared)[63], 0);
    EXPECT_NE(H->HandleData(Raw)[0], 0) << "only a cleared block starts zeroed";

    void* p = nullptr;
    ASSERT_EQ(Memory->LockHandle(Cleared, &p), 0);
    ASSERT_EQ(Memory->LockHandle(Cleared, &p), 0);
    EXPECT_EQ(p, H->HandleData(Cleared));
    EXPECT_EQ(H->LockCount(Cleared), 2);
    EXPECT_EQ(Memory->UnlockHandle(Cleared), 0);
    EXPECT_EQ(Memory->UnlockHandle(Cleared), 0);
    EXPECT_EQ(Memory->FreeHandle(Cleared), 0);
    EXPECT_EQ(Memory->FreeHandle(Raw), 0);
    EXPECT_EQ(H->LiveHandles(), 0u);
    EXPECT_EQ(Memory->NewHandle(H->Plugin(), "Huge", host::MaxHandleBytes + 1, 0, &Raw), host::HostErrorOutOfMemory);

    // What a plug-in must not do is noted, not crashed on.
    EXPECT_EQ(Memory->FreeHandle(Cleared), host::HostErrorBadHandle);
    platform::MemHandle Locked = nullptr;
    ASSERT_EQ(Memory->NewHandle(H->Plugin(), "Locked", 8, 1, &Locked), 0);
    EXPECT_EQ(Memory->UnlockHandle(Locked), host::HostErrorParameter);
    ASSERT_EQ(Memory->LockHandle(Locked, &p), 0);
    EXPECT_EQ(Memory->FreeHandle(Locked), 0);
    EXPECT_EQ(H->Problems().size(), 3u);
    Release(platform::MemorySuiteName, 1);
    EXPECT_EQ(H->Basic()->Suites->ReleaseSuite(platform::MemorySuiteName, 1), host::HostErrorGeneric);
    EXPECT_EQ(H->Problems().size(), 4u);
    H.reset();
}

TEST_F(HostServices, SuitesRefusedOrMembersFailing)
{
    const void* Table = nullptr;
    EXPECT_NE(H->Basic()->Suites->AcquireSuite(platform::IOInSuiteName, 4, &Table), 0) << "wrong version";
    EXPECT_NE(H->Basic()->Suites->AcquireSuite("AEGP Comp Suite", 15, &Table), 0) << "not offered";
    H->RefuseSuite(platform::WorldSuiteName);
    EXPECT_EQ(H->Basic()->Suites->AcquireSuite(platform::WorldSuiteName, 2, &Table), host::HostErrorGeneric);
    EXPECT_EQ(Table, nullptr);

    auto* Memory = Acquire<platform::MemorySuite1>(platform::MemorySuiteName, 1);
    H->FailMember(platform::MemorySuiteName, 0, 42, 1);
    platform::MemHandle Handle = nullptr;
    EXPECT_EQ(Memory->NewHandle(H->Plugin(), "first", 4, 1, &Handle), 0) << "one call skipped";
    EXPECT_EQ(Memory->FreeHandle(Handle), 0);
    EXPECT_EQ(Memory->NewHandle(H->Plugin(), "second", 4, 1, &Handle), 42);
    H->ClearFaults();
    EXPECT_EQ(Memory->NewHandle(H->Plugin(), "third", 4, 1, &Handle), 0);
    EXPECT_EQ(Memory->FreeHandle(Handle), 0);
    Release(platform::MemorySuiteName, 1);
}

TEST_F(HostServices, DialogScriptsReachOnlyTheDialogShown)
{
    ASSERT_EQ(H->Register(), 0);
    platform::DialogScript Choose;
    std::string Error;
    ASSERT_TRUE(platform::ParseDialogScript("select 8 PNG; click 1", Choose, Error)) << Error;
    std::uint8_t Changed = 0xAA;
    host::OutputSpec& Bare = H->NewOutputSpec();
    EXPECT_EQ(H->UserOptionsDialog(Bare, &Changed, Choose), 0);
    EXPECT_EQ(H->LastDialog(), nullptr) << "no options record, no dialog";

    host::OutputSpec& Spec = SpecWithOptions(hosttest::DefaultOptionsRecord());
    EXPECT_EQ(H->UserOptionsDialog(Spec, &Changed), 0);
    ASSERT_NE(H->LastDialog(), nullptr);
    EXPECT_EQ(H->LastDialog()->Messages.size(), 2u) << "the script the first call left was dropped: Escape at once";
    EXPECT_EQ(Changed, 0);

    EXPECT_EQ(H->UserOptionsDialog(Spec, &Changed, Choose), 0);
    EXPECT_EQ(Changed, 1);
    ASSERT_NE(H->LastDialog(), nullptr);
    EXPECT_EQ(host::DescribeDialog(*H->LastDialog()),
              "\"QEL Options\" ended with 0; [5] at 80 (disabled); [3] Lossless on; [4] \"Quality:\" (disabled); "
              "[6] \"80\" (disabled); [7] \"Auto\"; [8] \"PNG\"");
    EXPECT_EQ(HandleBytes(Spec.Options), hosttest::OptionsRecord(0, 1, 80, "PNG "));
}

TEST_F(HostServices, InputAndOutputSpecs)
{
    auto* InSuite = Acquire<platform::IOInSuite5>(platform::IOInSuiteName, 5);
    auto* OutSuite = Acquire<platform::IOOutSuite7>(platform::IOOutSuiteName, 7);
    auto* Memory = Acquire<platform::MemorySuite1>(platform::MemorySuiteName, 1);
    host::InputSpec& In = H->NewInputSpec(u"C:\\movies\\a.vyr");
    platform::InSpecHandle InH = host::Host::Handle(In);

    platform::MemHandle Path = nullptr;
    ASSERT_EQ(InSuite->GetPath(InH, &Path), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(H->HandleData(Path))), u"C:\\movies\\a.vyr");
    EXPECT_EQ(Memory->FreeHandle(Path), 0);
    platform::Time Duration{100100, 30000};
    platform::Ratio Aspect{1, 1};
    EXPECT_EQ(InSuite->SetDepth(InH, 32), 0);
    EXPECT_EQ(InSuite->SetDuration(InH, &Duration), 0);
    EXPECT_EQ(InSuite->SetSize(InH, 1920, 1080), 0);
    EXPECT_EQ(InSuite->SetFrameRate(InH, 1964114), 0);
    EXPECT_EQ(InSuite->SetPixelAspect(InH, &Aspect), 0);
    EXPECT_EQ(InSuite->SetSampleSize(InH, 4), 0);
    std::int16_t Size = 0;
    EXPECT_EQ(InSuite->GetSampleSize(InH, &Size), 0);
    EXPECT_EQ(Size, 4);
    EXPECT_EQ(*In.Depth, 32);
    EXPECT_EQ(In.Duration->Value, 100100);
    EXPECT_EQ(*In.Width, 1920);
    EXPECT_EQ(*In.FrameRate, 1964114);
    EXPECT_FALSE(In.Channels.has_value());
    EXPECT_EQ(InSuite->SetDepth(reinterpret_cast<platform::InSpecHandle>(&Size), 8), host::HostErrorBadHandle);
    EXPECT_EQ(H->Problems().size(), 1u);

    host::OutputSpec& Out = H->NewOutputSpec();
    platform::OutSpecHandle OutH = host::Host::Handle(Out);
    std::uint8_t Reserved = 1;
    ASSERT_EQ(OutSuite->GetPath(OutH, &Path, &Reserved), 0);
    EXPECT_EQ(Path, nullptr) << "no output path: no handle";
    Out.Path = u"out.vyr";
    ASSERT_EQ(OutSuite->GetPath(OutH, &Path, &Reserved), 0);
    ASSERT_NE(Path, nullptr);
    EXPECT_EQ(Memory->FreeHandle(Path), 0);
    Out.Width = 640;
    Out.Height = 360;
    std::int32_t W = 0, Hgt = 0;
    EXPECT_EQ(OutSuite->GetSize(OutH, &W, &Hgt), 0);
    EXPECT_EQ(W, 640);
    EXPECT_EQ(Hgt, 360);
    EXPECT_EQ(OutSuite->SetDepth(OutH, 128), 0);
    EXPECT_EQ(Out.DepthsSet, std::vector<std::int16_t>{128});
    std::int32_t Unused = -1;
    EXPECT_EQ(OutSuite->Query24(OutH, &Unused), 0);

    platform::MemHandle Options = H->NewHandle(64, "Output Options"), Previous = nullptr;
    EXPECT_EQ(OutSuite->SetOptionsHandle(OutH, Options, &Previous), 0);
    EXPECT_EQ(Previous, nullptr);
    EXPECT_EQ(Out.Options, Options);
    EXPECT_EQ(H->FreeHandle(Options), 0);
    Release(platform::IOInSuiteName, 5);
    Release(platform::IOOutSuiteName, 7);
    Release(platform::MemorySuiteName, 1);
    EXPECT_TRUE(H->Balanced());
    H.reset();
}

TEST_F(HostServices, WorldsPerPixelFormat)
{
    auto* Worlds = Acquire<platform::WorldSuite2>(platform::WorldSuiteName, 2);
    struct { std::uint32_t Format; std::int32_t RowBytes; } Formats[] = {
        {platform::PixelFormat8, 40}, {platform::PixelFormat16, 80}, {platform::PixelFormatFloat, 160}};
    for (const auto& f : Formats) {
        platform::World W{};
        ASSERT_EQ(Worlds->NewWorld(nullptr, 10, 3, 0, f.Format, &W), 0);
        EXPECT_EQ(W.RowBytes, f.RowBytes);
        EXPECT_EQ(W.Width, 10);
        EXPECT_EQ(W.Height, 3);
        std::uint32_t Format = 0;
        EXPECT_EQ(Worlds->GetPixelFormat(&W, &Format), 0);
        EXPECT_EQ(Format, f.Format);
        EXPECT_EQ(Worlds->DisposeWorld(nullptr, &W), 0);
        EXPECT_EQ(W.Data, nullptr);
    }
    platform::World Bad{};
    EXPECT_EQ(Worlds->NewWorld(nullptr, 10, 3, 0, 0x12345678, &Bad), host::HostErrorParameter);
    EXPECT_EQ(Worlds->NewWorld(nullptr, 0, 3, 0, platform::PixelFormat8, &Bad), host::HostErrorParameter);
    EXPECT_EQ(H->LiveWorlds(), 0u);
    platform::World* Padded = H->NewWorld(3, 2, platform::PixelFormat8, 4);
    EXPECT_EQ(Padded->RowBytes, 16);
    EXPECT_EQ(H->DisposeWorld(Padded), 0);
    Release(platform::WorldSuiteName, 2);
}

TEST_F(HostServices, WorldsCopiedWithScaling)
{
    auto* Transform = Acquire<platform::WorldTransformSuite1>(platform::WorldTransformSuiteName, 1);
    // 2 x 2, 8 bits: A R G B per pixel, a distinct red per pixel.
    platform::World* Small = H->NewWorld(2, 2, platform::PixelFormat8);
    auto* s = static_cast<std::uint8_t*>(Small->Data);
    const std::uint8_t Reds[4] = {0, 85, 170, 255};
    for (int i = 0; i < 4; ++i) {
        s[i * 4 + 0] = 255;
        s[i * 4 + 1] = Reds[i];
    }
    // Nearest pixel: each source pixel becomes a 2 x 2 block, 8 to 16 bits.
    platform::World* Large = H->NewWorld(4, 4, platform::PixelFormat16, 8);
    ASSERT_EQ(Transform->Copy(nullptr, Small, Large, nullptr, nullptr), 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint16_t Pixel[4];
            std::memcpy(Pixel, static_cast<std::uint8_t*>(Large->Data) + y * Large->RowBytes + x * 8, 8);
            EXPECT_EQ(Pixel[0], 32768);
            EXPECT_EQ(Pixel[1], std::lround(Reds[(y / 2) * 2 + x / 2] / 255.0 * 32768)) << x << "," << y;
        }
    }
    // High quality: bilinear, so the middle of a 3-wide float row lies between its neighbours.
    platform::World* Row = H->NewWorld(3, 1, platform::PixelFormatFloat);
    ASSERT_EQ(Transform->CopyHighQuality(nullptr, Small, Row, nullptr, nullptr), 0);
    float Red[3];
    for (int x = 0; x < 3; ++x) std::memcpy(&Red[x], static_cast<std::uint8_t*>(Row->Data) + x * 16 + 4, 4);
    EXPECT_LT(Red[0], Red[1]);
    EXPECT_LT(Red[1], Red[2]);
    EXPECT_NEAR(Red[1], (85 + 170 + 0 + 255) / 4 / 255.0f + 0.0f, 0.05);
    platform::Rect Part{0, 0, 1, 1};
    EXPECT_EQ(Transform->Copy(nullptr, Small, Large, &Part, nullptr), host::HostErrorParameter)
        << "rectangles are not offered";
    platform::World Upside = *Large;
    Upside.RowBytes = -Upside.RowBytes;
    EXPECT_EQ(host::Host::CopyWorld(*Small, platform::PixelFormat8, Upside, platform::PixelFormat16, false),
              host::HostErrorParameter);
    platform::World Foreign = *Small;
    Foreign.Host = nullptr;
    EXPECT_EQ(Transform->Copy(nullptr, &Foreign, Large, nullptr, nullptr), host::HostErrorBadHandle);
    EXPECT_EQ(H->Problems().size(), 1u);
    Release(platform::WorldTransformSuiteName, 1);
    H.reset();
}

TEST(HostLifetime, OneAtATimeAndLoadedAfresh)
{
    {
        host::Host First(PluginPath());
        EXPECT_THROW(host::Host Second(PluginPath()), QelMxf::LogicExc);
        ASSERT_EQ(First.Register(), 0);
    }
    host::Host Again(PluginPath());
    EXPECT_FALSE(Again.Registered());
    ASSERT_EQ(Again.Register(), 0);
    EXPECT_TRUE(Again.Balanced());
}

} // namespace

namespace {

// The files the harness writes for a person, read back by an independent
// tool (ffmpeg) as raw samples.
using hosttest::Decoded;
using hosttest::FfmpegRuns;

class MediaFiles : public HostTest {};

TEST_F(MediaFiles, PngAndWavReadByAnotherTool)
{
    if (!FfmpegRuns()) GTEST_SKIP() << "ffmpeg not installed";
    // 3 × 2 of 16 bits, A R G B: written as 8-bit R G B A.
    platform::World* W = H->NewWorld(3, 2, platform::PixelFormat16, 6);
    std::vector<std::uint8_t> Expected;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint16_t Argb[4] = {32768, std::uint16_t(x * 10000), std::uint16_t(y * 20000), 16384};
            std::memcpy(static_cast<std::uint8_t*>(W->Data) + y * W->RowBytes + x * 8, Argb, 8);
            for (int c : {1, 2, 3, 0}) Expected.push_back(std::uint8_t(std::lround(Argb[c] / 32768.0 * 255)));
        }
    std::string Error;
    std::vector<std::uint8_t> File;
    ASSERT_TRUE(host::EncodePng(*W, platform::PixelFormat16, File, Error)) << Error;
    EXPECT_EQ(Decoded(hosttest::Saved("world.png", File), "rawvideo"), Expected);
    H->DisposeWorld(W);

    const std::vector<std::int16_t> Samples = {0, -1, 32767, -32768, 1234, -4321};
    ASSERT_TRUE(host::EncodeWav(Samples.data(), 3, 2, 2, 48000, File, Error)) << Error;
    const std::vector<std::uint8_t> Raw = Decoded(hosttest::Saved("sound.wav", File), "s16le");
    ASSERT_EQ(Raw.size(), Samples.size() * 2);
    EXPECT_EQ(std::memcmp(Raw.data(), Samples.data(), Raw.size()), 0);
    const std::vector<float> Floats = {0.25f, -0.5f};
    ASSERT_TRUE(host::EncodeWav(Floats.data(), 1, 2, 4, 44100, File, Error)) << Error;
    const std::vector<std::uint8_t> RawFloats = Decoded(hosttest::Saved("sound.wav", File), "f32le");
    ASSERT_EQ(RawFloats.size(), 8u);
    EXPECT_EQ(std::memcmp(RawFloats.data(), Floats.data(), 8), 0);
}

TEST_F(MediaFiles, WavWrittenInPiecesIsTheWholeWritten)
{
    std::vector<std::int16_t> Samples(2 * 1000);
    for (std::size_t i = 0; i < Samples.size(); ++i) Samples[i] = static_cast<std::int16_t>(i * 37 - 20000);
    std::string Error;
    std::vector<std::uint8_t> Whole, Pieces;
    ASSERT_TRUE(host::EncodeWav(Samples.data(), 1000, 2, 2, 8000, Whole, Error)) << Error;
    const host::FileBytes IntoPieces = [&](const void* Data, std::size_t Size, std::string&) {
        Pieces.insert(Pieces.end(), static_cast<const std::uint8_t*>(Data),
                      static_cast<const std::uint8_t*>(Data) + Size);
        return true;
    };
    host::WavWriter Wav;
    ASSERT_TRUE(Wav.Open(IntoPieces, "pieces.wav", 1000, 2, 2, 8000, Error)) << Error;
    for (std::size_t At = 0; At < 1000; At += 300) {
        const std::uint64_t Count = std::min<std::size_t>(300, 1000 - At);
        ASSERT_TRUE(Wav.Append(Samples.data() + 2 * At, Count, Error)) << Error;
    }
    ASSERT_TRUE(Wav.Close(Error)) << Error;
    EXPECT_EQ(Whole.size(), 44u + 4000u);
    EXPECT_TRUE(Whole == Pieces);

    // More or less than the header announced is an error.
    host::WavWriter Short;
    ASSERT_TRUE(Short.Open(IntoPieces, "pieces.wav", 10, 2, 2, 8000, Error)) << Error;
    EXPECT_FALSE(Short.Append(Samples.data(), 11, Error));
    ASSERT_TRUE(Short.Append(Samples.data(), 9, Error)) << Error;
    EXPECT_FALSE(Short.Close(Error));
    EXPECT_EQ(Error, "\"pieces.wav\" holds less sound than its header announces");
}

// Small movies rendered through the plug-in, then changed and imported
// again.
class RenderedMovies : public HostTest {
protected:
    // 8x6 at 25 fps, with the tone.
    static host::TestMovie SmallMovie(std::int32_t Frames)
    {
        host::TestMovie Movie;
        Movie.Width = 8;
        Movie.Height = 6;
        Movie.Frames = Frames;
        Movie.FrameRate = 25 << 16;
        return Movie;
    }
    // The movie rendered uncompressed at 8 bits to the temporary file
    // Name; its bytes, empty (a failure) when it could not be.
    vevido::test::Bytes Rendered(const host::TestMovie& Movie, const std::string& Name)
    {
        const std::string Written = RenderedBytes(Movie, "Uncm", Name);
        return vevido::test::Bytes(Written.begin(), Written.end());
    }
};

// A movie rendered through the plug-in, its packs then changed so that,
// followed as they say, they send the read back over what it has read or
// keep it standing (tests/support/LoopingMovies.h). Opening a movie reads
// every frame to index its sound; the import had the host wait for ever,
// or took the last frame without its sound. A body pack whose BodyOffset
// does not go on with the stream, and the footer, end the last frame's
// read before it: the movie imports, and the frame's missing sound is
// named.
class LoopingMovies : public RenderedMovies {};

TEST_F(LoopingMovies, ImportNamesTheLostSound)
{
    ASSERT_EQ(H->Register(), 0);
    const vevido::test::Bytes Whole = Rendered(SmallMovie(3), "looping-written.vyr");
    ASSERT_FALSE(Whole.empty());

    auto WithoutSound = [](int Frame) {
        return "vevido Warning: Frame " + std::to_string(Frame) +
               " ends without its element of track 3 (sound, GC track number 0x16010101)\n";
    };
    struct Case {
        const char* Name;
        vevido::test::Bytes (*Change)(const vevido::test::Bytes&);
        std::string Named;
    };
    const Case Cases[] = {
        {"body_pack_naming_an_earlier_place", vevido::test::BodyPackNamingAnEarlierPlace, WithoutSound(2)},
        {"footer_pack_copied_after_the_footer", vevido::test::FooterPackCopiedAfterTheFooter, WithoutSound(2)},
        // The pack in frame 1's sound element names the other: both frames lack their sound.
        {"packs_naming_each_other", vevido::test::PacksNamingEachOther, WithoutSound(1) + WithoutSound(2)},
    };
    host::LibraryLog Log;
    std::string Error;
    ASSERT_TRUE(Log.Open(hosttest::TmpPath("looping.log"), Error)) << Error;
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const vevido::test::Bytes Changed = c.Change(Whole);
        ASSERT_FALSE(Changed.empty()) << "the movie is laid out as the shape needs";
        const std::string Path = hosttest::Saved(std::string(c.Name) + ".vyr", Changed);
        Log.Mark();
        host::InputSpec* Spec = nullptr;
        const host::StepResult Imported = host::ImportMovie(*H, hosttest::Wide(Path), Spec);
        EXPECT_TRUE(Imported.Ok()) << Imported.Describe();
        EXPECT_EQ(vevido::test::Errors(Log.SinceMark()), c.Named);
        EXPECT_EQ(H->DisposeInSpec(*Spec), 0);
    }
}

// A movie rendered through the plug-in, then damaged so that frame 2's read
// ends without its sound element: its key made a fill key, or frame 3's
// index entry pointing at it (tests/support/DamagedMovies.h). The import
// took the sound after it 40 ms early and said nothing. Now frame 2 is
// named in the libraries' log, once for all the reading the import does;
// its slot is silent, every other sample keeps its time, and every picture
// is its own. (The index entry is the index's damage: the essence decides,
// the disagreement is named once, and every sample is the movie's.) So too
// when frame 2's sound element is given a length that does not lead to the
// next item (1, 4 and 16 bytes short, none, 16 more),
// or is cut short where an item planted in its bytes (fill, or a picture
// element) leads on to the next element (after 100 or 250 samples, or 27
// bytes): the sound after it was early or late, with nothing said; now
// the frame is named, and its slot holds its own whole samples, cut or
// padded with silence.
class MoviesLackingASoundElement : public RenderedMovies {};

TEST_F(MoviesLackingASoundElement, SilenceInTheSlotAndTheFrameNamed)
{
    ASSERT_EQ(H->Register(), 0);
    const host::TestMovie Movie = SmallMovie(5);
    const vevido::test::Bytes Whole = Rendered(Movie, "lacking-sound-written.vyr");
    ASSERT_FALSE(Whole.empty());
    host::StoredMovie Stored;
    std::string Error;
    ASSERT_TRUE(host::ReadStoredMovie(hosttest::TmpPath("lacking-sound-written.vyr"), Stored, Error)) << Error;
    const vevido::test::MovieFrames Frames(Whole);

    const std::uint32_t Samples = 5 * 1920, SlotFrom = 2 * 1920, SlotTo = 3 * 1920;
    std::vector<std::int16_t> Tone(std::size_t(Samples) * 2);
    host::FillTone(Movie, 0, Samples, Tone.data());
    const std::string Frame2 =
        "vevido Warning: Frame 2 ends without its element of track 3 (sound, GC track number 0x16010101)\n";
    struct Case {
        std::string Name;
        vevido::test::Bytes Changed;
        std::string Log;
        std::uint32_t Own;           // the element's samples the slot holds; silence after them
        bool OthersMaySpeak = false; // the log holds Log
    };
    std::vector<Case> Cases = {
        {"sound_element_filled_out", vevido::test::ElementFilledOut(Whole, 2, vevido::test::SoundItem), Frame2, 0},
        {"index_entry_at_the_sound_before",
         vevido::test::IndexEntryPointingAt(Whole, 3, Frames.StreamOffsetOf(2, vevido::test::SoundItem)),
         "vevido Warning: The index of stream 2 of the movie file disagrees with its essence: ", 1920, true},
    };
    const vevido::test::TopKLV Sound2 = vevido::test::ElementOf(Whole, 2, vevido::test::SoundItem);
    ASSERT_EQ(Sound2.Length, 1920u * 4);
    for (std::uint64_t Length : {Sound2.Length - 1, Sound2.Length - 4, Sound2.Length - 16, std::uint64_t(0),
                                 Sound2.Length + 16})
        Cases.push_back({"sound_length_" + std::to_string(Length),
                         vevido::test::ElementLengthSetTo(Whole, 2, vevido::test::SoundItem, Length),
                         Length > Sound2.Length
                             ? vevido::test::SoundCutLine(2, 3, Length, Sound2.Length,
                                                          vevido::Int64(Sound2.ValueAt + Sound2.Length))
                             : vevido::test::SoundLostPlaceLine(2, 3, vevido::Int64(Sound2.ValueAt + Length)),
                         static_cast<std::uint32_t>(std::min<std::uint64_t>(Length / 4, 1920))});
    const auto Fewer = [](std::uint32_t Held) {
        return "vevido Warning: Frame 2: its sound element of track 3 holds " + std::to_string(Held) +
               " samples, fewer than the 1920 of its slot: silence makes up the rest\n";
    };
    const vevido::test::Bytes Picture2 = vevido::test::ElementOf(Whole, 2, vevido::test::PictureItem).Key;
    Cases.push_back(
        {"sound_cut_by_fill",
         vevido::test::ElementCutAtPlantedItem(Whole, 2, vevido::test::SoundItem, 400, vevido::test::looping::FillKey),
         Fewer(100), 100});
    Cases.push_back({"sound_cut_by_a_picture",
                     vevido::test::ElementCutAtPlantedItem(Whole, 2, vevido::test::SoundItem, 1000, Picture2.data()),
                     Fewer(250), 250, true});
    Cases.push_back(
        {"sound_of_27_bytes",
         vevido::test::ElementCutAtPlantedItem(Whole, 2, vevido::test::SoundItem, 27, vevido::test::looping::FillKey),
         "vevido Warning: Frame 2: its sound element of track 3 holds 27 bytes, not a whole number of "
         "samples, and its 6 whole samples are fewer than the 1920 of its slot: silence makes up the rest\n",
         6});
    host::LibraryLog Log;
    ASSERT_TRUE(Log.Open(hosttest::TmpPath("lacking-sound.log"), Error)) << Error;
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.Changed.empty()) << "the movie is laid out as the change needs";
        const std::string Path = hosttest::Saved(c.Name + ".vyr", c.Changed);
        Log.Mark();
        host::InputSpec* Spec = nullptr;
        const host::StepResult Imported = host::ImportMovie(*H, hosttest::Wide(Path), Spec);
        EXPECT_TRUE(Imported.Ok()) << Imported.Describe();

        if (Imported.Ok()) {
            const std::uint32_t Format = host::PixelFormatOfDepth(Movie.Depth);
            platform::World* World = H->NewWorld(Movie.Width, Movie.Height, Format);
            host::PictureJudge Judge(Movie, Stored.HasAlpha());
            for (std::int32_t n = 0; n < Movie.Frames; ++n) {
                EXPECT_EQ(host::DrawFrame(*H, *Spec, n, Spec->FrameRate.value_or(0), *World), 0) << "frame " << n;
                EXPECT_EQ(Judge.Judge(n, *World, Format), "") << "frame " << n;
            }
            H->DisposeWorld(World);
        }

        for (int Round = 0; Imported.Ok() && Round < 2; ++Round) {
            std::vector<std::uint8_t> Sound;
            EXPECT_EQ(host::ReadSound(*H, *Spec, 0, Samples, Sound), 0);
            std::vector<std::int16_t> Got(Tone.size());
            std::memcpy(Got.data(), Sound.data(), std::min(Sound.size(), Got.size() * 2));
            for (std::size_t i = 0; i < Tone.size(); ++i) {
                const std::size_t Sample = i / 2;
                const bool Silent = Sample >= SlotFrom + c.Own && Sample < SlotTo;
                const std::int16_t Wanted = Silent ? 0 : Tone[i];
                if (Got[i] == Wanted) continue;
                ADD_FAILURE() << "sample " << Sample << " of channel " << i % 2 << " is " << Got[i] << ", not "
                              << Wanted;
                break;
            }
        }
        if (c.OthersMaySpeak)
            EXPECT_THAT(vevido::test::Errors(Log.SinceMark()), ::testing::HasSubstr(c.Log));
        else
            EXPECT_EQ(vevido::test::Errors(Log.SinceMark()), c.Log);
        EXPECT_EQ(H->DisposeInSpec(*Spec), 0);
    }
}

// What the harness says of a file the libraries refuse, beside their
// words: a movie of ours cut at the start, the end and a byte into each
// of its items (a cut that leaves a whole frame imports those frames; one
// before, which the movie library refuses, must be named, and every cut
// is named before the footer or inside it: a cut inside the footer's
// index table was named as nothing), text, the same movie behind a run-in;
// whole files of ours and of other tools are named as nothing.
class CutMovies : public RenderedMovies {
protected:
    static std::string Problem(const vevido::test::Bytes& Movie, std::size_t Size)
    {
        return host::FileProblem(Size, [&](std::uint64_t At, std::uint8_t* To, std::size_t n) {
            if (At > Size) return std::size_t(0);
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, Size - At));
            std::memcpy(To, Movie.data() + At, n);
            return n;
        });
    }
    static std::string Problem(const vevido::test::Bytes& Movie) { return Problem(Movie, Movie.size()); }
};

TEST_F(CutMovies, NamedWhereTheCutFell)
{
    ASSERT_EQ(H->Register(), 0);
    const vevido::test::Bytes Whole = Rendered(SmallMovie(3), "cut-written.vyr");
    ASSERT_FALSE(Whole.empty());
    const std::vector<vevido::test::TopKLV> Items = vevido::test::ParseKLVs(Whole);
    std::size_t Footer = 0, Index = 0;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        if (vevido::test::looping::IsPack(Items[i].Key, 0x04) && Footer == 0) Footer = i;
        if (Footer != 0 && Items[i].Key[13] == 0x10 && Index == 0) Index = i; // an index table segment
    }
    ASSERT_NE(Footer, 0u);
    ASSERT_GT(Index, Footer);
    const std::uint64_t FooterAt = static_cast<std::uint64_t>(Items[Footer].Offset);
    EXPECT_EQ(Problem(Whole), "");

    std::vector<std::size_t> Cuts = {1, 3, Whole.size() - 1};
    for (const vevido::test::TopKLV& Item : Items)
        for (const std::size_t In : {0, 1, 16, 17, 40}) {
            const std::size_t Cut = static_cast<std::size_t>(Item.Offset) + In;
            if (Cut > 0 && Cut < Whole.size()) Cuts.push_back(Cut);
        }
    const vevido::test::MovieFrames Frames(Whole);
    ASSERT_EQ(Frames.Frames.size(), 3u);
    int Refused = 0, Inside = 0;
    for (const std::size_t Cut : Cuts) {
        SCOPED_TRACE("cut at byte " + std::to_string(Cut) + " of " + std::to_string(Whole.size()));
        const std::string Said = Problem(Whole, Cut);
        // Its key known from its 14th byte on.
        const std::string Where = Cut >= FooterAt + 14 ? "inside" : "before";
        if (!Said.empty()) {
            EXPECT_THAT(Said, ::testing::StartsWith("the file ends " + Where + " its footer"));
        }
        host::StoredMovie Stored;
        std::string Error;
        const std::string Path = hosttest::Saved("cut.vyr", vevido::test::Bytes(Whole.begin(), Whole.begin() + Cut));
        // Its whole frames import; before the first, the file is refused.
        const vevido::Int64 WholeFrames = Frames.WholeFrames(static_cast<vevido::Int64>(Cut));
        const bool Read = host::ReadStoredMovie(Path, Stored, Error);
        EXPECT_EQ(Read, WholeFrames > 0) << Error;
        if (Read) {
            EXPECT_EQ(Stored.Duration, WholeFrames);
            Inside += Cut >= FooterAt + 14;
            continue;
        }
        ++Refused;
        EXPECT_EQ(host::FileProblem(Path), Said);
        EXPECT_NE(Said, "") << "refused: " << Error;
    }
    EXPECT_GT(Inside, 10) << "cuts inside the footer that import every frame";
    EXPECT_GT(Refused, 10) << "cuts in the header partition or frame 0";

    // Cut in its index table, and just before it: the footer pack counts
    // header metadata and an index that are not all there.
    const std::uint64_t IndexAt = static_cast<std::uint64_t>(Items[Index].Offset);
    EXPECT_EQ(Problem(Whole, IndexAt + 30), "the file ends inside its footer, in the item at byte " +
                                                std::to_string(IndexAt) + " (" +
                                                std::to_string(30 - (Items[Index].ValueAt - IndexAt)) + " of its " +
                                                std::to_string(Items[Index].Length) + " bytes)");
    const std::uint64_t PackEnd = Items[Footer].ValueAt + Items[Footer].Length;
    EXPECT_THAT(Problem(Whole, IndexAt),
                ::testing::MatchesRegex("the file ends inside its footer: its partition pack at byte " +
                                        std::to_string(FooterAt) +
                                        " counts [0-9]+ bytes of header metadata and index after it, but only " +
                                        std::to_string(IndexAt - PackEnd) + " follow"));

    // A footer pack that counts more than follows it, as a writer that
    // counts otherwise may write: said where the file lacks its random
    // index pack, not where it ends in one, whole.
    vevido::test::Bytes Overcounted = Whole;
    vevido::test::SetFieldAt(Overcounted, Items[Footer].ValueAt + 32, 1u << 20);
    EXPECT_EQ(Problem(Overcounted), "");
    EXPECT_THAT(Problem(Overcounted, static_cast<std::size_t>(Items.back().Offset)),
                ::testing::StartsWith("the file ends inside its footer: its partition pack at byte "));

    // Before the first partition pack, a run-in of up to 64 KiB, as the
    // libraries look; further on, no MXF file.
    for (const std::size_t RunIn : {std::size_t(1000), std::size_t(65535), std::size_t(65536)}) {
        SCOPED_TRACE("run-in of " + std::to_string(RunIn));
        vevido::test::Bytes Led(RunIn, 'x');
        Led.insert(Led.end(), Whole.begin(), Whole.end());
        const bool Found = RunIn < 65536;
        EXPECT_EQ(Problem(Led), Found ? "" : "the file is not an MXF file");
        EXPECT_THAT(Problem(Led, RunIn + IndexAt + 30),
                    ::testing::StartsWith(Found ? "the file ends inside its footer, in the item at byte " +
                                                      std::to_string(RunIn + IndexAt) + " ("
                                                : "the file is not an MXF file"));
    }
    const std::string Text = "hello, this is text\n";
    EXPECT_EQ(Problem(vevido::test::Bytes(Text.begin(), Text.end())), "the file is not an MXF file");
    EXPECT_EQ(Problem(vevido::test::Bytes()), "the file is empty");
    EXPECT_EQ(Problem(Whole, 3), "the file ends before its footer, in the key of the item at byte 0");

    for (const char* Other : {"movie/ffmpeg_opatom_pcm.mxf", "movie/gstreamer_rgba_pcm.mxf",
                              "movie/written_7_frames.mxf", "mxf/ffmpeg_mpeg2_3frames.mxf"})
        EXPECT_EQ(host::FileProblem(std::string(VYR_TEST_DATA_DIR) + "/" + Other), "") << Other;
}

// A movie whose frame 1 sound element's length does not hold (16 bytes
// more or fewer than its value, or none), cut short: the step through its
// items lands where no item starts, and said nothing of the cut, though
// the libraries, which go on from the next key, name it. Now the step goes
// on from the next key too: the cut is named where it fell, before the
// footer or inside it. Whole, the movie ends in its random index pack.
TEST_F(CutMovies, NamedPastALengthThatDoesNotHold)
{
    ASSERT_EQ(H->Register(), 0);
    const vevido::test::Bytes Whole = Rendered(SmallMovie(3), "lying-written.vyr");
    ASSERT_FALSE(Whole.empty());
    const vevido::test::TopKLV Sound1 = vevido::test::ElementOf(Whole, 1, vevido::test::SoundItem);
    const std::vector<vevido::test::TopKLV> Items = vevido::test::ParseKLVs(Whole);
    std::size_t Footer = 0;
    for (std::size_t i = 0; i < Items.size() && Footer == 0; ++i)
        if (vevido::test::looping::IsPack(Items[i].Key, 0x04)) Footer = i;
    ASSERT_NE(Footer, 0u);
    const std::size_t FooterAt = static_cast<std::size_t>(Items[Footer].Offset);
    // A cut inside frame 2's sound element.
    const vevido::test::TopKLV Sound2 = vevido::test::ElementOf(Whole, 2, vevido::test::SoundItem);
    const std::size_t InSound2 = static_cast<std::size_t>(Sound2.ValueAt) + 100;
    const std::string NamedInSound2 = "the file ends before its footer, in the item at byte " +
                                      std::to_string(Sound2.Offset) + " (100 of its " + std::to_string(Sound2.Length) +
                                      " bytes)";
    for (const std::uint64_t Length : {Sound1.Length + 16, Sound1.Length - 16, std::uint64_t(0)}) {
        SCOPED_TRACE("length " + std::to_string(Length) + " of " + std::to_string(Sound1.Length));
        const vevido::test::Bytes Lying = vevido::test::ElementLengthSetTo(Whole, 1, vevido::test::SoundItem, Length);
        ASSERT_FALSE(Lying.empty());
        EXPECT_EQ(Problem(Lying), "");
        EXPECT_EQ(Problem(Lying, InSound2), NamedInSound2);
        EXPECT_THAT(Problem(Lying, FooterAt),
                    ::testing::StartsWith("the file ends before its footer, after the item at byte "));
        EXPECT_THAT(
            Problem(Lying, FooterAt + 40),
            ::testing::StartsWith("the file ends inside its footer, in the item at byte " + std::to_string(FooterAt)));
    }
}

// What is not a regular file is named so, and never opened: a FIFO (whose
// open waits for a writer: the time limit catches that), devices, a
// socket; a folder and a missing file in the system's words. Of them, the
// harness sees no damage.
TEST(SystemReadError, NamesWhatIsNotARegularFile)
{
    vevido::test::SetTestTimeLimit(60);
    const std::string Fifo = hosttest::TmpPath("words.fifo"), Socket = hosttest::TmpPath("words.socket");
    const std::string File = hosttest::Saved("words.vyr", {'n', 'o', 't', ' ', 'M', 'X', 'F'});
    ::unlink(Fifo.c_str());
    ::unlink(Socket.c_str());
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0) << std::strerror(errno);
    const int Listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(Listening, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    ASSERT_LT(Socket.size(), sizeof(Address.sun_path));
    std::memcpy(Address.sun_path, Socket.c_str(), Socket.size() + 1);
    ASSERT_EQ(::bind(Listening, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)), 0);

    struct Case {
        std::string Path;
        const char* Words;
        const char* Seen;
    };
    const Case Cases[] = {
        {File, "", "the file is not an MXF file"},
        {hosttest::TmpPath("no-such-file.vyr"), "No such file or directory", ""},
        {hosttest::TmpPath(""), "Is a directory", ""},
        {Fifo, "Is a FIFO, not a regular file", ""},
        {"/dev/null", "Is a character device, not a regular file", ""},
        {"/dev/zero", "Is a character device, not a regular file", ""},
        {Socket, "Is a socket, not a regular file", ""},
    };
    for (const Case& c : Cases) {
        EXPECT_EQ(host::SystemReadError(c.Path), c.Words) << c.Path;
        EXPECT_EQ(host::FileProblem(c.Path), c.Seen) << c.Path;
    }
    ::close(Listening);
    ::unlink(Socket.c_str());
    ::unlink(Fifo.c_str());
}

// A movie rendered through the plug-in and cut short, as a render or a
// copy that stopped leaves it (the footer, its index and the random index
// pack missing or partial), was refused ("Couldn't get master partition").
// Now it imports its whole frames: the duration the plug-in reports counts
// them, each draws as the uncut movie draws it, their sound reads as the
// uncut movie's, and the log holds the one warning that names the cut.
// Cut inside its header metadata or frame 0, it is refused in words that
// say the file ends early: the plug-in's, and the harness's beside them.
class CutRenders : public RenderedMovies {
protected:
    // A codec of the plug-in, by its code, and its name in paths and traces.
    struct Codec {
        char Code[5];
        const char* Name;
    };

    // What the plug-in draws and reads of an imported movie: its first
    // Frames pictures and their sound.
    struct Drawn {
        std::vector<std::vector<std::uint8_t>> Pictures;
        std::vector<std::uint8_t> Sound;
    };
    Drawn Draw(host::InputSpec& Spec, const host::TestMovie& Movie, std::int32_t Frames)
    {
        Drawn D;
        const std::uint32_t Format = host::PixelFormatOfDepth(Movie.Depth);
        platform::World* World = H->NewWorld(Movie.Width, Movie.Height, Format);
        const std::size_t Bytes = std::size_t(World->RowBytes) * std::size_t(World->Height);
        for (std::int32_t n = 0; n < Frames; ++n) {
            std::memset(World->Data, 0x5A, Bytes);
            EXPECT_EQ(host::DrawFrame(*H, Spec, n, Spec.FrameRate.value_or(0), *World), 0) << "frame " << n;
            const auto* Data = static_cast<const std::uint8_t*>(World->Data);
            D.Pictures.emplace_back(Data, Data + Bytes);
        }
        H->DisposeWorld(World);
        const auto Samples = static_cast<std::uint32_t>(host::SamplesBefore(Movie, Frames));
        EXPECT_EQ(host::ReadSound(*H, Spec, 0, Samples, D.Sound), 0);
        return D;
    }

    // The imported movie reports Frames frames at the movie's rate, and
    // draws and reads them as Uncut holds them.
    void ExpectFrames(host::InputSpec& Spec, const host::TestMovie& Movie, std::int32_t Frames, const Drawn& Uncut)
    {
        ASSERT_TRUE(Spec.Duration.has_value());
        EXPECT_TRUE(host::DurationGivesFrames(*Spec.Duration, QelFiles::Rational(25, 1), Frames))
            << Spec.Duration->Value << "/" << Spec.Duration->Scale << " s, not " << Frames << " frames";
        const Drawn Cut = Draw(Spec, Movie, Frames);
        ASSERT_LE(Cut.Pictures.size(), Uncut.Pictures.size());
        for (std::size_t n = 0; n < Cut.Pictures.size(); ++n)
            EXPECT_TRUE(Cut.Pictures[n] == Uncut.Pictures[n]) << "frame " << n << " differs from the uncut movie's";
        ASSERT_LE(Cut.Sound.size(), Uncut.Sound.size());
        EXPECT_TRUE(std::equal(Cut.Sound.begin(), Cut.Sound.end(), Uncut.Sound.begin()))
            << "the sound of " << Frames << " frames differs from the uncut movie's";
    }
};

TEST_F(CutRenders, ImportTheirWholeFrames)
{
    ASSERT_EQ(H->Register(), 0);
    const host::TestMovie Movie = SmallMovie(5);
    using vevido::test::Cut;
    host::LibraryLog Log;
    std::string Error;
    ASSERT_TRUE(Log.Open(hosttest::TmpPath("cut-renders.log"), Error)) << Error;
    for (const Codec& C : {Codec{"Uncm", "uncompressed"}, Codec{"PNG ", "png"}, Codec{"JP2K", "jpeg2000"}}) {
        SCOPED_TRACE(C.Name);
        const std::string UncutPath = hosttest::TmpPath(std::string("cut-render-") + C.Name + ".vyr");
        const std::string Written = RenderedBytes(Movie, C.Code, std::string("cut-render-") + C.Name + ".vyr");
        const vevido::test::Bytes Whole(Written.begin(), Written.end());
        ASSERT_FALSE(Whole.empty());
        const std::vector<vevido::test::TopKLV> Items = vevido::test::ParseKLVs(Whole);
        std::size_t Body = 0, Footer = 0, Segment = 0;
        for (std::size_t i = 0; i < Items.size(); ++i) {
            if (vevido::test::looping::IsPack(Items[i].Key, 0x03) && Body == 0) Body = i;
            if (vevido::test::looping::IsPack(Items[i].Key, 0x04) && Footer == 0) Footer = i;
            if (Footer != 0 && Items[i].Key[13] == 0x10 && Segment == 0) Segment = i; // an index table segment
        }
        const vevido::test::MovieFrames Frames(Whole);
        ASSERT_EQ(Frames.Frames.size(), 5u);
        ASSERT_GT(Body, 3u);
        ASSERT_GT(Segment, Footer);
        auto At = [&](std::size_t i) { return static_cast<std::size_t>(Items[i].Offset); };
        auto End = [&](std::size_t Frame) {
            vevido::Int64 Last = 0;
            for (const auto& E : Frames.Frames[Frame]) Last = std::max(Last, E.End);
            return static_cast<std::size_t>(Last);
        };
        auto Inside = [&](std::size_t Frame, std::uint8_t Item) {
            for (const auto& E : Frames.Frames[Frame])
                if (E.Item == Item) return static_cast<std::size_t>(E.Offset + (E.End - E.Offset) / 2);
            return std::size_t(0);
        };

        host::InputSpec* Spec = nullptr;
        Log.Mark();
        ASSERT_TRUE(host::ImportMovie(*H, hosttest::Wide(UncutPath), Spec).Ok());
        const Drawn Uncut = Draw(*Spec, Movie, Movie.Frames);
        EXPECT_EQ(H->DisposeInSpec(*Spec), 0);
        EXPECT_EQ(vevido::test::Errors(Log.SinceMark()), "");

        struct Case {
            const char* Name;
            std::size_t Size;
            Cut Where;
        };
        const Case Cases[] = {
            {"at frame 2's end", End(2), Cut::BeforeFooter},
            {"inside frame 3's picture", Inside(3, vevido::test::PictureItem), Cut::BeforeFooter},
            {"inside frame 2's sound", Inside(2, vevido::test::SoundItem), Cut::BeforeFooter},
            {"just after the essence", At(Footer), Cut::BeforeFooter},
            {"inside the footer's index table", At(Segment) + 60, Cut::InsideFooterIndex},
        };
        for (const Case& c : Cases) {
            SCOPED_TRACE(c.Name);
            const std::int32_t WholeFrames = static_cast<std::int32_t>(Frames.WholeFrames(vevido::Int64(c.Size)));
            ASSERT_GT(WholeFrames, 0);
            const std::string Path = hosttest::Saved(std::string("cut-render-") + C.Name + "-" +
                                                         std::to_string(c.Size) + ".vyr",
                                                     vevido::test::Bytes(Whole.begin(), Whole.begin() + c.Size));
            Log.Mark();
            const host::StepResult Imported = host::ImportMovie(*H, hosttest::Wide(Path), Spec);
            ASSERT_TRUE(Imported.Ok()) << Imported.Describe() << ": " << Log.LastError();
            ExpectFrames(*Spec, Movie, WholeFrames, Uncut);
            EXPECT_EQ(vevido::test::Errors(Log.SinceMark()),
                      vevido::test::CutWarning(vevido::Int64(c.Size), WholeFrames, c.Where));
            EXPECT_EQ(H->DisposeInSpec(*Spec), 0);
        }

        // Refused, in words that say where the file ends.
        struct Refusal {
            const char* Name;
            std::size_t Size;
            std::string Words;
        };
        const std::size_t InMetadata = At(3) + 20, InFrame0 = Inside(0, vevido::test::SoundItem);
        const Refusal Refusals[] = {
            {"inside the header metadata", InMetadata,
             "Couldn't get master partition: the file ends at byte " + std::to_string(InMetadata) +
                 ", inside its header metadata"},
            {"inside frame 0", InFrame0,
             "Couldn't get master partition: the file ends at byte " + std::to_string(InFrame0) +
                 ", before its first whole frame"},
        };
        for (const Refusal& r : Refusals) {
            SCOPED_TRACE(r.Name);
            const std::string Path = hosttest::Saved(std::string("cut-render-") + C.Name + "-" +
                                                         std::to_string(r.Size) + ".vyr",
                                                     vevido::test::Bytes(Whole.begin(), Whole.begin() + r.Size));
            Log.Mark();
            const host::StepResult Imported = host::ImportMovie(*H, hosttest::Wide(Path), Spec);
            EXPECT_EQ(Imported.Describe(), "IO_InitInSpecFromFile answered 9997");
            EXPECT_EQ(Log.LastError(), r.Words);
            EXPECT_THAT(host::FileProblem(Path),
                        ::testing::StartsWith("the file ends before its footer, in the item at byte "));
            EXPECT_EQ(H->DisposeInSpec(*Spec), 0);
        }
    }
}

// A render the host never ends, as a host that crashes leaves it: after
// each frame added, the file as the plug-in has written it so far (a copy:
// the plug-in still holds the file, shared with no one, and a crash leaves
// on disk what it wrote) imports the frames it holds whole, each drawn and
// its sound read as the same frame of the render once ended, with the one
// warning that names the cut. Coding on one thread, the plug-in writes each
// frame as its sound arrives, the JPEG 2000 codec's threads included: a
// crash loses the frame being added and nothing before it. (On more, the
// frames in flight: tests/plugin/ExportTest.cpp.)
TEST_F(CutRenders, ARenderNeverEnded)
{
    ASSERT_EQ(H->Register(), 0);
    const host::TestMovie Movie = SmallMovie(8);
    host::LibraryLog Log;
    std::string Error;
    ASSERT_TRUE(Log.Open(hosttest::TmpPath("never-ended.log"), Error)) << Error;
    for (const Codec& C : {Codec{"Uncm", "uncompressed"}, Codec{"JP2K", "jpeg2000"}}) {
        SCOPED_TRACE(C.Name);
        const std::string Reference = std::string("never-ended-") + C.Name + "-reference.vyr";
        ASSERT_FALSE(RenderedBytes(Movie, C.Code, Reference).empty());
        host::InputSpec* Spec = nullptr;
        ASSERT_TRUE(host::ImportMovie(*H, hosttest::Wide(hosttest::TmpPath(Reference)), Spec).Ok());
        const Drawn Finished = Draw(*Spec, Movie, Movie.Frames);
        EXPECT_EQ(H->DisposeInSpec(*Spec), 0);

        host::ExportRequest Request;
        Request.Codec = platform::MakeFourCC(C.Code[0], C.Code[1], C.Code[2], C.Code[3]);
        Request.BitDepth = 8;
        Request.Threads = 1;
        const std::string Path = hosttest::TmpPath(std::string("never-ended-") + C.Name + ".vyr");
        host::Render Render(*H, Movie, Request, hosttest::Wide(Path));
        std::vector<std::int32_t> Held; // whole frames in the file after each frame added
        auto Follow = [&] {
            while (Render.AddFrame()) {
                SCOPED_TRACE(std::to_string(Render.Added()) + " frames added");
                const vevido::test::Bytes SoFar = vevido::test::FileBytes(Path);
                const std::string Copy = hosttest::Saved("never-ended-copy.vyr", SoFar);
                ASSERT_FALSE(Copy.empty());
                const vevido::Int64 Size = static_cast<vevido::Int64>(SoFar.size());
                Held.push_back(static_cast<std::int32_t>(vevido::test::MovieFrames(SoFar).WholeFrames(Size)));
                Log.Mark();
                const host::StepResult Imported = host::ImportMovie(*H, hosttest::Wide(Copy), Spec);
                ASSERT_TRUE(Imported.Ok()) << Imported.Describe() << ": " << Log.LastError();
                ExpectFrames(*Spec, Movie, Held.back(), Finished);
                EXPECT_EQ(vevido::test::Errors(Log.SinceMark()),
                          vevido::test::CutWarning(Size, Held.back(), vevido::test::Cut::BeforeFooter));
                EXPECT_EQ(H->DisposeInSpec(*Spec), 0);
            }
        };
        Follow();
        EXPECT_EQ(Held, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8})) << "whole frames after each frame added";
        // Ended only now, and whatever failed: the plug-in holds no render
        // for the tests after.
        EXPECT_TRUE(Render.End().Ok());
    }
}

TEST(LibraryLog, LastErrorLine)
{
    struct Case {
        const char* Log;
        const char* Last;
    };
    const Case Cases[] = {
        {"", ""},
        {"vevido debug: Reading pack at 0x00000000\nvevido Warning: odd\n", ""},
        {"VEVIDO ERROR: Error writing file \"New Open Handle\" at 0x001fb014\nvevido debug: x\n",
         "Error writing file \"New Open Handle\" at 0x001fb014"},
        {"VEVIDO ERROR: first\nVEVIDO ERROR: second", "second"},
        {"openjpeg error: Stream too short\nopenjpeg info: tile 1\n", "openjpeg error: Stream too short"},
        {"libpng error: IDAT: invalid distance too far back\n", "libpng error: IDAT: invalid distance too far back"},
        {"vevido debug: an error: in the text\n", ""},
        {"error: too short\nvevido Warning: after it\n", "error: too short"},
        // The plug-in's refusal, which it logs last.
        {"VEVIDO ERROR: ThisPartition 0\nVEVIDO ERROR: Couldn't read frame\n", "Couldn't read frame"},
    };
    for (const Case& c : Cases) EXPECT_EQ(host::LastErrorLine(c.Log), c.Last) << c.Log;
}

TEST(LibraryLog, ErrorsSinceTheMark)
{
    // While the log lives, what is written to standard output (as the
    // plug-in's copy of the sinks writes) goes to its file.
    const std::string Path = hosttest::TmpPath("library.log");
    host::LibraryLog Log;
    std::string Error;
    ASSERT_TRUE(Log.Open(Path, Error)) << Error;
    EXPECT_EQ(Log.LastError(), "");
    std::printf("VEVIDO ERROR: before the mark\n");
    EXPECT_EQ(Log.LastError(), "before the mark");
    Log.Mark();
    std::printf("vevido debug: Reading pack at 0x00000000\n");
    EXPECT_EQ(Log.LastError(), "") << "the error before the mark is not this step's";
    std::printf("VEVIDO ERROR: Error writing file \"New Open Handle\" at 0x00001814\n");
    EXPECT_EQ(Log.LastError(), "Error writing file \"New Open Handle\" at 0x00001814");

    host::LibraryLog Unwritable;
    EXPECT_FALSE(Unwritable.Open(hosttest::TmpPath("no-such-folder/library.log"), Error));
    EXPECT_THAT(Error, ::testing::HasSubstr("No such file or directory"));
}

// A log on a full disk (/dev/full refuses every write): the last error is
// known all the same, and the tally says the file lacks lines.
TEST(LibraryLog, AFullDiskKeepsTheLastError)
{
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    host::LibraryLog Log;
    std::string Error;
    ASSERT_TRUE(Log.Open("/dev/full", Error)) << Error;
    Log.Mark();
    std::printf("VEVIDO ERROR: Error writing file \"New Open Handle\" at 0x00001814\nvevido Warning: odd\n");
    EXPECT_EQ(Log.LastError(), "Error writing file \"New Open Handle\" at 0x00001814");
    EXPECT_EQ(Log.Tally("messages.log"),
              "messages.log: 1 error, 1 warning; the file could not take every line: No space left on device");
    Log.Mark();
    EXPECT_EQ(Log.LastError(), "") << "the error before the mark is not this step's";
}

TEST(LibraryLog, DebugLinesOnlyWhenAsked)
{
    const std::string Path = hosttest::TmpPath("debug.log");
    auto Text = [&Path] {
        std::ifstream In(Path);
        return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    };
    const char* Written = "vevido debug: Reading pack at 0x00000000\n"
                          "vevido Warning: odd\n"
                          "openjpeg info: tile 1 of 1\n"
                          "VEVIDO ERROR: Error reading file\n"
                          "openjpeg warning: empty\n";
    for (const bool Asked : {false, true}) {
        {
            host::LibraryLog Log;
            std::string Error;
            ASSERT_TRUE(Log.Open(Path, Error, Asked)) << Error;
            std::printf("%s", Written);
            std::printf("vevido debug: last, without its newline");
            EXPECT_EQ(Log.LastError(), "Error reading file");
        }
        EXPECT_EQ(Text(), Asked ? std::string(Written) + "vevido debug: last, without its newline"
                                : "vevido Warning: odd\nVEVIDO ERROR: Error reading file\nopenjpeg warning: empty\n");
    }
}

// The tally counts the libraries' errors and warnings, by the word before a
// line's first ": "; the line the JPEG codec traces libjpeg's giving up
// with stays in the file, uncounted. A picture's warning of corrupt data
// libjpeg decoded past counts, and the line that counts what a tally left
// out counts for the lines it stands for.
TEST(LibraryLog, TallyCountsTheLibrariesErrorsAndWarnings)
{
    const std::string Path = hosttest::TmpPath("tally.log");
    struct Case {
        const char* Written;
        const char* Tally;
    };
    const Case Cases[] = {
        {"", "messages.log: no warning or error"},
        {"my_error_exit\nVEVIDO ERROR: Frame 0: JPEG decompression error\nmy_error_exit\n", "messages.log: 1 error"},
        {"vevido Warning: Frame 4: the JPEG picture's data is damaged: libjpeg gave 1 warning (its message level -1: "
         "corrupt data, which it decodes past as best it can): Corrupt JPEG data: premature end of data segment\n"
         "vevido Warning: 2 more warnings like \"Frame 0 lacks sound\" (the same words, other values) were left out\n",
         "messages.log: 3 warnings"},
        {"VEVIDO ERROR: Frame 3: x\nVEVIDO ERROR: 1,234 more errors like \"Frame 3: x\" (the same words, other "
         "values) were left out\nvevido Warning: 1 more warning like \"a\" (the same words, other values) was left "
         "out\nvevido Warning: 7 more frames\n",
         "messages.log: 1235 errors, 2 warnings"},
        {"vevido Warning: odd\nopenjpeg warning: empty\nopenjpeg error: Stream too short\nlibpng error: x\n",
         "messages.log: 2 errors, 2 warnings"},
    };
    for (const Case& c : Cases) {
        host::LibraryLog Log;
        std::string Error;
        ASSERT_TRUE(Log.Open(Path, Error)) << Error;
        std::printf("%s", c.Written);
        EXPECT_EQ(Log.Tally("messages.log"), c.Tally) << c.Written;
        EXPECT_EQ(Log.SinceMark(), c.Written) << "every line but debug lines kept";
    }
}

// A coarse picture of the test movie: 4x4 blocks of their mean, in steps
// of a sixteenth, as a codec at a low quality leaves it.
void DrawCoarse(const host::TestMovie& Movie, std::int32_t N, platform::World& World)
{
    host::DrawPattern(Movie, N, World, platform::PixelFormat8);
    auto* Data = static_cast<std::uint8_t*>(World.Data);
    for (std::int32_t By = 0; By < World.Height; By += 4)
        for (std::int32_t Bx = 0; Bx < World.Width; Bx += 4)
            for (int C = 0; C < 4; ++C) {
                double Sum = 0;
                int Count = 0;
                for (std::int32_t Y = By; Y < std::min(By + 4, World.Height); ++Y)
                    for (std::int32_t X = Bx; X < std::min(Bx + 4, World.Width); ++X, ++Count)
                        Sum += Data[Y * World.RowBytes + X * 4 + C];
                const auto Mean = static_cast<std::uint8_t>(std::lround(std::round(Sum / Count / 255 * 16) / 16 * 255));
                for (std::int32_t Y = By; Y < std::min(By + 4, World.Height); ++Y)
                    for (std::int32_t X = Bx; X < std::min(Bx + 4, World.Width); ++X)
                        Data[Y * World.RowBytes + X * 4 + C] = Mean;
            }
}

// Frames drawn coarsely are themselves; the same coarse pictures of the
// wrong frame, with channels swapped or moved, are named.
TEST(PictureJudge, NamesTheWrongPicture)
{
    host::TestMovie Movie;
    Movie.Width = 96;
    Movie.Height = 54;
    Movie.Frames = 6;
    std::vector<std::uint8_t> Pixels(std::size_t(Movie.Width) * Movie.Height * 4);
    platform::World World{Pixels.data(), Movie.Width * 4, Movie.Width, Movie.Height, nullptr};
    struct Case {
        const char* Fault;
        std::int32_t Drawn; // the frame drawn for frame 2
        void (*Spoil)(std::vector<std::uint8_t>& Pixels, std::int32_t Width, std::int32_t Height);
        const char* Named;
    };
    const Case Cases[] = {
        {"none", 2, nullptr, ""},
        {"the next frame", 3, nullptr, "frame 3"},
        {"the frame before", 1, nullptr, "frame 1"},
        {"R and B swapped", 2,
         [](std::vector<std::uint8_t>& P, std::int32_t, std::int32_t) {
             for (std::size_t i = 0; i < P.size(); i += 4) std::swap(P[i + 1], P[i + 3]);
         },
         "itself with R and B swapped"},
        {"A R G B as B G R A", 2,
         [](std::vector<std::uint8_t>& P, std::int32_t, std::int32_t) {
             for (std::size_t i = 0; i < P.size(); i += 4) std::reverse(P.begin() + i, P.begin() + i + 4);
         },
         "itself with its channels in reverse order"},
        {"moved 16 pixels right", 2,
         [](std::vector<std::uint8_t>& P, std::int32_t W, std::int32_t H) {
             for (std::int32_t Y = 0; Y < H; ++Y)
                 for (std::int32_t X = W - 1; X >= 16; --X)
                     std::memcpy(&P[std::size_t(Y * W + X) * 4], &P[std::size_t(Y * W + X - 16) * 4], 4);
         },
         "itself moved 16 pixels right"},
        {"moved 16 pixels up", 2,
         [](std::vector<std::uint8_t>& P, std::int32_t W, std::int32_t H) {
             for (std::int32_t Y = 0; Y + 16 < H; ++Y)
                 std::memcpy(&P[std::size_t(Y * W) * 4], &P[std::size_t((Y + 16) * W) * 4], std::size_t(W) * 4);
         },
         "itself moved 16 pixels up"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Fault);
        host::PictureJudge Judge(Movie, true);
        for (std::int32_t N = 0; N < 2; ++N) {
            DrawCoarse(Movie, N, World);
            EXPECT_EQ(Judge.Judge(N, World, platform::PixelFormat8), "") << "frame " << N;
            EXPECT_LT(host::ComparePicture(Movie, N, World, platform::PixelFormat8, true).Psnr(), 25) << "coarse";
        }
        DrawCoarse(Movie, c.Drawn, World);
        if (c.Spoil) c.Spoil(Pixels, Movie.Width, Movie.Height);
        EXPECT_EQ(Judge.Judge(2, World, platform::PixelFormat8), c.Named);
    }
}

// The sound a round trip compares: all that was rendered but for what the
// file's own rate leaves past its duration; what the essence lacks of it
// is named.
TEST(StoredMovie, SoundReadBack)
{
    host::StoredMovie Stored;
    Stored.Duration = 50;
    Stored.FrameRate = QelFiles::Rational(12513, 1001);
    Stored.SampleRate = QelFiles::Rational(48000, 1);
    Stored.SoundHeld = 191992;
    host::SoundReadBack Plan = host::PlanSoundReadBack(Stored, 50, 192000);
    EXPECT_EQ(Plan.Read, 191992u);
    EXPECT_EQ(Plan.Note, "the last 8 lie past the file's duration (50 frames at 12513/1001)");
    EXPECT_EQ(Plan.Short, "");

    Stored.SoundHeld = 190000;
    Plan = host::PlanSoundReadBack(Stored, 50, 192000);
    EXPECT_EQ(Plan.Read, 191992u);
    EXPECT_EQ(Plan.Short, "the file holds 190000 of them");

    // A frame missing is no rate's doing: all the sound rendered is wanted.
    Stored.Duration = 49;
    Plan = host::PlanSoundReadBack(Stored, 50, 192000);
    EXPECT_EQ(Plan.Read, 192000u);
    EXPECT_EQ(Plan.Note, "");
    EXPECT_EQ(Plan.Short, "the file holds 190000 of them");

    Stored.Duration = 50;
    Stored.FrameRate = QelFiles::Rational(25, 2);
    Stored.SoundHeld = 192000;
    Plan = host::PlanSoundReadBack(Stored, 50, 192000);
    EXPECT_EQ(Plan.Read, 192000u);
    EXPECT_EQ(Plan.Note, "");
    EXPECT_EQ(Plan.Short, "");
}

// The duration reported is checked by the frame count it gives at the
// file's rate, truncated and rounded alike: a long movie is told a time in
// another scale than the file's rate.
TEST(StoredMovie, DurationCheckedByItsFrameCount)
{
    struct Case {
        std::int32_t Frames;
        QelFiles::Rational Rate;
        platform::Time Told;
        const char* Difference; // "" when none
    };
    const Case Cases[] = {
        {100, {30000, 1001}, {100100, 30000}, ""},
        {100, {30000, 1001}, {100099, 30000}, "duration 100099/30000 s, not 100 frames at 30000/1001"},
        // 60,000 frames at 30 + 1/65536 fps: 1310731/43691.
        {60000, {1310731, 43691}, {1086595171, 543298}, ""},
        {60000, {1310731, 43691}, {2000, 1}, ""},
        {60000, {1310731, 43691}, {1999, 1}, "duration 1999/1 s, not 60000 frames at 1310731/43691"},
        // 60,000.6 frames: truncated, 60,000; rounded, 60,001.
        {60000, {1310731, 43691}, {200002, 100}, "duration 200002/100 s, not 60000 frames at 1310731/43691"},
    };
    for (const Case& c : Cases) {
        host::StoredMovie Stored;
        Stored.Width = 16;
        Stored.Height = 2;
        Stored.Duration = c.Frames;
        Stored.FrameRate = c.Rate;
        Stored.Channels = {
            {"B", QelFiles::PixelType::UInt8}, {"G", QelFiles::PixelType::UInt8}, {"R", QelFiles::PixelType::UInt8}};
        host::InputSpec Reported;
        Reported.Depth = 24;
        Reported.Width = 16;
        Reported.Height = 2;
        Reported.FrameRate = host::ExpectImport(Stored).FrameRate;
        Reported.Duration = c.Told;
        const std::vector<std::string> Differences = host::CheckImport(Reported, host::ExpectImport(Stored));
        EXPECT_EQ(Differences, *c.Difference ? std::vector<std::string>{c.Difference} : std::vector<std::string>{})
            << c.Told.Value << "/" << c.Told.Scale;
    }
}

// What storing a host world's samples through a type loses, in steps of
// the type: nothing where it is as fine as the host's; a whole step where
// 16-bit samples keep only their top bits (0x80FF becomes 0x80); half a
// step where float samples, or any into half floats, are rounded. The host's
// own step, and the 16-bit words some codecs decode 10 and 12 bits through,
// add a little.
TEST(StoredMovie, StoreToleranceIsTruncationOrRounding)
{
    using QelFiles::PixelType;
    struct Case {
        PixelType Stored;
        std::uint32_t Host;
        bool Truncates;
        double Steps; // of the stored type
    };
    const Case Cases[] = {
        {PixelType::UInt8, platform::PixelFormat8, false, 0},
        {PixelType::UInt16, platform::PixelFormat16, false, 0},
        {PixelType::Float, platform::PixelFormatFloat, false, 0},
        {PixelType::UInt8, platform::PixelFormat16, true, 1},
        {PixelType::UInt10, platform::PixelFormat16, true, 1},
        {PixelType::UInt12, platform::PixelFormat16, true, 1},
        {PixelType::Half, platform::PixelFormat16, false, 0.5},
        {PixelType::UInt8, platform::PixelFormatFloat, false, 0.5},
        {PixelType::UInt12, platform::PixelFormatFloat, false, 0.5},
        {PixelType::UInt16, platform::PixelFormatFloat, false, 0.5},
        {PixelType::Half, platform::PixelFormatFloat, false, 0.5},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(host::DepthName(c.Stored)) + " from host format " + std::to_string(c.Host));
        EXPECT_EQ(host::StoreTruncates(c.Stored, c.Host), c.Truncates);
        const double Tolerance = host::StoreTolerance(c.Stored, c.Host);
        if (c.Steps == 0) {
            EXPECT_EQ(Tolerance, 0);
            continue;
        }
        const double Step =
            c.Stored == PixelType::Half ? 1.0 / 2048 : 1.0 / ((1 << QelFiles::pixelTypeBits(c.Stored)) - 1);
        EXPECT_GE(Tolerance, c.Steps * Step);
        EXPECT_LT(Tolerance, (c.Steps + 0.2) * Step);
    }
}

// The next parse offset (the unit's length) of a Dirac parse unit.
void SetNextParseOffset(std::string& Unit, std::uint32_t Next)
{
    for (int i = 0; i < 4; ++i) Unit[5 + i] = static_cast<char>(Next >> (24 - 8 * i));
}

// A Dirac movie's coding is read from its pictures' slices; a picture
// whose units or parameters are damaged leaves it unknown, never read past.
class DiracCoding : public HostTest {};

TEST_F(DiracCoding, DamagedPicturesLeaveItUnknown)
{
    ASSERT_EQ(H->Register(), 0);
    host::TestMovie Movie;
    Movie.Width = 64;
    Movie.Height = 36;
    Movie.Frames = 3;
    const std::string Whole = RenderedBytes(Movie, "Dirc", "dirac-coding.vyr");
    ASSERT_FALSE(Whole.empty());

    // Every picture unit changed: its parse info header (13 bytes, the
    // next parse offset at byte 5), then the picture number and parameters.
    struct Case {
        const char* Name;
        void (*Change)(std::string& Unit, std::size_t Length);
        host::StoredCoding Coding;
    };
    const Case Cases[] = {
        {"undamaged", [](std::string&, std::size_t) {}, host::StoredCoding::Lossless},
        {"shorter than its slices", [](std::string& U, std::size_t L) { SetNextParseOffset(U, std::uint32_t(L / 2)); },
         host::StoredCoding::Unknown},
        {"running past the frame", [](std::string& U, std::size_t) { SetNextParseOffset(U, 0x7FFFFFFF); },
         host::StoredCoding::Unknown},
        {"parameters of zero bits",
         [](std::string& U, std::size_t L) { std::fill(U.begin() + 17, U.begin() + L, '\0'); },
         host::StoredCoding::Unknown},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        std::string Changed = Whole;
        int Pictures = 0;
        for (std::size_t At = Changed.find("BBCD\xE8"); At != std::string::npos;
             At = Changed.find("BBCD\xE8", At + 1), ++Pictures) {
            std::uint32_t Length = 0;
            for (int i = 0; i < 4; ++i) Length = Length << 8 | static_cast<std::uint8_t>(Changed[At + 5 + i]);
            ASSERT_LE(At + Length, Changed.size());
            std::string Unit = Changed.substr(At, Length);
            c.Change(Unit, Length);
            Changed.replace(At, Length, Unit);
        }
        EXPECT_EQ(Pictures, Movie.Frames);
        const std::string Path = hosttest::TmpPath(std::string("dirac-") + c.Name + ".vyr");
        std::ofstream(Path, std::ios::binary) << Changed;
        host::StoredMovie Stored;
        std::string Error;
        ASSERT_TRUE(host::ReadStoredMovie(Path, Stored, Error)) << Error;
        EXPECT_EQ(Stored.Coding, c.Coding);
    }
}

// A Y'CbCr Dirac movie (codec number 10, as other writers store Dirac
// pictures): the movie library read its frames, but its header named no
// channel, so the plug-in told the host of no picture (depth 0, 0x0, no
// rate or duration) and the import was "ok". Now the host is told an
// 8-bit picture without alpha, of the movie's size, rate and length, and
// each frame draws as the RGB picture it was made from, within the
// rounding of 8-bit Y'CbCr, into worlds of every pixel format, opaque.
class YCbCrDirac : public HostTest {};

TEST_F(YCbCrDirac, ImportsAndDrawsItsPictures)
{
    ASSERT_EQ(H->Register(), 0);
    const std::int32_t Width = 8, Height = 6, Frames = 3;
    // Every sample inside video range, so none is clipped on the way.
    auto Value = [](int c, int x, int y, int f) { return 30 + 40 * c + 10 * x + 7 * y + 15 * f; };
    QelFiles::Header Header(Width, Height, QelFiles::Rational(25, 1), QelFiles::Rational(48000, 1),
                            QelFiles::VideoCompression::Dirac, QelFiles::AudioCompression::PCM, 0, 0);
    for (const char* Name : {"Y", "Cb", "Cr"})
        Header.channels().insert(Name, QelFiles::Channel(QelFiles::PixelType::UInt8));
    std::vector<std::vector<std::uint8_t>> Planes;
    std::vector<std::unique_ptr<QelFiles::FrameBuffer>> Pictures;
    for (int f = 0; f < Frames; ++f) {
        Pictures.emplace_back(new QelFiles::FrameBuffer(Width, Height));
        const char* Names[] = {"R", "G", "B"};
        for (int c = 0; c < 3; ++c) {
            Planes.emplace_back(std::size_t(Width * Height));
            for (int y = 0; y < Height; ++y)
                for (int x = 0; x < Width; ++x)
                    Planes.back()[std::size_t(y * Width + x)] = std::uint8_t(Value(c, x, y, f));
            Pictures.back()->insert(Names[c], QelFiles::Slice(QelFiles::PixelType::UInt8,
                                                              reinterpret_cast<char*>(Planes.back().data()), 1,
                                                              std::size_t(Width)));
        }
    }
    std::vector<const QelFiles::FrameBuffer*> Given;
    for (const auto& Picture : Pictures) Given.push_back(Picture.get());
    const std::string Path = hosttest::Saved("ycbcr-dirac.mxf", vevido::test::DiracMovie(Header, Given));
    ASSERT_FALSE(Path.empty());

    host::InputSpec* Spec = nullptr;
    const host::StepResult Imported = host::ImportMovie(*H, hosttest::Wide(Path), Spec);
    ASSERT_TRUE(Imported.Ok()) << Imported.Describe();
    EXPECT_EQ(Spec->Depth, std::optional<std::int16_t>(24));
    EXPECT_EQ(Spec->Width, std::optional<std::int32_t>(Width));
    EXPECT_EQ(Spec->Height, std::optional<std::int32_t>(Height));
    EXPECT_EQ(Spec->FrameRate, std::optional<platform::Fixed16>(25 << 16));
    ASSERT_TRUE(Spec->Duration.has_value());
    EXPECT_TRUE(host::DurationGivesFrames(*Spec->Duration, QelFiles::Rational(25, 1), Frames));
    EXPECT_FALSE(Spec->SoundRate.has_value());

    for (const std::uint32_t Format : {platform::PixelFormat8, platform::PixelFormat16, platform::PixelFormatFloat}) {
        SCOPED_TRACE(Format);
        platform::World* World = H->NewWorld(Width, Height, Format);
        const std::size_t Step = host::ChannelBytes(Format);
        for (std::int32_t n = 0; n < Frames; ++n) {
            ASSERT_EQ(host::DrawFrame(*H, *Spec, n, Spec->FrameRate.value_or(25 << 16), *World), 0) << "frame " << n;
            int Wrong = 0;
            for (int y = 0; y < Height; ++y)
                for (int x = 0; x < Width; ++x) {
                    const auto* Pixel = static_cast<const std::uint8_t*>(World->Data) +
                                        std::ptrdiff_t(y) * World->RowBytes + std::ptrdiff_t(x) * 4 * Step;
                    EXPECT_EQ(host::LoadSample(Pixel, Format), 1.0f);
                    for (int c = 0; c < 3; ++c) {
                        const float Got = host::LoadSample(Pixel + (c + 1) * Step, Format);
                        const float Want = Value(c, x, y, n) / 255.0f;
                        if (std::fabs(Got - Want) > 3 / 255.0f && Wrong++ < 3)
                            ADD_FAILURE() << "frame " << n << " (" << x << ", " << y << ") channel "
                                          << "RGB"[c] << ": " << Got * 255 << ", not " << Want * 255;
                    }
                }
        }
        H->DisposeWorld(World);
    }
    EXPECT_EQ(H->DisposeInSpec(*Spec), 0);
}

// The frame is reckoned from the time as the plug-in reckons it, in whole
// numbers: value × num / (scale × den) at the rate it counts in (the NTSC
// family as 2997/100, 2997/50 and 2997/125). The NTSC family is asked in
// the host's 2997ths, whole rates in their own scale, any other rate at
// the middle of the frame; where those need more than 32 bits (past frame
// 21,474,836 at 29.97, where the product wrapped and asked frame -1 for
// 1,073,741,823), at a coarser time within the frame, to the last frame
// the host can name. A few frames near the end have no time the host's
// record holds within them: none is given, rather than a neighbour's.
TEST(TestMovie, HostTimesAskForTheirFrame)
{
    struct Case {
        platform::Fixed16 Rate;
        std::int64_t Num, Den; // frames a second
    };
    const Case Cases[] = {{host::Rate2997, 2997, 100},
                          {host::Rate5994, 2997, 50},
                          {host::Rate23976, 2997, 125},
                          {25 << 16, 25, 1},
                          {819200, 25, 2},
                          {478413, 478413, 65536},
                          {1571553, 1571553, 65536}};
    const std::int32_t Frames[] = {0,          1,          2,          999,      30000,    32767,
                                   32768,      99999,      2000000,    21474836, 21474837, 715827882,
                                   1073741823, 2145336484, 2147483646, INT32_MAX};
    for (const Case& c : Cases)
        for (const std::int32_t n : Frames) {
            const std::optional<platform::Time> T = host::FrameTime(n, c.Rate);
            ASSERT_TRUE(T.has_value()) << c.Rate << " frame " << n;
            ASSERT_GT(T->Scale, 0u);
            EXPECT_EQ(std::int64_t(T->Value) * c.Num / (std::int64_t(T->Scale) * c.Den), n)
                << c.Rate << " frame " << n << ": " << T->Value << "/" << T->Scale;
        }

    struct Unreachable {
        platform::Fixed16 Rate;
        std::int32_t Frame;
    };
    for (const Unreachable& u : {Unreachable{host::Rate2997, 2145336485}, Unreachable{host::Rate5994, 2145336515},
                                 Unreachable{host::Rate23976, 2145336491}}) {
        EXPECT_FALSE(host::FrameTime(u.Frame, u.Rate).has_value()) << u.Rate << " frame " << u.Frame;
        EXPECT_TRUE(host::FrameTime(u.Frame - 1, u.Rate).has_value()) << u.Rate << " frame " << u.Frame - 1;
    }
}

} // namespace

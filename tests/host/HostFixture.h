// A harness host over the plug-in library built with the tests (its path
// is fixed at build time), fresh for every test; ffmpeg, the independent
// reader of what the harness writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/RoundTrip.h"
#include "host/TestMovie.h"
#include "tests/support/Bytes.h"
#include "tests/support/Scratch.h"

namespace hosttest {

inline std::string PluginPath()
{
    return VYR_PLUGIN_PATH;
}

inline std::string TmpPath(const std::string& Name)
{
    return vevido::test::scratchPath(Name);
}

// Bytes written to a file of that name in the scratch folder; its path, or
// "" when there are no bytes.
inline std::string Saved(const std::string& Name, const std::vector<std::uint8_t>& Content)
{
    if (Content.empty()) return "";
    const std::string Path = TmpPath(Name);
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
    return Path;
}

inline std::u16string Wide(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

// Whether ffmpeg, the independent reader and writer, can be run.
inline bool FfmpegRuns()
{
    return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

// The file decoded by ffmpeg into raw samples of the format ("rawvideo" as
// 8-bit RGBA, "s16le", "f32le"); empty when ffmpeg cannot read it.
inline std::vector<std::uint8_t> Decoded(const std::string& Path, const char* Format)
{
    const std::string Raw = Path + ".raw";
    const std::string Command = "ffmpeg -hide_banner -loglevel error -y -i '" + Path + "' -f " + Format +
                                (std::string(Format) == "rawvideo" ? " -pix_fmt rgba" : "") + " '" + Raw + "'";
    if (std::system(Command.c_str()) != 0) return {};
    std::vector<std::uint8_t> Bytes;
    if (std::FILE* F = std::fopen(Raw.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(F)) != EOF) Bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(F);
    }
    return Bytes;
}

// An export options record as the plug-in stores it: "QEL!", version 1
// (little-endian), flag, bit depth, lossless, quality, the codec's four
// characters as a little-endian integer with the first character most
// significant, the coding threads (0: the processor count), 47 zero bytes.
inline std::vector<std::uint8_t> OptionsRecord(std::uint8_t BitDepth, std::uint8_t Lossless, std::uint8_t Quality,
                                               const char (&Codec)[5], std::uint8_t Flag = 0, std::uint8_t Threads = 0)
{
    return vevido::test::Bytes()
        .Raw({'Q', 'E', 'L', '!', 1, 0, 0, 0, Flag, BitDepth, Lossless, Quality})
        .Raw({Codec[3], Codec[2], Codec[1], Codec[0]})
        .Raw({Threads})
        .Zeros(47);
}

inline std::vector<std::uint8_t> DefaultOptionsRecord()
{
    return OptionsRecord(0, 1, 80, "auto");
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { H = std::make_unique<host::Host>(PluginPath()); }
    void TearDown() override
    {
        if (!H) return;
        EXPECT_TRUE(H->Balanced()) << "every suite acquired is released";
        EXPECT_TRUE(H->Problems().empty()) << H->Problems().front();
        H.reset();
    }

    // The basic suite's acquisition of a suite table, as a plug-in makes it.
    template<class Suite>
    const Suite* Acquire(const char* Name, std::int32_t Version)
    {
        const void* Table = nullptr;
        EXPECT_EQ(H->Basic()->Suites->AcquireSuite(Name, Version, &Table), 0);
        return static_cast<const Suite*>(Table);
    }
    void Release(const char* Name, std::int32_t Version)
    {
        EXPECT_EQ(H->Basic()->Suites->ReleaseSuite(Name, Version), 0);
    }

    // A render target at a host depth whose options handle holds Record.
    host::OutputSpec& SpecWithOptions(const std::vector<std::uint8_t>& Record, std::int16_t Depth = 32)
    {
        host::OutputSpec& Spec = H->NewOutputSpec();
        Spec.Depth = Depth;
        Spec.Options = H->NewHandle(Record.size(), "Output Options");
        std::memcpy(H->HandleData(Spec.Options), Record.data(), Record.size());
        return Spec;
    }
    std::vector<std::uint8_t> HandleBytes(platform::MemHandle Handle)
    {
        const std::uint8_t* Data = H->HandleData(Handle);
        return Data ? std::vector<std::uint8_t>(Data, Data + H->HandleSize(Handle)) : std::vector<std::uint8_t>();
    }

    // The movie rendered through the registered plug-in, lossless at 8
    // bits, with the codec (the options record's four characters) to the
    // temporary file of that name; the file's bytes, none when the render
    // failed (a failure of the test).
    std::string RenderedBytes(const host::TestMovie& Movie, const char (&Codec)[5], const std::string& Name)
    {
        host::ExportRequest Request;
        Request.Codec = platform::MakeFourCC(Codec[0], Codec[1], Codec[2], Codec[3]);
        Request.BitDepth = 8;
        Request.Lossless = true;
        return RenderedBytes(Movie, Request, Name);
    }
    // The same with the request's settings.
    std::string RenderedBytes(const host::TestMovie& Movie, const host::ExportRequest& Request, const std::string& Name)
    {
        const std::string Path = TmpPath(Name);
        const host::StepResult Exported = host::ExportMovie(*H, Movie, Request, Wide(Path));
        EXPECT_TRUE(Exported.Ok()) << Exported.Describe();
        if (!Exported.Ok()) return std::string();
        std::ifstream In(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }

    // The first Samples of the imported movie's sound read back as the host
    // reads them, each equal to the tone rendered.
    void ExpectSoundBack(host::InputSpec& Spec, const host::TestMovie& Movie, std::uint64_t Samples)
    {
        std::vector<std::uint8_t> Sound;
        ASSERT_EQ(host::ReadSound(*H, Spec, 0, static_cast<std::uint32_t>(Samples), Sound), 0);
        const host::SoundError S = host::CompareSound(Movie, 0, static_cast<std::uint32_t>(Samples), Sound.data());
        EXPECT_EQ(S.Different, 0u) << "up to " << S.MaxError;
    }

    std::unique_ptr<host::Host> H;
};

} // namespace hosttest

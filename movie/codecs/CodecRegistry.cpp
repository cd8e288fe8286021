/*
 * Keeps one factory per compression in two function-local static maps, which are filled from the
 * registration tables the first time a lookup or swap reaches them. Lookups hand out raw pointers
 * that the maps go on owning. Swaps move factories into and out of a map. A descriptor's codec
 * number is turned into a compression by a linear scan of a table, and then goes through the same
 * lookup.
 */
#include "movie/codecs/CodecRegistry.h"

#include <map>
#include <memory>

#include "core/Exceptions.h"
#include "movie/codecs/JPEGCodec.h"
#include "movie/codecs/PNGCodec.h"
#include "movie/codecs/DiracCodec.h"
#include "movie/codecs/MPEGCodec.h"
#include "movie/codecs/DPXCodec.h"
#include "movie/codecs/OpenEXRCodec.h"
#include "movie/codecs/JPEG2000Codec.h"
#include "movie/codecs/JPEGLSCodec.h"
#include "movie/codecs/UncompressedPCMCodec.h"
#include "movie/codecs/UncompressedVideoCodec.h"

namespace QelFiles {

namespace {

// Builds a fresh factory of type Info and returns it as its base. Each table row can then hold a
// plain function pointer rather than an object.
template <class Info, class Base>
std::unique_ptr<Base> make()
{
    return std::unique_ptr<Base>(new Info);
}

// Holds a function rather than a factory, so no factory is constructed until the registry is first
// filled.
struct VideoRegistration {
    VideoCompression compression;
    std::unique_ptr<VideoCodecInfo> (*create)();
};

struct AudioRegistration {
    AudioCompression compression;
    std::unique_ptr<AudioCodecInfo> (*create)();
};

// Every codec, one line each.
const VideoRegistration videoCodecs[] = {
    {VideoCompression::Uncompressed, &make<UncompressedVideoCodecInfo, VideoCodecInfo>},
    {VideoCompression::JPEG, &make<JPEGCodecInfo, VideoCodecInfo>},
    {VideoCompression::PNG, &make<PNGCodecInfo, VideoCodecInfo>},
    {VideoCompression::Dirac, &make<DiracCodecInfo, VideoCodecInfo>},
    {VideoCompression::MPEG, &make<MPEGCodecInfo, VideoCodecInfo>},
    {VideoCompression::DPX, &make<DPXCodecInfo, VideoCodecInfo>},
    {VideoCompression::OpenEXR, &make<OpenEXRCodecInfo, VideoCodecInfo>},
    {VideoCompression::JPEG2000, &make<JPEG2000CodecInfo, VideoCodecInfo>},
    {VideoCompression::JPEGLS, &make<JPEGLSCodecInfo, VideoCodecInfo>},
};

const AudioRegistration audioCodecs[] = {
    {AudioCompression::PCM, &make<UncompressedPCMCodecInfo, AudioCodecInfo>},
};

// What a picture descriptor's codec number stands for.
struct CodecNumber {
    // Both CodecDiracYCbCr and CodecDiracRGB map to Dirac, so this table cannot be inverted. That
    // is why videoCompressionForMxfCode scans it rather than indexing.
    QelMxf::Int32 codec;
    VideoCompression compression;
};

const CodecNumber videoCodecNumbers[] = {
    {QelMxf::CodecUncompressed, VideoCompression::Uncompressed},
    {QelMxf::CodecMPEG, VideoCompression::MPEG},
    {QelMxf::CodecOpenEXR, VideoCompression::OpenEXR},
    {QelMxf::CodecPNG, VideoCompression::PNG},
    {QelMxf::CodecJPEG, VideoCompression::JPEG},
    {QelMxf::CodecJPEG2000, VideoCompression::JPEG2000},
    {QelMxf::CodecJPEGLS, VideoCompression::JPEGLS},
    {QelMxf::CodecDPX, VideoCompression::DPX},
    {QelMxf::CodecDiracYCbCr, VideoCompression::Dirac},
    {QelMxf::CodecDiracRGB, VideoCompression::Dirac},
};

// The registry, filled from the table on first use; its factories are
// deleted at process exit.
template <class Key, class Info, class Registration, std::size_t N>
std::map<Key, std::unique_ptr<Info>>& filled(std::map<Key, std::unique_ptr<Info>>& registry,
                                             const Registration (&table)[N])
{
    // The map is filled only while it is empty. A map that swaps have left empty (the audio map
    // after PCM is swapped out for null) gets every table factory back on its next access,
    // including the one swapped out.
    if (registry.empty())
        for (const Registration& entry : table) registry[entry.compression] = entry.create();
    return registry;
}

std::map<VideoCompression, std::unique_ptr<VideoCodecInfo>>& videoRegistry()
{
    // Built on the first call and destroyed at exit, which deletes the factories. Only the map's
    // construction is thread-safe; the filling in filled is not.
    static std::map<VideoCompression, std::unique_ptr<VideoCodecInfo>> registry;
    return filled(registry, videoCodecs);
}

std::map<AudioCompression, std::unique_ptr<AudioCodecInfo>>& audioRegistry()
{
    static std::map<AudioCompression, std::unique_ptr<AudioCodecInfo>> registry;
    return filled(registry, audioCodecs);
}

template <class Key, class Info>
const Info* lookUp(std::map<Key, std::unique_ptr<Info>>& registry, Key key, const char* unknown)
{
    auto found = registry.find(key);
    // A key erased by a swap and a key never registered both raise ArgExc. A null entry is treated
    // like a missing one.
    if (found == registry.end() || !found->second) throw QelMxf::ArgExc(unknown);
    return found->second.get();
}

template <class Key, class Info>
std::unique_ptr<Info> swap(std::map<Key, std::unique_ptr<Info>>& registry, Key key, std::unique_ptr<Info> info)
{
    // operator[] inserts an empty entry for a new key, so old is null then. With a null info that
    // entry is erased again, and lookups of the key raise ArgExc from then on.
    std::unique_ptr<Info> old = std::move(registry[key]);
    if (info)
        registry[key] = std::move(info);
    else
        registry.erase(key);
    return old;
}

} // namespace

const VideoCodecInfo* getVideoCodecInfo(VideoCompression compression)
{
    return lookUp(videoRegistry(), compression, "Requested VideoCodecInfo for unknown compression.");
}

const AudioCodecInfo* getAudioCodecInfo(AudioCompression compression)
{
    return lookUp(audioRegistry(), compression, "Requested AudioCodecInfo for unknown compression.");
}

std::unique_ptr<VideoCodecInfo> swapVideoCodecInfo(VideoCompression compression, std::unique_ptr<VideoCodecInfo> info)
{
    return swap(videoRegistry(), compression, std::move(info));
}

std::unique_ptr<AudioCodecInfo> swapAudioCodecInfo(AudioCompression compression, std::unique_ptr<AudioCodecInfo> info)
{
    return swap(audioRegistry(), compression, std::move(info));
}

VideoCompression videoCompressionForMxfCode(QelMxf::Int32 codec)
{
    // The first match wins; the two Dirac numbers both give Dirac.
    for (const CodecNumber& number : videoCodecNumbers)
        if (number.codec == codec) return number.compression;
    throw QelMxf::InputExc("Unknown video codec");
}

const VideoCodecInfo* getVideoCodecInfoForMxfCode(QelMxf::Int32 codec)
{
    // An unknown number raises InputExc before any lookup. A known number whose factory was
    // swapped out raises ArgExc instead.
    return getVideoCodecInfo(videoCompressionForMxfCode(codec));
}

const AudioCodecInfo* getAudioCodecInfoForMxfCode(QelMxf::Int32 codec)
{
    // Wave and AES3 share the one PCM factory.
    if (codec == QelMxf::CodecWave || codec == QelMxf::CodecAES3) return getAudioCodecInfo(AudioCompression::PCM);
    throw QelMxf::InputExc("Unknown audio codec");
}

} // namespace QelFiles

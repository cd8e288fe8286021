// A movie file through the file-level reader: opened (a codec per track,
// sound indexed), its first frames and its last decoded into a frame of
// the header's windows and channels, and two pieces of sound read by name.
// Frames of more than MaxSamples samples in a track or the header are not
// asked for: codecs decode pictures of their descriptor's size, up to 65535
// by 65535, from small chunks; OpenEXR chunks are held as PictureDecoder.h
// says.
#include <algorithm>
#include <vector>

#include <Iex.h>

#include "PictureDecoder.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/InputFile.h"
#include "movie/codecs/Windows.h"
#include "platform/Schro.h"

namespace {

constexpr std::uint64_t MaxSamples = std::uint64_t(1) << 22;

std::uint64_t Samples(const Imath::Box2i& Window, const QelFiles::ChannelList& Channels)
{
    std::uint64_t Count = 1;
    for (auto Channel = Channels.begin(); Channel != Channels.end(); ++Channel) ++Count;
    return std::uint64_t(std::int64_t(Window.max.x) - Window.min.x + 1) *
           std::uint64_t(std::int64_t(Window.max.y) - Window.min.y + 1) * Count;
}

bool FramesFit(QelFiles::InputFile& In)
{
    if (Samples(In.header.typedAttribute<Imath::Box2i>("dataWindow").value(), In.header.channels()) > MaxSamples)
        return false;
    for (auto& Track : In.videoTracks)
        if (Samples(Track.codec->dataWindow(), Track.channels) > MaxSamples) return false;
    return true;
}

void ReadSound(QelFiles::InputFile& In)
{
    std::vector<std::string> Names;
    for (auto Channel = In.header.audioChannels().begin(); Channel != In.header.audioChannels().end(); ++Channel)
        Names.push_back(Channel->first.text());
    if (Names.empty()) return;
    const std::size_t Count = std::max<std::size_t>(1, std::min<std::size_t>(2000, (1 << 20) / Names.size()));
    std::vector<std::int32_t> Memory(Count * Names.size());
    vevido::SmartPtr<QelFiles::AudioBuffer> Sound(new QelFiles::AudioBuffer(Count));
    for (std::size_t C = 0; C < Names.size(); ++C)
        Sound->insert(Names[C].c_str(), QelFiles::AudioSlice(QelFiles::SampleType::Int32,
                                                             reinterpret_cast<char*>(&Memory[C * Count]), 4));
    for (int Piece = 0; Piece < 2; ++Piece) In.readAudio(Count, *Sound);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareDecoder();
    vevido::initDictionary();
    schro_debug_set_level(SCHRO_LEVEL_NONE);
    QelFiles::swapVideoCodecInfo(QelFiles::VideoCompression::OpenEXR,
                                 std::unique_ptr<QelFiles::VideoCodecInfo>(new fuzz::BoundedOpenEXRCodecInfo));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Input Bytes(Data, Size);
    try {
        QelFiles::InputFile In(Bytes);
        if (FramesFit(In)) {
            const Imath::Box2i Window = In.header.typedAttribute<Imath::Box2i>("dataWindow").value();
            vevido::SmartPtr<QelFiles::FrameBuffer> Frame =
                QelFiles::newPlanarFrameBuffer(Window, In.header.channels());
            // The first frames, one past the end when the movie is short,
            // and the last, whose elements no next index entry bounds (read
            // at opening only where there is sound to index).
            const QelMxf::Int32 Duration = In.header.duration();
            std::vector<QelMxf::Int32> Wanted;
            for (QelMxf::Int32 N = 0; N <= std::min<QelMxf::Int32>(Duration, 3); ++N) Wanted.push_back(N);
            if (Duration > 4) Wanted.push_back(Duration - 1);
            for (QelMxf::Int32 N : Wanted) {
                try {
                    In.getFrame(N, *Frame);
                } catch (const QelMxf::BaseExc&) {
                } catch (const Iex::BaseExc&) {}
            }
        }
        ReadSound(In);
    } catch (const QelMxf::BaseExc&) {
    } catch (const Iex::BaseExc&) {}
    return 0;
}

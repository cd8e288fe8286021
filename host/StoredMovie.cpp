#include "host/StoredMovie.h"

#include "host/LibraryLog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/ByteOrder.h"
#include "core/Exceptions.h"
#include "core/Helpers.h"
#include "core/IOStream.h"
#include "core/Messages.h"
#include "movie/codecs/Codec.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/InputFile.h"
#include "movie/mxf/Descriptor.h"
#include "movie/mxf/InputFile.h"
#include "platform/Schro.h"

namespace host {

using QelFiles::PixelType;

namespace {

// Bits per channel the host is told of for a stored type: the value's bits
// rounded up to 8, 16 or 32, floating point as 32.
int HostBits(PixelType type)
{
    if (type == PixelType::Half || type == PixelType::Float) return 32;
    const int bits = QelFiles::pixelTypeBits(type);
    return bits <= 8 ? 8 : bits <= 16 ? 16 : 32;
}

// The step between neighbouring values, on a full scale of 1.
double Step(PixelType type)
{
    switch (type) {
    case PixelType::UInt8: return 1.0 / 255;
    case PixelType::UInt10: return 1.0 / 1023;
    case PixelType::UInt12: return 1.0 / 4095;
    case PixelType::UInt16: return 1.0 / 65535;
    case PixelType::UInt16Scale32768: return 1.0 / 32768;
    case PixelType::Half: return 1.0 / 2048;   // 11 significant bits below 1
    default: return 0;
    }
}

PixelType HostType(std::uint32_t format)
{
    switch (format) {
    case platform::PixelFormat16: return PixelType::UInt16Scale32768;
    case platform::PixelFormatFloat: return PixelType::Float;
    default: return PixelType::UInt8;
    }
}

std::string RateText(const QelFiles::Rational& r)
{
    return std::to_string(r.Numerator) + "/" + std::to_string(r.Denominator);
}

using QelFiles::VideoCompression;

// A J2K codestream's coding style (COD marker segment of the main header):
// the irreversible wavelet is lossy; the reversible one in a single layer,
// as the codec writes it for lossless frames, keeps every sample.
StoredCoding Jpeg2000Coding(const std::uint8_t* p, std::size_t size)
{
    if (size < 2 || p[0] != 0xFF || p[1] != 0x4F) return StoredCoding::Unknown;
    std::size_t at = 2;
    while (at + 4 <= size && p[at] == 0xFF) {
        const std::uint8_t marker = p[at + 1];
        const std::size_t length = std::size_t(p[at + 2]) << 8 | p[at + 3];
        if (length < 2 || length > size - at - 2) break;
        if (marker == 0x90) break; // tiles begin
        if (marker == 0x52 && length >= 12) {
            const std::uint8_t* style = p + at + 4; // Scod, then SGcod and SPcod
            const unsigned layers = unsigned(style[2]) << 8 | style[3];
            const std::uint8_t transform = style[9];
            if (transform == 0) return StoredCoding::Lossy;
            return transform == 1 && layers == 1 ? StoredCoding::Lossless : StoredCoding::Unknown;
        }
        at += 2 + length;
    }
    return StoredCoding::Unknown;
}

// An OpenEXR image's "compression" attribute: none, RLE, ZIP and PIZ keep
// every sample; B44 and DWA do not; PXR24 depends on the channels.
StoredCoding OpenExrCoding(const std::uint8_t* p, std::size_t size)
{
    static const std::uint8_t magic[] = {0x76, 0x2F, 0x31, 0x01};
    if (size < 8 || std::memcmp(p, magic, 4) != 0) return StoredCoding::Unknown;
    std::size_t at = 8;
    // Each attribute: name, type (both ending in 0), 4-byte size, value.
    auto text = [&](std::string& out) {
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(p + at, 0, size - at));
        if (!end) return false;
        out.assign(reinterpret_cast<const char*>(p + at), std::size_t(end - (p + at)));
        at = std::size_t(end - p) + 1;
        return true;
    };
    std::string name, type;
    while (at < size && text(name) && !name.empty() && at < size && text(type)) {
        if (size - at < 4) break;
        const std::uint32_t length = std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8 |
                                     std::uint32_t(p[at + 2]) << 16 | std::uint32_t(p[at + 3]) << 24;
        at += 4;
        if (length > size - at) break;
        if (name == "compression" && type == "compression" && length >= 1) {
            const std::uint8_t c = p[at];
            if (c <= 4) return StoredCoding::Lossless;
            return c >= 6 && c <= 9 ? StoredCoding::Lossy : StoredCoding::Unknown;
        }
        at += length;
    }
    return StoredCoding::Unknown;
}

// The bits of a Dirac parse unit, most significant first.
class DiracBits {
public:
    DiracBits(const std::uint8_t* p, std::size_t size, std::size_t at) : P(p), Bits(size * 8), At(at * 8) {}

    bool Bit(std::uint32_t& bit)
    {
        if (At >= Bits) return false;
        bit = P[At / 8] >> (7 - At % 8) & 1;
        ++At;
        return true;
    }
    // An interleaved exp-Golomb number; false past the end or beyond 31 bits.
    bool Number(std::uint32_t& value)
    {
        value = 1;
        for (std::uint32_t stop = 0, bit = 0;;) {
            if (!Bit(stop)) return false;
            if (stop) break;
            if (!Bit(bit) || value >= 0x40000000u) return false;
            value = value << 1 | bit;
        }
        --value;
        return true;
    }
    // The byte after the one the last bit was read from.
    std::size_t NextByte() const { return (At + 7) / 8; }

private:
    const std::uint8_t* P;
    std::size_t Bits, At;
};

constexpr std::uint8_t DiracHighQualityPicture = 0xE8;

// A high-quality VC-2 picture unit of a stream of that major version: its
// transform parameters, then slices, each with its quantisation index
// before the lengths and coefficients of its three components. A slice at
// index 0 keeps every coefficient, and the integer wavelet every sample.
StoredCoding DiracPictureCoding(const std::uint8_t* unit, std::size_t size, std::uint32_t major)
{
    DiracBits bits(unit, size, SCHRO_PARSE_HEADER_SIZE + 4); // after the picture number
    std::uint32_t wavelet = 0, depth = 0, depthHo = 0, flag = 0;
    if (!bits.Number(wavelet) || !bits.Number(depth)) return StoredCoding::Unknown;
    if (major >= 3) {
        if (!bits.Bit(flag) || (flag && !bits.Number(wavelet))) return StoredCoding::Unknown;
        if (!bits.Bit(flag) || (flag && !bits.Number(depthHo))) return StoredCoding::Unknown;
    }
    std::uint32_t across = 0, down = 0, prefix = 0, scaler = 0, matrix = 0;
    if (!bits.Number(across) || !bits.Number(down) || !bits.Number(prefix) || !bits.Number(scaler) || !bits.Bit(matrix))
        return StoredCoding::Unknown;
    // A matrix of the unit's own: one number per subband, each taking bits.
    const std::uint64_t entries = matrix ? 1 + std::uint64_t(depthHo) + 3 * std::uint64_t(depth) : 0;
    for (std::uint64_t i = 0; i < entries; ++i)
        if (!bits.Number(flag)) return StoredCoding::Unknown;
    const std::uint64_t slices = std::uint64_t(across) * down;
    if (slices == 0) return StoredCoding::Unknown;
    // Each slice takes four bytes at least, so the walk ends with the unit.
    std::uint64_t at = bits.NextByte();
    for (std::uint64_t slice = 0; slice < slices; ++slice) {
        at += prefix;
        if (at >= size) return StoredCoding::Unknown;
        if (unit[at++] != 0) return StoredCoding::Lossy;
        for (int component = 0; component < 3; ++component) {
            if (at >= size) return StoredCoding::Unknown;
            at += 1 + std::uint64_t(scaler) * unit[at];
        }
    }
    return at <= size ? StoredCoding::Lossless : StoredCoding::Unknown;
}

// A frame of a Dirac track: parse units, a sequence header (whose first
// number is the major version) before the picture.
StoredCoding DiracCoding(const std::uint8_t* p, std::size_t size)
{
    std::uint32_t major = 0;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = schro_parse_unit_length(p + at, size - at);
        if (length == 0) break;
        const std::uint8_t code = p[at + SCHRO_PARSE_CODE_OFFSET];
        if (code == SCHRO_PARSE_CODE_SEQUENCE_HEADER) {
            DiracBits bits(p + at, length, SCHRO_PARSE_HEADER_SIZE);
            if (!bits.Number(major)) return StoredCoding::Unknown;
        } else if (code == DiracHighQualityPicture) {
            return DiracPictureCoding(p + at, length, major);
        }
        at += length;
    }
    return StoredCoding::Unknown;
}

// How the codec keeps pictures: from the codec where it has one mode only,
// else from the frames as stored: the first frame's coding parameters, or
// for Dirac, whose encoder picks each slice's quantiser to fit its bit
// budget, every frame (lossy once a slice is quantised).
StoredCoding CodingOf(VideoCompression compression, const std::string& path)
{
    switch (compression) {
    case VideoCompression::Uncompressed:
    case VideoCompression::JPEGLS:
    case VideoCompression::PNG:
    case VideoCompression::DPX: return StoredCoding::Lossless;
    case VideoCompression::JPEG: return StoredCoding::Lossy;
    case VideoCompression::JPEG2000:
    case VideoCompression::OpenEXR:
    case VideoCompression::Dirac: break;
    default: return StoredCoding::Unknown;
    }
    try {
        QelMxf::StdIOStream stream(path.c_str(), 0);
        QelMxf::InputFile file(stream);
        for (const auto& entry : file.tracks) {
            const auto* picture = dynamic_cast<const QelMxf::PictureTrack*>(entry.second.get());
            if (!picture || file.duration() <= 0) continue;
            const QelMxf::Int64 frames = compression == VideoCompression::Dirac ? file.duration() : 1;
            StoredCoding coding = StoredCoding::Unknown;
            for (QelMxf::Int64 n = 0; n < frames; ++n) {
                const QelMxf::FramePtr frame = file.getFrame(n, picture->bodySID, picture->indexSID);
                if (!frame) return StoredCoding::Unknown;
                const auto part = frame->parts.find(picture->trackNumber);
                if (part == frame->parts.end() || !part->second) return StoredCoding::Unknown;
                const vevido::DataChunk& data = part->second->data();
                const auto size = static_cast<std::size_t>(data.Size);
                if (!data.Data) return StoredCoding::Unknown;
                coding = FrameCoding(compression, data.Data, size);
                if (coding != StoredCoding::Lossless) break;
            }
            return coding;
        }
    } catch (const std::exception&) {}
    return StoredCoding::Unknown;
}

// Whether a line of the libraries tells of a frame's sound: its sound
// element (its length, its samples) or a sound track's element missing.
// Never why a picture could not be drawn: a line of its own.
bool AboutSound(const std::string& line)
{
    return line.find("its sound element") != std::string::npos ||
           line.find("(sound, GC track number") != std::string::npos;
}

// A frame's refusal with what the library said of that frame, which its
// exception's text may not name ("Can't get requested frame: Frame 1: no
// item starts at 0x00001800, ..."), whether it said it reading the frame
// or opening the file (where it reads the frames the index does not
// tell): each error of said that names frame n, its prefix gone, and,
// where the refusal is the input file's own for a frame whose picture it
// could not get (the essence's fault), each warning too, which says why;
// but for what it said of the frame's sound. A codec's refusal gives its
// own reason, and its warnings of the picture (damage it decoded past)
// stay in the log. After a refusal that gives a reason of its own ("...:
// the frame holds no picture"), each follows a semicolon.
std::string WithWhy(const std::string& refusal, const std::string& said, std::int32_t n)
{
    std::string text = refusal;
    const bool reasoned = refusal.find(": ") != std::string::npos;
    const bool essence = refusal == QelFiles::FrameNotGot ||
                         refusal == std::string(QelFiles::FrameNotGot) + ": " + QelFiles::FrameHoldsNoPicture;
    std::size_t at = 0;
    while (at < said.size()) {
        std::size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        std::string line = said.substr(at, end - at);
        at = end + 1;
        for (const char* prefix : {vevido::WarningPrefix, vevido::ErrorPrefix}) {
            if (prefix == vevido::WarningPrefix && !essence) continue;
            if (line.compare(0, std::strlen(prefix), prefix) == 0) {
                line.erase(0, std::strlen(prefix));
                if (vevido::LeadingFrame(line) == n && !AboutSound(line))
                    text += (text == refusal && !reasoned ? ": " : "; ") + line;
            }
        }
    }
    return text;
}

} // namespace

StoredCoding FrameCoding(VideoCompression compression, const std::uint8_t* p, std::size_t size)
{
    switch (compression) {
    case VideoCompression::JPEG2000: return Jpeg2000Coding(p, size);
    case VideoCompression::OpenEXR: return OpenExrCoding(p, size);
    case VideoCompression::Dirac: return DiracCoding(p, size);
    default: return StoredCoding::Unknown;
    }
}

const char* CompressionName(VideoCompression compression)
{
    switch (compression) {
    case VideoCompression::Uncompressed: return "Uncompressed";
    case VideoCompression::JPEG: return "JPEG";
    case VideoCompression::JPEG2000: return "JPEG 2000";
    case VideoCompression::JPEGLS: return "JPEG-LS";
    case VideoCompression::PNG: return "PNG";
    case VideoCompression::DPX: return "DPX";
    case VideoCompression::OpenEXR: return "OpenEXR";
    case VideoCompression::Dirac: return "Dirac";
    case VideoCompression::MPEG: return "MPEG";
    }
    return "unknown";
}

const char* DepthName(PixelType type)
{
    static const char* names[] = {"8-bit",  "10-bit",    "12-bit",       "16-bit",
                                  "16-bit", "32-bit id", "16-bit float", "32-bit float"};
    const auto i = static_cast<std::size_t>(type);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "unknown";
}

bool StoredMovie::HasAlpha() const
{
    for (const auto& c : Channels)
        if (c.first == "A") return true;
    return false;
}

std::uint64_t StoredMovie::SoundSamples() const
{
    if (FrameRate.Numerator <= 0 || SampleRate.Denominator <= 0 || Duration <= 0) return 0;
    return static_cast<std::uint64_t>(std::floor(double(Duration) * SampleRate.Numerator * FrameRate.Denominator /
                                                 (double(SampleRate.Denominator) * FrameRate.Numerator)));
}

PixelType StoredMovie::Type() const
{
    PixelType deepest = PixelType::UInt8;
    for (const auto& c : Channels)
        if (HostBits(c.second) > HostBits(deepest) || Step(c.second) < Step(deepest)) deepest = c.second;
    return deepest;
}

std::string StoredMovie::Picture() const
{
    if (Channels.empty()) return "no picture";
    std::string text = std::string(Codec ? CompressionName(*Codec) : "an unknown codec") + " " + DepthName(Type());
    if (Coding == StoredCoding::Lossless) text += ", stored losslessly";
    if (Coding == StoredCoding::Lossy) text += ", lossy";
    return text;
}

std::string StoredMovie::Samples() const
{
    return std::to_string(QelFiles::sampleTypeBits(AudioType)) + "-bit";
}

std::string StoredMovie::Describe() const
{
    std::string text;
    for (const auto& c : Channels) text += c.first + " ";
    text += Channels.empty() ? "no picture" : DepthName(Type());
    text += ", " + Counted(Duration, "frame") + " of " + std::to_string(Width) +
            "x" + std::to_string(Height) + " at " + RateText(FrameRate) + "; ";
    for (const std::string& name : AudioChannels) text += name + " ";
    if (AudioChannels.empty()) text += "no sound";
    else text += Samples() + " at " + RateText(SampleRate);
    return text;
}

bool ReadStoredMovie(const std::string& path, StoredMovie& movie, std::string& error)
{
    try {
        QelMxf::StdIOStream stream(path.c_str(), 0);
        const QelMxf::Int64 size = stream.size();
        QelFiles::InputFile file(stream);
        const QelFiles::Header& header = file.header;
        movie = StoredMovie();
        movie.Width = header.width();
        movie.Height = header.height();
        movie.Duration = header.duration();
        movie.FrameRate = header.frameRate();
        movie.SampleRate = header.sampleRate();
        for (const auto& c : header.channels()) movie.Channels.emplace_back(c.first.text(), c.second.type);
        for (const auto& c : header.audioChannels()) movie.AudioChannels.emplace_back(c.first.text());
        if (!movie.AudioChannels.empty()) movie.AudioType = header.audioChannels().sampleType();
        movie.Bytes = size > 0 ? QelMxf::UInt64(size) : 0;
        if (!file.videoTracks.empty()) {
            // The file opened, so its codec number is one the registry knows.
            movie.Codec = QelFiles::videoCompressionForMxfCode(file.videoTracks.front().codec->descriptor()->codec());
            if (movie.Codec) movie.Coding = CodingOf(*movie.Codec, path);
        }
        bool first = true;
        for (const auto& track : file.audioTracks) {
            const QelMxf::UInt64 samples = track.sampleIndex.empty() ? 0 : track.sampleIndex.back();
            movie.SoundHeld = first ? samples : std::min<std::uint64_t>(movie.SoundHeld, samples);
            first = false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::string StoredFrameError(const std::string& path, std::int32_t n)
{
    const vevido::MessageCapture quiet;
    try {
        QelMxf::StdIOStream stream(path.c_str(), 0);
        QelFiles::InputFile file(stream);
        const QelFiles::Header& header = file.header;
        const auto channels =
            static_cast<std::size_t>(std::distance(header.channels().begin(), header.channels().end()));
        const std::uint64_t pixels =
            std::uint64_t(std::max(header.width(), 0)) * std::uint64_t(std::max(header.height(), 0));
        if (channels == 0 || pixels == 0 || pixels * channels * sizeof(float) > MaxHandleBytes) return std::string();
        std::vector<float> samples(static_cast<std::size_t>(pixels * channels));
        QelFiles::FrameBuffer frame(header.width(), header.height());
        std::size_t plane = 0;
        for (const auto& c : header.channels())
            frame.insert(c.first.text(),
                         QelFiles::Slice(PixelType::Float, reinterpret_cast<char*>(samples.data() + pixels * plane++),
                                         sizeof(float), sizeof(float) * std::size_t(header.width())));
        file.getFrame(n, frame);
        return std::string();
    } catch (const std::exception& e) {
        return WithWhy(e.what(), quiet.Text(), n);
    }
}

std::string StoredSoundError(const std::string& path, std::uint64_t first, std::uint32_t count)
{
    const vevido::MessageCapture quiet;
    try {
        QelMxf::StdIOStream stream(path.c_str(), 0);
        QelFiles::InputFile file(stream);
        const QelFiles::AudioChannelList& list = file.header.audioChannels();
        const auto channels = static_cast<std::size_t>(std::distance(list.begin(), list.end()));
        if (channels == 0 || count == 0) return std::string();
        std::vector<float> samples(std::size_t(count) * channels);
        QelFiles::AudioBuffer sound(count);
        std::size_t at = 0;
        for (const auto& c : list)
            sound.insert(c.first.text(),
                         QelFiles::AudioSlice(QelFiles::SampleType::Float32,
                                              reinterpret_cast<char*>(samples.data() + count * at++), sizeof(float)));
        file.audioPosition = first;
        file.readAudio(count, sound);
        return std::string();
    } catch (const std::exception& e) {
        return e.what();
    }
}

SoundReadBack PlanSoundReadBack(const StoredMovie& stored, std::int32_t frames, std::uint64_t rendered)
{
    SoundReadBack plan;
    plan.Read = rendered;
    const std::uint64_t spanned = stored.SoundSamples();
    if (stored.Duration == frames && spanned < rendered) {
        plan.Read = spanned;
        const std::uint64_t beyond = rendered - spanned;
        const std::string count = std::to_string(beyond);
        plan.Note = "the last " + std::string(vevido::NounFor(beyond, "one", count.c_str())) +
                    vevido::NounFor(beyond, " lies", " lie") + " past the file's duration (" +
                    std::to_string(stored.Duration) + " frames at " + RateText(stored.FrameRate) + ")";
    }
    if (stored.SoundHeld < plan.Read) plan.Short = "the file holds " + std::to_string(stored.SoundHeld) + " of them";
    return plan;
}

namespace {

const std::string EndsBeforeFooter = "the file ends before its footer";
const std::string EndsInsideFooter = "the file ends inside its footer";

// Where the MXF bytes start, as the libraries look: at the first partition
// pack key starting in the first 64 KiB, after a run-in; at 0 in a file
// shorter than a key that holds the start of one, cut short. None where
// the bytes cannot be read, and, with the problem said, where no key
// starts there.
std::optional<std::uint64_t> MxfStart(std::uint64_t size, const ReadAt& read, std::string& problem)
{
    const std::size_t searched = 0x10000 + vevido::PartitionKeyPrefixSize - 1;
    std::vector<std::uint8_t> window(static_cast<std::size_t>(std::min<std::uint64_t>(size, searched)));
    if (read(0, window.data(), window.size()) != window.size()) return std::nullopt;
    const vevido::Int64 found = vevido::FindPartitionKeyPrefix(window.data(), window.size());
    if (found >= 0) return static_cast<std::uint64_t>(found);
    if (window.size() < vevido::PartitionKeyPrefixSize &&
        std::memcmp(window.data(), vevido::PartitionKeyPrefix, window.size()) == 0)
        return 0;
    problem = "the file is not an MXF file";
    return std::nullopt;
}

// Whether the file is whole at its end: its last four bytes give the
// length of a random index pack, and the pack's key starts that far back.
bool EndsInRip(std::uint64_t size, std::uint64_t start, const ReadAt& read)
{
    std::uint8_t tail[16];
    if (size - start < 21 || read(size - 4, tail, 4) != 4) return false;
    const std::uint64_t rip = vevido::GetBE32(tail);
    return rip >= 21 && rip <= size - start && read(size - rip, tail, 16) == 16 && vevido::StartsRIPKey(tail, 16);
}

// The head of a KLV item: a 16-byte key of the MXF family, a BER length.
struct ItemHead {
    // NoKey: the bytes begin no key; Foreign: a length not to judge by.
    enum { Whole, CutInKey, CutInLength, NoKey, Foreign } State = Foreign;
    bool Footer = false;     // the key is the footer partition pack's
    std::uint64_t Value = 0; // where the value starts
    std::uint64_t Length = 0;
};

ItemHead ReadItemHead(std::uint64_t at, std::uint64_t size, const ReadAt& read)
{
    ItemHead item;
    std::uint8_t head[16 + 9];
    const std::size_t got = read(at, head, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof(head), size - at)));
    if (got == 0) return item;
    if (std::memcmp(head, vevido::PartitionKeyPrefix, std::min<std::size_t>(got, 4)) != 0) {
        item.State = ItemHead::NoKey;
        return item;
    }
    item.Footer = vevido::StartsFooterKey(head, std::min<std::size_t>(got, 16));
    if (got < 17) {
        item.State = ItemHead::CutInKey;
        return item;
    }
    std::uint64_t length = head[16];
    std::size_t lengthBytes = 1;
    if (length & 0x80) {
        lengthBytes += length & 0x7F;
        if (lengthBytes == 1 || lengthBytes > 9) return item; // indefinite or too long
        if (got < 16 + lengthBytes) {
            item.State = ItemHead::CutInLength;
            return item;
        }
        length = vevido::GetBigEndian(head + 17, static_cast<unsigned>(lengthBytes - 1));
    }
    item.State = ItemHead::Whole;
    item.Value = at + 16 + lengthBytes;
    item.Length = length;
    return item;
}

// The footer partition pack, as the step through the items found it.
struct FooterPack {
    std::uint64_t At = 0;      // its key
    std::uint64_t End = 0;     // past its value
    std::uint64_t Counted = 0; // bytes of header metadata and index it counts after it
};

FooterPack ReadFooterPack(std::uint64_t at, const ItemHead& item, const ReadAt& read)
{
    FooterPack footer;
    footer.At = at;
    footer.End = item.Value + item.Length;
    std::uint8_t value[vevido::PartitionPackFields::Size];
    if (item.Length >= sizeof value && read(item.Value, value, sizeof value) == sizeof value) {
        const vevido::PartitionPackFields fields(value);
        const std::uint64_t header = static_cast<std::uint64_t>(fields.HeaderByteCount);
        const std::uint64_t index = static_cast<std::uint64_t>(fields.IndexByteCount);
        footer.Counted = header > UINT64_MAX - index ? UINT64_MAX : header + index;
    }
    return footer;
}

// Whether fewer bytes follow the footer partition pack than it counts.
// Some writers count them after the fill that follows the pack, so they
// are taken from the pack's end, the least any writer means.
std::string FooterShortOfItsCount(std::uint64_t size, const FooterPack& footer)
{
    const std::uint64_t follow = size - footer.End;
    if (footer.Counted <= follow) return std::string();
    return EndsInsideFooter + ": its partition pack at byte " + std::to_string(footer.At) + " counts " +
           std::to_string(footer.Counted) + " bytes of header metadata and index after it, but only " +
           std::to_string(follow) + " follow";
}

// Where the next key starts after from, as far as the bytes can be read;
// none where no key starts.
std::optional<std::uint64_t> NextKey(std::uint64_t from, std::uint64_t size, const ReadAt& read)
{
    // Blocks that grow from a small one: a key lies close after most
    // places, and the bytes read stay in proportion to those passed over.
    // Each block repeats the last three bytes of the one before, so a key
    // across two is found.
    std::vector<std::uint8_t> block(0x100);
    for (std::uint64_t at = from; at < size && size - at >= 4;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
        const std::size_t n = read(at, block.data(), wanted);
        for (std::size_t i = 0; i + 4 <= n; ++i)
            if (vevido::StartsKey(block.data() + i)) return at + i;
        if (n < wanted || n < 4) break;
        at += n - 3;
        if (block.size() < 0x10000) block.resize(block.size() * 2);
    }
    return std::nullopt;
}

// The items from the first partition pack on, a whole item each step:
// where the file ends in one (its key, its length or its value), before
// its footer or inside it; that it ends after its last item without a
// footer; or whether the footer lacks bytes it counts. Where an item's
// length does not hold, the bytes after it begin no key: the step goes on
// from the next key, as the libraries read on. Nothing at an item with a
// length not to judge by.
std::string StepThroughItems(std::uint64_t size, std::uint64_t start, const ReadAt& read)
{
    std::optional<FooterPack> footer;
    std::uint64_t at = start, last = start;
    while (at < size) {
        const ItemHead item = ReadItemHead(at, size, read);
        const std::string& cut = footer || item.Footer ? EndsInsideFooter : EndsBeforeFooter;
        const std::string place = std::to_string(at);
        switch (item.State) {
        case ItemHead::Foreign: return std::string();
        case ItemHead::NoKey: {
            const std::optional<std::uint64_t> next = NextKey(at + 1, size, read);
            at = next ? *next : size;
            continue;
        }
        case ItemHead::CutInKey: return cut + ", in the key of the item at byte " + place;
        case ItemHead::CutInLength: return cut + ", in the length of the item at byte " + place;
        case ItemHead::Whole: break;
        }
        if (item.Length > size - item.Value)
            return cut + ", in the item at byte " + place + " (" + std::to_string(size - item.Value) + " of its " +
                   std::to_string(item.Length) + " bytes)";
        if (item.Footer && !footer) footer = ReadFooterPack(at, item, read);
        last = at;
        at = item.Value + item.Length;
    }
    if (!footer) return EndsBeforeFooter + ", after the item at byte " + std::to_string(last);
    return FooterShortOfItsCount(size, *footer);
}

} // namespace

std::string FileProblem(std::uint64_t size, const ReadAt& read)
{
    if (size == 0) return "the file is empty";
    std::string problem;
    const std::optional<std::uint64_t> start = MxfStart(size, read, problem);
    if (!start || EndsInRip(size, *start, read)) return problem;
    return StepThroughItems(size, *start, read);
}

std::string FileProblem(const std::string& path)
{
    std::string unused;
    const int file = OpenRegularFile(path, unused);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(file < 0 ? nullptr : ::fdopen(file, "rb"), std::fclose);
    if (!f) {
        if (file >= 0) ::close(file);
        return std::string();
    }
    struct stat st {};
    if (::fstat(::fileno(f.get()), &st) != 0) return std::string();
    return FileProblem(static_cast<std::uint64_t>(st.st_size), [&f](std::uint64_t at, std::uint8_t* to, std::size_t n) {
        if (::fseeko(f.get(), static_cast<off_t>(at), SEEK_SET) != 0) return std::size_t(0);
        return std::fread(to, 1, n, f.get());
    });
}

bool CodecRegistered(QelFiles::VideoCompression compression)
{
    try {
        QelFiles::getVideoCodecInfo(compression);
        return true;
    } catch (const QelMxf::ArgExc&) {
        return false;
    }
}

bool DurationGivesFrames(const platform::Time& duration, const QelFiles::Rational& rate, std::int64_t frames)
{
    // value × num / (scale × den) lies in [frames, frames + 1/2).
    using Wide = __int128;
    Wide top = Wide(duration.Value) * rate.Numerator;
    Wide bottom = Wide(duration.Scale) * rate.Denominator;
    if (bottom == 0) return false;
    if (bottom < 0) {
        top = -top;
        bottom = -bottom;
    }
    return Wide(frames) * bottom <= top && 2 * top < (2 * Wide(frames) + 1) * bottom;
}

ExpectedImport ExpectImport(const StoredMovie& movie)
{
    ExpectedImport expected;
    if (!movie.Channels.empty()) {
        int bits = 8;
        for (const auto& c : movie.Channels) bits = std::max(bits, HostBits(c.second));
        expected.Depth = static_cast<std::int16_t>((movie.HasAlpha() ? 4 : 3) * bits);
        const QelFiles::Rational& rate = movie.FrameRate;
        expected.Frames = movie.Duration;
        expected.Rate = rate;
        expected.Width = movie.Width;
        expected.Height = movie.Height;
        // The host counts the NTSC rates in 2997ths.
        double hostRate = double(rate.Numerator) / rate.Denominator;
        if (rate.Denominator == 1001 && (rate.Numerator == 24000 || rate.Numerator == 30000 || rate.Numerator == 60000))
            hostRate = rate.Numerator / 1000 * 0.999;
        expected.FrameRate = static_cast<platform::Fixed16>(hostRate * 65536 + 0.5);
    }
    if (!movie.AudioChannels.empty()) {
        const int bits = QelFiles::sampleTypeBits(movie.AudioType);
        expected.SoundRate = double(movie.SampleRate.Numerator) / movie.SampleRate.Denominator;
        expected.SoundEncoding = static_cast<std::int16_t>(bits == 8 ? 1 : bits == 16 ? 2 : 3);
        expected.SampleSize = static_cast<std::int16_t>(bits == 8 ? 1 : bits == 16 ? 2 : 4);
        expected.Channels = static_cast<std::int16_t>(movie.AudioChannels.size() == 1 ? 1 : 2);
    }
    return expected;
}

std::vector<std::string> CheckImport(const InputSpec& reported, const ExpectedImport& expected)
{
    std::vector<std::string> differences;
    auto check = [&differences](const char* what, const auto& got, const auto& want) {
        if (got == want) return;
        auto text = [](const auto& v) { return v ? std::to_string(*v) : std::string("nothing"); };
        differences.push_back(std::string(what) + " " + text(got) + ", not " + text(want));
    };
    check("depth", reported.Depth, expected.Depth);
    const auto& got = reported.Duration;
    const auto& want = expected.Frames;
    if (got.has_value() != want.has_value() || (got && !DurationGivesFrames(*got, expected.Rate, *want))) {
        const std::string told =
            got ? std::to_string(got->Value) + "/" + std::to_string(got->Scale) + " s" : std::string("nothing");
        differences.push_back(
            "duration " + told + ", not " +
            (want ? std::to_string(*want) + " frames at " + RateText(expected.Rate) : std::string("nothing")));
    }
    check("width", reported.Width, expected.Width);
    check("height", reported.Height, expected.Height);
    check("frame rate", reported.FrameRate, expected.FrameRate);
    check("sound rate", reported.SoundRate, expected.SoundRate);
    check("sound encoding", reported.SoundEncoding, expected.SoundEncoding);
    check("sample size", reported.SampleSize, expected.SampleSize);
    check("channels", reported.Channels, expected.Channels);
    return differences;
}

bool StoreTruncates(PixelType stored, std::uint32_t hostFormat)
{
    return HostType(hostFormat) == PixelType::UInt16Scale32768 &&
           (stored == PixelType::UInt8 || stored == PixelType::UInt10 || stored == PixelType::UInt12);
}

double StoreTolerance(PixelType stored, std::uint32_t hostFormat)
{
    const PixelType host = HostType(hostFormat);
    // A type at least as fine as the host's gives each host value back.
    if (Step(stored) <= Step(host)) return 0;
    if (StoreTruncates(stored, hostFormat)) return Step(stored) + Step(host) + 1e-6;
    // 10 and 12 bits widened to 16 by repeating their top bits (as the DPX
    // codec decodes) come back up to a 16-bit step from their own value.
    const bool widened = stored == PixelType::UInt10 || stored == PixelType::UInt12;
    return Step(stored) / 2 + Step(host) + (widened ? Step(PixelType::UInt16) : 1e-6);
}

} // namespace host

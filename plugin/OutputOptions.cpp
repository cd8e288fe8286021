/*
 * Gives meaning to the stored options record. Tables name the bit depth codes and the codec
 * FourCCs, and the codecs' indices double as the dialog's numbers. Functions map unknown codes to
 * Auto, convert between record codes and dialog numbers, build the default record, recognise a
 * record, copy it bytewise to and from host memory, and format its summary text.
 */
#include "plugin/OutputOptions.h"

#include <cstring>

namespace plugin {

using platform::MakeFourCC;

// The dialog lists these in this order, after its own Auto item.
const BitDepthEntry BitDepths[BitDepthCount] = {
    {8, "8-bit"}, {10, "10-bit"}, {12, "12-bit"}, {16, "16-bit"}, {116, "16-bit float"}, {132, "32-bit float"},
};

// Index 0 holds 'auto', so an entry's index is its dialog number and a failed lookup can fall back
// to 0.
const CodecEntry Codecs[CodecCount] = {
    {AutoCodec, "Auto"},
    {MakeFourCC('D', 'i', 'r', 'c'), "Dirac"},
    {MakeFourCC('o', 'E', 'X', 'R'), "OpenEXR"},
    {MakeFourCC('J', 'P', 'E', 'G'), "JPEG"},
    {MakeFourCC('J', 'P', '2', 'K'), "JPEG 2000"},
    {MakeFourCC('J', 'P', 'L', 'S'), "JPEG-LS"},
    {MakeFourCC('P', 'N', 'G', ' '), "PNG"},
    {MakeFourCC('D', 'P', 'X', ' '), "DPX"},
    {MakeFourCC('U', 'n', 'c', 'm'), "Uncompressed"},
};

int KnownBitDepth(int code)
{
    for (const BitDepthEntry& e : BitDepths)
        if (e.Code == code) return code;
    return AutoBitDepth;
}

const char* BitDepthName(int code)
{
    for (const BitDepthEntry& e : BitDepths)
        if (e.Code == code) return e.Name;
    return "Auto bit depth";
}

int DialogCodecValue(platform::FourCC code)
{
    // Starts at 1 because 0 is also the result for 'auto' and for any unlisted code. Example:
    // 'JP2K' gives 4.
    for (int i = 1; i < CodecCount; ++i)
        if (Codecs[i].Code == code) return i;
    return 0;
}

platform::FourCC CodecCode(int dialogValue)
{
    // Numbers outside 1 to 8, such as -1 from an empty selection, become 'auto'.
    return dialogValue > 0 && dialogValue < CodecCount ? Codecs[dialogValue].Code : AutoCodec;
}

const char* CodecName(platform::FourCC code)
{
    return Codecs[DialogCodecValue(code)].Name;
}

OutputOptions DefaultOutputOptions()
{
    OutputOptions options;
    // Zeroing first leaves Threads at 0 (the processor count) and Reserved and any padding at
    // zero.
    std::memset(&options, 0, sizeof(options));
    std::memcpy(options.Tag, OutputOptionsTag, sizeof(options.Tag));
    options.Version = OutputOptionsVersion;
    options.Flag = 0;
    options.BitDepth = AutoBitDepth;
    options.Lossless = 1;
    options.Quality = 80;
    options.Codec = AutoCodec;
    return options;
}

bool IsOutputOptions(const OutputOptions& options)
{
    return std::memcmp(options.Tag, OutputOptionsTag, sizeof(options.Tag)) == 0 &&
           options.Version == OutputOptionsVersion;
}

OutputOptions LoadOutputOptions(const void* p)
{
    OutputOptions options;
    std::memcpy(&options, p, sizeof(options));
    return options;
}

void StoreOutputOptions(void* p, const OutputOptions& options)
{
    std::memcpy(p, &options, sizeof(options));
}

std::string OutputOptionsText(const OutputOptions& options)
{
    // Example: Lossless 0, Quality 80, BitDepth 10, Codec 'PNG ' gives "Quality: 80\n10-bit\nPNG
    // codec". The defaults give "Lossless\nAuto bit depth\nAuto codec".
    std::string text = options.Lossless != 0 ? "Lossless" : "Quality: " + std::to_string(options.Quality);
    text += "\n";
    text += BitDepthName(options.BitDepth);
    text += "\n";
    text += CodecName(options.Codec);
    text += " codec";
    return text;
}

} // namespace plugin

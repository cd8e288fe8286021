/*
 * Reads the flat parts of a multi-part OpenEXR file as one image. The constructor walks the parts,
 * skips deep ones, widens the merged windows and maps each merged channel name to its part and own
 * name. readPixels uses that map to split the stored frame buffer into one buffer per part, clips
 * the rows to that part's data window and reads each part through InputPart. Slices that match no
 * channel go to the first merged part so that OpenEXR fills them.
 */
#include "movie/codecs/HybridInputFile.h"

#include <algorithm>

#include <Iex.h>
#include <ImfHeader.h>
#include <ImfInputPart.h>
#include <ImfPartType.h>

namespace Imf {

namespace {

// Slices that match no channel go to one part under a name no channel of a
// multi-part file has, so that OpenEXR fills them.
const char* const noLoadPrefix = "zzNOLOADzz";

// Imath's default box is empty, so the first part's window replaces it: for example, extending an
// empty box by (0,0)-(63,63) gives (0,0)-(63,63).
void extend(Imath::Box2i& box, const Imath::Box2i& by)
{
    box.min.x = std::min(box.min.x, by.min.x);
    box.min.y = std::min(box.min.y, by.min.y);
    box.max.x = std::max(box.max.x, by.max.x);
    box.max.y = std::max(box.max.y, by.max.y);
}

} // namespace

HybridInputFile::HybridInputFile(IStream& stream, int threads)
    : GenericInputFile(), file(stream, threads, true), namesFirstPart(false), data(), display(), frameBuffer(),
      channelMap(), merged()
{
    for (int part = 0; part < file.parts(); ++part)
        if (isMerged(part)) mergePart(part);
    // Raised when no flat part gives a channel, including a file whose parts are all deep.
    if (merged.begin() == merged.end()) throw Iex::InputExc("DeepTile images not supported");
}

HybridInputFile::~HybridInputFile() {}

bool HybridInputFile::isMerged(int part) const
{
    // Deep parts hold samples per pixel, which no flat frame buffer takes.
    const Header& header = file.header(part);
    return !header.hasType() || (header.type() != DEEPTILE && header.type() != DEEPSCANLINE);
}

void HybridInputFile::mergePart(int part)
{
    const Header& header = file.header(part);
    extend(data, header.dataWindow());
    extend(display, header.displayWindow());
    // Part 1 named "beauty" with channel "R" gives "beauty.R"; part 0 keeps "R" because
    // namesFirstPart stays false.
    const bool prefixed = file.parts() > 1 && header.hasName() && (part > 0 || namesFirstPart);
    for (ChannelList::ConstIterator channel = header.channels().begin(); channel != header.channels().end();
         ++channel) {
        const std::string name = prefixed ? header.name() + "." + channel.name() : std::string(channel.name());
        // A repeated merged name overwrites its map entry, so the later part is read.
        channelMap[name] = std::make_pair(part, std::string(channel.name()));
        merged.insert(name, channel.channel());
    }
}

void HybridInputFile::setFrameBuffer(const FrameBuffer& buffer)
{
    frameBuffer = buffer;
}

void HybridInputFile::readPixels(int y1, int y2)
{
    int unmatchedPart = -1; // the first merged part takes the slices no channel matches
    for (int part = 0; part < file.parts(); ++part) {
        if (!isMerged(part)) continue;
        if (unmatchedPart < 0) unmatchedPart = part;

        FrameBuffer partBuffer;
        for (FrameBuffer::ConstIterator slice = frameBuffer.begin(); slice != frameBuffer.end(); ++slice) {
            auto found = channelMap.find(slice.name());
            if (found != channelMap.end()) {
                if (found->second.first == part) partBuffer.insert(found->second.second, slice.slice());
            } else if (part == unmatchedPart) {
                partBuffer.insert(file.parts() == 1 ? std::string(slice.name())
                                                    : noLoadPrefix + std::string(slice.name()),
                                  slice.slice());
            }
        }
        if (partBuffer.begin() == partBuffer.end()) continue;

        const Imath::Box2i& window = file.header(part).dataWindow();
        // Window rows 50 to 149 with a request for rows 0 to 99 read rows 50 to 99; a window
        // starting at row 200 is skipped.
        const int first = std::max(y1, window.min.y);
        const int last = std::min(y2, window.max.y);
        if (first > last) continue;
        InputPart input(file, part);
        input.setFrameBuffer(partBuffer);
        input.readPixels(first, last);
    }
}

} // namespace Imf

// Every part of a multi-part OpenEXR file read as one image: one data window
// covering all parts, one channel list, one frame buffer and one readPixels
// that fills it from every part. Single-part files pass through unchanged.
//
// A channel of part i keeps its name, unless the file has two parts or more,
// the part has a name and i > 0: then it is "part.channel". When two parts
// give the same name, the later part's channel wins. Deep parts are left out
// (only flat images can be merged). Used by one thread at a time; the stream
// must outlive the file.
#pragma once

#include <map>
#include <string>
#include <utility>

#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfGenericInputFile.h>
#include <ImfIO.h>
#include <ImfMultiPartInputFile.h>

namespace Imf {

class HybridInputFile : public GenericInputFile {
public:
    // Opens the file with that many decoding threads, rebuilding broken
    // chunk offset tables, and merges its parts. Iex::InputExc "DeepTile
    // images not supported" when no part gives a channel; OpenEXR's own
    // exceptions for bad or truncated files pass through.
    HybridInputFile(IStream& stream, int threads);
    ~HybridInputFile() override;
    HybridInputFile(const HybridInputFile&) = delete;
    HybridInputFile& operator=(const HybridInputFile&) = delete;

    // The unions of the merged parts' windows.
    const Imath::Box2i& dataWindow() const { return data; }
    const Imath::Box2i& displayWindow() const { return display; }
    // The merged channels by merged name.
    const ChannelList& channels() const { return merged; }
    int parts() const { return file.parts(); }

    // Slices address pixels by absolute coordinates, as OpenEXR's do, so one
    // set over the merged data window serves every part. A slice that no
    // channel matches takes its fill value.
    void setFrameBuffer(const FrameBuffer& frameBuffer);
    // Rows y1 to y2 of every part that has them.
    void readPixels(int y1, int y2);

private:
    MultiPartInputFile file;
    bool namesFirstPart; // part 0's channels take its name too; never set
    Imath::Box2i data;
    Imath::Box2i display;
    FrameBuffer frameBuffer;
    std::map<std::string, std::pair<int, std::string>> channelMap; // merged name: part, own name
    ChannelList merged;

    bool isMerged(int part) const;
    void mergePart(int part);
};

} // namespace Imf

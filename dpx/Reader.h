// Reads a DPX file through an InStream: its header and any rectangular block
// of one image element, delivered as samples of a type the caller chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dpx/FileHeader.h"
#include "dpx/Streams.h"

namespace dpx {

// A block of an element, corners inclusive: x along a line from 0, y the line
// number from 0, in the size the header's width() and height() give.
struct PixelRect {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

// Reads bytes at an offset within an element's data and brings them to the
// machine's byte order.
class ElementReadStream {
public:
    explicit ElementReadStream(InStream* in) : fd(in) {}
    virtual ~ElementReadStream() = default;
    ElementReadStream(const ElementReadStream&) = delete;
    ElementReadStream& operator=(const ElementReadStream&) = delete;

    virtual void reset() {}
    // Reads `size` bytes at the element's data offset + `offset`; false when the
    // position is not a 32-bit file position, the seek fails or fewer bytes arrive.
    virtual bool read(const FileHeader& header, int element, uint64_t offset, void* buf, size_t size);
    // The same through the stream's readDirect.
    virtual bool readDirect(const FileHeader& header, int element, uint64_t offset, void* buf, size_t size);
    // The same bytes in the stream's memory (InStream::view), in the file's
    // byte order; null where read has to fetch them, or would fail.
    virtual const unsigned char* view(const FileHeader& header, int element, uint64_t offset, size_t size);
    // The bytes of the units read reverses in the element's data; 0 where
    // it keeps their order.
    int swapUnit(const FileHeader& header, int element) const;

protected:
    bool seekTo(const FileHeader& header, int element, uint64_t offset, size_t size);
    void fixByteOrder(const FileHeader& header, int element, void* buf, size_t size) const;

    InStream* fd;
};

// Decodes blocks of one element, line by line, through per-line tasks on the
// global thread pool.
class Codec {
public:
    Codec() = default;
    virtual ~Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // Holds no working memory between calls: nothing to release.
    virtual void reset() {}
    // Reads `block` (normalised, inside the element) of `element` into `data`.
    virtual bool read(const FileHeader& header, ElementReadStream& rio, int element, const PixelRect& block,
                      void* data, SampleType type);
};

class Reader {
public:
    FileHeader header;

    // The stream is used, not owned. The owner calls resetStreams next.
    explicit Reader(InStream* in);
    virtual ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Drops the element codecs and the element read stream and makes a new
    // read stream over the input stream.
    void resetStreams();
    // Reads the 2048 header bytes and brings them to the machine's byte order.
    bool readHeader();
    // Reads `block` of the first element whose descriptor is `descriptor` into
    // `data`: the block's lines from y1 down, each (x2 - x1 + 1) x components
    // samples of `type`. The corners are put in order in place first; a block
    // outside the element gives false.
    bool readImageBlock(void* data, SampleType type, PixelRect& block, uint8_t descriptor);
    // What the last of those calls found wrong when it gave false, in words
    // ("the file does not start with the DPX magic number"); empty after
    // one that succeeded.
    const std::string& failure() const { return why; }

protected:
    InStream* fd;
    std::unique_ptr<Codec> codec[kMaxElements];
    std::unique_ptr<ElementReadStream> rio;

private:
    std::string why;

    // Keeps the reason and gives false.
    bool fail(std::string reason);
};

}  // namespace dpx

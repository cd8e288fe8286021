// Writes a DPX file through an OutStream: the header the caller has filled, the
// data of one or more image elements converted to their bit depth and packing,
// then the header fields known only once the data is written.
#pragma once

#include <cstdint>
#include <memory>

#include "dpx/FileHeader.h"
#include "dpx/Streams.h"

namespace dpx {

// The samples of an element's lines, handed to the writer one line at a time
// from the top, for a caller that makes them as it goes.
class LineSource {
public:
    virtual ~LineSource() = default;
    // Line y's width x components samples of the type writeElement names,
    // valid until the next call; null when there are none, which fails the
    // element there.
    virtual const void* line(uint32_t y) = 0;
    // Another source of the same lines, for another thread: the writer
    // asks each one for a run of lines, from its first down, while the
    // others give theirs. Null where there is none (the default): the lines
    // then come from this one, in order.
    virtual std::unique_ptr<LineSource> another() const { return nullptr; }
};

class Writer {
public:
    // Filled by the caller before writeHeader.
    FileHeader header;

    // The stream is used, not owned.
    explicit Writer(OutStream* out);
    virtual ~Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Writes the 2048 header bytes at offset 0 in the byte order the magic asks for.
    bool writeHeader();
    // Writes element `element` (0 to 7) at the current position from the
    // caller's samples of `type`: the element's lines from the top, each
    // width x components samples, followed in the buffer by a gap of the
    // element's end-of-line padding in bytes when it has one.
    bool writeElement(int element, const void* data, SampleType type);
    // The same from 16-bit samples (kUInt16) holding values of `bits` bits
    // (10, 12 or 16) in their low bits: each value is written as the 16-bit
    // sample it widens to, its bits repeated from the top down ((v << 6) |
    // (v >> 4) for 10 bits), in the pass that converts and packs a line, so
    // the caller makes no widened copy. Other types ignore bits.
    bool writeElement(int element, const void* data, SampleType type, int bits);
    // The same from lines the source gives: the bytes written are those of
    // a buffer of the lines end to end (and the element's end-of-line
    // padding, if any, is written but never read from the source).
    //
    // Lines that are converted or packed on the way go, where the stream
    // has room for the element in memory (OutStream::room), in runs on the
    // global pool, each run's into its place (the caller's buffer, or
    // another() of the source, giving each run's lines); the bytes are
    // those written line by line. Once a line fails (a write refused, or no
    // samples from the source), no run asks for a line after it.
    bool writeElement(int element, LineSource& lines, SampleType type, int bits = 16);
    // Sets the file size and patches the offsets and counts in the stream.
    bool finish();

    // Bytes written so far, assumed to be the stream's position. An element
    // written line by line (converted, packed or from a source) that fails
    // counts its lines up to the failed one and that line's bytes (of a
    // refused write the stream may hold part).
    uint32_t position() const { return fileLoc; }

protected:
    uint32_t fileLoc;
    OutStream* fd;

private:
    // The element from the buffer's lines when data is given, else from
    // the source's.
    bool writeElementFrom(int element, const void* data, LineSource* lines, SampleType type, int bits);
};

}  // namespace dpx

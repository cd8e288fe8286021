// Picture windows: a descriptor's rectangle fields as header boxes and back,
// and frame buffers over windows whose minimum corner need not be (0, 0).
//
// A slice addresses pixels by absolute coordinates (base + x * xStride +
// y * yStride), so a decoder that lays window row 0, column 0 at the start
// of its memory bases each slice with sliceBase; a chunk then covers exactly
// the codec's data window, wherever that lies.
#pragma once

#include <cstddef>

#include <ImathBox.h>

#include "core/SmartPtr.h"
#include "movie/model/ChannelList.h"
#include "movie/model/FrameBuffer.h"
#include "movie/model/Header.h"
#include "movie/mxf/Descriptor.h"

namespace QelFiles {

// Windows from the descriptor's stored, sampled and display fields, in
// 64-bit arithmetic. NullExc "NULL descriptor" for null, InputExc "Window
// out of range" when a corner does not fit Int32.
//   data:    (-(DX + SX), -(DY + SY)) - (SW - DX - SX - 1, SH - DY - SY - 1)
//   display: (0, 0) - (DW - 1, DH - 1)
//   sampled: (-SX, -SY) - (SW - SX - 1, SH - SY - 1)
Imath::Box2i descriptorDataWindow(const QelMxf::VideoDescriptor* descriptor);
Imath::Box2i descriptorDisplayWindow(const QelMxf::VideoDescriptor* descriptor);
Imath::Box2i descriptorSampledWindow(const QelMxf::VideoDescriptor* descriptor);

// The checks every codec's read constructor makes first: stored and display
// sizes in 1 to 65535 (InputExc "Image size out of range") and all three
// windows within Int32 (InputExc "Window out of range").
void checkDescriptorSizes(const QelMxf::VideoDescriptor& descriptor);

// The RGBA descriptor a read constructor copies, with its sizes checked as
// above: NullExc "NULL descriptor" for null, std::bad_cast for a descriptor
// of another class.
const QelMxf::RGBADescriptor& checkedRGBADescriptor(const QelMxf::VideoDescriptor* descriptor);

// Sets the ten rectangle fields from the header's "dataWindow" (D),
// "displayWindow" (P) and "sampledWindow" (S, else D): stored size of D,
// sampled size of S, display size of P, sampled offset S.min - D.min,
// display offset P.min - S.min. ArgExc "Cannot find image attribute" without
// D or P; ArgExc "Image size out of range" or "Window out of range" for
// windows that no reader would take back.
void setDescriptorWindows(QelMxf::VideoDescriptor& descriptor, const Header& header);

// The base of a slice whose sample of the window's minimum corner lies at
// start: start - min.x * xStride - min.y * yStride (may point outside the
// memory; only window pixels are ever addressed).
char* sliceBase(char* start, const Imath::Box2i& window, std::size_t xStride, std::size_t yStride);

// A frame buffer over the window whose channels (count names, in that
// order) lie side by side in the chunk, pixel after pixel, rows of the
// window from the top with nothing between them: the layout image libraries
// read and write. The chunk must hold that many bytes; it is attached.
vevido::SmartPtr<FrameBuffer> newInterleavedFrameBuffer(const Imath::Box2i& window, const char* const* names,
                                                        std::size_t count, PixelType type,
                                                        const vevido::DataChunkPtr& chunk);

// Where the frame's channels (count names, of that type) already lie as
// newInterleavedFrameBuffer lays them over the window, rows *yStride apart
// without overlapping: the window's first pixel, so a library can take the
// rows in place. Null when they do not, or the frame does not cover the
// window.
const char* interleavedRows(const FrameBuffer& frame, const Imath::Box2i& window, const char* const* names,
                            std::size_t count, PixelType type, std::size_t* yStride);

// A frame buffer over the window with one plane of its own per channel of
// the list, in the channel's type (uninitialised).
vevido::SmartPtr<FrameBuffer> newPlanarFrameBuffer(const Imath::Box2i& window, const ChannelList& channels);

// Null when every channel of the list has a slice of its own type in the
// frame; otherwise a copy of the frame over the same window in those types
// (FrameBuffer::copyFromFrame: missing channels take their fill value 0).
vevido::SmartPtr<FrameBuffer> convertForChannels(const FrameBuffer& frame, const ChannelList& channels);
// The same for a codec's window: also a copy (taking fill values outside
// the frame) when the frame covers another window.
vevido::SmartPtr<FrameBuffer> convertForChannels(const FrameBuffer& frame, const Imath::Box2i& window,
                                                 const ChannelList& channels);

} // namespace QelFiles

// The components of the JPEG 2000 and JPEG-LS codecs: "R", "G", "B" and,
// when present, "A", all of one depth of 8, 10, 12 or 16 bits, recorded
// in the descriptor's pixel layout.
#pragma once

#include <vector>

#include "movie/model/ChannelList.h"
#include "movie/model/Header.h"
#include "movie/model/PixelType.h"
#include "movie/mxf/Descriptor.h"

namespace QelFiles {

struct RGBAComponents {
    bool alpha;     // "A" follows "R", "G", "B"
    PixelType type; // UInt8, UInt10, UInt12 or UInt16: the depth code

    int count() const { return alpha ? 4 : 3; }
    int bits() const;
    // "R", "G", "B", "A": the component order of the codestreams.
    static const char* name(int component);
    // The channels of that type and sampling 1, 1 in a list, for
    // converting frames to what the codec stores.
    ChannelList channels() const;
    // Puts the channels into the list (replacing any of the same name).
    void insertInto(ChannelList& list) const;
    // ('R', bits), ('G', bits), ('B', bits) and ('A', bits).
    std::vector<QelMxf::RGBALayoutItem> layout() const;
};

// From a writer's channel list: alpha when there is an "A"; the depth of
// the "R" channel's bits (UInt8 for any other count). ArgExc "Expected
// RGB(A) channels" without "R".
RGBAComponents componentsForWriting(const ChannelList& channels);

// From a read descriptor's pixel layout: any 'A' entry gives alpha, the
// last entry's depth the type (start when there is no entry). InputExc
// "Unexpected bit depth" for a depth other than 8, 10, 12 or 16.
RGBAComponents componentsFromLayout(const QelMxf::RGBADescriptor& descriptor, PixelType start);

// The RGBA descriptor of a track to read; NullExc "NULL descriptor" for
// null, the standard bad cast for another kind; its sizes are checked
// (checkDescriptorSizes).
const QelMxf::RGBADescriptor& readableRGBA(const QelMxf::VideoDescriptor* descriptor);

// The descriptor of a writing codec: the header's "frameRate", the size of
// its "displayWindow", the codec number's labels and the header's windows.
QelMxf::RGBADescriptor writableRGBA(const Header& header, int codec);

} // namespace QelFiles

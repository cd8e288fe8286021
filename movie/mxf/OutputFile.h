// Writes one movie as an MXF OP1a file: an open header with the metadata of
// the first complete frame, body partitions of BodySID 1 with one content
// package per frame, a complete footer with the final durations and the
// index of IndexSID 2, and a random index pack.
#pragma once

#include <deque>
#include <map>

#include "core/DataChunk.h"
#include "core/IOStream.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "movie/mxf/Descriptor.h"
#include "mxf/essence/BodyStream.h"
#include "mxf/essence/BodyWriter.h"
#include "mxf/essence/EssenceSource.h"
#include "mxf/essence/Metadata.h"
#include "mxf/file/IndexManager.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"

namespace QelMxf {

// Track key -> descriptor (not owned). Bits 24 to 31 of a key are the GC
// item type and bits 8 to 15 the element type of its descriptor.
typedef std::map<UInt32, Descriptor*> DescriptorMap;

class OutputFile {
public:
    // Chunks by track key of one frame still waiting to be written.
    typedef std::map<UInt32, vevido::DataChunkPtr> BufferedFrame;
    typedef std::deque<BufferedFrame> FrameBuffer;

    class OutputEssenceSource : public vevido::EssenceSource {
    public:
        OutputEssenceSource(UInt32 trackKey, FrameBuffer* buffer, const Rational& editRate);

        UInt64 GetEssenceDataSize() override;
        vevido::DataChunkPtr GetEssenceData(UInt64 size = 0, UInt64 maxSize = 0) override;
        bool EndOfItem() override { return true; }
        bool EndOfData() override;
        UInt8 GetGCEssenceType() override { return static_cast<UInt8>(key >> 24); }
        UInt8 GetGCElementType() override { return static_cast<UInt8>(key >> 8); }
        Rational GetEditRate() override { return rate; }
        Int64 GetCurrentPosition() override { return position; }

        Int64 position;

    private:
        UInt32 key;
        FrameBuffer* buffer;
        Rational rate;
    };

    OutputFile(IOStream& stream, DescriptorMap descriptors, Rational frameRate);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Queues the chunk as the next one of its track and writes the oldest
    // frame once every track has its chunk. The last three values are
    // ignored. ArgExc for a key not in the map or a null chunk; IoExc
    // "Failed to write frame" or "Error writing file".
    void pushFrame(UInt32 trackKey, vevido::DataChunkPtr chunk, Int32 = 0, Int32 = 0, Int32 = -1);
    // Writes the rest of the file; frames still incomplete are dropped. A
    // second call does nothing. IoExc "Error writing file" when a write
    // failed (the file counts as closed all the same).
    void close();

    Int32 handle;
    bool headerWritten;
    bool closed;
    Int64 framesWritten;
    std::deque<vevido::SmartPtr<vevido::Component>> durationComponents;
    FrameBuffer frameBuffer;

protected:
    void setPartitionProperties(vevido::PartitionPtr partition, UInt32 bodySID, UInt32 indexSID);

private:
    vevido::MXFFilePtr file;
    vevido::BodyWriterPtr writer;
    DescriptorMap descriptors;
    vevido::MetadataPtr metadata;
    MDObjectPtr identification;
    vevido::IndexManagerPtr indexManager;
    vevido::BodyStreamPtr stream;
    Rational rate;

    void build();
    void writeHeader();
    void checkWrites();
    vevido::PartitionPtr newPartition(UInt32 bodySID, UInt32 indexSID, bool withMetadata);
};

} // namespace QelMxf

namespace vevido {
// The source shares the count part of EssenceSource.
template<> struct CountedBase<QelMxf::OutputFile::OutputEssenceSource> { typedef EssenceSource type; };
} // namespace vevido

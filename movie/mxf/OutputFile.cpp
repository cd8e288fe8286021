/*
 * Writes a movie's frames into an MXF file through the vevido library. The constructor checks the
 * descriptor map and registers the caller's stream. build() then assembles the metadata:
 * identification, a material package and a file package each with a timecode track, and for each
 * descriptor a linked pair of picture or sound tracks whose essence source feeds one shared body
 * stream. pushFrame() gathers chunks per track in frameBuffer, whose front frame every source
 * reads, and writes one content package each time that front frame holds a chunk for every track.
 * close() drives the writer to its footer and stamps the final durations, and the destructor calls
 * close() before releasing the stream.
 */
#include "movie/mxf/OutputFile.h"

#include <exception>

#include "core/Exceptions.h"
#include "core/FileHandles.h"
#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "movie/mxf/DescriptorSupport.h"
#include "mxf/objects/DictLoad.h"

namespace QelMxf {

namespace L = vevido::Labels;
using namespace DescriptorSupport;

namespace {

// Handed to the writer and copied from it into every partition pack by setPartitionProperties.
const UInt32 KAGSize = 512;
// Essence lives under BodySID 1 and its index under IndexSID 2; both go into the essence container
// data, which the lookups in Track.cpp read back.
const UInt32 BodySID = 1;
const UInt32 IndexSID = 2;

const UInt8 ProductUIDBytes[16] = {0xb6, 0x58, 0xa3, 0xf9, 0x28, 0x0d, 0x46, 0x3c,
                                   0x9c, 0x12, 0xfd, 0x6d, 0xaa, 0x6e, 0x12, 0x13};

// OP1a with the qualifier of several essence tracks (multi-track, stream
// file, internal essence); one track keeps the single-track label.
const UInt8 OP1aMultiTrackBytes[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                       0x0d, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};

} // namespace

// ---- OutputEssenceSource ----------------------------------------------------------

OutputFile::OutputEssenceSource::OutputEssenceSource(UInt32 trackKey, FrameBuffer* frames, const Rational& editRate)
    : position(0), key(trackKey), buffer(frames), rate(editRate)
{}

// Gives the size of this track's chunk in the oldest buffered frame. It throws rather than
// returning 0 when the buffer is empty, the front frame lacks this track, or the chunk is empty.
UInt64 OutputFile::OutputEssenceSource::GetEssenceDataSize()
{
    if (buffer->empty()) throw LogicExc("No frames in output buffer");
    const BufferedFrame& front = buffer->front();
    BufferedFrame::const_iterator it = front.find(key);
    if (it == front.end()) throw LogicExc("Next frame not available");
    if (!it->second || it->second->Size == 0) throw LogicExc("Don't have a next frame");
    return it->second->Size;
}

// position counts only real chunks handed out; a front frame without this track yields an empty
// chunk and leaves position unchanged.
vevido::DataChunkPtr OutputFile::OutputEssenceSource::GetEssenceData(UInt64, UInt64)
{
    // Each chunk is one whole item, whatever size is asked for.
    if (buffer->empty()) return vevido::DataChunkPtr();
    const BufferedFrame& front = buffer->front();
    BufferedFrame::const_iterator it = front.find(key);
    if (it != front.end() && it->second) {
        ++position;
        return it->second;
    }
    return vevido::DataChunkPtr(new vevido::DataChunk);
}

// An empty buffer answers false; the source reports its end only while a front frame exists that
// has no chunk for this key.
bool OutputFile::OutputEssenceSource::EndOfData()
{
    if (buffer->empty()) return false;
    return buffer->front().count(key) == 0;
}

// ---- OutputFile ----------------------------------------------------------------

OutputFile::OutputFile(IOStream& output, DescriptorMap map, Rational frameRate)
    : handle(0),
      headerWritten(false),
      closed(false),
      framesWritten(0),
      durationComponents(),
      frameBuffer(),
      file(),
      writer(),
      descriptors(map),
      metadata(),
      identification(),
      indexManager(),
      stream(),
      rate(frameRate)
{
    // The dictionary is loaded before anything else, since build() creates MDObjects by label.
    vevido::initDictionary();
    if (descriptors.empty()) throw ArgExc("No tracks in essence");
    // Every entry is checked before the stream is registered, so a bad map throws with nothing to
    // undo; e.g. key 0x15020501 needs itemType() 0x15 and elementType() 0x05.
    for (const DescriptorMap::value_type& entry : descriptors) {
        if (!entry.second) throw ArgExc("Null descriptor in essence");
        // The key's item and element bytes become the elements' keys; the
        // reader finds a track's elements by its descriptor's.
        if ((entry.first >> 24) != entry.second->itemType() ||
            ((entry.first >> 8) & 0xff) != entry.second->elementType())
            throw ArgExc("Track key does not match its descriptor");
    }

    // The stream gets an integer handle for OpenNewHandle; the catch below or the destructor
    // unregisters it.
    handle = static_cast<Int32>(vevido::registerStream(&output));
    try {
        file = new vevido::MXFFile;
        if (!file->OpenNewHandle(handle)) throw IoExc("Error opening file");
        build();
    } catch (...) {
        // Nothing of ours outlives a failed construction; the stream stays
        // the caller's.
        if (stream) stream->ReleaseQueue();
        writer = nullptr;
        stream = nullptr;
        if (file) file->Close();
        vevido::unregisterStream(static_cast<vevido::FileHandle>(handle));
        throw;
    }
}

void OutputFile::build()
{
    // The metadata is built fresh for each OutputFile, and the preface it holds is written with
    // every partition that carries metadata.
    metadata = new vevido::Metadata;

    identification = new vevido::MDObject(L::Identification);
    identification->SetString(L::CompanyName, "zarlo company");
    identification->SetString(L::ProductName, "zarlo product");
    // The product's own version numbers: 1.0.0, build 0, a release.
    identification->SetString(L::ProductVersion, "\"1\",\"0\",\"0\",\"0\",\"1\"");
    identification->SetString(L::VersionString, "zarlo version string");
    identification->SetString(L::ToolkitVersion, "\"1\",\"2\",\"1\",\"12224\",\"1\"");
    identification->SetString(L::Platform, "zarlo platform");
    // The ProductUID property is filled from the fixed 16 bytes above and marked modified.
    MDObjectPtr productUID = identification->AddChild(L::ProductUID, true);
    if (productUID) {
        productUID->ReadValue(ProductUIDBytes, sizeof ProductUIDBytes, nullptr);
        productUID->SetModified(true);
    }
    // Generation UIDs point at this identification; close() stamps them again after updating the
    // modification time.
    metadata->StampGenerationUIDs(identification, "");

    metadata->SetOperationalPattern(descriptors.size() > 1 ? vevido::UL(OP1aMultiTrackBytes) : L::MXFOP1a);

    // The essence container data ties the file package's UMID to BodySID and IndexSID; SourceTrack
    // uses this link to find a track's stream IDs.
    vevido::UMIDPtr materialUMID = vevido::MakeUMID(4);
    vevido::UMIDPtr fileUMID = vevido::MakeUMID(4);
    vevido::PackagePtr material = metadata->AddMaterialPackage(materialUMID);
    metadata->SetPrimaryPackage(material);
    vevido::PackagePtr filePackage = metadata->AddSourcePackage(fileUMID);
    if (!material || !filePackage) throw LogicExc("Couldn't build packages");
    metadata->AddEssenceContainerData(fileUMID, BodySID, IndexSID);

    // The loop runs twice, once for the material package and once for the file package. Each
    // timecode component is kept in durationComponents so that close() can set its real length.
    for (vevido::PackagePtr* package : {&material, &filePackage}) {
        vevido::TrackPtr timecode = (*package)->AddTimecodeTrack(rate, "Timecode Track");
        vevido::TimecodeComponentPtr component = timecode ? timecode->AddTimecodeComponent(0, -1)
                                                          : vevido::TimecodeComponentPtr();
        if (!component) throw LogicExc("Couldn't build timecode track");
        durationComponents.push_back(vevido::SmartPtr<vevido::Component>(component.GetPtr()));
    }

    // Counts tracks per item type, e.g. two sound descriptors of one item type give 2. The count
    // becomes byte 2 of each track number below.
    std::map<UInt8, UInt32> perItemType;
    for (const DescriptorMap::value_type& entry : descriptors) ++perItemType[entry.second->itemType()];

    std::map<UInt8, UInt32> numbered;
    std::vector<MDObjectPtr> sets;
    for (const DescriptorMap::value_type& entry : descriptors) {
        Descriptor* descriptor = entry.second;
        metadata->AddEssenceContainerLabel(descriptor->EssenceContainer);

        // Only video or audio descriptors are accepted; any other kind throws midway, and the
        // constructor's catch then undoes the work.
        bool picture = dynamic_cast<VideoDescriptor*>(descriptor) != nullptr;
        bool sound = dynamic_cast<AudioDescriptor*>(descriptor) != nullptr;
        if (!picture && !sound) throw ArgExc("Descriptor is neither picture nor sound");
        vevido::TrackPtr fileTrack = picture ? filePackage->AddPictureTrack(rate, "Picture Track")
                                             : filePackage->AddSoundTrack(rate, "Sound Track");
        vevido::TrackPtr materialTrack = picture ? material->AddPictureTrack(rate, "Picture Track")
                                                 : material->AddSoundTrack(rate, "Sound Track");
        if (!fileTrack || !materialTrack) throw LogicExc("Couldn't build tracks");

        vevido::SourceClipPtr fileClip = fileTrack->AddSourceClip();
        vevido::SourceClipPtr materialClip = materialTrack->AddSourceClip();
        if (!fileClip || !materialClip) throw LogicExc("Couldn't build source clips");
        // The material clip points at the file track from position 0, which is the link
        // SourceTrack follows back.
        materialClip->LinkToTrack(fileTrack, 0);
        durationComponents.push_back(vevido::SmartPtr<vevido::Component>(fileClip.GetPtr()));
        durationComponents.push_back(vevido::SmartPtr<vevido::Component>(materialClip.GetPtr()));

        // The file track's ID becomes the descriptor's LinkedTrackID; SourceTrack matches a clip's
        // SourceTrackID against it.
        UInt32 fileTrackID = fileTrack->Object->GetUInt(L::TrackID, 0);
        MDObjectPtr set = descriptor->makeObject();
        set->SetUInt(L::LinkedTrackID, fileTrackID);
        sets.push_back(set);

        // Every source reads the same frameBuffer. The first one creates the body stream with a
        // full index in the footer, and later ones join it as sub-streams.
        vevido::SmartPtr<OutputEssenceSource> source(new OutputEssenceSource(entry.first, &frameBuffer, rate));
        source->SetDescriptor(set);
        vevido::EssenceSourcePtr base(source.GetPtr());
        if (!stream) {
            stream = new vevido::BodyStream(BodySID, base);
            stream->IndexSID = IndexSID;
            stream->StreamIndex = vevido::BodyStream::StreamIndexFullFooter;
        } else {
            stream->AddSubStream(base);
        }

        UInt8 item = descriptor->itemType();
        // Two tracks of item 0x16 with element 0x03 give 0x16020301 and 0x16020302. Count and
        // index are masked to one byte, so they wrap past 255.
        UInt32 trackNumber = (UInt32(item) << 24) | ((perItemType[item] & 0xff) << 16) |
                             (UInt32(descriptor->elementType()) << 8) | ((++numbered[item]) & 0xff);
        fileTrack->Object->SetUInt(L::TrackNumber, trackNumber);
    }

    MDObjectPtr descriptorRef = filePackage->Object->AddChild(L::Descriptor, true);
    // A single set is referenced directly; several are wrapped in a MultipleDescriptor that
    // carries the frame rate and the generic multiple-container label.
    if (sets.size() == 1) {
        descriptorRef->MakeReference(sets.front().GetPtr(), L::InstanceUID);
    } else {
        MDObjectPtr multiple(new vevido::MDObject(L::MultipleDescriptor));
        setRational(multiple, L::SampleRate, rate);
        setLabel(multiple, L::EssenceContainer, L::MXFGCMultiple);
        MDObjectPtr files = multiple->AddChild(L::FileDescriptors, true);
        for (const MDObjectPtr& set : sets) {
            MDObjectPtr element = files ? files->AddChild() : MDObjectPtr();
            if (element) element->MakeReference(set.GetPtr(), L::InstanceUID);
        }
        descriptorRef->MakeReference(multiple.GetPtr(), L::InstanceUID);
        metadata->AddEssenceContainerLabel(L::MXFGCMultiple);
    }

    // The writer lays partitions on 512-byte KAG boundaries with 4-byte BER lengths. The index
    // manager exists only after InitIndexManager on the added stream.
    writer = new vevido::BodyWriter(file);
    writer->SetKAG(KAGSize);
    writer->SetForceBER4(true);
    writer->AddStream(stream);
    stream->InitIndexManager();
    indexManager = stream->GetIndexManager();
    if (indexManager) indexManager->SetEditRate(rate);
}

// Errors from close() are logged rather than thrown; the stream's queue is released and the handle
// unregistered in every case.
OutputFile::~OutputFile()
{
    try {
        close();
    } catch (const std::exception& e) {
        vevido::Error("Closing the output file failed: %s\n", e.what());
    }
    if (stream) stream->ReleaseQueue();
    writer = nullptr;
    stream = nullptr;
    vevido::unregisterStream(static_cast<vevido::FileHandle>(handle));
}

// Fills a partition pack with version 1.2, the writer's KAG and the given SIDs, and copies the
// operational pattern and essence container labels from the preface.
void OutputFile::setPartitionProperties(vevido::PartitionPtr partition, UInt32 bodySID, UInt32 indexSID)
{
    MDObjectPtr pack = partition->Object;
    pack->SetUInt(L::MajorVersion, 1);
    pack->SetUInt(L::MinorVersion, 2);
    pack->SetUInt(L::KAGSize, writer->GetKAG());
    pack->SetUInt(L::BodySID, bodySID);
    pack->SetUInt(L::IndexSID, indexSID);

    MDObjectPtr preface = metadata->Object;
    setLabel(pack, L::OperationalPattern, readLabel(preface, L::OperationalPattern));
    // Old container labels are removed first, so a pack filled twice does not collect duplicates.
    pack->RemoveChild(L::EssenceContainers);
    MDObjectPtr containers = pack->AddChild(L::EssenceContainers, false);
    MDObjectPtr source = preface->Child(L::EssenceContainers);
    if (!containers || !source) return;
    // Each preface label is copied byte for byte into a new element; copying stops if an element
    // can't be added.
    for (const auto& entry : *source) {
        MDObjectPtr element = containers->AddChild();
        if (!element) break;
        const vevido::DataChunk& value = entry.second->Value;
        element->ReadValue(value.Data, value.Size, nullptr);
        element->SetModified(true);
    }
}

vevido::PartitionPtr OutputFile::newPartition(UInt32 bodySID, UInt32 indexSID, bool withMetadata)
{
    vevido::PartitionPtr partition(new vevido::Partition(L::OpenHeader));
    setPartitionProperties(partition, bodySID, indexSID);
    if (withMetadata) partition->AddMetadata(metadata->Object);
    return partition;
}

// Runs on the first complete frame only. It writes a header partition with SIDs 0 and the
// metadata, then makes a body partition for BodySID 1 current so that WritePartition puts essence
// there.
void OutputFile::writeHeader()
{
    writer->SetPartition(newPartition(0, 0, true));
    writer->WriteHeader(false, false);
    writer->EndPartition();
    writer->SetPartition(newPartition(BodySID, 0, false));
    headerWritten = true;
}

void OutputFile::checkWrites()
{
    if ((file && file->WriteFailed()) || (writer && writer->WriteFailed())) throw IoExc("Error writing file");
}

void OutputFile::pushFrame(UInt32 trackKey, vevido::DataChunkPtr chunk, Int32, Int32, Int32)
{
    if (closed) throw LogicExc("Output file is closed");
    if (!descriptors.count(trackKey)) throw ArgExc("No track for this key");
    if (!chunk) throw ArgExc("Null data chunk");

    // A chunk goes to the oldest frame that lacks its track, so each track's nth chunk lands in
    // frame n. Pushing A1, A2, B1 gives {A1,B1} and {A2}.
    bool stored = false;
    for (BufferedFrame& frame : frameBuffer) {
        if (frame.count(trackKey)) continue;
        frame[trackKey] = chunk;
        stored = true;
        break;
    }
    if (!stored) {
        frameBuffer.push_back(BufferedFrame());
        frameBuffer.back()[trackKey] = chunk;
    }

    // Frames fill in order, so the front frame always completes first, and one push completes at
    // most one frame.
    if (frameBuffer.front().size() != descriptors.size()) return;

    if (!headerWritten) writeHeader();
    // Asks for exactly one edit unit; any other count means the frame wasn't written.
    Int64 written = writer->WritePartition(1, 0, false);
    checkWrites();
    if (written != 1) throw IoExc("Failed to write frame");
    // Popping exposes the next frame to every source and keeps the next write from reusing this
    // one.
    frameBuffer.pop_front();
    ++framesWritten;
}

void OutputFile::close()
{
    if (closed) return;
    // Frames still incomplete are not part of the file; once the buffer is
    // empty every source reports its end.
    frameBuffer.clear();

    bool complete = true;
    if (headerWritten) {
        // Each call moves the writer on by one step; a handful is enough.
        for (int step = 0; step < 64 && writer->GetState() != vevido::BodyWriter::BodyStateFooter; ++step)
            writer->WritePartition(0, 0, true);
        writer->EndPartition();

        if (writer->GetState() == vevido::BodyWriter::BodyStateFooter) {
            // Every timecode component and both clips of each track get the same length, e.g. 250
            // after 250 written frames.
            for (vevido::SmartPtr<vevido::Component>& component : durationComponents)
                component->SetDuration(framesWritten);

            metadata->ModificationTime = vevido::NowString();
            metadata->StampGenerationUIDs(identification, "");

            // The footer carries no essence (BodySID 0), the index of IndexSID 2, and the updated
            // metadata.
            writer->SetPartition(newPartition(0, IndexSID, true));
            writer->WriteFooter(false, true);
            writer->EndPartition();
        } else {
            complete = false;
        }
    }

    // When no frame was ever complete, nothing was written and the file simply closes. closed is
    // set before throwing, so a second call does nothing.
    bool failed = !complete || (file && file->WriteFailed()) || (writer && writer->WriteFailed());
    file->Close();
    closed = true;
    if (failed) throw IoExc("Error writing file");
}

} // namespace QelMxf

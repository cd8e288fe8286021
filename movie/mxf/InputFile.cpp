#include "movie/mxf/InputFile.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "core/ByteOrder.h"
#include "core/CheckedMath.h"
#include "core/Exceptions.h"
#include "core/FileHandles.h"
#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "movie/mxf/FrameShare.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/essence/Metadata.h"
#include "mxf/essence/TrackKinds.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/DictLoad.h"

namespace QelMxf {

namespace L = vevido::Labels;

std::string cutWarning(Int64 fileEnd, CutShort where, Int64 frames, Int64 named)
{
    const char* const place = where == CutShort::BeforeFooter        ? "before its footer"
                              : where == CutShort::InsideFooter      ? "inside its footer"
                              : where == CutShort::InsideFooterIndex ? "inside its footer's index"
                                                                     : "inside its random index pack";
    std::string said = "The movie file ends at byte " + std::to_string(fileEnd) + ", " + place +
                       ", as a render or a copy that stopped leaves it: ";
    const std::string count = std::to_string(frames) + (frames == 1 ? " whole frame" : " whole frames");
    if (where == CutShort::InsideRandomIndexPack) return said + "nothing of the movie is lost";
    const char* const read = frames == 1 ? " is read" : " are read";
    if (where != CutShort::BeforeFooter)
        return said + "the " + count + " of its essence" + read +
               (frames == 1 ? " from its bytes" : " from their bytes");
    said += "its " + count + read;
    if (named > frames) said += ", of the " + std::to_string(named) + " its header names";
    return said;
}

InputFile::InputFile(IOStream& stream) : handle(0), streamName(stream.name()), tracks(), indexTables(), file(), reader(), handler()
{
    vevido::initDictionary();
    handle = static_cast<Int32>(vevido::registerStream(&stream));
    vevido::MessageScope reading(said);
    try {
        open();
    } catch (...) {
        release();
        throw;
    }
}

InputFile::~InputFile()
{
    release();
}

void InputFile::release()
{
    reader = nullptr;
    handler = nullptr;
    tracks.clear();
    indexTables.clear();
    if (file) file->Close();
    file = nullptr;
    if (handle) vevido::unregisterStream(static_cast<vevido::FileHandle>(handle));
    handle = 0;
}

namespace {

// A sound track's audio descriptor; null for another track, and where it
// has none.
const AudioDescriptor* audioOf(const Track& track)
{
    const SourceTrack* source = dynamic_cast<const SourceTrack*>(&track);
    if (!source || track.kind != vevido::TrackTypeSound || !source->descriptorObject()) return nullptr;
    try {
        return dynamic_cast<const AudioDescriptor*>(source->descriptor());
    } catch (const NullExc&) {
        return nullptr;
    }
}

} // namespace

void InputFile::open()
{
    file = new vevido::MXFFile;
    const bool opened = streamName.empty() ? file->OpenHandle(handle) : file->OpenHandle(handle, streamName);
    if (!opened) throw IoExc("Error opening file");

    vevido::PartitionPtr master = metadataPartition();
    vevido::MetadataPtr metadata = vevido::ParseMetadata(master);
    if (!metadata) throw InputExc("Couldn't parse metadata");

    vevido::PackagePtr primary = metadata->GetPrimaryPackage();
    if (!primary) throw InputExc("No primary package???");

    for (const vevido::TrackPtr& track : primary->Tracks) {
        if (!track) continue;
        UInt32 id = track->Object ? static_cast<UInt32>(track->Object->GetInt(L::TrackID, 0)) : 0;
        switch (track->GetKind()) {
        case vevido::TrackTypeTimecode:
            tracks[id].reset(new TimecodeTrack(track));
            break;
        case vevido::TrackTypePicture:
            tracks[id].reset(new PictureTrack(track));
            break;
        case vevido::TrackTypeSound:
            tracks[id].reset(new SoundTrack(track));
            break;
        default:
            break;
        }
    }

    // Rates that the layers above divide by.
    Rational rate = editRate();
    if (rate.Numerator <= 0 || rate.Denominator <= 0) throw InputExc("Invalid edit rate");
    for (const auto& entry : tracks) {
        const AudioDescriptor* audio = audioOf(*entry.second);
        if (audio && (audio->AudioSamplingRate.Numerator <= 0 || audio->AudioSamplingRate.Denominator <= 0))
            throw InputExc("Invalid audio sampling rate");
    }
    for (const auto& entry : tracks)
        if (const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get()))
            parts[source->trackNumber] = shareOf(*source);

    // A file without its footer has no partition table either: the walk
    // over its essence finds the partitions.
    if (!cutBeforeFooter) {
        // Finding the master partition read the random index pack when the
        // header does not name the footer: its entries are kept as read.
        const bool listed = !file->FileRIP.empty() || file->ReadRIP();
        if (!listed && !file->BuildRIP() && !file->ScanRIP()) throw InputExc("Couldn't get RIP");

        // The pack at every entry of the table. A random index pack that
        // disagrees with the packs is damage: the table is not the file's,
        // and the partitions are found from their own packs, as in a file
        // without one.
        if (readPartitions(listed) >= 0) {
            indexTables.clear();
            cutIndexes.clear();
            cutInMetadata = false;
            if (!file->BuildRIP() && !file->ScanRIP()) throw InputExc("Couldn't get RIP");
            readPartitions(false);
        }
    }
    indexFromBytes();
    if (!cutBeforeFooter) sayRandomIndexPackCut();
}

namespace {

// The edit units a table holds entries for: those its segments count, or a
// constant-rate table's duration; 0 when it holds none or does not tell.
Int64 indexedUnits(const vevido::IndexTable& table)
{
    if (table.EditUnitByteCount != 0) return table.CBRDuration > 0 ? table.CBRDuration : 0;
    if (table.Segments.empty()) return 0;
    const vevido::IndexSegment& last = *table.Segments.rbegin()->second;
    Int64 units;
    return vevido::CheckedAdd(units, last.StartPosition, Int64(last.EntryCount)) && units > 0 ? units : 0;
}

// The most a partition's index segments are read ahead by in one read.
const Int64 indexReadAhead = Int64(1) << 20;

// How the lines that refuse a random index pack end.
const char* const RebuiltFromPacks = ": the partitions are found from their packs\n";

} // namespace

vevido::PartitionParts InputFile::partsOf(const vevido::PartitionPtr& pack)
{
    const Int64 packAt = pack->Object->GetLocation();
    KeyAndLength head;
    Int64 packEnd;
    if (!readHead(*file, packAt, head) || !vevido::CheckedAdd(packEnd, packAt, head.size))
        return vevido::PartitionParts();
    return vevido::PartsAfterPack(*file, packEnd, pack->GetInt64(L::HeaderByteCount, 0),
                                  pack->GetInt64(L::IndexByteCount, 0));
}

bool InputFile::readMetadata(const vevido::PartitionPtr& pack, Int64& end)
{
    // The pack, the fill after it and the first bytes of the metadata come
    // in one read.
    ReadAheadScope ahead(*file);
    file->ReadAhead(pack->Object->GetLocation(), vevido::PackReadAhead);
    end = partsOf(pack).Index;
    const Int64 fileEnd = file->GetEnd();
    if (fileEnd >= 0 && (end < 0 || end > fileEnd)) return false;
    if (pack->ReadMetadata() <= 0) throw InputExc("Couldn't read metadata");
    return true;
}

bool InputFile::endsInsidePack(Int64 at)
{
    // The key as far as the file holds it, and a length that runs past its
    // end.
    const Int64 fileEnd = file->GetEnd();
    UInt8 key[16] = {};
    Int64 length, end;
    Int32 klSize;
    std::size_t got = 0;
    if (fileEnd < 0 || at >= fileEnd || file->Seek(at) != 0) return false;
    const bool whole = file->PeekKL(key, length, klSize, got);
    if (std::memcmp(key, vevido::PartitionKeyPrefix, std::min(got, vevido::PartitionKeyPrefixSize)) != 0) return false;
    if (!whole) return at + Int64(got) >= fileEnd;
    return !vevido::CheckedAdd(end, at, Int64(klSize), length) || end > fileEnd;
}

Int64 InputFile::listedFooter()
{
    const Int64 fileEnd = file->GetEnd();
    if (fileEnd < 0 || (file->FileRIP.empty() && !file->ReadRIP()) || file->FileRIP.empty()) return -1;
    const Int64 last = file->FileRIP.rbegin()->first;
    KeyAndLength head;
    Int64 end;
    return readHead(*file, last, head) && vevido::IsFooterKey(head.key) && vevido::CheckedAdd(end, last, head.size) &&
                   end <= fileEnd
               ? last
               : -1;
}

vevido::PartitionPtr InputFile::metadataPartition()
{
    const Int64 fileEnd = file->GetEnd();
    auto endsInside = [fileEnd](const char* where) {
        return InputExc("Couldn't get master partition: the file ends at byte " + std::to_string(fileEnd) + ", " +
                        where);
    };
    if (endsInsidePack(0)) throw endsInside("inside its header partition pack");

    // A closed header, else a footer with header metadata. A footer cut
    // inside its header metadata is no master partition.
    Int64 end;
    vevido::PartitionPtr master = file->ReadMasterPartition(0x100000);
    const bool closed =
        master && (master->Object->IsA(L::ClosedCompleteHeader) || master->Object->IsA(L::ClosedHeader));
    if (master && readMetadata(master, end)) {
        // A header that says closed (its writer rewrote it at the end), in
        // a file that ends before the footer it names: cut short after.
        const Int64 footer = master->GetInt64(L::FooterPartition, 0);
        // One that names no footer, in a file that holds none: cut short
        // too, the header's metadata naming the movie's length.
        if (closed && footer == 0 && !file->FindFooterPack(master, 0x100000)) {
            file->FileRIP.clear();
            cutBeforeFooter = true;
            return master;
        }
        if (closed && footer > 0 && (footer >= fileEnd || endsInsidePack(footer))) {
            // Unless the file ends with a random index pack whose last
            // entry is a whole footer pack: the bytes win over the field.
            const Int64 listed = listedFooter();
            if (listed >= 0) {
                vevido::Warning("Header partition of file \"%s\" gives FooterPartition 0x%s, where the file holds no "
                                "whole footer pack: the footer at 0x%s, which its random index pack lists, is read\n",
                                file->Name.c_str(), vevido::Int64toHexString(footer, 8).c_str(),
                                vevido::Int64toHexString(listed, 8).c_str());
                return master;
            }
            file->FileRIP.clear();
            cutBeforeFooter = true;
        }
        return master;
    }
    if (closed && fileEnd >= 0 && end > fileEnd) throw endsInside("inside its header metadata");

    // A render or a copy that stopped leaves the header partition, open,
    // with the metadata written when the render started.
    file->Seek(0);
    vevido::PartitionPtr header = file->ReadPartition();
    if (!header || header->GetInt64(L::HeaderByteCount, 0) <= 0 || closed)
        throw InputExc("Couldn't get master partition");
    if (!readMetadata(header, end)) throw endsInside("inside its header metadata");
    // A footer need not repeat the header metadata: where its pack is
    // whole and counts none, the movie is whole, its table and index are
    // the footer's, and its metadata the header's.
    if (!master) {
        vevido::PartitionPtr footer = file->FindFooterPack(header, 0x100000);
        if (footer && footer->GetInt64(L::HeaderByteCount, 0) == 0) return header;
    }
    // Without a random index pack or a footer, its entries are what the
    // walk over the essence finds.
    file->FileRIP.clear();
    cutBeforeFooter = true;
    return header;
}

Int64 InputFile::readPartitions(bool listed)
{
    Int64 previous = -1;
    // Packs the listed ones name as their previous, left out, with the
    // entry listed before each.
    std::vector<std::pair<Int64, Int64>> omitted;
    for (const auto& entry : file->FileRIP) {
        file->ReadAhead(entry.first, vevido::PackReadAhead);
        file->Seek(entry.first);
        // Only a partition key is read as a pack: another item is the
        // table's damage alone, said once below.
        UInt8 key[16];
        vevido::PartitionPtr partition;
        if (file->Read(key, 16) == 16 && vevido::IsPartitionKey(key)) {
            file->Seek(entry.first);
            partition = file->ReadPartition();
        }
        if (!partition && listed) {
            file->EndReadAhead();
            vevido::Error("Random index pack in file \"%s\" names 0x%s, where no partition pack stands%s",
                          file->Name.c_str(), vevido::Int64toHexString(entry.first, 8).c_str(), RebuiltFromPacks);
            return entry.first;
        }
        if (!partition) continue;
        const UInt32 bodySID = partition->GetUInt(L::BodySID, 0);
        if (listed && bodySID != entry.second->BodySID) {
            file->EndReadAhead();
            vevido::Error("Random index pack in file \"%s\" lists the partition pack at 0x%s as of body stream %u, "
                          "where the pack says %u%s",
                          file->Name.c_str(), vevido::Int64toHexString(entry.first, 8).c_str(),
                          static_cast<unsigned>(entry.second->BodySID), static_cast<unsigned>(bodySID),
                          RebuiltFromPacks);
            return entry.first;
        }
        // Where an essence partition's stream starts, in the stream and in
        // the file, is worked out once, here: the body reader's seeks take
        // it from the table. The pack itself, many times its bytes in
        // memory, is kept only where that fails, to tell the table why.
        if (bodySID != 0) {
            if (partition->SeekEssence())
                file->FileRIP.SetEssence(*entry.second, partition->GetInt64(L::BodyOffset, 0), file->Tell());
            else
                file->FileRIP.SetPack(*entry.second, partition);
        }
        UInt32 indexSID = partition->GetUInt(L::IndexSID, 0);
        if (indexSID != 0) {
            vevido::IndexTablePtr& table = indexTables[indexSID];
            if (!table) table = new vevido::IndexTable;
            // Segments the file cuts short are not read: the essence they
            // would index is walked instead.
            const vevido::PartitionParts where = partsOf(partition);
            if (indexCutShort(where)) {
                cutIndexes.insert(indexSID);
            } else {
                // The pack and the segments after it in one read, a long
                // movie's index being many segments; no more than a block,
                // which reads beyond read ahead again: byte counts that lie
                // would have it read the essence up to the end of the file.
                if (where.Essence > entry.first)
                    file->ReadAhead(entry.first,
                                    static_cast<std::size_t>(std::min(where.Essence - entry.first, indexReadAhead)));
                partition->ReadIndex(table); // the entries go from the file's bytes into the table
            }
        }
        // A pack that names a pack before it, after the entry listed
        // before it, shows the table leaves packs out.
        const Int64 named = partition->GetInt64(L::PreviousPartition, 0);
        if (listed && previous >= 0 && named > previous && named < entry.first) {
            file->Seek(named);
            if (file->Read(key, 16) == 16 && vevido::IsPartitionKey(key)) omitted.emplace_back(named, previous);
        }
        previous = entry.first;
    }
    file->EndReadAhead();

    return leftOutPack(omitted);
}

bool InputFile::indexStartsFrameAt(Int64 streamPosition)
{
    for (const auto& index : indexTables) {
        vevido::IndexTable& table = *index.second;
        if (table.EditUnitByteCount != 0) {
            if (streamPosition % table.EditUnitByteCount == 0) return true;
            continue;
        }
        if (table.Segments.empty()) continue;
        const vevido::IndexSegment& last = *table.Segments.rbegin()->second;
        Int64 low = table.Segments.begin()->first, high;
        if (!vevido::CheckedAdd(high, last.StartPosition, Int64(last.EntryCount))) continue;
        vevido::IndexPos pos;
        while (low < high) {
            const Int64 middle = low + (high - low) / 2;
            table.Lookup(pos, middle, 0, false);
            if (pos.IsOtherEditUnit || pos.FoundEditUnit != middle) break;
            if (pos.StreamPosition == streamPosition) return true;
            if (pos.StreamPosition < streamPosition)
                low = middle + 1;
            else
                high = middle;
        }
    }
    return false;
}

Int64 InputFile::leftOutPack(const std::vector<std::pair<Int64, Int64>>& omitted)
{
    // A pack left out matters where the seeks would take another place for
    // its essence than it says, and a frame starts there: its pack goes on
    // with the stream of the partition listed before it, and the index
    // has an entry where it says its essence starts. (A left-out pack that
    // holds no essence, or whose stream goes on as the table counts it,
    // changes no seek.)
    for (const auto& left : omitted) {
        const Int64 place = left.first;
        file->ReadAhead(place, vevido::PackReadAhead);
        file->Seek(place);
        vevido::PartitionPtr pack = file->ReadPartition();
        const bool essence = pack && pack->GetUInt(L::BodySID, 0) != 0 && pack->SeekEssence();
        const Int64 start = file->Tell();
        file->EndReadAhead();
        if (!essence) continue;
        const UInt32 bodySID = pack->GetUInt(L::BodySID, 0);
        const Int64 offset = pack->GetInt64(L::BodyOffset, 0);
        // The partition listed before it, of its stream.
        const vevido::PartitionInfo* before = file->FileRIP.at(left.second).GetPtr();
        Int64 delta, taken;
        if (before->BodySID != bodySID || before->StreamOffset < 0 || before->EssenceStart < 0 ||
            offset <= before->StreamOffset || !vevido::CheckedSub(delta, offset, before->StreamOffset) ||
            !vevido::CheckedAdd(taken, before->EssenceStart, delta) || taken == start || !indexStartsFrameAt(offset))
            continue;
        vevido::Error("Random index pack in file \"%s\" leaves out the partition pack at 0x%s%s", file->Name.c_str(),
                      vevido::Int64toHexString(place, 8).c_str(), RebuiltFromPacks);
        return place;
    }
    return -1;
}

bool InputFile::indexCutShort(const vevido::PartitionParts& parts)
{
    const Int64 fileEnd = file->GetEnd();
    if (fileEnd < 0) return false;
    if (parts.Index > fileEnd) cutInMetadata = true;
    return parts.Essence < 0 || parts.Essence > fileEnd;
}

bool InputFile::clipWrapped(UInt32 number) const
{
    // Its edit unit is a sample: an element per frame would hold one.
    for (const auto& entry : tracks) {
        const SoundTrack* sound = dynamic_cast<const SoundTrack*>(entry.second.get());
        if (!sound || sound->trackNumber != number || !sound->descriptorObject()) continue;
        const AudioDescriptor* audio = audioOf(*sound);
        const Rational rate = sound->editRate(), frames = editRate();
        return audio && rate.Numerator > 0 && rate.Denominator > 0 &&
               Int64(rate.Numerator) * audio->AudioSamplingRate.Denominator ==
                   Int64(rate.Denominator) * audio->AudioSamplingRate.Numerator &&
               Int64(rate.Numerator) * frames.Denominator != Int64(rate.Denominator) * frames.Numerator;
    }
    return false;
}

TrackShare InputFile::shareOf(const SourceTrack& track) const
{
    TrackShare share;
    share.picture = track.kind == vevido::TrackTypePicture;
    const AudioDescriptor* audio = audioOf(track);
    // The samples of a frame, in whole samples of every channel; the rates
    // were checked above 0.
    const Rational frameRate = editRate();
    if (!audio || audio->AudioSamplingRate.Numerator <= 0 || audio->AudioSamplingRate.Denominator <= 0) return share;
    const FrameShare samples = frameShare(frameRate, audio->AudioSamplingRate, 0);
    const Int64 sample = Int64(audio->ChannelCount) * ((Int64(audio->QuantizationBits) + 7) / 8);
    Int64 fewest, most;
    if (sample <= 0 || !vevido::CheckedMul(fewest, Int64(samples.floor), sample) ||
        !vevido::CheckedMul(most, Int64(samples.ceiling), sample))
        return share;
    share.fewest = fewest;
    share.most = most;
    return share;
}

Int64 InputFile::namedFrames() const
{
    Int64 longest = 0;
    for (const auto& entry : tracks)
        if (entry.second->kind == vevido::TrackTypePicture) longest = std::max(longest, entry.second->duration());
    return longest > 0 ? longest : namedDuration();
}

Int64 InputFile::namedDuration() const
{
    Int64 last = 0;
    for (const auto& entry : tracks) {
        last = entry.second->duration();
        if (last > 0) break;
    }
    return last;
}

Int64 InputFile::duration() const
{
    const Int64 last = namedDuration();
    // The whole frames of walked essence, where the tracks give no fewer:
    // durations written when a render started are 0 or none.
    const SourceTrack* first = nullptr;
    for (const auto& entry : tracks)
        if (!first) first = dynamic_cast<const SourceTrack*>(entry.second.get());
    if (first) {
        auto found = walked.find({first->bodySID, first->indexSID});
        if (found != walked.end() && (last <= 0 || found->second.frames() < last)) return found->second.frames();
        // The frames its index holds, where the tracks name none (a header
        // written when a render started, its footer without header
        // metadata) or more (sound that runs past the last picture).
        auto index = indexTables.find(first->indexSID);
        if (found == walked.end() && index != indexTables.end() && index->second &&
            index->second->EditUnitByteCount == 0) {
            const Int64 units = indexedUnits(*index->second);
            if (units > 0 && (last <= 0 || units < last)) return units;
        }
    }
    return last;
}

Rational InputFile::editRate() const
{
    Rational last(0, 0);
    for (const auto& entry : tracks) {
        last = entry.second->editRate();
        if (last.Numerator != 0 && last.Denominator != 0) return last;
    }
    return last;
}

bool InputFile::indexCovers(UInt32 bodySID, UInt32 indexSID)
{
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second) return false;
    vevido::IndexTable& table = *found->second;
    // A constant-rate table covers any edit unit.
    if (table.EditUnitByteCount != 0) return true;
    if (table.Segments.empty()) return false;

    // Entries for every frame the tracks count, the last of them in the file.
    const Int64 units = indexedUnits(table);
    if (units <= 0) return false;
    vevido::IndexPos last;
    table.Lookup(last, units - 1, 0, false);
    if (last.IsOtherEditUnit || last.FoundEditUnit != units - 1) return false;
    // A place the body reader finds lies inside the file.
    if (!reader) reader = new vevido::BodyReader(file);
    if (reader->Locate(bodySID, last.StreamPosition) < 0) return false;
    // Entries for fewer frames than the tracks name cover the essence
    // where no picture follows the last (GStreamer writes the sound that
    // runs past the last picture after it).
    return units >= namedDuration() || !pictureAfter(bodySID, indexSID, units - 1);
}

bool InputFile::pictureAfter(UInt32 bodySID, UInt32 indexSID, Int64 n)
{
    // Where the frame's read stops, at an element that does not go on
    // with it, and the items after it to the footer.
    Int64 at = -1;
    try {
        Frame frame;
        vevido::GCReader& items = itemsOf(bodySID);
        readElements(frame, items, locateIndexed(n, bodySID, indexSID));
        if (!handler->stopped) return false;
        at = handler->stoppedAt;
    } catch (const BaseExc&) {
        return true;
    }
    ReadAheadScope ahead(*file);
    const Int64 fileEnd = file->GetEnd();
    KeyAndLength head;
    // Each pass moves on by a whole item.
    while (at >= 0 && at < fileEnd && readHead(*file, at, head)) {
        if (vevido::IsPartitionKey(head.key)) return !vevido::IsFooterKey(head.key);
        const auto part = parts.find(vevido::GetBE32(head.key + 12));
        if (vevido::GetGCElementKindOfKey(head.key).IsValid && part != parts.end() && part->second.picture) return true;
        if (!vevido::CheckedAdd(at, at, head.size)) return true;
    }
    return false;
}

void InputFile::sayRandomIndexPackCut()
{
    // The random index pack follows the footer partition, the last of the
    // table: the bytes its pack counts, and a fill.
    const Int64 fileEnd = file->GetEnd();
    if (file->FileRIP.empty() || fileEnd < 0) return;
    ReadAheadScope ahead(*file);
    const Int64 footerAt = file->FileRIP.rbegin()->first;
    file->ReadAhead(footerAt, vevido::PackReadAhead);
    KeyAndLength head;
    if (!readHead(*file, footerAt, head) || !vevido::IsFooterKey(head.key)) return;
    file->Seek(footerAt);
    const vevido::PartitionPtr footer = file->ReadPartition();
    Int64 after = footer ? partsOf(footer).Essence : -1;
    if (after < 0 || after >= fileEnd) return;
    if (readHead(*file, after, head) && vevido::IsFillKey(head.key) && !vevido::CheckedAdd(after, after, head.size))
        return;
    if (after >= fileEnd) return;

    // Bytes that begin as its key does, and end before it does.
    UInt8 key[16] = {};
    Int64 length, end;
    Int32 klSize;
    std::size_t got = 0;
    file->Seek(after);
    const bool whole = file->PeekKL(key, length, klSize, got);
    if (got == 0 || !vevido::StartsRIPKey(key, got)) return;
    if (whole && vevido::CheckedAdd(end, after, Int64(klSize), length) && end <= fileEnd) return;
    vevido::Warning("%s\n", cutWarning(fileEnd, CutShort::InsideRandomIndexPack, duration()).c_str());
}

void InputFile::indexFromBytes()
{
    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (!source) continue;
        const std::pair<UInt32, UInt32> stream(source->bodySID, source->indexSID);
        if (walked.count(stream)) continue;
        const bool cut = cutBeforeFooter || cutIndexes.count(source->indexSID) != 0;
        if (!cut && indexCovers(source->bodySID, source->indexSID)) continue;

        TrackShares shares;
        for (const auto& other : tracks) {
            const SourceTrack* same = dynamic_cast<const SourceTrack*>(other.second.get());
            if (same && same->bodySID == source->bodySID && same->indexSID == source->indexSID)
                shares[same->trackNumber] = parts.at(same->trackNumber);
        }
        Walked walk = walkEssence(*file, source->bodySID, shares);
        const Int64 fileEnd = file->GetEnd();
        const char* const place = walk.end == Walked::AtFileEnd && cutBeforeFooter ? "before its footer"
                                  : cutBeforeFooter || cutInMetadata               ? "inside its footer"
                                                                                   : "inside its footer's index";
        // Sound clip-wrapped (one element for the whole clip, as OP-Atom
        // files hold it) has no element per frame to find.
        if (cut &&
            std::all_of(shares.begin(), shares.end(), [this](const auto& share) { return clipWrapped(share.first); }))
            throw InputExc("Couldn't get master partition: the file ends at byte " + std::to_string(fileEnd) + ", " +
                           place + ", and holds its sound as one element for the whole clip, not one per frame");
        if (cutBeforeFooter && walk.frames.frames() == 0)
            throw InputExc("Couldn't get master partition: the file ends at byte " + std::to_string(fileEnd) +
                           (walk.end == Walked::AtFileEnd ? ", before its first whole frame"
                                                          : ", inside its footer, and holds no frame"));
        if (walk.frames.frames() == 0) continue;
        walked.emplace(stream, std::move(walk.frames));
        // The frames read: the whole frames, where the tracks name no fewer.
        const Int64 frames = duration();
        if (cutBeforeFooter && walk.end == Walked::AtFileEnd)
            vevido::Warning("%s\n", cutWarning(fileEnd, CutShort::BeforeFooter, frames, namedFrames()).c_str());
        else if (cutBeforeFooter || (cut && cutInMetadata))
            // The footer's pack is there, so is the essence before it.
            vevido::Warning("%s\n", cutWarning(fileEnd, CutShort::InsideFooter, frames).c_str());
        else if (cut)
            vevido::Warning("%s\n", cutWarning(fileEnd, CutShort::InsideFooterIndex, frames).c_str());
        else if (indexTables.count(source->indexSID))
            vevido::Warning("The index of stream %u of the movie file does not cover its essence (too few entries, "
                            "or entries past the end of the file): the %lld whole frames of its essence are read "
                            "from their bytes\n",
                            static_cast<unsigned>(source->indexSID), static_cast<long long>(frames));
    }
}

namespace {

// Binds the read handler to one frame's parts, and bounds the body reader
// to the frame, while a call lasts.
struct FrameRead {
    SequentialReadHandler& handler;
    vevido::BodyReader& body;
    FrameRead(SequentialReadHandler& h, vevido::BodyReader& b, Frame& frame, const TrackShares& wanted, Int64 limit)
        : handler(h), body(b)
    {
        handler.start(&frame.parts, &wanted, limit >= 0);
        body.Bound(limit);
    }
    ~FrameRead()
    {
        handler.frameParts = nullptr;
        body.Unbound();
    }
    FrameRead(const FrameRead&) = delete;
    FrameRead& operator=(const FrameRead&) = delete;
};

// A content package up to this size is read whole, with the key after it;
// of a larger one, and of one whose end is not known, the first bytes: its
// first keys and lengths, and any small elements at its start. What lies
// beyond is read as it is needed, element values when asked for.
const Int64 wholePackage = Int64(64) << 10;
const Int64 packageHead = Int64(4) << 10;

// Is the answer the index gives for edit unit n really about n? A
// constant-rate table answers any edit unit: it holds those below its
// duration (units, 0 when unknown).
bool answers(const vevido::IndexTable& table, const vevido::IndexPos& pos, Int64 n, Int64 units)
{
    if (pos.IsOtherEditUnit) return false;
    if (pos.FoundEditUnit - pos.TemporalOffset != n) return false;
    if (table.EditUnitByteCount != 0) return units <= 0 || n < units;
    // A variable-rate table answers edit units before its first segment,
    // or when it has none, with an empty position.
    auto it = table.Segments.upper_bound(n);
    return it != table.Segments.begin();
}

// Frame-wrapped essence gives every frame bytes of its own: an entry of a
// variable-rate table that does not lie after the one before would have
// its frame read from another frame's place.
[[noreturn]] void entryNotAfter(Int64 unit, Int64 at, Int64 before)
{
    throw InputExc("Frame " + std::to_string(unit) + "'s index entry (stream offset 0x" +
                   vevido::Int64toHexString(at, 8) + ") does not lie after frame " + std::to_string(unit - 1) +
                   "'s (0x" + vevido::Int64toHexString(before, 8) + ")");
}

void checkFollows(vevido::IndexTable& table, const vevido::IndexPos& pos, Int64 units)
{
    if (pos.FoundEditUnit <= 0) return;
    const Int64 before = pos.FoundEditUnit - 1;
    vevido::IndexPos previous;
    table.Lookup(previous, before, 0, false);
    if (!previous.IsOtherEditUnit && previous.FoundEditUnit == before && answers(table, previous, before, units) &&
        pos.StreamPosition <= previous.StreamPosition)
        entryNotAfter(pos.FoundEditUnit, pos.StreamPosition, previous.StreamPosition);
}

} // namespace

Int64 InputFile::tracksDuration(UInt32 indexSID) const
{
    Int64 longest = 0;
    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (source && source->indexSID == indexSID && source->duration() > longest) longest = source->duration();
    }
    return longest;
}

FramePtr InputFile::getFrame(Int64 n, UInt32 bodySID, UInt32 indexSID)
{
    vevido::MessageScope reading(said);
    if (n < 0) throw ArgExc("Can't get negative frame number");
    FramePtr frame(new Frame);
    vevido::GCReader& items = itemsOf(bodySID);
    const Extent extent = locate(n, bodySID, indexSID);
    readElements(*frame, items, extent);
    reportDamage(n, *frame, items.LostPlaces);
    return frame;
}

bool InputFile::indexedPlaces(UInt32 bodySID, UInt32 indexSID, Int64 count, const std::vector<Int32>& subItems,
                              std::vector<Int64>& starts, std::vector<std::vector<Int64>>& elements)
{
    vevido::MessageScope reading(said);
    starts.clear();
    elements.assign(subItems.size(), std::vector<Int64>());
    auto found = indexTables.find(indexSID);
    if (walked.count({bodySID, indexSID}) || found == indexTables.end() || !found->second ||
        found->second->EditUnitByteCount != 0)
        return false;
    vevido::IndexTable& table = *found->second;
    if (!reader) reader = new vevido::BodyReader(file);

    // The checks getFrame makes of each frame's entry, in the same order
    // (of frames the index does not reorder, the entry before is the one
    // looked up before); the lists grow only by entries the index holds.
    vevido::IndexPos pos, element;
    for (Int64 n = 0; n < count; ++n) {
        table.Lookup(pos, n, 0, true);
        if (!answers(table, pos, n, 0)) throw InputExc("Frame not in index");
        if (pos.FoundEditUnit != n) {
            starts.clear();
            elements.assign(subItems.size(), std::vector<Int64>());
            return false;
        }
        if (n > 0 && pos.StreamPosition <= starts.back()) entryNotAfter(n, pos.StreamPosition, starts.back());
        if (reader->Locate(bodySID, pos.StreamPosition) < 0) throw InputExc("Couldn't find frame in file");
        starts.push_back(pos.StreamPosition);
        for (std::size_t i = 0; i < subItems.size(); ++i) {
            table.Lookup(element, n, subItems[i], true);
            const bool exact = element.IsExact && !element.IsOtherEditUnit && element.FoundEditUnit == n;
            elements[i].push_back(exact ? element.StreamPosition : -1);
        }
    }
    return true;
}

Int64 InputFile::frameBytes(Int64 n, UInt32 bodySID, UInt32 indexSID)
{
    vevido::MessageScope reading(said);
    if (n < 0) return -1;
    auto found = walked.find({bodySID, indexSID});
    if (found != walked.end()) {
        const FramePlaces& places = found->second;
        if (n >= places.frames()) return -1;
        const std::size_t i = static_cast<std::size_t>(n);
        return places.places[i + 1] - places.places[i];
    }
    auto indexed = indexTables.find(indexSID);
    if (indexed == indexTables.end() || !indexed->second) return -1;
    vevido::IndexTable& table = *indexed->second;
    if (table.EditUnitByteCount != 0) return table.EditUnitByteCount > 0 ? table.EditUnitByteCount : -1;
    // As the frame's read finds its end (locateIndexed), from the index
    // alone: where the next edit unit starts.
    vevido::IndexPos pos, next;
    table.Lookup(pos, n, 0, true);
    Int64 nextUnit = 0;
    if (!answers(table, pos, n, 0) || !vevido::CheckedAdd(nextUnit, pos.FoundEditUnit, 1)) return -1;
    table.Lookup(next, nextUnit, 0, false);
    if (next.IsOtherEditUnit || next.FoundEditUnit != nextUnit || !answers(table, next, nextUnit, 0) ||
        next.StreamPosition <= pos.StreamPosition)
        return -1;
    Int64 span = 0;
    return vevido::CheckedSub(span, next.StreamPosition, pos.StreamPosition) ? span : -1;
}

Int64 InputFile::filePosition(UInt32 bodySID, Int64 streamOffset)
{
    vevido::MessageScope reading(said);
    if (!reader) reader = new vevido::BodyReader(file);
    return reader->Locate(bodySID, streamOffset);
}

vevido::GCReader& InputFile::itemsOf(UInt32 bodySID)
{
    // One body reader serves every call, so that it keeps the partition it
    // found last; its handler fills one call's frame at a time.
    if (!reader) reader = new vevido::BodyReader(file);
    if (!reader) throw LogicExc("Couldn't create reader");
    if (!handler) handler = new SequentialReadHandler;
    vevido::GCReader* items = reader->FindGCReader(bodySID);
    if (!items) {
        vevido::GCReadHandlerPtr base(handler.GetPtr());
        if (!reader->MakeGCReader(bodySID, base, base)) throw LogicExc("Couldn't make GCReader");
        items = reader->FindGCReader(bodySID);
        if (!items) throw LogicExc("Couldn't make GCReader");
        // The handler takes essence elements alone: the rest is stepped over.
        items->ElementsOnly = true;
    }
    return *items;
}

InputFile::Extent InputFile::locate(Int64 n, UInt32 bodySID, UInt32 indexSID)
{
    auto found = walked.find({bodySID, indexSID});
    if (found == walked.end()) return locateIndexed(n, bodySID, indexSID);
    const FramePlaces& places = found->second;
    if (n >= places.frames())
        throw InputExc("Frame " + std::to_string(n) + " lies past the movie's " + std::to_string(places.frames()) +
                       (places.frames() == 1 ? " whole frame" : " whole frames"));
    const std::size_t i = static_cast<std::size_t>(n);
    Extent extent;
    extent.at = places.places[i];
    extent.limit = packBefore(places.places[i + 1]);
    if (!reader->Position(bodySID, extent.at, places.streams[i])) throw InputExc("Couldn't find frame in file");
    return extent;
}

Int64 InputFile::packBefore(Int64 place) const
{
    // What lies between a partition's pack and its first essence byte is no
    // essence: a frame whose next frame starts a partition ends at its
    // pack, which its read then never takes in.
    const vevido::RIP& table = file->FileRIP;
    auto after = table.upper_bound(place);
    if (place < 0 || after == table.begin()) return place;
    const vevido::PartitionInfo& entry = *std::prev(after)->second;
    return entry.EssenceStart == place ? entry.ByteOffset : place;
}

InputFile::Extent InputFile::locateIndexed(Int64 n, UInt32 bodySID, UInt32 indexSID)
{
    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second) throw NoImplExc("Non-index seek unimplemented.");
    const vevido::IndexTable& table = *found->second;

    // Only a constant-rate table needs the duration: its own, else its
    // tracks'.
    const Int64 units = table.EditUnitByteCount == 0 ? 0
                        : table.CBRDuration > 0      ? table.CBRDuration
                                                     : tracksDuration(indexSID);
    vevido::IndexPos pos;
    found->second->Lookup(pos, n, 0, true);
    if (!answers(table, pos, n, units)) throw InputExc("Frame not in index");

    // Where the next edit unit starts, when the index knows: the frame's
    // elements never lie beyond it.
    Int64 nextOffset = -1;
    if (table.EditUnitByteCount != 0) {
        if (!vevido::CheckedAdd(nextOffset, pos.StreamPosition, table.EditUnitByteCount)) nextOffset = -1;
    } else if (Int64 nextUnit; vevido::CheckedAdd(nextUnit, pos.FoundEditUnit, 1)) {
        vevido::IndexPos next;
        found->second->Lookup(next, nextUnit, 0, false);
        if (!next.IsOtherEditUnit && next.FoundEditUnit == nextUnit && answers(table, next, nextUnit, units) &&
            next.StreamPosition > pos.StreamPosition)
            nextOffset = next.StreamPosition;
    }

    if (table.EditUnitByteCount == 0) checkFollows(*found->second, pos, units);

    // Frames never share bytes: this frame's read ends where the next
    // frame's read begins, found as that read finds it (where that lies at
    // or before this one, the read takes nothing).
    Extent extent;
    extent.limit = nextOffset >= 0 ? packBefore(reader->Locate(bodySID, nextOffset)) : -1;
    extent.at = reader->Seek(bodySID, pos.StreamPosition);
    if (extent.at < 0) throw InputExc("Couldn't find frame in file");
    extent.constantRate = table.EditUnitByteCount != 0;
    return extent;
}

void InputFile::readElements(Frame& frame, vevido::GCReader& items, const Extent& extent)
{
    vevido::BodyReader& body = *reader;
    vevido::MXFFile& mxf = *file;
    FrameRead bounds(*handler, body, frame, parts, extent.limit);
    items.LostPlaces.clear();

    // The frame in one read where its end is known; the key after the
    // package is the one the body reader reads to see whether a partition
    // starts there.
    const Int64 span = extent.limit >= 0 ? extent.limit - extent.at : -1;
    ReadAheadScope ahead(mxf);
    mxf.ReadAhead(extent.at, static_cast<std::size_t>(span >= 0 && span <= wholePackage ? span + 16 : packageHead));

    // Where a constant-rate index points into an element (clip-wrapped
    // essence), the frame has no elements of its own. Elsewhere a place
    // that begins no key is damage: the read goes on from the next key.
    UInt8 key[16];
    mxf.Seek(extent.at);
    if (extent.constantRate && mxf.Read(key, 16) == 16 && !vevido::StartsKey(key))
        throw InputExc("Frame is not a whole essence element");
    mxf.Seek(extent.at);

    // Every element up to the frame's end; where that is not known, up to
    // the footer, the end of the file, a pack that does not go on with the
    // stream or an element of a track the frame holds. The body reader
    // moves on at every item it answers true for. Where the next frame's
    // place lies inside an item, a constant-rate index points into
    // clip-wrapped essence, and a variable-rate one is wrong: the frame
    // ends there.
    const Int64 fileEnd = mxf.GetEnd();
    for (;;) {
        if (body.ReadFromFile()) continue;
        if (handler->stopped || body.Stopped() != vevido::BodyReader::NotStopped) break;
        if (items.EndsInsideItem && extent.constantRate) throw InputExc("Frame is not a whole essence element");
        if (items.EndsInsideItem) break;
        if (fileEnd >= 0 && body.Tell() >= fileEnd) break;
        throw InputExc("Couldn't read frame");
    }
}

std::pair<UInt32, Int32> InputFile::sourceTrack(UInt32 number) const
{
    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (source && source->trackNumber == number) return {entry.first, source->kind};
    }
    return {0, 0};
}

namespace {

// The part of the frame one of whose elements ends at place, with its
// track number; null when none does.
FramePart* partEndingAt(std::map<UInt32, FramePartPtr>& parts, Int64 place, UInt32& number)
{
    for (auto& part : parts) {
        if (!part.second) continue;
        const std::size_t pieces = part.second->more.size() + 1;
        for (std::size_t i = 0; i < pieces; ++i) {
            vevido::KLVObject* klv = i == 0 ? part.second->klv.GetPtr() : part.second->more[i - 1].GetPtr();
            Int64 end;
            if (klv && vevido::CheckedAdd(end, klv->GetLocation(), Int64(klv->GetKLSize()), klv->GetLength()) &&
                end == place) {
                number = part.first;
                return part.second.GetPtr();
            }
        }
    }
    return nullptr;
}

} // namespace

void InputFile::reportDamage(Int64 n, Frame& frame, const std::vector<Int64>& lost)
{
    // Each kind of track and damage has a format of its own, so that the
    // tally counts them apart.
    for (Int64 place : lost) reportLostPlace(n, frame, place);

    for (const auto& extra : handler->extra)
        vevido::Warning("Frame %lld holds a second picture element of track %u at 0x%s: only the first is taken\n",
                        static_cast<long long>(n), static_cast<unsigned>(sourceTrack(extra.first).first),
                        vevido::Int64toHexString(extra.second, 8).c_str());

    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (!source || frame.parts.count(source->trackNumber)) continue;
        const unsigned id = static_cast<unsigned>(entry.first);
        const unsigned number = static_cast<unsigned>(source->trackNumber);
        if (source->kind == vevido::TrackTypeSound)
            vevido::Warning("Frame %lld ends without its element of track %u (sound, GC track number 0x%08x)\n",
                            static_cast<long long>(n), id, number);
        else
            vevido::Warning("Frame %lld ends without its element of track %u (picture, GC track number 0x%08x)\n",
                            static_cast<long long>(n), id, number);
    }
}

void InputFile::reportLostPlace(Int64 n, Frame& frame, Int64 place)
{
    // Where the read lost its place, the element that ends there has a
    // length that does not hold.
    const std::string lead = vevido::FrameLead(n);
    const std::string at = vevido::Int64toHexString(place, 8);
    UInt32 number = 0;
    FramePart* before = partEndingAt(frame.parts, place, number);
    if (!before) {
        vevido::Warning("%sno item starts at 0x%s, where one should: the read goes on from the next key\n",
                        lead.c_str(), at.c_str());
        return;
    }
    before->lengthLies = true;
    // The parts are the source tracks': pictures and sound.
    const auto track = sourceTrack(number);
    const unsigned id = static_cast<unsigned>(track.first);
    if (track.second == vevido::TrackTypeSound)
        vevido::Warning("%sno item starts at 0x%s, where its sound element of track %u ends: that "
                        "element's length does not hold, and the read goes on from the next key\n",
                        lead.c_str(), at.c_str(), id);
    else
        vevido::Warning("%sno item starts at 0x%s, where its picture element of track %u ends: that "
                        "element's length does not hold, the frame has no picture, and the read goes on from "
                        "the next key\n",
                        lead.c_str(), at.c_str(), id);
}

} // namespace QelMxf

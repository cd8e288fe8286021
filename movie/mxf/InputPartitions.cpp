// The input file's partitions: the one whose header metadata is read (the
// master partition, else the open header of a file without its footer),
// the partition table, checked against the packs it lists, and the index
// table segments in them.
#include "movie/mxf/InputFile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/CheckedMath.h"
#include "core/Exceptions.h"
#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/file/Partition.h"

namespace QelMxf {

namespace L = vevido::Labels;

namespace {

// The most a partition's index segments are read ahead by in one read.
const Int64 indexReadAhead = Int64(1) << 20;

// How far from either end of the file a footer pack is looked for, where
// no table or pack names it.
const Int64 footerSearchSpan = 0x100000;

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
    if (endsInsidePack(0)) throw endsTooSoon(", inside its header partition pack");

    // A closed header, else a footer with header metadata. A footer cut
    // inside its header metadata is no master partition.
    Int64 end;
    vevido::PartitionPtr master = file->ReadMasterPartition(footerSearchSpan);
    const bool closed =
        master && (master->Object->IsA(L::ClosedCompleteHeader) || master->Object->IsA(L::ClosedHeader));
    if (master && readMetadata(master, end)) {
        // A header that says closed (its writer rewrote it at the end), in
        // a file that ends before the footer it names: cut short after.
        const Int64 footer = master->GetInt64(L::FooterPartition, 0);
        // One that names no footer, in a file that holds none: cut short
        // too, the header's metadata naming the movie's length.
        if (closed && footer == 0 && !file->FindFooterPack(master, footerSearchSpan)) {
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
    if (closed && fileEnd >= 0 && end > fileEnd) throw endsTooSoon(", inside its header metadata");

    // A render or a copy that stopped leaves the header partition, open,
    // with the metadata written when the render started.
    file->Seek(0);
    vevido::PartitionPtr header = file->ReadPartition();
    if (!header || header->GetInt64(L::HeaderByteCount, 0) <= 0 || closed)
        throw InputExc("Couldn't get master partition");
    if (!readMetadata(header, end)) throw endsTooSoon(", inside its header metadata");
    // A footer need not repeat the header metadata: where its pack is
    // whole and counts none, the movie is whole, its table and index are
    // the footer's, and its metadata the header's.
    if (!master) {
        vevido::PartitionPtr footer = file->FindFooterPack(header, footerSearchSpan);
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
            if (!table) {
                table = new vevido::IndexTable;
                // Its delta entries are judged among its other claims,
                // named in its one line.
                table->ReportsDeltaFaults = false;
            }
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

} // namespace QelMxf

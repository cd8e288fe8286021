#include "movie/mxf/InputFile.h"

#include <cstring>
#include <string>

#include "core/CheckedMath.h"
#include "core/Exceptions.h"
#include "core/FileHandles.h"
#include "core/Helpers.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/essence/Metadata.h"
#include "mxf/essence/TrackKinds.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/DictLoad.h"

namespace QelMxf {

namespace L = vevido::Labels;

InputFile::InputFile(IOStream& stream) : handle(0), tracks(), indexTables(), file(), reader(), handler()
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

void InputFile::open()
{
    file = new vevido::MXFFile;
    if (!file->OpenHandle(handle)) throw IoExc("Error opening file");

    vevido::PartitionPtr master = file->ReadMasterPartition(0x100000);
    if (!master) throw InputExc("Couldn't get master partition");
    if (master->ReadMetadata() <= 0) throw InputExc("Couldn't read metadata");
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

    for (const auto& entry : tracks)
        if (const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get()))
            wantedParts.insert(source->trackNumber);

    // Rates that the layers above divide by.
    Rational rate = editRate();
    if (rate.Numerator <= 0 || rate.Denominator <= 0) throw InputExc("Invalid edit rate");
    for (const auto& entry : tracks) {
        SoundTrack* sound = dynamic_cast<SoundTrack*>(entry.second.get());
        if (!sound || !sound->descriptorObject()) continue;
        AudioDescriptor* audio = nullptr;
        try {
            audio = dynamic_cast<AudioDescriptor*>(sound->descriptor());
        } catch (const NullExc&) {
            continue;
        }
        if (audio && (audio->AudioSamplingRate.Numerator <= 0 || audio->AudioSamplingRate.Denominator <= 0))
            throw InputExc("Invalid audio sampling rate");
    }

    // Finding the master partition read the random index pack when the
    // header does not name the footer: its entries are kept as read.
    const bool listed = !file->FileRIP.empty() || file->ReadRIP();
    if (!listed && !file->BuildRIP() && !file->ScanRIP()) throw InputExc("Couldn't get RIP");

    // The pack at every entry of the table. A random index pack that
    // disagrees with the packs is damage: the table is not the file's, and
    // the partitions are found from their own packs, as in a file without
    // one.
    if (readPartitions(listed) >= 0) {
        indexTables.clear();
        if (!file->BuildRIP() && !file->ScanRIP()) throw InputExc("Couldn't get RIP");
        readPartitions(false);
    }
}

Int64 InputFile::readPartitions(bool listed)
{
    const char* rebuilt = ": the partitions are found from their packs\n";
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
                          file->Name.c_str(), vevido::Int64toHexString(entry.first, 8).c_str(), rebuilt);
            return entry.first;
        }
        if (!partition) continue;
        const UInt32 bodySID = partition->GetUInt(L::BodySID, 0);
        if (listed && bodySID != entry.second->BodySID) {
            file->EndReadAhead();
            vevido::Error("Random index pack in file \"%s\" lists the partition pack at 0x%s as of body stream %u, "
                          "where the pack says %u%s",
                          file->Name.c_str(), vevido::Int64toHexString(entry.first, 8).c_str(),
                          static_cast<unsigned>(entry.second->BodySID), static_cast<unsigned>(bodySID), rebuilt);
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
            // The entries go from the file's bytes into the table.
            partition->ReadIndex(table);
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

    // A pack left out matters where the seeks would take another place for
    // its essence than it says, and a frame starts there: its pack goes on
    // with the stream of the partition listed before it, and the index
    // has an entry where it says its essence starts. (A left-out pack that
    // holds no essence, or whose stream goes on as the table counts it,
    // changes no seek.)
    auto indexed = [&](Int64 streamPosition) {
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
    };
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
            !vevido::CheckedAdd(taken, before->EssenceStart, delta) || taken == start || !indexed(offset))
            continue;
        vevido::Error("Random index pack in file \"%s\" leaves out the partition pack at 0x%s%s", file->Name.c_str(),
                      vevido::Int64toHexString(place, 8).c_str(), rebuilt);
        return place;
    }
    return -1;
}

Int64 InputFile::duration() const
{
    Int64 last = 0;
    for (const auto& entry : tracks) {
        last = entry.second->duration();
        if (last > 0) return last;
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

namespace {

// Points the read handler at one frame's parts, and bounds the body
// reader to the frame, while a call lasts.
struct FrameRead {
    SequentialReadHandler& handler;
    vevido::BodyReader& body;
    FrameRead(SequentialReadHandler& h, vevido::BodyReader& b) : handler(h), body(b) {}
    ~FrameRead()
    {
        handler.frameParts = nullptr;
        body.Unbound();
    }
    FrameRead(const FrameRead&) = delete;
    FrameRead& operator=(const FrameRead&) = delete;
};

// The read-ahead stands while a call lasts.
struct ReadAheadScope {
    vevido::MXFFile& file;
    explicit ReadAheadScope(vevido::MXFFile& f) : file(f) {}
    ~ReadAheadScope() { file.EndReadAhead(); }
    ReadAheadScope(const ReadAheadScope&) = delete;
    ReadAheadScope& operator=(const ReadAheadScope&) = delete;
};

// A content package up to this size is read whole, with the key after it;
// of a larger one, and of one the index does not measure, the first bytes:
// its first keys and lengths, and any small elements at its start. What
// lies beyond is read as it is needed, element values when asked for.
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

} // namespace

Int64 InputFile::indexDuration(const vevido::IndexTablePtr& table, UInt32 indexSID) const
{
    if (table->CBRDuration > 0) return table->CBRDuration;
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
    // The order of a content package's elements is the file's own: it is
    // learnt from frame 0, read as its elements come.
    auto known = packageOrders.find(bodySID);
    if (known == packageOrders.end()) {
        std::map<UInt32, int>& learnt = packageOrders[bodySID];
        try {
            FramePtr first = readFrame(0, bodySID, indexSID, nullptr, &learnt);
            if (n == 0) return first;
        } catch (const BaseExc&) {
            if (n == 0) throw;
        }
        known = packageOrders.find(bodySID);
    }
    return readFrame(n, bodySID, indexSID, &known->second, nullptr);
}

FramePtr InputFile::readFrame(Int64 n, UInt32 bodySID, UInt32 indexSID, const std::map<UInt32, int>* order,
                              std::map<UInt32, int>* learnt)
{
    FramePtr frame(new Frame);
    // The objects are reached once here rather than through their pointers
    // at every use.
    Frame& out = *frame;

    // One body reader serves every call, so that it keeps the partition it
    // found last; its handler fills this call's frame only.
    if (!reader) reader = new vevido::BodyReader(file);
    if (!reader) throw LogicExc("Couldn't create reader");
    if (!handler) handler = new SequentialReadHandler(nullptr);
    vevido::BodyReader& body = *reader;
    SequentialReadHandler& sink = *handler;
    vevido::MXFFile& mxf = *file;
    vevido::GCReader* items = body.FindGCReader(bodySID);
    if (!items) {
        vevido::GCReadHandlerPtr base(handler.GetPtr());
        if (!body.MakeGCReader(bodySID, base, base)) throw LogicExc("Couldn't make GCReader");
        // The handler takes essence elements alone: the rest is stepped over.
        items = body.FindGCReader(bodySID);
        if (items) items->ElementsOnly = true;
    }
    FrameRead bounds(sink, body);

    auto found = indexTables.find(indexSID);
    if (found == indexTables.end() || !found->second) throw NoImplExc("Non-index seek unimplemented.");
    const vevido::IndexTable& table = *found->second;

    // Only a constant-rate table needs the duration.
    const Int64 units = table.EditUnitByteCount != 0 ? indexDuration(found->second, indexSID) : 0;
    vevido::IndexPos pos;
    found->second->Lookup(pos, n, 0, true);
    if (!answers(table, pos, n, units)) throw InputExc("Frame not in index");
    out.keyFrameOffset = pos.KeyOffset;
    out.temporalOffset = pos.TemporalOffset;
    out.flags = pos.Flags;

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

    // Frame-wrapped essence gives every frame bytes of its own: an entry
    // that does not lie after the one before would have this frame read
    // from another frame's place.
    if (table.EditUnitByteCount == 0 && pos.FoundEditUnit > 0) {
        const Int64 before = pos.FoundEditUnit - 1;
        vevido::IndexPos previous;
        found->second->Lookup(previous, before, 0, false);
        if (!previous.IsOtherEditUnit && previous.FoundEditUnit == before && answers(table, previous, before, units) &&
            pos.StreamPosition <= previous.StreamPosition)
            throw InputExc("Frame " + std::to_string(pos.FoundEditUnit) + "'s index entry (stream offset 0x" +
                           vevido::Int64toHexString(pos.StreamPosition, 8) + ") does not lie after frame " +
                           std::to_string(before) + "'s (0x" + vevido::Int64toHexString(previous.StreamPosition, 8) +
                           ")");
    }

    // Frames never share bytes: this frame's read ends where the next
    // frame's read begins, found as that read finds it (where that lies at
    // or before this one, the read takes nothing).
    const Int64 limit = nextOffset >= 0 ? body.Locate(bodySID, nextOffset) : -1;

    Int64 at = body.Seek(bodySID, pos.StreamPosition);
    if (at < 0) throw InputExc("Couldn't find frame in file");

    sink.start(&out.parts, nextOffset, order);
    items->LostPlaces.clear();
    std::map<UInt32, FramePartPtr>& parts = out.parts;
    body.Bound(limit);

    // The frame in one read where its end is known; the key after the
    // package is the one the body reader reads to see whether a partition
    // starts there.
    Int64 span = limit >= 0 ? limit - at : -1;
    if (span < 0 && (nextOffset < 0 || !vevido::CheckedSub(span, nextOffset, pos.StreamPosition))) span = -1;
    ReadAheadScope ahead(mxf);
    mxf.ReadAhead(at, static_cast<std::size_t>(span >= 0 && span <= wholePackage ? span + 16 : packageHead));

    // Essence of one element per edit unit starts every frame with a key;
    // where the index points into an element (clip-wrapped essence), the
    // frame has no elements of its own.
    mxf.Seek(at);
    UInt8 key[16];
    if (mxf.Read(key, 16) == 16 && !vevido::StartsKey(key))
        throw InputExc("Frame is not a whole essence element");
    mxf.Seek(at);

    auto complete = [&]() {
        if (parts.size() < wantedParts.size()) return false;
        for (UInt32 number : wantedParts)
            if (!parts.count(number)) return false;
        return true;
    };

    // The body reader moves on at every item it answers true for, so the
    // read ends at its first false answer, at the latest at the end of the
    // file or the frame's bound.
    while (!complete()) {
        if (nextOffset >= 0 && items->StreamOffset >= nextOffset) break;

        bool ok = body.ReadFromFile();
        // The handler sees the essence elements; the items stepped over
        // must not run past the frame's end either.
        if (sink.overran ||
            (nextOffset >= 0 && items->ItemStreamOffset < nextOffset && items->StreamOffset > nextOffset))
            throw InputExc("Frame is not a whole essence element");
        if (sink.stopped || complete()) break;
        if (!ok) {
            if (body.Stopped() != vevido::BodyReader::NotStopped) break;
            throw InputExc("Couldn't read frame");
        }
    }
    // An item starts where the frame's last element ends, unless its
    // length does not hold.
    if (complete() && !sink.stopped) items->AtItem();

    if (learnt) {
        learnt->clear();
        for (UInt32 number : sink.taken) learnt->emplace(number, static_cast<int>(learnt->size()));
    }
    reportDamage(n, parts, sink, items->LostPlaces);
    return frame;
}

void InputFile::reportDamage(Int64 n, std::map<UInt32, FramePartPtr>& parts, const SequentialReadHandler& sink,
                             const std::vector<Int64>& lost)
{
    auto trackOf = [&](UInt32 number) -> std::pair<UInt32, const SourceTrack*> {
        for (const auto& entry : tracks) {
            const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
            if (source && source->trackNumber == number) return {entry.first, source};
        }
        return {0, nullptr};
    };
    auto kindOf = [](const SourceTrack* source) {
        return source && source->kind == vevido::TrackTypeSound ? "sound" : "picture";
    };

    if (sink.restarted) {
        std::string dropped;
        for (UInt32 number : sink.dropped) {
            const auto track = trackOf(number);
            dropped += (dropped.empty() ? "" : ", ") + std::string(kindOf(track.second)) + " of track " +
                       std::to_string(track.first);
        }
        vevido::Warning("The index entry of frame %lld points into the frame before it: the elements read there "
                        "(%s) are not taken\n",
                        static_cast<long long>(n), dropped.c_str());
    }

    // Where the read lost its place, the element that ends there has a
    // length that does not hold.
    for (Int64 place : lost) {
        FramePart* before = nullptr;
        UInt32 beforeNumber = 0;
        for (auto& part : parts) {
            vevido::KLVObject* klv = part.second ? part.second->klv.GetPtr() : nullptr;
            if (!klv) continue;
            Int64 end;
            if (vevido::CheckedAdd(end, klv->GetLocation(), Int64(klv->GetKLSize()), klv->GetLength()) &&
                end == place) {
                before = part.second.GetPtr();
                beforeNumber = part.first;
            }
        }
        if (before) before->lengthLies = true;
        if (before) {
            const auto track = trackOf(beforeNumber);
            vevido::Warning("Frame %lld: no item starts at 0x%s, where its %s element of track %u ends: that "
                            "element's length does not hold, and the read goes on from the next key\n",
                            static_cast<long long>(n), vevido::Int64toHexString(place, 8).c_str(),
                            kindOf(track.second), static_cast<unsigned>(track.first));
        } else {
            vevido::Warning("Frame %lld: no item starts at 0x%s, where one should: the read goes on from the next "
                            "key\n",
                            static_cast<long long>(n), vevido::Int64toHexString(place, 8).c_str());
        }
    }

    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (!source || parts.count(source->trackNumber)) continue;
        vevido::Warning("Frame %lld ends without its element of track %u (%s, GC track number 0x%08x)\n",
                        static_cast<long long>(n), static_cast<unsigned>(entry.first), kindOf(source),
                        static_cast<unsigned>(source->trackNumber));
    }
}

} // namespace QelMxf

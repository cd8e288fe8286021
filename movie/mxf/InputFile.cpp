// Opening the input file: its tracks, rates and durations, and the walk
// over the essence of a stream whose index does not cover it, or lies.
#include "movie/mxf/InputFile.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// Why an index's entries do not cover its essence.
const char* const notCoveringWhy = "too few entries, or entries past the end of the file";
const std::string notCovering = std::string("it does not cover its essence (") + notCoveringWhy + ")";

// Whether frames read are read from the essence's bytes, as a line on them
// says.
enum ReadFrom { AsNamed, FromBytes };

// The words after frames that are read, as their count asks: " is read",
// " are read" (from: " from its bytes", " from their bytes").
const char* areRead(Int64 count, ReadFrom from = AsNamed)
{
    const unsigned long long n = static_cast<unsigned long long>(count);
    return from == FromBytes ? vevido::NounFor(n, " is read from its bytes", " are read from their bytes")
                             : vevido::NounFor(n, " is read", " are read");
}

// Where a movie file cut short ends, in words.
const char* cutPlace(CutShort where)
{
    return where == CutShort::BeforeFooter        ? "before its footer"
           : where == CutShort::InsideFooter      ? "inside its footer"
           : where == CutShort::InsideFooterIndex ? "inside its footer's index"
                                                  : "inside its random index pack";
}

} // namespace

bool sameRate(const Rational& one, const Rational& other)
{
    return one.Denominator != 0 && other.Denominator != 0 &&
           Int64(one.Numerator) * other.Denominator == Int64(other.Numerator) * one.Denominator;
}

std::string framesRead(Int64 frames, Int64 whole, Int64 named)
{
    const std::string wholeOnes =
        "the " + vevido::CountedNoun(whole, "whole frame", "whole frames") + " of its essence";
    if (named <= 0 || named == frames) return wholeOnes + areRead(whole, FromBytes);
    // Frames without their picture are frames all the same.
    const std::string essence = frames == whole ? wholeOnes
                                                : "the " + std::to_string(frames) + " frames of its essence, " +
                                                      std::to_string(whole) + " of them whole";
    // A file may end its movie before its essence: the tracks' count
    // stands where it is the fewer.
    if (named < frames)
        return "the " + vevido::CountedNoun(named, "frame its tracks name", "frames its tracks name") +
               areRead(named, FromBytes) + ", of " + essence;
    return essence + (frames == whole ? "" : ",") + areRead(frames, FromBytes) + ", of the " + std::to_string(named) +
           " its tracks name";
}

std::string cutWarning(Int64 fileEnd, CutShort where, Int64 frames, Int64 whole, Int64 named)
{
    std::string said = "The movie file ends at byte " + std::to_string(fileEnd) + ", " + cutPlace(where) +
                       ", as a render or a copy that stopped leaves it: ";
    if (where == CutShort::InsideRandomIndexPack) return said + "nothing of the movie is lost";
    if (where != CutShort::BeforeFooter) return said + framesRead(frames, whole, named);
    // Before its footer, the header partition's metadata names the tracks.
    if (named > 0 && named < frames)
        return said + "the " + vevido::CountedNoun(named, "frame its header names", "frames its header names") +
               areRead(named) + ", of its " +
               (frames == whole ? vevido::CountedNoun(frames, "whole frame", "whole frames")
                                : std::to_string(frames) + " frames, " + std::to_string(whole) + " of them whole");
    said += "its " + vevido::CountedNoun(whole, "whole frame", "whole frames") + areRead(whole);
    if (named > whole) said += ", of the " + std::to_string(named) + " its header names";
    return said;
}

InputFile::InputFile(IOStream& stream)
    : handle(0), streamName(stream.name()), tracks(), indexTables(), file(), reader(), handler()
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
    sayHeldClaims();
    release();
}

InputExc InputFile::endsTooSoon(const std::string& rest) const
{
    return InputExc("Couldn't get master partition: the file ends at byte " + std::to_string(file->GetEnd()) + rest);
}

void InputFile::release()
{
    reader = nullptr;
    handler = nullptr;
    tracks.clear();
    packageOrder.clear();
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

    // A TrackID given to a track before is damage: the later track is
    // read all the same, under a number no track holds, and named.
    std::vector<std::pair<UInt32, std::unique_ptr<Track>>> read;
    std::set<UInt32> ids;
    for (const vevido::TrackPtr& track : primary->Tracks) {
        if (!track) continue;
        UInt32 id = track->Object ? static_cast<UInt32>(track->Object->GetInt(L::TrackID, 0)) : 0;
        std::unique_ptr<Track> made;
        switch (track->GetKind()) {
        case vevido::TrackTypeTimecode:
            made.reset(new TimecodeTrack(track));
            break;
        case vevido::TrackTypePicture:
            made.reset(new PictureTrack(track));
            break;
        case vevido::TrackTypeSound:
            made.reset(new SoundTrack(track));
            break;
        default:
            break;
        }
        if (!made) continue;
        ids.insert(id);
        read.emplace_back(id, std::move(made));
    }
    UInt32 free = ids.empty() ? 0 : *ids.rbegin();
    for (auto& entry : read) {
        UInt32 as = entry.first;
        if (tracks.count(as)) {
            // The tracks are few: the search ends within as many steps.
            do ++free;
            while (ids.count(free));
            ids.insert(as = free);
            vevido::Warning("Two tracks of the movie file have TrackID %u: the later is read as track %u\n",
                            static_cast<unsigned>(entry.first), static_cast<unsigned>(as));
        }
        tracks[as] = std::move(entry.second);
        packageOrder.push_back(as);
    }

    // Rates that the layers above divide by.
    Rational rate = editRate();
    if (rate.Numerator <= 0 || rate.Denominator <= 0) throw InputExc("Invalid edit rate");
    for (const auto& entry : tracks) {
        const AudioDescriptor* audio = audioOf(*entry.second);
        if (audio && (audio->AudioSamplingRate.Numerator <= 0 || audio->AudioSamplingRate.Denominator <= 0))
            throw InputExc("Invalid audio sampling rate");
    }
    checkSoundChannels();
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

void InputFile::checkSoundChannels() const
{
    // The readers above keep a name and a list entry for every channel: a
    // count no writer makes would cost memory and time the file's size
    // does not justify.
    UInt64 channels = 0;
    for (const auto& entry : tracks)
        if (const AudioDescriptor* audio = audioOf(*entry.second)) channels += audio->ChannelCount;
    if (channels > MaxSoundChannels)
        throw InputExc("The sound tracks of the movie file claim " + std::to_string(channels) +
                       " channels, more than the " + std::to_string(MaxSoundChannels) + " the reader takes");
}

Int64 InputFile::indexedUnits(const vevido::IndexTable& table)
{
    if (table.EditUnitByteCount != 0) return table.CBRDuration > 0 ? table.CBRDuration : 0;
    if (table.Segments.empty()) return 0;
    const vevido::IndexSegment& last = *table.Segments.rbegin()->second;
    Int64 units;
    return vevido::CheckedAdd(units, last.StartPosition, Int64(last.EntryCount)) && units > 0 ? units : 0;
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

InputFile::NamedLength InputFile::namedLength() const
{
    // Sound may run past the last picture (GStreamer's tracks name it): the
    // picture tracks name the frames where they name any.
    NamedLength named;
    for (const auto& entry : tracks)
        if (entry.second->kind == vevido::TrackTypePicture)
            named.frames = std::max(named.frames, framesNamedBy(*entry.second));
    for (auto entry = tracks.begin(); named.firstTrackFrames == 0 && entry != tracks.end(); ++entry)
        named.firstTrackFrames = framesNamedBy(*entry->second);
    named.byPictures = named.frames != 0;
    if (!named.byPictures) named.frames = named.firstTrackFrames;
    return named;
}

Int64 InputFile::framesNamedBy(const Track& track) const
{
    // A Duration of 0 or below names no length: 0 is what a header written
    // when a render started holds, all bits set what writers use for
    // "unknown".
    const Int64 units = track.duration();
    if (units <= 0) return 0;
    // A track without a rate of its own counts the movie's frames.
    const Rational own = track.editRate(), movie = editRate();
    if (own.Numerator <= 0 || own.Denominator <= 0 || movie.Numerator <= 0 || movie.Denominator <= 0 ||
        sameRate(own, movie))
        return units;
    // units x (frames a second) / (its units a second), exact in 128 bits:
    // each factor is below 2^63 or 2^31.
    using Wide = unsigned __int128;
    const Wide spanned = Wide(UInt64(units)) * UInt32(movie.Numerator) * UInt32(own.Denominator);
    const Wide second = Wide(UInt32(movie.Denominator)) * UInt32(own.Numerator);
    const Wide frames = (spanned + second - 1) / second;
    return frames <= Wide(std::numeric_limits<Int64>::max()) ? Int64(frames) : 0;
}

const SourceTrack* InputFile::movieSource() const
{
    // A track whose package no essence container of the file names (its
    // BodySID 0) has no essence here to read.
    const SourceTrack* first = nullptr;
    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (source && source->bodySID != 0) return source;
        if (!first) first = source;
    }
    return first;
}

bool InputFile::movieStream(UInt32 bodySID, UInt32 indexSID) const
{
    const SourceTrack* source = movieSource();
    return source && source->bodySID == bodySID && source->indexSID == indexSID;
}

Int64 InputFile::essenceHolds(UInt32 bodySID, UInt32 indexSID) const
{
    auto found = walked.find({bodySID, indexSID});
    if (found != walked.end()) return found->second.frames();
    auto counted = essenceFrames.find(indexSID);
    return counted != essenceFrames.end() ? counted->second : -1;
}

InputFile::Length InputFile::movieLength() const
{
    // The frames both the tracks name and the essence holds, whatever
    // places them; all the essence holds where the tracks name none (a
    // header written when a render started, its footer without header
    // metadata).
    Length length;
    length.named = namedFrames();
    const SourceTrack* source = movieSource();
    if (source) length.essence = essenceHolds(source->bodySID, source->indexSID);
    length.frames = length.essence < 0 ? length.named
                    : length.named > 0 ? std::min(length.named, length.essence)
                                       : length.essence;
    return length;
}

Int64 InputFile::duration() const
{
    return movieLength().frames;
}

Int64 InputFile::streamFrames(UInt32 bodySID, UInt32 indexSID) const
{
    if (movieStream(bodySID, indexSID)) return duration();
    auto found = walked.find({bodySID, indexSID});
    return found != walked.end() ? found->second.frames() : -1;
}

std::string InputFile::pastTheMovie(Int64 n, Int64 count)
{
    return "Frame " + std::to_string(n) + " lies past the movie's " +
           vevido::CountedNoun(count, "whole frame", "whole frames");
}

void InputFile::sayLength()
{
    const Length length = movieLength();
    const Int64 named = length.named, essence = length.essence;
    if (named <= 0 || essence <= 0 || named == essence || essence == lengthNamed) return;
    lengthNamed = essence;
    // Of walked essence, the whole frames are those that can be drawn, as
    // every line that counts them says; those without a picture are
    // frames all the same.
    const SourceTrack* source = movieSource();
    auto found = source ? walked.find({source->bodySID, source->indexSID}) : walked.end();
    const Int64 whole = found != walked.end() ? found->second.whole(essence) : essence;
    const std::string holds = whole != essence
                                  ? std::to_string(essence) + " frames, " + std::to_string(whole) + " of them whole"
                                  : vevido::CountedNoun(essence, "whole frame", "whole frames");
    // Which frames are read, by whose count: a file may end its movie
    // before its essence, and the tracks' count stands where it is the
    // fewer.
    const auto the = [](Int64 count, const char* one, const char* many) {
        // One goes without its count: "the frame they name".
        const std::string counted = vevido::CountedNoun(count, one, many);
        return "the " + std::string(vevido::NounFor(static_cast<unsigned long long>(count), one, counted.c_str()));
    };
    const std::string read = named > essence
                                 ? (whole == essence ? the(essence, "whole frame it holds", "whole frames it holds")
                                                     : the(essence, "frame it holds", "frames it holds")) +
                                       areRead(essence)
                                 : the(named, "frame they name", "frames they name") + areRead(named);
    vevido::Warning("The tracks of the movie file name %s, and its essence holds %s: %s\n",
                    vevido::CountedNoun(named, "frame", "frames").c_str(), holds.c_str(), read.c_str());
}

Int64 InputFile::namedBeside(UInt32 bodySID, UInt32 indexSID) const
{
    return movieStream(bodySID, indexSID) ? namedFrames() : 0;
}

void InputFile::lengthSaid(UInt32 bodySID, UInt32 indexSID, Int64 frames)
{
    const Int64 named = namedBeside(bodySID, indexSID);
    if (named > 0 && named != frames) lengthNamed = frames;
}

std::string InputFile::readFromBytes(UInt32 bodySID, UInt32 indexSID, const FramePlaces& places) const
{
    const Int64 frames = places.frames();
    return framesRead(frames, places.whole(frames), namedBeside(bodySID, indexSID));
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

bool InputFile::indexCovers(UInt32 bodySID, UInt32 indexSID, std::string& lie, Walked& walk, bool& walkedAhead)
{
    lie.clear();
    walkedAhead = false;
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
    // Entries for fewer frames than a track names (GStreamer writes the
    // sound that runs past the last picture after it, and its tracks but
    // the pictures' name it), or where they name none, cover the essence
    // where no picture follows the last, and, where the movie's length is
    // named past them, where the essence holds no more frames than the
    // entries, as the walk over it finds them (frames the tracks name may
    // lack their pictures): the tracks may lie, or the index lack entries,
    // and the bytes decide.
    const NamedLength named = namedLength();
    if (named.frames > 0 && units >= std::max(named.frames, named.firstTrackFrames)) return true;
    if (pictureAfter(bodySID, indexSID, units - 1, lie)) return false;
    if (units >= named.frames) return true;
    walk = walkEssence(*file, bodySID, sharesOf(bodySID, indexSID), named.frames);
    walkedAhead = true;
    return walk.frames.frames() <= units;
}

std::string InputFile::indexedRead(Int64 n, UInt32 bodySID, UInt32 indexSID, bool& failed)
{
    failed = false;
    try {
        Frame frame;
        vevido::GCReader& items = itemsOf(bodySID);
        readElements(frame, items, locateIndexed(n, bodySID, indexSID));
    } catch (const IndexDisagrees& lie) {
        return lie.what();
    } catch (const BaseExc&) {
        failed = true;
    }
    return std::string();
}

bool InputFile::pictureAfter(UInt32 bodySID, UInt32 indexSID, Int64 n, std::string& lie)
{
    // Where the frame's read stops, at an element that does not go on
    // with it, and the items after it to the footer.
    bool failed = false;
    lie = indexedRead(n, bodySID, indexSID, failed);
    if (!lie.empty() || failed) return true;
    if (!handler->stopped) return false;
    Int64 at = handler->stoppedAt;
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
    vevido::Warning("%s\n", cutWarning(fileEnd, CutShort::InsideRandomIndexPack).c_str());
}

void InputFile::indexFromBytes()
{
    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (!source) continue;
        const std::pair<UInt32, UInt32> stream(source->bodySID, source->indexSID);
        if (walked.count(stream)) continue;
        const bool cut = cutBeforeFooter || cutIndexes.count(source->indexSID) != 0;
        // Where the last frame's read met a lie.
        std::string lie;
        // The walk over the essence, where judging the index took one.
        Walked walk;
        bool walkedAhead = false;
        if (!cut) {
            // What a constant rate places in the essence, which its sets
            // are judged against.
            auto table = indexTables.find(source->indexSID);
            if (table != indexTables.end() && table->second && table->second->EditUnitByteCount != 0 &&
                !bytesPlace.count(source->indexSID) && !clipWrappedStream(source->bodySID, source->indexSID)) {
                // No more than the file could hold: a frame holds a byte.
                const Int64 fileEnd = file->GetEnd();
                const Int64 most = fileEnd >= 0 ? fileEnd / Int64(table->second->EditUnitByteCount) + 1 : namedFrames();
                bytesPlace[source->indexSID] = constantRateFrames(source->bodySID, source->indexSID, most);
            }
            // Segments that give frames the entries of others are found
            // here, before a read trusts them.
            const std::string why = segmentsDisagree(source->indexSID);
            if (!why.empty()) {
                setIndexAside(source->bodySID, source->indexSID, withClaims(*source, why));
                continue;
            }
            dropCoveredSegments(source->indexSID);
            if (indexCovers(source->bodySID, source->indexSID, lie, walk, walkedAhead)) {
                // Believed, but for what it claims where the reader does
                // not look, and for frames the tracks name that its essence
                // lacks.
                std::string offsets;
                if (offsetsReorder(source->bodySID, source->indexSID, offsets)) reordering.insert(source->indexSID);
                const vevido::IndexTable& index = *indexTables.at(source->indexSID);
                if (index.EditUnitByteCount == 0) essenceFrames[source->indexSID] = indexedUnits(index);
                if (boundByEssence(*source))
                    putOnTrial(source->indexSID,
                               unusedClaims(source->bodySID, source->indexSID, std::string(), &offsets));
                continue;
            }
        }

        if (!walkedAhead)
            walk = walkEssence(*file, source->bodySID, sharesOf(source->bodySID, source->indexSID), namedFrames());
        const Int64 fileEnd = file->GetEnd();
        // Where a file cut short ends.
        const CutShort where = walk.end == Walked::AtFileEnd && cutBeforeFooter ? CutShort::BeforeFooter
                               : cutBeforeFooter || cutInMetadata               ? CutShort::InsideFooter
                                                                                : CutShort::InsideFooterIndex;
        // Sound clip-wrapped (one element for the whole clip, as OP-Atom
        // files hold it) has no element per frame to find.
        if (cut && clipWrappedStream(source->bodySID, source->indexSID))
            throw endsTooSoon(std::string(", ") + cutPlace(where) +
                              ", and holds its sound as one element for the whole clip, not one per frame");
        if (cutBeforeFooter && walk.frames.frames() == 0)
            throw endsTooSoon(walk.end == Walked::AtFileEnd ? ", before its first whole frame"
                                                            : ", inside its footer, and holds no frame");
        if (walk.frames.frames() == 0) continue;
        const FramePlaces& places = walked.emplace(stream, std::move(walk.frames)).first->second;
        const std::string refused = refusedEntries(source->indexSID);
        if (cut) {
            // Before the footer, the header's count, where it names another,
            // beside the essence's; inside the footer's pack or metadata,
            // the essence before it is there. The line names the movie's
            // length.
            const Int64 frames = places.frames();
            vevido::Warning("%s\n", cutWarning(fileEnd, where, frames, wholeFrames(places),
                                               namedBeside(source->bodySID, source->indexSID))
                                        .c_str());
            lengthSaid(source->bodySID, source->indexSID, frames);
        } else if (!refused.empty())
            // Entries it holds that the table could not take: that is why.
            sayIndexAside(source->bodySID, source->indexSID, withClaims(*source, refused), places);
        else if (!lie.empty())
            sayIndexAside(source->bodySID, source->indexSID, withClaims(*source, lie), places);
        else if (indexTables.count(source->indexSID) && !indexNamed.count(source->indexSID)) {
            const std::string claims = unusedClaims(source->bodySID, source->indexSID);
            if (!claims.empty())
                sayIndexAside(source->bodySID, source->indexSID, claims + ", and " + notCovering, places);
            else {
                vevido::Warning("The index of stream %u of the movie file does not cover its essence (%s): %s\n",
                                static_cast<unsigned>(source->indexSID), notCoveringWhy,
                                readFromBytes(source->bodySID, source->indexSID, places).c_str());
                lengthSaid(source->bodySID, source->indexSID, places.frames());
            }
            indexNamed.insert(source->indexSID);
        }
    }
    // The movie's length, where the tracks name another than the essence
    // holds, and no line above named it.
    sayLength();
}

std::string InputFile::withClaims(const SourceTrack& source, const std::string& why) const
{
    const std::string claims = unusedClaims(source.bodySID, source.indexSID, why);
    return claims.empty() ? why : claims + ", and " + why;
}

bool InputFile::boundByEssence(const SourceTrack& source)
{
    auto found = indexTables.find(source.indexSID);
    if (found == indexTables.end() || !found->second || found->second->EditUnitByteCount == 0 ||
        clipWrappedStream(source.bodySID, source.indexSID))
        return true;
    auto byteCount = bytesPlace.find(source.indexSID);
    const Int64 placed = byteCount != bytesPlace.end() ? byteCount->second : 0;
    const Int64 named = namedFrames();
    // Its frames, from now on: the reads below may reach the last.
    essenceFrames[source.indexSID] = placed;
    if (placed > 0 && placed == named) return true;
    // The tracks name other frames than the essence holds, or none, or the
    // byte count lies: the first and the last frame it places whole read
    // as it says. A duration short of the essence covers the frames the
    // tracks name (rateSegmentsDisagree), all that is read: its last is.
    const Int64 last = found->second->CBRDuration > 0 ? std::min(placed, found->second->CBRDuration) : placed;
    const std::string step = std::to_string(found->second->EditUnitByteCount);
    std::string lie =
        placed > 0 ? std::string() : "its edit unit byte count (" + step + ") places no whole frame in its essence";
    bool failed = false;
    if (lie.empty()) lie = indexedRead(0, source.bodySID, source.indexSID, failed);
    if (lie.empty() && !failed && last > 1) lie = indexedRead(last - 1, source.bodySID, source.indexSID, failed);
    if (!lie.empty()) {
        // Its byte count lies: the frames it places are no count of the
        // essence's, which the walk finds.
        essenceFrames.erase(source.indexSID);
        setIndexAside(source.bodySID, source.indexSID, withClaims(source, lie));
        return false;
    }
    // A read that fails otherwise tells nothing of the essence: where the
    // tracks name a length, it stands.
    if (failed && named > 0) essenceFrames.erase(source.indexSID);
    return true;
}

TrackShares InputFile::sharesOf(UInt32 bodySID, UInt32 indexSID) const
{
    TrackShares shares;
    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (source && source->bodySID == bodySID && source->indexSID == indexSID)
            shares[source->trackNumber] = parts.at(source->trackNumber);
    }
    return shares;
}

bool InputFile::clipWrappedStream(UInt32 bodySID, UInt32 indexSID) const
{
    const TrackShares shares = sharesOf(bodySID, indexSID);
    return std::all_of(shares.begin(), shares.end(), [this](const auto& share) { return clipWrapped(share.first); });
}

void InputFile::setIndexAside(UInt32 bodySID, UInt32 indexSID, const std::string& why)
{
    // Once for the stream: its frames are the walk's from now on, none
    // where it finds none (sound held in one element for the whole clip
    // has none to find). Nothing the index said about them holds.
    reordering.erase(indexSID);
    essenceFrames.erase(indexSID);
    Walked walk = walkEssence(*file, bodySID, sharesOf(bodySID, indexSID), namedFrames());
    if (clipWrappedStream(bodySID, indexSID)) walk.frames = FramePlaces();
    const FramePlaces& places = walked[std::make_pair(bodySID, indexSID)] = std::move(walk.frames);
    if (places.frames() == 0)
        throw InputExc("The index of the movie file disagrees with its essence, which holds no frame: " + why);
    sayIndexAside(bodySID, indexSID, why, places);
    if (movieStream(bodySID, indexSID)) sayLength();
}

Int64 InputFile::wholeFrames(const FramePlaces& places) const
{
    // A frame without its picture cannot be drawn: the count says what
    // can.
    return places.whole(places.frames());
}

std::pair<UInt32, Int32> InputFile::sourceTrack(UInt32 number) const
{
    for (const auto& entry : tracks) {
        const SourceTrack* source = dynamic_cast<const SourceTrack*>(entry.second.get());
        if (source && source->trackNumber == number) return {entry.first, source->kind};
    }
    return {0, 0};
}

} // namespace QelMxf

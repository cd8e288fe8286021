#include "mxf/essence/BodyReader.h"

#include <iterator>
#include <limits>

#include "core/BER.h"
#include "core/CheckedMath.h"
#include "core/DictLabels.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "mxf/file/Partition.h"

namespace vevido {

namespace {

// The offset is put into words only when a seek fails.
void SeekFailed(UInt32 BodySID, Int64 StreamOffset, const char* Failure)
{
    Error("BodyReader::Seek(%d, 0x%s) %s\n", static_cast<int>(BodySID), Int64toHexString(StreamOffset).c_str(),
          Failure);
}

} // namespace

void SayBodyOffsetBelowZero(MXFFile& File, Int64 PackAt, Int64 BodyOffset, UInt32 BodySID)
{
    Warning("Partition pack at 0x%s in file \"%s\" gives BodyOffset %lld, below zero: its essence starts body "
            "stream %u\n",
            Int64toHexString(PackAt, 8).c_str(), File.Name.c_str(), static_cast<long long>(BodyOffset),
            static_cast<unsigned>(BodySID));
}

BodyReader::BodyReader(MXFFilePtr TheFile) : File(TheFile) {}

BodyReader::~BodyReader() {}

bool BodyReader::MakeGCReader(UInt32 BodySID, GCReadHandlerPtr DefaultHandler, GCReadHandlerPtr FillerHandler)
{
    if (Readers.count(BodySID)) return false;
    Readers[BodySID] = GCReaderPtr(new GCReader(File, DefaultHandler, FillerHandler));
    return true;
}

GCReaderPtr BodyReader::GetGCReader(UInt32 BodySID)
{
    return FindGCReader(BodySID);
}

GCReader* BodyReader::FindGCReader(UInt32 BodySID)
{
    auto it = Readers.find(BodySID);
    if (it == Readers.end()) return nullptr;
    return it->second.GetPtr();
}

Int64 BodyReader::Seek(UInt32 BodySID, Int64 StreamOffset)
{
    const Int64 Target = Find(BodySID, StreamOffset, true);
    if (Target < 0) return -1;
    if (File->Seek(Target) != 0) return -1;
    CurrentPos = File->Tell();
    CurrentBodySID = BodySID;
    AtPartition = false;

    auto it = Readers.find(BodySID);
    if (it != Readers.end()) {
        it->second->FileOffset = CurrentPos;
        it->second->StreamOffset = StreamOffset;
        NewPos = false;
    } else {
        NewPos = true;
    }
    return CurrentPos;
}

Int64 BodyReader::Locate(UInt32 BodySID, Int64 StreamOffset)
{
    return Find(BodySID, StreamOffset, false);
}

bool BodyReader::Position(UInt32 BodySID, Int64 FilePosition, Int64 StreamOffset)
{
    if (FilePosition < 0 || File->Seek(FilePosition) != 0) return false;
    CurrentPos = FilePosition;
    CurrentBodySID = BodySID;
    AtPartition = false;
    auto it = Readers.find(BodySID);
    NewPos = it == Readers.end();
    if (!NewPos) {
        it->second->FileOffset = FilePosition;
        it->second->StreamOffset = StreamOffset;
    }
    return true;
}

Int64 BodyReader::StreamStart(const PartitionInfo& Info)
{
    return Info.StreamOffset != -1 ? Info.StreamOffset : Info.ThePartition->GetInt64(Labels::BodyOffset, 0);
}

bool BodyReader::ReadDecidingPacks(UInt32 BodySID, Int64 StreamOffset)
{
    // The answer rests on the file alone, never on which packs earlier
    // seeks read: the packs of the stream up to the partition that decides
    // the lookup are read first, once (the table keeps what they say).
    // Each pass reads the first unknown entry's pack, or ends: the entry
    // then has a pack or a stream offset for good (ReadPack), so there are
    // no more passes than entries.
    RIP& Table = File->FileRIP;
    for (PartitionInfoPtr Unknown; (Unknown = Table.FirstUnknown(BodySID, StreamOffset));) {
        for (RIP::iterator it = Table.find(Unknown->ByteOffset); it != Table.end(); ++it) {
            PartitionInfo& Entry = *it->second;
            if (Entry.BodySID != BodySID) continue;
            if (Entry.StreamOffset == -1 && !Entry.ThePartition && !ReadPack(&Entry)) return false;
            if (StreamStart(Entry) > StreamOffset) break;
        }
    }
    return true;
}

bool BodyReader::LearnEssenceStart(PartitionInfo* Info)
{
    // Read once: a pack read from this place of the file before (and kept)
    // serves every seek, by any reader of the file.
    if (Info->EssenceStart != -1 && (Info->StreamOffset != -1 || Info->ThePartition)) return true;
    if (!ReadHere(Info)) return ReadPack(Info);
    File->ReadAhead(Info->ByteOffset, PackReadAhead);
    const bool Found = Info->ThePartition->SeekEssence();
    const Int64 Essence = File->Tell();
    File->EndReadAhead();
    if (Found) File->FileRIP.SetEssence(*Info, StreamStart(*Info), Essence);
    return true;
}

Int64 BodyReader::Find(UInt32 BodySID, Int64 StreamOffset, bool Report)
{
    auto Failed = [&](const char* Failure) {
        if (Report) SeekFailed(BodySID, StreamOffset, Failure);
        return Int64(-1);
    };

    RIP& Table = File->FileRIP;
    if (Table.empty()) {
        if (!File->ReadRIP() && !File->BuildRIP()) File->ScanRIP();
    }

    if (!ReadDecidingPacks(BodySID, StreamOffset)) return Failed("failed to read the partition");

    // The entries stay in the table while the search lasts.
    PartitionInfo* Info = Table.FindPartition(BodySID, StreamOffset).GetPtr();
    if (!Info) return Failed("failed to locate the correct partition");

    // Inconsistent BodyOffsets could send the search from one partition to
    // another for ever: each partition is worth one step at most.
    const std::size_t MaxSteps = Table.size() + 1;
    std::size_t Steps = 0;
    Int64 LastTried = -1;
    Int64 Target = 0;
    for (;;) {
        if (++Steps > MaxSteps) return Failed("failed to locate the correct partition");

        if (!LearnEssenceStart(Info)) return Failed("failed to read the partition");
        const Int64 Start = StreamStart(*Info);
        const Int64 Essence = Info->EssenceStart;
        if (Essence == -1) return Failed("failed to locate essence in the predicted partition");

        // Essence + StreamOffset - Start, refused when it does not fit.
        Int64 Delta;
        if (!CheckedSub(Delta, StreamOffset, Start) || !CheckedAdd(Target, Essence, Delta))
            return Failed("failed to locate the correct partition");

        if (Target == LastTried) return -1;
        LastTried = Target;

        RIP::iterator After = Table.upper_bound(Target);
        RIP::iterator Holding;
        if (After == Table.end()) {
            // No partition starts after the target: the last one holds it,
            // unless the target lies beyond the end of the file.
            Int64 End = File->GetEnd();
            if (End >= 0 && Target >= End) return -1;
            Holding = std::prev(Table.end());
        } else if (After == Table.begin()) {
            Holding = After;
        } else {
            Holding = std::prev(After);
        }

        if (Holding->second->ByteOffset == Info->ByteOffset) return Target;

        RIP::iterator Next = Holding;
        while (Next != Table.end() && Next->second->BodySID != BodySID) ++Next;
        if (Next == Table.end()) return -1;
        Info = Next->second.GetPtr();
    }
}

void BodyReader::Bound(Int64 NewLimit)
{
    Bounded = true;
    Limit = NewLimit;
}

void BodyReader::Unbound()
{
    Bounded = false;
    Limit = -1;
}

Int64 BodyReader::PackEnd()
{
    // Only a bounded read needs it: its key and length, not its values.
    if (!Bounded || Limit < 0) return -1;
    UInt8 Field[9];
    File->Seek(CurrentPos + 16);
    const std::size_t Got = File->Read(Field, sizeof Field);
    File->Seek(CurrentPos);
    const BERLength Length = DecodeBER(Field, Got, static_cast<UInt64>(std::numeric_limits<Int64>::max()));
    Int64 End;
    if (Length.Result != BERResult::OK ||
        !CheckedAdd(End, CurrentPos, Int64(16) + static_cast<Int64>(Length.Size), static_cast<Int64>(Length.Value)))
        return -1;
    return End;
}

bool BodyReader::StopsAtFooter()
{
    // The essence of a bounded read ends at the footer: its pack is not read.
    if (!Bounded) return false;
    UInt8 Key[16];
    File->Seek(CurrentPos);
    const bool Footer = File->Read(Key, 16) == 16 && IsFooterKey(Key);
    File->Seek(CurrentPos);
    if (Footer) Stop = AtFooter;
    return Footer;
}

bool BodyReader::StopsAt(Int64 Position)
{
    if (!Bounded || Limit < 0 || Position < Limit) return false;
    Stop = AtLimit;
    return true;
}

bool BodyReader::FirstOfStream(const PartitionInfo& Info) const
{
    const RIP& Table = File->FileRIP;
    for (RIP::const_iterator it = Table.begin(); it != Table.end() && it->first < Info.ByteOffset; ++it)
        if (it->second->BodySID == Info.BodySID) return false;
    return true;
}

bool BodyReader::ReadHere(const PartitionInfo* Info) const
{
    if (!Info->ThePartition) return false;
    const MDObjectPtr& Pack = Info->ThePartition->Object;
    return Pack->GetParentFile().GetPtr() == File.GetPtr() && Pack->GetLocation() == Info->ByteOffset;
}

bool BodyReader::ReadPack(PartitionInfo* Info)
{
    RIP& Table = File->FileRIP;
    // The pack's length and the keys after it come in one read.
    File->ReadAhead(Info->ByteOffset, PackReadAhead);
    File->Seek(Info->ByteOffset);
    PartitionPtr Pack = File->ReadPartition();
    const bool Found = Pack && Pack->SeekEssence();
    const Int64 Essence = File->Tell();
    File->EndReadAhead();
    // A BodyOffset below zero names no place of a stream: the stream's
    // first partition starts it, as the table takes a first partition
    // whose offset it does not know; a later one's pack is kept to say
    // what it says.
    const Int64 BodyOffset = Pack ? Pack->GetInt64(Labels::BodyOffset, 0) : 0;
    if (Found && BodyOffset < 0 && Info->StreamOffset == -1 && FirstOfStream(*Info)) {
        SayBodyOffsetBelowZero(*File, Info->ByteOffset, BodyOffset, Info->BodySID);
        Table.SetPack(*Info, nullptr);
        Table.SetEssence(*Info, 0, Essence);
        return true;
    }
    if (!Found || BodyOffset < 0) {
        Table.SetPack(*Info, Pack);
        return static_cast<bool>(Pack);
    }
    // Where the essence starts is all a seek needs: the pack, many times
    // its bytes in memory, is not kept. An offset already known stays.
    Table.SetPack(*Info, nullptr);
    Table.SetEssence(*Info, Info->StreamOffset != -1 ? Info->StreamOffset : Pack->GetInt64(Labels::BodyOffset, 0),
                     Essence);
    return true;
}

bool BodyReader::ReadFromFile()
{
    // A read only goes forward: every call that answers true ends strictly
    // past where it started. The stream reader stands at Tell(), where the
    // last call or seek left it, and moves on by a whole item or stays at a
    // partition pack, which is then read here; ReSync finds a pack at or
    // after Tell(), and the pack's essence lies past its end (SeekEssence
    // looks for it after the pack where it was read).
    Stop = NotStopped;
    const Int64 From = CurrentPos;
    bool Result = false;
    GCReader* Reader = nullptr;

    if (!NewPos) {
        // Without a reader nothing would be read here.
        Reader = FindGCReader(CurrentBodySID);
        if (!Reader) return false;
        if (StopsAt(CurrentPos)) return false;
        Reader->Limit = Bounded ? Limit : -1;
        Result = Reader->ReadFromFile();
        // At a partition pack the reader stays where it is: the pack is
        // read now.
        if (Result && Reader->FileOffset == From) {
            CurrentPos = From;
            NewPos = true;
        }
    }
    if (NewPos) {
        if (!ReSync() || StopsAt(CurrentPos) || StopsAt(PackEnd()) || StopsAtFooter()) return false;

        PartitionPtr Pack = File->ReadPartition();
        if (!Pack) return false;
        Int64 AfterPack = File->Tell();

        const UInt32 PackSID = Pack->GetUInt(Labels::BodySID, 0);
        GCReader* PackReader = PackSID != 0 ? FindGCReader(PackSID) : nullptr;
        const Int64 BodyOffset = Pack->GetInt64(Labels::BodyOffset, 0);
        // A pack of a stream being read that does not go on from where the
        // read has reached starts another stretch of it, or says otherwise
        // than its bytes: a bounded read ends before it.
        if (Bounded && PackReader && BodyOffset != PackReader->StreamOffset) {
            File->Seek(CurrentPos);
            AtPartition = true;
            Stop = AtStreamBreak;
            return false;
        }
        CurrentBodySID = PackSID;
        Reader = PackReader;

        bool HasEssence = Pack->SeekEssence();
        if (Reader && HasEssence) {
            Reader->FileOffset = File->Tell();
            Reader->StreamOffset = BodyOffset;
            NewPos = false;
            if (StopsAt(Reader->FileOffset)) {
                CurrentPos = Reader->FileOffset;
                AtPartition = false;
                return false;
            }
            Reader->Limit = Bounded ? Limit : -1;
            Result = Reader->ReadFromFile();
        } else {
            // No essence for us here. Without any essence at all the file
            // may stand inside the next pack: go on after this pack, and
            // ReSync skips its metadata and index to the next one.
            CurrentPos = HasEssence ? File->Tell() : AfterPack;
            AtPartition = false;
            return ReSync();
        }
    }

    CurrentPos = Reader->FileOffset;
    AtPartition = false;

    if (!Result) {
        NewPos = true;
        return false;
    }

    if (File->Seek(CurrentPos) != 0 || File->Eof()) return false;

    if (IsAtPartition()) NewPos = true;
    return true;
}

bool BodyReader::IsAtPartition()
{
    if (AtPartition) return true;
    File->Seek(CurrentPos);
    // A key read as ReadKey would, without making one.
    UInt8 Key[16];
    if (File->Read(Key, 16) < 16) return false;
    return IsPartitionKey(Key);
}

bool BodyReader::ReSync()
{
    if (IsAtPartition()) {
        File->Seek(CurrentPos);
        return true;
    }

    // A bounded read goes no further than its bound.
    Int64 End = File->GetEnd();
    for (;;) {
        if (StopsAt(CurrentPos)) return false;
        File->Seek(CurrentPos);
        ULPtr Key = File->ReadKey();
        if (!Key) return false;

        const UInt8* Bytes = Key->GetValue();
        if (StartsKey(Bytes)) {
            if (IsPartitionKey(Bytes)) {
                File->Seek(CurrentPos);
                AtPartition = true;
                NewPos = true;
                return true;
            }
            Int64 Length = File->ReadBER();
            if (Length < 0) return false;
            // A length from the file never takes the position beyond its end.
            Int64 After;
            if (!CheckedAdd(After, File->Tell(), Length) || (End >= 0 && After > End)) return false;
            CurrentPos = After;
            continue;
        }

        // Not at an item: scan for the next partition pack, no further
        // than a bound.
        if (!File->FindForward(CurrentPos, Bounded ? Limit : -1, 16, IsPartitionKey)) {
            StopsAt(CurrentPos);
            return false;
        }
        File->Seek(CurrentPos);
        NewPos = true;
        AtPartition = true;
        return true;
    }
}

} // namespace vevido

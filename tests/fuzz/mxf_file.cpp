// An MXF file: the master partition with its metadata (metadictionaries
// loaded as they are met) parsed into wrappers, the random index pack (read,
// rebuilt or scanned), every partition's index table segments, lookups in
// the index tables, and every essence element of every body, the body
// reader always moving on. The other partitions' metadata is the same code
// again, and is left out for speed.
// The index segments are read straight into the tables and, beside them,
// merged as objects: the two must give the same tables and messages.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "core/DictLabels.h"
#include "mxf/essence/BodyReader.h"
#include "mxf/essence/Metadata.h"
#include "mxf/file/IndexTable.h"
#include "mxf/file/LibraryOptions.h"

using namespace vevido;

namespace {

// Reads up to 64 KiB of each item's value.
class ReadValues : public GCReadHandler_Base {
public:
    bool HandleData(GCReaderPtr, KLVObjectPtr Item) override
    {
        Item->ReadDataFrom(0, 1 << 16);
        return true;
    }
};

// The messages but the object model's debug notes, which come of its own
// reading.
std::string Faults(const std::string& Text)
{
    std::string Kept;
    std::size_t At = 0;
    while (At < Text.size()) {
        std::size_t End = Text.find('\n', At);
        End = End == std::string::npos ? Text.size() : End + 1;
        if (Text.compare(At, 14, "vevido debug: ") != 0) Kept.append(Text, At, End - At);
        At = End;
    }
    return Kept;
}

bool SameDeltas(const std::vector<DeltaEntry>& A, const std::vector<DeltaEntry>& B)
{
    return A.size() == B.size() && (A.empty() || std::memcmp(A.data(), B.data(), 6 * A.size()) == 0);
}

bool SameTables(const IndexTable& A, const IndexTable& B)
{
    if (A.EditUnitByteCount != B.EditUnitByteCount || A.IndexSID != B.IndexSID || A.BodySID != B.BodySID ||
        A.EditRate.Numerator != B.EditRate.Numerator || A.EditRate.Denominator != B.EditRate.Denominator ||
        A.CBRDuration != B.CBRDuration || A.NSL != B.NSL || A.NPE != B.NPE || A.IndexEntrySize != B.IndexEntrySize ||
        A.DeltaCount != B.DeltaCount || !SameDeltas(A.DeltaArray, B.DeltaArray) ||
        A.Segments.size() != B.Segments.size())
        return false;
    for (auto a = A.Segments.begin(), b = B.Segments.begin(); a != A.Segments.end(); ++a, ++b) {
        const IndexSegment& x = *a->second;
        const IndexSegment& y = *b->second;
        if (a->first != b->first || x.StartPosition != y.StartPosition || x.DeltaCount != y.DeltaCount ||
            !SameDeltas(x.DeltaArray, y.DeltaArray) || x.EntryCount != y.EntryCount ||
            x.IndexEntries.Size != y.IndexEntries.Size ||
            (x.IndexEntries.Size && std::memcmp(x.IndexEntries.Data, y.IndexEntries.Data, x.IndexEntries.Size) != 0))
            return false;
    }
    return true;
}

// Pack's segments into Table, and as objects into Beside.
void ReadIndex(const PartitionPtr& Pack, const IndexTablePtr& Table, const IndexTablePtr& Beside)
{
    std::string Straight, Merged;
    {
        MessageCapture Capture;
        Pack->ReadIndex(Table);
        Straight = Faults(Capture.Text());
    }
    {
        MessageCapture Capture;
        Pack->ReadIndex([&Beside](const MDObjectPtr& Segment) { Beside->AddSegment(Segment); });
        Merged = Faults(Capture.Text());
    }
    if (Straight != Merged || !SameTables(*Table, *Beside)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Prepare();
    LibraryOptions |= OptionLoadMetadict;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Input Bytes(Data, Size);
    MXFFilePtr File(new MXFFile);
    if (!File->OpenHandle(Bytes.GetHandle())) return 0;
    if (PartitionPtr Master = File->ReadMasterPartition(0x100000))
        if (Master->ReadMetadata() > 0) ParseMetadata(Master);
    if (!File->ReadRIP() && !File->BuildRIP()) File->ScanRIP();

    std::vector<Int64> Packs;
    for (const auto& Entry : File->FileRIP) Packs.push_back(Entry.first);
    std::map<UInt32, IndexTablePtr> Tables, Beside;
    std::set<UInt32> Bodies;
    for (Int64 At : Packs) {
        File->Seek(At);
        PartitionPtr Pack = File->ReadPartition();
        if (!Pack) continue;
        if (UInt32 BodySID = Pack->GetUInt(Labels::BodySID, 0)) Bodies.insert(BodySID);
        if (UInt32 IndexSID = Pack->GetUInt(Labels::IndexSID, 0)) {
            IndexTablePtr& Table = Tables[IndexSID];
            IndexTablePtr& Objects = Beside[IndexSID];
            if (!Table) Table = new IndexTable;
            if (!Objects) Objects = new IndexTable;
            ReadIndex(Pack, Table, Objects);
        }
    }
    for (auto& Table : Tables)
        for (Int64 EditUnit : {0, 1, 2, 1000}) Table.second->Lookup(EditUnit, 1, true);

    // Every body read to its end. Each true answer moves the reader on,
    // by an item of 17 bytes at least, or from a lost place to the next
    // key, where an item or the end of the read follows: a read that
    // stands still, goes back, or answers true more often than the file
    // has room for items and lost places is a finding (it would never end
    // for a caller that reads on).
    BodyReaderPtr Reader(new BodyReader(File));
    GCReadHandlerPtr Handler(new ReadValues);
    for (UInt32 BodySID : Bodies) Reader->MakeGCReader(BodySID, Handler, Handler);
    const std::size_t MaxItems = 2 * (Size / 18) + 4;
    for (UInt32 BodySID : Bodies) {
        if (Reader->Seek(BodySID, 0) < 0) continue;
        Int64 At = Reader->Tell();
        for (std::size_t Items = 0; Reader->ReadFromFile(); At = Reader->Tell())
            if (Reader->Tell() <= At || ++Items > MaxItems) std::abort();
    }
    File->Close();
    return 0;
}

// An MXF file: the master partition with its metadata (metadictionaries
// loaded as they are met) parsed into wrappers, the random index pack (read,
// rebuilt or scanned), every partition's index table segments, lookups in
// the index tables, and every essence element of every body. The other
// partitions' metadata is the same code again, and is left out for speed.
#include <map>
#include <set>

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
    std::map<UInt32, IndexTablePtr> Tables;
    std::set<UInt32> Bodies;
    for (Int64 At : Packs) {
        File->Seek(At);
        PartitionPtr Pack = File->ReadPartition();
        if (!Pack) continue;
        if (UInt32 BodySID = Pack->GetUInt(Labels::BodySID, 0)) Bodies.insert(BodySID);
        if (UInt32 IndexSID = Pack->GetUInt(Labels::IndexSID, 0)) {
            IndexTablePtr& Table = Tables[IndexSID];
            if (!Table) Table = new IndexTable;
            Pack->ReadIndex([&Table](const MDObjectPtr& Segment) { Table->AddSegment(Segment); });
        }
    }
    for (auto& Table : Tables)
        for (Int64 EditUnit : {0, 1, 2, 1000}) Table.second->Lookup(EditUnit, 1, true);

    BodyReaderPtr Reader(new BodyReader(File));
    GCReadHandlerPtr Handler(new ReadValues);
    for (UInt32 BodySID : Bodies) Reader->MakeGCReader(BodySID, Handler, Handler);
    for (UInt32 BodySID : Bodies) {
        if (Reader->Seek(BodySID, 0) < 0) continue;
        for (int Items = 0; Items < 1000 && Reader->ReadFromFile(); ++Items) {}
    }
    File->Close();
    return 0;
}

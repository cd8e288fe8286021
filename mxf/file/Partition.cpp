/*
 * Reads an MXF partition's header metadata and index table segments from its file, registers each
 * metadata set and links the references between sets. ReadMetadata walks the header's KLVs in one
 * buffer. It parses the first primer and passes every other non-fill set to AddMetadata.
 * AddMetadata records reference targets by UUID, links sources that are waiting for them, and
 * keeps the top-level list of sets that nothing strongly owns. Strong links are stored in both
 * directions, and WouldLoop checks them before each new strong link so that no ownership cycle
 * forms. PartsAfterPack places the metadata, index and essence after a pack, and the index and
 * essence seekers build on it. ClearMetadata must empty all these shared registries before a new
 * read.
 */
#include "mxf/file/Partition.h"

#include <deque>
#include <unordered_set>

#include "core/BER.h"
#include "core/CheckedMath.h"
#include "core/DictLabels.h"
#include "core/Helpers.h"
#include "core/Messages.h"
#include "mxf/dictionary/MetaDictReader.h"
#include "mxf/file/LibraryOptions.h"
#include "mxf/objects/MDOType.h"

namespace vevido {

namespace {

// Formats a position or count in hex for the error messages below.
std::string Hex(Int64 Value)
{
    return Int64toHexString(Value, 8);
}

// The child of Set that holds its reference-target value (its InstanceUID).
MDObjectPtr TargetProperty(MDObject* Set)
{
    // The first property flagged as a target wins. A set without one gives null, which
    // LinkReference treats as a failed link.
    for (MDObjectULPair& Entry : *Set)
        if (Entry.second && Entry.second->GetRefType() == TYPEREFTARGET) return Entry.second;
    return nullptr;
}

// Skips the value of the KLV whose length comes next, never beyond the end
// of the file; returns the position after it.
Int64 SkipValue(const MXFFilePtr& File)
{
    // Reads the BER length at the current position, which must be just after a key.
    Int64 Length = File->ReadBER();
    Int64 Here = File->Tell();
    // A zero or negative length leaves the file where the length ended.
    if (Length <= 0) return Here;
    Int64 End = File->GetEnd();
    Int64 After;
    // Clamps to the end: with Here 100, Length 50 and End 120, After is 120. On overflow, After is
    // End if End lies ahead, else Here. When End is negative (unknown), a sum that does not
    // overflow is used as it is.
    if (!CheckedAdd(After, Here, Length) || (End >= 0 && After > End)) After = End > Here ? End : Here;
    File->Seek(After);
    return After;
}

} // namespace

// Places the metadata, index and essence after a pack that ends at PackEnd. A part that cannot be
// placed is -1.
PartitionParts PartsAfterPack(MXFFile& File, Int64 PackEnd, Int64 HeaderBytes, Int64 IndexBytes)
{
    PartitionParts Parts;
    UInt8 Key[16] = {};
    Int64 Length;
    Int32 KLSize;
    std::size_t Got;
    Parts.Metadata = PackEnd;
    // A fill KLV right after the pack moves the metadata past it. For example, with PackEnd 1000,
    // KLSize 20 and Length 80, Metadata is 1100. A failed seek, a failed peek or a non-fill key
    // leaves Metadata at PackEnd, and an overflowing sum makes it -1.
    if (File.Seek(PackEnd) == 0 && File.PeekKL(Key, Length, KLSize, Got) && IsFillKey(Key) &&
        !CheckedAdd(Parts.Metadata, PackEnd, Int64(KLSize), Length))
        Parts.Metadata = -1;
    // Returns early without setting Index or Essence when the metadata start or HeaderBytes is
    // unusable.
    if (Parts.Metadata < 0 || HeaderBytes < 0 || !CheckedAdd(Parts.Index, Parts.Metadata, HeaderBytes)) return Parts;
    // For example, Metadata 1100, HeaderBytes 500 and IndexBytes 200 give Index 1600 and Essence
    // 1800.
    if (IndexBytes < 0 || !CheckedAdd(Parts.Essence, Parts.Index, IndexBytes)) Parts.Essence = -1;
    return Parts;
}

// Counts live Partition objects. Relaxed order is enough because only the count itself is kept
// atomic; no other data is ordered by it.
std::atomic<Int64> Partition::Alive{0};

// Each constructor wraps a new MDObject for the pack's key and adds one to Alive. The destructor
// takes the one away.
Partition::Partition(const UL& BaseUL) : ObjectInterface(MDObjectPtr(new MDObject(BaseUL)))
{
    Alive.fetch_add(1, std::memory_order_relaxed);
}

Partition::Partition(ULPtr BaseUL) : ObjectInterface(MDObjectPtr(new MDObject(BaseUL)))
{
    Alive.fetch_add(1, std::memory_order_relaxed);
}

Partition::~Partition()
{
    Alive.fetch_sub(1, std::memory_order_relaxed);
}

// Empties every registry, including Registered, so that a new read neither links to sets from an
// earlier read nor skips them as already seen. ReadMetadata calls this first.
void Partition::ClearMetadata()
{
    LocalPrimer = nullptr;
    AllObjects.clear();
    TopLevelObjects.clear();
    TargetsByUID.clear();
    UnmatchedRefs.clear();
    StrongTargetsOf.clear();
    StrongOwnersOf.clear();
    Registered.clear();
    TopLevelPlace.clear();
}

// Gives null when no set has been registered with that InstanceUID.
MDObjectPtr Partition::FindTarget(const UUID& Target) const
{
    std::map<UUID, MDObjectPtr>::const_iterator it = TargetsByUID.find(Target);
    return it == TargetsByUID.end() ? MDObjectPtr() : it->second;
}

// ---- Registering sets ------------------------------------------------------

void Partition::AddMetadata(ObjectInterface* Wrapper)
{
    // A null wrapper is ignored; otherwise the wrapped object is registered.
    if (Wrapper) AddMetadata(Wrapper->Object);
}

// Registers a set, then each set it strongly links in memory, recursively. It also links the set's
// own reference sources to targets already known, or queues them until their target arrives.
void Partition::AddMetadata(MDObjectPtr Set)
{
    if (!Set) return;
    // A tree built in memory may reach a set twice (or in a loop).
    if (!Registered.insert(Set.GetPtr()).second) return;

    // AllObjects keeps sets in the order they were registered. LoadMetaDictionaries walks them in
    // this order.
    AllObjects.push_back(Set);

    bool StrongTarget = false;
    for (MDObjectULPair& Entry : *Set) {
        MDObjectPtr Property = Entry.second;
        if (!Property) continue;
        RefKind Kind = Property->GetRefType();

        if (Kind == TYPEREFTARGET) {
            // A target value must be exactly 16 bytes. Any other size is logged, and the set
            // cannot be found through that property.
            if (Property->Value.Size != 16) {
                Error("Metadata Object \"%s/%s\" should be a reference target (a UUID), but has size %d\n",
                      Set->Name().c_str(), Property->Name().c_str(), static_cast<int>(Property->Value.Size));
                continue;
            }
            UUID Target(Property->Value.Data);
            // std::map insert keeps the first set registered under a UUID. A later set with the
            // same UUID does not replace it.
            TargetsByUID.insert(std::make_pair(Target, Set));

            // Sources that were waiting for this target, in the order met.
            for (;;) {
                std::multimap<UUID, MDObjectPtr>::iterator Waiting = UnmatchedRefs.lower_bound(Target);
                if (Waiting == UnmatchedRefs.end() || !(Waiting->first == Target)) break;
                MDObjectPtr Source = Waiting->second;
                // The queue entry is erased before linking, so each waiting source is handled once
                // whether or not its link succeeds.
                UnmatchedRefs.erase(Waiting);
                if (Source->GetLink()) {
                    Error("Internal error - %s at 0x%s in UnmatchedRefs but already linked!\n",
                          Source->FullName().c_str(), Hex(Source->GetLocation()).c_str());
                    continue;
                }
                // A strong source now owns this set, so the set is kept off the top-level list at
                // the end.
                if (LinkReference(Source, Set.GetPtr()) && Source->GetRefType() == TYPEREFSTRONG)
                    StrongTarget = true;
            }
        } else if (Kind == TYPEREFSTRONG) {
            // Trees built in memory come linked already.
            if (Property->GetLink()) {
                // A single strong reference that is already linked: the owner is recorded, the
                // linked set is registered, and it is dropped from the top level because it is
                // owned.
                MDObjectPtr Linked(Property->GetLink());
                RecordStrong(Set.GetPtr(), Linked.GetPtr());
                AddMetadata(Linked);
                RemoveTopLevel(Linked.GetPtr());
            } else {
                // The property is an array or batch, so each element that is already linked is
                // handled the same way.
                for (MDObjectULPair& Element : *Property) {
                    if (!Element.second || !Element.second->GetLink()) continue;
                    MDObjectPtr Linked(Element.second->GetLink());
                    RecordStrong(Set.GetPtr(), Linked.GetPtr());
                    AddMetadata(Linked);
                    RemoveTopLevel(Linked.GetPtr());
                }
            }
        } else if (!Property->empty()) {
            // Compound properties may hold linked strong references deeper down.
            AddLinkedChildren(Property);
        }
    }

    // The set can still leave the top level later, when a set registered afterwards strongly links
    // to it.
    if (!StrongTarget) AddTopLevel(Set);
    // Sources are linked after the set's own target is recorded. A strong reference to itself is
    // then refused by WouldLoop.
    LinkChildReferences(Set);
}

// Recurses through nested properties. The owner of each strong link is the nearest registered set
// above it, as found by OwnerOf.
void Partition::AddLinkedChildren(MDObjectPtr Object)
{
    for (MDObjectULPair& Entry : *Object) {
        MDObjectPtr Child = Entry.second;
        if (!Child) continue;
        if (Child->GetRefType() == TYPEREFSTRONG) {
            if (!Child->GetLink()) continue;
            MDObjectPtr Linked(Child->GetLink());
            RecordStrong(OwnerOf(Child), Linked.GetPtr());
            AddMetadata(Linked);
            RemoveTopLevel(Linked.GetPtr());
        } else if (!Child->empty()) {
            AddLinkedChildren(Child);
        }
    }
}

void Partition::LinkChildReferences(MDObjectPtr Parent)
{
    for (MDObjectULPair& Entry : *Parent) {
        MDObjectPtr Child = Entry.second;
        // Sources that are already linked, as in trees built in memory, are left alone.
        if (!Child || Child->GetLink()) continue;

        RefKind Kind = Child->GetRefType();
        // Only kinds from TYPEREFSTRONG through TYPEREFGLOBAL are reference sources. This relies
        // on the order of the RefKind values.
        if (Kind < TYPEREFSTRONG || Kind > TYPEREFGLOBAL) continue;

        if (!Child->GetValueObject()) {
            // A global reference without a value is skipped silently; other kinds are logged.
            if (Kind == TYPEREFGLOBAL) continue;
            Error("Metadata Object \"%s/%s\" should be a reference source (a UUID), but has no valid value\n",
                  Parent->Name().c_str(), Child->Name().c_str());
            continue;
        }

        UInt64 Size = Child->Value.Size;
        // A zero size marks a container whose elements hold the references.
        if (Size == 0) {
            // An array or batch of references.
            if (!Child->empty()) LinkChildReferences(Child);
            continue;
        }

        if (Size == 16) {
            UUID Target(Child->Value.Data);
            std::map<UUID, MDObjectPtr>::iterator Found = TargetsByUID.find(Target);
            if (Found != TargetsByUID.end()) {
                MDObjectPtr TargetSet = Found->second;
                // A strong link means the target is owned, so it leaves the top-level list.
                if (LinkReference(Child, TargetSet.GetPtr()) && Kind == TYPEREFSTRONG)
                    RemoveTopLevel(TargetSet.GetPtr());
            } else {
                // After any sources already waiting for the same target.
                UnmatchedRefs.insert(std::make_pair(Target, Child));
            }
            continue;
        }

        // Any size other than 0 or 16 cannot be linked and is only logged.
        if (Kind == TYPEREFGLOBAL)
            Error("Metadata Object \"%s/%s\" should be a global reference (a UL or UUID), but has size %d\n",
                  Parent->Name().c_str(), Child->Name().c_str(), static_cast<int>(Size));
        else
            Error("Metadata Object \"%s/%s\" should be a reference source (a UUID), but has size %d\n",
                  Parent->Name().c_str(), Child->Name().c_str(), static_cast<int>(Size));
    }
}

// ---- Links and the loop guard ------------------------------------------------

MDObject* Partition::OwnerOf(const MDObjectPtr& Property)
{
    // Climbs the parents to the nearest registered set. If none is found, it returns the topmost
    // ancestor, or the property itself when it has no parent.
    MDObjectPtr Here(Property->GetParent());
    MDObject* Root = Property.GetPtr();
    while (Here) {
        if (Registered.count(Here.GetPtr())) return Here.GetPtr();
        Root = Here.GetPtr();
        Here = MDObjectPtr(Here->GetParent());
    }
    return Root;
}

void Partition::RecordStrong(MDObject* Owner, MDObject* Target)
{
    // Edges are stored both ways so that WouldLoop can search down from a target and up from an
    // owner.
    StrongTargetsOf.insert(std::make_pair(Owner, Target));
    StrongOwnersOf.insert(std::make_pair(Target, Owner));
}

// Searches down from Target and up from Owner in turns, one set at a time,
// and stops as soon as either search ends: the cost stays with the smaller
// of the two neighbourhoods, whichever order the file brings its sets in.
bool Partition::WouldLoop(MDObject* Owner, MDObject* Target)
{
    // A set that strongly references itself is a loop.
    if (Owner == Target) return true;

    std::deque<MDObject*> Down(1, Target);
    std::deque<MDObject*> Up(1, Owner);
    std::unordered_set<MDObject*> SeenDown(Down.begin(), Down.end());
    std::unordered_set<MDObject*> SeenUp(Up.begin(), Up.end());

    // A loop exists only if Owner can be reached from Target along owner-to-target edges. For
    // example, if A owns B and B now tries to own A, the search starts down from A, meets B, which
    // is the Owner, and reports a loop.
    while (!Down.empty() && !Up.empty()) {
        MDObject* Next = Down.front();
        Down.pop_front();
        typedef std::multimap<MDObject*, MDObject*>::iterator Edge;
        std::pair<Edge, Edge> Targets = StrongTargetsOf.equal_range(Next);
        for (Edge it = Targets.first; it != Targets.second; ++it) {
            // Target already owns Owner, directly or through others.
            if (it->second == Owner) return true;
            if (SeenDown.insert(it->second).second) Down.push_back(it->second);
        }

        // Target's descendants are exhausted without meeting Owner, so no loop is possible.
        if (Down.empty()) break;

        Next = Up.front();
        Up.pop_front();
        std::pair<Edge, Edge> Owners = StrongOwnersOf.equal_range(Next);
        for (Edge it = Owners.first; it != Owners.second; ++it) {
            // Owner's owners include Target, which closes the same loop from the other side.
            if (it->second == Target) return true;
            if (SeenUp.insert(it->second).second) Up.push_back(it->second);
        }
    }
    return false;
}

bool Partition::LinkReference(MDObjectPtr Source, MDObject* Target)
{
    // The owner is the registered set holding the source, so the loop check and the recorded edge
    // work on sets, not on properties.
    bool Strong = Source->GetRefType() == TYPEREFSTRONG;
    MDObject* Owner = OwnerOf(Source);

    // An owning reference back to a set that (through others) owns the
    // source would keep the sets alive forever and send every walk of the
    // tree round in circles.
    if (Strong && WouldLoop(Owner, Target)) {
        Error("Metadata Object \"%s\" at %s strongly references %s, which would make a loop of strong "
              "references - not linked\n",
              Source->FullName().c_str(), Source->GetSourceLocation().c_str(), Target->FullName().c_str());
        return false;
    }

    // The target's identifying property supplies the UL passed to MakeReference.
    MDObjectPtr Identifier = TargetProperty(Target);
    if (!Identifier || !Identifier->GetUL()) return false;
    if (!Source->MakeReference(Target, *Identifier->GetUL(), true)) return false;

    // The edge is recorded only after MakeReference succeeds, so the graph WouldLoop searches
    // matches the links actually made.
    if (Strong) RecordStrong(Owner, Target);
    return true;
}

void Partition::AddTopLevel(const MDObjectPtr& Set)
{
    // A set already listed is not added twice. The stored iterator lets RemoveTopLevel erase the
    // set without searching the list.
    if (TopLevelPlace.count(Set.GetPtr())) return;
    TopLevelObjects.push_back(Set);
    TopLevelPlace[Set.GetPtr()] = std::prev(TopLevelObjects.end());
}

void Partition::RemoveTopLevel(MDObject* Set)
{
    std::map<MDObject*, MDObjectList::iterator>::iterator Place = TopLevelPlace.find(Set);
    if (Place == TopLevelPlace.end()) return;
    TopLevelObjects.erase(Place->second);
    TopLevelPlace.erase(Place);
}

// ---- Reading the header metadata ---------------------------------------------

Int64 Partition::ReadMetadata()
{
    // A zero HeaderByteCount means there is no header metadata, so nothing is read and 0 is
    // returned.
    Int64 HeaderByteCount = Object->GetInt64(Labels::HeaderByteCount, 0);
    if (HeaderByteCount == 0) return 0;

    MXFFilePtr File = Object->GetParentFile();
    if (!File) {
        Error("Call to Partition::ReadMetadata() on a partition that is not read from a file\n");
        return 0;
    }

    // Adding 16 passes the pack's key. SkipValue then passes its length and value, leaving the
    // file at the pack's end.
    File->Seek(Object->GetLocation() + 16);
    SkipValue(File);
    return ReadMetadata(File, static_cast<UInt64>(HeaderByteCount));
}

Int64 Partition::ReadMetadata(MXFFilePtr File, UInt64 Size)
{
    // Earlier sets and links are dropped even when Size is zero.
    ClearMetadata();
    if (Size == 0) return 0;

    // The caller must have left the file at the end of the partition pack.
    const Int64 PackEnd = File->Tell();
    // Checks that a key can be read here. PartsAfterPack seeks back to PackEnd itself.
    if (!File->ReadKey()) {
        Error("Error reading first KLV after %s at 0x%s in %s\n", FullName().c_str(),
              Hex(Object->GetLocation()).c_str(), Object->GetSource().c_str());
        return 0;
    }

    // A fill right after the pack is not counted in HeaderByteCount.
    Int64 Location = PartsAfterPack(*File, PackEnd, 0, 0).Metadata;
    if (Location < 0) Location = PackEnd;
    // The fill's size is added to the return value, so the caller gets every byte this read
    // covered.
    const Int64 FillSize = Location - PackEnd;

    File->Seek(Location);
    // Read caps the buffer at what the file holds.
    DataChunkPtr Buffer = File->Read(static_cast<std::size_t>(Size));
    if (Buffer->Size < Size) {
        Error("Header Metadata starting at 0x%s should contain 0x%s bytes, but only 0x%s could be read\n",
              Hex(Location).c_str(), Hex(static_cast<Int64>(Size)).c_str(),
              Hex(static_cast<Int64>(Buffer->Size)).c_str());
        // Reading goes on over the bytes that were actually obtained.
        Size = Buffer->Size;
    }

    const UInt8* Data = Buffer->Data;
    UInt64 Done = 0;
    while (Done < Size) {
        UInt64 Left = Size - Done;
        // A key needs 16 bytes. Fewer bytes left over end the walk.
        if (Left < 16) {
            Error("Less than 16-bytes of header metadata available after reading 0x%s bytes at 0x%s in file "
                  "\"%s\"\n",
                  Hex(static_cast<Int64>(Done)).c_str(), Hex(File->Tell()).c_str(), File->Name.c_str());
            break;
        }

        UInt64 ItemStart = Done;
        UL Key(Data + Done);
        Done += 16;

        // The classes the file defines must be known before the Preface
        // and what follows it are read.
        if ((LibraryOptions & OptionLoadMetadict) && Key.Matches(Labels::Preface)) LoadMetaDictionaries();

        MDObjectPtr NewItem(new MDObject(Key));

        // The key ended exactly at the end of the buffer, leaving no byte for its length.
        if (Done >= Size) {
            Error("Incomplete BER length at 0x%s in file \"%s\"\n", Hex(File->Tell()).c_str(),
                  File->Name.c_str());
            break;
        }

        // Header metadata is read whole into memory and its sets are read
        // with 32-bit lengths: a KLV of 4 GiB or more stops the walk.
        BERLength Field = DecodeBER(Data + Done, Size - Done, 0xffffffffULL);
        // Short means the length ran past the buffer. Any other non-OK result means the length
        // passed the 0xffffffff limit.
        if (Field.Result == BERResult::Short) {
            Error("Incomplete BER length at 0x%s in \"%s\"\n", Hex(File->Tell()).c_str(), File->Name.c_str());
            break;
        }
        // Done moves past the length bytes before the limit check, so the error reports the offset
        // after them.
        Done += Field.Size;
        if (Field.Result != BERResult::OK) {
            Error("Current implementation KLV size limit of 0xffffffff bytes exceeded at 0x%s in file \"%s\"\n",
                  Hex(Location + static_cast<Int64>(Done)).c_str(), File->Name.c_str());
            break;
        }
        UInt64 Length = Field.Value;

        UInt64 Remaining = Size - Done;
        // A length past the buffer is cut to what remains. For example, Length 100 with 40 bytes
        // remaining reads 40 bytes.
        if (Length > Remaining) {
            Error("KLV length is %s but available data size is only %s after reading 0x%s of header metadata at "
                  "0x%s in \"%s\"\n",
                  UInt64toString(Length).c_str(), UInt64toString(Remaining).c_str(),
                  Hex(static_cast<Int64>(Done)).c_str(), Hex(Location + static_cast<Int64>(Done)).c_str(),
                  File->Name.c_str());
            Length = Remaining;
        }

        // Only the first primer is parsed as one. A later primer KLV falls through to the last
        // branch like any other set.
        if (!LocalPrimer && NewItem->IsA(Labels::Primer)) {
            LocalPrimer = new Primer;
            LocalPrimer->ReadValue(Data + Done, static_cast<UInt32>(Length));
        } else if (IsFillKey(Key.GetValue())) {
            // Fill between sets.
        } else {
            if (Length != 0) {
                // Records where the KLV sits in the file and how many bytes its key and length
                // took.
                NewItem->SetReadPosition(File, Location + static_cast<Int64>(ItemStart),
                                         static_cast<UInt32>(Done - ItemStart));
                NewItem->ReadValue(Data + Done, Length, LocalPrimer);
            }
            // A set with zero length is not read but is still registered.
            AddMetadata(NewItem);
        }

        // Past the KLV by its own length, whatever its reader took: a primer
        // with trailing bytes must not cost the sets after it.
        Done += Length;
    }

    // For example, a 64-byte leading fill and 1000 bytes walked give 1064.
    return static_cast<Int64>(Done) + FillSize;
}

bool Partition::LoadMetaDictionaries()
{
    // One budget for every set of the file, so that many small sets cannot
    // bring more definitions than one large one may.
    UInt32 Budget = MaxMetadictDefinitions;
    // A failed load turns the result false, but the remaining sets are still loaded.
    bool Result = true;

    // Called when the Preface key is met, so only the sets registered before the Preface are seen
    // here.
    for (MDObjectPtr& Set : AllObjects) {
        if (Set->IsA(Labels::MetaDictionary)) {
            // Each metadictionary set gets the symbol space named by its InstanceUID string.
            SymbolSpacePtr Space = MetadictSymbolSpace(Set->GetString(Labels::InstanceUID, ""));
            if (!LoadMetadict(Set, Space, Budget)) Result = false;
        } else if (Set->IsA(Labels::Root)) {
            // A Root's extension schemes are reached through their links, and each one gets the
            // symbol space named by its SymbolSpaceURI.
            MDObjectPtr Extensions = Set->Child(Labels::RootExtensions);
            if (!Extensions) continue;
            for (auto& Entry : *Extensions) {
                MDObjectPtr Scheme(Entry.second->GetLink());
                if (!Scheme) {
                    Error("Broken link in ExtensionGroup reference at %s\n",
                          Entry.second->GetSourceLocation().c_str());
                    continue;
                }
                SymbolSpacePtr Space = MetadictSymbolSpace(Scheme->GetString(Labels::SymbolSpaceURI, ""));
                if (!LoadMetadict(Scheme, Space, Budget)) Result = false;
            }
        }
    }
    return Result;
}

// ---- Index table segments ------------------------------------------------------

MDObjectListPtr Partition::ReadIndex()
{
    // Collects every segment that is read, in file order.
    MDObjectListPtr Result(new MDObjectList);
    ReadIndex([&Result](const MDObjectPtr& Segment) { Result->push_back(Segment); });
    return Result;
}

MDObjectListPtr Partition::ReadIndex(MXFFilePtr File, UInt64 Size)
{
    MDObjectListPtr Result(new MDObjectList);
    ReadIndex(File, Size, [&Result](const MDObjectPtr& Segment) { Result->push_back(Segment); });
    return Result;
}

void Partition::ReadIndex(const SegmentHandler& Take)
{
    UInt64 Size = 0;
    // Nothing is read when SeekIndex finds no index or no file.
    if (MXFFilePtr File = SeekIndex(Size)) ReadSegments(File, Size, Take, nullptr);
}

void Partition::ReadIndex(MXFFilePtr File, UInt64 Size, const SegmentHandler& Take)
{
    ReadSegments(File, Size, Take, nullptr);
}

void Partition::ReadIndex(const IndexTablePtr& Table)
{
    UInt64 Size = 0;
    if (MXFFilePtr File = SeekIndex(Size)) ReadIndex(File, Size, Table);
}

void Partition::ReadIndex(MXFFilePtr File, UInt64 Size, const IndexTablePtr& Table)
{
    IndexEntryBytes Entries;
    // One entry buffer is shared across segments. ReadSegments clears it before each segment, and
    // the table takes its entries with the segment.
    ReadSegments(
        File, Size, [&Table, &Entries](const MDObjectPtr& Segment) { Table->AddSegment(Segment, Entries); }, &Entries);
}

MXFFilePtr Partition::SeekIndex(UInt64& Size)
{
    // A zero IndexByteCount means the partition has no index, and null is returned.
    Int64 IndexByteCount = Object->GetInt64(Labels::IndexByteCount, 0);
    if (IndexByteCount == 0) return nullptr;

    MXFFilePtr File = Object->GetParentFile();
    if (!File) {
        Error("Call to Partition::ReadIndex() on a partition that is not read from a file\n");
        return nullptr;
    }

    Int64 HeaderByteCount = Object->GetInt64(Labels::HeaderByteCount, 0);

    File->Seek(Object->GetLocation() + 16);
    const Int64 PackEnd = SkipValue(File);
    if (!File->ReadKey()) {
        Error("Error reading first KLV after %s at 0x%s in %s\n", FullName().c_str(),
              Hex(Object->GetLocation()).c_str(), Object->GetSource().c_str());
        return nullptr;
    }

    // The index follows any leading fill and the header metadata. For example, PackEnd 1000, no
    // fill and HeaderByteCount 5000 put it at 6000.
    const Int64 IndexStart = PartsAfterPack(*File, PackEnd, HeaderByteCount, 0).Index;
    if (IndexStart < 0) {
        Error("HeaderByteCount 0x%s of %s at 0x%s in %s leaves no place for an index\n", Hex(HeaderByteCount).c_str(),
              FullName().c_str(), Hex(Object->GetLocation()).c_str(), Object->GetSource().c_str());
        return nullptr;
    }
    File->Seek(IndexStart);
    // The caller reads at most IndexByteCount bytes from IndexStart.
    Size = static_cast<UInt64>(IndexByteCount);
    return File;
}

void Partition::ReadSegments(const MXFFilePtr& File, UInt64 Size, const SegmentHandler& Take, IndexEntryBytes* Entries)
{
    // Size counts down the index bytes still to read.
    while (Size > 0) {
        Int64 Start = File->Tell();
        // Clearing here keeps one segment's entry bytes from being carried into the next segment.
        if (Entries) Entries->Clear();
        // The entry buffer's reader is used only when a table is being filled; otherwise the
        // default ItemReader is used.
        MDObjectPtr Segment = File->ReadObject(nullptr, Entries ? Entries->Reader() : ItemReader());
        if (!Segment) {
            Error("Error reading IndexTableSegment at 0x%s in %s\n", Hex(Start).c_str(), File->Name.c_str());
            break;
        }
        Int64 Next = File->Tell();

        if (Segment->Name() == "IndexTableSegment" || Segment->Name() == "V10IndexTableSegment") {
            Take(Segment);
            // The next read then starts right after this segment, whatever the handler did with
            // the file.
            File->Seek(Next);
        } else if (!Segment->GetUL() || !IsFillKey(Segment->GetUL()->GetValue())) {
            Error("Expected to find an IndexTableSegment - found %s at %s\n", Segment->FullName().c_str(),
                  Segment->GetSourceLocation().c_str());
            break;
        }

        Int64 Used = Next - Start;
        // Stops when a KLV made no progress, which would otherwise loop for ever, or when it
        // reached or passed the count. For example, with Size 300, a 300-byte segment ends the
        // loop.
        if (Used <= 0 || static_cast<UInt64>(Used) >= Size) break;
        Size -= static_cast<UInt64>(Used);
    }
}

// ---- Essence ------------------------------------------------------------------

bool Partition::SeekEssence()
{
    // Succeeds only with the file positioned at the first essence byte.
    MXFFilePtr File = Object->GetParentFile();
    if (!File) {
        Error("Call to Partition::SeekEssence() on a non-file partition\n");
        return false;
    }

    Int64 HeaderByteCount = Object->GetInt64(Labels::HeaderByteCount, 0);
    Int64 IndexByteCount = Object->GetInt64(Labels::IndexByteCount, 0);

    // The pack is taken where it was read. A ThisPartition naming another
    // place (a copied pack) is not followed: it could send a reader back
    // over what it has read, for ever.
    const Int64 Location = Object->GetLocation();
    MDObjectPtr This = Object->Child(Labels::ThisPartition);
    if (This && This->GetInt64() != Location)
        Error("ThisPartition 0x%s of %s read at 0x%s in %s names another place - the place it was read from is "
              "used\n",
              Hex(This->GetInt64()).c_str(), FullName().c_str(), Hex(Location).c_str(), Object->GetSource().c_str());

    // Adding 16 passes the pack's key. SkipValue leaves the file at the pack's end.
    File->Seek(Location + 16);
    Int64 PackEnd = SkipValue(File);
    // A zero from FindEssenceStart means another partition pack or a RIP follows directly, so
    // there is no essence.
    if (FindEssenceStart(PackEnd) == 0) return false;

    // The counts come from the file: a sum that overflows or passes its
    // end holds no essence.
    const Int64 Essence = PartsAfterPack(*File, PackEnd, HeaderByteCount, IndexByteCount).Essence;
    // A negative End means the file size is unknown, and only overflow is checked then.
    const Int64 End = File->GetEnd();
    if (Essence < 0 || (End >= 0 && Essence > End)) {
        Error("HeaderByteCount 0x%s and IndexByteCount 0x%s of %s at 0x%s in %s do not fit in the file - no "
              "essence there\n",
              Hex(HeaderByteCount).c_str(), Hex(IndexByteCount).c_str(), FullName().c_str(),
              Hex(Object->GetLocation()).c_str(), Object->GetSource().c_str());
        return false;
    }
    File->Seek(Essence);
    return true;
}

Int64 Partition::FindEssenceStart(Int64 Position)
{
    if (Position == 0) return 0;
    MXFFilePtr File = Object->GetParentFile();
    if (!File) return 0;

    // Skips a fill after the pack. Zero, used both for a zero Position and for failure, means no
    // essence start.
    const Int64 Result = PartsAfterPack(*File, Position, 0, 0).Metadata;
    if (Result < 0) return 0;
    File->Seek(Result);
    ULPtr Key = File->ReadKey();
    if (!Key) return 0;
    const UInt8* Bytes = Key->GetValue();
    // A partition pack key with byte 13 equal to 0x02, 0x03 or 0x04, or a RIP key, right after the
    // pack means nothing lies between, and 0 is returned.
    if (IsPartitionKey(Bytes) && (Bytes[13] == 0x02 || Bytes[13] == 0x03 || Bytes[13] == 0x04)) return 0;
    if (StartsRIPKey(Bytes, 16)) return 0;
    return Result;
}

} // namespace vevido

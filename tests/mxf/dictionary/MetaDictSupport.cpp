/*
 * Builds metadictionary test objects and reads them back. FreshLabel makes labels unique in the
 * process, and MakeDefinition, AddToList and Refer put together definition sets and their
 * references in memory. ReadSets works in two passes. It first parses a buffer of KLV triplets
 * into sets with the given primer. It then indexes those sets by their 16-byte InstanceUID and
 * MetaDefinitionIdentification values and walks every set's children recursively, linking each
 * 16-byte reference value to the indexed set that holds it.
 */
#include "tests/mxf/dictionary/MetaDictSupport.h"

#include <cstring>
#include <map>

#include "core/LabelConstants.h"
#include "mxf/dictionary/MetaDictBuilder.h"

namespace vevido {
namespace test {

UL FreshLabel(UInt8 Category, UInt8 Registry)
{
    // Shared by every call and never reset, so labels stay distinct for the whole process. The
    // last four label bytes hold the count big-endian: the third call ends its label with 00 00 00
    // 03.
    static UInt32 Counter = 0;
    ++Counter;
    const UInt8 Bytes[16] = {0x06, 0x0e, 0x2b, 0x34, Category, Registry, 0x01, 0x01, 0x0e, 0x7c, 0x00, 0x00,
                             UInt8(Counter >> 24), UInt8(Counter >> 16), UInt8(Counter >> 8), UInt8(Counter)};
    return UL(Bytes);
}

MDObjectPtr MakeDefinition(const UL& Class, const UL& Ident, const std::string& Name)
{
    MDObjectPtr Def(new MDObject(Class));
    SetLabelValue(Def, Labels::MetaDefinitionIdentification, Ident);
    if (!Name.empty()) Def->SetString(Labels::MetaDefinitionName, Name);
    return Def;
}

void AddToList(const MDObjectPtr& Set, const UL& List, const MDObjectPtr& Target)
{
    MDObjectPtr Batch = Set->AddChild(List);
    MDObjectPtr Entry = Batch->AddChild();
    // The entry's reference is made against Target's InstanceUID property.
    Entry->MakeReference(Target.GetPtr(), Labels::InstanceUID);
}

void Refer(const MDObjectPtr& Set, const UL& Property, const MDObjectPtr& Target)
{
    Set->MakeReference(Property, Target.GetPtr());
}

namespace {

typedef std::map<std::string, MDObjectPtr> TargetMap;

std::string Key16(const DataChunk& Value)
{
    // Uses exactly the first 16 bytes as the key, so every caller checks that the value's Size is
    // 16 before calling.
    return std::string(reinterpret_cast<const char*>(Value.Data), 16);
}

void LinkChildren(const MDObjectPtr& Object, const TargetMap& Targets)
{
    // Recurses into every child, reference or not, so references nested inside batches and arrays
    // are linked too.
    for (MDObjectULPair& Entry : *Object) {
        MDObjectPtr Child = Entry.second;
        RefKind Kind = Child->GetRefType();
        // Only the strong-through-global reference kinds with a 16-byte value are looked up; a
        // value with no matching set stays unlinked and nothing is reported.
        if (Kind >= TYPEREFSTRONG && Kind <= TYPEREFGLOBAL && Child->Value.Size == 16) {
            auto Found = Targets.find(Key16(Child->Value));
            if (Found != Targets.end()) {
                // A key can match a set through either property, so the reference is made by
                // InstanceUID only when the target's own InstanceUID has these bytes; otherwise
                // the match came from MetaDefinitionIdentification.
                const UL& By = Found->second->Child(Labels::InstanceUID) &&
                                       Key16(Found->second->Child(Labels::InstanceUID)->Value) == Key16(Child->Value)
                                   ? Labels::InstanceUID
                                   : Labels::MetaDefinitionIdentification;
                Child->MakeReference(Found->second.GetPtr(), By, true);
            }
        }
        LinkChildren(Child, Targets);
    }
}

} // namespace

std::vector<MDObjectPtr> ReadSets(const DataChunk& Buffer, PrimerPtr UsePrimer)
{
    std::vector<MDObjectPtr> Sets;
    UInt64 Pos = 0;
    // Seventeen bytes is the smallest header, a 16-byte key plus one length byte; a shorter tail
    // is ignored.
    while (Pos + 17 <= Buffer.Size) {
        const UInt8* Key = Buffer.Data + Pos;
        Pos += 16;
        UInt64 Length = Buffer.Data[Pos++];
        // BER long form: the low seven bits count the big-endian length bytes that follow. For
        // example, 83 00 01 02 gives 0x102 = 258. A count that runs past the buffer stops with a
        // partial length.
        if (Length & 0x80) {
            UInt32 Count = Length & 0x7f;
            Length = 0;
            for (UInt32 i = 0; i < Count && Pos < Buffer.Size; ++i) Length = (Length << 8) | Buffer.Data[Pos++];
        }
        // A value running past the buffer ends the reading, and the sets read so far are kept.
        if (Pos + Length > Buffer.Size) break;
        MDObjectPtr Set(new MDObject(UL(Key)));
        Set->ReadValue(Buffer.Data + Pos, Length, UsePrimer);
        Pos += Length;
        Sets.push_back(Set);
    }

    TargetMap Targets;
    for (MDObjectPtr& Set : Sets) {
        MDObjectPtr Instance = Set->Child(Labels::InstanceUID);
        // Assignment here and emplace below mean InstanceUID wins over an identification with the
        // same bytes, whatever the order, while among identifications the first set wins.
        if (Instance && Instance->Value.Size == 16) Targets[Key16(Instance->Value)] = Set;
        MDObjectPtr Ident = Set->Child(Labels::MetaDefinitionIdentification);
        if (Ident && Ident->Value.Size == 16) Targets.emplace(Key16(Ident->Value), Set);
    }
    // Linking starts only after every set is indexed, so references to sets later in the buffer
    // also resolve.
    for (MDObjectPtr& Set : Sets) LinkChildren(Set, Targets);
    return Sets;
}

} // namespace test
} // namespace vevido

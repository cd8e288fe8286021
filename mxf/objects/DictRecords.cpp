// Dictionary records and the walkers that turn the compiled-in tables into
// records.
#include "mxf/objects/DictRecords.h"

#include "core/Helpers.h"
#include "mxf/objects/Bootstrap.h"
#include "mxf/objects/SymbolSpace.h"

namespace vevido {

// A RefType of -1 marks a reference the record does not give.
TypeRecord::TypeRecord()
    : Class(0), Size(0), Endian(false), ArrayClass(0), RefType(-1), IsBaseline(false)
{}

// ExtendSubs defaults to true, but records read from the compiled tables take it from flag bit 0
// instead.
ClassRecord::ClassRecord()
    : Class(0), MinSize(0), MaxSize(0), Usage(0), Tag(0), HasDefault(false), HasDValue(false), RefType(-1),
      IsBaseline(false), ExtendSubs(true)
{}

namespace {

// Texts the formats call present are still read safely when null.
std::string Text(const char* Value)
{
    return Value ? std::string(Value) : std::string();
}

// The symbol space of that name; a new one (which registers itself) when
// none exists.
SymbolSpacePtr SpaceNamed(const char* Name)
{
    std::string SpaceName = Text(Name);
    SymbolSpacePtr Space = SymbolSpace::FindSymbolSpace(SpaceName);
    if (!Space) Space = new SymbolSpace(SpaceName);
    return Space;
}

// A record of a type-table entry. Members take no reference fields.
TypeRecordPtr ReadTypeEntry(const CompiledTypeEntry& Entry, bool Member)
{
    TypeRecordPtr Record(new TypeRecord);
    Record->Class = Entry.Kind;
    Record->Name = Text(Entry.Name);
    Record->Detail = Text(Entry.Detail);
    Record->Base = Text(Entry.Base);
    if (Entry.Value) Record->Value = Entry.Value;
    Record->Size = Entry.Size;
    // Flag bit 0 sets the byte order and bit 1 marks a baseline type.
    Record->Endian = (Entry.Flags & 1) != 0;
    Record->IsBaseline = (Entry.Flags & 2) != 0;
    Record->ArrayClass = Entry.ArrayClass;
    if (!Member) {
        Record->RefType = Entry.RefType;
        if (Entry.RefTarget) Record->RefTarget = Entry.RefTarget;
    }
    // A text that is no label leaves the record without one.
    if (Entry.UL && *Entry.UL) Record->UL = StringToUL(Entry.UL);
    if (Entry.SymSpace) Record->SymSpace = SpaceNamed(Entry.SymSpace);
    return Record;
}

} // namespace

int LoadTypes(const CompiledTypeEntry* TypesData, SymbolSpacePtr Space)
{
    (void)Space;  // the compiled-in types always go to the default space
    // The bootstrap loads before the first compiled-in type. Its own call back into here finds the
    // flag already set, so it does not start again.
    if (!InternalDictionaryLoaded()) LoadInternalDictionary();

    TypeRecordList Records;
    const CompiledTypeEntry* Cursor = TypesData;
    // The table ends at an entry of kind TypeKindNone, which must be present.
    while (Cursor->Kind != TypeKindNone) {
        if (Cursor->Kind == TypeKindSymbolSpace) {
            // Finds or makes the space; the entries after it name their own.
            SpaceNamed(Cursor->SymSpace);
            ++Cursor;
            continue;
        }

        TypeRecordPtr Record = ReadTypeEntry(*Cursor, false);
        // Only compounds and enumerations take the member entries that follow them as children.
        bool HasMembers = Cursor->Kind == TypeKindCompound || Cursor->Kind == TypeKindEnumeration;
        ++Cursor;
        if (HasMembers) {
            while (Cursor->Kind == TypeKindMember) {
                Record->Children.push_back(ReadTypeEntry(*Cursor, true));
                ++Cursor;
            }
        }
        Records.push_back(Record);
    }

    // Every record goes to the default space, whatever Space was passed.
    return LoadTypes(Records, DefaultSymbolSpace);
}

// Advances Cursor past the entry and, for a container, past all its children and their end entry,
// recursing into nested containers.
ClassRecordPtr ReadClassEntry(const CompiledClassEntry*& Cursor, SymbolSpacePtr Space)
{
    const CompiledClassEntry& Entry = *Cursor;
    ClassRecordPtr Record(new ClassRecord);
    Record->Class = Entry.Kind;
    Record->MinSize = Entry.MinSize;
    Record->MaxSize = Entry.MaxSize;
    Record->Name = Text(Entry.Name);
    Record->Detail = Text(Entry.Detail);
    Record->Usage = Entry.Usage;
    Record->Base = Text(Entry.Base);
    Record->Tag = Entry.Tag;

    UInt8 Bytes[16];
    // A label text that does not give exactly 16 bytes leaves the record without a label, so the
    // class builder gives it a random one.
    if (Entry.UL && TextToIdentifierBytes(Entry.UL, 16, Bytes) == 16) Record->UL = new UL(Bytes);

    Record->HasDefault = Entry.Default != nullptr;
    if (Entry.Default) Record->Default = Entry.Default;
    Record->HasDValue = Entry.DValue != nullptr;
    if (Entry.DValue) Record->DValue = Entry.DValue;

    Record->RefType = Entry.RefType;
    Record->RefTarget = Text(Entry.RefTarget);
    // An entry naming a space uses that space. Otherwise it uses the space that is current where
    // it stands in the table.
    Record->SymSpace = Entry.SymSpace ? SpaceNamed(Entry.SymSpace) : Space;
    Record->ExtendSubs = (Entry.Flags & 1) != 0;
    Record->IsBaseline = (Entry.Flags & 2) != 0;

    ++Cursor;
    // Only these kinds are followed by child entries, and each list is closed by a ClassKindNone
    // entry.
    bool Container = Entry.Kind == ClassKindPack || Entry.Kind == ClassKindSet || Entry.Kind == ClassKindVector
                     || Entry.Kind == ClassKindArray || Entry.Kind == ClassKindExtension;
    if (!Container) return Record;

    while (Cursor->Kind != ClassKindNone) {
        ClassRecordPtr Child = ReadClassEntry(Cursor, Space);
        if (!Child) return ClassRecordPtr();
        Record->Children.push_back(Child);
    }
    ++Cursor;  // the end of the children
    return Record;
}

int LoadClasses(const CompiledClassEntry* ClassesData, SymbolSpacePtr Space)
{
    // A symbol-space entry switches the space for the entries that follow it.
    SymbolSpacePtr Current = Space;
    ClassRecordList Records;
    const CompiledClassEntry* Cursor = ClassesData;
    while (Cursor->Kind != ClassKindNone) {
        if (Cursor->Kind == ClassKindSymbolSpace) {
            Current = SpaceNamed(Cursor->SymSpace);
            ++Cursor;
            continue;
        }
        ClassRecordPtr Record = ReadClassEntry(Cursor, Current);
        if (!Record) return -1;
        Records.push_back(Record);
    }

    // The records already carry their spaces. The last space named is passed on only as the space
    // for the class loader.
    return LoadClasses(Records, Current);
}

} // namespace vevido

// Dictionary records: the form in which every dictionary source (the tables
// compiled into the program, a file's metadictionary, dictionary files)
// hands types and classes to the loaders, and the loaders themselves.
#pragma once

#include <list>
#include <string>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/objects/DictEntries.h"
#include "mxf/objects/Forward.h"

namespace vevido {

// The kind of a type record (TypeRecord::Class) and of a compiled type
// entry. Members follow their compound or enumeration.
enum TypeRecordKind : Int32 {
    TypeKindNone = 0,
    TypeKindBasic = 1,
    TypeKindInterpretation = 2,
    TypeKindMultiple = 3,
    TypeKindCompound = 4,
    TypeKindMember = 5,
    TypeKindEnumeration = 6,
    TypeKindLabel = 7,
    TypeKindSymbolSpace = 8     // compiled tables only: switch of symbol space
};

// The kind of a class record (ClassRecord::Class) and of a compiled class
// entry. Kind 6 is not assigned.
enum ClassRecordKind : Int32 {
    ClassKindNone = 0,
    ClassKindPack = 1,
    ClassKindSet = 2,
    ClassKindVector = 3,        // old style: a batch of one item
    ClassKindArray = 4,         // old style: an array of one item
    ClassKindItem = 5,
    ClassKindExtension = 7,     // a container of the kind of the class it extends
    ClassKindSymbolSpace = 8    // compiled tables only: switch of symbol space
};

class TypeRecord;
typedef SmartPtr<TypeRecord> TypeRecordPtr;
typedef std::list<TypeRecordPtr> TypeRecordList;

// One value type, compound member, enumeration value or label.
class TypeRecord : public RefCount<TypeRecord> {
public:
    TypeRecord();

    // TypeRecordKind.
    Int32 Class;
    std::string Name;
    std::string Detail;
    // Base type (or a member's type): a type name or label text.
    std::string Base;
    ULPtr UL;
    // Enumeration value text, or the hex text of a label's mask.
    std::string Value;
    // Basic: bytes; multiple: fixed element count (0 variable); member: size.
    Int32 Size;
    bool Endian;
    // Multiple: 0 implicit, 1 explicit (batch), 2 string; basic or
    // interpretation: 2 marks a character type.
    Int32 ArrayClass;
    // RefKind, -1 when not given.
    Int32 RefType;
    std::string RefTarget;
    SymbolSpacePtr SymSpace;
    bool IsBaseline;
    // Members of a compound, values of an enumeration, in order.
    TypeRecordList Children;
};

// One class (pack, set, old-style vector or array, extension) or property.
class ClassRecord : public RefCount<ClassRecord> {
public:
    ClassRecord();

    // ClassRecordKind.
    Int32 Class;
    // Item: value sizes; set or pack: key format and length format codes.
    Int32 MinSize;
    Int32 MaxSize;
    std::string Name;
    std::string Detail;
    // PropertyUse, 0 when not given.
    Int32 Usage;
    // Item: value type name; container: base class name (or label text).
    std::string Base;
    Int32 Tag;
    ULPtr UL;
    bool HasDefault;
    std::string Default;
    bool HasDValue;
    std::string DValue;
    ClassRecordList Children;
    // RefKind, -1 when not given.
    Int32 RefType;
    std::string RefTarget;
    SymbolSpacePtr SymSpace;
    bool IsBaseline;
    // When derived, new children of the base reach this class too.
    bool ExtendSubs;
    // Set only when the class builder queues a child on its own: the label
    // of the container the child belongs to.
    ULPtr ParentUL;
};

// Turns the records into types and labels, in as many passes as their bases
// need. 0 when every record was loaded, -1 when some stayed unresolved.
int LoadTypes(TypeRecordList& TypesData, SymbolSpacePtr Space);
// Reads one compiled-in type table into records and loads them into the
// default symbol space.
int LoadTypes(const CompiledTypeEntry* TypesData, SymbolSpacePtr Space);

// Turns the records into class definitions, retrying those whose base,
// value type or parent came later. 0, or -1 when some stayed unresolved.
int LoadClasses(ClassRecordList& ClassesData, SymbolSpacePtr Space);
// Reads one compiled-in class table into records and loads them.
int LoadClasses(const CompiledClassEntry* ClassesData, SymbolSpacePtr Space);

// Reads the entry at the cursor, and for a container its children and their
// end entry; leaves the cursor behind the last entry used.
ClassRecordPtr ReadClassEntry(const CompiledClassEntry*& Cursor, SymbolSpacePtr Space);

// The records of the list and all their children, at any depth.
UInt32 CountClassRecords(const ClassRecordList& Classes);

} // namespace vevido

// Forward declarations, pointer names and the codes shared by the MXF type
// system and object model (traits, types, classes, objects, primers).
#pragma once

#include <functional>
#include <list>
#include <string>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"

namespace vevido {

class MDTraits;
class MDType;
class MDOType;
class MDObject;
class MDObjectPtr;
class MDObjectParent;
class MDObjectList;
class SymbolSpace;
class Primer;
class ObjectInterface;
class MXFFile;
class ClassRecord;

typedef SmartPtr<MDTraits> MDTraitsPtr;
typedef SmartPtr<MDType> MDTypePtr;
typedef ParentPtr<MDType> MDTypeParent;
typedef std::list<MDTypePtr> MDTypeList;
typedef SmartPtr<MDOType> MDOTypePtr;
typedef ParentPtr<MDOType> MDOTypeParent;
typedef std::list<MDOTypePtr> MDOTypeList;
typedef SmartPtr<MDObjectList> MDObjectListPtr;
typedef SmartPtr<SymbolSpace> SymbolSpacePtr;
typedef SmartPtr<Primer> PrimerPtr;
typedef SmartPtr<MXFFile> MXFFilePtr;
typedef ParentPtr<MXFFile> MXFFileParent;
typedef SmartPtr<ClassRecord> ClassRecordPtr;
typedef std::list<ClassRecordPtr> ClassRecordList;

typedef std::list<std::string> StringList;

// Reads the value of one item of a local set in place of the item's own
// reading (MDObject::ReadValue with a reader): true when it took the value,
// with the bytes it consumed, as the item's ReadValue would give them, in
// Consumed; false leaves the item to the object model.
typedef std::function<bool(MDObject& Item, const UInt8* Buffer, UInt64 Size, UInt64& Consumed)> ItemReader;

// A local tag; 0 means no tag. Written as 1 or 2 bytes or in BER OID form.
typedef UInt32 Tag;

// Kind of a value type.
enum MDTypeClass : Int32 {
    BASIC = 0,           // a value of a fixed number of bytes
    INTERPRETATION = 1,  // the base's values under another name
    TYPEARRAY = 2,       // a sequence of values of the base type
    COMPOUND = 3,        // a record of named members
    ENUM = 4             // values of the base type with names
};

// How an array type is coded.
enum MDArrayClass : Int32 {
    ARRAYIMPLICIT = 0,   // elements only; the count follows from the length
    ARRAYEXPLICIT = 1,   // a batch: 32-bit count and 32-bit item size first
    ARRAYSTRING = 2      // an array of characters
};

// Kind of reference a property or type makes. TYPEREFUNDEFINED appears only
// in dictionary records and in types, where it means "as the base".
enum RefKind : Int32 {
    TYPEREFUNDEFINED = -1,
    TYPEREFNONE = 0,
    TYPEREFSTRONG = 1,
    TYPEREFWEAK = 2,
    TYPEREFMETA = 3,
    TYPEREFDICT = 4,
    TYPEREFGLOBAL = 5,
    TYPEREFTARGET = 6,
    TYPEREFNESTED = 7
};

// Kind of container a class describes.
enum ContainerKind : Int32 {
    ITEM = 0,    // a value of the class's value type
    SET = 1,     // local set: any declared child, each keyed and sized
    PACK = 2,    // every declared child in declared order, no keys
    BATCH = 3,   // elements with a count-and-size header
    ARRAY = 4    // elements without header
};

// Coding of the keys of a set's children.
enum KeyFormat : Int32 {
    KEYFORMAT_NONE = 0,
    KEYFORMAT_1 = 1,            // one-byte local tag
    KEYFORMAT_2 = 2,            // two-byte local tag, big-endian
    KEYFORMAT_UL = 3,           // the full 16-byte label
    KEYFORMAT_4 = 4,            // four-byte local tag, big-endian
    KEYFORMAT_RESERVED = 5,     // not assigned; read as no key
    KEYFORMAT_OID = 6,          // local tag in BER object-identifier form
    KEYFORMAT_UNSPECIFIED = 7   // definitions only: the base class's format
};

// Coding of the lengths of a set's or pack's children.
enum LengthFormat : Int32 {
    LENFORMAT_NONE = 0,
    LENFORMAT_1 = 1,
    LENFORMAT_2 = 2,
    LENFORMAT_BER = 3,
    LENFORMAT_4 = 4,
    LENFORMAT_UNSPECIFIED = 5   // definitions only: the base class's format
};

// How a property is used; 0 when not given.
enum PropertyUse : Int32 {
    USE_NOT_GIVEN = 0,
    USE_OPTIONAL = 1,
    USE_DECODER_REQUIRED = 2,
    USE_ENCODER_REQUIRED = 3,
    USE_REQUIRED = 4,
    USE_BEST_EFFORT = 5,
    USE_TOXIC = 6,
    USE_DARK = 7
};

} // namespace vevido

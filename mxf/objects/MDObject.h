// Metadata objects: sets, packs, batches, arrays and value items in memory,
// with their children, values, KLV coding and references.
#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "core/DataChunk.h"
#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/objects/Forward.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObjectPtr.h"
#include "mxf/objects/MDTraits.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/Primer.h"

namespace vevido {

// A child list entry: the child's key when it was appended (all zero when it
// has none) and the child.
typedef std::pair<UL, MDObjectPtr> MDObjectULPair;
typedef std::list<MDObjectULPair> MDObjectULList;

// An object is itself its ordered child list, the only owner of its
// children. Objects are made with new, shared through MDObjectPtr and never
// deleted directly. Nothing here throws: missing children, values, classes
// or traits give null, 0, the caller's default or false.
class MDObject : public RefCount<MDObject>, public MDObjectULList {
public:
    // Constructors. All but the one from a tag load the bootstrap dictionary
    // first when it is not loaded yet. A key, name or tag the dictionary
    // lacks gives an object of the class "Unknown".
    explicit MDObject(const UL& BaseUL);
    explicit MDObject(const ULPtr& BaseUL);
    explicit MDObject(const std::string& BaseType);
    explicit MDObject(MDOTypePtr BaseType);
    // An element or member value of the given type (not null), without key.
    explicit MDObject(MDTypePtr BaseType);
    // The class the primer (else the dictionary primer) gives the tag.
    MDObject(Tag BaseTag, PrimerPtr BasePrimer);
    ~MDObject() override;

    MDObject(const MDObject&) = delete;
    MDObject& operator=(const MDObject&) = delete;

    // The value bytes: integers big-endian in the width of their type,
    // identifiers and raw values as they stand. Traits read and write it.
    DataChunk Value;

    // ---- Questions ----------------------------------------------------------

    const std::string& Name() const { return ObjectName; }
    // The parents' names and this one's, joined by "/".
    std::string FullName() const;
    MDOTypePtr GetType() const { return Type; }
    const MDTypePtr& GetValueType() const { return ValueType; }
    const ULPtr& GetUL() const { return KeyUL; }
    Tag GetTag() const { return LocalTag; }
    // True when the object carries a value of its own (items, and arrays or
    // batches whose elements are not references).
    bool GetHoldsValue() const { return HoldsValue; }
    // The object traits operations are handed: this object, or null.
    MDObject* GetValueObject() const { return ValueObject; }
    bool GetRefFromValueType() const { return RefFromValueType; }

    // 0 item, 1 set, 2 pack, 3 batch, 4 array.
    ContainerKind GetContainerKind() const;
    // The value type's own class; BASIC without a value type.
    MDTypeClass GetValueTypeClass() const;
    RefKind GetRefType() const;
    // The nested flag of a strong reference held in the value.
    bool GetRefFlag() const;
    KeyFormat GetKeyFormat() const;
    LengthFormat GetLenFormat() const;
    // Own traits, else the value type's, else the class's value type's.
    const MDTraitsPtr& GetTraits() const;
    void SetTraits(MDTraitsPtr NewTraits) { Traits = NewTraits; }

    MDObjectParent GetParent() const { return Parent; }
    MDObjectParent GetLink() const { return Link; }
    // The link of the child with that key; null without such a child.
    MDObjectParent GetChildLink(const UL& ChildType);
    // The file a top-level object was read from; null when built in memory.
    MXFFilePtr GetParentFile() const;
    bool IsBaseline() const;

    // The typed wrapper built over this object (not owned), or null.
    ObjectInterface* GetOuter() const { return OuterInterface; }
    void SetOuter(ObjectInterface* Outer) { OuterInterface = Outer; }

    // ---- Children -----------------------------------------------------------
    // Lookups return the first fit in list order, or null.

    // By name.
    MDObjectPtr Child(const std::string& ChildName) const;
    // By list key or value-type key, version-insensitively (UL::Matches).
    MDObjectPtr Child(const UL& ChildType) const;
    // By class object / value-type object identity.
    MDObjectPtr Child(MDOTypePtr ChildType) const;
    MDObjectPtr Child(MDTypePtr ChildType) const;
    // Sets and packs: the child of the Index-th declared class; others: the
    // Index-th entry of the list.
    MDObjectPtr Child(int Index) const;

    // Appends without marking this object modified; sets the child's parent.
    void AppendChild(MDObjectPtr ChildObject);
    // With Replace, first removes the children of the same class.
    MDObjectPtr InsertChild(MDObjectPtr ChildObject, bool Replace);
    bool AddChild(MDObjectPtr ChildObject, bool Replace = false);
    // The next child: the declared children in name order, cyclically, or a
    // new element of an array value; null (and reported) when neither.
    MDObjectPtr AddChild();
    // Always a new object of the class.
    MDObjectPtr AddChild(MDOTypePtr ChildType);
    // With Replace, the existing child of that key when there is one.
    MDObjectPtr AddChild(const UL& ChildType, bool Replace = true);
    // The existing child of that name, else a new one of the declared child
    // class or of the name's label; null when the name is unknown.
    MDObjectPtr AddChild(const std::string& ChildName);
    void RemoveChild(MDOTypePtr ChildType);
    void RemoveChild(const UL& ChildType);

    // ---- Values -------------------------------------------------------------
    // Getters ask the traits of GetTraits; setters mark the object modified
    // and hand the value to the object's own traits.

    Int32 GetInt() const;
    UInt32 GetUInt() const;
    Int64 GetInt64() const;
    UInt64 GetUInt64() const;
    std::string GetString(std::string Default = "", OutputFormat Format = -1) const;

    void SetInt(Int32 Val);
    void SetUInt(UInt32 Val);
    void SetInt64(Int64 Val);
    void SetUInt64(UInt64 Val);
    void SetString(std::string Val);

    // Values of children: the getters give the default without the child;
    // the setters add a missing child.
    Int32 GetInt(const std::string& ChildName, Int32 Default) const;
    UInt32 GetUInt(const std::string& ChildName, UInt32 Default) const;
    Int64 GetInt64(const std::string& ChildName, Int64 Default) const;
    UInt64 GetUInt64(const std::string& ChildName, UInt64 Default) const;
    std::string GetString(const std::string& ChildName, const std::string& Default) const;
    Int32 GetInt(const UL& ChildType, Int32 Default) const;
    UInt32 GetUInt(const UL& ChildType, UInt32 Default) const;
    Int64 GetInt64(const UL& ChildType, Int64 Default) const;
    UInt64 GetUInt64(const UL& ChildType, UInt64 Default) const;
    std::string GetString(const UL& ChildType, const std::string& Default) const;

    void SetInt(const std::string& ChildName, Int32 Val);
    void SetUInt(const std::string& ChildName, UInt32 Val);
    void SetInt(const UL& ChildType, Int32 Val);
    void SetUInt(const UL& ChildType, UInt32 Val);
    void SetInt64(const UL& ChildType, Int64 Val);
    void SetUInt64(const UL& ChildType, UInt64 Val);
    void SetString(const UL& ChildType, const std::string& Val);
    bool SetDValue(const UL& ChildType);

    // Reads the child's value from the bytes (no primer); marks the child.
    void SetValue(const UL& ChildType, const DataChunk& Source);
    // Copies Source's value: as bytes when both have the same effective type
    // (the value then holds exactly Source's bytes, or the type's fixed size
    // with missing bytes zero), else through text. Returns this object.
    MDObjectPtr SetValue(MDObjectPtr Source);
    // The value becomes a copy of the bytes; the modified flag is unchanged.
    void SetData(UInt64 Size, const UInt8* Data);
    // Resizes the value bytes, to the value type's fixed size when it has one;
    // returns the size used.
    UInt64 ResizeValue(UInt64 Size);
    // Reads the class's default value; false when there is none.
    bool SetDefault();

    // References through children.
    bool MakeReference(const UL& ChildType, MDObject* TargetSet);
    bool AddReference(const UL& ChildType, MDObject* TargetSet);

    // Where a top-level object was read: offset of its key, key and length
    // size, and the file (which becomes its source).
    void SetReadPosition(const MXFFilePtr& File, Int64 Location, UInt32 KLSize);

    // ---- Reading from KLV bytes ----------------------------------------------

    // How deep values read from bytes may nest: sets of a class that
    // contains others (as a dictionary may define them) are read
    // recursively, and no input may exhaust the stack.
    static constexpr int MaxReadDepth = 64;

    // Reads the value bytes into the object; returns the bytes consumed.
    // An object more than MaxReadDepth parents deep reads nothing (reported).
    UInt64 ReadValue(const UInt8* Buffer, UInt64 Size, PrimerPtr UsePrimer = nullptr);
    UInt64 ReadValue(const DataChunk& Source, PrimerPtr UsePrimer = nullptr);
    // As ReadValue, offering each item of this set to Reader before reading
    // it (the items of sets nested in it are read as ever).
    UInt64 ReadValue(const UInt8* Buffer, UInt64 Size, PrimerPtr UsePrimer, const ItemReader& Reader);
    static UInt32 ReadKey(KeyFormat Format, UInt64 Size, const UInt8* Buffer, DataChunk& Key, Tag& OutTag);
    static UInt32 ReadLength(LengthFormat Format, UInt64 Size, const UInt8* Buffer, UInt64& Length);
    // Absolute position of the object's key.
    Int64 GetLocation() const;
    // "memory buffer", or "file" and the quoted file name.
    std::string GetSource() const;
    // "0x" + location (at least 8 hex digits) + " in " + source.
    std::string GetSourceLocation() const;

    // ---- Writing as KLV -----------------------------------------------------

    UInt64 WriteObject(DataChunkPtr& Buffer, MDObject* ParentObject, PrimerPtr UsePrimer, UInt32 BERSize = 0);
    DataChunkPtr WriteObject(PrimerPtr UsePrimer = nullptr);
    // A new buffer holding only the value bytes.
    DataChunkPtr WriteValue(PrimerPtr UsePrimer = nullptr);
    UInt32 WriteKey(DataChunkPtr& Buffer, KeyFormat Format, PrimerPtr UsePrimer);
    static UInt32 WriteLength(DataChunkPtr& Buffer, UInt64 Length, LengthFormat Format, UInt32 BERSize = 0);
    UInt64 WriteLinkedObjects(DataChunkPtr& Buffer, PrimerPtr UsePrimer = nullptr);

    // ---- References, copies, generations ------------------------------------

    bool MakeReference(MDObject* TargetSet, const UL& TargetUL, bool ForceLink = false);
    MDObjectPtr MakeCopy();
    bool ValueEquals(MDObject* Other);
    // Sets the number of elements of an array value.
    void Resize(UInt32 Count);
    // This object's flag, or that of any child below it; false for element
    // and member values.
    bool IsModified() const;
    void ClearModified();
    // The object's own flag.
    bool GetModified() const { return Modified; }
    void SetModified(bool State) { Modified = State; }
    bool SetGenerationUID(UUIDPtr NewGen);
    bool SetDValue();
    bool IsDValue();

    // ---- Type tests and re-keying --------------------------------------------

    bool IsA(const UL& BaseType);
    bool Retype(const UL& NewType);

protected:
    void SetUpFromKey();
    void SetUpUnknown();
    // The value rule shared by the constructors: containers hold no value,
    // items hold one of the class's value type (or "UnknownType").
    void TakeValueFromClass();
    void BuildInitialContent();
    void BuildValueContent();
    void BuildElementContent();

    // Reading by container kind (the bytes are the object's value).
    UInt64 ReadSet(const UInt8* Buffer, UInt64 Size, PrimerPtr UsePrimer, const ItemReader* Reader);
    UInt64 ReadValueWith(const UInt8* Buffer, UInt64 Size, PrimerPtr UsePrimer, const ItemReader* Reader);
    UInt64 ReadPack(const UInt8* Buffer, UInt64 Size);
    UInt64 ReadElements(const UInt8* Buffer, UInt64 Size, bool Batch);
    // Elements cycling through declared child classes (classes not made by
    // the class builder); Pos is past the batch header.
    UInt64 ReadOldStyleElements(const UInt8* Buffer, UInt64 Size, UInt64 Pos, bool Batch, UInt64 Count,
                                UInt64 ItemSize);
    // The full name, with the location (hex) and source of messages.
    std::string LocationParts(std::string& Location, std::string& Source) const;

    // True when the value lies in element or member objects (arrays and
    // compounds, not whole-value identifiers).
    bool ValueInChildren() const;

    // The value of a nested strong reference: its target's items.
    DataChunkPtr WriteNestedTarget();
    // The targets of strong references among the children, in order, as
    // WriteLinkedObjects follows them; Elements below the set's own items.
    void CollectStrongTargets(std::vector<MDObjectPtr>& Targets, bool Elements);

    // Declared in this order so that destruction runs Traits, Name, KeyUL,
    // SourceFile, Parent, StrongTarget, Link, Value, ValueType, Type, and
    // then the child list (a base).
    MDOTypePtr Type;
    MDTypePtr ValueType;
    bool HoldsValue;
    bool RefFromValueType;
    MDObjectParent Link;
    MDObjectPtr StrongTarget;
    Int64 Offset;
    UInt32 KeyLengthSize;
    MDObjectParent Parent;
    MXFFileParent SourceFile;
    ULPtr KeyUL;
    Tag LocalTag;
    std::string ObjectName;
    MDTraitsPtr Traits;
    bool Modified;
    ObjectInterface* OuterInterface;
    MDObject* ValueObject;
};

// A reference-counted list of objects.
class MDObjectList : public RefCount<MDObjectList>, public std::list<MDObjectPtr> {
public:
    MDObjectList() {}
};

// The library version as the text a ProductVersionType value is set from:
// five quoted numbers separated by commas.
std::string LibraryProductVersion();

} // namespace vevido

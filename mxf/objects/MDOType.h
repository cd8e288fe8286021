// Class definitions of the dictionary: sets, packs, batches, arrays and
// items, their process-wide registries and the lookups by label, name and
// local tag.
#pragma once

#include <list>
#include <map>
#include <string>

#include "core/DataChunk.h"
#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/objects/Forward.h"

namespace vevido {

typedef std::map<std::string, MDOTypePtr> MDOTypeMap;

// A class is itself its map of declared children by name; it also keeps
// them in declared order. Registered classes live until the process ends.
class MDOType : public RefCount<MDOType>, public MDOTypeMap {
public:
    // A maximum size of 0 is stored as 0xffffffff (unbounded). Registers the
    // class in ClassesByFullName under RootName + Name.
    MDOType(ContainerKind ContainerType, std::string RootName, std::string Name, std::string Detail,
            MDTypePtr ValueType, KeyFormat KeyFormat, LengthFormat LenFormat, UInt32 MinSize,
            UInt32 MaxSize, PropertyUse Use);
    // An empty item definition with BER lengths; registers nothing.
    MDOType();
    ~MDOType() override;

    // Accessors.
    const std::string& Name() const { return DictName; }
    // Root name followed by the name.
    std::string FullName() const { return RootName + DictName; }
    const std::string& GetRootName() const { return RootName; }
    const std::string& GetDetail() const { return Detail; }
    ContainerKind GetContainerType() const { return ContainerType; }
    const MDTypePtr& GetValueType() const { return ValueType; }
    MDOTypePtr GetBase() const { return Base; }
    MDOTypePtr GetParent() const { return Parent; }
    const StringList& GetChildOrder() const { return ChildOrder; }
    const MDOTypeList& GetChildList() const { return ChildList; }
    const ULPtr& GetTypeUL() const { return TypeUL; }
    // The bytes identifying the class as a child: the label, or empty when
    // the class has a local tag.
    const DataChunk& GetKey() const { return Key; }
    const DataChunk& GetGlobalKey() const { return GlobalKey; }
    Tag GetTag() const { return DictTag; }
    const std::string& GetTypeName() const { return TypeName; }
    KeyFormat GetKeyFormat() const { return KeyFormatCode; }
    LengthFormat GetLenFormat() const { return LenFormatCode; }
    UInt32 GetMinSize() const { return MinSize; }
    UInt32 GetMaxSize() const { return MaxSize; }
    PropertyUse GetUse() const { return Use; }
    const DataChunk& GetDefault() const { return Default; }
    const DataChunk& GetDValue() const { return DValue; }
    RefKind GetRefType() const { return RefType; }
    // The nested flag of a strong reference.
    bool GetRefFlag() const { return RefNested; }
    MDOTypePtr GetRefTarget() const { return RefTarget; }
    std::string GetRefTargetName() const { return RefTargetName; }
    bool IsBaseline() const { return Baseline; }

    // Setters used while the dictionary is built.
    void SetName(std::string Value) { DictName = Value; }
    void SetRootName(std::string Value) { RootName = Value; }
    void SetDetail(std::string Value) { Detail = Value; }
    void SetContainerType(ContainerKind Value) { ContainerType = Value; }
    void SetValueType(MDTypePtr Value) { ValueType = Value; }
    void SetTypeName(std::string Value) { TypeName = Value; }
    void SetBase(MDOTypePtr Value) { Base = Value; }
    void SetParent(MDOTypePtr Value) { Parent = Value; }
    void SetTypeUL(ULPtr Value) { TypeUL = Value; }
    void SetKey(const DataChunk& Value) { Key = Value; }
    void SetGlobalKey(const DataChunk& Value) { GlobalKey = Value; }
    void SetTag(Tag Value) { DictTag = Value; }
    void SetKeyFormat(KeyFormat Value) { KeyFormatCode = Value; }
    void SetLenFormat(LengthFormat Value) { LenFormatCode = Value; }
    void SetMinSize(UInt32 Value) { MinSize = Value; }
    void SetMaxSize(UInt32 Value) { MaxSize = Value; }
    void SetUse(PropertyUse Value) { Use = Value; }
    void SetDefault(const DataChunk& Value) { Default = Value; }
    void SetDValue(const DataChunk& Value) { DValue = Value; }
    void SetRefType(RefKind Value) { RefType = Value; }
    void SetRefFlag(bool Value) { RefNested = Value; }
    void SetRefTarget(MDOTypePtr Value) { RefTarget = Value; }
    void SetRefTargetName(std::string Value) { RefTargetName = Value; }
    void SetBaseline(bool Value) { Baseline = Value; }

    // The declared child of that name, or null.
    MDOTypePtr Child(const std::string& ChildName) const;
    // The first declared child, in name order, whose label or whose value
    // type's label matches (UL::Matches); null when none.
    MDOTypePtr ChildByUL(const ULPtr& ChildUL) const;

    // Lookups; nothing found gives null.
    // By name in the default symbol space, not searching others.
    static MDOTypePtr Find(const std::string& ClassName);
    // By name, possibly qualified "space::symbol" ("::symbol" for the
    // default space), which is then looked up in that one space only.
    static MDOTypePtr Find(const std::string& ClassName, SymbolSpacePtr Space, bool SearchAll = false);
    // Exact label first, then the version-free form of an SMPTE label.
    static MDOTypePtr Find(const UL& ClassUL);
    // Through the primer's tag table; a null primer means the dictionary
    // primer.
    static MDOTypePtr Find(Tag ItemTag, PrimerPtr UsePrimer);

    // The primer of every dictionary tag, built on first use.
    static PrimerPtr GetDictionaryPrimer();
    // Builds a new dictionary primer from ClassList and makes it current.
    static PrimerPtr BuildDictionaryPrimer();

    // Building class definitions from records.
    static MDOTypePtr DefineClass(ClassRecordPtr Record, SymbolSpacePtr Space, ClassRecordList* Unresolved,
                                  MDOTypePtr Parent);
    static MDOTypePtr DefineClass(ClassRecordPtr Record, SymbolSpacePtr Space, MDOTypePtr Parent);
    // Declares a child: enters it by name (an existing name stays) and
    // appends it to the ordered children.
    void AddChild(MDOTypePtr NewChild);
    void Derive(MDOTypePtr BaseEntry);
    static MDOTypePtr DeriveNew(MDOTypePtr BaseEntry, std::string NewName, std::string NewDetail);
    void ReDerive(MDOTypePtr BaseEntry);
    void Redefine(std::string NewDetail, std::string NewTypeName, UInt32 NewMinSize, UInt32 NewMaxSize);

    // This class is Other, or Other lies below it among its children.
    bool Contains(const MDOType* Other) const;

    // Type tests: this class or one of its bases is BaseEntry (identity).
    bool IsA(MDOTypePtr BaseEntry) const;
    // This class or one of its bases carries a label matching BaseUL.
    bool IsA(const UL& BaseUL) const;
    // A declared child carries a label matching ChildUL.
    bool HasChild(const UL& ChildUL) const;
    // Resolves the reference-target names of every class in ClassList.
    static void LinkReferenceTargets();

    // Registries (strong references).
    static MDOTypeList ClassList;
    static MDOTypeList TopLevelClasses;
    static std::map<UL, MDOTypePtr> ClassesByUL;
    static std::map<UL, MDOTypePtr> ClassesByVersionFreeUL;
    static MDOTypeMap ClassesByFullName;
    static PrimerPtr DictionaryPrimer;

protected:
    // Builds one class from its record (DefineClass).
    class Definer;

    ContainerKind ContainerType;
    std::string RootName;
    MDTypePtr ValueType;
    MDOTypeParent Base;
    StringList ChildOrder;
    MDOTypeList ChildList;
    MDOTypeParent Parent;
    ULPtr TypeUL;
    DataChunk Key;
    DataChunk GlobalKey;
    Tag DictTag;
    std::string DictName;
    std::string Detail;
    std::string TypeName;
    KeyFormat KeyFormatCode;
    LengthFormat LenFormatCode;
    UInt32 MinSize;
    UInt32 MaxSize;
    PropertyUse Use;
    DataChunk Default;
    DataChunk DValue;
    RefKind RefType;
    bool RefNested;
    MDOTypeParent RefTarget;
    std::string RefTargetName;
    bool Baseline;
};

} // namespace vevido

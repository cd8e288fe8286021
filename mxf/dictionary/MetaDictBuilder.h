// Building a metadictionary: the classes, properties and types that a list
// of header-metadata sets uses, described as ClassDefinition,
// PropertyDefinition and TypeDefinition sets below one MetaDictionary (or,
// with OptionExtensionScheme, one ExtensionScheme) set.
//
// Governed by LibraryOptions (mxf/file/LibraryOptions.h): OptionMetadict
// describes what is not baseline, OptionFullMetadict everything used, and
// OptionExtensionScheme chooses the extension-scheme form.
#pragma once

#include <map>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/Primer.h"

namespace vevido {

// The TypeDefinition kind a type needs.
enum TypeDefKind : Int32 {
    TypeDefInteger = 0,
    TypeDefCharacter = 1,
    TypeDefRename = 2,
    TypeDefVariableArray = 3,
    TypeDefFixedArray = 5,
    TypeDefString = 6,
    TypeDefRecord = 7,
    TypeDefEnumeration = 9,
    TypeDefExtendibleEnumeration = 10,
    TypeDefStrongObjectReference = 11,
    TypeDefWeakObjectReference = 12,
    TypeDefUnsupported = 15
};

// The classes of the metadictionary's own vocabulary, one per bit of
// NeededMetaClasses (25 entries).
extern const UL* const MetaClassTable[25];

// Which entries of MetaClassTable the current build uses. Zero between
// builds; builds are not reentrant.
extern UInt32 NeededMetaClasses;

// The bookkeeping of one build. The maps are ordered by label bytes, so the
// definitions of one kind are made in label order.
struct MetaDictInfo : public RefCount<MetaDictInfo> {
    MetaDictInfo(MDObjectList* SetList, PrimerPtr UsePrimer);

    MDObjectList* Objects;
    std::map<UL, MDObjectPtr> UsedClasses;
    std::map<UL, MDObjectPtr> UsedProperties;
    std::map<UL, MDTypePtr> UsedTypes;
    MDObjectPtr MetaDict;
    std::map<UL, MDObjectPtr> ClassDefs;
    PrimerPtr Primer;

    // The set that owns each declared property object made here: those
    // objects are not added to the sets they describe.
    std::map<MDObject*, MDObjectPtr> DeclaredOwners;

    void CollectMetadictItems();
    void CollectObject(MDObject* Object);
    void AddObjectClass(MDObject* Set);
    void AddClassChain(MDOType* Class);
    void AddObjectProperty(MDObject* Property);
    void AddDeclaredProperty(MDOType* ChildDef, MDObjectPtr Owner);
    void AddType(MDType* Type);

    bool BuildClassDefinitions();
    bool BuildPropertyDefinitions();
    void AddPropertyToClass(MDObjectPtr Property);
    void BuildPropertyDefinition(MDObjectPtr Property, MDObjectPtr Batch);
    void MakePropertyDefinition(MDObjectPtr Batch, const std::string& Name, const std::string& Description,
                                const UL& PropertyUL, const UL& TypeUL, UInt16 LocalTag, bool Unique);

    // The TypeDefinition sets (last step of a build).
    bool BuildTypeDefinitions();
};

// The TypeDefKind code of a type (reports the unsupported ones each call).
Int32 GetTypeDefKind(MDType* Type);

// The metadictionary describing the sets of the list: the root set with
// every definition linked below it by strong references, or null when
// there is nothing to describe or a step fails. Write it with
// MDObject::WriteLinkedObjects.
MDObjectPtr BuildMetadict(MDObjectList* Objects, PrimerPtr UsePrimer);

// Sets a label-valued property (identifications, property types, plain
// parent classes) to the 16 bytes of Label, adding it when missing.
void SetLabelValue(const MDObjectPtr& Set, const UL& Property, const UL& Label);

} // namespace vevido

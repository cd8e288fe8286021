// Deriving a class definition from a base class.
#include "mxf/objects/MDOType.h"

namespace vevido {

// Besides content, the base's key, global key and tag are copied, so until they are set again the
// derived class is keyed like its base; only its own name and already-given formats survive.
void MDOType::Derive(MDOTypePtr BaseEntry)
{
    Key = BaseEntry->Key;
    GlobalKey = BaseEntry->GlobalKey;
    DictTag = BaseEntry->DictTag;

    RootName = BaseEntry->RootName;
    ContainerType = BaseEntry->ContainerType;
    Detail = BaseEntry->Detail;
    ValueType = BaseEntry->ValueType;
    TypeName = BaseEntry->TypeName;

    // Formats still unspecified come from the base.
    if (KeyFormatCode == KEYFORMAT_UNSPECIFIED) KeyFormatCode = BaseEntry->KeyFormatCode;
    if (LenFormatCode == LENFORMAT_UNSPECIFIED) LenFormatCode = BaseEntry->LenFormatCode;

    MinSize = BaseEntry->MinSize;
    MaxSize = BaseEntry->MaxSize;

    // The key format decides between a set and a pack.
    if (ContainerType == SET && KeyFormatCode == KEYFORMAT_NONE) ContainerType = PACK;
    else if (ContainerType == PACK && KeyFormatCode != KEYFORMAT_NONE) ContainerType = SET;

    Use = BaseEntry->Use;
    Default = BaseEntry->Default;
    DValue = BaseEntry->DValue;
    RefType = BaseEntry->RefType;
    // Parent is taken from the base, replacing any parent this class had.
    Parent = BaseEntry->GetParent();
    Base = BaseEntry;

    // The base's children are shared, not copied.
    clear();
    for (const MDOTypePtr& Inherited : BaseEntry->ChildList) {
        AddChild(Inherited);
        // Each inherited child is also registered under this class's full name, "/" and the
        // child's name, pointing at the base's own child object.
        ClassesByFullName[RootName + DictName + "/" + Inherited->Name()] = Inherited;
    }

    RefTarget = BaseEntry->GetRefTarget();
    RefTargetName = BaseEntry->RefTargetName;
}

// The constructor registers the new class under root plus NewName first; since it passes the
// base's formats, Derive's unspecified-format fallback finds nothing to fill.
MDOTypePtr MDOType::DeriveNew(MDOTypePtr BaseEntry, std::string NewName, std::string NewDetail)
{
    MDOTypePtr Derived(new MDOType(BaseEntry->ContainerType, BaseEntry->RootName, NewName, NewDetail,
                                   BaseEntry->ValueType, BaseEntry->KeyFormatCode, BaseEntry->LenFormatCode,
                                   BaseEntry->MinSize, BaseEntry->MaxSize, BaseEntry->Use));
    Derived->Derive(BaseEntry);
    return Derived;
}

} // namespace vevido

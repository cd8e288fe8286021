// The named pointer types of metadata objects. Only MDObject needs to be
// complete where a raw object pointer is turned into one of these.
#pragma once

#include <cstddef>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/objects/Forward.h"

namespace vevido {

// Owning pointer to a metadata object; null stands for a missing object.
class MDObjectPtr : public SmartPtr<MDObject> {
public:
    MDObjectPtr() noexcept {}
    MDObjectPtr(std::nullptr_t) noexcept {}
    // Takes a reference to Object (defined with MDObject).
    MDObjectPtr(MDObject* Object);
    MDObjectPtr(const MDObjectPtr& Other) : SmartPtr<MDObject>(Other) {}
    // Also from an MDObjectParent: takes a counted reference to its target.
    MDObjectPtr(const SmartPtr<MDObject>& Other) : SmartPtr<MDObject>(Other) {}
    ~MDObjectPtr() override {}

    MDObjectPtr& operator=(const MDObjectPtr& Other)
    {
        SmartPtr<MDObject>::operator=(Other);
        return *this;
    }
    using SmartPtr<MDObject>::operator=;

    // The target's child by label (MDObject::Child(const UL&)) and by
    // position (MDObject::Child(int)). The pointer must not be null.
    MDObjectPtr operator[](const UL& ChildType) const;
    MDObjectPtr operator[](UInt32 Index) const;
};

// Non-owning back pointer to a metadata object (parent, link); reads as
// null once its target has died.
class MDObjectParent : public ParentPtr<MDObject> {
public:
    MDObjectParent() noexcept {}
    MDObjectParent(std::nullptr_t) noexcept {}
    MDObjectParent(const SmartPtr<MDObject>& Target) : ParentPtr<MDObject>(Target) {}
    MDObjectParent(const MDObjectParent& Other) : ParentPtr<MDObject>(Other) {}
    // Registers with Object without taking a reference.
    explicit MDObjectParent(MDObject* Object);
    ~MDObjectParent() override {}

    MDObjectParent& operator=(const MDObjectParent& Other)
    {
        ParentPtr<MDObject>::operator=(Other);
        return *this;
    }
    using ParentPtr<MDObject>::operator=;
};

} // namespace vevido

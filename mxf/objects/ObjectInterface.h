// The base of the typed wrappers that higher layers build over one metadata
// object (partitions, packages, tracks, components). The object points back
// at its wrapper, so code that only has the object can find the wrapper.
#pragma once

#include <string>

#include "core/Identifiers.h"
#include "core/Types.h"
#include "mxf/objects/Forward.h"
#include "mxf/objects/MDObjectPtr.h"

namespace vevido {

class ObjectInterface {
public:
    // The wrapped object; owning.
    MDObjectPtr Object;

    // Wraps BaseObject (not null) and points its OuterInterface here.
    explicit ObjectInterface(MDObjectPtr BaseObject);
    // Clears the object's OuterInterface when it still points here, so the
    // object never points at a destroyed wrapper.
    virtual ~ObjectInterface();

    ObjectInterface(const ObjectInterface&) = delete;
    ObjectInterface& operator=(const ObjectInterface&) = delete;

    // A deep copy of the wrapped object, without a wrapper (warned about);
    // null without an object.
    virtual MDObjectPtr MakeCopy();

    // Forwarded to the object; without one, the placeholder's name and key,
    // null, the default or nothing.
    std::string FullName() const;
    const std::string& Name() const;
    const ULPtr& GetUL() const;
    MDObjectPtr Child(const std::string& ChildName) const;
    MDObjectPtr Child(const UL& ChildType) const;
    MDObjectPtr AddChild(const UL& ChildType, bool Replace = true);
    UInt32 GetUInt(const UL& ChildType, UInt32 Default = 0) const;
    void SetUInt(const UL& ChildType, UInt32 Val);
    Int64 GetInt64(const UL& ChildType, Int64 Default = 0) const;
    Int64 GetInt64(const std::string& ChildName) const;
    UInt64 GetUInt64(const UL& ChildType) const;
    void SetUInt64(const UL& ChildType, UInt64 Val);
    // The child (added when missing) set from text.
    void SetString(const UL& ChildType, const std::string& Val);
    std::string GetString(const UL& ChildType, const std::string& Default) const;
    // The set the child's reference points at; null without the child.
    MDObjectParent GetChildLink(const UL& ChildType) const;
    // A new element of the batch or array child (added when missing), made
    // a reference to Target; false when none can be had.
    bool AddReference(const UL& ChildType, MDObjectPtr Target);
    // Gives the object the class of another key.
    void Retype(const UL& NewType);

    // One object of the class "Unknown", built by the first wrapper and kept
    // for the life of the process; names and keys fall back to it.
    static MDObject* Placeholder;
};

} // namespace vevido

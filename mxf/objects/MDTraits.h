// Value traits: how the values of a type are read from bytes, set from and
// given back as integers and text. Traits hold no state; one object serves
// any number of types and objects.
#pragma once

#include <string>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/objects/Forward.h"

namespace vevido {

// Every operation works on the value object handed over by the metadata
// object (MDObject::ValueObject). An operation a class does not support is
// reported on the error sink and leaves the value alone.
class MDTraits : public RefCount<MDTraits> {
public:
    ~MDTraits() override {}

    // True when the traits treat an array type's value as one whole value.
    virtual bool HandlesWholeArray() const;

    // The registry key and the name in messages, "vevido::MDTraits_...".
    virtual std::string Name() const = 0;

    virtual void SetInt(MDObject* Object, Int32 Val);
    virtual void SetInt64(MDObject* Object, Int64 Val);
    virtual void SetUInt(MDObject* Object, UInt32 Val);
    virtual void SetUInt64(MDObject* Object, UInt64 Val);
    virtual void SetString(MDObject* Object, std::string Val);
    virtual Int32 GetInt(MDObject* Object);
    virtual Int64 GetInt64(MDObject* Object);
    virtual UInt32 GetUInt(MDObject* Object);
    virtual UInt64 GetUInt64(MDObject* Object);
    // The default ignores the format and returns GetString(Object).
    virtual std::string GetString(MDObject* Object, OutputFormat Format);
    virtual std::string GetString(MDObject* Object);

    // Reads the value from Size bytes (times Count when Count is not 0) and
    // returns the bytes taken. The default copies the bytes, sized to the
    // value type's fixed size when it has one.
    virtual UInt64 ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32 Count = 0);

    // True when the traits copied Source's value into Dest themselves.
    virtual bool CopyValue(MDObject* Dest, MDObject* Source);

    // Enters Trait under Name; false (and reported) when the name is taken.
    static bool Add(std::string Name, MDTraitsPtr Trait);
    // The traits registered under Name, or null.
    static MDTraitsPtr Find(std::string Name);
};

// The traits of types that no traits mapping reaches: every operation has
// the default behaviour.
class MDTraits_DefaultTraits : public MDTraits {
public:
    std::string Name() const override;
};

} // namespace vevido

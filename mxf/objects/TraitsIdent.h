// Traits of identifiers (UUIDs, labels, UMIDs: arrays of bytes handled as
// one value with the text forms of the identifier classes) and of
// enumerations (values of a base type with names).
#pragma once

#include <string>

#include "mxf/objects/TraitsArray.h"

namespace vevido {

// A 16-byte UUID; its text may also give a label, stored end-swapped.
class MDTraits_UUID : public MDTraits_Raw {
public:
    bool HandlesWholeArray() const override;
    std::string Name() const override;
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object, OutputFormat Format) override;
    std::string GetString(MDObject* Object) override;
};

// A 16-byte label; its text may also be a dictionary name, or a GUID that is
// stored end-swapped.
class MDTraits_Label : public MDTraits_Raw {
public:
    bool HandlesWholeArray() const override;
    std::string Name() const override;
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object, OutputFormat Format) override;
    std::string GetString(MDObject* Object) override;
};

// A 32-byte UMID.
class MDTraits_UMID : public MDTraits_Raw {
public:
    bool HandlesWholeArray() const override;
    std::string Name() const override;
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object, OutputFormat Format) override;
    std::string GetString(MDObject* Object) override;
};

// Enumerations: integer access goes to the traits of the base type; text is
// the name of a named value (or a number the base type reads).
class MDTraits_BasicEnum : public MDTraits {
public:
    using MDTraits::GetString;
    std::string Name() const override;
    void SetInt(MDObject* Object, Int32 Val) override;
    void SetInt64(MDObject* Object, Int64 Val) override;
    void SetUInt(MDObject* Object, UInt32 Val) override;
    void SetUInt64(MDObject* Object, UInt64 Val) override;
    Int32 GetInt(MDObject* Object) override;
    Int64 GetInt64(MDObject* Object) override;
    UInt32 GetUInt(MDObject* Object) override;
    UInt64 GetUInt64(MDObject* Object) override;
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object) override;
};

} // namespace vevido

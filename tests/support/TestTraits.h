// Small traits for tests of the object model, standing in for the real value
// traits: enough to set and read values through MDObject.
#pragma once

#include <string>

#include "mxf/objects/MDTraits.h"

namespace vevido {
namespace test {

// A big-endian integer in the value's bytes. Setters size the value with
// MDObject::ResizeValue (the type's fixed size, else 4 bytes); getters read
// whatever width the value has (up to 8 bytes). Text is decimal.
class IntTraits : public MDTraits {
public:
    using MDTraits::GetString;
    std::string Name() const override { return "vevido::test::IntTraits"; }
    void SetInt(MDObject* Object, Int32 Val) override { SetInt64(Object, Val); }
    void SetInt64(MDObject* Object, Int64 Val) override;
    void SetUInt(MDObject* Object, UInt32 Val) override { SetInt64(Object, Int64(Val)); }
    void SetUInt64(MDObject* Object, UInt64 Val) override { SetInt64(Object, Int64(Val)); }
    void SetString(MDObject* Object, std::string Val) override;
    Int32 GetInt(MDObject* Object) override { return Int32(GetInt64(Object)); }
    Int64 GetInt64(MDObject* Object) override;
    UInt32 GetUInt(MDObject* Object) override { return UInt32(GetInt64(Object)); }
    UInt64 GetUInt64(MDObject* Object) override { return UInt64(GetInt64(Object)); }
    std::string GetString(MDObject* Object) override;
};

// A whole-array value (an identifier) shown as hex bytes; text sets the
// bytes it holds in pairs, the rest zero, keeping the value's size.
class WholeTraits : public MDTraits {
public:
    using MDTraits::GetString;
    bool HandlesWholeArray() const override { return true; }
    std::string Name() const override { return "vevido::test::WholeTraits"; }
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object) override;
};

// Registers both under their names once (later calls do nothing).
void RegisterTestTraits();

} // namespace test
} // namespace vevido

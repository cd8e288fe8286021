// Traits of integers (8 to 64 bits, signed and unsigned), single characters
// (ISO 7 in one byte, UTF-16 code units in two) and their text forms.
// Values are stored big-endian in the width of the traits.
#pragma once

#include <string>

#include "mxf/objects/MDTraits.h"

namespace vevido {

// Shared behaviour of the 8-, 16- and 32-bit integers: the wider setters
// pass the low 32 bits on to SetInt, the wider getters extend GetInt and
// GetUInt, and values are read from bytes signed.
class MDTraits_BasicInt : public MDTraits {
public:
    using MDTraits::GetString;

    void SetInt64(MDObject* Object, Int64 Val) override;
    void SetUInt(MDObject* Object, UInt32 Val) override;
    void SetUInt64(MDObject* Object, UInt64 Val) override;
    // Decimal text, or hexadecimal after a lower-case "0x".
    void SetString(MDObject* Object, std::string Val) override;
    Int64 GetInt64(MDObject* Object) override;
    UInt64 GetUInt64(MDObject* Object) override;
    // GetInt in decimal.
    std::string GetString(MDObject* Object) override;
    UInt64 ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32 Count = 0) override;
};

class MDTraits_Int8 : public MDTraits_BasicInt {
public:
    std::string Name() const override;
    void SetInt(MDObject* Object, Int32 Val) override;
    Int32 GetInt(MDObject* Object) override;
    UInt32 GetUInt(MDObject* Object) override;
};

class MDTraits_UInt8 : public MDTraits_Int8 {
public:
    using MDTraits_Int8::GetString;
    std::string Name() const override;
    // Two lower-case hexadecimal digits, no prefix.
    std::string GetString(MDObject* Object) override;
    UInt64 ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32 Count = 0) override;
};

// One ISO 7-bit character.
class MDTraits_ISO7 : public MDTraits_UInt8 {
public:
    using MDTraits_UInt8::GetString;
    std::string Name() const override;
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object) override;
};

class MDTraits_Int16 : public MDTraits_BasicInt {
public:
    std::string Name() const override;
    void SetInt(MDObject* Object, Int32 Val) override;
    Int32 GetInt(MDObject* Object) override;
    UInt32 GetUInt(MDObject* Object) override;
};

class MDTraits_UInt16 : public MDTraits_Int16 {
public:
    using MDTraits_Int16::GetString;
    std::string Name() const override;
    std::string GetString(MDObject* Object) override;
    UInt64 ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32 Count = 0) override;
};

// One UTF-16 code unit, shown and set as UTF-8.
class MDTraits_UTF16 : public MDTraits_UInt16 {
public:
    using MDTraits_UInt16::GetString;
    std::string Name() const override;
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object) override;
};

class MDTraits_Int32 : public MDTraits_BasicInt {
public:
    std::string Name() const override;
    void SetInt(MDObject* Object, Int32 Val) override;
    Int32 GetInt(MDObject* Object) override;
    UInt32 GetUInt(MDObject* Object) override;
};

class MDTraits_UInt32 : public MDTraits_Int32 {
public:
    using MDTraits_Int32::GetString;
    std::string Name() const override;
    std::string GetString(MDObject* Object) override;
    UInt64 ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32 Count = 0) override;
};

// 64-bit integers; read from bytes by the default raw copy.
class MDTraits_Int64 : public MDTraits {
public:
    using MDTraits::GetString;
    std::string Name() const override;
    void SetInt(MDObject* Object, Int32 Val) override;
    void SetInt64(MDObject* Object, Int64 Val) override;
    void SetUInt(MDObject* Object, UInt32 Val) override;
    void SetUInt64(MDObject* Object, UInt64 Val) override;
    // Signed decimal text only.
    void SetString(MDObject* Object, std::string Val) override;
    Int32 GetInt(MDObject* Object) override;
    Int64 GetInt64(MDObject* Object) override;
    UInt32 GetUInt(MDObject* Object) override;
    UInt64 GetUInt64(MDObject* Object) override;
    std::string GetString(MDObject* Object) override;
};

class MDTraits_UInt64 : public MDTraits_Int64 {
public:
    using MDTraits_Int64::GetString;
    std::string Name() const override;
    std::string GetString(MDObject* Object) override;
    UInt64 ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32 Count = 0) override;
};

namespace TraitsText {

// UTF-8 of one 16-bit unit (surrogates alone in three bytes); empty for 0.
std::string UnitToUTF8(UInt16 Unit);

// Appends one unit of a UTF-16 string as UTF-8. A high surrogate waits in
// Pending for the unit after it, which is then taken as its low surrogate
// whatever its value.
void AppendUTF16Unit(std::string& Text, UInt16 Unit, UInt32& Pending);

} // namespace TraitsText

} // namespace vevido

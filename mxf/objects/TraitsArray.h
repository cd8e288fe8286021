// Traits of arrays and batches (lists of element objects), of strings held
// as arrays of characters, and of raw byte values.
#pragma once

#include <string>

#include "mxf/objects/MDTraits.h"

namespace vevido {

// Arrays and batches in general: the elements are the object's children,
// each with traits of its own.
class MDTraits_BasicArray : public MDTraits {
public:
    using MDTraits::GetString;
    std::string Name() const override;

    // Every element is given the value.
    void SetInt(MDObject* Object, Int32 Val) override;
    void SetInt64(MDObject* Object, Int64 Val) override;
    void SetUInt(MDObject* Object, UInt32 Val) override;
    void SetUInt64(MDObject* Object, UInt64 Val) override;
    // The value of the first element; 0 without elements.
    Int32 GetInt(MDObject* Object) override;
    Int64 GetInt64(MDObject* Object) override;
    UInt32 GetUInt(MDObject* Object) override;
    UInt64 GetUInt64(MDObject* Object) override;
    // Comma-separated pieces, one per element; the array grows as needed
    // and never shrinks here.
    void SetString(MDObject* Object, std::string Val) override;
    // The elements' texts joined by ", ".
    std::string GetString(MDObject* Object) override;
    // The elements, after the 8-byte count-and-size header for a batch.
    UInt64 ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32 Count = 0) override;

    // What the 8-byte header of a batch value leaves ReadValue to read:
    // Items items of Size bytes each after the header, the count clamped to
    // what the bytes hold (none of no bytes). Short: fewer than 8 bytes,
    // nothing is read.
    struct BatchHeader {
        bool Short = true;
        UInt32 Count = 0;     // the header's count
        UInt32 Size = 0;      // the header's item size
        UInt64 Requested = 0; // items asked for; 0 takes the header's count
        UInt64 Items = 0;
        UInt64 Bytes = 0; // after the header
    };
    // The header at Buffer, when Requested items are asked for.
    static BatchHeader ReadHeader(const UInt8* Buffer, UInt64 Size, UInt64 Requested);
    // Reports what ReadValue reports of that header for Object.
    static void ReportHeader(MDObject* Object, const BatchHeader& Header);
};

// A string of 8-bit characters, one per element.
class MDTraits_BasicStringArray : public MDTraits_BasicArray {
public:
    using MDTraits_BasicArray::GetString;
    std::string Name() const override;
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object) override;
};

// A UTF-16 string, one code unit per element, shown and set as UTF-8.
class MDTraits_UTF16String : public MDTraits_BasicStringArray {
public:
    using MDTraits_BasicStringArray::GetString;
    std::string Name() const override;
    // The text up to its first zero byte.
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object) override;
};

// UTF-16 strings each ended by a zero unit in one array. It cannot be set
// from text (SetStringArray sets such values).
class MDTraits_StringArray : public MDTraits_UTF16String {
public:
    using MDTraits_UTF16String::GetString;
    std::string Name() const override;
    void SetString(MDObject* Object, std::string Val) override;
    // Each string in double quotes, joined by ", ".
    std::string GetString(MDObject* Object) override;
};

// Arrays of small integers shown and set as hexadecimal numbers.
class MDTraits_RawArray : public MDTraits_BasicArray {
public:
    using MDTraits_BasicArray::GetString;
    std::string Name() const override;
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object) override;
};

// A value as plain bytes: hexadecimal text in and out, integers read
// big-endian from whatever bytes there are.
class MDTraits_Raw : public MDTraits {
public:
    using MDTraits::GetString;
    std::string Name() const override;
    // Hexadecimal text into the existing bytes; the size never changes.
    void SetString(MDObject* Object, std::string Val) override;
    Int32 GetInt(MDObject* Object) override;
    Int64 GetInt64(MDObject* Object) override;
    UInt32 GetUInt(MDObject* Object) override;
    UInt64 GetUInt64(MDObject* Object) override;
    std::string GetString(MDObject* Object) override;
};

} // namespace vevido

// Traits of compound values (records of named members, each a child object),
// and of the two compounds with text forms of their own: rationals and time
// stamps. Compounds have no integer behaviour.
#pragma once

#include <string>

#include "mxf/objects/MDTraits.h"

namespace vevido {

class MDTraits_BasicCompound : public MDTraits {
public:
    using MDTraits::GetString;
    std::string Name() const override;
    // Quoted values given to the members by position.
    void SetString(MDObject* Object, std::string Val) override;
    // Name="value" of each member, separated by blanks.
    std::string GetString(MDObject* Object) override;
    // The members in declared order, one after another.
    UInt64 ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32 Count = 0) override;
};

// "N/D"; set from "N/D", "N:D", "N,D" or "N" (denominator 1).
class MDTraits_Rational : public MDTraits_BasicCompound {
public:
    using MDTraits_BasicCompound::GetString;
    std::string Name() const override;
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object) override;
};

// "YYYY-MM-DD hh:mm:ss.mmm"; set from that text with a blank or a "T"
// between date and time.
class MDTraits_TimeStamp : public MDTraits_BasicCompound {
public:
    using MDTraits_BasicCompound::GetString;
    std::string Name() const override;
    void SetString(MDObject* Object, std::string Val) override;
    std::string GetString(MDObject* Object) override;
};

} // namespace vevido

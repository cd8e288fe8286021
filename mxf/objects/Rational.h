// A rational number: edit rates, sample rates and aspect ratios.
#pragma once

#include "core/Types.h"
#include "mxf/objects/MDObjectPtr.h"

namespace vevido {

// A plain value, copied by value. Object is null in every use; a copy
// shares it.
class Rational {
public:
    MDObjectPtr Object;
    Int32 Numerator;
    Int32 Denominator;

    Rational() : Object(), Numerator(0), Denominator(1) {}
    Rational(Int32 Num, Int32 Den) : Object(), Numerator(Num), Denominator(Den) {}
    Rational(const Rational& Other)
        : Object(Other.Object), Numerator(Other.Numerator), Denominator(Other.Denominator)
    {}

    Rational& operator=(const Rational& Other)
    {
        Object = Other.Object;
        Numerator = Other.Numerator;
        Denominator = Other.Denominator;
        return *this;
    }
};

} // namespace vevido

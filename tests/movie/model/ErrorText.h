// The message of the QelMxf exception a call throws, for tests.
#pragma once

#include <string>

#include "core/Exceptions.h"

template <class F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const QelMxf::BaseExc& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// The text of the exception a call throws, for tests that check the kind
// and the message in one assertion:
//
//   EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { In.getFrame(5, 1, 2); }), "Frame not in index");
//
// Exc is the kind expected (any QelMxf exception by default); an exception
// of another kind passes through and fails the test as GoogleTest reports
// it. A call that throws nothing gives "(nothing thrown)".
#pragma once

#include <string>

#include "core/Exceptions.h"

namespace vevido {
namespace test {

template<class Exc = QelMxf::BaseExc, class F>
std::string errorOf(F&& Call)
{
    try {
        Call();
    } catch (const Exc& E) {
        return E.what();
    }
    return "(nothing thrown)";
}

} // namespace test
} // namespace vevido

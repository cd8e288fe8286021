// The lines of captured sink text that a test compares: errors and
// warnings, without the object model's debug notes (they vary with its
// reading).
//
//   vevido::MessageCapture Messages;
//   ...
//   EXPECT_EQ(test::Errors(Messages.Text()), "vevido Warning: ...\n");
#pragma once

#include <cstddef>
#include <string>

namespace vevido {
namespace test {

// Only the error and warning lines of a capture.
inline std::string Errors(const std::string& Text)
{
    std::string Ret;
    std::size_t At = 0;
    while (At < Text.size()) {
        std::size_t End = Text.find('\n', At);
        End = End == std::string::npos ? Text.size() : End + 1;
        std::string Line = Text.substr(At, End - At);
        if (Line.compare(0, 14, "VEVIDO ERROR: ") == 0 || Line.compare(0, 16, "vevido Warning: ") == 0) Ret += Line;
        At = End;
    }
    return Ret;
}

} // namespace test
} // namespace vevido

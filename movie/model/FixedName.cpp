/*
 * Holds names as zeroed, NUL-terminated 256-byte fields and compares them with strcmp, so map keys
 * sort byte by byte.
 */
#include "movie/model/FixedName.h"

#include <cstring>

namespace QelFiles {

FixedName::FixedName()
{
    std::memset(chars_, 0, sizeof chars_);
}

FixedName::FixedName(const char* name)
{
    std::memset(chars_, 0, sizeof chars_);
    // A null name leaves the field all zeros: empty.
    if (name != nullptr)
        std::strncpy(chars_, name, MaxLength);
    chars_[MaxLength] = '\0';
}

bool FixedName::operator<(const FixedName& other) const
{
    return std::strcmp(chars_, other.chars_) < 0;
}

bool FixedName::operator==(const FixedName& other) const
{
    return std::strcmp(chars_, other.chars_) == 0;
}

} // namespace QelFiles

#ifndef VYR_MOVIE_MODEL_FIXEDNAME_H
#define VYR_MOVIE_MODEL_FIXEDNAME_H

#include <cstddef>

namespace QelFiles {

// Key of headers, channel lists and buffers: a 256-byte field holding at most
// 255 characters and a terminating NUL, so longer names are cut to their first
// 255 characters. Ordered as strcmp orders them (bytes compared unsigned).
class FixedName
{
public:
    static constexpr std::size_t Capacity = 256;
    static constexpr std::size_t MaxLength = Capacity - 1;

    FixedName();
    // A null pointer reads as the empty name.
    FixedName(const char* name);

    const char* text() const { return chars_; }
    bool empty() const { return chars_[0] == '\0'; }

    bool operator<(const FixedName& other) const;
    bool operator==(const FixedName& other) const;
    bool operator!=(const FixedName& other) const { return !(*this == other); }

private:
    char chars_[Capacity];
};

// True when a name given as a C string is missing or empty; tested before the
// name is cut.
inline bool isEmptyName(const char* name)
{
    return name == nullptr || name[0] == '\0';
}

} // namespace QelFiles

#endif

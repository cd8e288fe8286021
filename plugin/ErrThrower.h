// The exception that carries a host error code out of a guarded section.
#pragma once

#include <exception>

#include "platform/HostInterface.h"

namespace plugin {

class ErrThrower : public std::exception {
public:
    explicit ErrThrower(platform::HostError code = 0) noexcept : Code(code) {}
    ErrThrower(const ErrThrower&) noexcept = default;
    ErrThrower& operator=(const ErrThrower&) noexcept = default;

    // Takes a host call's result: a non-zero one leaves as a copy carrying it.
    ErrThrower& operator=(platform::HostError result)
    {
        Code = result;
        if (result != 0) throw ErrThrower(*this);
        return *this;
    }

    platform::HostError Error() const noexcept { return Code; }
    const char* what() const noexcept override { return "AE Error"; }

private:
    platform::HostError Code;
};

} // namespace plugin

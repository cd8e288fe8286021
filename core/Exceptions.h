// The exception family thrown by the stream registry and the layers above
// the MXF library.
#pragma once

#include <exception>
#include <string>

namespace QelMxf {

class BaseExc : public std::exception {
public:
    explicit BaseExc(const std::string& text) : std::exception(), Message(text) {}
    BaseExc(const BaseExc& other) : std::exception(other), Message(other.Message) {}
    ~BaseExc() noexcept override {}

    const char* what() const noexcept override { return Message.c_str(); }

private:
    std::string Message;
};

// The kinds that are thrown; BaseExc itself never is.
#define QELMXF_DEFINE_EXC(name)                                            \
    class name : public BaseExc {                                          \
    public:                                                                \
        explicit name(const std::string& text) : BaseExc(text) {}          \
    };

QELMXF_DEFINE_EXC(ArgExc)     // a value the operation refuses
QELMXF_DEFINE_EXC(LogicExc)   // a state the program's logic excludes
QELMXF_DEFINE_EXC(NullExc)    // a required pointer, object or handle is missing
QELMXF_DEFINE_EXC(IoExc)      // reading or writing a file or stream failed
QELMXF_DEFINE_EXC(InputExc)   // input file content missing, inconsistent or unsupported
QELMXF_DEFINE_EXC(TypeExc)    // a value or object of another type than needed
QELMXF_DEFINE_EXC(NoImplExc)  // the requested path is not implemented

#undef QELMXF_DEFINE_EXC

namespace detail {

// rethrowLed over the kinds, tried in turn.
template<class Kind, class... Others>
[[noreturn]] void rethrowLedAs(const std::string& lead)
{
    try {
        throw;
    } catch (const Kind& e) {
        throw Kind(lead + e.what());
    } catch (...) {
        if constexpr (sizeof...(Others) == 0)
            throw;
        else
            rethrowLedAs<Others...>(lead);
    }
}

} // namespace detail

// Throws the exception being handled again, of its own kind, its text led
// by lead ("Frame 3: " and the words it had); any other exception as it is.
// Only within a handler.
[[noreturn]] inline void rethrowLed(const std::string& lead)
{
    detail::rethrowLedAs<IoExc, InputExc, ArgExc, NullExc, LogicExc, TypeExc, NoImplExc>(lead);
}

} // namespace QelMxf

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

// Throws the exception being handled again, of its own kind, its text led
// by lead ("Frame 3: " and the words it had); any other exception as it is.
// Only within a handler.
[[noreturn]] inline void rethrowLed(const std::string& lead)
{
    try {
        throw;
    } catch (const IoExc& e) {
        throw IoExc(lead + e.what());
    } catch (const InputExc& e) {
        throw InputExc(lead + e.what());
    } catch (const ArgExc& e) {
        throw ArgExc(lead + e.what());
    } catch (const NullExc& e) {
        throw NullExc(lead + e.what());
    } catch (const LogicExc& e) {
        throw LogicExc(lead + e.what());
    } catch (const TypeExc& e) {
        throw TypeExc(lead + e.what());
    } catch (const NoImplExc& e) {
        throw NoImplExc(lead + e.what());
    }
}

} // namespace QelMxf

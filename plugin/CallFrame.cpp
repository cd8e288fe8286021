#include "plugin/CallFrame.h"

#include "core/Exceptions.h"
#include "core/Messages.h"

namespace plugin {

namespace {

// The host hears only the code: the refusal's own words go to the error
// sink, where the user can read them, printable whatever library said them.
void LogRefusal(const std::exception& e) noexcept
{
    try {
        vevido::Error("%s\n", vevido::PrintableText(e.what()).c_str());
    } catch (...) {}
}

} // namespace

HostError GuardedResult(const Fallbacks& fallbacks) noexcept
{
    try {
        throw;
    } catch (const ErrThrower& e) {
        // The host's own error: it knows its words.
        return (fallbacks.KeepsHostErrors && e.Error() != 0) ? e.Error() : fallbacks.Other;
    } catch (const QelMxf::IoExc& e) {
        LogRefusal(e);
        return fallbacks.Io != 0 ? fallbacks.Io : fallbacks.Other;
    } catch (const std::exception& e) {
        LogRefusal(e);
        return fallbacks.Other;
    } catch (...) {
        return fallbacks.Other;
    }
}

HostError BoundaryResult(HostError chosen) noexcept
{
    if (chosen != 0) return chosen;
    try {
        throw;
    } catch (HostLong code) {
        return code != 0 ? code : ResultFailed;
    } catch (const ErrThrower& e) {
        return e.Error() != 0 ? e.Error() : ResultFailed;
    } catch (...) {
        return ResultFailed;
    }
}

} // namespace plugin

#include "plugin/CallFrame.h"

#include "core/Exceptions.h"

namespace plugin {

HostError GuardedResult(const Fallbacks& fallbacks) noexcept
{
    try {
        throw;
    } catch (const ErrThrower& e) {
        return (fallbacks.KeepsHostErrors && e.Error() != 0) ? e.Error() : fallbacks.Other;
    } catch (const QelMxf::IoExc&) {
        return fallbacks.Io != 0 ? fallbacks.Io : fallbacks.Other;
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

// Import and export are not built yet: each callback answers through its
// frame as a failure would, with its fallback code.
#include "plugin/IOCallbacks.h"

#include "core/Exceptions.h"
#include "plugin/CallFrame.h"

namespace plugin {

namespace {

// Its signature matches the body that RunGuarded takes, so every guarded callback here passes it
// directly. It only throws, so what the host receives is whatever RunGuarded makes of a NoImplExc.
HostError NotBuilt(SuiteHandler&, ErrThrower&)
{
    throw QelMxf::NoImplExc("Importing and exporting movies is not built yet");
}

// Takes no arguments, because RunUnguarded calls its body without suites or an error thrower.
HostError NotBuiltUnguarded()
{
    throw QelMxf::NoImplExc("Importing and exporting movies is not built yet");
}

} // namespace

// Every parameter except basic is unnamed, since nothing is read before the throw.
HostError IO_InitInSpecFromFile(const platform::BasicData* basic, const char16_t*, platform::InSpecHandle)
{
    return RunGuarded(basic, GeneralFallbacks, NotBuilt);
}

HostError IO_DisposeInSpec(const platform::BasicData* basic, platform::InSpecHandle)
{
    // Disposal keeps its own fallback set even though nothing is built, so the host sees the code
    // it expects from a failed disposal.
    return RunGuarded(basic, DisposeFallbacks, NotBuilt);
}

HostError IO_FlattenOptions(const platform::BasicData* basic, platform::InSpecHandle, platform::MemHandle*)
{
    return RunGuarded(basic, GeneralFallbacks, NotBuilt);
}

HostError IO_InflateOptions(const platform::BasicData* basic, platform::InSpecHandle, platform::MemHandle)
{
    return RunGuarded(basic, GeneralFallbacks, NotBuilt);
}

// basic is unnamed as well, because RunUnguarded does not take it.
HostError IO_GetInSpecInfo(const platform::BasicData*, platform::InSpecHandle, platform::InfoRecord*)
{
    return RunUnguarded(NotBuiltUnguarded);
}

HostError IO_DrawSparseFrame(const platform::BasicData* basic, platform::InSpecHandle, const platform::DrawRequest*,
                             platform::World*)
{
    return RunGuarded(basic, GeneralFallbacks, NotBuilt);
}

HostError IO_GetSound(const platform::BasicData* basic, platform::InSpecHandle, std::int32_t, const void*,
                      const platform::Time*, const platform::Time*, std::uint32_t, std::uint32_t, void*)
{
    // The quality, format, times, sample range and buffer all go unread; only basic reaches the
    // frame.
    return RunGuarded(basic, GeneralFallbacks, NotBuilt);
}

HostError IO_Idle(const platform::BasicData*, void*, void*)
{
    // Idling has no suites to release, so it runs unguarded like the info and options callbacks.
    return RunUnguarded(NotBuiltUnguarded);
}

HostError IO_InitOutputSpec(const platform::BasicData* basic, platform::OutSpecHandle)
{
    return RunGuarded(basic, GeneralFallbacks, NotBuilt);
}

HostError IO_GetFlatOutputOptions(const platform::BasicData* basic, platform::OutSpecHandle, platform::MemHandle*)
{
    return RunGuarded(basic, GeneralFallbacks, NotBuilt);
}

HostError IO_DisposeOutputOptions(const platform::BasicData*, platform::MemHandle)
{
    // Unguarded, so the handle is neither freed nor touched.
    return RunUnguarded(NotBuiltUnguarded);
}

HostError IO_GetOutputInfo(const platform::BasicData* basic, platform::OutSpecHandle, platform::InfoRecord*)
{
    return RunGuarded(basic, GeneralFallbacks, NotBuilt);
}

HostError IO_OutputInfoChanged(const platform::BasicData*, platform::OutSpecHandle)
{
    return RunUnguarded(NotBuiltUnguarded);
}

HostError IO_StartAdding(const platform::BasicData* basic, platform::OutSpecHandle)
{
    // The adding sequence keeps separate sets: StartFallbacks here, AddFallbacks for each frame or
    // chunk, and EndFallbacks at the end.
    return RunGuarded(basic, StartFallbacks, NotBuilt);
}

HostError IO_AddFrame(const platform::BasicData* basic, platform::OutSpecHandle, std::int32_t, const void*,
                      const platform::World*)
{
    return RunGuarded(basic, AddFallbacks, NotBuilt);
}

HostError IO_AddSoundChunk(const platform::BasicData* basic, platform::OutSpecHandle, const platform::Time*,
                           std::uint32_t, const void*)
{
    // Shares AddFallbacks with IO_AddFrame, so both kinds of chunk fail with one code.
    return RunGuarded(basic, AddFallbacks, NotBuilt);
}

HostError IO_EndAdding(const platform::BasicData* basic, platform::OutSpecHandle)
{
    // The last step of adding uses EndFallbacks.
    return RunGuarded(basic, EndFallbacks, NotBuilt);
}

} // namespace plugin

// The import, export and options-dialog callbacks of the function table.
// Every one answers the host with a result code; none lets an exception
// reach the host. Import is ImportCallbacks.cpp, export ExportCallbacks.cpp,
// the options dialog OptionsDialog.cpp.
#pragma once

#include <cstdint>

#include "platform/HostInterface.h"

namespace plugin {

using platform::HostError;

// Import (slots 0, 2, 3, 4, 7, 8, 12, 29).
HostError IO_InitInSpecFromFile(const platform::BasicData* basic, const char16_t* path,
                                platform::InSpecHandle spec);
// Guarded with DisposeFallbacks rather than GeneralFallbacks, so a failure while disposing answers
// with that set's code.
HostError IO_DisposeInSpec(const platform::BasicData* basic, platform::InSpecHandle spec);
// In ImportCallbacks.cpp, flat gets a new handle holding a fresh record with its flag set to 1.
// Nothing is made when the spec has no options handle.
HostError IO_FlattenOptions(const platform::BasicData* basic, platform::InSpecHandle spec,
                            platform::MemHandle* flat);
// A null flat leaves the spec untouched. Otherwise the spec gets a new, freshly initialised
// options handle, and the flat copy's bytes are not loaded.
HostError IO_InflateOptions(const platform::BasicData* basic, platform::InSpecHandle spec,
                            platform::MemHandle flat);
// Runs unguarded, so basic is never passed on.
HostError IO_GetInSpecInfo(const platform::BasicData* basic, platform::InSpecHandle spec,
                           platform::InfoRecord* info);
// Draws the frame that frameAtTime finds for the request time. A world whose size differs from the
// file's is drawn into a temporary world and then copied, in high quality when Quality is 1.
HostError IO_DrawSparseFrame(const platform::BasicData* basic, platform::InSpecHandle spec,
                             const platform::DrawRequest* request, platform::World* world);
// The quality, the format and both times are ignored. startSample and sampleCount alone choose the
// samples, in the format the spec reports.
HostError IO_GetSound(const platform::BasicData* basic, platform::InSpecHandle spec, std::int32_t quality,
                      const void* format, const platform::Time* startTime, const platform::Time* duration,
                      std::uint32_t startSample, std::uint32_t sampleCount, void* samples);
// Runs unguarded and without suites; it closes files unused for more than IdleSeconds.
HostError IO_Idle(const platform::BasicData* basic, void* reservedA, void* reservedB);

// Export (slots 14, 15, 16, 18, 19, 21, 22, 23, 28).
HostError IO_InitOutputSpec(const platform::BasicData* basic, platform::OutSpecHandle spec);
HostError IO_GetFlatOutputOptions(const platform::BasicData* basic, platform::OutSpecHandle spec,
                                  platform::MemHandle* flat);
// Runs unguarded, as IO_OutputInfoChanged does, so a failure is answered by RunUnguarded rather
// than by a fallback set.
HostError IO_DisposeOutputOptions(const platform::BasicData* basic, platform::MemHandle options);
HostError IO_GetOutputInfo(const platform::BasicData* basic, platform::OutSpecHandle spec,
                           platform::InfoRecord* info);
HostError IO_OutputInfoChanged(const platform::BasicData* basic, platform::OutSpecHandle spec);
// Guarded with StartFallbacks, its own set for the first step of adding.
HostError IO_StartAdding(const platform::BasicData* basic, platform::OutSpecHandle spec);
// IO_AddFrame and IO_AddSoundChunk share AddFallbacks, so a failed frame and a failed sound chunk
// answer with the same code.
HostError IO_AddFrame(const platform::BasicData* basic, platform::OutSpecHandle spec, std::int32_t reservedA,
                      const void* reservedB, const platform::World* world);
HostError IO_AddSoundChunk(const platform::BasicData* basic, platform::OutSpecHandle spec,
                           const platform::Time* reserved, std::uint32_t sampleCount, const void* samples);
// Guarded with EndFallbacks, separate from the set used while adding.
HostError IO_EndAdding(const platform::BasicData* basic, platform::OutSpecHandle spec);

// Options dialog (slot 17).
HostError IO_UserOptionsDialog(const platform::BasicData* basic, platform::OutSpecHandle spec,
                               const void* reserved, std::uint8_t* changed);

} // namespace plugin

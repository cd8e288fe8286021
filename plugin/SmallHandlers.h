// The slots of the function table that hold no logic of their own.
#pragma once

#include "platform/HostInterface.h"

namespace plugin {

using platform::HostError;

// Returns 0.
HostError returnZero(const platform::BasicData* basic, ...);
// Leaves the request to the host: returns 9992.
HostError IO_UseDefault(const platform::BasicData* basic, ...);
// Writes the supported-depths mask 0xD8C0 (24, 32, 48, 64, 96 and 128 bits
// per pixel in the host's encoding).
HostError IO_GetDepths(const platform::BasicData* basic, platform::OutSpecHandle spec, std::int32_t* depths);
// Shows a message and returns 0.
HostError IO_SeqOptionsDlg(const platform::BasicData* basic, void* spec, std::uint8_t* changed);
// No auxiliary files.
HostError IO_NumAuxFiles(const platform::BasicData* basic, platform::InSpecHandle spec, std::int32_t* count);
// Every file offered is importable.
HostError IO_VerifyFileImportable(const platform::BasicData* basic, platform::FourCC signature,
                                  const char16_t* path, std::uint8_t* importable);
// Shows a message and returns 0.
HostError IO_UserAudioOptionsDialog(const platform::BasicData* basic, void* spec, std::uint8_t* changed);

constexpr std::int32_t SupportedDepths = 0xD8C0;

} // namespace plugin

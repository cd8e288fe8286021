/*
 * Fixed-answer handlers for slots of the host's function table: each returns 0, or 9992 to leave
 * the request to the host, after at most writing one value through an output pointer or showing
 * one message.
 */
#include "plugin/SmallHandlers.h"

#include "plugin/ResultCodes.h"

namespace plugin {

namespace {

// Shows nothing when the host gave no basic data or no Message callback.
void Show(const platform::BasicData* basic, std::int32_t code, const char* text)
{
    if (basic && basic->Message) basic->Message(code, text);
}

} // namespace

HostError returnZero(const platform::BasicData*, ...)
{
    return 0;
}

HostError IO_UseDefault(const platform::BasicData*, ...)
{
    return ResultUseDefault;
}

HostError IO_GetDepths(const platform::BasicData*, platform::OutSpecHandle, std::int32_t* depths)
{
    // A null output pointer is skipped; the call still succeeds.
    if (depths) *depths = SupportedDepths;
    return 0;
}

HostError IO_SeqOptionsDlg(const platform::BasicData* basic, void*, std::uint8_t*)
{
    Show(basic, 0, "IO: Here's my sequence options dialog!");
    return 0;
}

HostError IO_NumAuxFiles(const platform::BasicData*, platform::InSpecHandle, std::int32_t* count)
{
    if (count) *count = 0;
    return 0;
}

HostError IO_VerifyFileImportable(const platform::BasicData*, platform::FourCC, const char16_t*,
                                  std::uint8_t* importable)
{
    if (importable) *importable = 1;
    return 0;
}

HostError IO_UserAudioOptionsDialog(const platform::BasicData* basic, void*, std::uint8_t*)
{
    Show(basic, 1, "No audio options dialog to see here!");
    return 0;
}

} // namespace plugin

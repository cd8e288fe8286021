// A dialog script, as the harness host takes it from its command line.
// Each action read must read back the same from its own text form.
#include "platform/Dialog.h"

namespace {

bool Same(const platform::DialogAction& A, const platform::DialogAction& B)
{
    return A.What == B.What && A.Control == B.Control && A.Item == B.Item && A.Position == B.Position;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    platform::DialogScript Script;
    std::string Error;
    if (!platform::ParseDialogScript(std::string(reinterpret_cast<const char*>(Data), Size), Script, Error)) return 0;
    for (const platform::DialogAction& Action : Script) {
        platform::DialogScript Again;
        if (!platform::ParseDialogScript(platform::DialogActionText(Action), Again, Error) || Again.size() != 1 ||
            !Same(Again.front(), Action))
            __builtin_trap();
    }
    return 0;
}

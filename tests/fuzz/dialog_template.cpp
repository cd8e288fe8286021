// A dialog template as the dialogs read it from a module's resources.
#include "platform/DialogTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    platform::DialogTemplate Dialog;
    std::string Error;
    platform::ParseDialogTemplate(Data, Size, Dialog, Error);
    return 0;
}

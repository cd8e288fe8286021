// One KLV value read with the compiled-in dictionary: the first 16 bytes
// are the key, the rest the value of an object of that key's class. The
// object is then written, copied, and each child's text set back into the
// copy.
#include "FuzzSupport.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"

using namespace vevido;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 16) return 0;
    PrimerPtr Tags = MDOType::GetDictionaryPrimer();
    MDObjectPtr Object(new MDObject(UL(Data)));
    Object->ReadValue(Data + 16, Size - 16, Tags);
    Object->WriteObject(Tags);
    MDObjectPtr Copy = Object->MakeCopy();
    for (const MDObjectULPair& Child : *Object) {
        if (!Child.second || !Child.second->GetUL()) continue;
        std::string Text = Child.second->GetString();
        if (Copy) Copy->SetString(*Child.second->GetUL(), Text);
    }
    return 0;
}

// An MXF file being read or written. Metadata objects keep a back pointer to
// the file they were read from; its name appears in their location texts.
#pragma once

#include <string>

#include "core/SmartPtr.h"
#include "mxf/objects/Forward.h"

namespace vevido {

class MXFFile : public RefCount<MXFFile> {
public:
    // The path given when the file was opened, or "Memory File",
    // "Existing Open File" or "New Open Handle" for files not opened by path.
    std::string Name;
};

} // namespace vevido

// Small helpers shared by the wrapper sources; not part of the interface.
#pragma once

#include "core/DataChunk.h"
#include "core/Identifiers.h"
#include "mxf/objects/MDObject.h"

namespace vevido {
namespace MetadataSupport {

// The set that Obj's child of that label refers to; null when Obj, the
// child or its link is missing.
inline MDObjectPtr LinkOf(const MDObjectPtr& Obj, const UL& ChildType)
{
    if (!Obj) return MDObjectPtr();
    return MDObjectPtr(Obj->GetChildLink(ChildType));
}

// Finds or adds the child and reads the bytes into it, marking it modified
// (reading from bytes alone clears the flag).
inline void SetBytes(const MDObjectPtr& Obj, const UL& ChildType, const UInt8* Bytes, UInt64 Size)
{
    if (!Obj) return;
    Obj->SetValue(ChildType, DataChunk(Size, Bytes));
}

} // namespace MetadataSupport
} // namespace vevido

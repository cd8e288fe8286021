// Named labels and the process-wide label registry, through which labels
// print as their dictionary names.
#pragma once

#include <string>

#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"

namespace vevido {

class Label;
typedef SmartPtr<Label> LabelPtr;

class Label : public RefCount<Label> {
public:
    // A null mask gives a zero mask and no mask.
    Label(const std::string& Name, const std::string& Detail, const UInt8* LabelBytes, const UInt8* Mask);

    // Enters a new label: with a mask into the masked registry (true);
    // without one into the exact registry, false when those 16 bytes are
    // already there (the old label stays). Value must hold a label.
    static bool Insert(const std::string& Name, const std::string& Detail, const ULPtr& Value,
                       const UInt8* Mask = nullptr);

    // The exact label, else the fitting masked label with the fewest mask
    // bits (the last of equal ones), else null.
    static LabelPtr Find(const UInt8* LabelBytes);
    static LabelPtr Find(const UL& Value);
    static LabelPtr Find(const ULPtr& Value);

    std::string GetName() const { return Name; }
    std::string GetDetail() const { return Detail; }
    const UL& GetValue() const { return Value; }
    const UInt8* GetMask() const { return Mask; }
    bool HasMask() const { return MaskSet; }

private:
    UL Value;
    UInt8 Mask[16];
    bool MaskSet;
    std::string Name;
    std::string Detail;
};

} // namespace vevido

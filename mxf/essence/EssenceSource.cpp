/*
 * Default behaviour shared by essence sources: on destruction the held references are dropped, the
 * index manager and key are stored as given, and the picture, sound, data and compound tests each
 * compare the one GC essence type byte to fixed values, two values for each kind and one for
 * compound.
 */
#include "mxf/essence/EssenceSource.h"

#include "mxf/essence/BodyStream.h"

namespace vevido {

EssenceSource::~EssenceSource()
{
    Stream = nullptr;
    Descriptor = nullptr;
    SpecifiedKey = nullptr;
    IndexMan = nullptr;
}

bool EssenceSource::SetEditRate(Rational EditRate)
{
    // No rate is ever set: this only reports whether the asked-for rate equals the source's
    // current one in both numerator and denominator.
    Rational Current = GetEditRate();
    return EditRate.Numerator == Current.Numerator && EditRate.Denominator == Current.Denominator;
}

void EssenceSource::SetIndexManager(IndexManagerPtr Manager, Int32 StreamID)
{
    IndexMan = Manager;
    IndexStreamID = StreamID;
}

void EssenceSource::SetKey(DataChunkPtr Key, bool NonGCKey)
{
    SpecifiedKey = Key;
    NonGC = NonGCKey;
}

bool EssenceSource::IsPictureEssence()
{
    UInt8 Type = GetGCEssenceType();
    return Type == 0x05 || Type == 0x15;
}

bool EssenceSource::IsSoundEssence()
{
    UInt8 Type = GetGCEssenceType();
    return Type == 0x06 || Type == 0x16;
}

bool EssenceSource::IsDataEssence()
{
    UInt8 Type = GetGCEssenceType();
    return Type == 0x07 || Type == 0x17;
}

bool EssenceSource::IsCompoundEssence()
{
    return GetGCEssenceType() == 0x18;
}

} // namespace vevido

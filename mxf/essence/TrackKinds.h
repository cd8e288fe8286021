// Track kinds from data-definition labels, and from the words of a
// data-definition set's name and description.
#pragma once

#include <map>
#include <string>

#include "core/Identifiers.h"
#include "core/Types.h"

namespace vevido {

// Kind of a track. -1 not yet determined, 0 determined but unrecognised;
// 6 and 7 come only from the label texts and nothing acts on them.
typedef Int32 TrackType;
enum : Int32 {
    TrackTypeUndetermined = -1,
    TrackTypeUnknown = 0,
    TrackTypeTimecode = 1,
    TrackTypeMetadata = 2,
    TrackTypePicture = 3,
    TrackTypeSound = 4,
    TrackTypeDataEssence = 5
};

// Data-definition labels and their kinds; a lookup matches identical labels
// only (the version byte included). Filled on first use, never emptied.
extern std::map<UL, TrackType> TrackTypeTable;

void BuildTrackTypeTable();
// The kind of the identical label, -1 when absent.
TrackType LookupTrackType(const UL& DataDef);
// The kind the first recognised word of the text names; for a text ending
// in a letter without such a word, the label text it spells, else 0; -1
// when the text ends in something else.
TrackType TrackTypeFromText(const std::string& Text);
// Compares the hexadecimal digits of two texts, case-insensitively and
// skipping every other character: -1, 0 or 1.
int CompareHexDigits(const char* First, const char* Second);

} // namespace vevido

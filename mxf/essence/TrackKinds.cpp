// Track kinds: the label table, the word lookup and the hex-digit compare.
#include "mxf/essence/TrackKinds.h"

#include <cctype>
#include <cstring>

#include "core/LabelConstants.h"

namespace vevido {

// Filled only by BuildTrackTypeTable; LookupTrackType builds it before its first find, so code
// reading the map directly may find it empty.
std::map<UL, TrackType> TrackTypeTable;

namespace {

// Set after the last insert, so any later BuildTrackTypeTable call returns at once and the map is
// filled once.
bool TrackTypeTableBuilt = false;

struct WordKind {
    const char* Word;
    TrackType Kind;
};

// Each upper-cased word of the text is tried against every row; PICTURE and VIDEO both give 3
// (TrackTypePicture), and DESCRIPTIVE, METADATA and DM all give 2.
const WordKind TrackTypeWords[] = {
    {"TIMECODE", 1}, {"PICTURE", 3}, {"VIDEO", 3},    {"SOUND", 4}, {"AUDIO", 4},
    {"DATA", 5},     {"DESCRIPTIVE", 2}, {"METADATA", 2}, {"DM", 2},
};

// Matched through CompareHexDigits, so only the hexadecimal digits of a text count: braces,
// hyphens and letter case make no difference.
const WordKind TrackTypeLabelTexts[] = {
    {"{060e2b34-0401-0101-0103-020101000000}", 1}, {"{060e2b34-0401-0101-0103-020201000000}", 3},
    {"{060e2b34-0401-0101-0103-020202000000}", 4}, {"{060e2b34-0401-0101-0103-020303000000}", 5},
    {"{060e2b34-0401-0101-0103-020210000000}", 2}, {"{060e2b34-0401-0101-0103-020301000000}", 6},
    {"{060e2b34-0401-0101-0103-020302000000}", 7},
};

// The next hexadecimal digit at or after Text, lower-cased; 0 at the end.
char NextHexDigit(const char*& Text)
{
    // Text is left just past the digit returned, so each call yields the next one; at the
    // terminator it stays put and every further call returns 0.
    while (*Text) {
        unsigned char c = static_cast<unsigned char>(*Text++);
        if (std::isxdigit(c)) return static_cast<char>(std::tolower(c));
    }
    return 0;
}

} // namespace

void BuildTrackTypeTable()
{
    if (TrackTypeTableBuilt) return;
    // insert never replaces a key already there.
    TrackTypeTable.insert(std::make_pair(Labels::SMPTE12MTimecodeTrack, 1));
    TrackTypeTable.insert(std::make_pair(Labels::SMPTE12MTimecodeActiveUserBitsTrack, 1));
    TrackTypeTable.insert(std::make_pair(Labels::SMPTE309MTimecodeTrack, 1));
    TrackTypeTable.insert(std::make_pair(Labels::PictureEssenceTrack, 3));
    TrackTypeTable.insert(std::make_pair(Labels::SoundEssenceTrack, 4));
    TrackTypeTable.insert(std::make_pair(Labels::DataEssenceTrack, 5));
    TrackTypeTable.insert(std::make_pair(Labels::DescriptiveMetadataTrack, 2));
    TrackTypeTableBuilt = true;
}

TrackType LookupTrackType(const UL& DataDef)
{
    if (!TrackTypeTableBuilt) BuildTrackTypeTable();
    std::map<UL, TrackType>::const_iterator it = TrackTypeTable.find(DataDef);
    if (it == TrackTypeTable.end()) return -1;
    return it->second;
}

TrackType TrackTypeFromText(const std::string& Text)
{
    size_t Pos = 0;
    const size_t End = Text.size();
    // Trace: "sound track" gives the word SOUND, so 4; "x-7" gives X, which is unmatched, and then
    // only non-letters remain, so -1; "abc" gives ABC, which is unmatched, and falls through to
    // the label compare.
    while (Pos != End) {
        while (Pos != End && !std::isalpha(static_cast<unsigned char>(Text[Pos]))) ++Pos;
        if (Pos == End) return -1;

        std::string Word;
        while (Pos != End && std::isalpha(static_cast<unsigned char>(Text[Pos])))
            Word += static_cast<char>(std::toupper(static_cast<unsigned char>(Text[Pos++])));

        for (const WordKind& Row : TrackTypeWords)
            if (Word == Row.Word) return Row.Kind;
    }

    // Only an empty text or one ending in a letter gets here.
    for (const WordKind& Row : TrackTypeLabelTexts)
        if (CompareHexDigits(Text.c_str(), Row.Word) == 0) return Row.Kind;
    return 0;
}

int CompareHexDigits(const char* First, const char* Second)
{
    if (!First) First = "";
    if (!Second) Second = "";
    for (;;) {
        char a = NextHexDigit(First);
        char b = NextHexDigit(Second);
        // A digit run that is a prefix of the other compares less: "ab" against "ab1" reaches 0
        // against '1' and gives -1.
        if (!a && !b) return 0;
        if (!a) return -1;
        if (!b) return 1;
        // Lower-cased ASCII puts '0'-'9' before 'a'-'f', so digits compare by their value.
        if (a < b) return -1;
        if (a > b) return 1;
    }
}

} // namespace vevido

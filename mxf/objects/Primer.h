// Local-tag primers: the table of one partition that maps 2-byte local tags
// to the labels they stand for, read from and written as a Primer Pack, and
// extended with dynamic tags as objects are written.
#pragma once

#include <map>
#include <utility>

#include "core/DataChunk.h"
#include "core/Identifiers.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/objects/Forward.h"

namespace vevido {

// The primer is itself its tag-to-label map (ordered by tag); a reverse map
// finds the tag of a label. An entry is never replaced: a tag keeps the
// first label entered for it, a label its first tag.
class Primer : public RefCount<Primer>, public std::map<Tag, UL> {
public:
    Primer() : NextDynamic(0xffff) {}
    static PrimerPtr Create() { return PrimerPtr(new Primer); }

    // Inserts into both maps; the result is that of the tag-to-label map.
    std::pair<iterator, bool> insert(const value_type& Entry);

    // The tag to use for ItemUL (which must be given): TryTag when it stands
    // for exactly this label, else the label's recorded tag, else the
    // dictionary tag of its class, else a new dynamic tag (0xffff down to
    // 0x8000). 0 when the dynamic tags are used up.
    Tag Lookup(const ULPtr& ItemUL, Tag TryTag = 0);

    // Fills the primer from a Primer Pack value; returns the bytes it took
    // (8 + count x entry size), 0 when the header is unusable.
    UInt32 ReadValue(const UInt8* Buffer, UInt32 Size);

    // Appends the whole Primer Pack KLV to Buffer; returns the bytes added.
    UInt32 WritePrimer(DataChunkPtr& Buffer);

    // The next dynamic tag to try.
    Tag GetNextDynamic() const { return NextDynamic; }

private:
    std::map<UL, Tag> TagLookup;
    Tag NextDynamic;
};

} // namespace vevido

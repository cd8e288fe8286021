// Track wrappers: new tracks with their sequence, components, durations and
// the track kind.
#include <cstring>

#include "core/CheckedMath.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/essence/Metadata.h"
#include "mxf/essence/MetadataSupport.h"
#include "mxf/essence/TrackKinds.h"

namespace vevido {

using MetadataSupport::LinkOf;
using MetadataSupport::SetBytes;

namespace {

// Gives a new component the sequence's data definition value.
void CopyDataDefinition(const MDObjectPtr& Sequence, const MDObjectPtr& ComponentSet)
{
    // Copies the sequence's data definition into the component as bytes. A sequence without one
    // leaves the component without one.
    MDObjectPtr Def = Sequence->Child(Labels::ComponentDataDefinition);
    if (!Def) return;
    DataChunkPtr Bytes = Def->WriteValue();
    if (Bytes) ComponentSet->SetValue(Labels::ComponentDataDefinition, *Bytes);
}

} // namespace

// TrackType -1 marks the kind as not yet determined, so GetKind computes it on first use.
Track::Track(const UL& TrackKey) : ObjectInterface(MDObjectPtr(new MDObject(TrackKey))), TrackType(-1) {}

Track::Track(MDObjectPtr BaseObject) : ObjectInterface(BaseObject), TrackType(-1) {}

Track::~Track() {}

void Track::SetParent(Package* NewParent)
{
    Parent = NewParent;
}

// Scans the DataDefinitions references in order and returns the first whose
// DefinitionObjectIdentification is exactly the 16 bytes of the label. Unresolved references and
// identifications of another size are skipped.
MDObjectPtr FindDataDefinition(MDObjectPtr DictionarySet, ULPtr DataDef)
{
    if (!DictionarySet || !DataDef) return MDObjectPtr();
    MDObjectPtr Definitions = DictionarySet->Child(Labels::DataDefinitions);
    if (!Definitions) return MDObjectPtr();

    for (const MDObjectULPair& Entry : *Definitions) {
        MDObjectPtr Def(Entry.second->GetLink());
        if (!Def) continue;
        MDObjectPtr Ident = Def->Child(Labels::DefinitionObjectIdentification);
        if (!Ident) continue;
        DataChunkPtr Bytes = Ident->WriteValue();
        if (Bytes && Bytes->Size == 16 && std::memcmp(Bytes->Data, DataDef->GetValue(), 16) == 0) return Def;
    }
    return MDObjectPtr();
}

// Needs the package parent for the TrackID and, through that package, the Preface for the
// dictionary. For example, with LastTrackID 2 the track gets TrackID 3 and the package's counter
// becomes 3.
bool Track::InitTrack(ULPtr DataDef, const Rational& EditRate, const std::string& TrackName)
{
    if (!Parent) {
        Error("Parent not set before calling Track::InitTrack()\n");
        return false;
    }
    if (!Object) return false;

    // When the Preface's dictionary has a matching definition set, the sequence references it.
    // Otherwise the label's 16 bytes are stored directly, using a default UL when DataDef is null.
    MDObjectPtr DefSet;
    if (Parent->Parent && Parent->Parent->Object) {
        MDObjectPtr Dict = LinkOf(Parent->Parent->Object, Labels::Dictionaries);
        if (Dict && Dict->IsA(Labels::Dictionary)) DefSet = FindDataDefinition(Dict, DataDef);
    }

    if (!TrackName.empty()) SetString(Labels::TrackName, TrackName);
    Object->SetUInt(Labels::TrackNumber, 0);
    Object->SetInt64(Labels::Origin, 0);

    MDObjectPtr Rate = Object->AddChild(Labels::EditRate);
    if (Rate) {
        Rate->SetInt("Numerator", EditRate.Numerator);
        Rate->SetInt("Denominator", EditRate.Denominator);
    }

    Object->SetUInt(Labels::TrackID, ++Parent->LastTrackID);

    MDObjectPtr Sequence(new MDObject(Labels::Sequence));
    if (DefSet) {
        Sequence->MakeReference(Labels::ComponentDataDefinition, DefSet.GetPtr());
    } else {
        UL Def;
        if (DataDef) Def = *DataDef;
        SetBytes(Sequence, Labels::ComponentDataDefinition, Def.GetValue(), 16);
    }
    // The sequence starts with an unknown length, the same value UpdateDuration writes for a
    // negative duration.
    Sequence->SetDValue(Labels::ComponentLength);
    Sequence->AddChild(Labels::StructuralComponents);

    Object->MakeReference(Labels::TrackSegment, Sequence.GetPtr());
    return true;
}

// SourcePackageID, SourceTrackID and StartPosition get zero values until the clip is linked. The
// clip is referenced from the sequence, takes the sequence's data definition, and is kept alive by
// Components.
SourceClipPtr Track::AddSourceClip(Int64 Duration)
{
    SourceClipPtr Clip(new SourceClip(Labels::SourceClip));
    if (!Clip || !Clip->Object) return SourceClipPtr();
    MDObjectPtr ClipSet = Clip->Object;

    ClipSet->SetDValue(Labels::ComponentLength);
    UInt8 Zero[32] = {};
    SetBytes(ClipSet, Labels::SourcePackageID, Zero, 32);
    ClipSet->SetUInt(Labels::SourceTrackID, 0);
    MDObjectPtr Start = ClipSet->AddChild(Labels::StartPosition, false);
    if (Start) Start->SetInt64(0);

    MDObjectPtr Sequence = LinkOf(Object, Labels::TrackSegment);
    if (Sequence) {
        Sequence->AddReference(Labels::StructuralComponents, ClipSet.GetPtr());
        CopyDataDefinition(Sequence, ClipSet);
    }

    Components.push_back(SmartPtr<Component>(Clip.GetPtr()));
    Clip->SetParent(this);

    // A component of unknown length was just added, so the sequence's length is made unknown
    // again; a non-negative Duration then sets the clip's own length.
    if (Sequence) Sequence->SetDValue(Labels::ComponentLength);
    if (Duration >= 0) Clip->SetDuration(Duration);
    return Clip;
}

// Fills the timecode fields and wires the set into the sequence as AddSourceClip does, but does
// not add the wrapper to Components.
TimecodeComponentPtr Track::AddTimecodeComponent(UInt16 RoundedTimecodeBase, bool DropFrame, Int64 Start,
                                                 Int64 Duration)
{
    TimecodeComponentPtr Ret(new TimecodeComponent(Labels::TimecodeComponent));
    if (!Ret || !Ret->Object) return TimecodeComponentPtr();
    MDObjectPtr TCSet = Ret->Object;

    TCSet->SetUInt(Labels::RoundedTimecodeBase, RoundedTimecodeBase);
    TCSet->SetUInt(Labels::DropFrame, DropFrame ? 1 : 0);
    TCSet->SetInt64(Labels::StartTimecode, Start);
    TCSet->SetDValue(Labels::ComponentLength);

    MDObjectPtr Sequence = LinkOf(Object, Labels::TrackSegment);
    if (Sequence) {
        Sequence->AddReference(Labels::StructuralComponents, TCSet.GetPtr());
        CopyDataDefinition(Sequence, TCSet);
    }

    // Only the returned pointer holds this wrapper; the sequence holds the set.
    Ret->SetParent(this);

    if (Sequence) Sequence->SetDValue(Labels::ComponentLength);
    if (Duration >= 0) Ret->SetDuration(Duration);
    return Ret;
}

// Rounds the edit rate to the nearest integer for the base, and sets drop frame only for a
// denominator of exactly 1001. For example, 30000/1001 gives 29.97 + 0.5, so base 30 with drop
// frame, while 25/1 gives base 25 without. With no EditRate the base is 1, and an invalid rate
// gives base 0 after the error.
TimecodeComponentPtr Track::AddTimecodeComponent(Int64 Start, Int64 Duration)
{
    UInt16 Base = 1;
    bool Drop = false;

    MDObjectPtr Rate = Object ? Object->Child(std::string("EditRate")) : MDObjectPtr();
    if (Rate) {
        Int32 Numerator = Rate->GetInt("Numerator", 1);
        Int32 Denominator = Rate->GetInt("Denominator", 1);
        Drop = Rate->GetInt("Denominator", 0) == 1001;

        // A zero, negative or huge rate has no 16-bit base: converting it
        // would divide by zero or overflow.
        double Rounded = Denominator > 0 ? static_cast<double>(Numerator) / Denominator + 0.5 : 0.0;
        if (Numerator <= 0 || Denominator <= 0 || Rounded >= 65536.0) {
            Error("Invalid edit rate %d/%d for timecode track\n", Numerator, Denominator);
            Base = 0;
        } else {
            Base = static_cast<UInt16>(Rounded);
        }
    }

    return AddTimecodeComponent(Base, Drop, Start, Duration);
}

// Writes CalculateDuration's result into the sequence's length, or the unknown value for -1. For
// example, components of 100 and 250 give 350.
Int64 Track::UpdateDuration()
{
    MDObjectPtr Sequence = LinkOf(Object, Labels::TrackSegment);
    if (!Sequence) return -1;

    Int64 Duration = CalculateDuration();
    if (Duration < 0) Sequence->SetDValue(Labels::ComponentLength);
    else Sequence->SetInt64(Labels::ComponentLength, Duration);
    return Duration;
}

// Sums the component lengths in order. An empty batch gives 0 and a component without a length
// counts as 0, while an unresolved reference, an unknown length or an overflowing sum gives -1.
Int64 Track::CalculateDuration()
{
    MDObjectPtr Sequence = LinkOf(Object, Labels::TrackSegment);
    if (!Sequence) return -1;
    MDObjectPtr Structural = Sequence->Child(Labels::StructuralComponents);
    if (!Structural) return -1;

    Int64 Sum = 0;
    for (const MDObjectULPair& Entry : *Structural) {
        MDObjectPtr ComponentSet(Entry.second->GetLink());
        if (!ComponentSet) return -1;
        MDObjectPtr Length = ComponentSet->Child(Labels::ComponentLength);
        if (!Length) continue;
        // Lengths from a file that overflow give no duration either.
        if (Length->IsDValue() || !CheckedAdd(Sum, Sum, Length->GetInt64())) return -1;
    }
    return Sum;
}

// The sequence's data definition is either a reference to a definition set, whose identification
// is then used, or the label itself. With no definition at all, the cached kind is returned
// unchanged.
Int32 Track::GetKind()
{
    MDObjectPtr Segment = LinkOf(Object, Labels::TrackSegment);
    MDObjectPtr Def = Segment ? Segment->Child(Labels::ComponentDataDefinition) : MDObjectPtr();

    MDObjectPtr DefSet;
    if (Def && Def->GetLink()) {
        DefSet = MDObjectPtr(Def->GetLink());
        Def = DefSet->Child(Labels::DefinitionObjectIdentification);
    }
    if (!Def) return TrackType;

    // A kind once found stands while the definition is not changed.
    if (TrackType != -1 && !Def->IsModified()) return TrackType;

    DataChunkPtr Bytes = Def->WriteValue();
    // A label lookup replaces the cached kind. Only when that leaves -1 and a definition set was
    // found is the kind taken from its name and description text.
    if (Bytes && Bytes->Size == 16) TrackType = LookupTrackType(UL(Bytes->Data));

    if (TrackType == -1 && DefSet) {
        std::string Text = DefSet->GetString(Labels::DefinitionObjectName, std::string()) + " "
                           + DefSet->GetString(Labels::DefinitionObjectDescription, std::string());
        TrackType = TrackTypeFromText(Text);
    }
    return TrackType;
}

// As with PackagePtr's operator[], there is no null check, so the pointer must not be null.
MDObjectPtr TrackPtr::operator[](const UL& ChildType) const
{
    return GetPtr()->Child(ChildType);
}

MDObjectPtr TrackParent::operator[](const UL& ChildType) const
{
    return GetPtr()->Child(ChildType);
}

} // namespace vevido

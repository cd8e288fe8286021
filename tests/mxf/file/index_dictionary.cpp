/*
 * Builds the dictionary fixture for the index tests once per process. Build first registers the
 * basic value types with their traits, then layers interpretation, array, compound and batch types
 * on them. It then defines the IndexTableSegment set with its items and local tags, and rebuilds
 * the dictionary primer so that reads can resolve those tags. IndexDict keeps the result in a
 * function-local static, so Build runs only on the first call.
 */
#include "index_dictionary.h"

#include <string>

#include "core/DictLabels.h"
#include "mxf/objects/MDTraits.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/TraitsArray.h"
#include "mxf/objects/TraitsCompound.h"
#include "mxf/objects/TraitsIdent.h"
#include "mxf/objects/TraitsNumeric.h"
#include "tests/support/TestDictionary.h"

namespace vevido {
namespace test {

namespace {

// Registers Traits (once per process) and maps it to TypeName.
void Map(const std::string& TypeName, MDTraits* Traits)
{
    // Traits are looked up by name, so a name that is already registered is not added again. The
    // type mapping then refers to the registered traits.
    MDTraitsPtr Owned(Traits);
    if (!MDTraits::Find(Owned->Name())) MDTraits::Add(Owned->Name(), Owned);
    MDType::AddTraitsMapping(TypeName, Owned->Name());
}

IndexDictionary Build()
{
    // Value types, as the compiled-in dictionary has them.
    MDTypePtr Int8Type = Basic("Int8", 1, Copy(Labels::Int8));
    Map("Int8", new MDTraits_Int8);
    MDTypePtr UInt8Type = Basic("UInt8", 1, Copy(Labels::UInt8));
    Map("UInt8", new MDTraits_UInt8);
    MDTypePtr Int32Type = Basic("Int32", 4, Copy(Labels::Int32));
    Map("Int32", new MDTraits_Int32);
    MDTypePtr UInt32Type = Basic("UInt32", 4, Copy(Labels::UInt32));
    Map("UInt32", new MDTraits_UInt32);
    MDTypePtr Int64Type = Basic("Int64", 8, Copy(Labels::Int64));
    Map("Int64", new MDTraits_Int64);
    MDTypePtr UInt64Type = Basic("UInt64", 8, Copy(Labels::UInt64));
    Map("UInt64", new MDTraits_UInt64);

    // Position and LengthType reuse Int64's layout and get no traits mapping here.
    MDTypePtr PositionType = Interpretation("Position", Int64Type);
    MDTypePtr LengthType = Interpretation("LengthType", Int64Type);
    MDTypePtr UUIDType = Array("UUID", UInt8Type, 16);
    Map("UUID", new MDTraits_UUID);

    MDTypePtr RationalType = Compound("Rational", {{"Numerator", Int32Type}, {"Denominator", Int32Type}});
    Map("Rational", new MDTraits_Rational);

    // Each delta entry is 6 bytes: a 1-byte table index, a 1-byte slice and a 4-byte delta. Both
    // entry arrays are made with Batch, while the arrays nested inside an index entry use Array.
    MDTypePtr DeltaEntryType =
        Compound("DeltaEntryType", {{"PosTableIndex", Int8Type}, {"Slice", UInt8Type}, {"ElementDelta", UInt32Type}});
    Map("DeltaEntryType", new MDTraits_BasicCompound);
    MDTypePtr DeltaEntryArray = Batch("DeltaEntryArray", DeltaEntryType);
    Map("DeltaEntryArray", new MDTraits_BasicArray);

    MDTypePtr UInt32Array = Array("UInt32Array", UInt32Type);
    Map("UInt32Array", new MDTraits_BasicArray);
    MDTypePtr RationalArray = Array("RationalArray", RationalType);
    Map("RationalArray", new MDTraits_BasicArray);
    // Member order fixes the byte layout: 1+1+1+8 bytes, then 4 per slice offset and 8 per
    // rational. With one slice and no position table this gives the 15-byte entries the tests
    // expect.
    MDTypePtr IndexEntryType = Compound("IndexEntryType", {{"TemporalOffset", Int8Type},
                                                           {"AnchorOffset", Int8Type},
                                                           {"Flags", UInt8Type},
                                                           {"StreamOffset", UInt64Type},
                                                           {"SliceOffsetArray", UInt32Array},
                                                           {"PosTableArray", RationalArray}});
    Map("IndexEntryType", new MDTraits_BasicCompound);
    MDTypePtr IndexEntryArray = Batch("IndexEntryArray", IndexEntryType);
    Map("IndexEntryArray", new MDTraits_BasicArray);

    // The set and its properties with the dictionary's local tags.
    IndexDictionary Dict;
    Dict.Segment = Set("IndexTableSegment", Copy(Labels::IndexTableSegment));
    // Items are added in the set's member order. Their local tags are the ones the expected bytes
    // of the tests use.
    Item("InstanceUID", UUIDType, 0x3c0a, Dict.Segment, Copy(Labels::InstanceUID));
    Item("IndexEditRate", RationalType, 0x3f0b, Dict.Segment, Copy(Labels::IndexEditRate));
    Item("IndexStartPosition", PositionType, 0x3f0c, Dict.Segment, Copy(Labels::IndexStartPosition));
    Item("IndexDuration", LengthType, 0x3f0d, Dict.Segment, Copy(Labels::IndexDuration));
    Item("EditUnitByteCount", UInt32Type, 0x3f05, Dict.Segment, Copy(Labels::EditUnitByteCount));
    Item("IndexSID", UInt32Type, 0x3f06, Dict.Segment, Copy(Labels::IndexSID));
    Item("BodySID", UInt32Type, 0x3f07, Dict.Segment, Copy(Labels::BodySID));
    Item("SliceCount", UInt8Type, 0x3f08, Dict.Segment, Copy(Labels::SliceCount));
    Item("PosTableCount", UInt8Type, 0x3f0e, Dict.Segment, Copy(Labels::PosTableCount));
    Item("DeltaEntryArray", DeltaEntryArray, 0x3f09, Dict.Segment, Copy(Labels::DeltaEntryArray));
    Item("IndexEntryArray", IndexEntryArray, 0x3f0a, Dict.Segment, Copy(Labels::IndexEntryArray));
    // Rebuilt after every item exists, so the primer that ReadValue uses includes the new local
    // tags.
    MDOType::BuildDictionaryPrimer();
    return Dict;
}

} // namespace

const IndexDictionary& IndexDict()
{
    // The static runs Build on the first call only, and later calls return the same Segment.
    static const IndexDictionary Dict = Build();
    return Dict;
}

} // namespace test
} // namespace vevido

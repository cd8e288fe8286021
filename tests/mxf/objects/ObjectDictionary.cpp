/*
 * Builds the fixture dictionary of the object tests once and hands out the same instance
 * afterwards. The internal dictionary is loaded and the test traits registered before any type is
 * made, because the types below use both. The integer types take their traits through name
 * mappings, and the 16-byte Id gets its traits set directly. The classes form a set of tagged
 * items, a pack holding a nested pack, a set whose items are declared B before A, and an item
 * outside any set.
 */
#include "ObjectDictionary.h"

#include "mxf/objects/Bootstrap.h"
#include "tests/support/TestTraits.h"

namespace vevido {
namespace test {

namespace {

ObjectDictionary Build()
{
    if (!InternalDictionaryLoaded()) LoadInternalDictionary();
    RegisterTestTraits();
    MDTraitsPtr Int = MDTraits::Find("vevido::test::IntTraits");
    MDTraitsPtr Whole = MDTraits::Find("vevido::test::WholeTraits");
    MDTypePtr Byte = MDType::Find(std::string("Internal-UInt8"));

    ObjectDictionary D;
    D.U16 = Basic("ObjU16", 2);
    D.U32 = Basic("ObjU32", 4);
    D.U64 = Basic("ObjU64", 8);
    // Mapping by name rather than SetTraits also reaches interpretations made over these types.
    for (const MDTypePtr& T : {D.U16, D.U32, D.U64}) MDType::AddTraitsMapping(T->Name(), Int->Name());
    D.Var = Basic("ObjVar", 0);
    D.Id = Array("ObjId", Byte, 16);
    D.Id->SetTraits(Whole);
    D.StrongId = Interpretation("ObjStrongId", D.Id);
    D.StrongId->SetRefType(TYPEREFSTRONG);
    D.IntArray = Array("ObjIntArray", D.U16);
    D.FixedArray = Array("ObjFixedArray", D.U16, 3);
    D.IntBatch = Batch("ObjIntBatch", D.U16);
    D.RefBatch = Batch("ObjRefBatch", D.StrongId);
    D.Ratio = Compound("ObjRatio", {{"Numerator", D.U32}, {"Denominator", D.U32}});

    D.Set = test::Set("ObjSet");
    D.Count = Item("Count", D.U16, 0x7101, D.Set);
    D.Label = Item("Label", D.Id, 0x7102, D.Set);
    D.RatioItem = Item("Ratio", D.Ratio, 0x7103, D.Set);
    D.Values = Item("Values", D.IntArray, 0x7104, D.Set);
    D.Refs = Item("Refs", D.RefBatch, 0x7105, D.Set);
    D.Refs->SetRefType(TYPEREFSTRONG);
    D.Fixed = Item("Fixed", D.FixedArray, 0x7106, D.Set);
    D.Numbers = Item("Numbers", D.IntBatch, 0x7107, D.Set, nullptr, 2);
    D.Blob = Item("Blob", D.Var, 0x7108, D.Set);
    D.Big = Item("Big", D.U64, 0x7109, D.Set);

    D.Pack = test::Pack("ObjPack");
    D.PackA = Item("PackA", D.U16, 0, D.Pack);
    const UInt8 Seven[2] = {0x00, 0x07};
    // PackA's default value is the two bytes 00 07.
    D.PackA->SetDefault(DataChunk(2, Seven));
    D.PackB = Item("PackB", D.U32, 0, D.Pack);
    D.Inner = test::Pack("Inner", nullptr, LENFORMAT_NONE, D.Pack);
    Item("InnerC", D.U16, 0, D.Inner);

    D.Named = test::Set("ObjNamed");
    D.NamedB = Item("B", D.U16, 0x7201, D.Named);
    D.NamedA = Item("A", D.U16, 0x7202, D.Named);

    D.Lonely = Item("ObjLonely", D.U16, 0x7110);
    return D;
}

} // namespace

const ObjectDictionary& Dict()
{
    // A function-local static is built on the first call only, and C++11 makes that one-time
    // initialisation hold even when several threads call at once.
    static const ObjectDictionary D = Build();
    return D;
}

} // namespace test
} // namespace vevido

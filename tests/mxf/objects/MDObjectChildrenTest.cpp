// Children, values and the modified flag of metadata objects.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ObjectDictionary.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/file/MXFFile.h"
#include "mxf/objects/MDObject.h"
#include "tests/support/Bytes.h"

using namespace vevido;
using test::Dict;

namespace {

// Copies the object's raw value bytes into a vector so EXPECT_EQ can compare them against a byte
// list and print both sides when they differ.
std::vector<UInt8> Bytes(const MDObjectPtr& Object)
{
    return test::BytesOf(Object->Value);
}

// Walks the object as a sequence of (key, child) pairs in stored order. The names show both order
// and duplicates, which the removal checks need.
std::vector<std::string> ChildNames(const MDObjectPtr& Object)
{
    std::vector<std::string> Names;
    for (const MDObjectULPair& Entry : *Object) Names.push_back(Entry.second->Name());
    return Names;
}

// A fresh object of the dictionary's set class. The tests below rely on it starting with no
// children and no value of its own.
MDObjectPtr NewSet()
{
    return MDObjectPtr(new MDObject(Dict().Set));
}

} // namespace

TEST(MDObjectChildren, ChildByKeyIsVersionInsensitive)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Set = NewSet();
    // The child added by Count's key is the one every lookup form below must return. Lookups never
    // add a child, which is why the Label queries further down come back empty.
    MDObjectPtr Count = Set->AddChild(*D.Count->GetTypeUL());
    UInt8 Variant[16];
    // Copies the 16-byte Count key and changes only byte 7. Child() still returns the same child
    // for this copy, so that byte is not used in key matching.
    std::memcpy(Variant, D.Count->GetTypeUL()->GetValue(), 16);
    Variant[7] = 0x0b;
    EXPECT_EQ(Set->Child(UL(Variant)).GetPtr(), Count.GetPtr());
    // Name lookup is exact and case-sensitive: "Count" finds the child, while "count" on the next
    // lines does not.
    EXPECT_EQ(Set->Child(std::string("Count")).GetPtr(), Count.GetPtr());
    EXPECT_EQ(Set->Child(D.Count).GetPtr(), Count.GetPtr());
    // Count's value type also finds the child, so a child can be matched through its value type as
    // well as through its own class.
    EXPECT_EQ(Set->Child(D.U16).GetPtr(), Count.GetPtr());
    EXPECT_FALSE(Set->Child(std::string("count")));
    // No Label child was added, so both the Label key and the Label class give a null pointer.
    EXPECT_FALSE(Set->Child(*D.Label->GetTypeUL()));
    EXPECT_FALSE(Set->Child(D.Label));

    // Compound members have no key: they are found by their value type's.
    MDObjectPtr Ratio(new MDObject(D.RatioItem));
    // Fetches the Numerator member type from the compound Ratio type by name.
    MDTypePtr Numerator = (*D.Ratio)["Numerator"];
    EXPECT_EQ(Ratio->Child(*Numerator->GetTypeUL())->Name(), "Numerator");
    EXPECT_EQ(Ratio->Child(Numerator)->Name(), "Numerator");
}

TEST(MDObjectChildren, ChildByIndex)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Pack(new MDObject(D.Pack));
    // In a pack the index is a position among the members, so index 1 is the second member, PackB.
    EXPECT_EQ(Pack->Child(1)->Name(), "PackB");
    // Both the index one past the three members and a negative index give null rather than
    // wrapping round.
    EXPECT_FALSE(Pack->Child(3));
    EXPECT_FALSE(Pack->Child(-1));

    // A set: the index names a declared class, which may have no child.
    MDObjectPtr Set = NewSet();
    // Only Label is present. Index 1 names the Label class, while the class at index 0 has no
    // child in this set, so Child(0) is null.
    Set->AddChild(*D.Label->GetTypeUL());
    EXPECT_EQ(Set->Child(1)->Name(), "Label");
    EXPECT_FALSE(Set->Child(0));

    MDObjectPtr Fixed(new MDObject(D.Fixed));
    // Child(1) returns the stored element itself, so SetInt writes into the array, and the read
    // through operator[] on the next lines sees 5.
    Fixed->Child(1)->SetInt(5);
    EXPECT_EQ(Fixed->Child(1)->GetInt(), 5);
    EXPECT_EQ(Fixed[1u]->GetInt(), 5);
    EXPECT_FALSE(Fixed->Child(3));
    EXPECT_FALSE(Fixed->Child(-1));
    // An unsigned index far past the three elements gives null instead of landing back in range.
    EXPECT_FALSE(Fixed[0xffffffffu]);
}

TEST(MDObjectChildren, AddChildByKeyReusesOrAdds)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Set = NewSet();
    // The second SetUInt by the same key reuses the child made by the first, leaving one child
    // whose value is the last one written, 2.
    Set->SetUInt(*D.Count->GetTypeUL(), 1);
    Set->SetUInt(*D.Count->GetTypeUL(), 2);
    EXPECT_EQ(Set->size(), 1u);
    EXPECT_EQ(Set->GetUInt(*D.Count->GetTypeUL(), 0), 2u);

    // Passing false appends a new Label child even when one already exists. That makes three
    // children: Count and two Labels.
    MDObjectPtr First = Set->AddChild(*D.Label->GetTypeUL(), false);
    MDObjectPtr Second = Set->AddChild(*D.Label->GetTypeUL(), false);
    EXPECT_NE(First.GetPtr(), Second.GetPtr());
    EXPECT_EQ(Set->size(), 3u);
    // With the default argument, AddChild returns the first existing Label child instead of adding
    // another.
    EXPECT_EQ(Set->AddChild(*D.Label->GetTypeUL()).GetPtr(), First.GetPtr());

    // A declared child class is preferred; another key builds from the
    // whole dictionary.
    MDObjectPtr Declared = Set->AddChild(*D.Big->GetTypeUL());
    // Big is declared by the set's class, and the new child takes that declared class.
    EXPECT_EQ(Declared->GetType().GetPtr(), D.Big.GetPtr());
    MDObjectPtr Foreign = Set->AddChild(*D.PackB->GetTypeUL());
    EXPECT_EQ(Foreign->GetType().GetPtr(), D.PackB.GetPtr());
    // The child built from PackB's key gets the set as its parent and is appended last, stored
    // under PackB's key.
    EXPECT_EQ(Foreign->GetParent().GetPtr(), Set.GetPtr());
    EXPECT_EQ(Set->back().first, *D.PackB->GetTypeUL());
}

TEST(MDObjectChildren, AddChildByName)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Set = NewSet();
    // "Count" resolves through the set's declared child classes to the Count class.
    MDObjectPtr Count = Set->AddChild(std::string("Count"));
    ASSERT_TRUE(Count);
    EXPECT_EQ(Count->GetType().GetPtr(), D.Count.GetPtr());
    // Adding by the same name again returns the existing child.
    EXPECT_EQ(Set->AddChild(std::string("Count")).GetPtr(), Count.GetPtr());
    // A name of any space, not declared by the class.
    MDObjectPtr Lonely = Set->AddChild(std::string("ObjLonely"));
    ASSERT_TRUE(Lonely);
    EXPECT_EQ(Lonely->GetType().GetPtr(), D.Lonely.GetPtr());
    // An unknown name returns null and adds nothing. The size of 2 counts only Count and
    // ObjLonely.
    EXPECT_FALSE(Set->AddChild(std::string("NoSuchChild")));
    EXPECT_EQ(Set->size(), 2u);
}

TEST(MDObjectChildren, NextChildCyclesThroughDeclaredChildrenByName)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Named(new MDObject(D.Named));
    std::vector<std::string> Added;
    // Each call of AddChild() with no argument picks the next declared child by name. After the
    // last one it wraps to the first, giving A, B, A.
    for (int i = 0; i < 3; ++i) Added.push_back(Named->AddChild()->Name());
    EXPECT_EQ(Added, (std::vector<std::string>{"A", "B", "A"}));
}

TEST(MDObjectChildren, NextChildOfAnArrayIsANewElement)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Values(new MDObject(D.Values));
    // Clears the flag first, so the check on Values->GetModified() proves that AddChild() itself
    // set it.
    Values->ClearModified();
    MDObjectPtr Element = Values->AddChild();
    ASSERT_TRUE(Element);
    // The new element takes the array's element type, U16.
    EXPECT_EQ(Element->GetValueType().GetPtr(), D.U16.GetPtr());
    EXPECT_EQ(Values->size(), 1u);
    EXPECT_TRUE(Values->GetModified());
    EXPECT_EQ(Element->GetParent().GetPtr(), Values.GetPtr());

    // A batch of references grows the same way.
    MDObjectPtr Refs(new MDObject(D.Refs));
    MDObjectPtr Ref = Refs->AddChild();
    ASSERT_TRUE(Ref);
    EXPECT_EQ(Ref->GetValueType().GetPtr(), D.StrongId.GetPtr());
    // The reference kind of the new element comes from its StrongId value type.
    EXPECT_EQ(Ref->GetRefType(), TYPEREFSTRONG);

    // An array value built from its type (an element or member) grows by
    // elements of its own type.
    MDObjectPtr Bare(new MDObject(D.IntArray));
    MDObjectPtr BareElement = Bare->AddChild();
    ASSERT_TRUE(BareElement);
    EXPECT_EQ(BareElement->GetValueType().GetPtr(), D.U16.GetPtr());
}

TEST(MDObjectChildren, NextChildWithoutChildTypesIsReported)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Set = NewSet();
    MDObjectPtr Count = Set->AddChild(*D.Count->GetTypeUL());
    // The flag is cleared so the later check shows that a failed AddChild() leaves it untouched.
    Count->ClearModified();
    // Collects the error text emitted while it is alive. The message names the object by its full
    // name, ObjSet/Count.
    MessageCapture Capture;
    EXPECT_FALSE(Count->AddChild());
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Attempted to AddChild() to ObjSet/Count which has no child types "
                              "declared\n");
    EXPECT_FALSE(Count->GetModified());
    EXPECT_TRUE(Count->empty());
}

TEST(MDObjectChildren, RemoveChild)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Set = NewSet();
    // Passing false forces two separate Label children, with Count in between.
    Set->AddChild(*D.Label->GetTypeUL(), false);
    Set->AddChild(*D.Count->GetTypeUL(), false);
    Set->AddChild(*D.Label->GetTypeUL(), false);
    Set->ClearModified();

    // Removing by class drops both Label children, not just the first, and marks the set.
    Set->RemoveChild(D.Label);
    EXPECT_EQ(ChildNames(Set), (std::vector<std::string>{"Count"}));
    EXPECT_TRUE(Set->GetModified());

    // By key: the class of the key; a key without a class changes nothing.
    Set->ClearModified();
    // A freshly made key has no class, so nothing is removed and the flag stays clear.
    Set->RemoveChild(*test::NewUL());
    EXPECT_FALSE(Set->GetModified());
    // Removing by Count's key removes the Count child through its class, which empties the set.
    Set->RemoveChild(*D.Count->GetTypeUL());
    EXPECT_TRUE(Set->empty());

    // Inserting with replace removes the children of the same class first.
    MDObjectPtr A(new MDObject(D.Count));
    MDObjectPtr B(new MDObject(D.Count));
    Set->InsertChild(A, false);
    // With replace set to true, the earlier Count child A is removed before B goes in. The call
    // returns B, leaving B as the only child.
    EXPECT_EQ(Set->InsertChild(B, true).GetPtr(), B.GetPtr());
    EXPECT_EQ(Set->size(), 1u);
    EXPECT_EQ(Set->front().second.GetPtr(), B.GetPtr());
}

TEST(MDObjectChildren, FullNamesJoinTheParents)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Pack(new MDObject(D.Pack));
    MDObjectPtr Set = NewSet();
    // Attaching the set under the pack makes the pack its parent. FullName then joins the names
    // from the top down with '/'.
    Pack->AppendChild(Set);
    MDObjectPtr Count = Set->AddChild(*D.Count->GetTypeUL());
    EXPECT_EQ(Count->FullName(), "ObjPack/ObjSet/Count");
}

TEST(MDObjectValues, GettersAndSettersOfTheObject)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Count(new MDObject(D.Count));
    Count->SetInt(-2);
    // -2 in the 2-byte value is stored as ff fe, the high byte first.
    EXPECT_EQ(Bytes(Count), (std::vector<UInt8>{0xff, 0xfe}));
    EXPECT_EQ(Count->GetInt(), -2);
    EXPECT_EQ(Count->GetInt64(), -2);
    Count->SetUInt(0x1234);
    EXPECT_EQ(Count->GetUInt(), 0x1234u);
    EXPECT_EQ(Count->GetUInt64(), 0x1234u);
    Count->SetString("77");
    EXPECT_EQ(Count->GetString(), "77");
    MDObjectPtr Big(new MDObject(D.Big));
    Big->SetInt64(-5);
    // Big holds 8 bytes, so the full 64-bit pattern 0x0102030405060708 reads back unchanged.
    Big->SetUInt64(0x0102030405060708ull);
    EXPECT_EQ(Big->GetUInt64(), 0x0102030405060708ull);

    // A set holds no value: nothing is stored, the set is marked.
    MDObjectPtr Set = NewSet();
    Set->ClearModified();
    // SetInt on a set stores no bytes but still sets the flag. The getters on the set then return
    // 0 or the caller's fallback.
    Set->SetInt(5);
    EXPECT_TRUE(Set->GetModified());
    EXPECT_TRUE(Set->empty());
    EXPECT_EQ(Set->Value.Size, 0u);
    EXPECT_EQ(Set->GetInt(), 0);
    EXPECT_EQ(Set->GetString("fallback"), "fallback");
}

TEST(MDObjectValues, ChildValuesWithDefaults)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Set = NewSet();
    // No Count or Big child exists yet, so every getter returns the default passed in.
    EXPECT_EQ(Set->GetUInt(*D.Count->GetTypeUL(), 7), 7u);
    EXPECT_EQ(Set->GetInt(std::string("Count"), -7), -7);
    EXPECT_EQ(Set->GetInt64(*D.Big->GetTypeUL(), 9), 9);
    EXPECT_EQ(Set->GetUInt64(std::string("Big"), 9), 9u);
    EXPECT_EQ(Set->GetString(*D.Count->GetTypeUL(), "none"), "none");
    EXPECT_EQ(Set->GetString(std::string("Count"), "none"), "none");

    // The new Count child holds 0, and that 0 is returned instead of the default of 7.
    Set->AddChild(*D.Count->GetTypeUL());
    // Present with the value 0: the value, not the default.
    EXPECT_EQ(Set->GetUInt(*D.Count->GetTypeUL(), 7), 0u);
    EXPECT_EQ(Set->GetString(std::string("Count"), "none"), "0");

    // Setters by name and by key all reach the same Count or Big child. After seven setter calls
    // only two children exist.
    Set->SetInt(std::string("Count"), 300);
    EXPECT_EQ(Set->GetInt(*D.Count->GetTypeUL(), 0), 300);
    Set->SetUInt(std::string("Count"), 301);
    EXPECT_EQ(Set->GetUInt(std::string("Count"), 0), 301u);
    Set->SetInt(*D.Count->GetTypeUL(), -3);
    EXPECT_EQ(Set->GetInt(std::string("Count"), 0), -3);
    Set->SetInt64(*D.Big->GetTypeUL(), -4);
    EXPECT_EQ(Set->GetInt64(std::string("Big"), 0), -4);
    Set->SetUInt64(*D.Big->GetTypeUL(), 5);
    EXPECT_EQ(Set->GetUInt64(*D.Big->GetTypeUL(), 0), 5u);
    Set->SetString(*D.Count->GetTypeUL(), "12");
    EXPECT_EQ(Set->GetString(*D.Count->GetTypeUL(), ""), "12");
    EXPECT_EQ(Set->size(), 2u);
}

TEST(MDObjectValues, SettingAChildThatCannotBeHadIsReported)
{
    MDObjectPtr Set = NewSet();
    Set->ClearModified();
    MessageCapture Capture;
    // The set declares no NoSuchChild. Each setter emits one error line, so two setter calls give
    // the message twice.
    Set->SetInt(std::string("NoSuchChild"), 1);
    Set->SetUInt(std::string("NoSuchChild"), 1);
    const std::string Line = "VEVIDO ERROR: Unable to locate or add child NoSuchChild of MDObject ObjSet\n";
    EXPECT_EQ(Capture.Text(), Line + Line);
    EXPECT_TRUE(Set->empty());
    // The failed attempt to add has marked the set.
    EXPECT_TRUE(Set->GetModified());
}

TEST(MDObjectValues, SetValueFromAnObject)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Blob(new MDObject(D.Blob));
    const UInt8 Long[6] = {1, 2, 3, 4, 5, 6};
    const UInt8 Short[2] = {9, 8};
    // Blob has a variable length and starts with no bytes. This gives it six bytes.
    Blob->SetData(6, Long);

    // Same type, shorter source: exactly the source's bytes remain.
    MDObjectPtr Source(new MDObject(D.Blob));
    Source->SetData(2, Short);
    // The flag is cleared so the check after SetValue can show that a copy of the same type does
    // not set it.
    Blob->ClearModified();
    Blob->SetValue(Source);
    EXPECT_EQ(Bytes(Blob), (std::vector<UInt8>{9, 8}));
    EXPECT_FALSE(Blob->GetModified());

    // A longer source grows the value.
    Source->SetData(6, Long);
    Blob->SetValue(Source);
    EXPECT_EQ(Bytes(Blob), (std::vector<UInt8>{1, 2, 3, 4, 5, 6}));

    // A fixed-size type keeps its size; bytes the source lacks are zero.
    MDObjectPtr Big(new MDObject(D.Big));
    Big->SetUInt64(0xffffffffffffffffull);
    MDObjectPtr ShortBig(new MDObject(D.Big));
    ShortBig->SetData(3, Long);
    // Big stays 8 bytes long. The source's 3 bytes 1, 2, 3 overwrite the start, and the other five
    // bytes, which were all ff before, become zero.
    Big->SetValue(ShortBig);
    EXPECT_EQ(Bytes(Big), (std::vector<UInt8>{1, 2, 3, 0, 0, 0, 0, 0}));

    // Through an interpretation of the same type: still the bytes.
    MDTypePtr Alias = test::Interpretation("ObjBlobAlias", D.Var);
    MDObjectPtr Aliased(new MDObject(Alias));
    Aliased->SetData(2, Short);
    // SetValue returns the object it was called on.
    EXPECT_EQ(Blob->SetValue(Aliased).GetPtr(), Blob.GetPtr());
    EXPECT_EQ(Bytes(Blob), (std::vector<UInt8>{9, 8}));

    // Another type: through text, which marks the object.
    MDObjectPtr Count(new MDObject(D.Count));
    MDObjectPtr Wide(new MDObject(D.PackB));
    // 513 fits in Count's 2 bytes, so after the conversion through text Count reads back 513.
    Wide->SetInt(513);
    Count->ClearModified();
    Count->SetValue(Wide);
    EXPECT_EQ(Count->GetInt(), 513);
    EXPECT_TRUE(Count->GetModified());

    // Copying an object onto itself changes nothing.
    Blob->SetValue(Blob);
    EXPECT_EQ(Bytes(Blob), (std::vector<UInt8>{9, 8}));
}

TEST(MDObjectValues, RawValueOperations)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Big(new MDObject(D.Big));
    Big->ClearModified();
    // Big has a fixed 8 bytes, so the request for 3 is ignored, and ResizeValue returns the size
    // actually kept. Blob takes the 3 that was asked for.
    EXPECT_EQ(Big->ResizeValue(3), 8u);
    EXPECT_EQ(Big->Value.Size, 8u);
    MDObjectPtr Blob(new MDObject(D.Blob));
    Blob->ClearModified();
    EXPECT_EQ(Blob->ResizeValue(3), 3u);
    EXPECT_EQ(Blob->Value.Size, 3u);

    const UInt8 Data[4] = {4, 3, 2, 1};
    Blob->SetData(4, Data);
    EXPECT_EQ(Bytes(Blob), (std::vector<UInt8>{4, 3, 2, 1}));
    // From the value's own bytes.
    Blob->SetData(2, Blob->Value.Data + 2);
    EXPECT_EQ(Bytes(Blob), (std::vector<UInt8>{2, 1}));
    // A length of 0 with a null pointer empties the value.
    Blob->SetData(0, nullptr);
    EXPECT_EQ(Blob->Value.Size, 0u);
    // ResizeValue and SetData never touch the flag, on either object.
    EXPECT_FALSE(Blob->GetModified());
    EXPECT_FALSE(Big->GetModified());
}

TEST(MDObjectValues, DefaultsComeFromTheClass)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr A(new MDObject(D.PackA));
    A->SetInt(1);
    A->ClearModified();
    // PackA's class carries the default 7. SetDefault replaces the 1, returns true and sets the
    // flag.
    EXPECT_TRUE(A->SetDefault());
    EXPECT_EQ(A->GetInt(), 7);
    EXPECT_TRUE(A->GetModified());

    MDObjectPtr B(new MDObject(D.PackB));
    B->ClearModified();
    // PackB has no default, so SetDefault returns false and the flag stays clear.
    EXPECT_FALSE(B->SetDefault());
    EXPECT_FALSE(B->GetModified());
}

TEST(MDObjectValues, ResizeArrays)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Fixed(new MDObject(D.Fixed));
    // Fixed always keeps its 3 elements: asking for 5 or for 0 changes nothing.
    Fixed->Resize(5);
    EXPECT_EQ(Fixed->size(), 3u);
    Fixed->Resize(0);
    EXPECT_EQ(Fixed->size(), 3u);

    MDObjectPtr Values(new MDObject(D.Values));
    Values->Resize(4);
    EXPECT_EQ(Values->size(), 4u);
    MDObject* Kept = Values->front().second.GetPtr();
    // Shrinking from 4 to 2 keeps the front element, so elements go from the end.
    Values->Resize(2);
    EXPECT_EQ(Values->size(), 2u);
    EXPECT_EQ(Values->front().second.GetPtr(), Kept);
    Values->Resize(0);
    EXPECT_TRUE(Values->empty());
    // Growing again after emptying creates fresh elements, each of type U16.
    Values->Resize(2);
    EXPECT_EQ(Values->size(), 2u);
    for (const MDObjectULPair& Element : *Values) EXPECT_EQ(Element.second->GetValueType().GetPtr(), D.U16.GetPtr());

    // Without any value type nothing happens.
    MDObjectPtr Set = NewSet();
    Set->Resize(2);
    EXPECT_TRUE(Set->empty());
}

TEST(MDObjectQuestions, KindsFormatsAndReferences)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Set = NewSet();
    // The set's class reports these key and length formats, and reports BASIC even though a set
    // holds no value.
    EXPECT_EQ(Set->GetKeyFormat(), KEYFORMAT_2);
    EXPECT_EQ(Set->GetLenFormat(), LENFORMAT_2);
    EXPECT_EQ(Set->GetValueTypeClass(), BASIC);
    EXPECT_EQ(Set->GetRefType(), TYPEREFNONE);
    MDObjectPtr Ratio(new MDObject(D.RatioItem));
    EXPECT_EQ(Ratio->GetValueTypeClass(), COMPOUND);
    MDObjectPtr Refs(new MDObject(D.Refs));
    EXPECT_EQ(Refs->GetRefType(), TYPEREFSTRONG);
    // Refs reports a strong reference kind, yet its flag is false. It has no child link under
    // Count's key.
    EXPECT_FALSE(Refs->GetRefFlag());
    EXPECT_FALSE(Refs->GetChildLink(*D.Count->GetTypeUL()));

    // Own traits come first.
    MDObjectPtr Count(new MDObject(D.Count));
    // With no traits of its own, Count uses those of its U16 value type.
    EXPECT_EQ(Count->GetTraits().GetPtr(), D.U16->GetTraits().GetPtr());
    Count->SetTraits(MDType::DefaultTraits);
    EXPECT_EQ(Count->GetTraits().GetPtr(), MDType::DefaultTraits.GetPtr());
    // Setting null traits removes the object's own traits, so lookups fall back to the value
    // type's traits again.
    Count->SetTraits(nullptr);
    EXPECT_EQ(Count->GetTraits().GetPtr(), D.U16->GetTraits().GetPtr());
    // Without own traits the setters store nothing.
    Count->SetInt(9);
    EXPECT_EQ(Count->GetInt(), 0);
}

TEST(MDObjectQuestions, Baseline)
{
    const test::ObjectDictionary& D = Dict();
    MDOTypePtr Baseline = test::Set("ObjBaselineSet");
    Baseline->SetBaseline(true);
    EXPECT_TRUE(MDObjectPtr(new MDObject(Baseline))->IsBaseline());
    EXPECT_FALSE(MDObjectPtr(new MDObject(D.Set))->IsBaseline());
    MDObjectPtr Unknown(new MDObject(*test::NewUL()));
    // The Unknown class is shared by all tests. Even when it is marked as baseline, an object
    // built from an unknown key reports false. The mark is undone on the next line so later tests
    // see the class unchanged.
    MDOType::Find(Labels::Unknown)->SetBaseline(true);
    EXPECT_FALSE(Unknown->IsBaseline());
    MDOType::Find(Labels::Unknown)->SetBaseline(false);
}

// Who sets and who clears the modified flag.
TEST(MDObjectModified, TruthTable)
{
    const test::ObjectDictionary& D = Dict();
    const UInt8 Two[2] = {1, 2};
    // Only the SetReadPosition case uses this file.
    MXFFilePtr File(new MXFFile);

    // Name describes the action and also picks the target: any name that contains "Child" acts on
    // the set, and every other name acts on the Count item.
    struct Case {
        const char* Name;
        std::function<void(MDObjectPtr&)> Act;
        bool Modified;
    } Cases[] = {
        {"SetInt", [](MDObjectPtr& O) { O->SetInt(1); }, true},
        {"SetUInt", [](MDObjectPtr& O) { O->SetUInt(1); }, true},
        {"SetInt64", [](MDObjectPtr& O) { O->SetInt64(1); }, true},
        {"SetUInt64", [](MDObjectPtr& O) { O->SetUInt64(1); }, true},
        {"SetString", [](MDObjectPtr& O) { O->SetString("1"); }, true},
        {"AddChild(UL) of a new child", [&](MDObjectPtr& O) { O->AddChild(*D.Label->GetTypeUL()); }, true},
        {"AddChild(UL) of an existing child", [&](MDObjectPtr& O) { O->AddChild(*D.Count->GetTypeUL()); }, true},
        {"AddChild(name) of an existing child", [](MDObjectPtr& O) { O->AddChild(std::string("Count")); }, true},
        {"AddChild(name) that fails", [](MDObjectPtr& O) { O->AddChild(std::string("NoSuchChild")); }, true},
        {"AddChild(class)", [&](MDObjectPtr& O) { O->AddChild(D.Big); }, true},
        {"AddChild(object)", [&](MDObjectPtr& O) { O->AddChild(MDObjectPtr(new MDObject(D.Big))); }, true},
        {"AddChild() of the next child", [](MDObjectPtr& O) { O->AddChild(); }, true},
        {"RemoveChild", [&](MDObjectPtr& O) { O->RemoveChild(D.Label); }, true},
        {"AppendChild",
         [&](MDObjectPtr& O) {
             // Quiet is cleared before it is appended, so any flag the set shows afterwards could
             // only come from AppendChild.
             MDObjectPtr Quiet(new MDObject(D.Big));
             Quiet->ClearModified();
             O->AppendChild(Quiet);
         },
         false},
        {"lookups", [&](MDObjectPtr& O) { O->Child(*D.Count->GetTypeUL()); O->GetInt(); O->FullName(); }, false},
        {"SetData", [&](MDObjectPtr& O) { O->SetData(2, Two); }, false},
        {"ResizeValue", [](MDObjectPtr& O) { O->ResizeValue(2); }, false},
        {"SetReadPosition", [&](MDObjectPtr& O) { O->SetReadPosition(File, 10, 20); }, false},
        {"ReadValue", [&](MDObjectPtr& O) { O->SetInt(1); O->ReadValue(Two, 2); }, false},
        {"ClearModified", [](MDObjectPtr& O) { O->SetInt(1); O->ClearModified(); }, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case starts from a fresh set holding one Count child. This lets the existing-child
        // and RemoveChild cases run against a known state.
        MDObjectPtr Set = NewSet();
        Set->AddChild(*D.Count->GetTypeUL());
        MDObjectPtr Item = Set->Child(*D.Count->GetTypeUL());
        // Acts on the set when it is about children, else on the item.
        bool OnSet = std::string(C.Name).find("Child") != std::string::npos;
        MDObjectPtr& Target = OnSet ? Set : Item;
        // Clears the whole tree, so the IsModified check confirms that no flag remains set
        // anywhere before the action.
        Set->ClearModified();
        EXPECT_FALSE(Set->IsModified());
        C.Act(Target);
        EXPECT_EQ(Target->GetModified(), C.Modified);
        // A change below a set shows in the set's tree.
        EXPECT_EQ(Set->IsModified(), C.Modified);
    }
}

TEST(MDObjectModified, ElementsAndMembersDoNotCount)
{
    const test::ObjectDictionary& D = Dict();
    MDObjectPtr Ratio(new MDObject(D.RatioItem));
    Ratio->ClearModified();
    // Setting a member of the compound sets the member's own flag. Neither the member nor the
    // compound counts it in IsModified.
    Ratio->Child(std::string("Numerator"))->SetInt(3);
    EXPECT_TRUE(Ratio->Child(std::string("Numerator"))->GetModified());
    EXPECT_FALSE(Ratio->Child(std::string("Numerator"))->IsModified());
    EXPECT_FALSE(Ratio->IsModified());
    // A new object is modified, and ClearModified clears the whole tree.
    MDObjectPtr Pack(new MDObject(D.Pack));
    // A newly built pack is modified. ClearModified then clears every member as well as the pack.
    EXPECT_TRUE(Pack->IsModified());
    Pack->ClearModified();
    for (const MDObjectULPair& Member : *Pack) EXPECT_FALSE(Member.second->GetModified());
    EXPECT_FALSE(Pack->IsModified());
}

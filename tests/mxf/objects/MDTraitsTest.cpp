/*
 * Tests the traits registry and the default traits. It checks lookup by name and refusal of a
 * second entry under a taken name, and the error text each unsupported operation reports while
 * leaving an object's bytes as they were. It also checks that a format argument to GetString makes
 * no difference, and how the default ReadValue fits raw bytes into an object's value against its
 * type's fixed size. Each test makes its own item class through PlainObject so the object starts
 * with the default traits, and reads the stored bytes back through Bytes. The registry test
 * expects its name to be absent at first, so that name must stay unused by any other test in the
 * process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/Messages.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDTraits.h"
#include "tests/support/Bytes.h"
#include "tests/support/TestDictionary.h"
#include "tests/support/TestTraits.h"

using namespace vevido;

namespace {

// An object of an item class over a type that keeps the default traits.
MDObjectPtr PlainObject(const std::string& Name, UInt32 Size)
{
    // A size of 0 gives a type with no fixed size, which the variable-size cases of
    // DefaultReadValueFitsTheFixedSize rely on.
    MDTypePtr Type = test::Basic(Name + "Type", Size);
    MDOTypePtr Class = test::Item(Name, Type);
    return MDObjectPtr(new MDObject(Class));
}

std::vector<UInt8> Bytes(const MDObjectPtr& Object)
{
    // Turns the value into a vector so expectations compare bytes with operator== and gtest can
    // print both sides on a mismatch.
    return test::BytesOf(Object->Value);
}

// Overrides only Name, so every other operation keeps the base MDTraits behaviour; the tests use
// it just to fill the registry.
class NamedTraits : public MDTraits {
public:
    explicit NamedTraits(const std::string& Text) : Text(Text) {}
    std::string Name() const override { return Text; }

private:
    std::string Text;
};

} // namespace

TEST(MDTraits, RegistryFindsByNameAndRefusesDuplicates)
{
    MDTraitsPtr First(new NamedTraits("vevido::test::Registered"));
    MDTraitsPtr Second(new NamedTraits("vevido::test::Registered"));
    // Find answers an empty pointer for an unknown name, and that pointer converts to false.
    EXPECT_FALSE(MDTraits::Find("vevido::test::Registered"));
    EXPECT_TRUE(MDTraits::Add("vevido::test::Registered", First));

    MessageCapture Capture;
    // The second Add under the same name must fail, report the error, and leave First in place,
    // which the next Find checks by address.
    EXPECT_FALSE(MDTraits::Add("vevido::test::Registered", Second));
    EXPECT_EQ(Capture.Text(),
              "VEVIDO ERROR: Internal error - two traits defined with the name \"vevido::test::Registered\"\n");
    EXPECT_EQ(MDTraits::Find("vevido::test::Registered").GetPtr(), First.GetPtr());
    EXPECT_FALSE(MDTraits::Find("vevido::test::NeverRegistered"));
}

TEST(MDTraits, DefaultTraitsAreNotRegisteredAndNameThemselves)
{
    // ASSERT stops the test here if the static is empty, before the dereferences below could
    // crash.
    ASSERT_TRUE(MDType::DefaultTraits);
    EXPECT_EQ(MDType::DefaultTraits->Name(), "vevido::MDTraits_DefaultTraits");
    EXPECT_FALSE(MDType::DefaultTraits->HandlesWholeArray());
    // Find under the default traits' own name misses, so the default is not an entry of the
    // registry.
    EXPECT_FALSE(MDTraits::Find("vevido::MDTraits_DefaultTraits"));
}

TEST(MDTraits, UnsupportedCallsAreReportedAndChangeNothing)
{
    MDObjectPtr Object = PlainObject("DefaultTraitsItem", 2);
    Object->Value.Data[0] = 0x12;
    Object->Value.Data[1] = 0x34;
    MDTraits* Traits = Object->GetTraits().GetPtr();
    // If a fresh item over a plain type did not carry the default traits, every expected message
    // below would name other traits.
    ASSERT_EQ(Traits, MDType::DefaultTraits.GetPtr());

    // Each expected message is "Called " plus the operation, this suffix, and the operation again;
    // for SetInt() it ends "does not support SetInt()".
    const char* Suffix = " on DefaultTraitsItem which has traits of vevido::MDTraits_DefaultTraits and does not "
                         "support ";
    // Getters still report the error but return zero, and GetString returns the text Base.
    struct Case {
        const char* Operation;
        std::function<void()> Call;
    } Cases[] = {
        {"SetInt()", [&] { Traits->SetInt(Object.GetPtr(), 1); }},
        {"SetInt64()", [&] { Traits->SetInt64(Object.GetPtr(), 1); }},
        {"SetUInt()", [&] { Traits->SetUInt(Object.GetPtr(), 1); }},
        {"SetUInt64()", [&] { Traits->SetUInt64(Object.GetPtr(), 1); }},
        {"SetString()", [&] { Traits->SetString(Object.GetPtr(), "7"); }},
        {"GetInt()", [&] { EXPECT_EQ(Traits->GetInt(Object.GetPtr()), 0); }},
        {"GetInt64()", [&] { EXPECT_EQ(Traits->GetInt64(Object.GetPtr()), 0); }},
        {"GetUInt()", [&] { EXPECT_EQ(Traits->GetUInt(Object.GetPtr()), 0u); }},
        {"GetUInt64()", [&] { EXPECT_EQ(Traits->GetUInt64(Object.GetPtr()), 0u); }},
        {"GetString()", [&] { EXPECT_EQ(Traits->GetString(Object.GetPtr()), "Base"); }},
    };
    // Each operation gets its own capture so exactly one message is compared per call, and the
    // bytes 12 34 must survive every setter.
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Operation);
        MessageCapture Capture;
        C.Call();
        EXPECT_EQ(Capture.Text(),
                  std::string("VEVIDO ERROR: Called ") + C.Operation + Suffix + C.Operation + "\n");
        EXPECT_EQ(Bytes(Object), (std::vector<UInt8>{0x12, 0x34}));
    }
}

TEST(MDTraits, GetStringWithAFormatIgnoresIt)
{
    test::RegisterTestTraits();
    MDObjectPtr Object = PlainObject("FormatItem", 2);
    // Replaces the default traits with the registered integer traits so SetInt and GetString work
    // on this object.
    Object->SetTraits(MDTraits::Find("vevido::test::IntTraits"));
    Object->SetInt(513);
    // The test traits override only the form without a format.
    EXPECT_EQ(Object->GetTraits()->GetString(Object.GetPtr(), 5), "513");
    EXPECT_EQ(Object->GetTraits()->GetString(Object.GetPtr(), -1), "513");
    // The object's own GetString, called without a format, gives the same text.
    EXPECT_EQ(Object->GetString(), "513");
}

TEST(MDTraits, DefaultReadValueFitsTheFixedSize)
{
    const UInt8 Source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MDTraits* Traits = MDType::DefaultTraits.GetPtr();

    struct Case {
        const char* Name;
        UInt32 FixedSize;   // 0: variable
        UInt64 Size;
        Int32 Count;
        UInt64 Taken;
        std::vector<UInt8> Value;
    } Cases[] = {
        {"exact", 4, 4, 0, 4, {1, 2, 3, 4}},
        {"fewer bytes than the fixed size", 4, 3, 0, 3, {1, 2, 3, 0}},
        {"more bytes than the fixed size", 2, 5, 0, 2, {1, 2}},
        {"variable size", 0, 5, 0, 5, {1, 2, 3, 4, 5}},
        {"count times size", 0, 2, 4, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"nothing", 0, 0, 0, 0, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        MDObjectPtr Object = PlainObject(std::string("ReadValue") + C.Name, C.FixedSize);
        // Cleared first so the check below shows that ReadValue itself does not mark the object
        // modified.
        Object->SetModified(false);
        // The result is the count of bytes taken. A nonzero Count multiplies Size, so 2 times 4
        // takes 8. A fixed size pads short input with zeros, so 3 bytes into 4 gives 1 2 3 0, and
        // cuts long input, so 5 bytes into 2 takes only 2.
        EXPECT_EQ(Traits->ReadValue(Object.GetPtr(), Source, C.Size, C.Count), C.Taken);
        EXPECT_EQ(Bytes(Object), C.Value);
        EXPECT_FALSE(Object->GetModified());
    }
}

TEST(MDTraits, DefaultReadValueOverAnOldLongerValue)
{
    // An old value longer than the new one leaves nothing behind.
    MDObjectPtr Object = PlainObject("ReadValueShrinks", 0);
    const UInt8 Long[6] = {9, 9, 9, 9, 9, 9};
    const UInt8 Short[2] = {1, 2};
    // Six bytes are stored first; reading two must leave a value of length 2, not overwrite the
    // first two of the six.
    Object->SetData(6, Long);
    EXPECT_EQ(MDType::DefaultTraits->ReadValue(Object.GetPtr(), Short, 2), 2u);
    EXPECT_EQ(Bytes(Object), (std::vector<UInt8>{1, 2}));
}

TEST(MDTraits, CopyValueIsNotHandledByDefault)
{
    MDObjectPtr A = PlainObject("CopyValueA", 1);
    MDObjectPtr B = PlainObject("CopyValueB", 1);
    // The default traits decline to copy one object's value into another and say so by returning
    // false.
    EXPECT_FALSE(MDType::DefaultTraits->CopyValue(A.GetPtr(), B.GetPtr()));
}

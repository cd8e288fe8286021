// String-array values in a process whose dictionary lacks "UTF16String" when
// they are first used: the lookup is made once, so the type defined later is
// not seen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "mxf/objects/Bootstrap.h"
#include "mxf/objects/StringArray.h"
#include "mxf/objects/Traits.h"
#include "tests/support/TestDictionary.h"

namespace vevido {
namespace {

TEST(StringArraysWithoutTheirType, ReportEveryTime)
{
    if (!InternalDictionaryLoaded()) LoadInternalDictionary();
    MDObjectPtr Names(new MDObject(MDType::Find(std::string("UnknownType"))));
    Names->SetData(4, reinterpret_cast<const UInt8*>("\0A\0\0"));

    MessageCapture Capture;
    EXPECT_EQ(StringList(), SplitStringArray(Names));
    SetStringArray(Names, {"x"});
    EXPECT_EQ("VEVIDO ERROR: Can't build UTF16String value required by SplitStringArray() - need this type to be "
              "defined in the dictionary file\n"
              "VEVIDO ERROR: Can't build UTF16String value required by SetStringArray() - need this type to be "
              "defined in the dictionary file\n",
              Capture.Text());
    EXPECT_EQ(4u, Names->Value.Size);

    // Defined now, still not seen.
    MDTypePtr Unit = test::Basic("UTF16", 2);
    Unit->SetTraits(MDTraitsPtr(new MDTraits_UTF16));
    MDTypePtr Text = test::Array("UTF16String", Unit);
    Text->SetTraits(MDTraitsPtr(new MDTraits_UTF16String));
    Capture.Clear();
    EXPECT_EQ(StringList(), SplitStringArray(Names));
    EXPECT_THAT(Capture.Text(), ::testing::HasSubstr("required by SplitStringArray()"));
}

} // namespace
} // namespace vevido

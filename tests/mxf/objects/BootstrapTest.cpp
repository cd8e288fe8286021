// The bootstrap dictionary loads on the first use of the object code, once.
// This executable checks the state before anything was loaded, so it holds
// no other tests.
#include <gtest/gtest.h>

#include "core/LabelConstants.h"
#include "mxf/objects/Bootstrap.h"
#include "mxf/objects/MDObject.h"
#include "tests/support/TestDictionary.h"

using namespace vevido;

namespace {

bool FlagSeenByLoader = false;

void CountingLoader()
{
    FlagSeenByLoader = InternalDictionaryLoaded();
    test::LoadTestBootstrap();
}

} // namespace

TEST(Bootstrap, LoadsOnceOnFirstUse)
{
    // The fixture's loader is installed by a static initialiser.
    EXPECT_EQ(SetInternalDictionaryLoader(&CountingLoader), &test::LoadTestBootstrap);
    EXPECT_FALSE(InternalDictionaryLoaded());
    EXPECT_EQ(test::TestBootstrapRuns(), 0);

    // The dictionary primer is built on first use, here from no classes.
    EXPECT_FALSE(MDOType::DictionaryPrimer);
    EXPECT_FALSE(MDOType::Find(0x3c0a, PrimerPtr()));
    ASSERT_TRUE(MDOType::DictionaryPrimer);
    EXPECT_TRUE(MDOType::DictionaryPrimer->empty());

    // Made from a tag, an object relies on a loaded dictionary and does not
    // load it: without one it has no class.
    MDObjectPtr FromTag(new MDObject(0x3c0a, PrimerPtr()));
    EXPECT_FALSE(InternalDictionaryLoaded());
    EXPECT_FALSE(FromTag->GetType());
    EXPECT_EQ(FromTag->Name(), "Unknown 3c.0a " + UL().GetString());

    // The first object made from a name loads it; the flag is set before
    // the loader runs.
    MDObjectPtr Set(new MDObject(std::string("UnknownSet")));
    EXPECT_TRUE(InternalDictionaryLoaded());
    EXPECT_TRUE(FlagSeenByLoader);
    EXPECT_EQ(test::TestBootstrapRuns(), 1);
    EXPECT_EQ(Set->GetType().GetPtr(), MDOType::Find(Labels::UnknownSet).GetPtr());

    // Later objects of every form do not load it again.
    MDObjectPtr ByKey(new MDObject(Labels::Unknown));
    MDObjectPtr ByClass(new MDObject(MDOType::Find(Labels::UnknownSet)));
    MDObjectPtr ByType(new MDObject(MDType::Find(std::string("Internal-UUID"))));
    LoadInternalDictionary();
    EXPECT_EQ(test::TestBootstrapRuns(), 2);   // an explicit call runs the loader
    MDObjectPtr Again(new MDObject(std::string("Unknown")));
    EXPECT_EQ(test::TestBootstrapRuns(), 2);
    EXPECT_EQ(ByType->Value.Size, 16u);
    EXPECT_EQ(SetInternalDictionaryLoader(nullptr), &CountingLoader);
}

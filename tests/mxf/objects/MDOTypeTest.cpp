/*
 * Checks the class registry of MDOType: constructor defaults, lookup by full name, by label with
 * or without the version byte, by tag through a primer, child lookups, IsA, and building the
 * dictionary primer. The registries are static and shared by every test in the program, so each
 * test uses names of its own. The tag tests reset or rebuild DictionaryPrimer, and the last test
 * restores ClassList and rebuilds the primer before it returns.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Messages.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/Primer.h"
#include "tests/support/TestDictionary.h"

using namespace vevido;

TEST(MDOType, ConstructorsAndUnboundedMaximum)
{
    MDTypePtr Four = test::Basic("ClassCtorType", 4);
    // A maximum size of 0 is read as unbounded and reported as 0xffffffff, while the minimum of 1
    // is kept.
    MDOTypePtr Class(new MDOType(ITEM, "Root/", "ClassCtor", "A class", Four, KEYFORMAT_NONE, LENFORMAT_NONE, 1, 0,
                                 USE_REQUIRED));
    EXPECT_EQ(Class->GetMaxSize(), 0xffffffffu);
    EXPECT_EQ(Class->GetMinSize(), 1u);
    EXPECT_EQ(Class->FullName(), "Root/ClassCtor");
    EXPECT_EQ(Class->GetTypeName(), "ClassCtorType");
    EXPECT_EQ(Class->GetTag(), 0u);
    EXPECT_EQ(Class->GetKey().Size, 0u);
    EXPECT_EQ(Class->GetRefType(), TYPEREFNONE);
    EXPECT_FALSE(Class->IsBaseline());
    EXPECT_FALSE(Class->GetBase());
    // Constructing the class enters it in ClassesByFullName under its path plus name.
    EXPECT_EQ(MDOType::ClassesByFullName["Root/ClassCtor"].GetPtr(), Class.GetPtr());

    // With no value type, GetTypeName falls back to the class's own name.
    MDOTypePtr NoType(new MDOType(SET, "", "ClassCtorSet", "", nullptr, KEYFORMAT_2, LENFORMAT_2, 0, 7,
                                  USE_NOT_GIVEN));
    EXPECT_EQ(NoType->GetTypeName(), "ClassCtorSet");
    EXPECT_EQ(NoType->GetMaxSize(), 7u);

    // A default-constructed class is an item with no key, BER lengths, no size limit and
    // USE_NOT_GIVEN.
    MDOTypePtr Empty(new MDOType);
    EXPECT_EQ(Empty->GetContainerType(), ITEM);
    EXPECT_EQ(Empty->GetKeyFormat(), KEYFORMAT_NONE);
    EXPECT_EQ(Empty->GetLenFormat(), LENFORMAT_BER);
    EXPECT_EQ(Empty->GetMaxSize(), 0xffffffffu);
    EXPECT_EQ(Empty->GetUse(), USE_NOT_GIVEN);
}

TEST(MDOType, SameFullNameKeepsTheLaterInTheNameRegistry)
{
    MDOTypePtr First = test::Set("FullNameTwice");
    MDOTypePtr Second = test::Set("FullNameTwice");
    // The second class registered under the same full name replaces the first in the name
    // registry.
    EXPECT_EQ(MDOType::ClassesByFullName["FullNameTwice"].GetPtr(), Second.GetPtr());
    // Label lookups are unaffected.
    EXPECT_EQ(MDOType::Find(*First->GetTypeUL()).GetPtr(), First.GetPtr());
    EXPECT_EQ(MDOType::Find(*Second->GetTypeUL()).GetPtr(), Second.GetPtr());
}

TEST(MDOType, FindByLabelIsVersionInsensitiveForSMPTELabelsOnly)
{
    // Each pair differs only in byte 7. The first two start with the SMPTE prefix bytes 06 0e 2b
    // 34, while the private pair has 8e as its first byte instead.
    UInt8 Smpte[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0e, 0x7b, 0x01, 0, 0, 0, 0, 1};
    UInt8 SmpteV9[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x09, 0x0e, 0x7b, 0x01, 0, 0, 0, 0, 1};
    UInt8 Private[16] = {0x8e, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0e, 0x7b, 0x01, 0, 0, 0, 0, 2};
    UInt8 PrivateV9[16] = {0x8e, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x09, 0x0e, 0x7b, 0x01, 0, 0, 0, 0, 2};
    MDOTypePtr A = test::Set("VersionedSet", ULPtr(new UL(Smpte)));
    MDOTypePtr B = test::Set("PrivateSet", ULPtr(new UL(Private)));

    EXPECT_EQ(MDOType::Find(UL(Smpte)).GetPtr(), A.GetPtr());
    // The SMPTE label with byte 7 set to 09 still finds A through the version-free table.
    EXPECT_EQ(MDOType::Find(UL(SmpteV9)).GetPtr(), A.GetPtr());
    EXPECT_EQ(MDOType::Find(UL(Private)).GetPtr(), B.GetPtr());
    // A private label matches only exactly, and it is never entered in the version-free table.
    EXPECT_FALSE(MDOType::Find(UL(PrivateV9)));
    EXPECT_EQ(MDOType::ClassesByVersionFreeUL.count(UL(Private)), 0u);
    EXPECT_FALSE(MDOType::Find(*test::NewUL()));
}

TEST(MDOType, FindByNameAndChildLookups)
{
    MDTypePtr Two = test::Basic("ChildLookupType", 2);
    MDOTypePtr Parent = test::Set("ChildLookupSet");
    // B is declared before A, and GetChildOrder and GetChildList keep that order.
    MDOTypePtr B = test::Item("B", Two, 0x7b01, Parent);
    MDOTypePtr A = test::Item("A", Two, 0x7b02, Parent);

    EXPECT_EQ(MDOType::Find(std::string("ChildLookupSet")).GetPtr(), Parent.GetPtr());
    // Children are entered under their full names.
    EXPECT_EQ(MDOType::Find(std::string("ChildLookupSet/A")).GetPtr(), A.GetPtr());
    EXPECT_EQ(A->FullName(), "ChildLookupSet/A");
    EXPECT_EQ(A->GetParent().GetPtr(), Parent.GetPtr());

    EXPECT_EQ(Parent->Child("A").GetPtr(), A.GetPtr());
    EXPECT_FALSE(Parent->Child("C"));
    EXPECT_EQ(Parent->GetChildOrder(), (StringList{"B", "A"}));
    ASSERT_EQ(Parent->GetChildList().size(), 2u);
    EXPECT_EQ(Parent->GetChildList().front().GetPtr(), B.GetPtr());

    // By label, own or the value type's, version-insensitive, in name order.
    EXPECT_EQ(Parent->ChildByUL(B->GetTypeUL()).GetPtr(), B.GetPtr());
    // A and B share the value type Two; matching on that label returns A, the first by name.
    EXPECT_EQ(Parent->ChildByUL(Two->GetTypeUL()).GetPtr(), A.GetPtr());
    UInt8 Other[16];
    std::memcpy(Other, B->GetTypeUL()->GetValue(), 16);
    Other[7] = 0x0a;
    // Changing only byte 7 of B's label still finds B.
    EXPECT_EQ(Parent->ChildByUL(ULPtr(new UL(Other))).GetPtr(), B.GetPtr());
    EXPECT_FALSE(Parent->ChildByUL(test::NewUL()));

    // A tagged class keeps its label as global key only.
    EXPECT_EQ(A->GetTag(), 0x7b02u);
    EXPECT_EQ(A->GetKey().Size, 0u);
    EXPECT_EQ(A->GetGlobalKey().Size, 16u);
    EXPECT_EQ(Parent->GetKey().Size, 16u);
}

TEST(MDOType, FindByTagThroughAPrimerOrTheDictionaryPrimer)
{
    MDTypePtr Two = test::Basic("TagLookupType", 2);
    MDOTypePtr Parent = test::Set("TagLookupSet");
    MDOTypePtr Tagged = test::Item("TagLookupItem", Two, 0x7c01, Parent);

    // The dictionary primer is built on first use from the class list.
    MDOType::DictionaryPrimer = nullptr;
    EXPECT_EQ(MDOType::Find(0x7c01, PrimerPtr()).GetPtr(), Tagged.GetPtr());
    ASSERT_TRUE(MDOType::DictionaryPrimer);
    EXPECT_EQ(MDOType::GetDictionaryPrimer().GetPtr(), MDOType::DictionaryPrimer.GetPtr());
    EXPECT_FALSE(MDOType::Find(0x7c02, PrimerPtr()));

    // A primer of a file may give the tag another label.
    PrimerPtr FilePrimer = Primer::Create();
    FilePrimer->insert(Primer::value_type(0x1234, *Tagged->GetTypeUL()));
    EXPECT_EQ(MDOType::Find(0x1234, FilePrimer).GetPtr(), Tagged.GetPtr());
    // When a file primer is given, only its entries are used: 0x7c01 is not in it, so the lookup
    // fails.
    EXPECT_FALSE(MDOType::Find(0x7c01, FilePrimer));
}

TEST(MDOType, IsAByClassWalksTheBases)
{
    MDOTypePtr Base = test::Set("IsABase");
    MDOTypePtr Derived = test::Set("IsADerived");
    Derived->SetBase(Base);
    // Lookalike shares Base's label, but IsA follows the chain set by SetBase and compares the
    // class objects themselves.
    MDOTypePtr Lookalike = test::Set("IsALookalike", Base->GetTypeUL());

    EXPECT_TRUE(Derived->IsA(Derived));
    EXPECT_TRUE(Derived->IsA(Base));
    EXPECT_FALSE(Base->IsA(Derived));
    // Identity, not the label.
    EXPECT_FALSE(Derived->IsA(Lookalike));
}

TEST(MDOType, DictionaryPrimerSkipsClassesWithoutA16ByteKey)
{
    MDTypePtr Two = test::Basic("PrimerBuildType", 2);
    MDOTypePtr Good = test::Item("PrimerBuildGood", Two, 0x7d01);
    // 0x17d02 does not fit in two bytes, so it is skipped without a message.
    MDOTypePtr Wide = test::Item("PrimerBuildWide", Two, 0x17d02);
    // NoKey has a two-byte tag but no key. It is pushed onto ClassList by hand so
    // BuildDictionaryPrimer meets it and logs the error.
    MDOTypePtr NoKey(new MDOType(ITEM, "", "PrimerBuildNoKey", "", Two, KEYFORMAT_NONE, LENFORMAT_NONE, 0, 0,
                                 USE_NOT_GIVEN));
    NoKey->SetTag(0x7d03);
    MDOType::ClassList.push_back(NoKey);

    MessageCapture Capture;
    PrimerPtr Built = MDOType::BuildDictionaryPrimer();
    EXPECT_EQ(Capture.Text(),
              "VEVIDO ERROR: Dictionary entry for \"PrimerBuildNoKey\" has a 2-byte tag, but doesn't have a 16-byte "
              "UL\n");
    EXPECT_EQ(MDOType::DictionaryPrimer.GetPtr(), Built.GetPtr());
    ASSERT_EQ(Built->count(0x7d01), 1u);
    EXPECT_EQ(Built->find(0x7d01)->second, *Good->GetTypeUL());
    EXPECT_EQ(Built->count(0x17d02), 0u);
    EXPECT_EQ(Built->count(0x7d03), 0u);

    // Leave the class list as the other tests expect it.
    MDOType::ClassList.remove_if([&](const MDOTypePtr& C) { return C.GetPtr() == NoKey.GetPtr(); });
    MDOType::BuildDictionaryPrimer();
}

/*
 * Exercises named symbol spaces, each mapping symbol names to labels and registered under its name
 * when constructed. A lookup searches one space, or with the search-all flag the space itself
 * first and then the other registered spaces in name order. Qualified names of the form
 * space::symbol, or ::symbol for the default space, pin the lookup to one space, and the MDType
 * and MDOType finders follow the same rules.
 */
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/SymbolSpace.h"
#include "tests/support/TestDictionary.h"

using namespace vevido;

TEST(SymbolSpace, AddSymbolKeepsTheFirstLabel)
{
    SymbolSpacePtr Space(new SymbolSpace("test:add-keeps-first"));
    ULPtr First = test::NewUL();
    ULPtr Second = test::NewUL();
    EXPECT_TRUE(Space->AddSymbol("Thing", First));
    // A second label for the same symbol is refused, and the first stays.
    EXPECT_FALSE(Space->AddSymbol("Thing", Second));
    EXPECT_EQ(Space->Find("Thing").GetPtr(), First.GetPtr());
    EXPECT_EQ(Space->Name(), "test:add-keeps-first");
}

TEST(SymbolSpace, SymbolsAreCaseSensitive)
{
    SymbolSpacePtr Space(new SymbolSpace("test:case"));
    Space->AddSymbol("Name", test::NewUL());
    EXPECT_TRUE(Space->Find("Name"));
    EXPECT_FALSE(Space->Find("name"));
    // Case still matters when every space is searched.
    EXPECT_FALSE(Space->Find("NAME", true));
}

TEST(SymbolSpace, SearchAllTakesTheFirstSpaceInNameOrder)
{
    // Made in the opposite order of their names: the name order decides.
    SymbolSpacePtr Late(new SymbolSpace("test:order-b"));
    SymbolSpacePtr Early(new SymbolSpace("test:order-a"));
    SymbolSpacePtr Asker(new SymbolSpace("test:order-c"));
    ULPtr FromLate = test::NewUL();
    ULPtr FromEarly = test::NewUL();
    Late->AddSymbol("SharedSymbolForOrder", FromLate);
    Early->AddSymbol("SharedSymbolForOrder", FromEarly);

    EXPECT_FALSE(Asker->Find("SharedSymbolForOrder"));
    // Without search-all only the asking space is tried. With it, test:order-a is reached before
    // test:order-b.
    EXPECT_EQ(Asker->Find("SharedSymbolForOrder", true).GetPtr(), FromEarly.GetPtr());
    // A space that holds the symbol answers from itself first.
    EXPECT_EQ(Late->Find("SharedSymbolForOrder", true).GetPtr(), FromLate.GetPtr());
}

TEST(SymbolSpace, RegistryFindsSpacesByName)
{
    EXPECT_EQ(SymbolSpace::FindSymbolSpace(DefaultSymbolSpaceName).GetPtr(), DefaultSymbolSpace.GetPtr());
    EXPECT_EQ(std::string(DefaultSymbolSpaceName).rfind("http://", 0), 0u);
    // An unknown name gives an empty pointer.
    EXPECT_FALSE(SymbolSpace::FindSymbolSpace("test:never-made"));

    SymbolSpacePtr Space(new SymbolSpace("test:registry"));
    EXPECT_EQ(SymbolSpace::FindSymbolSpace("test:registry").GetPtr(), Space.GetPtr());
}

TEST(SymbolSpace, DuplicateNameIsReportedAndTheFirstStays)
{
    SymbolSpacePtr First(new SymbolSpace("test:duplicate"));
    MessageCapture Capture;
    // Constructing a second space under a taken name reports it, and the registry keeps the first.
    SymbolSpacePtr Second(new SymbolSpace("test:duplicate"));
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Duplicate symbol space name \"test:duplicate\"\n");
    EXPECT_EQ(SymbolSpace::FindSymbolSpace("test:duplicate").GetPtr(), First.GetPtr());
    // The second one is still a usable space for its creator.
    EXPECT_TRUE(Second->AddSymbol("Only", test::NewUL()));
    EXPECT_TRUE(Second->Find("Only"));
}

// Qualified names through the type and class lookups.
TEST(SymbolSpace, QualifiedNamesPickTheirSpace)
{
    SymbolSpacePtr Other(new SymbolSpace("test:qualified"));
    MDTypePtr InDefault = test::Basic("QualifiedTypeD", 2);
    // Registered in the other space only, so unqualified lookups in the default space miss it.
    MDTypePtr InOther = test::Basic("QualifiedTypeO", 2, nullptr, Other);

    struct Case {
        std::string Name;
        SymbolSpacePtr Space;
        bool SearchAll;
        MDType* Expected;
    } Cases[] = {
        {"QualifiedTypeD", DefaultSymbolSpace, false, InDefault.GetPtr()},
        {"::QualifiedTypeD", Other, false, InDefault.GetPtr()},
        {"test:qualified::QualifiedTypeO", DefaultSymbolSpace, false, InOther.GetPtr()},
        {"QualifiedTypeO", DefaultSymbolSpace, false, nullptr},
        {"QualifiedTypeO", DefaultSymbolSpace, true, InOther.GetPtr()},
        // A qualified name never searches other spaces, even when asked.
        {"test:qualified::QualifiedTypeD", DefaultSymbolSpace, true, nullptr},
        {"::QualifiedTypeO", DefaultSymbolSpace, true, nullptr},
        // An unregistered space gives nothing, though the symbol exists.
        {"test:nowhere::QualifiedTypeD", DefaultSymbolSpace, true, nullptr},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case gives the space to search from and whether all spaces may be searched.
        EXPECT_EQ(MDType::Find(C.Name, C.Space, C.SearchAll).GetPtr(), C.Expected);
    }
    // The one-argument form searches the default space alone.
    EXPECT_EQ(MDType::Find(std::string("QualifiedTypeD")).GetPtr(), InDefault.GetPtr());
    EXPECT_FALSE(MDType::Find(std::string("QualifiedTypeO")));
}

TEST(SymbolSpace, QualifiedClassNames)
{
    SymbolSpacePtr Other(new SymbolSpace("test:qualified-classes"));
    MDOTypePtr InDefault = test::Set("QualifiedSetD");
    MDOTypePtr InOther(new MDOType(SET, "", "QualifiedSetO", "", nullptr, KEYFORMAT_2, LENFORMAT_2, 0, 0,
                                   USE_NOT_GIVEN));
    // Gives the class a label and places its name in the other space only.
    test::Register(InOther, test::NewUL(0x02), 0, nullptr, Other);

    EXPECT_EQ(MDOType::Find(std::string("QualifiedSetD")).GetPtr(), InDefault.GetPtr());
    EXPECT_EQ(MDOType::Find("::QualifiedSetD", Other, false).GetPtr(), InDefault.GetPtr());
    EXPECT_EQ(MDOType::Find("test:qualified-classes::QualifiedSetO", DefaultSymbolSpace).GetPtr(),
              InOther.GetPtr());
    EXPECT_FALSE(MDOType::Find(std::string("QualifiedSetO")));
    EXPECT_EQ(MDOType::Find("QualifiedSetO", DefaultSymbolSpace, true).GetPtr(), InOther.GetPtr());
    // A prefix naming an unregistered space, or a symbol absent from the named space, finds
    // nothing even with search-all.
    EXPECT_FALSE(MDOType::Find("test:unregistered::QualifiedSetD", DefaultSymbolSpace, true));
    EXPECT_FALSE(MDOType::Find("test:qualified-classes::QualifiedSetD", DefaultSymbolSpace, true));
}

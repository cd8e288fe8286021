#include "core/Exceptions.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ErrorOf.h"

using namespace QelMxf;
using vevido::test::errorOf;

TEST(Exceptions, CaughtAsKindBaseAndStdException)
{
    auto Throw = [] { throw IoExc("Failed to open file."); };
    EXPECT_EQ(errorOf<IoExc>(Throw), "Failed to open file.");
    EXPECT_EQ(errorOf<BaseExc>(Throw), "Failed to open file.");
    EXPECT_EQ(errorOf<std::exception>(Throw), "Failed to open file.");
}

TEST(Exceptions, EveryKindDerivesFromBase)
{
    EXPECT_EQ(errorOf<BaseExc>([] { throw ArgExc("a"); }), "a");
    EXPECT_EQ(errorOf<BaseExc>([] { throw LogicExc("b"); }), "b");
    EXPECT_EQ(errorOf<BaseExc>([] { throw NullExc("c"); }), "c");
    EXPECT_EQ(errorOf<BaseExc>([] { throw IoExc("d"); }), "d");
    EXPECT_EQ(errorOf<BaseExc>([] { throw InputExc("e"); }), "e");
    EXPECT_EQ(errorOf<BaseExc>([] { throw TypeExc("f"); }), "f");
    EXPECT_EQ(errorOf<BaseExc>([] { throw NoImplExc("g"); }), "g");
}

TEST(Exceptions, KindsAreToldApart)
{
    bool CaughtAsIo = false;
    try {
        throw LogicExc("x");
    } catch (const IoExc&) {
        CaughtAsIo = true;
    } catch (const BaseExc&) {
    }
    EXPECT_FALSE(CaughtAsIo);
}

TEST(Exceptions, CopyOutlivesOriginal)
{
    std::unique_ptr<LogicExc> First(new LogicExc("Don't have requested FileHandle"));
    LogicExc Copy(*First);
    First.reset();
    EXPECT_STREQ(Copy.what(), "Don't have requested FileHandle");
}

TEST(Exceptions, EmptyMessageIsEmptyText)
{
    ArgExc e("");
    ASSERT_NE(e.what(), nullptr);
    EXPECT_STREQ(e.what(), "");
}

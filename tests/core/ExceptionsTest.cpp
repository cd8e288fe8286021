#include "core/Exceptions.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

using namespace QelMxf;

TEST(Exceptions, CaughtAsKindBaseAndStdException)
{
    try {
        throw IoExc("Failed to open file.");
    } catch (const IoExc& e) {
        EXPECT_STREQ(e.what(), "Failed to open file.");
    }
    try {
        throw IoExc("Failed to open file.");
    } catch (const BaseExc& e) {
        EXPECT_STREQ(e.what(), "Failed to open file.");
    }
    try {
        throw IoExc("Failed to open file.");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to open file.");
    }
}

TEST(Exceptions, EveryKindDerivesFromBase)
{
    auto Check = [](auto Throw, const char* Text) {
        try {
            Throw();
            ADD_FAILURE() << "nothing thrown";
        } catch (const BaseExc& e) {
            EXPECT_STREQ(e.what(), Text);
        }
    };
    Check([] { throw ArgExc("a"); }, "a");
    Check([] { throw LogicExc("b"); }, "b");
    Check([] { throw NullExc("c"); }, "c");
    Check([] { throw IoExc("d"); }, "d");
    Check([] { throw InputExc("e"); }, "e");
    Check([] { throw TypeExc("f"); }, "f");
    Check([] { throw NoImplExc("g"); }, "g");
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

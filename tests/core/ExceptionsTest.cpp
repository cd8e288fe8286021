/*
 * Tests the QelMxf exception kinds and rethrowLed. Each kind is caught as itself, as BaseExc and
 * as std::exception with its message unchanged, and one kind does not catch another. rethrowLed,
 * called inside a catch-all, rethrows a known kind as the same kind with the lead text before its
 * message, and passes other exceptions on unchanged.
 */
#include "core/Exceptions.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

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
    // LogicExc must pass the IoExc handler and reach the BaseExc one.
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
    // The copy's text must not depend on the original, which is destroyed before what() is read.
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

namespace {

// What rethrowLed throws, led by "Frame 3: ", while the exception of throwIt
// is handled: its type and text.
struct Rethrown {
    const std::type_info* type = nullptr;
    std::string text;
};

template<class F>
Rethrown rethrownLed(F throwIt)
{
    // type stays null when what escapes is not a std::exception.
    Rethrown out;
    try {
        try {
            throwIt();
        } catch (...) {
            // rethrowLed runs inside the handler, so there is a current exception for it to
            // rethrow.
            rethrowLed("Frame 3: ");
        }
    } catch (const std::exception& e) {
        out.type = &typeid(e);
        out.text = e.what();
    }
    return out;
}

} // namespace

TEST(Exceptions, RethrownLedEachKindKeepsItsKind)
{
    struct Case {
        const std::type_info& type;
        void (*throwIt)();
    };
    const Case cases[] = {
        {typeid(ArgExc), [] { throw ArgExc("its words"); }},
        {typeid(LogicExc), [] { throw LogicExc("its words"); }},
        {typeid(NullExc), [] { throw NullExc("its words"); }},
        {typeid(IoExc), [] { throw IoExc("its words"); }},
        {typeid(InputExc), [] { throw InputExc("its words"); }},
        {typeid(TypeExc), [] { throw TypeExc("its words"); }},
        {typeid(NoImplExc), [] { throw NoImplExc("its words"); }},
    };
    for (const Case& c : cases) {
        const Rethrown got = rethrownLed(c.throwIt);
        ASSERT_NE(got.type, nullptr) << c.type.name();
        // The dynamic type must match exactly, not just derive from BaseExc.
        EXPECT_EQ(*got.type, c.type) << got.type->name();
        EXPECT_EQ(got.text, "Frame 3: its words") << c.type.name();
    }
}

TEST(Exceptions, RethrownLedOtherExceptionsPassAsTheyAre)
{
    // BaseExc itself is not among the kinds that get the lead: it comes back as it was.
    const Rethrown base = rethrownLed([] { throw BaseExc("its words"); });
    ASSERT_NE(base.type, nullptr);
    EXPECT_EQ(*base.type, typeid(BaseExc));
    EXPECT_EQ(base.text, "its words");

    const Rethrown standard = rethrownLed([] { throw std::runtime_error("its words"); });
    ASSERT_NE(standard.type, nullptr);
    EXPECT_EQ(*standard.type, typeid(std::runtime_error));
    EXPECT_EQ(standard.text, "its words");

    // A non-class exception such as an int also passes through, as the same value.
    int thrown = 0;
    try {
        try {
            throw 7;
        } catch (...) {
            rethrowLed("Frame 3: ");
        }
    } catch (int n) {
        thrown = n;
    }
    EXPECT_EQ(thrown, 7);
}

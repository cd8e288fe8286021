// The typed wrapper over a metadata object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KLVDictionary.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/ObjectInterface.h"

namespace vevido {
namespace {

using test::KLV;
using test::KLVDictionary;
using test::Object;

// Returns a reference into the class object, valid only while that class is alive.
const UL& Key(const MDOTypePtr& Class)
{
    return *Class->GetTypeUL();
}

// A wrapper class of a higher layer: the interface first, the count second.
class Wrapper : public ObjectInterface, public RefCount<Wrapper> {
public:
    explicit Wrapper(MDObjectPtr BaseObject) : ObjectInterface(BaseObject) {}
};
typedef SmartPtr<Wrapper> WrapperPtr;

TEST(ObjectInterface, TheObjectPointsBackAtItsWrapper)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    WrapperPtr First(new Wrapper(Set));
    // Making a wrapper sets the object's outer pointer to it.
    EXPECT_EQ(static_cast<ObjectInterface*>(First.GetPtr()), Set->GetOuter());
    // Placeholder exists once a wrapper has been made, is named Unknown, and keeps its address
    // after a second wrapper, as checked below.
    ASSERT_TRUE(ObjectInterface::Placeholder);
    MDObject* Placeholder = ObjectInterface::Placeholder;
    EXPECT_EQ("Unknown", Placeholder->Name());

    WrapperPtr Second(new Wrapper(Set));
    // A later wrapper over the same object takes over the outer pointer.
    EXPECT_EQ(static_cast<ObjectInterface*>(Second.GetPtr()), Set->GetOuter());
    EXPECT_EQ(Placeholder, ObjectInterface::Placeholder);   // made once

    // The first wrapper goes: the object still points at the second.
    First = nullptr;
    EXPECT_EQ(static_cast<ObjectInterface*>(Second.GetPtr()), Set->GetOuter());
    // The second goes: the object no longer points at a wrapper.
    Second = nullptr;
    // Releasing the last wrapper leaves the outer pointer null.
    EXPECT_EQ(nullptr, Set->GetOuter());
}

TEST(ObjectInterface, Forwarding)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    Wrapper Wrapped(Set);
    Wrapped.SetUInt(Key(D.Count), 5);
    // 9 is the fallback used only when the child is absent; Count was just set, so 5 comes back.
    EXPECT_EQ(5u, Wrapped.GetUInt(Key(D.Count), 9));
    EXPECT_EQ(5, Wrapped.GetInt64(Key(D.Count), 9));
    EXPECT_EQ(5, Wrapped.GetInt64(std::string("Count")));
    // A value above 32 bits checks that the 64-bit path does not truncate it.
    Wrapped.SetUInt64(Key(D.Big), 0x100000000ULL);
    EXPECT_EQ(0x100000000ULL, Wrapped.GetUInt64(Key(D.Big)));
    EXPECT_TRUE(Wrapped.Child(Key(D.Count)));
    EXPECT_TRUE(Wrapped.Child(std::string("Big")));
    EXPECT_EQ("All", Wrapped.Name());
    EXPECT_TRUE(*Wrapped.GetUL() == Key(D.All));

    // Adding without replacing gives a second child of that key.
    Wrapped.AddChild(Key(D.Count), false);
    Wrapped.AddChild(Key(D.Count));
    // The set now holds Count, Big and a second Count, three children, so the call with the
    // default flag added nothing.
    EXPECT_EQ(3u, Set->size());

    Wrapper Child(Set->Child(Key(D.Count)));
    EXPECT_EQ("All/Count", Child.FullName());

    // Text values, links and references of children.
    EXPECT_EQ("none", Wrapped.GetString(Key(D.Text), "none"));
    Wrapped.SetString(Key(D.Text), "words");
    EXPECT_EQ("words", Wrapped.GetString(Key(D.Text), "none"));
    EXPECT_EQ("words", Set->GetString(Key(D.Text), ""));

    MDObjectPtr Target = Object(D.All);
    MDObjectPtr Other = Object(D.All);
    EXPECT_FALSE(Wrapped.GetChildLink(Key(D.Weak)));
    // The reference is made on the set directly, and the wrapper reads its target back through
    // GetChildLink.
    ASSERT_TRUE(Set->MakeReference(Key(D.Weak), Target.GetPtr()));
    EXPECT_EQ(Target.GetPtr(), Wrapped.GetChildLink(Key(D.Weak)).GetPtr());
    EXPECT_FALSE(Wrapped.Child(Key(D.Children)));
    // Children is absent before; the first AddReference creates it, and each call appends one
    // element linking to its target, in call order.
    EXPECT_TRUE(Wrapped.AddReference(Key(D.Children), Target));
    EXPECT_TRUE(Wrapped.AddReference(Key(D.Children), Other));
    MDObjectPtr Children = Wrapped.Child(Key(D.Children));
    ASSERT_TRUE(Children);
    ASSERT_EQ(2u, Children->size());
    EXPECT_EQ(Target.GetPtr(), Children->Child(0)->GetLink().GetPtr());
    EXPECT_EQ(Other.GetPtr(), Children->Child(1)->GetLink().GetPtr());
    // A child that holds no elements cannot take one.
    {
        MessageCapture Capture;
        // Count holds a plain value, so AddReference fails with AddChild's error for that child.
        EXPECT_FALSE(Wrapped.AddReference(Key(D.Count), Target));
        EXPECT_EQ("VEVIDO ERROR: Attempted to AddChild() to All/Count which has no child types declared\n",
                  Capture.Text());
    }

    // Retype changes the class of the wrapped object, so the name becomes that of the Plain class.
    Wrapped.Retype(Key(D.Plain));
    EXPECT_EQ("PlainSet", Wrapped.Name());
}

TEST(ObjectInterface, WithoutAnObject)
{
    const KLVDictionary& D = KLV();
    Wrapper Empty(Object(D.Plain));
    // Clearing the public Object member sends every forwarder down its no-object path. Getters
    // give their fallback or zero, child calls give empty, and setters and Retype leave nothing
    // behind.
    Empty.Object = nullptr;
    EXPECT_EQ("Unknown", Empty.FullName());
    EXPECT_EQ("Unknown", Empty.Name());
    // Names fall back to Unknown and GetUL to Labels::Unknown.
    EXPECT_TRUE(*Empty.GetUL() == Labels::Unknown);
    EXPECT_EQ(5u, Empty.GetUInt(Key(D.Count), 5));
    EXPECT_EQ(-3, Empty.GetInt64(Key(D.Count), -3));
    EXPECT_EQ(0, Empty.GetInt64(std::string("Count")));
    EXPECT_EQ(0u, Empty.GetUInt64(Key(D.Big)));
    EXPECT_FALSE(Empty.Child(Key(D.Count)));
    EXPECT_FALSE(Empty.Child(std::string("Count")));
    EXPECT_FALSE(Empty.AddChild(Key(D.Count)));
    Empty.SetUInt(Key(D.Count), 1);
    Empty.SetUInt64(Key(D.Big), 1);
    Empty.SetString(Key(D.Text), "words");
    EXPECT_EQ("none", Empty.GetString(Key(D.Text), "none"));
    EXPECT_FALSE(Empty.GetChildLink(Key(D.Weak)));
    MDObjectPtr Target = Object(D.All);
    EXPECT_FALSE(Empty.AddReference(Key(D.Children), Target));
    Empty.Retype(Key(D.All));

    MessageCapture Capture;
    // With no object, MakeCopy still warns, but returns empty.
    EXPECT_FALSE(Empty.MakeCopy());
    EXPECT_EQ("vevido Warning: Copy made of higher-level object Unknown with ObjectInterface::MakeCopy() - new outer "
              "not built\n",
              Capture.Text());
}

TEST(ObjectInterface, CopiesHaveNoWrapper)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    Set->SetUInt(Key(D.Count), 4);
    Wrapper Wrapped(Set);
    MessageCapture Capture;
    // The copy is a new object carrying Count's value but no outer pointer, and the warning says
    // no new wrapper was built.
    MDObjectPtr Copy = Wrapped.MakeCopy();
    EXPECT_EQ("vevido Warning: Copy made of higher-level object All with ObjectInterface::MakeCopy() - new outer "
              "not built\n",
              Capture.Text());
    ASSERT_TRUE(Copy);
    EXPECT_EQ(nullptr, Copy->GetOuter());
    EXPECT_EQ(4u, Copy->GetUInt(Key(D.Count), 0));
    EXPECT_NE(Set.GetPtr(), Copy.GetPtr());
}

} // namespace
} // namespace vevido

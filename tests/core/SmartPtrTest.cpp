/*
 * Exercises the intrusive reference counting of SmartPtr over objects derived from RefCount, and
 * ParentPtr, a back pointer that does not add to the count but sits in the target's parent list
 * and reads as empty once the target dies. Counted opens its count and parent list to the checks
 * and counts its destructions through a caller's integer, so each test can tell how many deaths
 * happened and when. Component and Clip put the count part behind another polymorphic base, and
 * CountedBase<Clip> has Clip use Component's count part. The last tests run counting and parent
 * registration from several threads at once.
 */
#include "core/SmartPtr.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Messages.h"

using namespace vevido;

namespace {

// A counted class whose count part the tests can read.
class Counted : public RefCount<Counted> {
public:
    // Deaths may be null, and then the destructor counts nothing; otherwise the integer must
    // outlive the object.
    explicit Counted(int* Deaths = nullptr) : Deaths(Deaths) {}
    // Passes Other to the RefCount copy constructor, yet CopiedObjectGetsFreshCountPart shows the
    // copy still starts at a count of 0 with no parent list.
    Counted(const Counted& Other) : RefCount<Counted>(Other), Deaths(Other.Deaths) {}
    Counted& operator=(const Counted& Other)
    {
        // Goes through RefCount's assignment, which the tests show leaves each object's count and
        // list as they were.
        RefCount<Counted>::operator=(Other);
        Deaths = Other.Deaths;
        return *this;
    }
    ~Counted() override
    {
        if (Deaths) ++*Deaths;
    }

    Int32 GetCount() const { return Count; }
    // Copies the registered back pointers in list order, or gives an empty vector while no list
    // exists, so tests can compare whole sequences.
    std::vector<ParentPtr<Counted>*> Parents() const
    {
        if (!ParentList) return {};
        return std::vector<ParentPtr<Counted>*>(ParentList->begin(), ParentList->end());
    }
    // Tells a list that was never created apart from one that was emptied, which Parents alone
    // cannot show.
    bool HasList() const { return ParentList != nullptr; }

    int* Deaths;
};

typedef SmartPtr<Counted> CountedPtr;

// A wrapper-like class: another polymorphic base comes first, so the
// count part does not start at the object's address.
class Interface {
public:
    virtual ~Interface() = default;
    virtual int Kind() const { return 0; }
    long Padding = 7;
};

// Interface comes first in the base list, so the RefCount<Component> part lies after the Interface
// part rather than at the object's address, as CountPartAfterAnotherBase checks.
class Component : public Interface, public RefCount<Component> {
public:
    explicit Component(std::string* Log) : Log(Log) {}
    ~Component() override { *Log += "Component;"; }
    std::string* Log;
};

class Clip;

} // namespace

namespace vevido {
// Names Component as the class holding the count for Clip, so SmartPtr<Clip> and
// SmartPtr<Component> on one Clip share a single count, as SharedCountPartOfBase checks.
template<> struct CountedBase<Clip> { typedef Component type; };
}

namespace {

class Clip : public Component {
public:
    explicit Clip(std::string* Log) : Component(Log) {}
    ~Clip() override { *Log += "Clip;"; }
    int Kind() const override { return 2; }
    int ClipOnly() const { return 42; }
};

} // namespace

TEST(SmartPtr, EmptyPointer)
{
    // The explicit null constructor and the default constructor both give a pointer that tests
    // false and yields null from GetPtr and operator->.
    CountedPtr p(static_cast<Counted*>(nullptr));
    EXPECT_FALSE(p);
    EXPECT_TRUE(!p);
    EXPECT_EQ(p.GetPtr(), nullptr);
    EXPECT_EQ(p.operator->(), nullptr);

    CountedPtr q;
    EXPECT_FALSE(q);
}

TEST(SmartPtr, CountsAndDeletesOnce)
{
    int Deaths = 0;
    Counted* Raw = new Counted(&Deaths);
    // A fresh object starts at 0; each SmartPtr holding it adds one, and the object is deleted
    // when the last holder drops the count back to 0.
    EXPECT_EQ(Raw->GetCount(), 0);
    {
        CountedPtr a(Raw);
        EXPECT_EQ(Raw->GetCount(), 1);
        {
            CountedPtr b(a);
            EXPECT_EQ(Raw->GetCount(), 2);
            EXPECT_EQ(a.GetPtr(), b.GetPtr());
        }
        EXPECT_EQ(Raw->GetCount(), 1);
        EXPECT_EQ(Deaths, 0);
    }
    EXPECT_EQ(Deaths, 1);
}

TEST(SmartPtr, SelfAndSameTargetAssignmentKeepCount)
{
    int Deaths = 0;
    CountedPtr a = new Counted(&Deaths);
    CountedPtr b = a;
    CountedPtr& Alias = a;
    // Self-assignment through a reference, assignment from another holder of the same target and
    // assignment of the target's own raw pointer each leave the count at 2 with nothing deleted.
    a = Alias;
    EXPECT_EQ(a->GetCount(), 2);
    a = b;
    EXPECT_EQ(a->GetCount(), 2);
    a = a.GetPtr();
    EXPECT_EQ(a->GetCount(), 2);
    EXPECT_EQ(Deaths, 0);
}

TEST(SmartPtr, AssigningNullToLastPointerDeletes)
{
    int Deaths = 0;
    CountedPtr a = new Counted(&Deaths);
    a = nullptr;
    EXPECT_EQ(Deaths, 1);
    EXPECT_FALSE(a);
}

TEST(SmartPtr, ReassignmentReleasesOldTarget)
{
    int DeathsA = 0, DeathsB = 0;
    CountedPtr p = new Counted(&DeathsA);
    // The new object is taken at count 1 and the old one, whose count of 1 falls to 0, is deleted.
    p = new Counted(&DeathsB);
    EXPECT_EQ(DeathsA, 1);
    EXPECT_EQ(DeathsB, 0);
    EXPECT_EQ(p->GetCount(), 1);
}

TEST(SmartPtr, SwapExchangesTargetsWithoutCounting)
{
    int DeathsA = 0, DeathsB = 0;
    Counted* A = new Counted(&DeathsA);
    Counted* B = new Counted(&DeathsB);
    {
        CountedPtr a = A;
        CountedPtr b = B;
        CountedPtr Other = b;
        // After the swap A is held only by b, and B by a and Other, so the counts 1 and 2 show no
        // reference was added or given back.
        a.Swap(b);
        EXPECT_EQ(a.GetPtr(), B);
        EXPECT_EQ(b.GetPtr(), A);
        EXPECT_EQ(A->GetCount(), 1);
        EXPECT_EQ(B->GetCount(), 2);

        CountedPtr Empty;
        Empty.Swap(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(Empty.GetPtr(), A);
        EXPECT_EQ(A->GetCount(), 1);
        Empty.Swap(Empty);
        EXPECT_EQ(Empty.GetPtr(), A);
        EXPECT_EQ(DeathsA + DeathsB, 0);
    }
    EXPECT_EQ(DeathsA, 1);
    EXPECT_EQ(DeathsB, 1);
}

TEST(SmartPtr, CopiedObjectGetsFreshCountPart)
{
    CountedPtr a = new Counted;
    CountedPtr b = a;
    CountedPtr c = a;
    ParentPtr<Counted> p1(a), p2(a);
    ASSERT_EQ(a->GetCount(), 3);
    ASSERT_EQ(a->Parents().size(), 2u);

    // Copying an object held by three SmartPtrs and two ParentPtrs must not carry those holders'
    // count or list over to the copy, which nobody holds.
    Counted Copy(*a);
    EXPECT_EQ(Copy.GetCount(), 0);
    EXPECT_FALSE(Copy.HasList());

    // Assignment keeps each object's own count part.
    Counted Other;
    Other = *a;
    EXPECT_EQ(Other.GetCount(), 0);
    EXPECT_EQ(a->GetCount(), 3);
}

TEST(ParentPtr, DoesNotCountAndClearsWhenTargetDies)
{
    int Deaths = 0;
    CountedPtr a = new Counted(&Deaths);
    MessageCapture Capture;
    {
        // A ParentPtr leaves the count at 1 and registers itself with the target, which clears it
        // on death, so it then reads as null.
        ParentPtr<Counted> Back(a);
        EXPECT_EQ(a->GetCount(), 1);
        EXPECT_EQ(Back.GetPtr(), a.GetPtr());
        EXPECT_TRUE(Back);

        // Dropping the only counted holder deletes the object even though Back still aims at it.
        a = nullptr;
        EXPECT_EQ(Deaths, 1);
        EXPECT_FALSE(Back);
        EXPECT_EQ(Back.GetPtr(), nullptr);

        // Re-pointing after the death touches nothing of the dead object.
        CountedPtr Next = new Counted;
        Back = Next;
        // Assigning a SmartPtr makes Back the sole entry of Next's list.
        EXPECT_EQ(Next->Parents(), std::vector<ParentPtr<Counted>*>{&Back});
        Back = nullptr;
    }
    // Destroying the cleared back pointer reports nothing.
    EXPECT_EQ(Capture.Text(), "");
}

TEST(ParentPtr, DestructionRemovesOnlyItsOwnEntry)
{
    CountedPtr a = new Counted;
    ParentPtr<Counted> First(a);
    ParentPtr<Counted> Third(a);
    {
        ParentPtr<Counted> Second(a);
        // Registration appends, so the list is in construction order; removing Second, the last
        // entry, leaves the other two in order.
        std::vector<ParentPtr<Counted>*> Expected{&First, &Third, &Second};
        EXPECT_EQ(a->Parents(), Expected);
    }
    std::vector<ParentPtr<Counted>*> Expected{&First, &Third};
    EXPECT_EQ(a->Parents(), Expected);
}

// Every position of lists of odd and even length: the entry found from
// either end is the one removed, and the rest keep their order.
TEST(ParentPtr, AnyEntryOfALongListIsRemovedAlone)
{
    for (std::size_t Size = 1; Size <= 7; ++Size) {
        for (std::size_t Gone = 0; Gone < Size; ++Gone) {
            CountedPtr a = new Counted;
            std::vector<std::unique_ptr<ParentPtr<Counted>>> Backs;
            // Held through unique_ptr so one entry at a chosen position can be destroyed while the
            // rest live on; Size 1 to 7 with every Gone index gives 28 cases.
            for (std::size_t i = 0; i < Size; ++i) Backs.emplace_back(new ParentPtr<Counted>(a));
            std::vector<ParentPtr<Counted>*> Expected;
            for (std::size_t i = 0; i < Size; ++i)
                if (i != Gone) Expected.push_back(Backs[i].get());

            MessageCapture Capture;
            Backs[Gone].reset();
            EXPECT_EQ(a->Parents(), Expected) << Size << " entries, entry " << Gone << " removed";
            // An empty capture shows the removal found its own entry and reported nothing missing.
            EXPECT_EQ(Capture.Text(), "");
        }
    }
}

TEST(ParentPtr, RepointingMovesEntryAndNeverCounts)
{
    CountedPtr a = new Counted;
    CountedPtr b = new Counted;
    ParentPtr<Counted> One(a);
    ParentPtr<Counted> Two(a);

    One = a;    // same target: unregister and register again, at the end
    std::vector<ParentPtr<Counted>*> Expected{&Two, &One};
    EXPECT_EQ(a->Parents(), Expected);

    // Moving One to b takes it out of a's list and appends it to b's, with neither count changing.
    One = b;
    EXPECT_EQ(a->Parents(), std::vector<ParentPtr<Counted>*>{&Two});
    EXPECT_EQ(b->Parents(), std::vector<ParentPtr<Counted>*>{&One});
    EXPECT_EQ(a->GetCount(), 1);
    EXPECT_EQ(b->GetCount(), 1);

    One = nullptr;
    EXPECT_TRUE(b->Parents().empty());
    EXPECT_TRUE(b->HasList());      // an emptied list stays allocated

    // From a raw pointer, as the object model sets a parent while reading.
    One = b.GetPtr();
    EXPECT_EQ(b->Parents(), std::vector<ParentPtr<Counted>*>{&One});
    EXPECT_EQ(b->GetCount(), 1);

    // Copies register themselves.
    ParentPtr<Counted> Copy(One);
    EXPECT_EQ(b->Parents().size(), 2u);
    // A SmartPtr built from a ParentPtr does count, raising b to 2.
    SmartPtr<Counted> Strong(Copy);
    EXPECT_EQ(b->GetCount(), 2);
}

TEST(ParentPtr, UnregisteredPointerIsReportedOnce)
{
    CountedPtr a = new Counted;
    ParentPtr<Counted> Registered(a);
    ParentPtr<Counted> Stranger;

    MessageCapture Capture;
    // Stranger never registered with a, so the removal finds nothing, writes one error line and
    // leaves Registered in place.
    a->DeleteParentPtr(&Stranger);
    char Expected[200];
    std::snprintf(Expected, sizeof(Expected),
                  "VEVIDO ERROR: Tried to clear ParentPtr(%p) from %p but that ParentPtr does not exist\n",
                  static_cast<void*>(&Stranger), static_cast<void*>(static_cast<RefCount<Counted>*>(a.GetPtr())));
    EXPECT_EQ(Capture.Text(), Expected);
    EXPECT_EQ(a->Parents(), std::vector<ParentPtr<Counted>*>{&Registered});

    // An object that never had a back pointer reports as well.
    CountedPtr b = new Counted;
    Capture.Clear();
    // b has never had a back pointer, and the removal still reports the missing entry.
    b->DeleteParentPtr(&Stranger);
    EXPECT_NE(Capture.Text().find("does not exist"), std::string::npos);
}

TEST(SmartPtr, CountPartAfterAnotherBase)
{
    std::string Log;
    {
        Component* Raw = new Component(&Log);
        SmartPtr<Component> p(Raw);
        // GetPtr gives the start of the object, not the count part.
        EXPECT_EQ(p.GetPtr(), Raw);
        EXPECT_NE(static_cast<void*>(p.GetPtr()), static_cast<void*>(static_cast<RefCount<Component>*>(Raw)));
        EXPECT_EQ(p->Padding, 7);
    }
    // Component's destructor runs once, when p leaves the scope.
    EXPECT_EQ(Log, "Component;");
}

TEST(SmartPtr, SharedCountPartOfBase)
{
    std::string Log;
    {
        SmartPtr<Clip> c = new Clip(&Log);
        EXPECT_EQ(c->ClipOnly(), 42);
        // Base is built from the raw Clip pointer converted to Component*, and both pointers count
        // on the same part, so dropping c leaves Base holding the object and nothing is logged.
        SmartPtr<Component> Base = c.GetPtr();
        EXPECT_EQ(Base->Kind(), 2);
        c = nullptr;
        EXPECT_EQ(Log, "");
    }
    // The last release ran the most derived destructor.
    EXPECT_EQ(Log, "Clip;Component;");
}

TEST(SmartPtr, ConcurrentAddRefRelease)
{
    int Deaths = 0;
    CountedPtr Shared = new Counted(&Deaths);
    std::vector<std::thread> Threads;
    // Four threads each make 20000 passes that add two references and give both back, so any lost
    // update would leave the count away from 1 or delete the object early.
    for (int t = 0; t < 4; ++t) {
        Threads.emplace_back([&Shared]() {
            for (int i = 0; i < 20000; ++i) {
                CountedPtr Copy(Shared);
                CountedPtr Another;
                Another = Copy;
            }
        });
    }
    for (auto& t : Threads) t.join();
    EXPECT_EQ(Shared->GetCount(), 1);
    EXPECT_EQ(Deaths, 0);
    Shared = nullptr;
    EXPECT_EQ(Deaths, 1);
}

// Threads each holding a reference take and give back more, register back
// pointers and let go in whatever order they finish: each object dies
// once, on the thread that gave back the last reference, and a back
// pointer aimed at it from before reads as empty afterwards.
TEST(SmartPtr, ConcurrentLastReleaseDeletesOnceAndClearsBackPointers)
{
    const int Rounds = 2000;
    const int ThreadCount = 4;
    std::vector<int> Deaths(Rounds, 0);
    for (int r = 0; r < Rounds; ++r) {
        ParentPtr<Counted> Watch;
        {
            CountedPtr Object = new Counted(&Deaths[r]);
            Watch = Object;
            // Held keeps ThreadCount references and Object then lets go, so only the threads'
            // references keep the object alive.
            std::vector<CountedPtr> Held(ThreadCount, Object);
            Object = nullptr;
            std::vector<std::thread> Threads;
            for (int t = 0; t < ThreadCount; ++t) {
                Threads.emplace_back([&Held, t]() {
                    CountedPtr Mine;
                    // Each thread moves its reference into Mine and empties its own slot, so the
                    // last reference is given back by whichever thread finishes last, never by the
                    // main thread.
                    Mine = Held[static_cast<std::size_t>(t)];
                    Held[static_cast<std::size_t>(t)] = nullptr;
                    for (int i = 0; i < 50; ++i) {
                        CountedPtr Copy(Mine);
                        // Registering and unregistering a back pointer each pass works on the
                        // parent list while other threads may be releasing.
                        ParentPtr<Counted> Back(Copy);
                        CountedPtr Again;
                        Again = Copy;
                    }
                });
            }
            for (auto& t : Threads) t.join();
        }
        EXPECT_EQ(Deaths[r], 1) << "round " << r;
        EXPECT_FALSE(Watch) << "round " << r;
    }
}

TEST(SmartPtr, ConcurrentParentRegistration)
{
    CountedPtr Shared = new Counted;
    std::vector<std::thread> Threads;
    for (int t = 0; t < 4; ++t) {
        Threads.emplace_back([&Shared]() {
            for (int i = 0; i < 5000; ++i) {
                // Each pass registers on Shared's list and unregisters at the end of the loop
                // body, so after the joins the list is empty and the count is still 1.
                ParentPtr<Counted> Back(Shared);
            }
        });
    }
    for (auto& t : Threads) t.join();
    EXPECT_TRUE(Shared->Parents().empty());
    EXPECT_EQ(Shared->GetCount(), 1);
}

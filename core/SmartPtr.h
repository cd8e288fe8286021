// Intrusive reference counting: IRefCount, RefCount, SmartPtr, ParentPtr.
//
// A counted class T derives from RefCount<T>. Objects are made with new and
// shared through SmartPtr<T>; the release of the last reference deletes
// them. ParentPtr<T> is a non-owning back pointer that the target clears
// when it dies.
#pragma once

#include <atomic>
#include <cstddef>
#include <iterator>
#include <list>
#include <type_traits>

#include "core/Messages.h"
#include "core/Types.h"
#include "platform/CriticalSection.h"

namespace vevido {

template<class T> class IRefCount;
template<class T> class RefCount;
template<class T> class SmartPtr;
template<class T> class ParentPtr;

// The class whose RefCount<> part a T uses. A class that shares the count
// part of its base (T derives from B, which derives from RefCount<B>)
// declares, before any SmartPtr<T> is used:
//   template<> struct CountedBase<T> { typedef B type; };
template<class T> struct CountedBase { typedef T type; };

// Abstract interface of a counted T. The order of the operations is the
// order of the virtual table.
template<class T>
class IRefCount {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual T* GetPtr() = 0;
    virtual IRefCount<T>* AsIRefCount() = 0;
    virtual void AddParentPtr(ParentPtr<T>* Ptr) = 0;
    virtual void DeleteParentPtr(ParentPtr<T>* Ptr) = 0;
    virtual void ClearParentPtrs() = 0;
    virtual void SetFlag(bool Value) = 0;
    virtual bool GetFlag() = 0;
    virtual ~IRefCount() = default;

protected:
    constexpr IRefCount() noexcept = default;
    constexpr IRefCount(const IRefCount&) noexcept = default;
    IRefCount& operator=(const IRefCount&) noexcept = default;
};

// The one implementation of IRefCount<T>: the count, the back-pointer list,
// the flag and the object's own lock. Copying an object never copies these:
// a copy starts with a fresh count part.
//
// The count is an atomic word and the lock guards the back-pointer list
// only, so counting takes no lock. Threads are as safe as with a locked
// count: no change of the count is lost; a reference is only taken from one
// already held, so nothing dies meanwhile; each release publishes the
// releasing thread's work, and the one that brings the count to 0 (the only
// one that deletes) sees every other holder's work, back pointers they
// registered or unregistered under the lock included, before the
// destructor runs.
template<class T>
class RefCount : public IRefCount<T> {
public:
    void AddRef() override { Count.fetch_add(1, std::memory_order_relaxed); }

    void Release() override
    {
        Int32 Now = Count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        // A count gone below 0 deletes as well.
        if (Now > 0) return;
        Delete();
    }

    T* GetPtr() override { return static_cast<T*>(this); }

    IRefCount<T>* AsIRefCount() override { return this; }

    void AddParentPtr(ParentPtr<T>* Ptr) override
    {
        Lock.Enter();
        if (!ParentList) ParentList = new std::list<ParentPtr<T>*>;
        ParentList->push_back(Ptr);
        Lock.Leave();
    }

    // A back pointer is registered at most once, so it may be sought from
    // both ends at once: temporaries (a parent handed out by value) are
    // the newest entries, and the children of a dying object unregister
    // in the order they registered. Either way the search takes a step or
    // two, however many back pointers the object has.
    void DeleteParentPtr(ParentPtr<T>* Ptr) override
    {
        Lock.Enter();
        if (ParentList && !ParentList->empty()) {
            auto Front = ParentList->begin();
            auto Back = std::prev(ParentList->end());
            for (;;) {
                if (*Front == Ptr || *Back == Ptr) {
                    ParentList->erase(*Front == Ptr ? Front : Back);
                    Lock.Leave();
                    return;
                }
                if (Front == Back || std::next(Front) == Back) break;
                ++Front;
                --Back;
            }
        }
        Error("Tried to clear ParentPtr(%p) from %p but that ParentPtr does not exist\n",
              static_cast<void*>(Ptr), static_cast<void*>(this));
        Lock.Leave();
    }

    // Runs only while the object is destroyed, when no other reference
    // can exist; takes no lock.
    void ClearParentPtrs() override
    {
        if (!ParentList) return;
        for (ParentPtr<T>* Ptr : *ParentList) Ptr->Ptr = nullptr;
        delete ParentList;
        ParentList = nullptr;
    }

    void SetFlag(bool Value) override { Flag = Value; }
    bool GetFlag() override { return Flag; }

    ~RefCount() override
    {
        if (ParentList) RefCount<T>::ClearParentPtrs();
    }

    virtual RefCount<T>* AsRefCount() { return this; }

    // Deletes the whole object through its virtual destructor.
    virtual void Delete()
    {
        T* Object = GetPtr();
        if (Object) delete Object;
    }

protected:
    constexpr RefCount() noexcept : Count(0), ParentList(nullptr), Flag(false), Lock() {}
    RefCount(const RefCount&) noexcept : IRefCount<T>(), Count(0), ParentList(nullptr), Flag(false), Lock() {}
    RefCount& operator=(const RefCount&) noexcept { return *this; }

    std::atomic<Int32> Count;
    std::list<ParentPtr<T>*>* ParentList;
    bool Flag;
    platform::CriticalSection Lock;
};

// Owning pointer that holds one reference. It holds the count part; the T
// is reached through the target's GetPtr.
template<class T>
class SmartPtr {
public:
    typedef typename CountedBase<T>::type CountType;
    typedef IRefCount<CountType> ICount;

    SmartPtr() noexcept : Ptr(nullptr) {}
    SmartPtr(std::nullptr_t) noexcept : Ptr(nullptr) {}

    SmartPtr(T* Object) : Ptr(nullptr)
    {
        if (Object) {
            Ptr = Object;
            Ptr->AddRef();
        }
    }

    SmartPtr(const SmartPtr& Other) : Ptr(Other.Ptr)
    {
        if (Ptr) Ptr->AddRef();
    }

    virtual ~SmartPtr()
    {
        ICount* Old = Ptr;
        Ptr = nullptr;
        if (Old) Old->Release();
    }

    // Takes the new reference before giving back the old one, so setting
    // the target already held never deletes it.
    virtual void SetPtr(ICount* NewPtr)
    {
        if (NewPtr) NewPtr->AddRef();
        ICount* Old = Ptr;
        Ptr = NewPtr;
        if (Old) Old->Release();
    }

    SmartPtr& operator=(const SmartPtr& Other)
    {
        if (Other.Ptr && Other.Ptr->GetFlag()) return *this;
        SetPtr(Other.Ptr);
        return *this;
    }

    SmartPtr& operator=(T* Object)
    {
        ICount* NewPtr = Object;
        if (NewPtr && NewPtr->GetFlag()) return *this;
        SetPtr(NewPtr);
        return *this;
    }

    SmartPtr& operator=(std::nullptr_t)
    {
        SetPtr(nullptr);
        return *this;
    }

    // Exchanges the targets of two owning pointers; no count changes, so a
    // pointer just made is moved into place for nothing. Never for a back
    // pointer, which is registered with its target.
    void Swap(SmartPtr& Other) noexcept
    {
        ICount* Mine = Ptr;
        Ptr = Other.Ptr;
        Other.Ptr = Mine;
    }
    void Swap(ParentPtr<T>& Other) = delete;

    // The target, or null when empty.
    T* GetPtr() const
    {
        if (!Ptr) return nullptr;
        return static_cast<T*>(Ptr->GetPtr());
    }
    T& GetRef() const { return *GetPtr(); }

    T* operator->() const { return GetPtr(); }
    T& operator*() const { return *GetPtr(); }

    explicit operator bool() const { return Ptr && Ptr->GetPtr(); }
    bool operator!() const { return !Ptr || !Ptr->GetPtr(); }

protected:
    friend class RefCount<CountType>;
    friend class ParentPtr<T>;

    ICount* Ptr;
};

// Non-owning back pointer: registers itself with its target and is set to
// null when the target dies. It never changes the target's count.
template<class T>
class ParentPtr : public SmartPtr<T> {
    static_assert(std::is_same<typename CountedBase<T>::type, T>::value,
                  "ParentPtr needs a class with a count part of its own");

public:
    typedef typename SmartPtr<T>::ICount ICount;

    ParentPtr() noexcept {}
    ParentPtr(std::nullptr_t) noexcept {}

    ParentPtr(const SmartPtr<T>& Target)
    {
        if (Target.Ptr) {
            this->Ptr = Target.Ptr->AsIRefCount();
            this->Ptr->AddParentPtr(this);
        }
    }

    ParentPtr(const ParentPtr& Target) : SmartPtr<T>()
    {
        if (Target.Ptr) {
            this->Ptr = Target.Ptr->AsIRefCount();
            this->Ptr->AddParentPtr(this);
        }
    }

    // From a raw object pointer: registers without taking a reference.
    explicit ParentPtr(T* Object)
    {
        if (Object) {
            this->Ptr = Object;
            this->Ptr->AddParentPtr(this);
        }
    }

    void Swap(SmartPtr<T>& Other) = delete;

    ~ParentPtr() override
    {
        if (this->Ptr) this->Ptr->DeleteParentPtr(this);
        this->Ptr = nullptr;
    }

    void SetPtr(ICount* NewPtr) override
    {
        if (this->Ptr) this->Ptr->DeleteParentPtr(this);
        this->Ptr = NewPtr;
        if (NewPtr) NewPtr->AddParentPtr(this);
    }

    using SmartPtr<T>::operator=;
    ParentPtr& operator=(const ParentPtr& Other)
    {
        SmartPtr<T>::operator=(Other);
        return *this;
    }
};

} // namespace vevido

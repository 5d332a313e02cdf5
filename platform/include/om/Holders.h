// A holder that keeps one counted reference to an object and gives it back when
// reset or destroyed, and the base of counted handles.
#pragma once

#include "om/RefCount.h"

#include <cstdint>
#include <utility>

// Counted handles (threads, events, variable sources): the count starts at
// Initial (0: the creating function adds the first reference) and the release
// that reaches zero deletes the object as a T.
template <class T, int32_t Initial = 0>
class TOmCountedHandle {
public:
    int32_t AddRef() noexcept { return ++FRefCount; }
    int32_t Release()
    {
        const int32_t count = --FRefCount;
        if (count == 0)
            delete static_cast<T*>(this);
        return count;
    }

protected:
    TOmCountedHandle() noexcept = default;
    ~TOmCountedHandle() = default;
    TOmCountedHandle(const TOmCountedHandle&) = delete;
    TOmCountedHandle& operator=(const TOmCountedHandle&) = delete;

private:
    TOmAtomicCounter FRefCount{Initial};
};

// References through the object's own AddRef and Release (counted handles,
// TOmRefCounted objects, server events, plug-in interfaces).
template <class T>
struct TOmRefPolicy {
    static constexpr bool Shared = true;
    static void AddRef(T* object) { object->AddRef(); }
    static void Release(T* object) { object->Release(); }
};

// Sole ownership: nothing is added, giving the object back deletes it.
template <class T>
struct TOmDeletePolicy {
    static constexpr bool Shared = false;
    static void AddRef(T*) {}
    static void Release(T* object) { delete object; }
};

template <class T, class Policy = TOmRefPolicy<T>>
class TOmRefHolder {
public:
    TOmRefHolder() noexcept = default;
    // Adds a reference when the pointer is not null.
    explicit TOmRefHolder(T* object) : FObject(object)
    {
        if (FObject)
            Policy::AddRef(FObject);
    }
    TOmRefHolder(const TOmRefHolder& other)
        requires Policy::Shared
        : TOmRefHolder(other.FObject)
    {
    }
    TOmRefHolder(TOmRefHolder&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
    TOmRefHolder& operator=(const TOmRefHolder& other)
        requires Policy::Shared
    {
        TOmRefHolder copy(other);
        Swap(copy);
        return *this;
    }
    TOmRefHolder& operator=(TOmRefHolder&& other) noexcept
    {
        TOmRefHolder moved(std::move(other));
        Swap(moved);
        return *this;
    }
    ~TOmRefHolder() { Reset(); }

    // The held pointer; no reference is added.
    T* Get() const noexcept { return FObject; }
    T* operator->() const noexcept { return FObject; }
    T& operator*() const noexcept { return *FObject; }
    explicit operator bool() const noexcept { return FObject != nullptr; }

    // Gives the reference back; an empty holder stays empty.
    void Reset()
    {
        if (T* object = std::exchange(FObject, nullptr))
            Policy::Release(object);
    }

    void Swap(TOmRefHolder& other) noexcept { std::swap(FObject, other.FObject); }

private:
    T* FObject = nullptr;
};

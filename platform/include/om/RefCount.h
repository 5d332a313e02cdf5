// Thread-safe counters and the reference-counted base of shared objects.
#pragma once

#include <atomic>
#include <cstdint>

// A signed 32-bit counter whose every operation is atomic. Counters never share
// their value: a copy starts from the source's current value.
class TOmAtomicCounter {
public:
    explicit TOmAtomicCounter(int32_t initial = 0) noexcept : FValue(initial) {}
    TOmAtomicCounter(const TOmAtomicCounter& other) noexcept : FValue(other.Value()) {}
    TOmAtomicCounter& operator=(const TOmAtomicCounter& other) noexcept
    {
        FValue.store(other.Value());
        return *this;
    }
    TOmAtomicCounter& operator=(int32_t value) noexcept
    {
        FValue.store(value);
        return *this;
    }

    // Each answers the new value.
    int32_t Increment() noexcept { return FValue.fetch_add(1) + 1; }
    int32_t Decrement() noexcept { return FValue.fetch_sub(1) - 1; }
    int32_t Value() const noexcept { return FValue.load(); }
    // Adds one unless the value is zero; whether it added.
    bool IncrementUnlessZero() noexcept
    {
        int32_t value = FValue.load();
        do {
            if (value == 0)
                return false;
        } while (!FValue.compare_exchange_weak(value, value + 1));
        return true;
    }

    int32_t operator++() noexcept { return Increment(); }
    int32_t operator--() noexcept { return Decrement(); }
    int32_t operator++(int) noexcept { return FValue.fetch_add(1); }
    int32_t operator--(int) noexcept { return FValue.fetch_sub(1); }
    operator int32_t() const noexcept { return Value(); }

private:
    std::atomic<int32_t> FValue;
};

// Base of shared platform objects. The creator owns the first reference; the
// Release that brings the count to zero calls FinalRelease, which deletes.
class TOmRefCounted {
public:
    TOmRefCounted() noexcept = default;
    TOmRefCounted(const TOmRefCounted&) = delete;
    TOmRefCounted& operator=(const TOmRefCounted&) = delete;
    virtual ~TOmRefCounted() = default;

    int32_t AddRef() noexcept { return ++FRefCount; }
    // For a caller that holds no reference and may meet the object as its
    // last one goes: false, and nothing added, once the count has reached zero.
    bool AddRefUnlessZero() noexcept { return FRefCount.IncrementUnlessZero(); }
    int32_t Release()
    {
        const int32_t count = --FRefCount;
        if (count != 0)
            return count;
        FinalRelease();
        return 0;
    }
    // Objects that must outlive their last release override this.
    virtual void FinalRelease() { delete this; }

private:
    TOmAtomicCounter FRefCount{1};
};

// A base with nothing but a virtual destructor.
class TOmCountedBase {
public:
    virtual ~TOmCountedBase() = default;
};

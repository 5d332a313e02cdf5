// Live data: programs subscribe to data items of supplier libraries and
// receive their values through callbacks.
//
// A calling program or a supplier library needs this header, the GUID
// stand-in's include folder and liblive_data.so.
//
// Error texts are copied into a buffer that the caller supplies without a
// length. It must hold 42 characters plus the length of the file name for
// RtLoadSupplier / RtLoadSupplierWithArgs, and 27 characters for
// RtUnloadSupplier; and, for a file that cannot be loaded, RtMaxLoaderReason
// characters more. Loading says "DLL not found: <file>" when there is no such
// file, and "DLL load failed: <the loader's reason>" (an undefined symbol, a
// truncated file, a file that is no library of this machine...) when there is
// one that cannot be loaded; the reason is whole, never cut to the file
// name's length.
//
// A supplier named by a path is loaded from a private copy that the library
// makes beside the file (as the server loads hosts), after checking that the
// file is whole: copying a new build over a loaded supplier leaves the loaded
// code alone, and a truncated file is refused with its cause. A bare file name
// is looked for where the dynamic loader looks, and loaded as it is.
//
// Callbacks and threads:
// - A subscriber's callback runs on the thread that delivers: the thread a
//   supplier calls its sink's Deliver on (its Run, a thread of its own, or the
//   thread of an RtPublish whose Publish delivers at once), or, for the
//   current value that a new subscriber of a subscription with a value
//   receives, the thread of RtSubscribe before it returns.
// - No lock of the library is held while a callback runs. A callback may call
//   any function of the library, also RtUnSubscribe with its own id and
//   RtUnloadSupplier of its own supplier.
// - Order: one delivery calls the item's subscribers in the order in which
//   they subscribed; each subscriber sees the values of an item in the order
//   its supplier delivers them from one thread. A supplier that delivers one
//   item from several threads at once gets no order between them, though the
//   calls of one callback never overlap (except one nested in it on its own
//   thread). A new subscriber's first call, with the current value, is left
//   out when a newer delivery reached it first.
// - A slow subscriber holds up its supplier's delivering thread, and so the
//   later subscribers of that delivery and that supplier's next values: they
//   are held, not queued or dropped. It holds up nothing else: other
//   suppliers deliver, and RtSubscribe, RtPublish, RtUnSubscribe and
//   RtGetCurrentById return, meanwhile.
// - RtUnSubscribe: once it has returned, no value reaches that callback. When
//   that callback is running on another thread, it waits for that call to
//   return (never for a call on its own thread), so the subscriber may free
//   what its callback uses afterwards. A callback must therefore not wait for
//   a thread that is unsubscribing it. A forced RtUnloadSupplier waits the
//   same way for its subscribers' running calls.
//
// Writing a supplier: RtPublish hands the value to the implementation's
// Publish, whose default does nothing. Nothing reaches a subscriber until the
// implementation calls Deliver on the sink it was given in AttachSink, for
// instance from its Publish: sink->Deliver(item, value).
//
// Values whose item classes are defined in a supplier library must be released
// before that library is unloaded: their destructors live in its code.
#pragma once

#include <compat/guid.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#define RT_API __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Tags and data items

// A UUID that marks which item a data item is. Ordered field by field.
class TRtTag;
RT_API bool operator<(const TRtTag& a, const TRtTag& b);

class RT_API TRtTag {
 public:
    explicit TRtTag(const char* text);

    uint16_t Hash() const;
    const GUID& GetUuid() const { return uuid_; }

    friend bool operator>(const TRtTag& a, const TRtTag& b) { return b < a; }
    friend bool operator<=(const TRtTag& a, const TRtTag& b) { return !(b < a); }
    friend bool operator>=(const TRtTag& a, const TRtTag& b) { return !(a < b); }

 private:
    GUID uuid_{};
};

// Reference-counted base of every data item; the last Release destroys it.
class RT_API TRtDataItem {
 public:
    explicit TRtDataItem(const TRtTag& tag);
    virtual ~TRtDataItem();
    TRtDataItem(const TRtDataItem&) = delete;
    TRtDataItem& operator=(const TRtDataItem&) = delete;

    void AddRef();
    void Release();
    int32_t GetRefCount() const;
    const TRtTag& GetTag() const { return tag_; }

 private:
    int32_t refCount_ = 0;  // guarded by the process-wide item-count lock
    TRtTag tag_;
};

// Counted handle to a data item; never null (a default handle holds the nil item).
class RT_API TRtDataItemPtr {
 public:
    TRtDataItemPtr();
    TRtDataItemPtr(TRtDataItem* item);  // NOLINT: converts like a pointer
    TRtDataItemPtr(const TRtDataItemPtr& other);
    TRtDataItemPtr& operator=(const TRtDataItemPtr& other);
    ~TRtDataItemPtr();

    TRtDataItem* Get() const { return item_; }
    TRtDataItem* operator->() const { return item_; }

 private:
    TRtDataItem* item_;
};

struct RT_API TRtTagLess {
    bool operator()(const TRtTag& a, const TRtTag& b) const { return a < b; }
};

// Items keyed by their tags, one per tag. Not locked.
class RT_API TRtDataItemMap {
 public:
    void Set(const TRtDataItemPtr& item);
    bool Get(const TRtTag& tag, TRtDataItemPtr& item) const;
    bool Contains(const TRtTag& tag) const;
    bool IsEmpty() const { return items_.empty(); }
    size_t Remove(const TRtTag& tag);
    size_t Count() const { return items_.size(); }

 private:
    std::map<TRtTag, TRtDataItemPtr, TRtTagLess> items_;
};

// ---------------------------------------------------------------------------
// Counted lists of data items and their counted pointers

// A new list has count 1, owned by its creator. The count is atomic; the item
// map is not locked, so a list shared between threads must not be changed.
template <class Self>
class RT_API TRtCountedList {
 public:
    TRtCountedList() : items_(new TRtDataItemMap) {}
    TRtCountedList(const TRtCountedList&) = delete;
    TRtCountedList& operator=(const TRtCountedList&) = delete;

    virtual bool GetItem(TRtDataItemPtr* item, const TRtTag& tag);
    virtual void SetItem(TRtDataItemPtr item);
    virtual bool IsEmpty();
    virtual bool Contains(const TRtTag& tag);
    virtual void Release();
    virtual void AddRef();

    TRtDataItemMap* GetDataItems() const { return items_; }
    int32_t GetRefCount() const { return refCount_.load(std::memory_order_relaxed); }

 protected:
    ~TRtCountedList() = default;  // through Release only

 private:
    std::atomic<int32_t> refCount_{1};
    TRtDataItemMap* items_;
};

class RT_API TRtDataItemList final : public TRtCountedList<TRtDataItemList> {
    friend class TRtCountedList<TRtDataItemList>;
    ~TRtDataItemList() = default;
};
class RT_API TRtSupplierArgList final : public TRtCountedList<TRtSupplierArgList> {
    friend class TRtCountedList<TRtSupplierArgList>;
    ~TRtSupplierArgList() = default;
};

extern template class TRtCountedList<TRtDataItemList>;
extern template class TRtCountedList<TRtSupplierArgList>;

// Counted pointer to a list, or to nothing.
template <class List>
class RT_API TRtCountedPtr {
 public:
    TRtCountedPtr() noexcept : list_(nullptr) {}
    TRtCountedPtr(List* list) : list_(list) {  // NOLINT: converts like a pointer
        if (list_) list_->AddRef();
    }
    TRtCountedPtr(const TRtCountedPtr& other) : list_(other.list_) {
        if (list_) list_->AddRef();
    }
    TRtCountedPtr(TRtCountedPtr&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    TRtCountedPtr& operator=(const TRtCountedPtr& other) {
        if (this != &other) {
            List* old = list_;
            list_ = other.list_;
            if (list_) list_->AddRef();
            if (old) old->Release();
        }
        return *this;
    }
    TRtCountedPtr& operator=(TRtCountedPtr&& other) noexcept {
        if (this != &other) {
            List* old = std::exchange(list_, std::exchange(other.list_, nullptr));
            if (old) old->Release();
        }
        return *this;
    }
    ~TRtCountedPtr() {
        if (list_) list_->Release();
    }

    virtual bool GetItem(TRtDataItemPtr* item, const TRtTag& tag) { return list_ ? list_->GetItem(item, tag) : false; }
    virtual bool IsEmpty() { return list_ ? list_->IsEmpty() : true; }
    virtual bool Contains(const TRtTag& tag) { return list_ ? list_->Contains(tag) : false; }

    List* Get() const { return list_; }
    List* operator->() const { return list_; }
    // Replaces the pointee without counting.
    void Set(List* list) { list_ = list; }

 private:
    List* list_;
};

using TRtDataPtr = TRtCountedPtr<TRtDataItemList>;
using TRtSupplierArgPtr = TRtCountedPtr<TRtSupplierArgList>;

extern template class TRtCountedPtr<TRtDataItemList>;
extern template class TRtCountedPtr<TRtSupplierArgList>;

// ---------------------------------------------------------------------------
// Callback functors: a 16-byte target, the callee and the translator.

constexpr size_t MEM_FUNC_SIZE = 16;

class RT_API CBFunctorBase {
 public:
    using PlainFunction = void (*)();

    bool IsEmpty() const { return callee_ == nullptr && target_.function == nullptr; }
    void Clear() {
        callee_ = nullptr;
        target_.function = nullptr;
    }
    void* GetCallee() const { return callee_; }
    const unsigned char* GetTarget() const { return target_.bytes; }

    friend bool operator==(const CBFunctorBase& a, const CBFunctorBase& b) {
        if (a.callee_ == nullptr) return b.callee_ == nullptr && a.target_.function == b.target_.function;
        return a.callee_ == b.callee_ && std::memcmp(a.target_.bytes, b.target_.bytes, MEM_FUNC_SIZE) == 0;
    }
    friend bool operator!=(const CBFunctorBase& a, const CBFunctorBase& b) { return !(a == b); }

 protected:
    CBFunctorBase() { std::memset(target_.bytes, 0, MEM_FUNC_SIZE); }
    CBFunctorBase(void* callee, const void* target, size_t size) : callee_(callee) {
        std::memset(target_.bytes, 0, MEM_FUNC_SIZE);
        std::memcpy(target_.bytes, target, size);
    }

    union Target {
        PlainFunction function;
        unsigned char bytes[MEM_FUNC_SIZE];
    } target_;
    void* callee_ = nullptr;
};

template <class Signature>
class CBFunctor;

template <class R, class... Args>
class RT_API CBFunctor<R(Args...)> : public CBFunctorBase {
 public:
    CBFunctor() = default;

    R operator()(Args... args) const { return translator_(*this, std::forward<Args>(args)...); }

    template <class F>
    static CBFunctor FromFunction(F* function) {
        return CBFunctor(&CallFunction<F>, nullptr, &function, sizeof function);
    }
    template <class C, class M>
    static CBFunctor FromMember(C* callee, M member) {
        static_assert(sizeof(M) <= MEM_FUNC_SIZE, "sz <= MEM_FUNC_SIZE");
        return CBFunctor(&CallMember<C, M>, const_cast<std::remove_const_t<C>*>(callee), &member, sizeof member);
    }

 private:
    using Translator = R (*)(const CBFunctorBase&, Args...);

    CBFunctor(Translator translator, void* callee, const void* target, size_t size)
        : CBFunctorBase(callee, target, size), translator_(translator) {}

    template <class F>
    static R CallFunction(const CBFunctorBase& self, Args... args) {
        F* function;
        std::memcpy(&function, self.GetTarget(), sizeof function);
        return function(std::forward<Args>(args)...);
    }
// g++ 12 takes the virtual-call branch of a member-function pointer call on a
// small class without virtual functions for an out-of-bounds read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    template <class C, class M>
    static R CallMember(const CBFunctorBase& self, Args... args) {
        M member;
        std::memcpy(&member, self.GetTarget(), sizeof member);
        return (static_cast<C*>(self.GetCallee())->*member)(std::forward<Args>(args)...);
    }
#pragma GCC diagnostic pop

    Translator translator_ = nullptr;
};

template <class P1, class P2, class P3>
using CBFunctor3 = CBFunctor<void(P1, P2, P3)>;
template <class P1, class P2, class RT>
using CBFunctor2wRet = CBFunctor<RT(P1, P2)>;

template <class R, class... Args>
CBFunctor<R(Args...)> makeFunctor(R (*function)(Args...)) {
    return CBFunctor<R(Args...)>::FromFunction(function);
}
template <class Object, class C, class R, class... Args>
CBFunctor<R(Args...)> makeFunctor(Object& object, R (C::*member)(Args...)) {
    return CBFunctor<R(Args...)>::FromMember(static_cast<C*>(&object), member);
}
template <class Object, class C, class R, class... Args>
CBFunctor<R(Args...)> makeFunctor(const Object& object, R (C::*member)(Args...) const) {
    return CBFunctor<R(Args...)>::FromMember(static_cast<const C*>(&object), member);
}

// ---------------------------------------------------------------------------
// Identifiers

// A data item's name; GetIsUuid tells whether the text is a UUID's text form.
class RT_API TRtItemId {
 public:
    TRtItemId() = default;
    TRtItemId(const char* text);  // NOLINT: items are named by text

    void SetUuid(const GUID& uuid);
    GUID GetUuid() const;
    std::string GetText() const { return text_; }
    uint8_t GetIsUuid() const { return isUuid_; }

    friend bool operator==(const TRtItemId& a, const TRtItemId& b) { return a.text_ == b.text_; }
    friend bool operator!=(const TRtItemId& a, const TRtItemId& b) { return a.text_ != b.text_; }
    friend bool operator<(const TRtItemId& a, const TRtItemId& b) { return a.text_ < b.text_; }

 private:
    std::string text_;
    uint8_t isUuid_ = 0;
};

// A supplier's UUID; the default is nil. Text that is not a UUID gives nil.
class RT_API TRtSupplierId {
 public:
    TRtSupplierId() = default;
    explicit TRtSupplierId(const char* text);

    const GUID& GetUuid() const { return uuid_; }


 private:
    GUID uuid_{};
};

RT_API bool operator==(const TRtSupplierId& a, const TRtSupplierId& b);
inline bool operator!=(const TRtSupplierId& a, const TRtSupplierId& b) { return !(a == b); }

class TRtSubscription;

using TRtCallback = CBFunctor3<const TRtItemId&, const TRtSupplierId&, TRtDataPtr>;

// What RtSubscribe returns: the subscription, this subscriber's callback and
// the subscription's serial number, which is never reused.
class RT_API TRtSubscriptionId {
 public:
    TRtSubscriptionId() = default;
    TRtSubscriptionId(TRtSubscription* subscription, const TRtCallback& callback, uint64_t serial)
        : subscription_(subscription), callback_(callback), serial_(serial) {}

    bool IsValid() const { return subscription_ != nullptr; }
    TRtSubscription* GetSubscription() const { return subscription_; }
    void SetSubscription(TRtSubscription* subscription) { subscription_ = subscription; }
    const TRtCallback& GetCallback() const { return callback_; }
    void SetCallback(const TRtCallback& callback) { callback_ = callback; }
    uint64_t GetSerial() const { return serial_; }
    void Clear() {
        subscription_ = nullptr;
        callback_.Clear();
        serial_ = 0;
    }

 private:
    TRtSubscription* subscription_ = nullptr;
    TRtCallback callback_;
    uint64_t serial_ = 0;
};

// ---------------------------------------------------------------------------
// Supplier libraries

// Handed to a supplier implementation; delivers a value to the item's
// subscribers, calling their callbacks on the calling thread before it returns
// (see "Callbacks and threads" above). A value of an item nobody subscribes to
// is dropped.
class RT_API TRtSupplierSink {
 public:
    virtual ~TRtSupplierSink();
    virtual void Deliver(const TRtItemId& item, TRtDataPtr value) = 0;
};

// What a supplier library's RtGetSupplier returns.
class RT_API TRtSupplierImpl {
 public:
    virtual ~TRtSupplierImpl();
    virtual void ItemSubscribed(const TRtItemId& item) = 0;
    virtual void ItemUnsubscribed(const TRtItemId& item) = 0;
    // The last call; every thread of the implementation has ended when it returns.
    virtual void Release() = 0;
    virtual uint32_t Run() = 0;
    virtual void AttachSink(TRtSupplierSink* sink) = 0;
    virtual void Reserved() = 0;  // never called by the library
    virtual TRtSupplierId GetId() = 0;
    // RtPublish's value. The default drops it: a supplier that passes values on
    // calls its sink's Deliver (here, or later from its own thread).
    virtual void Publish(const TRtItemId& item, TRtDataPtr value);
};

// The longest loader's reason an error text holds after "DLL load failed: "
// (the loader names a file and a symbol: this is far more than either needs).
inline constexpr std::size_t RtMaxLoaderReason = 8192;

// The export of a supplier library.
extern "C" {
using TRtGetSupplierFunction = TRtSupplierImpl* (*)(char* errorText, TRtSupplierArgPtr args);
}

// ---------------------------------------------------------------------------
// The seven functions

RT_API bool RtLoadSupplier(const char* fileName, char* errorText, TRtSupplierId* supplierId);
RT_API bool RtLoadSupplierWithArgs(const char* fileName, char* errorText, TRtSupplierId* supplierId,
                                   TRtSupplierArgPtr args);
RT_API TRtSubscriptionId RtSubscribe(const TRtItemId& item, const TRtSupplierId& supplier, TRtCallback callback);
RT_API TRtDataPtr RtGetCurrentById(TRtSubscriptionId& id);
RT_API void RtPublish(const TRtItemId& item, TRtSupplierId supplier, TRtDataPtr value);
RT_API void RtUnSubscribe(TRtSubscriptionId& id);
RT_API bool RtUnloadSupplier(TRtSupplierId supplier, bool force, char* errorText);

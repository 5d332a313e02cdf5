/*
 * Puts reference-counted handles in front of values that the SNMP agent answers. A node turns an
 * OID text into a parsed OID, registers a shared value with its agent and wraps both in a handle;
 * destroying the handle takes the registration away again. The registry sits on top: it keeps one
 * handle per OID text and goes through its base node only when a text has no handle yet. Setting a
 * value after that touches only the shared value, without a new registration.
 */
#include "Agent.h"
#include "om/SnmpAgent.h"

#include "om/Delegate.h"

#include <atomic>
#include <type_traits>
#include <utility>

namespace {

// An interface implemented with a reference count that starts at 1 (the
// creator's); the last release deletes.
template <class Interface>
class TOmCounted : public Interface {
public:
    int32_t AddRef() override { return ++FRefCount; }
    int32_t Release() override
    {
        // The count is kept in a local because the member is gone once the object deletes itself.
        const int32_t count = --FRefCount;
        if (count == 0)
            delete this;
        return count;
    }

private:
    std::atomic<int32_t> FRefCount{1};
};

// Leaf objects: a counted handle on a value that the agent answers while the
// handle lives.
template <class Interface>
class TOmScalarBase : public TOmCounted<Interface> {
public:
    TOmScalarBase(std::string oidText, std::vector<uint32_t> oid, const TOmDelegate& onSet,
                  std::shared_ptr<TOmSnmpAgent> agent, std::shared_ptr<TOmMibLeaf> leaf)
        : FOidText(std::move(oidText)), FOnSet(onSet), FAgent(std::move(agent)), FLeaf(std::move(leaf)),
          FOid(std::move(oid))
    {
    }
    // Waits for the agent thread to drop the OID, or for the agent's end, so the last Release can
    // block. FAgent is not null here, since Create makes no handle without an agent.
    ~TOmScalarBase() override { FAgent->Unregister(FOid); }

protected:
    const std::string FOidText;
    const TOmDelegate FOnSet;  // kept, never called: nothing is written over SNMP
    // Shared ownership keeps the agent object valid for the destructor's Unregister, even after
    // the agent has been stopped.
    const std::shared_ptr<TOmSnmpAgent> FAgent;
    const std::shared_ptr<TOmMibLeaf> FLeaf;
    const std::vector<uint32_t> FOid;
};

class TOmMibScalar final : public TOmScalarBase<IOmMibIntegerLeaf> {
public:
    using TOmScalarBase::TOmScalarBase;
    void Set(int32_t value) override { FLeaf->SetInteger(value); }
    int32_t Get() override { return FLeaf->GetInteger(); }
    void Increment() override { FLeaf->Add(1); }
    void Decrement() override { FLeaf->Add(-1); }
};

class TOmMibTextScalar final : public TOmScalarBase<IOmMibTextLeaf> {
public:
    using TOmScalarBase::TOmScalarBase;
    // Null is stored as empty text, since a std::string must not be built from a null pointer.
    void Set(const char* text) override { FLeaf->SetText(text ? text : ""); }
    std::string Get() override { return FLeaf->GetText(); }
};

// Bound for life to the agent that was current when it was made, and passes that agent, or its
// absence, on to child nodes.
class TOmMibNode final : public TOmCounted<IOmMibNode> {
public:
    TOmMibNode(std::string oid, std::shared_ptr<TOmSnmpAgent> agent) : FOid(std::move(oid)), FAgent(std::move(agent))
    {
    }

    IOmMibNode* CreateNode(const char* oid) override { return new TOmMibNode(oid ? oid : "", FAgent); }

    IOmMibIntegerLeaf* CreateIntegerLeaf(IOmMibIntegerLeaf** leaf, const char* oid, int32_t value,
                                         TOmDelegate onSet) override
    {
        return Create<TOmMibScalar>(leaf, oid, std::make_shared<TOmMibLeaf>(value), onSet);
    }

    IOmMibTextLeaf* CreateTextLeaf(IOmMibTextLeaf** leaf, const char* oid, const char* text,
                                   TOmDelegate onSet) override
    {
        return Create<TOmMibTextScalar>(leaf, oid, std::make_shared<TOmMibLeaf>(std::string(text ? text : "")),
                                        onSet);
    }

    // Takes fourteen 32-bit arguments and does nothing: a slot kept for layout.
    virtual void Reserved(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int32_t, int32_t)
    {
    }

private:
    // Shared path for both leaf kinds. The text is read as a complete OID, not one relative to
    // this node. On success the out pointer and the result are the same handle with a single
    // reference, so the caller releases it once.
    template <class Scalar, class Interface>
    Interface* Create(Interface** out, const char* oidText, std::shared_ptr<TOmMibLeaf> value,
                      const TOmDelegate& onSet)
    {
        if (out)
            *out = nullptr;
        if (!FAgent || oidText == nullptr)
            return nullptr;
        const std::string dotted = OmNormaliseOid(oidText);
        std::vector<uint32_t> oid;
        // Registration comes before the handle exists: a handle made for an OID that is already
        // taken would, in its destructor, remove the other owner's registration. A text such as
        // "7" fails earlier, as an OID needs two sub-identifiers.
        if (!OmParseOid(dotted, oid) || !FAgent->Register(oid, value))
            return nullptr;
        if (out == nullptr)
            return nullptr;  // a constant: the agent keeps it
        auto* scalar = new Scalar(dotted, std::move(oid), onSet, FAgent, std::move(value));
        *out = scalar;
        return scalar;
    }

    const std::string FOid;
    const std::shared_ptr<TOmSnmpAgent> FAgent;
};

}  // namespace

bool OmAddMibGauge(const char* oid, std::function<int32_t()> read)
{
    // The local copy keeps the agent alive while Register waits, even if another thread stops it
    // meanwhile.
    const std::shared_ptr<TOmSnmpAgent> agent = OmCurrentSnmpAgent();
    std::vector<uint32_t> parsed;
    if (!agent || oid == nullptr || !OmParseOid(OmNormaliseOid(oid), parsed))
        return false;
    return agent->Register(parsed, std::make_shared<TOmMibLeaf>(std::move(read)));
}

IOmMibNode* OmCreateMibLeaf(const char* oid)
{
    return new TOmMibNode(oid ? oid : "", OmCurrentSnmpAgent());
}

// --- TOmMibRegistry ---------------------------------------------------------------

namespace {
std::mutex GRegistryLock;
TOmMibRegistry* GRegistry = nullptr;
}  // namespace

TOmMibRegistry* TOmMibRegistry::Instance()
{
    std::lock_guard guard(GRegistryLock);
    if (GRegistry == nullptr)
        GRegistry = new TOmMibRegistry;
    return GRegistry;
}

// The pointer is detached under the lock but deleted outside it, because releasing leaves can wait
// for the agent thread and would hold up Instance callers. A second call finds null and does
// nothing. Pointers from Instance are not counted, so none may be used after this.
void TOmMibRegistry::Delete()
{
    TOmMibRegistry* registry;
    {
        std::lock_guard guard(GRegistryLock);
        registry = std::exchange(GRegistry, nullptr);
    }
    delete registry;
}

TOmMibRegistry::~TOmMibRegistry()
{
    for (auto& [oid, leaf] : FIntegers)
        OmReleaseMibLeaf(leaf);
    for (auto& [oid, leaf] : FTexts)
        OmReleaseMibLeaf(leaf);
    OmReleaseMibNode(FBaseNode);
}

void TOmMibRegistry::SetBaseNode(IOmMibNode* node)
{
    // The new reference is taken before the old one is dropped, so passing the node already held
    // cannot destroy it in between.
    if (node)
        node->AddRef();
    std::lock_guard guard(FLock);
    OmReleaseMibNode(FBaseNode);
    FBaseNode = node;
}

namespace {

// Sets the named leaf, creating it through the base node on first use.
template <class Leaf, class Value>
IOmMibNode* SetNamed(IOmMibNode* base, std::map<std::string, Leaf*>& leaves, const char* oid, Value value)
{
    if (base == nullptr || oid == nullptr)
        return base;
    // A reference to the map slot, which starts null and is filled through the out pointer. If
    // creation fails the slot stays null and the next call tries again. The key is the text as
    // given, so callers must spell an OID the same way each time.
    Leaf*& leaf = leaves[oid];
    if (leaf != nullptr)
        leaf->Set(value);
    else if constexpr (std::is_same_v<Leaf, IOmMibTextLeaf>)
        base->CreateTextLeaf(&leaf, oid, value, TOmDelegate{});
    else
        base->CreateIntegerLeaf(&leaf, oid, value, TOmDelegate{});
    return base;
}

}  // namespace

IOmMibNode* TOmMibRegistry::SetText(const char* oid, const char* text)
{
    // Held across lookup and creation, so two threads setting a new OID at once create one leaf:
    // the second finds it and only sets the value.
    std::lock_guard guard(FLock);
    return SetNamed(FBaseNode, FTexts, oid, text);
}

IOmMibNode* TOmMibRegistry::SetInteger(const char* oid, int32_t value)
{
    std::lock_guard guard(FLock);
    return SetNamed(FBaseNode, FIntegers, oid, value);
}

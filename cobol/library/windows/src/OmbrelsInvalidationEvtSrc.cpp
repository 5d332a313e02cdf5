// "ombrels-invalidation-evt-src": validity and invalidation listeners.
#include "cobol/windows/OmbrelsInvalidationEvtSrc.h"

using cobrt::Ref;

namespace {

OmbClassRef gCollection("ordrdcll");
OmbClassRef gCallback("callback");

const cobrt::Registrar<OmbrelsInvalidationEvtSrc> gClass;

} // namespace

// Makes a fresh list each time, so a second call drops the listeners added before it.
void OmbrelsInvalidationEvtSrc::initialize()
{
    FListeners = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref();
}

void OmbrelsInvalidationEvtSrc::invalidate()
{
    // Listeners that ask the object find it invalid already.
    FValid = 0;
    // Sent to self by name, so a derived class that overrides the event method has its own version
    // run.
    cobrt::invoke(self(), "fire-invalidation-event");
}

// Asks through "is-valid" rather than reading FValid, so a derived class can decide for itself
// what valid means. An answer of 0 raises the illegal state error on this object.
void OmbrelsInvalidationEvtSrc::ensure_valid()
{
    if (cobrt::invoke(self(), "is-valid").flag() == 0)
        cobrt::invoke(self(), "raise-illegal-state", "class method invoked after destruction");
}

// Wraps the listener and its method name in a callback and returns that callback. The caller has
// to keep it, because removal is by callback and not by listener.
Ref OmbrelsInvalidationEvtSrc::add_invalidation_listener(Ref listener, std::string_view method)
{
    // A page, made without "initialize", gets its list on the first add.
    if (!FListeners)
        initialize();
    const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
    cobrt::invoke(FListeners, "add", callback);
    return callback;
}

// Takes the callback that add_invalidation_listener returned; passing the listener itself would
// not name the entry that was added to the list.
void OmbrelsInvalidationEvtSrc::remove_invalidation_listener(Ref callback)
{
    cobrt::invoke(FListeners, "remove", callback);
}

void OmbrelsInvalidationEvtSrc::fire_invalidation_event()
{
    // An object whose initialisation never came here has no list.
    if (FListeners)
        cobrt::notify(FListeners);
}

void OmbrelsInvalidationEvtSrc::define(cobrt::ClassDef<OmbrelsInvalidationEvtSrc>& c)
{
    c.method("initialize", &OmbrelsInvalidationEvtSrc::initialize)
        .method("invalidate", &OmbrelsInvalidationEvtSrc::invalidate)
        .method("is-valid", &OmbrelsInvalidationEvtSrc::is_valid)
        .method("ensure-valid", &OmbrelsInvalidationEvtSrc::ensure_valid)
        .method("add-invalidation-listener", &OmbrelsInvalidationEvtSrc::add_invalidation_listener)
        .method("remove-invalidation-listener", &OmbrelsInvalidationEvtSrc::remove_invalidation_listener)
        .method("fire-invalidation-event", &OmbrelsInvalidationEvtSrc::fire_invalidation_event);
}

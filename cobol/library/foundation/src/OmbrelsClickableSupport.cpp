// "ombrels-clickable-support" and "ombrels-item-selectable".
#include "cobol/foundation/OmbrelsClickableSupport.h"

#include <utility>
#include <vector>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Turns click actions into calls on registered callbacks. handle_action makes a fresh event for
// each callback it calls and finalizes it afterwards, while fire_click_event hands the one current
// event to the whole list. The current event starts as the single click made in initialize, until
// process_click_event puts another in its place. The second class accepts item listeners and
// ignores them.
const char kClick[] = "Click";
const char kDoubleClick[] = "DoubleClick";

OmbClassRef gCallback("callback");
OmbClassRef gCollection("ordrdcll");
OmbClassRef gClickEvent("ombrels-click-event");

const cobrt::Registrar<OmbrelsClickableSupport> gSupportClass;
const cobrt::Registrar<OmbrelsItemSelectable> gSelectableClass;

} // namespace

Ref OmbrelsClickableSupport::create(Ref cls, Ref component) { return create_instance(cls, component); }

void OmbrelsClickableSupport::initialize(Ref component)
{
    FListeners = cobrt::invoke(gCollection.get(), "ofreferences", 1).ref();
    FComponent = component;
    // FOwnEvent remembers the event made here, so that finalize can still release it after
    // process_click_event has changed FCurrent.
    FOwnEvent = FCurrent = cobrt::invoke(gClickEvent.get(), "create", component, Flag(0)).ref();
}

Ref OmbrelsClickableSupport::finalize()
{
    // FCurrent is left out on purpose: it is either FOwnEvent or an event handed in from outside,
    // which stays the caller's to finalize. Both members are emptied before the first call is
    // made.
    for (Ref r : {std::exchange(FOwnEvent, Ref()), std::exchange(FListeners, Ref())})
        if (r)
            cobrt::invoke(r, "finalize");
    return Super::finalize();
}

// The callback answered here, not the listener, is what remove_click_listener needs. A listener
// added twice has two callbacks, is told twice, and is removed one callback at a time.
Ref OmbrelsClickableSupport::add_click_listener(Ref listener, std::string_view method)
{
    const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
    cobrt::invoke(FListeners, "add", callback);
    return callback;
}

void OmbrelsClickableSupport::remove_click_listener(Ref callback) { cobrt::invoke(FListeners, "remove", callback); }

Flag OmbrelsClickableSupport::is_click_event(std::string_view action) { return is_string_equal(action, kClick); }

Flag OmbrelsClickableSupport::is_double_click_event(std::string_view action)
{
    return is_string_equal(action, kDoubleClick);
}

// The event stays current after this call, so a later fire_click_event sends it again; the caller
// must keep it alive that long.
void OmbrelsClickableSupport::process_click_event(Ref event)
{
    FCurrent = event;
    fire_click_event();
}

void OmbrelsClickableSupport::fire_click_event() { cobrt::notify(FListeners, FCurrent); }

Flag OmbrelsClickableSupport::handle_action(std::string_view action, std::string_view)
{
    // The match is exact: "click" or "Click " is neither kind, and the answer is 0 with no
    // listener called.
    const Flag click = is_click_event(action);
    const Flag double_click = is_double_click_event(action);
    if (!click && !double_click)
        return 0;
    // The listeners as read now: one removed meanwhile is skipped, one added waits for the next click.
    std::vector<Ref> callbacks;
    if (const auto list = cobrt::pin<cobrt::Sequence>(FListeners))
        callbacks = list->elements();
    for (Ref callback : callbacks) {
        {
            // The inner block ends the pin on the list before the callback runs, because the
            // callback may add or remove listeners.
            const auto list = cobrt::pin<cobrt::Sequence>(FListeners);
            if (!list || !list->includes(callback) || !cobrt::alive(callback))
                continue;
        }
        const Ref event = cobrt::invoke(gClickEvent.get(), "create", FComponent, Flag(double_click)).ref();
        cobrt::invoke(callback, "invoke", event);
        // The listener may have finalized the event itself, so that is done here only while it is
        // still alive.
        if (cobrt::alive(event))
            cobrt::invoke(event, "finalize");
    }
    // The answer tells that the action was a click, even when nobody was listening.
    return 1;
}

Flag OmbrelsClickableSupport::is_string_equal(std::string_view a, std::string_view b) { return a == b ? 1 : 0; }

void OmbrelsClickableSupport::define(cobrt::ClassDef<OmbrelsClickableSupport>& c)
{
    c.factory("create", &OmbrelsClickableSupport::create)
        .method("initialize", &OmbrelsClickableSupport::initialize)
        .method("finalize", &OmbrelsClickableSupport::finalize)
        .method("add-click-listener", &OmbrelsClickableSupport::add_click_listener)
        .method("remove-click-listener", &OmbrelsClickableSupport::remove_click_listener)
        .method("is-click-event", &OmbrelsClickableSupport::is_click_event)
        .method("is-double-click-event", &OmbrelsClickableSupport::is_double_click_event)
        .method("process-click-event", &OmbrelsClickableSupport::process_click_event)
        .method("fire-click-event", &OmbrelsClickableSupport::fire_click_event)
        .method("handle-action", &OmbrelsClickableSupport::handle_action)
        .method("is-string-equal", &OmbrelsClickableSupport::is_string_equal);
}

void OmbrelsItemSelectable::add_item_listener(Ref) {}
void OmbrelsItemSelectable::remove_item_listener(Ref) {}
void OmbrelsItemSelectable::get_selected_objects() {}

void OmbrelsItemSelectable::define(cobrt::ClassDef<OmbrelsItemSelectable>& c)
{
    c.method("add-item-listener", &OmbrelsItemSelectable::add_item_listener)
        .method("remove-item-listener", &OmbrelsItemSelectable::remove_item_listener)
        .method("get-selected-objects", &OmbrelsItemSelectable::get_selected_objects);
}

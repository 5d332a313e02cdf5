// "ombrels-clickable-support": the click listeners of a component, the client's
// "Click" and "DoubleClick" actions turned into click events for them; and
// "ombrels-item-selectable", the interface of objects with selectable items.
#pragma once

#include "cobol/foundation/OmbBase.h"

class COBRT_API OmbrelsClickableSupport : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-clickable-support";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref component);
    // An empty listener list and a single-click event of the component as the current event.
    void initialize(cobrt::Ref component);
    // Releases the list and the event that the support made (not the callbacks).
    cobrt::Ref finalize() override;
    // A new callback of the object's method, appended and answered.
    cobrt::Ref add_click_listener(cobrt::Ref listener, std::string_view method);
    void remove_click_listener(cobrt::Ref callback);
    cobrt::Flag is_click_event(std::string_view action);
    cobrt::Flag is_double_click_event(std::string_view action);
    // The event becomes the current one and goes to the listeners.
    void process_click_event(cobrt::Ref event);
    // The current event to every listener, in registration order.
    void fire_click_event();
    // "Click" or "DoubleClick": every listener gets an event of its own, released
    // when it returns, and the answer is 1; any other action: 0, nobody is told.
    cobrt::Flag handle_action(std::string_view action, std::string_view args);
    cobrt::Flag is_string_equal(std::string_view a, std::string_view b);

    static void define(cobrt::ClassDef<OmbrelsClickableSupport>& c);

private:
    cobrt::Ref FComponent;
    cobrt::Ref FListeners;
    cobrt::Ref FCurrent;
    cobrt::Ref FOwnEvent;  // the first current event, made by the support
};

// Does nothing itself: classes with selectable items supply the methods.
class COBRT_API OmbrelsItemSelectable : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "ombrels-item-selectable";

    void add_item_listener(cobrt::Ref listener);
    void remove_item_listener(cobrt::Ref listener);
    // Answers no result.
    void get_selected_objects();

    static void define(cobrt::ClassDef<OmbrelsItemSelectable>& c);
};

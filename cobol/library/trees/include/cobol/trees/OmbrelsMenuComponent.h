// "ombrels-menu-component": what every part of a menu bar has, the bar
// included: action listeners and a parent that, once set, stays. A selection
// reaches the listeners of the component, then of each enclosing one up to the
// bar, each with an event of its own that is finalized after its last listener.
#pragma once

#include "cobol/trees/OmbrelsMenuContainer.h"

#include <string>

class COBRT_API OmbrelsMenuComponent : public OmbrelsMenuContainer {
public:
    using Super = OmbrelsMenuContainer;
    static constexpr std::string_view cobol_name = "ombrels-menu-component";

    static cobrt::Ref create(cobrt::Ref cls);
    void initialize();
    cobrt::Ref add_action_listener(cobrt::Ref listener, std::string_view method);
    void remove_action_listener(cobrt::Ref callback);
    // The first "ombrels-menu-bar" up the parent chain, this one included.
    cobrt::Ref get_menu_bar();
    cobrt::Ref get_parent() const { return FParent; }
    void notify_action_listener(std::string_view command);
    void set_parent(cobrt::Ref parent) { FParent = parent; }

    // True when the component is this one or one of its enclosing ones.
    bool EnclosesOrIs(cobrt::Ref component);

    static void define(cobrt::ClassDef<OmbrelsMenuComponent>& c);

protected:
    void MakeListeners();

private:
    cobrt::Ref FListeners;
    cobrt::Ref FParent;
};

// "ombrels-binder-page": a window that the client draws inside a binder
// panel. Made with "new", then "initialize" (binder panel, name) or
// "initialize-tab" (tabbed panel, name); its bridge window is a page of the
// binder panel named by its page key, and it is an embedded window of the
// window that holds the binder panel, so that window's function keys reach
// it. Its window component is the holder's.
#pragma once

#include "cobol/windows/OmbrelsWindow.h"

class COBRT_API OmbrelsBinderPage : public OmbrelsWindow {
public:
    using Super = OmbrelsWindow;
    static constexpr std::string_view cobol_name = "ombrels-binder-page";

    // The binder panel that the tabbed panel's get-binder-panel answers.
    void initialize_tab(cobrt::Ref tabbed_panel, cobrt::Field name);
    // The name is kept as given, all 100 characters; a null or finalized
    // binder panel leaves the page without a bridge window.
    void initialize(cobrt::Ref binder_panel, cobrt::Field name);
    // The binder panel shows this page.
    void activate();
    void get_name(cobrt::Field out) const;
    cobrt::Ref get_window_component();
    // The page key, as the bridge window is named.
    void get_page_key(cobrt::Field out) const;

    static void define(cobrt::ClassDef<OmbrelsBinderPage>& c);

private:
    cobrt::PicX<100> FName;
    cobrt::Ref FBinderPanel;
    cobrt::PicX<100> FKey;
};

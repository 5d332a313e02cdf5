// "ombrels-binder-panel": a panel of client type "N" that shows one of its
// page windows at a time. Each binder panel of the process has its own page
// prefix, "X" and nine digits from "X000000001" on (an atomic counter, so
// also under concurrent creation); a page's key is the prefix followed by the
// page name up to its first blank or NUL, and the panel shows a page by
// setting "p" to that key. It keeps no list of its pages.
#pragma once

#include "cobol/windows/OmbrelsPanel.h"

#include <string>

class COBRT_API OmbrelsBinderPanel : public OmbrelsPanel {
public:
    using Super = OmbrelsPanel;
    static constexpr std::string_view cobol_name = "ombrels-binder-panel";
    static constexpr std::size_t text_width = 100;

    // The parent is the window's main panel when null.
    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref parent, cobrt::Ref window);
    // The next prefix, space padded to the field.
    static void generate_page_prefix(cobrt::Ref cls, cobrt::Field out);
    void initialize(cobrt::Ref placement, cobrt::Ref parent, cobrt::Ref window);
    // "p" set to the page key of the name.
    void show_page(cobrt::Field name);
    // The page becomes a window of the holding window's application.
    void add_page(cobrt::Ref page);
    // Closes the page's window.
    void remove_page(cobrt::Ref page);
    void get_page_prefix(cobrt::Field out) const;

    // The key of a page name under a prefix: both up to their first blank or
    // NUL, at most 100 characters.
    static std::string PageKey(std::string_view prefix, std::string_view name);

    static void define(cobrt::ClassDef<OmbrelsBinderPanel>& c);

private:
    cobrt::PicX<text_width> FPrefix;
};

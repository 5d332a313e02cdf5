// "ombrels-binder-panel": the page prefix, "p", and the pages' application.
#include "cobol/windows/OmbrelsBinderPanel.h"

#include <atomic>
#include <cstdio>

using cobrt::Field;
using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsBinderPanel> gClass;

// One counter serves all binder panels. Being atomic, it gives two panels created at the same time
// different numbers, and relaxed order is enough because no other data depends on it.
std::atomic<std::uint32_t> gPrefixes{0};

} // namespace

Ref OmbrelsBinderPanel::create(Ref cls, Ref placement, Ref parent, Ref window)
{
    return create_instance(cls, placement, parent, window);
}

void OmbrelsBinderPanel::generate_page_prefix(Ref, Field out)
{
    // Nine digits: the counter's value modulo a billion.
    const std::uint32_t number = (gPrefixes.fetch_add(1, std::memory_order_relaxed) + 1) % 1000000000u;
    char text[16];
    // The first call finds 0 in the counter and so yields "X000000001". The letter, nine digits
    // and the closing NUL take 11 of the 16 bytes; the modulo above keeps the number from growing
    // past nine digits.
    std::snprintf(text, sizeof text, "X%09u", number);
    out.set_padded(text);
}

void OmbrelsBinderPanel::initialize(Ref placement, Ref parent, Ref window)
{
    initialize_typed_panel("N", 1, placement, parent, window);
    cobrt::invoke(cobrt::find_class(cobol_name), "generate-page-prefix", FPrefix);
}

// Each part ends at its first space or NUL, so the padding of the fixed fields stays out of the
// key. It also means that "main page" counts as "main", and names alike up to the first space
// share a key within one panel. The joined key is cut to text_width.
std::string OmbrelsBinderPanel::PageKey(std::string_view prefix, std::string_view name)
{
    const auto head = [](std::string_view text) {
        return text.substr(0, cobrt::detail::space_or_nul(text.data(), text.size()));
    };
    std::string key(head(prefix));
    key += head(name);
    if (key.size() > text_width)
        key.resize(text_width);
    return key;
}

void OmbrelsBinderPanel::show_page(Field name)
{
    // Switching pages only sets an attribute. The key must equal the one the page computed in its
    // own initialize, so the prefix has to stay the same once pages exist.
    cobrt::invoke(self(), "set-attribute", "p", PageKey(FPrefix.bytes(), name.bytes()));
}

// The page goes to the application of the window that holds this panel. If the page, the window or
// the application is not alive, the call ends silently and nothing is added.
void OmbrelsBinderPanel::add_page(Ref page)
{
    if (!cobrt::alive(page))
        return;
    const Ref window = cobrt::invoke(self(), "get-window").ref();
    if (!cobrt::alive(window))
        return;
    const Ref application = cobrt::invoke(window, "get-application").ref();
    if (cobrt::alive(application))
        cobrt::invoke(application, "add-window", page);
}

void OmbrelsBinderPanel::remove_page(Ref page)
{
    if (cobrt::alive(page))
        cobrt::invoke(page, "close");
}

void OmbrelsBinderPanel::get_page_prefix(Field out) const { out.set_padded(FPrefix.bytes()); }

void OmbrelsBinderPanel::define(cobrt::ClassDef<OmbrelsBinderPanel>& c)
{
    using B = OmbrelsBinderPanel;
    c.factory("create", &B::create)
        .factory("generate-page-prefix", &B::generate_page_prefix)
        .method("initialize", &B::initialize)
        .method("show-page", &B::show_page)
        .method("add-page", &B::add_page)
        .method("remove-page", &B::remove_page)
        .method("get-page-prefix", &B::get_page_prefix);
}

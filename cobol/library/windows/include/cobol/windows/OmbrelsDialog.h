// "ombrels-dialog": a top-level window that is never the main window, token
// "D" and a number, with a modal flag. The flag travels as the window
// component's "modal" ("1" or "0" in a 100-character field): set before the
// build it waits and is sent (when 1) right after the window component is
// made; set afterwards it is sent at once.
#pragma once

#include "cobol/windows/OmbrelsWindow.h"

class COBRT_API OmbrelsDialog : public OmbrelsWindow {
public:
    using Super = OmbrelsWindow;
    static constexpr std::string_view cobol_name = "ombrels-dialog";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref application);
    void initialize(cobrt::Ref application);
    cobrt::Flag is_modal() const { return FModal; }
    void set_modal(cobrt::Flag modal);
    void add_window_components();

    static void define(cobrt::ClassDef<OmbrelsDialog>& c);

private:
    cobrt::Flag FModal = 0;
};

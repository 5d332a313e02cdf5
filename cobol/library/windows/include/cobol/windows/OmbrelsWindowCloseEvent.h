// "ombrels-window-close-event": tells close listeners which window was closed.
// The window finalizes it once its last listener has returned.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsWindowCloseEvent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-window-close-event";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref window);
    void initialize(cobrt::Ref window) { FWindow = window; }
    cobrt::Ref get_window() const { return FWindow; }

    static void define(cobrt::ClassDef<OmbrelsWindowCloseEvent>& c);

private:
    cobrt::Ref FWindow;
};

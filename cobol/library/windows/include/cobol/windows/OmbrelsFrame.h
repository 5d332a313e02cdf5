// "ombrels-frame": a top-level window whose token is "MainWindow" for the
// main window and otherwise "F" and a number.
#pragma once

#include "cobol/windows/OmbrelsWindow.h"

class COBRT_API OmbrelsFrame : public OmbrelsWindow {
public:
    using Super = OmbrelsWindow;
    static constexpr std::string_view cobol_name = "ombrels-frame";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref application, cobrt::Flag main_window);
    void initialize(cobrt::Ref application, cobrt::Flag main_window);

    static void define(cobrt::ClassDef<OmbrelsFrame>& c);
};

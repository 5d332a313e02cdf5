// "ombrels-menu-container": the abstract root of the menu classes.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsMenuContainer : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-menu-container";

    // A new instance, nothing initialised: the subclasses replace it.
    static cobrt::Ref create(cobrt::Ref cls);

    static void define(cobrt::ClassDef<OmbrelsMenuContainer>& c);
};

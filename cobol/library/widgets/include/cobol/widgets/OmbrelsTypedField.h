// "ombrels-typed-field": a text field that keeps a typed value beside the text
// the client shows; the client knows only the text field. It records an
// input font colour that nothing sends.
#pragma once

#include "cobol/widgets/OmbrelsTextField.h"

class COBRT_API OmbrelsTypedField : public OmbrelsTextField {
public:
    using Super = OmbrelsTextField;
    static constexpr std::string_view cobol_name = "ombrels-typed-field";

    // Also the factory of every typed field: "new" on the class invoked.
    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    void initialize(cobrt::Ref placement, cobrt::Ref window);
    // Kept, never sent; null allowed.
    void set_input_font_color(cobrt::Ref colour) { FInputFontColor = colour; }

    static void define(cobrt::ClassDef<OmbrelsTypedField>& c);

private:
    cobrt::Ref FInputFontColor;
};

// What the integer, decimal and number fields share: a constraints object of
// their own from initialize on, which set-constraints may replace by one
// shared with other fields, or by null for no bounds.
class COBRT_API OmbConstrainedField : public OmbrelsTypedField {
public:
    cobrt::Ref get_constraints() const { return FConstraints; }
    void set_constraints(cobrt::Ref constraints) { FConstraints = constraints; }

protected:
    void MakeConstraints(cobrt::Ref cls) { FConstraints = cobrt::invoke(cls, "create").ref(); }
    template <class V>
    bool Passes(V candidate) const
    {
        return !FConstraints || cobrt::invoke(FConstraints, "passes-constraints", candidate).flag() != 0;
    }
    template <class T>
    static void DefineConstraints(cobrt::ClassDef<T>& c)
    {
        c.method("set-constraints", &OmbConstrainedField::set_constraints)
            .method("get-constraints", &OmbConstrainedField::get_constraints);
    }

private:
    cobrt::Ref FConstraints;
};

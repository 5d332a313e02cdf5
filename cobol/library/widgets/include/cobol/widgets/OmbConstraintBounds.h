// What the integer and the decimal constraints share: an optional inclusive
// lower and upper bound of one number type. A bound that is unset keeps its
// number until the next set; bounds that exclude each other let nothing pass.
#pragma once

#include <cobol/foundation/OmbBase.h>

template <class V>
class OmbConstraintBounds : public OmbBase {
public:
    void set_min(V value)
    {
        FMin = value;
        FMinSet = 1;
    }
    void set_max(V value)
    {
        FMax = value;
        FMaxSet = 1;
    }
    void un_set_min() { FMinSet = 0; }
    void un_set_max() { FMaxSet = 0; }
    cobrt::Flag passes_constraints(V value) const
    {
        if (FMinSet != 0 && FMin > value)
            return 0;
        if (FMaxSet != 0 && FMax < value)
            return 0;
        return 1;
    }

protected:
    // "create" answers a new object only: no "initialize".
    static cobrt::Ref NewBounds(cobrt::Ref cls) { return cobrt::invoke(cls, "new").ref(); }

    template <class T>
    static void DefineBounds(cobrt::ClassDef<T>& c)
    {
        c.factory("create", &OmbConstraintBounds::NewBounds)
            .method("set-min", &OmbConstraintBounds::set_min)
            .method("set-max", &OmbConstraintBounds::set_max)
            .method("un-set-min", &OmbConstraintBounds::un_set_min)
            .method("un-set-max", &OmbConstraintBounds::un_set_max)
            .method("passes-constraints", &OmbConstraintBounds::passes_constraints);
    }

private:
    V FMin{};
    V FMax{};
    cobrt::Flag FMinSet = 0;
    cobrt::Flag FMaxSet = 0;
};

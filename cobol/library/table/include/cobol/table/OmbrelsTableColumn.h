// "ombrels-table-column": what a table model says of one column (header
// label and alignment, weight, wrap, span). Set only by its initializer.
#pragma once

#include <cobol/foundation/OmbBase.h>

#include <string>

class COBRT_API OmbrelsTableColumn : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-table-column";

    // Wrap 0, span 1.
    static cobrt::Ref create(cobrt::Ref cls, std::string_view label, std::int32_t weight, std::string_view alignment);
    static cobrt::Ref create2(cobrt::Ref cls, std::string_view label, std::int32_t weight, std::string_view alignment,
                              cobrt::Flag wrap, std::int32_t span);
    // An alignment other than exactly "L", "C" or "R" is raised and stored as "L".
    void initialize_object(std::string_view label, std::int32_t weight, std::string_view alignment, cobrt::Flag wrap,
                           std::int32_t span);
    void get_header_label(cobrt::Field out);
    void get_header_alignment(cobrt::Field out);
    std::int32_t get_weight() const { return FWeight; }
    std::int32_t get_span() const { return FSpan; }
    cobrt::Flag get_wrap() const { return FWrap; }

    static void define(cobrt::ClassDef<OmbrelsTableColumn>& c);

private:
    std::string FLabel;
    char FAlignment = 'L';
    std::int32_t FWeight = 0;
    cobrt::Flag FWrap = 0;
    std::int32_t FSpan = 0;
};

// "ombrels-date": one date as ten characters dd/dd/dddd. It fixes neither
// which group is the day nor any calendar: a text is taken when positions 1-2,
// 4-5 and 7-10 are digits, whatever stands at 3 and 6, and stored with "/"
// there. Any other text is refused and the date keeps its value.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsDate : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-date";
    static constexpr std::size_t length = 10;

    static cobrt::Ref create(cobrt::Ref cls);
    void initialize();
    // The text up to its NUL; only its first ten characters are read.
    void set_date(std::string_view text);
    // The ten characters; a NUL after them when the field has room.
    void get_date(cobrt::Field out);

    static void define(cobrt::ClassDef<OmbrelsDate>& c);

private:
    char FDate[length] = {'0', '0', '/', '0', '0', '/', '0', '0', '0', '0'};
};

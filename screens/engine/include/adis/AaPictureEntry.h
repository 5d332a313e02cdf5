// What a user typed into a numeric field, read as the field's picture shows a
// number: the number the item takes, or why the entry cannot be taken. An
// entry typed with the picture's own insertion characters is placed group by
// group; where a group cannot be placed without guessing, the entry is
// refused, so that the program never stores another number than the page
// shows.
#pragma once

#include <string>
#include <string_view>

enum class EAaEntry {
    Number,   // the text is the entry as the item takes it
    NotNumber,
    TooLong,  // more digits than the picture holds
    Signed,   // a number with a minus sign, for a picture without a sign
    Point,    // a fraction, for a picture without a decimal point
};

struct TAaEntryReading {
    EAaEntry Result = EAaEntry::NotNumber;
    // For a number: blank for a blank entry; otherwise an optional '-', the
    // integer digits (in the entry's groups, each as wide as the picture's,
    // with the picture's separators), and the program's decimal point with
    // the fraction's digits. Its digits read in order are the number.
    std::string Text;
};

// `picture` as the program wrote it ("zz,zz9.99", "99/99/9999", "s9(3)v99");
// `decimalComma` when the program says DECIMAL-POINT IS COMMA.
TAaEntryReading AaReadEntry(std::string_view picture, bool decimalComma, std::string_view entry);

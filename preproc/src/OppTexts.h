// The code the preprocessor inserts into every program, text by text.
#pragma once

#include <string_view>

namespace opp::texts {

inline constexpr std::string_view kEntryPlaceholder = "OPP-ENTRY-NAME";
inline constexpr std::string_view kErrorRecord = "A serious exception occurred in the Ombrels Preprocessor";
inline constexpr std::string_view kCallConvention = "call-convention 0 is oa-call-cobdll";
// After the first words of a DISPLAY or ACCEPT that is dropped, before why.
inline constexpr std::string_view kNotServed = "is not served: ";
// cobc's own words for an @OPTIONS line.
inline constexpr std::string_view kOptionsIgnored = "ignoring unknown directive: '@OPTIONS'";
// After "VALUE <number> is not served: ", for a number cobc shows in a way of its own.
inline constexpr std::string_view kValueNumber = "a number with a sign or a decimal point; quote it";
// After the first words of a DISPLAY with no position and no device in a
// SCREEN SECTION program.
inline constexpr std::string_view kProgramOutput = "goes to the program's output, not to the client";
inline constexpr std::string_view kConsoleAccept =
    "ACCEPT with no AT, LINE or COL reads a console; a served program has none";
// What to write instead, on the line after it (a record holds no more).
inline constexpr std::string_view kConsoleAcceptFix = "add AT LLCC, or LINE and COL, or ACCEPT a screen instead";
// A positioned DISPLAY or ACCEPT in a branch of an ACCEPT placed elsewhere,
// and what to write instead, on the line after it.
inline constexpr std::string_view kBranchMovesAccept =
    "cobc places the ACCEPT around this branch here, not where the ACCEPT says";
inline constexpr std::string_view kBranchMovesAcceptFix =
    "place it where the ACCEPT is, or DISPLAY its text after END-ACCEPT";

// After `CALL 'routine'`, for a library routine that opens the run time's
// terminal, and what to write instead, on the line after it.
inline constexpr std::string_view kTerminalRoutine = "opens a terminal; a served program has none";
struct TerminalRoutine {
    std::string_view name;
    std::string_view fix;
};
inline constexpr TerminalRoutine kTerminalRoutines[] = {
    {"CBL_GET_SCR_SIZE", "ACCEPT FROM LINES and FROM COLUMNS give the served screen's 25 and 80"},
    {"CBL_READ_KBD_CHAR", "ACCEPT a field at a position instead"},
    {"CBL_GET_CSR_POS", "remove the CALL: the served page places the cursor itself"},
    {"CBL_SET_CSR_POS", "remove the CALL: the served page places the cursor itself"},
    {"CBL_BELL_SOUND", "remove the CALL: the client sounds no bell"},
    {"CBL_ALARM_SOUND", "remove the CALL: the client sounds no bell"},
};

inline constexpr std::string_view kSpecialNames[] = {"special-names.", kCallConvention, "."};

inline constexpr std::string_view kWorkingStorage[] = {
    "77 handle       object reference is typedef.",
    "77 oa-signed-short pic s9(4) comp-5 is typedef.",
    "77 oa-signed-long  pic s9(9) comp-5 is typedef.",
    "77 oa-int          pic s9(9)  comp-5 is typedef.",
    "77 oa-double       comp-2 is typedef.",
    "78 oa-cmd-goto     value 1.",
    "78 OA-WINTYPE-STANDARD  value 1.",
    "78 OA-WINTYPE-FLOATING  value 2.",
    "78 OA-COLOR-GRAY        value x\"202020\".",
    "78 OA-COLOR-WHITE       value x\"FFFFFF\".",
    "78 OA-PROP-VALUE        value 1.",
    "78 OA-PROP-MAX-TEXT     value 2.",
    "78 OA-PROP-MAX-LINES    value 3.",
    "78 OA-PROP-CURSOR       value 4.",
    "78 OA-PROP-READ-ONLY    value 5.",
    "78 OA-PROP-AUTO-SEL     value 6.",
    "01 oa-init-count usage oa-int.",
    "01 oa-init-depth usage oa-int value 0.",
    "01 oa-init-outer usage oa-int.",
    "01 oa-edit-component usage object reference.",
    "01 oa-param-id usage oa-int.",
    "01 oa-param-x usage oa-int.",
    "01 oa-param-y usage oa-int.",
    "01 oa-param-height usage oa-int.",
    "01 oa-param-width usage oa-int.",
    "01 oa-param-screen usage handle.",
    "01 oa-param-line usage oa-double.",
    "01 oa-param-col usage oa-double.",
    "01 oa-param-lines usage oa-double.",
    "01 oa-param-size usage oa-double.",
    "01 oa-param-len usage oa-int.",
    "01 oa-api-dll usage procedure-pointer.",
    "01 oa-dll usage procedure-pointer.",
    "01 oa-entry-dbg usage procedure-pointer.",
    "01 oa-entry-adisconfig usage procedure-pointer.",
    "01 oa-entry-openwindow usage procedure-pointer.",
    "01 oa-entry-closewindow usage procedure-pointer.",
    "01 oa-entry-createscreen usage procedure-pointer.",
    "01 oa-entry-createscreenowd usage procedure-pointer.",
    "01 oa-entry-setproperty usage procedure-pointer.",
    "01 oa-entry-getproperty usage procedure-pointer.",
    "01 oa-entry-addtextedit usage procedure-pointer.",
    "01 oa-entry-addlabel usage procedure-pointer.",
    "01 oa-entry-addbutton usage procedure-pointer.",
    "01 oa-entry-getvalue usage procedure-pointer.",
    "01 oa-entry-setvalue usage procedure-pointer.",
    "01 oa-entry-display usage procedure-pointer.",
    "01 oa-entry-accept usage procedure-pointer.",
    "01 oa-entry-accept-single usage procedure-pointer.",
    "01 oa-entry-creategroup usage procedure-pointer.",
    "01 oa-entry-grpaddtextedit usage procedure-pointer.",
    "01 oa-entry-display-group usage procedure-pointer.",
    "01 oa-entry-accept-group usage procedure-pointer.",
    "01 oa-entry-init usage procedure-pointer.",
    "01 oa-entry-app usage procedure-pointer.",
    "01 oa-entry-main usage procedure-pointer.",
    "01 oa-entry-getwindow usage procedure-pointer.",
    "01 oa-entry-setwindow usage procedure-pointer.",
    "01 oa-entry-showdoc usage procedure-pointer.",
    "01 oa-win-default handle.",
    "01 oa-key-status.",
    "  03 oa-key-type pic x.",
    "  03 oa-key-code-1 pic 9(2) comp-x.",
    "  03 oa-key-code-1-x redefines oa-key-code-1 pic x.",
    "  03 oa-key-code-2 pic 9(2) comp-x.",
    "01 oa-escape-key usage oa-int value 0.",
};

// The items of DISPLAY and ACCEPT at a position: the null screen names the
// program's current page.
inline constexpr std::string_view kPositionedStorage[] = {
    "01 oa-pos-page handle.",
    "01 oa-pos-label handle.",
    "01 oa-pos-field handle.",
    "01 oa-pos-at pic 9(6).",
    "01 oa-pos-line pic 9(3).",
    "01 oa-pos-col pic 9(3).",
    "01 oa-pos-num pic -(18)9.",
    "01 oa-pos-text pic x(19).",
    "01 oa-pos-blank pic x(80) value spaces.",
    "01 oa-made pic 9.",
};

inline constexpr std::string_view kMainPrologue[] = {
    "perform oa-initialize", "goback", "exit program", ".", "entry 'OPP-ENTRY-NAME'.", "perform oa-start", ".",
};

inline constexpr std::string_view kCalledPrologue[] = {"perform oa-initialize", "perform oa-start", "."};

inline constexpr std::string_view kInitializeBody[] = {
    "set oa-dll to entry 'adis_bridge'",
    "set oa-entry-init to entry 'CobGuiInit'",
    "set oa-entry-adisconfig to entry 'CobGuiAdisConfig'",
    "set oa-entry-openwindow to entry 'CobGuiOpenWindow'",
    "set oa-entry-closewindow to entry 'CobGuiCloseWindow'",
    "set oa-entry-createscreen to entry 'CobGuiCreateScreen'",
    "set oa-entry-createscreenowd to entry 'CobGuiCreateScreenOwd'",
    "set oa-entry-setproperty to entry 'CobGuiSetProperty'",
    "set oa-entry-getproperty to entry 'CobGuiGetProperty'",
    "set oa-entry-addtextedit to entry 'CobGuiAddTextEdit'",
    "set oa-entry-addlabel to entry 'CobGuiAddLabel'",
    "set oa-entry-addbutton to entry 'CobGuiAddButton'",
    "set oa-entry-getvalue to entry 'CobGuiGetValue'",
    "set oa-entry-setvalue to entry 'CobGuiSetValue'",
    "set oa-entry-display to entry 'CobGuiDisplay'",
    "set oa-entry-accept to entry 'CobGuiAccept'",
    "set oa-entry-accept-single to entry 'CobGuiAcceptSingle'",
    "set oa-entry-creategroup to entry 'CobGuiCreateGroup'",
    "set oa-entry-display-group to entry 'CobGuiDisplayGroup'",
    "set oa-entry-accept-group to entry 'CobGuiAcceptGroup'",
    "set oa-entry-grpaddtextedit to entry 'CobGuiGrpAddTextEdit'",
    "set oa-entry-getwindow to entry 'CobGuiGetWindow'",
    "set oa-entry-setwindow to entry 'CobGuiSetWindow'",
    "set oa-entry-showdoc to entry 'CobGuiShowDocument'",
    "set oa-entry-dbg to entry 'CobDebugMsg'",
    // A program linked without the bridge says so rather than call nothing.
    "if oa-entry-getwindow = null",
    "  display 'CobGuiGetWindow of libadis_bridge.so not found: link '",
    "    'the program with -Wl,--no-as-needed -ladis_bridge '",
    "    '-lcobol_app_api and a run path to both' upon syserr",
    "  move 1 to return-code",
    "  stop run",
    "end-if",
    "call oa-call-cobdll oa-entry-getwindow",
    "    using oa-win-default",
    "set oa-entry-main to entry 'CobGuiStart'",
    "set oa-entry-app to entry 'OPP-ENTRY-NAME'",
    // A RECURSIVE program shares its storage with the activations it
    // calls: while one of them runs, the count is theirs; when the second
    // returns, the first's again.
    "if oa-init-depth = 1",
    "  move oa-init-count to oa-init-outer",
    "end-if",
    "add 1 to oa-init-depth",
    "call oa-call-cobdll oa-entry-main",
    "  using oa-entry-app, oa-init-count",
    "subtract 1 from oa-init-depth",
    "if oa-init-depth = 1",
    "  move oa-init-outer to oa-init-count",
    "end-if",
    ".",
};

// The key that ended the last accept as libcob's COB-SCR-... constants give
// it: Escape 2005, F1-F64 1001-1064 (Shift, Ctrl and Alt with F1-F12 as F13-F24,
// F25-F36 and F49-F60), the cursor and editing keys 2001-2015, else 0. It
// stands after each accept.
inline constexpr std::string_view kKeyEnd[] = {
    "  move 0 to oa-escape-key",
    "  evaluate oa-key-type also oa-key-code-1",
    "  when '1' also 0 move 2005 to oa-escape-key",
    "  when '1' also 1 thru 10",
    "    compute oa-escape-key = 1000 + oa-key-code-1",
    "  when '1' also 11 thru 20",
    "    compute oa-escape-key = 1002 + oa-key-code-1",
    "  when '1' also 21 thru 30",
    "    compute oa-escape-key = 1004 + oa-key-code-1",
    "  when '1' also 31 thru 40",
    "    compute oa-escape-key = 1018 + oa-key-code-1",
    "  when '1' also 53 thru 54",
    "    compute oa-escape-key = 1948 + oa-key-code-1",
    "  when '1' also 91 thru 92",
    "    compute oa-escape-key = 920 + oa-key-code-1",
    "  when '1' also 93 thru 94",
    "    compute oa-escape-key = 930 + oa-key-code-1",
    "  when '1' also 95 thru 96",
    "    compute oa-escape-key = 940 + oa-key-code-1",
    "  when '1' also 97 thru 98",
    "    compute oa-escape-key = 962 + oa-key-code-1",
    "  when '2' also 3 thru 4",
    "    compute oa-escape-key = 2006 + oa-key-code-1",
    "  when '2' also 5 thru 6",
    "    compute oa-escape-key = 1998 + oa-key-code-1",
    "  when '2' also 7 move 2014 to oa-escape-key",
    "  when '2' also 8 thru 9",
    "    compute oa-escape-key = 1999 + oa-key-code-1",
    "  when '2' also 10 move 2015 to oa-escape-key",
    "  when '2' also 16 thru 17",
    "    compute oa-escape-key = 1995 + oa-key-code-1",
    "  end-evaluate",
};

inline constexpr std::string_view kAdisStart[] = {
    "oa-start section.",
    "  if oa-init-count = 1 then",
    "    call oa-call-cobdll oa-entry-init",
    "    perform oa-open-window",
    "  end-if",
    ".",
};

inline constexpr std::string_view kGuiStart[] = {
    "oa-start section.", "  if oa-init-count = 1 then", "    call oa-call-cobdll oa-entry-init", "  end-if", ".",
};

inline constexpr std::string_view kOpenWindow[] = {
    "oa-open-window section.",
    "  move 0 to oa-param-x",
    "  move 0 to oa-param-y",
    "  move 24 to oa-param-height",
    "  move 80 to oa-param-width",
    "  call oa-call-cobdll oa-entry-openwindow using",
    "    oa-win-default,",
    "    OA-WINTYPE-STANDARD,",
    "    z'Ombrel',",
    "    *> Coordinates - defaulted in this case",
    "    oa-param-x, oa-param-y, *> 0, 0,",
    "    *> Size in characters",
    "    oa-param-width, oa-param-height, *> 66, 26,",
    "    OA-COLOR-GRAY",
    "  call oa-call-cobdll oa-entry-setwindow",
    "    using oa-win-default",
    "  .",
};

inline constexpr std::string_view kGuiConstants[] = {
    "78 OG-WINTYPE-STANDARD  value 1.",
    "78 OG-WINTYPE-FLOATING  value 2.",
    "78 OG-COLOR-GRAY        value x\"202020\".",
    "78 OG-COLOR-WHITE       value x\"FFFFFF\".",
    "78 OG-PROP-VALUE        value 1.",
    "78 OG-PROP-MAX-TEXT     value 2.",
    "78 OG-PROP-MAX-LINES    value 3.",
    "78 OG-PROP-CURSOR       value 4.",
    "78 OG-PROP-READ-ONLY    value 5.",
    "78 OG-PROP-AUTO-SEL     value 6.",
};

}  // namespace opp::texts

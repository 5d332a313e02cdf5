// Writes the settings reference (docs/settings.md) from the settings table,
// or, with --names, one "section<TAB>name" line per setting for the check
// that every setting the sources read is in the table.
#include "om/SettingsTable.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// The switch has no default label, so a compiler that warns of unhandled enumerators points here
// when a type is added. The empty text is reached only by a value outside the list.
const char* TypeText(TOmSettingType type)
{
    switch (type) {
    case TOmSettingType::Number: return "whole number";
    case TOmSettingType::Flag: return "flag";
    case TOmSettingType::Text: return "text";
    case TOmSettingType::Path: return "path";
    case TOmSettingType::List: return "list";
    case TOmSettingType::Secret: return "secret";
    }
    return "";
}

// These phrases are the short form of the paragraph "When a setting is read" in WriteReference;
// change the two together.
const char* ReadText(TOmSettingRead read)
{
    switch (read) {
    case TOmSettingRead::AtStart: return "at start: a change needs a restart";
    case TOmSettingRead::FirstUse: return "at first use, then kept: a change needs a restart";
    case TOmSettingRead::PerSession: return "per session: a change holds for the next sessions and logins";
    case TOmSettingRead::PerCall: return "per call: a change holds at once";
    }
    return "";
}

// A table cell: "|" would end it.
std::string Cell(std::string_view text)
{
    std::string cell;
    for (const char c : text) {
        // The backslash goes in before the bar, so "a|b" becomes "a\|b" and stays one cell.
        if (c == '|')
            cell += '\\';
        cell += c;
    }
    return cell;
}

// The anchor that a repository browser gives a heading.
std::string Anchor(std::string_view heading)
{
    std::string anchor;
    // Only ASCII capitals change, whatever the locale; every other byte passes as it is. "Network"
    // gives "network", the target of the link in the section table.
    for (const char c : heading)
        anchor += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return anchor;
}

// Builds the cell from up to three parts, joined by "; ": a number's range, the table's own words
// on values, and a note when %NAME% is not replaced. With none of them the cell says "any".
std::string Allowed(const TOmSetting& setting)
{
    std::string text;
    // With limits 1 and 2147483647 and DefaultStands set, a default of "60" gives "1 to 2147483647
    // (else the default stands)", and an empty default ends in "(else not set)". Without
    // DefaultStands the range stands alone.
    if (setting.Type == TOmSettingType::Number)
        text = std::to_string(setting.Minimum) + " to " + std::to_string(setting.Maximum) +
               (!setting.DefaultStands ? "" : *setting.Default != '\0' ? " (else the default stands)" : " (else not set)");
    if (*setting.Values != '\0')
        text += (text.empty() ? "" : "; ") + std::string(setting.Values);
    // The note needs something before its semicolon: with no range and no values the cell reads
    // "any; `%NAME%` kept as written".
    if (!setting.Expands)
        text += (text.empty() ? "any" : "") + std::string("; `%NAME%` kept as written");
    return text.empty() ? "any" : text;
}

std::string Default(const TOmSetting& setting)
{
    // Has to precede the general test for an empty default, which would answer "none" for the
    // Authentication secrets too and so hide that a built-in value exists. A secret described here
    // must therefore have an empty Default in the table.
    if (setting.Type == TOmSettingType::Secret && *setting.Default == '\0')
        return setting.Section == std::string_view("Authentication") ? "built in (not shown): set your own"
                                                                      : "none";
    if (*setting.Default == '\0')
        return "none";
    return "`" + std::string(setting.Default) + "`";
}

// Writes the introduction, then the table of sections, then a chapter for each section with its
// settings. It only writes to the stream; main checks whether the output succeeded.
void WriteReference(std::ostream& out)
{
    // This prose is fixed text, not drawn from the table. Its examples repeat table values, such
    // as the range 1 to 65535 of Network\Port and the default 60 of TicketAnswerSeconds, so a
    // change to those or to the wording of the messages has to be made here by hand as well.
    out << "# Settings reference\n\n"
           "<!-- Generated from server/startup/include/om/SettingsTable.h by the build "
           "(ombrel_settings_reference); edit the table, not this file. -->\n\n"
           "The server, its hosts and its user managers read their settings from the settings file "
           "(`ombrel.reg` beside the program, or the file that `OMBREL_REGISTRY` names), under\n"
           "`[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\<section>]`. Names are case-insensitive. "
           "A value may be written as a string (`\"Port\"=\"8194\"`) or, for a number, as `dword:`; "
           "`%NAME%` in a value is replaced by the environment variable `NAME` (in `Logs\\LogDir` as in every "
           "other setting), but where a setting's *allowed* cell says it is kept as written.\n\n"
           "**Checked sections.** In the sections marked *checked*, the start refuses a number that is not a "
           "whole number in its range: the server ends with status 1 and one line that names the setting, "
           "its value, the range and what the setting is for, such as\n\n"
           "    Initialization Error: The setting Network\\Port is \"99999\", which is not a whole number from 1 "
           "to 65535. Network\\Port: The TCP port on which thin clients connect.\n\n"
           "A value or sub-key in a checked section that nothing reads is warned about at start, with the "
           "nearest known name:\n\n"
           "    Unknown setting \"Network\\Prot\" under OmbrelServer: nothing reads it. The nearest known setting "
           "is \"Network\\Port\".\n\n"
           "The other sections belong to the hosts and the applications, whose own values may have any name; "
           "their hosts read them as the table says.\n\n"
           "**Numbers everywhere.** The start checks every whole-number setting of this reference, in every "
           "section and in each application's key under `Apps`, as it checks the checked sections: a value that "
           "is not a whole number in its range ends the start with such a line, or, where its *allowed* cell "
           "says *else the default stands*, is named once in a WARNING and its readers take the default:\n\n"
           "    The setting Apps\\<default>\\TicketAnswerSeconds is \"0\", which is not a whole number from 1 to "
           "2147483647: its default 60 stands. Apps\\<application>\\TicketAnswerSeconds: Seconds that a client "
           "may keep its login ticket unanswered before it is cut off.\n\n"
           "**When a setting is read.** *At start*: once, as the server or its host starts; a change needs a "
           "restart. *At first use*: when first needed (for an application's key, when that application first "
           "needs it), then kept; a change needs a restart. *Per session*: when a session or its login needs it; a change holds for the next ones. "
           "*Per call*: at each use; a change to the settings file holds at once. The server reads the file again "
           "when it changes on disk.\n\n"
           "`Apps\\<application>` stands for the key of one application (`Apps\\Hello`); what is not set "
           "there is taken from `Apps\\<default>`. A name with `<n>` stands for any name that begins so, "
           "one value each (`server1`, `server2`).\n\n";
    out << "## Sections\n\n| section | checked | holds |\n|---|---|---|\n";
    for (const TOmSettingsSection& section : OmSettingsSections)
        out << "| [`" << section.Name << "`](#" << Anchor(section.Name) << ") | " << (section.Checked ? "yes" : "no")
            << " | " << Cell(section.Does) << " |\n";
    // Chapters follow the order of OmSettingsSections. The whole settings table is scanned again
    // for each, so a section's settings need not stand together there, but their relative order is
    // kept.
    for (const TOmSettingsSection& section : OmSettingsSections) {
        out << "\n## " << section.Name << "\n\n" << section.Does << ".\n";
        for (const TOmSetting& setting : OmSettings) {
            // A setting whose section matches no entry of OmSettingsSections gets no chapter and
            // is silently left out of the reference, though --names still lists it. A new section
            // therefore needs its own entry there.
            if (!omsettings::Same(OmSettingSectionOf(setting), section.Name))
                continue;
            // The heading shows the setting's full section path, which may be longer than the
            // chapter's name. Cells with text from the table go through Cell, since a bar would
            // split the row; TypeText and ReadText return fixed words without one.
            out << "\n### `" << setting.Section << "\\" << setting.Name << "`\n\n"
                << setting.Does << ".\n\n"
                << "| type | default | allowed | read | by |\n|---|---|---|---|---|\n"
                << "| " << TypeText(setting.Type) << " | " << Cell(Default(setting)) << " | "
                << Cell(Allowed(setting)) << " | " << ReadText(setting.Read) << " | " << Cell(setting.Reader)
                << " |\n";
        }
    }
}

}  // namespace

// Without an argument, or with an empty one, the reference goes to standard output; "--names"
// prints the list for the check; anything else is taken as the path of the file to write.
int main(int argc, char* argv[])
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--names") {
        // Names are written exactly as the table spells them, without the escaping of the
        // reference, so that a script can split each line at the tab.
        for (const TOmSetting& setting : OmSettings)
            std::cout << setting.Section << '\t' << setting.Name << '\n';
        return 0;
    }
    // The text is complete in memory before the output file is opened, so a failure while
    // composing it leaves the existing file untouched.
    std::ostringstream text;
    WriteReference(text);
    if (first.empty()) {
        std::cout << text.str();
        return 0;
    }
    // Binary mode keeps each newline a single byte on every platform, so the generated file is the
    // same wherever it is built.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text.str();
    // Closing first flushes what is still buffered, and a failed flush, such as on a full disk,
    // marks the stream. The one test after it thus covers opening, writing and closing.
    out.close();
    if (!out) {
        std::cerr << "settings_reference: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}

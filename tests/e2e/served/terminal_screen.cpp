/*
 * Yields two screens of the same form, so that a test can compare them. One comes from a program
 * run in a detached tmux session, whose pane is read back as text; the other is drawn from
 * protocol lines, which define types, create windows from them and then update single components.
 * An update counts only once its window exists, and drawing, typing and listing entry fields all
 * work on the window last made active. Both screens have kTerminalLines rows with trailing blanks
 * cut.
 */
#include "terminal_screen.h"

#include "server_process.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace served_test {

namespace {

// Single quotes around a shell word.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command's exit status is dropped: a command that fails and one that prints nothing both give
// an empty string.
std::string Run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
            output.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return output;
}

std::string TrailingTrimmed(std::string line)
{
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// A row of the screen: one UTF-8 character a column.
using TRow = std::vector<std::string>;

// The text's characters from the column on, each UTF-8 sequence one column,
// as far as the row goes.
void Place(TRow& row, int column, const std::string& text, std::size_t columns = kTerminalColumns)
{
    std::size_t at = static_cast<std::size_t>(std::max(column, 1) - 1);
    for (std::size_t i = 0; i < text.size() && at < row.size() && columns > 0; ++at, --columns) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the sequence's length: "é" is 0xC3 0xA9, so its lead lies below 0xE0
        // and both bytes go into one cell.
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        row[at] = text.substr(i, n);
        i += n;
    }
}

}  // namespace

// Row numbers count from 1 and are padded to two places; empty rows are left out, so gaps in the
// numbers stand for them.
std::string Shown(const TScreen& screen)
{
    std::string text;
    for (std::size_t i = 0; i < screen.size(); ++i)
        if (!screen[i].empty())
            text += (i < 9 ? " " : "") + std::to_string(i + 1) + "|" + screen[i] + "\n";
    return text;
}

TTerminal::TTerminal(const std::string& dir, const std::string& program) : FSocket(dir + "/tmux.socket")
{
    // The program's own folder is its current one: it writes there.
    const std::string command = "cd " + Quoted(dir) + " && exec " + Quoted(program);
    // The command is quoted a second time because two shells read it: system()'s, then the one
    // tmux starts. The private socket and the empty configuration keep the user's own tmux server
    // and settings out. Status 0 means that the session was created, not that the program goes on
    // running.
    FStarted = std::system(("tmux -S " + Quoted(FSocket) + " -f /dev/null new-session -d -x " +
                            std::to_string(kTerminalColumns) + " -y " + std::to_string(kTerminalLines) +
                            " -s ref " + Quoted(command))
                               .c_str()) == 0;
}

TTerminal::~TTerminal()
{
    if (FStarted)
        Tmux("kill-server 2>/dev/null");
}

std::string TTerminal::Tmux(const std::string& arguments) const
{
    return Run("tmux -S " + Quoted(FSocket) + " " + arguments);
}

TScreen TTerminal::Capture() const
{
    TScreen screen;
    std::string all = Tmux("capture-pane -p -t ref 2>/dev/null");
    // Underscores count as blanks here, so an expected screen that holds one can never match.
    for (char& c : all)
        if (c == '_')
            c = ' ';
    for (std::size_t from = 0; from < all.size() && screen.size() < kTerminalLines;) {
        const std::size_t end = all.find('\n', from);
        screen.push_back(TrailingTrimmed(all.substr(from, end == std::string::npos ? end : end - from)));
        from = end == std::string::npos ? all.size() : end + 1;
    }
    // A failed capture gives no text and so ends up as a full set of empty rows; the row count is
    // the same either way.
    screen.resize(kTerminalLines);
    return screen;
}

// Each try leaves its capture in `last`, so after a failure the caller still has the screen that
// was compared last.
bool TTerminal::WaitFor(const TScreen& expected, TScreen& last) const
{
    return server_test::Eventually([&] { return (last = Capture()) == expected; });
}

void TTerminal::Type(const std::string& text, const std::string& key) const
{
    // With -l the text is typed letter by letter, even if it spells a key name such as "Enter";
    // the key below goes without it, so tmux looks the name up.
    if (!text.empty())
        Tmux("send-keys -t ref -l " + Quoted(text));
    Tmux("send-keys -t ref " + Quoted(key));
}

namespace {

// The fields of a protocol line split at its colons, "\\:" kept as a colon;
// at most `most` fields, the last one taking the rest of the line as it is.
std::vector<std::string> Split(const std::string& line, std::size_t most)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        // This test comes before the unescaping, so the last field keeps its colons and
        // backslashes: "Y:w:t:1:10:30" with most 5 ends in the field "10:30".
        if (fields.size() == most) {
            fields.back() += line.substr(i);
            break;
        }
        if (line[i] == '\\' && i + 1 < line.size()) {
            fields.back() += line[++i];
        } else if (line[i] == ':') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

std::pair<int, int> Pair(const std::string& text)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return {0, 0};
    return {std::atoi(text.c_str()), std::atoi(text.c_str() + comma + 1)};
}

}  // namespace

// The pointer leads into the window's own component list, so don't keep it across an Apply, which
// may replace that list.
TServedScreen::TComponent* TServedScreen::Find(const std::string& window, const std::string& tag)
{
    const auto found = FWindows.find(window);
    if (found == FWindows.end())
        return nullptr;
    for (TComponent& component : found->second)
        if (component.Tag == tag)
            return &component;
    return nullptr;
}

// The type being defined and the last window named are members, so a definition or a run of
// updates may span several calls. The "::A:" branch must stay ahead of the ":" one, which would
// match those lines too.
void TServedScreen::Apply(const omtest::TLines& lines)
{
    for (const std::string& line : lines) {
        if (line.starts_with("CreateWindowType:")) {
            FDefining = line.substr(17);
            FTypes[FDefining].clear();
        } else if (line == "END_OF_FIELDS") {
            FDefining.clear();
        } else if (!FDefining.empty() && line.starts_with("::A:")) {
            // "::A:visible:0" splits into "", "", "A", "visible", "0"; the attribute goes to the
            // component added last.
            const std::vector<std::string> f = Split(line, 5);
            if (!FTypes[FDefining].empty() && f.size() == 5 && f[3] == "visible")
                FTypes[FDefining].back().Visible = f[4] != "0";
            if (!FTypes[FDefining].empty() && f.size() == 5 && f[3] == "enabled")
                FTypes[FDefining].back().Enabled = f[4] != "0";
            if (!FTypes[FDefining].empty() && f.size() == 5 && f[3] == "wrap")
                FTypes[FDefining].back().Wrap = std::atoi(f[4].c_str());
        } else if (!FDefining.empty() && line.starts_with(":")) {
            // :tag:kind:text:x,y:w,h:...
            const std::vector<std::string> f = Split(line, 8);
            if (f.size() < 6)
                continue;
            TComponent component;
            component.Tag = f[1];
            // Other kinds are kept as '?', so updates still find them by tag, but they are neither
            // drawn nor listed as entry fields.
            component.Kind = f[2] == "L" || f[2] == "E" ? f[2][0] : '?';
            component.Value = f[3];
            std::tie(component.X, component.Y) = Pair(f[4]);
            component.Width = Pair(f[5]).first;
            if (f[2] == "WC" && FWindowComponent.empty())
                FWindowComponent = f[1];
            FTypes[FDefining].push_back(component);
        } else if (line.starts_with("CreatePage:")) {
            // CreatePage:window:binder:type:page
            const std::vector<std::string> f = Split(line, 5);
            if (f.size() == 5)
                FWindows[f[4]] = FTypes[f[3]];
        } else if (line.starts_with("CreateWindow:")) {
            // CreateWindow:type:window:...
            const std::vector<std::string> f = Split(line, 4);
            if (f.size() >= 3)
                FWindows[f[2]] = FTypes[f[1]];
        } else if (line.starts_with("Y:")) {
            // Y:window:tag:attribute:value; no window: the line before's.
            const std::vector<std::string> f = Split(line, 5);
            if (f.size() < 5)
                continue;
            // After "Y:w:a:1:x", the line "Y::b:1:y" sets b in window w as well.
            if (!f[1].empty())
                FLastWindow = f[1];
            if (f[3] == "p") {
                FActive = f[4];
                continue;
            }
            TComponent* component = Find(FLastWindow, f[2]);
            if (!component)
                continue;
            if (f[3] == "1")
                component->Value = f[4];
            else if (f[3] == "visible")
                component->Visible = f[4] != "0";
            else if (f[3] == "enabled")
                component->Enabled = f[4] != "0";
            else if (f[3] == "wrap")
                component->Wrap = std::atoi(f[4].c_str());
        }
    }
}

void TServedScreen::Typed(const std::string& tag, const std::string& value)
{
    if (TComponent* component = Find(FActive, tag))
        component->Value = value;
}

TScreen TServedScreen::Screen() const
{
    std::vector<TRow> grid(kTerminalLines, TRow(kTerminalColumns, " "));
    const auto page = FWindows.find(FActive);
    for (const TComponent& c : page == FWindows.end() ? TComponents() : page->second) {
        const int line = c.Y / 14;
        if ((c.Kind != 'L' && c.Kind != 'E') || !c.Visible || line < 1 || line > kTerminalLines)
            continue;
        // A client that honours widths shows no more than fits; a field
        // that wraps goes on at column 1 of the next lines, to the screen's end.
        if (c.Wrap == 0) {
            // A width of 80 lets at most 10 characters through.
            Place(grid[static_cast<std::size_t>(line - 1)], c.X / 8, c.Value, static_cast<std::size_t>(c.Width / 8));
            continue;
        }
        std::string rest = c.Value.substr(0, static_cast<std::size_t>(c.Wrap));
        for (int row = line, column = c.X / 8; row <= kTerminalLines && !rest.empty(); ++row, column = 1) {
            // On a row of 80 columns, a start at column 71 leaves room for 10, so 25 ASCII
            // characters put 10 there and 15 on the next row.
            const std::size_t room = static_cast<std::size_t>(kTerminalColumns - column + 1);
            Place(grid[static_cast<std::size_t>(row - 1)], column, rest, room);
            rest.erase(0, std::min(room, rest.size()));
        }
    }
    TScreen screen;
    for (const TRow& row : grid) {
        std::string text;
        for (const std::string& character : row)
            text += character;
        screen.push_back(TrailingTrimmed(text));
    }
    return screen;
}

// Keys are line and column, so the map runs from top to bottom and left to right; of two fields at
// one position the later one stays.
std::map<std::pair<int, int>, std::string> TServedScreen::EntryFields() const
{
    std::map<std::pair<int, int>, std::string> fields;
    const auto page = FWindows.find(FActive);
    if (page != FWindows.end())
        for (const TComponent& c : page->second)
            if (c.Kind == 'E' && c.Visible && c.Enabled)
                fields[{c.Y / 14, c.X / 8}] = c.Tag;
    return fields;
}

}  // namespace served_test

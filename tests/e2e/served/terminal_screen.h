// The screen of an 80x25 terminal and the same screen read from a served
// page, so that a served character-screen program can be compared, line for
// line, with the same source compiled by plain cobc and run on a terminal.
#pragma once

#include <omtest/ScriptedClient.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace served_test {

constexpr int kTerminalLines = 25;
constexpr int kTerminalColumns = 80;

// 25 lines, trailing blanks dropped.
using TScreen = std::vector<std::string>;

// The lines that show something, numbered, for a failure's message.
std::string Shown(const TScreen& screen);

// A program run in a detached tmux session of 80x25 on a private server
// socket in `dir`; the session ends with the program or the object.
class TTerminal {
public:
    TTerminal(const std::string& dir, const std::string& program);
    ~TTerminal();
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    bool Started() const { return FStarted; }
    // What the terminal shows. The run time marks the free places of the
    // field being accepted with '_': they read as blanks.
    TScreen Capture() const;
    // Waits until the terminal shows `expected`; false with the last screen
    // in `last` when it does not within the limit.
    bool WaitFor(const TScreen& expected, TScreen& last) const;
    // Types the text, then presses the key (a tmux key name: Enter, F2).
    void Type(const std::string& text, const std::string& key = "Enter") const;

private:
    std::string Tmux(const std::string& arguments) const;
    std::string FSocket;
    bool FStarted = false;
};

// A page of the client, read as a terminal shows it: each visible label's
// text from column x / 8 on line y / 14, each visible field's value at its
// place; later values and visibility applied in order.
class TServedScreen {
public:
    // Applies the lines of one or more responses.
    void Apply(const omtest::TLines& lines);
    // The active page of the main window.
    TScreen Screen() const;
    // The entry fields of the active page that take input: their places
    // (line, column) and tags.
    std::map<std::pair<int, int>, std::string> EntryFields() const;
    // What the user typed into a field of the active page.
    void Typed(const std::string& tag, const std::string& value);
    const std::string& Page() const { return FActive; }
    const std::string& WindowComponent() const { return FWindowComponent; }

private:
    struct TComponent {
        std::string Tag;
        char Kind = 0; // 'L' label, 'E' entry field, others
        int X = 0, Y = 0, Width = 0;
        // A field longer than the rest of its line: its columns, which go on
        // at column 1 of the next lines (0: none).
        int Wrap = 0;
        std::string Value;
        bool Visible = true;
        bool Enabled = true;
    };
    using TComponents = std::vector<TComponent>;
    TComponent* Find(const std::string& window, const std::string& tag);
    // Window types as defined, and the windows and pages made of them.
    std::map<std::string, TComponents> FTypes, FWindows;
    std::string FDefining, FActive, FWindowComponent, FLastWindow;
};

}  // namespace served_test

// The tree, menu and definition tests: the windows tests' bridged application
// over a recording session, a shown window that holds the component under
// test, and a listener that records what each event says.
#pragma once

#include "windows_fixture.h"

namespace trees_test {

using windows_test::Strings;
using cobrt::Flag;
using cobrt::Ref;

// The last event a recorder was given.
extern Ref LastHeardEvent;

class TTreesTest : public windows_test::TWindowsTest {
protected:
    // A main window holding the component, built on the client; the
    // recorded calls are cleared.
    Ref Show(Ref window, Ref component);
    // A new main window.
    Ref Window() { return NewWindow(true, false); }
    // The command attributes that reached the client for the component, as "key value".
    Strings Commands(Ref component) const;
    // The debug log's lines, cleared for the next look.
    Strings TakeDebugLines();
    // A recording listener: "<name>:<what the event says>".
    static Ref Recorder(std::string_view name);

public:
    static std::string Text(Ref object, std::string_view getter);

private:
    std::size_t FDebugSeen = 0;
};

} // namespace trees_test

// The foundation as a COBOL application uses it: every call by name, the real
// system log and "mfcobolout.log" read back from a private folder.
#include <cobol/foundation/OmbBase.h>

#include "support.hpp"

using namespace foundation_test;

namespace {

// An application class written as its COBOL source would be.
class DemoApplication : public OmbBase {
public:
    using Super = OmbBase;
    // This name is how the application is found, both by cls() in the test and in the fault
    // reports, where the second log line of each report names the raiser as "demo-application".
    static constexpr std::string_view cobol_name = "demo-application";

    static Ref create(Ref cls) { return create_instance(cls); }

    // The order of the calls below is part of the check: the test compares the log entry by entry,
    // so a step that is moved, added or dropped changes the expected list.
    void start()
    {
        const Ref log = cobrt::find_class("ombrels-log");
        // The faults further down rely on a handler that writes its report to the log and then
        // returns, so it is set up before anything can raise.
        cobrt::invoke(cobrt::find_class("omb-exceptions"), "initialize");
        cobrt::invoke(log, "write-info-sub", "Demo", "starting");

        // A protocol line, built and cut again.
        const Ref buffer = cobrt::invoke(cobrt::find_class("ombrels-protocol-buffer"), "create").ref();
        // The text brings its own separator, so the finished line is "Name|-42|1|2.500000": four
        // parts, which the parser counts from 1.
        cobrt::invoke(buffer, "append-z-string", "Name|");
        cobrt::invoke(buffer, "append-integer", -42);
        cobrt::invoke(buffer, "append-char", '|');
        cobrt::invoke(buffer, "append-bool", Flag(1));
        cobrt::invoke(buffer, "append-char", '|');
        // A double is written with six decimals, so 2.5 comes back as "2.500000" in the debug line
        // and again as the fourth part.
        cobrt::invoke(buffer, "append-double", 2.5);
        cobrt::PicX<100> line;
        cobrt::invoke(buffer, "get-z-string", line);
        cobrt::invoke(buffer, "display");
        cobrt::invoke(log, "write-debug", line.z());
        const Ref parser = cobrt::invoke(cobrt::find_class("omb-protocol-parser"), "create").ref();
        cobrt::invoke(parser, "set-protocol-str", line.z(), '|');
        // Part 2 must read back as -42 and part 3 as a true flag. A mismatch does not stop the
        // run. It raises, and the three extra log lines make the test's comparison fail.
        if (cobrt::invoke(parser, "get-int-at", 2).int32() != -42 || cobrt::invoke(parser, "get-bool-at", 3).flag() != 1)
            cobrt::invoke(self(), "raise-assert", "line read back wrong");
        cobrt::PicX<100> token;
        cobrt::invoke(parser, "get-text-at", 4, token);
        cobrt::invoke(log, "write-info", token.z());
        // With only four parts, index 9 raises inside the collection. That is why the report names
        // "ordrdcll" as the raiser and not the parser, and the call still returns here.
        cobrt::invoke(parser, "get-text-at", 9, token);  // the collection reports the index

        // Keys, a key press and clicks.
        const Ref keys = cobrt::invoke(cobrt::find_class("ombrels-key-group"), "create").ref();
        cobrt::invoke(keys, "add-key", "F5");
        cobrt::PicX<100> keyText;
        cobrt::invoke(keys, "get-protocol-string", keyText);
        cobrt::invoke(log, "write-info-sub", "Keys", keyText.z());
        // The modifiers are given as Shift then Ctrl but come back in the event's own order, so
        // the log shows "Ctrl+Shift+F1".
        const Ref key = cobrt::invoke(cobrt::find_class("ombrels-key-press-event"), "create-with-mods", self(),
                                      "Shift+Ctrl+F1")
                            .ref();
        cobrt::PicX<50> modified;
        cobrt::invoke(key, "get-modified-key-name", modified);
        cobrt::invoke(log, "write-warning", modified.z());
        const Ref clicks = cobrt::invoke(cobrt::find_class("ombrels-clickable-support"), "create", self()).ref();
        // The listener's method name carries a trailing blank, as a COBOL text field would. It
        // must still reach the method defined as "on-click", otherwise the "double click" line
        // would be missing.
        cobrt::invoke(clicks, "add-click-listener", self(), "on-click ");
        // This call ends in on_click() with an event whose double-click flag is 1, before the next
        // step runs, so its line stands ahead of "ERROR Demo: Save".
        cobrt::invoke(clicks, "handle-action", "DoubleClick", "");
        const Ref action = cobrt::invoke(cobrt::find_class("ombrels-action-event"), "create", self(), "Save", "").ref();
        cobrt::PicX<100> command;
        cobrt::invoke(action, "get-action-command", command);
        cobrt::invoke(log, "write-error-sub", "Demo", command.z());
        const Ref entry = cobrt::invoke(cobrt::find_class("omb-hash-map"), "create").ref();
        // The entry only refers to the action and does not own it, so both appear in the list of
        // objects finalized below.
        cobrt::invoke(entry, "set-value", action);

        // Faults report and go on.
        cobrt::invoke(self(), "no-such-method");
        cobrt::invoke(self(), "raise-illegal-parameter", "Color values must be 0 <= x <=255");
        // Levels 0 to 3 have their own words. Any other, here 7, is written as INFO, and the line
        // also shows that the run got past both faults.
        cobrt::invoke(log, "log-message", 7, "Demo", "done");
        // Whatever start() created is finalized here. The application object itself stays alive
        // for the test to release.
        for (Ref r : {buffer, parser, keys, key, clicks, action, entry})
            cobrt::invoke(r, "finalize");
    }

    void on_click(Ref event)
    {
        cobrt::invoke(cobrt::find_class("ombrels-log"), "write-info-sub", "Demo",
                      cobrt::invoke(event, "get-is-double-click").flag() == 1 ? "double click" : "click");
    }

    // The names given here are the ones callers must use: "on-click" has to match the text start()
    // hands to "add-click-listener", apart from trailing blanks.
    static void define(cobrt::ClassDef<DemoApplication>& c)
    {
        c.factory("create", &DemoApplication::create)
            .method("start", &DemoApplication::start)
            .method("on-click", &DemoApplication::on_click);
    }
};
const cobrt::Registrar<DemoApplication> gDemo;

using EndCheck = TLibraryTest;

TEST_F(EndCheck, AnApplicationDrivesEveryClassByName)
{
    const Ref app = cobrt::invoke(cls("demo-application"), "create").ref();
    cobrt::invoke(app, "start");
    // Each fault report is three entries: this fixed line, the class of the raiser, and the text.
    // The list below holds three such reports: the bad index, the unknown method and the illegal
    // parameter.
    const std::string fixed = "ERROR COBOL-Ombrel: Exception raised in Ombrels Cobol API class:";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "INFO Demo: starting",
                           "DEBUG COBOL-Ombrel: Name|-42|1|2.500000",
                           "INFO COBOL-Ombrel: 2.500000",
                           fixed,
                           "ERROR COBOL-Ombrel: ordrdcll",
                           "ERROR COBOL-Ombrel: Index 9 out of range 1 to 4",
                           "INFO Keys: *kg0\\t\\tF5",  // the log writes a TAB as \t
                           "WARNING COBOL-Ombrel: Ctrl+Shift+F1",
                           "INFO Demo: double click",
                           "ERROR Demo: Save",
                           fixed,
                           "ERROR COBOL-Ombrel: demo-application",
                           "ERROR COBOL-Ombrel: no-such-method",
                           fixed,
                           "ERROR COBOL-Ombrel: demo-application",
                           "ERROR COBOL-Ombrel: Color values must be 0 <= x <=255",
                           "INFO Demo: done",
                       }));
    // The folder is private to the test, so the whole content of the debug log can be compared:
    // the start line and a single display line, with none of the system log's entries in it.
    EXPECT_EQ(debug_log(), "-------------- MF COBOL API log - start --------------\nprotocol-buffer:  m-protocol\n");
    EXPECT_TRUE(FReports.lines().empty());
    release({app});
}

} // namespace

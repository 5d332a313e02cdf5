// The library's log, its root class and its exception handling, used by name.
#include <cobol/foundation/OmbExceptions.h>
#include <cobol/foundation/OmbrelsLog.h>
#include <om/SystemLog.h>

#include "support.hpp"

using namespace foundation_test;
using Lines = std::vector<std::string>;

namespace {

// A subclass that redefines "log-message": every writer reaches it.
class TestLog : public OmbrelsLog {
public:
    using Super = OmbrelsLog;
    static constexpr std::string_view cobol_name = "test-log";
    // Shared by the class because "log-message" is a class method and has no instance to keep
    // state in. It outlives a test, so a test clears it before use.
    static inline Lines seen;
    // The first argument is the class the call was made on and is not needed here. Nothing is
    // passed on to the inherited method, so the system log stays empty.
    static void log_message(Ref, std::int32_t level, std::string_view source, std::string_view message)
    {
        seen.push_back(std::to_string(level) + " " + std::string(source) + ": " + std::string(message));
    }
    // Defining the same name again is what redirects the inherited writers: they call
    // "log-message" by name on the class they were invoked on.
    static void define(cobrt::ClassDef<TestLog>& c) { c.factory("log-message", &log_message); }
};
const cobrt::Registrar<TestLog> gTestLog;

// A colour as a library class writes one: it raises, then goes on.
class TestColor : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "test-color";
    // Starts outside the valid range of 0 to 255, so a colour that was never set can be told from
    // black.
    std::int32_t red = -1;
    // The raise returns to this method, so the assignment below runs for a bad value too: 300 is
    // reported and then stored.
    void set_red(std::int32_t value)
    {
        if (value < 0 || value > 255)
            cobrt::invoke(self(), "raise-illegal-parameter", "Color values must be 0 <= x <=255");
        red = value;
    }
    static void define(cobrt::ClassDef<TestColor>& c) { c.method("set-red", &TestColor::set_red); }
};
const cobrt::Registrar<TestColor> gTestColor;

// Opens each fault report; the raiser's class and the text follow as entries of their own.
const std::string kFixed = "ERROR COBOL-Ombrel: Exception raised in Ombrels Cobol API class:";

using LogTest = TLibraryTest;

TEST_F(LogTest, WritersLevelsAndSources)
{
    const Ref log = cls("ombrels-log");
    // Writers without "-sub" use the source "COBOL-Ombrel", those with it take the source as their
    // first argument.
    cobrt::invoke(log, "write-error", "disk full");
    cobrt::invoke(log, "write-debug", "d");
    cobrt::invoke(log, "write-info", "i");
    cobrt::invoke(log, "write-warning", "w");
    cobrt::invoke(log, "write-error-sub", "Src", "e2");
    cobrt::invoke(log, "write-debug-sub", "Src", "d2");
    cobrt::invoke(log, "write-warning-sub", "Src", "w2");
    cobrt::invoke(log, "write-info-sub", "Orders", "");
    // Covers the four known levels, 0 DEBUG, 1 ERROR, 2 INFO and 3 WARNING, and with 7 an unknown
    // one, which is written as INFO.
    for (std::int32_t level : {0, 1, 2, 3, 7})
        cobrt::invoke(log, "log-message", level, "L", "level " + std::to_string(level));
    // A text field without a NUL ends with the field.
    char field[4] = {'a', 'b', 'c', 'd'};
    // The field covers three of the four characters, so a 'd' in the log would mean that the
    // reader ran past the field's end.
    cobrt::invoke(log, "write-info", cobrt::Field(field, 3));
    EXPECT_EQ(lines(), (Lines{"ERROR COBOL-Ombrel: disk full", "DEBUG COBOL-Ombrel: d", "INFO COBOL-Ombrel: i",
                              "WARNING COBOL-Ombrel: w", "ERROR Src: e2", "DEBUG Src: d2", "WARNING Src: w2",
                              "INFO Orders: ", "DEBUG L: level 0", "ERROR L: level 1", "INFO L: level 2",
                              "WARNING L: level 3", "INFO L: level 7", "INFO COBOL-Ombrel: abc"}));
    EXPECT_EQ(entries().front().Name, "cobol_app_host");

    // Once logging has stopped, a write is dropped without a fault. The count stays at 14: eight
    // writers, five levels and the field without a NUL.
    OmStopLogging();
    cobrt::invoke(log, "write-error", "lost");
    EXPECT_EQ(entries().size(), 14u);
}

TEST_F(LogTest, SubclassRedefiningLogMessageSeesEveryEntry)
{
    TestLog::seen.clear();
    const Ref log = cls("test-log");
    cobrt::invoke(log, "write-error", "e");
    cobrt::invoke(log, "write-warning-sub", "S", "w");
    cobrt::invoke(log, "write-info", "i");
    cobrt::invoke(log, "write-debug-sub", "S", "d");
    // The numbers show which level each writer passes on, and the writers without "-sub" have
    // already filled in their source by the time the subclass sees the entry.
    EXPECT_EQ(TestLog::seen, (Lines{"1 COBOL-Ombrel: e", "3 S: w", "2 COBOL-Ombrel: i", "0 S: d"}));
    EXPECT_TRUE(entries().empty());
}

TEST_F(LogTest, RaiseLogsThreeLinesAndReturnsToTheRaiser)
{
    const Ref color = cobrt::invoke(cls("test-color"), "new").ref();
    cobrt::invoke(color, "set-red", 300);
    // The value was stored although it was reported, which proves that control came back to the
    // raiser.
    EXPECT_EQ(cobrt::pin<TestColor>(color)->red, 300);
    cobrt::invoke(color, "set-red", 7);
    // Two calls but one report: the valid 7 adds nothing.
    EXPECT_EQ(lines(), (Lines{kFixed, "ERROR COBOL-Ombrel: test-color",
                              "ERROR COBOL-Ombrel: Color values must be 0 <= x <=255"}));
    // The same through "omb-exceptions" with the object: the same three lines.
    cobrt::invoke(cls("omb-exceptions"), "raise-assert", color, "checked");
    cobrt::invoke(color, "raise-assert", "checked");
    const auto all = lines();
    ASSERT_EQ(all.size(), 9u);
    // Entries 0 to 2 belong to the first report, so the two ways of raising are compared as
    // entries 3 to 5 and 6 to 8.
    EXPECT_EQ(Lines(all.begin() + 3, all.begin() + 6), Lines(all.begin() + 6, all.end()));
    EXPECT_EQ(all[5], "ERROR COBOL-Ombrel: checked");
    release({color});
}

TEST_F(LogTest, RaiseNumbersThroughRootClassAndExceptionsClass)
{
    const Ref color = cobrt::invoke(cls("test-color"), "new").ref();
    const struct {
        const char* method;
        std::int32_t number;
    } cases[] = {{"raise-assert", 1},
                 {"raise-unknown-method", 2},
                 {"raise-unimplemented", 3},
                 {"raise-illegal-state", 4},
                 {"raise-illegal-parameter", 5}};
    // While this handler is in place it takes the raises instead of the logging one, which is why
    // the log is expected to be empty at the end.
    TRecordingHandler handler;
    for (const auto& c : cases) {
        // Each method is raised twice, first on the object and then through the class, so even
        // positions in the record are "own" texts and odd ones "class" texts.
        cobrt::invoke(color, c.method, std::string("own ") + c.method);
        cobrt::invoke(cls("omb-exceptions"), c.method, color, std::string("class ") + c.method);
    }
    const auto raises = handler.raises();
    ASSERT_EQ(raises.size(), 10u);
    for (std::size_t i = 0; i < raises.size(); ++i) {
        // Two raises belong to each case: positions 0 and 1 to the first, 2 and 3 to the second,
        // and so on.
        const auto& c = cases[i / 2];
        // The raiser is the colour in both forms, also when the call went through
        // "omb-exceptions".
        EXPECT_EQ(raises[i].raiser, color);
        EXPECT_EQ(raises[i].number, c.number) << c.method;
        EXPECT_EQ(raises[i].texts, Lines{std::string(i % 2 ? "class " : "own ") + c.method});
    }
    EXPECT_TRUE(entries().empty());
    release({color});
}

TEST_F(LogTest, UnknownMessagesOfLibraryObjects)
{
    const Ref buffer = cobrt::invoke(cls("ombrels-protocol-buffer"), "create").ref();
    // An unknown method gives an empty result after the report. The report names the method but
    // not the argument 5.
    EXPECT_TRUE(cobrt::invoke(buffer, "no-such-method", 5).empty());
    const std::string longName(200, 'm');
    cobrt::invoke(buffer, longName);
    // The 200 characters of the long name arrive in the log as 159.
    EXPECT_EQ(lines(), (Lines{kFixed, "ERROR COBOL-Ombrel: ombrels-protocol-buffer", "ERROR COBOL-Ombrel: no-such-method",
                              kFixed, "ERROR COBOL-Ombrel: ombrels-protocol-buffer",
                              "ERROR COBOL-Ombrel: " + std::string(159, 'm')}));
    // Overridden in C++ as well: a direct call reports the same way.
    {
        // The inner block limits the recording handler to this one call. An unknown method must
        // raise number 2, the same as "raise-unknown-method", with the method's name as its only
        // text.
        TRecordingHandler handler;
        cobrt::invoke(buffer, "frobnicate");
        ASSERT_EQ(handler.raises().size(), 1u);
        EXPECT_EQ(handler.raises()[0].number, 2);
        EXPECT_EQ(handler.raises()[0].texts, Lines{"frobnicate"});
    }
    release({buffer});
}

TEST_F(LogTest, HandlerWithoutParametersAndWithLongTexts)
{
    const Ref handlerClass = cls("omb-exceptions");
    const Ref color = cobrt::invoke(cls("test-color"), "new").ref();
    // A collection made for one reference but left without any stands for a raise that has no
    // text.
    const Ref empty = cobrt::invoke(cls("ordrdcll"), "ofreferences", 1).ref();
    cobrt::invoke(handlerClass, "final-exception-method", color, 4, empty);
    cobrt::invoke(handlerClass, "final-exception-method", color, 4, Ref());
    // An empty collection and a null reference are treated alike: the report has two entries and
    // the text entry is left out.
    EXPECT_EQ(lines(), (Lines{kFixed, "ERROR COBOL-Ombrel: test-color", kFixed, "ERROR COBOL-Ombrel: test-color"}));
    const std::string longText(800, 't');
    cobrt::invoke(color, "raise-illegal-state", longText);
    // The handler's text is cut from 800 to 499 characters, a longer limit than the one for
    // unknown method names.
    EXPECT_EQ(lines().back(), "ERROR COBOL-Ombrel: " + std::string(499, 't'));
    EXPECT_TRUE(FReports.lines().empty());
    release({color, empty});
}

TEST_F(LogTest, HandlerIsInstalledOnce)
{
    // This test has not called "initialize" itself at this point, so the handler found here was
    // installed before its body began.
    const auto installed = cobrt::pin<cobrt::Callback>(cobrt::ExceptionManager::system_handler());
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->method_name(), "final-exception-method");
    EXPECT_EQ(installed->target(), cls("omb-exceptions"));
    // A handler installed meanwhile stays: a second "initialize" installs nothing.
    TRecordingHandler handler;
    cobrt::invoke(cls("omb-exceptions"), "initialize");
    const Ref color = cobrt::invoke(cls("test-color"), "new").ref();
    cobrt::invoke(color, "set-red", -1);
    // The raise reaches the recorder and the log stays empty. Had the second "initialize" put the
    // logging handler back, the record would be empty and the log would hold three entries.
    EXPECT_EQ(handler.raises().size(), 1u);
    EXPECT_TRUE(entries().empty());
    release({color});
}

} // namespace

// One-shot commands and escaped texts: what reaches the client once the
// window is there, what is lost before (and what the rich text display
// rebuilds instead), and patterns and appends escaped whole by the bridge's
// function however long they are.
#include "widgets_fixture.h"

namespace {

using namespace widgets_test;

using Commands = TWidgetsTest;

// These tests compare the exact calls recorded by the session with the commands issued on text
// fields, text areas and rich text displays. They cover commands sent before and after the window
// is built, the rebuilding of rich text on each Build, and the escaping of patterns and appended
// texts. Session.Clear separates the phases, so each comparison sees only the calls made since the
// last one.
TEST_F(Commands, CommandsReachTheClientOnlyOnceTheWindowIsThere)
{
    const Ref window = NewWindow();
    const Ref field = Make("ombrels-text-field", Ref(), window);
    const Ref area = Make("ombrels-text-area", Ref(), 40, 5, window);
    const Ref rich = Make("ombrels-rich-text-display", Ref(), window);
    const Ref blue = cobrt::invoke(Cls("ombrels-color"), "get-blue").ref();
    // Run three times: before the widgets join the window, after they join but before Build, and
    // after Build. Only the last run must reach the client command by command.
    const auto issue = [&] {
        cobrt::invoke(field, "select-only", 3, 10);
        cobrt::invoke(field, "select-only", 7, 2);
        cobrt::invoke(field, "select-all");
        cobrt::invoke(area, "select-text", 9, 2);
        cobrt::invoke(area, "select-all");
        // The carriage return is dropped and the newline is sent as a backslash and an "n", which
        // gives "l1\nl2" on the line.
        cobrt::invoke(rich, "append", "l1\r\nl2");
        cobrt::invoke(rich, "append", "");
        cobrt::invoke(rich, "clear");
        cobrt::invoke(rich, "set-color", blue);
    };
    issue();
    AddAll(window, {field, area, rich});
    issue();
    Build();
    const std::string f = "SetComponentAttribute|MainWindow|" + Tag(field) + "|";
    const std::string a = "SetComponentAttribute|MainWindow|" + Tag(area) + "|";
    const std::string r = "SetComponentAttribute|MainWindow|" + Tag(rich) + "|";
    // The selections are lost; the rich text is what the commands left: the colour.
    Strings sent;
    // Build sends other calls too, so only those carrying one of the five command keys are kept.
    for (const std::string& call : Session.Calls())
        for (const char* key : {"|seltxt|", "|selatxt|", "|append|", "|clear|", "|textrgb|"})
            if (call.find(key) != std::string::npos)
                sent.push_back(call);
    // Both earlier runs end with clear and then set-color, so no text is left and a single blue,
    // 0,0,255, goes out.
    EXPECT_EQ(sent, Strings{r + "textrgb|0,0,255"});
    // Nothing of them was stored as an attribute.
    for (const char* key : {"seltxt", "selatxt", "append", "clear", "textrgb"})
        EXPECT_EQ(ComponentOf(rich)->GetAttribute(key, "<unset>"), "<unset>") << key;

    // Drops the calls made by Build, so that the full list compared next comes from the third run
    // alone.
    Session.Clear();
    issue();
    EXPECT_EQ(Session.Calls(), (Strings{f + "seltxt|3,10", f + "seltxt|7,2", f + "selatxt|", a + "seltxt|9,2",
                                        a + "selatxt|", r + "append|l1\\nl2", r + "append|", r + "clear|",
                                        r + "textrgb|0,0,255"}));
}

TEST_F(Commands, TheRichTextIsRebuiltOnEveryResetAsTheCommandsLeftIt)
{
    const Ref window = NewWindow();
    const Ref rich = Make("ombrels-rich-text-display", Ref(), window);
    const auto colour = [&](std::int32_t red) {
        // Only red varies, so the first number of each textrgb line tells which colour was sent.
        return cobrt::invoke(Cls("ombrels-color"), "create", red, 0, 0).ref();
    };
    cobrt::invoke(rich, "append", "gone");
    cobrt::invoke(rich, "set-color", colour(1));
    cobrt::invoke(rich, "clear");
    cobrt::invoke(rich, "append", "a\nb");
    cobrt::invoke(rich, "set-color", colour(2));
    cobrt::invoke(rich, "set-color", colour(3));
    cobrt::invoke(rich, "append", "c");
    AddAll(window, {rich});
    const std::string r = "SetComponentAttribute|MainWindow|" + Tag(rich) + "|";
    // "gone" falls to the clear, but colour 1 set before it survives. Colour 2 is replaced by 3
    // before any text uses it, so it is not sent.
    const Strings first{r + "textrgb|1,0,0", r + "append|a\\nb", r + "textrgb|3,0,0", r + "append|c"};
    // Three rounds show that rebuilding neither uses up the kept text nor adds it a second time.
    for (int round = 0; round < 3; ++round) {
        Build();
        EXPECT_EQ(Session.Calls(r), first) << round;
        Session.Clear();
    }

    // Live: one command each, as before; the next reset starts from the clear.
    cobrt::invoke(rich, "append", "d");
    cobrt::invoke(rich, "clear");
    cobrt::invoke(rich, "append", "e");
    EXPECT_EQ(Session.Calls(r), (Strings{r + "append|d", r + "clear|", r + "append|e"}));
    Session.Clear();
    Build();
    // The clear removed "a", "b", "c" and "d" but kept the last colour, 3, so the rebuild sends
    // that colour and then "e".
    EXPECT_EQ(Session.Calls(r), (Strings{r + "textrgb|3,0,0", r + "append|e"}));

    // Appended while the client is away, the same text twice: the rebuild
    // carries all of it once.
    WhileDetached([&] {
        cobrt::invoke(rich, "append", "f");
        cobrt::invoke(rich, "append", "f");
    });
    Session.Clear();
    Build();
    // The two equal appends stay two commands and are not merged into one.
    EXPECT_EQ(Session.Calls(r), (Strings{r + "textrgb|3,0,0", r + "append|e", r + "append|f", r + "append|f"}));
}

TEST_F(Commands, PatternsAndAppendsAreEscapedWholeByTheBridge)
{
    const Ref window = NewWindow();
    const Ref field = Make("ombrels-text-field", Ref(), window);
    const Ref rich = Make("ombrels-rich-text-display", Ref(), window);
    AddAll(window, {field, rich});
    OnClient();
    // Expected escapes: a carriage return vanishes, a newline becomes a backslash and "n", and a
    // backslash is doubled unless an "n" already follows it. The long rows check that nothing is
    // cut, as when 300 backslashes become 600.
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"a\nb\\c\r", "a\\nb\\\\c"},
        {"x\\ny", "x\\ny"},
        {"\r\n", "\\n"},
        {"\\", "\\\\"},
        {std::string(520, 'a') + "\n", std::string(520, 'a') + "\\n"},
        {std::string(300, '\\'), std::string(600, '\\')},
        {std::string(600, '\n'), [] {
             // Each newline turns into two characters, so 600 of them give 1200, the longest form
             // a text of that size can take.
             std::string s;
             for (int i = 0; i < 600; ++i)
                 s += "\\n";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        Session.Clear();
        cobrt::invoke(field, "set-valid-pattern", c.text);
        cobrt::invoke(rich, "append", c.text);
        const Strings sent = Session.Calls("SetComponentAttribute");
        // Stops the test here if a call is missing, because the next lines index both entries.
        ASSERT_EQ(sent.size(), 2u) << c.escaped.size();
        EXPECT_EQ(sent[0], "SetComponentAttribute|MainWindow|" + Tag(field) + "|pat|" + c.escaped);
        EXPECT_EQ(sent[1], "SetComponentAttribute|MainWindow|" + Tag(rich) + "|append|" + c.escaped);
        // Unlike an append, the pattern is also kept as an attribute, in its escaped form.
        EXPECT_EQ(ComponentOf(field)->GetAttribute("pat", ""), c.escaped);
    }
}

} // namespace

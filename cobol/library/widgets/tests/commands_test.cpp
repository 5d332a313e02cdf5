// One-shot commands and escaped texts: what reaches the client once the
// window is there, what is lost before, and patterns and appends escaped
// whole by the bridge's function however long they are.
#include "widgets_fixture.h"

namespace {

using namespace widgets_test;

using Commands = TWidgetsTest;

TEST_F(Commands, CommandsReachTheClientOnlyOnceTheWindowIsThere)
{
    const Ref window = NewWindow();
    const Ref field = Make("ombrels-text-field", Ref(), window);
    const Ref area = Make("ombrels-text-area", Ref(), 40, 5, window);
    const Ref rich = Make("ombrels-rich-text-display", Ref(), window);
    const Ref blue = cobrt::invoke(Cls("ombrels-color"), "get-blue").ref();
    const auto issue = [&] {
        cobrt::invoke(field, "select-only", 3, 10);
        cobrt::invoke(field, "select-only", 7, 2);
        cobrt::invoke(field, "select-all");
        cobrt::invoke(area, "select-text", 9, 2);
        cobrt::invoke(area, "select-all");
        cobrt::invoke(rich, "append", "l1\r\nl2");
        cobrt::invoke(rich, "append", "");
        cobrt::invoke(rich, "clear");
        cobrt::invoke(rich, "set-color", blue);
    };
    issue();
    AddAll(window, {field, area, rich});
    issue();
    Build();
    const Strings built = Session.Calls();
    for (const std::string& call : built)
        for (const char* key : {"|seltxt|", "|selatxt|", "|append|", "|clear|", "|textrgb|"})
            EXPECT_EQ(call.find(key), std::string::npos) << call;
    // Nothing of them was stored either.
    for (const char* key : {"seltxt", "selatxt", "append", "clear", "textrgb"})
        EXPECT_EQ(ComponentOf(rich)->GetAttribute(key, "<unset>"), "<unset>") << key;

    Session.Clear();
    issue();
    const std::string f = "SetComponentAttribute|MainWindow|" + Tag(field) + "|";
    const std::string a = "SetComponentAttribute|MainWindow|" + Tag(area) + "|";
    const std::string r = "SetComponentAttribute|MainWindow|" + Tag(rich) + "|";
    EXPECT_EQ(Session.Calls(), (Strings{f + "seltxt|3,10", f + "seltxt|7,2", f + "selatxt|", a + "seltxt|9,2",
                                        a + "selatxt|", r + "append|l1\\nl2", r + "append|", r + "clear|",
                                        r + "textrgb|0,0,255"}));
}

TEST_F(Commands, PatternsAndAppendsAreEscapedWholeByTheBridge)
{
    const Ref window = NewWindow();
    const Ref field = Make("ombrels-text-field", Ref(), window);
    const Ref rich = Make("ombrels-rich-text-display", Ref(), window);
    AddAll(window, {field, rich});
    OnClient();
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
        ASSERT_EQ(sent.size(), 2u) << c.escaped.size();
        EXPECT_EQ(sent[0], "SetComponentAttribute|MainWindow|" + Tag(field) + "|pat|" + c.escaped);
        EXPECT_EQ(sent[1], "SetComponentAttribute|MainWindow|" + Tag(rich) + "|append|" + c.escaped);
        EXPECT_EQ(ComponentOf(field)->GetAttribute("pat", ""), c.escaped);
    }
}

} // namespace

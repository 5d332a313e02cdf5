// The program's x"AF" key settings through the GUI-syntax path: function 1
// changes which keys end an accept, 18 changes nothing; a screen accept ended
// by a two-character key gives that name, whatever key follows it.
#include "AdisBridgeDoubles.h"

using namespace adis_test;

namespace {

TEST_F(AdisBridge, GuiAdisConfigOneEnablesAndDisablesKeysThatEndAnAccept)
{
    const Ref page = ScreenNamed("page");
    std::vector<std::string> statuses;
    std::string keyName;
    gScript = [&] {
        uint32_t app = 0;
        CobAdisGetApplication(&app);
        const Ref self(app);
        const auto config = [&](char function, std::string parameters) {
            cobrt::invoke(self, "gui-adis-config", Field(&function, 1), Field(parameters.data(), parameters.size()));
        };
        const auto accept = [&] {
            char status[3] = {'x', 'x', 'x'};
            Ref value;
            cobrt::invoke(self, "gui-accept", page, Field(status, 3), cobrt::by_ref(value));
            statuses.emplace_back(status, 3);
        };
        // User function keys 3 and 4 on, then F3 off again; 18 in between.
        config(1, std::string("\1" "1\3\2", 4));
        config(18, std::string("\0" "1\3\1", 4));
        char field[100];
        int32_t timeOut = 0;
        CobAdisScreenAccept(page.id, &timeOut, field);
        keyName.assign(field, sizeof field);
        accept();
        config(1, std::string("\0" "1\3\1", 4));
        accept();
        return 0;
    };
    Start();
    for (int shown = 1; shown <= 2; ++shown) {
        ASSERT_TRUE(gJournal.WaitFor("accept page", shown));
        Key("F3");
    }
    ASSERT_TRUE(gJournal.WaitFor("accept page", 3));
    // F3 no longer ends it; F4 still does.
    Key("F3");
    Key("F4");
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
    EXPECT_EQ(keyName, std::string("F3") + '\0' + std::string(97, ' '));
    EXPECT_EQ(statuses, (std::vector<std::string>{std::string("1\3\0", 3), std::string("1\4\0", 3)}));
}

// Two exit keys at once, with a value change between them: the accept ends
// on the first, which is the name the program reads; the values are read on
// the session thread, where the change is written.
TEST_F(AdisBridge, TheKeyThatEndsAnAcceptIsTheOneReadWhenAnotherFollowsAtOnce)
{
    const Ref page = ScreenNamed("page");
    std::string keyName;
    gScript = [&] {
        uint32_t app = 0;
        CobAdisGetApplication(&app);
        char function = 1;
        std::string keys("\1" "1\3\2", 4);
        cobrt::invoke(Ref(app), "gui-adis-config", Field(&function, 1), Field(keys.data(), keys.size()));
        char field[100];
        int32_t timeOut = 0;
        CobAdisScreenAccept(page.id, &timeOut, field);
        keyName.assign(field, sizeof field);
        return 0;
    };
    Start();
    ASSERT_TRUE(gJournal.WaitFor("accept page"));
    FSession.Run([&] {
        cobrt::invoke(FApplication, "on-function-key-named", std::string_view("F3"));
        cobrt::invoke(FApplication, "on-value-change", page);
        cobrt::invoke(FApplication, "on-function-key-named", std::string_view("F4"));
    });
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
    EXPECT_EQ(keyName, std::string("F3") + '\0' + std::string(97, ' '));
    EXPECT_EQ(gJournal.CountOf("store-values on session"), 1);
    EXPECT_EQ(gJournal.CountOf("store-values on other"), 0);
}

} // namespace

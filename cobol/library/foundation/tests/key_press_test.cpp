// The key-press event, used by name: client key tokens, good and hostile.
#include <cobol/foundation/OmbrelsKeyPressEvent.h>

#include "support.hpp"

using namespace foundation_test;

namespace {

using KeyPressTest = TLibraryTest;

// Gathers what an event reports into one value, so that a table row can be compared in a single
// step and a failure prints all four parts together.
struct TKeyPress {
    std::string flags;  // the letters of the flags set: a(lt) g(raph) c(trl) m(eta) s(hift)
    std::int32_t key;
    std::string name;
    std::string modified;
    friend bool operator==(const TKeyPress&, const TKeyPress&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TKeyPress& k)
    {
        return out << "[" << k.flags << "] " << k.key << " \"" << k.name << "\" \"" << k.modified << "\"";
    }
};

// Asks an event for everything it knows. The letters are added in the order of the table below, so
// expected flags must be written in the order a, g, c, m, s whatever order the token has.
TKeyPress Read(Ref event)
{
    TKeyPress k;
    const std::pair<const char*, char> flags[] = {{"is-alt-down", 'a'},
                                                  {"is-alt-graph-down", 'g'},
                                                  {"is-control-down", 'c'},
                                                  {"is-meta-down", 'm'},
                                                  {"is-shift-down", 's'}};
    for (const auto& [method, letter] : flags)
        if (cobrt::invoke(event, method).flag() == 1)
            k.flags += letter;
    k.key = cobrt::invoke(event, "get-key").int32();
    TGuarded<20> name;
    cobrt::invoke(event, "get-key-name", name.field());
    // The longest modified name, all five modifiers with a key of 20 characters, has 49
    // characters, so it fits here with its NUL.
    TGuarded<60> modified;
    cobrt::invoke(event, "get-modified-key-name", modified.field());
    EXPECT_TRUE(name.canary_intact() && modified.canary_intact());
    // z() ends at the NUL, so blanks behind it are not compared here; the check of the raw bytes
    // further down covers them.
    k.name = name.z();
    k.modified = modified.z();
    return k;
}

TEST_F(KeyPressTest, TokensTable)
{
    const Ref source = cobrt::invoke(cls("base"), "new").ref();
    const std::string key20 = "ABCDEFGHIJKLMNOPQRST";
    // The last part is the key and the parts before it are modifiers, matched exactly: "ctrl" and
    // "Hyper" are dropped, and a repeated Alt counts once. Of the keys here, only F1, F12, Enter
    // and Escape get a code, while F2, F5 and F11 keep their name with code 0. A key name is cut
    // to 20 characters, and an empty token reads as "+". "F1 " with its blank is not F1, so its
    // code is 0.
    const struct {
        std::string token;
        TKeyPress expected;
    } cases[] = {
        {"Ctrl+Shift+F5", {"cs", 0, "F5", "Ctrl+Shift+F5"}},
        {"Shift+Ctrl+F1", {"cs", 112, "F1", "Ctrl+Shift+F1"}},
        {"F12", {"", 123, "F12", "F12"}},
        {"Enter", {"", 10, "Enter", "Enter"}},
        {"Escape", {"", 27, "Escape", "Escape"}},
        {"F2", {"", 0, "F2", "F2"}},
        {"F11", {"", 0, "F11", "F11"}},
        {"Ctrl++", {"c", 0, "+", "Ctrl++"}},
        {"+", {"", 0, "+", "+"}},
        {"", {"", 0, "+", "+"}},
        {"Shift", {"", 0, "Shift", "Shift"}},
        {"Hyper+A", {"", 0, "A", "A"}},
        {"ctrl+F1", {"", 112, "F1", "F1"}},
        {"Alt+Alt+X", {"a", 0, "X", "Alt+X"}},
        {"AltGraph+Meta+Q", {"gm", 0, "Q", "AltGraph+Meta+Q"}},
        {"Meta+AltGraph+Shift+Ctrl+Alt+" + key20, {"agcms", 0, key20, "Alt+AltGraph+Ctrl+Meta+Shift+" + key20}},
        {key20 + "UVWXY", {"", 0, key20, key20}},
        {"F1 ", {"", 0, "F1 ", "F1 "}},
    };
    for (const auto& c : cases) {
        const Ref event = cobrt::invoke(cls("ombrels-key-press-event"), "create-with-mods", source, c.token).ref();
        EXPECT_EQ(Read(event), c.expected) << '"' << c.token << '"';
        EXPECT_EQ(cobrt::invoke(event, "get-source-component").ref(), source);
        release({event});
    }
    // The prefix has 4 + 9 + 5 + 5 + 6 = 29 characters, plus 20 for the key.
    EXPECT_EQ(("Alt+AltGraph+Ctrl+Meta+Shift+" + key20).size(), 49u);

    // An event made from a code alone has no names and no flags: 65 stays a number and is not
    // turned into a letter.
    const Ref coded = cobrt::invoke(cls("ombrels-key-press-event"), "create", source, 65).ref();
    EXPECT_EQ(Read(coded), (TKeyPress{"", 65, "", ""}));
    TGuarded<20> name;
    cobrt::invoke(coded, "get-key-name", name.field());
    // An empty name still fills the field, with a NUL and 19 blanks.
    EXPECT_EQ(name.bytes(), std::string(1, '\0') + std::string(19, ' '));
    release({coded, source});
    EXPECT_TRUE(FReports.lines().empty());
    EXPECT_TRUE(entries().empty());
}

TEST_F(KeyPressTest, HostileTokensAndSmallFields)
{
    const Ref source = cobrt::invoke(cls("base"), "new").ref();
    std::string modifiers;
    // Each round adds 11 characters, so the loop ends after 273 rounds with 3003 characters, and
    // the text ends in a "+" ready for the key.
    while (modifiers.size() < 3000)
        modifiers += "Ctrl+Shift+";
    // Length and odd bytes must not change the rules: thousands of repeated modifiers set each
    // flag once, an unknown part of 3000 characters is skipped and the Alt after it still counts,
    // and bytes outside ASCII pass through unchanged. A "Ctrl" padded with blanks is no modifier.
    // The explicit length 7 keeps the NUL and the text behind it inside the token.
    const struct {
        std::string token;
        TKeyPress expected;
    } cases[] = {
        {std::string(10000, '+'), {"", 0, "+", "+"}},
        {modifiers + "F1", {"cs", 112, "F1", "Ctrl+Shift+F1"}},
        {std::string(3000, 'x') + "+Alt+F12", {"a", 123, "F12", "Alt+F12"}},
        {std::string("Ctrl+\xff\x01\x80"), {"c", 0, "\xff\x01\x80", "Ctrl+\xff\x01\x80"}},
        {std::string("Alt\0+F1", 7), {"", 0, "Alt", "Alt"}},  // the token ends at its NUL
        {"Ctrl" + std::string(200, ' ') + "+F1", {"", 112, "F1", "F1"}},
    };
    for (const auto& c : cases) {
        const Ref event = cobrt::invoke(cls("ombrels-key-press-event"), "create-with-mods", source, c.token).ref();
        // Only the first 40 characters go into the failure message, as a token here can be 10000
        // long.
        EXPECT_EQ(Read(event), c.expected) << c.token.substr(0, 40);
        release({event});
    }
    const Ref event = cobrt::invoke(cls("ombrels-key-press-event"), "create-with-mods", source, "Ctrl+Shift+F5").ref();
    TGuarded<10> small;
    cobrt::invoke(event, "get-modified-key-name", small.field());
    // "Ctrl+Shift+F5" has 13 characters; a field of 10 gets nine of them and a NUL. The length is
    // given so that the view includes that NUL.
    EXPECT_EQ(small.bytes(), std::string_view("Ctrl+Shif\0", 10));
    EXPECT_TRUE(small.canary_intact());
    TGuarded<1> one;
    cobrt::invoke(event, "get-key-name", one.field());
    // The plain key name behaves differently from the modified one: it fills a field that is too
    // small to the last byte, without a NUL.
    EXPECT_EQ(one.bytes(), "F");
    EXPECT_TRUE(one.canary_intact());
    release({event, source});
    EXPECT_TRUE(FReports.lines().empty());
}

} // namespace

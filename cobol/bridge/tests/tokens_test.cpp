// Tokens of bridged objects, and the native readers of COBOL texts and lists.
#include <cobol/MfLinkProgram.h>
#include <cobol/MfTokens.h>
#include <om/Exceptions.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// OmMfFromToken takes the kind to look for from the type's TokenKind, so a peer with nothing but
// this constant is enough to test the typed lookup.
struct TWindowPeer {
    static constexpr TMfTokenKind TokenKind = TMfTokenKind::Window;
};

TEST(MfTokens, AStaleZeroOrForeignTokenReadsAsNone)
{
    TWindowPeer window;
    int component = 0;
    const uint32_t token = TMfTokens::Add(TMfTokenKind::Window, &window);
    // This token stays live until the end, so the later checks can show that removing the first
    // one, even twice, leaves another entry findable.
    const uint32_t other = TMfTokens::Add(TMfTokenKind::Component, &component);
    EXPECT_NE(token, 0u);
    EXPECT_EQ(OmMfFromToken<TWindowPeer>(token), &window);
    EXPECT_EQ(TMfTokens::Find(token, TMfTokenKind::Component), nullptr);
    EXPECT_EQ(TMfTokens::Find(other, TMfTokenKind::Component), &component);
    EXPECT_EQ(TMfTokens::Find(0, TMfTokenKind::Window), nullptr);

    TMfTokens::Remove(token);
    EXPECT_EQ(TMfTokens::Find(token, TMfTokenKind::Window), nullptr);
    // The two readers differ on a stale token: Find answers nullptr, while OmMfFromToken throws
    // EExLogic.
    EXPECT_THROW(OmMfFromToken<TWindowPeer>(token), EExLogic);
    TMfTokens::Remove(token);  // twice changes nothing
    EXPECT_EQ(TMfTokens::Find(other, TMfTokenKind::Component), &component);

    // The slot is reused under a new generation: the old token stays stale.
    std::set<uint32_t> seen{token, other};
    // insert().second is false as soon as a number comes back, so 100 rounds of adding and
    // removing must give 100 tokens that differ from one another and from the first two.
    for (int i = 0; i < 100; ++i) {
        const uint32_t t = TMfTokens::Add(TMfTokenKind::Window, &window);
        EXPECT_TRUE(seen.insert(t).second);
        EXPECT_EQ(TMfTokens::Find(token, TMfTokenKind::Window), nullptr);
        TMfTokens::Remove(t);
    }
    TMfTokens::Remove(other);
}

TEST(MfLinkReaders, TextsOfAnOrderedCollectionSkipNullElements)
{
    const cobrt::Ref empty = cobrt::OrderedCollection::make();
    EXPECT_TRUE(OmMfCollectionTexts(empty.id).empty());

    const cobrt::Ref list = cobrt::OrderedCollection::make();
    // An empty text and a null element are different things here: "" goes in as a real CharArray
    // and is kept, nullptr goes in as an empty Ref and is dropped, so four elements give three
    // texts.
    for (const char* text : std::initializer_list<const char*>{"one", "", nullptr, "three"})
        cobrt::invoke(list, "add", text ? cobrt::CharArray::make(text) : cobrt::Ref());
    EXPECT_EQ(OmMfCollectionTexts(list.id), (std::vector<std::string>{"one", "", "three"}));
    EXPECT_EQ(OmMfStringText(cobrt::CharArray::make("abc").id), "abc");
}

} // namespace

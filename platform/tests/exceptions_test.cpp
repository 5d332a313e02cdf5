/*
 * Checks the message storage of the exception classes and which handlers catch them. Messages are
 * set, truncated, cleared and copied on plain objects first; then exceptions are really thrown, to
 * test the class hierarchy through catch clauses.
 */
#include "om/Exceptions.h"

#include <gtest/gtest.h>

#include <string>

TEST(Exceptions, SetMessageKeeps499CharactersAndAnswersTheOverflow)
{
    struct Case {
        std::size_t length;
        int overflow;
    };
    // The result is the number of characters cut off: 499 fit, so 500 gives 1 and 600 gives 101.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{499, 0}, Case{500, 1}, Case{600, 101}}) {
        std::string text(c.length, 'x');
        // Marks the front, so the comparison shows that the beginning is kept and the end is cut.
        // An empty string has no character to mark.
        if (c.length > 0)
            text[0] = 'a';
        EExLogic e;
        EXPECT_EQ(e.SetMessage(text.c_str()), c.overflow) << c.length;
        EXPECT_EQ(std::string(e.Message()), text.substr(0, 499)) << c.length;
    }
}

TEST(Exceptions, NewAndNullMessagesAreEmpty)
{
    EExLogic e;
    EXPECT_STREQ(e.Message(), "");
    e.SetMessage("something");
    // The source is the exception's own buffer; the text must survive being set from itself.
    EXPECT_EQ(e.SetMessage(e.Message()), 0);
    EXPECT_STREQ(e.Message(), "something");
    EXPECT_EQ(e.SetMessage(nullptr), 0);
    EXPECT_STREQ(e.Message(), "");
}

TEST(Exceptions, CopyCarriesTheMessage)
{
    EOmApplicationError original("host failed");
    EOmApplicationError copy(original);
    original.SetMessage("changed");
    EXPECT_STREQ(copy.Message(), "host failed");
}

// Throws one type and tells whether a handler for the other takes it; the catch-all turns a
// mismatch into false instead of ending the test.
template <typename Thrown, typename Caught>
bool Catches()
{
    try {
        throw Thrown("m");
    } catch (const Caught& e) {
        EXPECT_STREQ(e.Message(), "m");
        return true;
    } catch (...) {
        return false;
    }
}

// Code that catches as C++ code does catches the family, the message in what().
TEST(Exceptions, TheFamilyIsCaughtAsStandardExceptions)
{
    // The unary plus turns each lambda into a function pointer, giving the list a single element
    // type.
    for (const auto& thrower : {+[] { throw EExLogic("refused"); }, +[] { throw EExFile("refused"); },
                                +[] { throw EOmApplicationError("refused"); }}) {
        try {
            thrower();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "refused");
        }
    }
}

TEST(Exceptions, HandlersCatchTheirBranchOnly)
{
    // The extra parentheses keep the comma between the template arguments from splitting the macro
    // argument.
    EXPECT_TRUE((Catches<EExFile, EExResource>()));
    EXPECT_TRUE((Catches<EExFile, EExException>()));
    EXPECT_FALSE((Catches<EExFile, EExLogic>()));
    EXPECT_FALSE((Catches<EExFile, EExNetwork>()));
    EXPECT_TRUE((Catches<EExNetwork, EExResource>()));
    // EExParse is caught both as EExLogic and as EExData, so handler order matters where both are
    // present.
    EXPECT_TRUE((Catches<EExParse, EExLogic>()));
    EXPECT_TRUE((Catches<EExParse, EExData>()));
    EXPECT_FALSE((Catches<EExParse, EExResource>()));
    EXPECT_TRUE((Catches<EOmApplicationError, EExException>()));
    EXPECT_TRUE((Catches<EOmApplicationDoesNotExist, EExException>()));
    EXPECT_FALSE((Catches<EOmApplicationDoesNotExist, EExLogic>()));
}

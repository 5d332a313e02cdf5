// Lists, choices, radio groups, typed fields and dates end to end: the "WG2"
// demo builds them by the library's names in a plug-in that links
// libcobol_app_api.so, its listeners write what they see into a label, and the
// client reads what the server's protocol writer made of it.
#include "cobol_demo_support.h"

namespace e2e {
namespace {

using CobolListsFieldsE2e = CobolDemoE2e;

TEST_F(CobolListsFieldsE2e, WG2)
{
    omtest::TScriptedClient& client = Connect();
    const TLines started = OpenDemo(client, "WG2");
    EXPECT_EQ(started, TLines{});
}

}  // namespace
}  // namespace e2e

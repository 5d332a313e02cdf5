/*
 * Checks the attribute map from its three sides: the server's own calls, variables sent by a
 * client, and a host library that gets only an IOmAttributes pointer. Most results are compared as
 * the complete list of entries, so an unexpected extra entry fails a test just as a wrong value
 * does.
 */
#include "om/AttributeMap.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using TEntryList = std::vector<std::pair<std::string, std::string>>;

// Copies the entries in the map's own order, so comparisons check that order as well as the
// contents.
TEntryList EntriesOf(const TOmAttributeMap& map)
{
    return TEntryList(map.Entries().begin(), map.Entries().end());
}

TEST(AttributeMapTest, LookUpAndSet)
{
    TOmAttributeMap map;
    IOmAttributes& attributes = map;
    const char* fallback = "fallback";
    // EXPECT_EQ on char pointers compares addresses: the very default passed in must come back,
    // null included.
    EXPECT_EQ(attributes.GetAttribute(OmAttrUserName, fallback), fallback);
    EXPECT_EQ(attributes.GetAttribute(OmAttrUserName, nullptr), nullptr);

    attributes.SetAttribute(OmAttrBrowser, "");
    // An entry holding an empty string counts as present, so the default is not used.
    EXPECT_STREQ(attributes.GetAttribute(OmAttrBrowser, fallback), "");

    map.SetText("AppName", "first");
    map.SetText("appname", "lower");
    map.SetText("AppName", "second");
    // Names differ by case and sort by character code, which puts "appname" after "Browser".
    EXPECT_EQ(EntriesOf(map), (TEntryList{{"AppName", "second"}, {"Browser", ""}, {"appname", "lower"}}));
    EXPECT_EQ(map.GetText("AppName", "d"), "second");
    EXPECT_EQ(map.GetText("Missing", "d"), "d");
}

TEST(AttributeMapTest, NullNamesAndValuesFromHosts)
{
    TOmAttributeMap map;
    IOmAttributes& attributes = map;
    // A null name stores nothing, while a null value is stored as an empty string; the single
    // entry expected below shows both.
    attributes.SetAttribute(nullptr, "x");
    attributes.SetAttribute("Null", nullptr);
    EXPECT_EQ(EntriesOf(map), (TEntryList{{"Null", ""}}));
    const char* fallback = "d";
    EXPECT_EQ(attributes.GetAttribute(nullptr, fallback), fallback);
}

TEST(AttributeMapTest, CopyFromSetsEveryEntryAndKeepsTheRest)
{
    TOmAttributeMap source;
    source.SetText("X", "1");
    TOmAttributeMap target;
    target.SetText("X", "0");
    target.SetText("Y", "2");
    target.CopyFrom(source);
    EXPECT_EQ(EntriesOf(target), (TEntryList{{"X", "1"}, {"Y", "2"}}));
    // Copying a map onto itself must leave it as it was.
    target.CopyFrom(target);
    EXPECT_EQ(EntriesOf(target), (TEntryList{{"X", "1"}, {"Y", "2"}}));
}

TEST(AttributeMapTest, ClientVariablesCannotReplaceServerAttributes)
{
    TOmAttributeMap map;
    map.SetText(OmAttrClientIP, "10.0.0.1");
    map.SetText(OmAttrServerIP, "10.0.0.2");
    map.SetText(OmAttrIsSecure, "1");
    for (const char* name : {OmAttrClientIP, OmAttrServerIP, OmAttrIsSecure})
        EXPECT_FALSE(map.SetClientVariable(name, "forged")) << name;

    // Before authentication a client may name its user; afterwards not.
    EXPECT_TRUE(map.SetClientVariable(OmAttrUserName, "early"));
    map.SetText(OmAttrUserName, "alice");
    map.Protect(OmAttrUserName);
    // This name has no entry yet. Protection works regardless, and the refused write below must
    // not create one: the name is absent from the final list.
    map.Protect(OmAttrAuthUserName);
    EXPECT_FALSE(map.SetClientVariable(OmAttrUserName, "mallory"));
    EXPECT_FALSE(map.SetClientVariable(OmAttrAuthUserName, "mallory"));
    EXPECT_TRUE(map.SetClientVariable("clientip", "lower case is another name"));
    EXPECT_TRUE(map.SetClientVariable(OmAttrBrowser, "b"));

    EXPECT_EQ(EntriesOf(map), (TEntryList{{"Browser", "b"},
                                          {"ClientIP", "10.0.0.1"},
                                          {"IsSecure", "1"},
                                          {"ServerIP", "10.0.0.2"},
                                          {"UserName", "alice"},
                                          {"clientip", "lower case is another name"}}));

    // The server's own paths stay unrestricted.
    map.SetText(OmAttrUserName, "bob");
    // Called through the interface, this write bypasses the client check and replaces a value that
    // SetClientVariable refused to touch.
    static_cast<IOmAttributes&>(map).SetAttribute(OmAttrClientIP, "10.0.0.9");
    EXPECT_EQ(map.GetText(OmAttrUserName, ""), "bob");
    EXPECT_EQ(map.GetText(OmAttrClientIP, ""), "10.0.0.9");
}

// Passes the map to a function in a separately loaded library, which sees it only as an
// IOmAttributes pointer; this checks that both sides agree on the layout of the interface.
TEST(AttributeMapTest, HostInCReachesTheMapThroughItsSlots)
{
    void* library = ::dlopen(SESSION_ATTRIBUTES_HOST, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto touch = reinterpret_cast<void (*)(IOmAttributes*)>(::dlsym(library, "OmTestTouchAttributes"));
    // Must stop the test here, as calling a null function pointer would crash the whole run.
    ASSERT_NE(touch, nullptr);

    TOmAttributeMap map;
    map.SetText("In", "value");
    touch(&map);
    EXPECT_EQ(EntriesOf(map), (TEntryList{{"In", "value"},
                                          {"NullName", "default"},
                                          {"NullValue", ""},
                                          {"Out", "got:value"},
                                          {"SameDefault", "yes"}}));
    // With no "In" entry to find, the host's lookup falls back to its default, and "Out" shows
    // "none" in place of the value.
    TOmAttributeMap empty;
    touch(&empty);
    EXPECT_EQ(empty.GetText("Out", ""), "got:none");
    ::dlclose(library);
}

}  // namespace

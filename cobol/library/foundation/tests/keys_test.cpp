// The key group and the key/value entry, used by name.
#include <cobol/foundation/OmbHashMap.h>
#include <cobol/foundation/OmbrelsKeyGroup.h>

#include "support.hpp"

using namespace foundation_test;

namespace {

using KeyGroupTest = TLibraryTest;
using HashMapTest = TLibraryTest;

// Returns the group's text up to its NUL. The field of 64 bytes is larger than any group text this
// helper is used for, so nothing is cut.
std::string ProtocolString(Ref group)
{
    TGuarded<64> out;
    cobrt::invoke(group, "get-protocol-string", out.field());
    EXPECT_TRUE(out.canary_intact());
    return std::string(out.z());
}

// The only test of this program that makes key groups: the process's first is number 0.
TEST_F(KeyGroupTest, NumbersAndKeys)
{
    const Ref first = cobrt::invoke(cls("ombrels-key-group"), "create").ref();
    const Ref second = cobrt::invoke(cls("ombrels-key-group"), "create").ref();
    EXPECT_EQ(ProtocolString(first), "*kg0\t");
    EXPECT_EQ(ProtocolString(second), "*kg1\t");
    cobrt::invoke(second, "add-key", "F5");
    EXPECT_EQ(ProtocolString(second), "*kg1\t\tF5");
    // Asked a second time on purpose: reading must not add to the text or take a new number.
    EXPECT_EQ(ProtocolString(second), "*kg1\t\tF5");
    // An empty key adds nothing, not even its tabs, while a key given twice is kept twice.
    cobrt::invoke(second, "add-key", "");
    cobrt::invoke(second, "add-key", "F5");
    EXPECT_EQ(ProtocolString(second), "*kg1\t\tF5\t\tF5");
    // A field too small gets what fits and a NUL.
    TGuarded<4> small;
    cobrt::invoke(second, "get-protocol-string", small.field());
    EXPECT_EQ(small.bytes(), std::string_view("*kg\0", 4));
    EXPECT_TRUE(small.canary_intact());
    // The class appends an identifier to any buffer.
    const Ref buffer = cobrt::invoke(cls("ombrels-protocol-buffer"), "create").ref();
    // This goes to the class, not to a group, and draws on the same counter: after groups 0 and 1
    // the next identifier is 2.
    cobrt::invoke(cls("ombrels-key-group"), "append-unique-id", buffer);
    TGuarded<16> text;
    cobrt::invoke(buffer, "get-z-string", text.field());
    EXPECT_EQ(text.z(), "*kg2\t");
    release({first, second, buffer});
    EXPECT_TRUE(FReports.lines().empty());
}

TEST_F(HashMapTest, NewEntryAndSetters)
{
    const Ref entry = cobrt::invoke(cls("omb-hash-map"), "create").ref();
    TGuarded<100> key;
    cobrt::invoke(entry, "get-key", key.field());
    // A new entry's key is a NUL followed by blanks, which differs from a key set to blanks.
    EXPECT_EQ(key.bytes(), std::string(1, '\0') + std::string(99, ' '));
    EXPECT_TRUE(cobrt::invoke(entry, "get-value").ref().is_null());
    EXPECT_TRUE(cobrt::invoke(entry, "get-key-obj").ref().is_null());

    cobrt::PicX<100> file;
    file.set_padded("File");
    // The key is given as a whole field of 100 bytes, padded with blanks and without a NUL, and
    // must come back byte for byte.
    cobrt::invoke(entry, "set-key", file);
    cobrt::invoke(entry, "get-key", key.field());
    EXPECT_EQ(key.bytes(), file.bytes());
    // Other sizes: cut to the field, or blank-padded.
    TGuarded<3> small;
    cobrt::invoke(entry, "get-key", small.field());
    // A key is moved as a COBOL field and not as a NUL-ended text, so the cut leaves no
    // terminator.
    EXPECT_EQ(small.bytes(), "Fil");
    EXPECT_TRUE(small.canary_intact());
    TGuarded<120> large;
    cobrt::invoke(entry, "get-key", large.field());
    EXPECT_EQ(large.bytes(), "File" + std::string(116, ' '));
    cobrt::invoke(entry, "set-key", "Edit");
    cobrt::invoke(entry, "get-key", key.field());
    // The shorter text replaces the whole key, and the rest of the field is blank again.
    EXPECT_EQ(key.bytes(), "Edit" + std::string(96, ' '));

    const Ref value = cobrt::invoke(cls("chararry"), "withvalue", "v").ref();
    cobrt::invoke(entry, "set-value", value);
    // The entry is made its own key object, so releasing it below must not follow that reference
    // and finalize it again.
    cobrt::invoke(entry, "set-key-obj", entry);
    EXPECT_EQ(cobrt::invoke(entry, "get-value").ref(), value);
    EXPECT_EQ(cobrt::invoke(entry, "get-key-obj").ref(), entry);
    release({entry});
    EXPECT_TRUE(cobrt::alive(value));  // not the entry's to release
    release({value});
}

} // namespace

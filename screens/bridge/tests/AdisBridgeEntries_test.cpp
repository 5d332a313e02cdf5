// The engine's entries into the COBOL side: each finds its target (the calling
// thread's application, or its first argument) and invokes one method with the
// caller's arguments unchanged; fields the caller passes are its own.
#include "AdisLink.h"

#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using cobrt::Field;
using cobrt::Ref;

namespace {

// Has no lock: the test makes its calls and reads the records on one thread.
std::vector<std::string> gCalls;

// Stands for the application, a screen and a key group: records each call
// with its target; writes into the fields it is given.
class TestTarget final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "adis-test-target";

    void log(std::string_view text)
    {
        // The size and the first four characters are enough to show where the text was cut: 600
        // times x arrives as "log 500 xxxx".
        Record("log " + std::to_string(text.size()) + " " + std::string(text.substr(0, 4)));
    }
    void on_display(Ref screen) { Record("on-display " + std::to_string(screen.id)); }
    void on_accept(Ref screen, int32_t& timeOut, Field keyName)
    {
        // Recorded before the field is written. The size is the width the entry gave to the
        // caller's bare pointer, here 100.
        Record("on-accept " + std::to_string(screen.id) + " " + std::to_string(timeOut) + " " +
               std::to_string(keyName.size()));
        // Writes through to the caller's buffer, where the test looks for "F2" and its zero after
        // the loop.
        keyName.set_z("F2");
    }
    void on_get_key(Field block)
    {
        Record("on-get-key " + std::to_string(block.size()));
        // Copies three bytes, the two characters and the literal's closing zero, which fills the
        // block exactly.
        std::memcpy(block.data(), "3a", 3);
    }
    void set_key_group(Ref group) { Record("set-key-group " + std::to_string(group.id)); }
    void post_add_window(Ref window) { Record("post-add-window " + std::to_string(window.id)); }
    void post_message_box(std::string_view title, std::string_view text)
    {
        Record("post-message-box " + std::string(title) + " " + std::to_string(text.size()));
    }
    void post_error_dialog(std::string_view text) { Record("post-error-dialog " + std::string(text)); }
    void add_key(std::string_view name) { Record("add-key " + std::string(name)); }
    Ref finalize() override
    {
        // Only records and does not pass the call on to the base class; the same object is the
        // target of further cases after the destroy case.
        Record("finalize");
        return Ref();
    }
    static void define(cobrt::ClassDef<TestTarget>& c)
    {
        using T = TestTarget;
        c.method("log", &T::log)
            .method("on-display", &T::on_display)
            .method("on-accept", &T::on_accept)
            .method("on-get-key", &T::on_get_key)
            .method("set-key-group", &T::set_key_group)
            .method("post-add-window", &T::post_add_window)
            .method("post-message-box", &T::post_message_box)
            .method("post-error-dialog", &T::post_error_dialog)
            .method("add-key", &T::add_key)
            .method("finalize", &T::finalize);
    }

private:
    // Each record begins with the id of the object that was reached, so a call that arrives at the
    // wrong target fails the comparison even if its method and arguments are right.
    void Record(const std::string& call) { gCalls.push_back(std::to_string(self().id) + " " + call); }
};

const cobrt::Registrar<TestTarget> gTargetClass;

TEST(AdisBridgeEntries, EachInvokesItsMethodOnItsTargetWithTheArgumentsUnchanged)
{
    const Ref application = cobrt::new_object(gTargetClass.cls());
    const Ref other = cobrt::new_object(gTargetClass.cls());
    const Ref bridge = cobrt::find_class("ombrels-adis-application");
    uint32_t thread = 0;
    ASSERT_EQ(CBL_THREAD_SELF(&thread), 0);
    // Entries such as CobAdisLog name no target and look up the calling thread's application, so
    // the test registers its own thread with the recording object.
    cobrt::invoke(bridge, "register-thread", static_cast<int32_t>(thread), application);

    const std::string app = std::to_string(application.id) + " ";
    const std::string oth = std::to_string(other.id) + " ";
    // Longer than the 500 characters the entries read, and without a closing zero, so only the
    // width can end the text.
    char text[600];
    std::memset(text, 'x', sizeof text);
    char keyName[100];
    std::memset(keyName, '*', sizeof keyName);
    char block[3] = {};
    int32_t timeOut = 42;
    uint32_t cell = 0;
    struct TCase {
        const char* Entry;
        std::function<void()> Call;
        std::string Expected;
    };
    // An expected text starts with app where the target is found through the thread and with oth
    // where it is the first argument. An empty one means that no method is invoked: that entry
    // only writes the cell.
    const TCase cases[] = {
        // Texts are read up to their width, never past it.
        {"CobAdisLog", [&] { CobAdisLog(text); }, app + "log 500 xxxx"},
        {"CobAdisScreenDisplay", [&] { CobAdisScreenDisplay(other.id); },
         app + "on-display " + std::to_string(other.id)},
        {"CobAdisScreenAccept", [&] { CobAdisScreenAccept(other.id, &timeOut, keyName); },
         app + "on-accept " + std::to_string(other.id) + " 42 100"},
        {"CobAdisGetKey", [&] { CobAdisGetKey(block); }, app + "on-get-key 3"},
        {"CobAdisSetKeyGroup", [&] { CobAdisSetKeyGroup(other.id, application.id); },
         oth + "set-key-group " + std::to_string(application.id)},
        {"CobAdisKeyGroupAddKey", [&] { CobAdisKeyGroupAddKey(other.id, "Enter"); }, oth + "add-key Enter"},
        {"CobAdisScreenDestroy", [&] { CobAdisScreenDestroy(other.id); }, oth + "finalize"},
        {"CobAddWindow", [&] { CobAddWindow(other.id, application.id); },
         oth + "post-add-window " + std::to_string(application.id)},
        {"CobMessageBox", [&] { CobMessageBox(other.id, "Title", text); }, oth + "post-message-box Title 500"},
        {"CobErrorDialog", [&] { CobErrorDialog(other.id, "Broken"); }, oth + "post-error-dialog Broken"},
        {"CobAdisGetApplication", [&] { CobAdisGetApplication(&cell); }, ""},
    };
    for (const TCase& c : cases) {
        gCalls.clear();
        c.Call();
        // Compares the whole list, so a second call made by the same entry fails too.
        EXPECT_EQ(gCalls, c.Expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Expected})
            << c.Entry;
    }
    // What the methods wrote is in the caller's own fields.
    EXPECT_EQ(std::string(keyName, 3), std::string("F2\0", 3));
    // The length is given because the expected bytes include a zero, at which a plain literal
    // would end.
    EXPECT_EQ(std::string(block, 3), std::string("3a\0", 3));
    EXPECT_EQ(cell, application.id);

    // The creating entries put a new object into the caller's cell.
    uint32_t group = 77;
    CobAdisKeyGroupCreate(&group);
    EXPECT_EQ(cobrt::class_name_of(Ref(group)), "ombrels-key-group");
    uint32_t screen = 77;
    CobAdisScreenCreate(&screen, 5, "SCREEN");
    EXPECT_EQ(cobrt::class_name_of(Ref(screen)), "ombrels-adis-screen");

    // Undoes the registration made above. The cell still holds the application's id from the loop,
    // so the 0 expected below must have been written by the entry.
    cobrt::invoke(bridge, "unregister-thread", static_cast<int32_t>(thread));
    CobAdisGetApplication(&cell);
    EXPECT_EQ(cell, 0u);
}

} // namespace

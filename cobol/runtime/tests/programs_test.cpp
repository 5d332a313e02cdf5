// CALL by name, entry look-up, RETURN-CODE and command-line arguments.
#include <cobrt/cobrt.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

#include <thread>

#include "support.hpp"

using cobrt::Ref;
using cobrt_test::ReportCapture;

namespace {

std::int32_t add_one(void* p) { return *static_cast<std::int32_t*>(p) + 1; }
// Sets RETURN-CODE itself and returns the same 5, so a caller on this thread reads 5 whether the
// value comes from the assignment or the result.
std::int32_t set_rc(void*) {
  cobrt::return_code() = 5;
  return 5;
}

TEST(Programs, CallByNameIgnoresCase) {
  ReportCapture reports;
  // The name goes in with mixed case. The second registration differs only in case, so it is
  // refused and the first entry stays: the look-up below still gives add_one.
  ASSERT_TRUE(cobrt::register_program("Add-One", add_one));
  EXPECT_FALSE(cobrt::register_program("ADD-ONE", set_rc));
  std::int32_t v = 41;
  // The trailing space and the case of the name do not matter. The address of v is handed on, so
  // 41 + 1 comes back as 42 and also lands in RETURN-CODE.
  EXPECT_EQ(cobrt::call_program("add-one ", &v), 42);
  EXPECT_EQ(cobrt::return_code(), 42);
  EXPECT_EQ(cobrt::find_entry("ADD-ONE"), reinterpret_cast<void*>(&add_one));
  EXPECT_EQ(cobrt::call_program("no-such-program", &v), std::nullopt);
  cobrt::unregister_program("add-one");
  EXPECT_EQ(cobrt::call_program("add-one", &v), std::nullopt);
  // The duplicate is reported in upper case, a missing program as the caller wrote it.
  EXPECT_EQ(reports.lines(), (std::vector<std::string>{"Program \"ADD-ONE\" is already registered",
                                                       "Run-time error 173: program \"no-such-program\" not found",
                                                       "Run-time error 173: program \"add-one\" not found"}));
}

TEST(Programs, ReturnCodeIsPerThread) {
  cobrt::register_program("set-rc", set_rc);
  cobrt::return_code() = 1;
  // Starting at -1 tells a thread that read 0 from one that stored nothing. The join makes the
  // plain variables readable here.
  std::int32_t other_before = -1, other_after = -1;
  std::thread([&] {
    other_before = cobrt::return_code();
    cobrt::call_program("set-rc", nullptr);
    other_after = cobrt::return_code();
  }).join();
  EXPECT_EQ(other_before, 0);
  EXPECT_EQ(other_after, 5);
  EXPECT_EQ(cobrt::return_code(), 1);
}

TEST(Programs, EntriesFromLibrariesLoadedByName) {
  // This look-up must come before the library is loaded, because the same entry is found further
  // down once it is.
  EXPECT_EQ(cobrt::find_entry("cobrt-testlib-prog"), nullptr);
  EXPECT_EQ(cobrt::find_entry("no-such-library"), nullptr);
  EXPECT_EQ(cobrt::find_entry("../cobrt_testlib"), nullptr);  // names only, no paths
  // The library beside the program loads and answers an entry that does nothing.
  void* lib = cobrt::find_entry("cobrt_testlib");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(cobrt::call_procedure(reinterpret_cast<std::int32_t (*)()>(lib), "library"), 0);
  // Its exports are found afterwards, hyphens written as 0, in any case.
  void* prog = cobrt::find_entry("COBRT-TESTLIB-PROG");
  ASSERT_NE(prog, nullptr);
  std::int32_t v = 21;
  // The library's function doubles its parameter: 21 gives 42.
  EXPECT_EQ(cobrt::call_program("cobrt-testlib-prog", &v), 42);
  // Exported symbols of the process.
  EXPECT_NE(cobrt::find_entry("CBL_THREAD_CREATE"), nullptr);
}

TEST(Programs, CommandLineArguments) {
  cobrt::set_command_line({"first", "a-much-longer-argument"});
  EXPECT_EQ(cobrt::argument_number(), 2);
  // Eight bytes show all three outcomes: "first" is padded with three spaces, the longer argument
  // is cut to "a-much-l", and with none left the call fails and leaves spaces.
  cobrt::PicX<8> f;
  EXPECT_TRUE(cobrt::accept_argument_value(f.field()));
  EXPECT_EQ(f.bytes(), "first   ");
  EXPECT_TRUE(cobrt::accept_argument_value(f.field()));
  EXPECT_EQ(f.bytes(), "a-much-l");
  EXPECT_FALSE(cobrt::accept_argument_value(f.field()));
  EXPECT_EQ(f.bytes(), "        ");
}

}  // namespace

namespace {

TEST(Images, ClassesRegisterAtLoadAndLeaveAtUnload) {
  ASSERT_FALSE(cobrt::find_class("plugin-list"));
  // Taken from the program's own location, so the test does not depend on the working directory.
  std::string path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "cobrt_testclasses.so";
  // The static Registrar in the image runs during dlopen. With RTLD_LOCAL its symbols are not
  // offered to other images, so the class is reached by its registered name.
  void* image = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(image, nullptr) << ::dlerror();
  Ref cls = cobrt::find_class("PLUGIN0LIST");
  ASSERT_TRUE(cls);
  // Made by the inherited factory, answering its own and inherited methods.
  Ref list = cobrt::invoke(cls, "ofreferences", 2).ref();
  // One element, so doubled-size below answers 1 * 2 = 2.
  cobrt::invoke(list, "add", cls);
  EXPECT_EQ(cobrt::invoke(list, "doubled-size").int32(), 2);
  EXPECT_EQ(cobrt::is_type_of(list, cobrt::find_class("ordrdcll")), 1);
  EXPECT_TRUE(cobrt::pin<cobrt::OrderedCollection>(list));
  // The list must be gone before dlclose, since its destructor and methods are code of the image.
  cobrt::invoke(list, "finalize");
  ::dlclose(image);
  EXPECT_FALSE(cobrt::find_class("plugin-list"));
  EXPECT_FALSE(cobrt::alive(cls));
}

}  // namespace

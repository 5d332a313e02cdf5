/*
 * Gives each library test a private folder with logging started in it, and ways to observe what
 * the library does. Run-time reports reach TReports through a sink, while raises go through a
 * callback to a factory method that stores them in a list shared by the whole program. Both
 * collections are locked because tests raise from several threads. Setup and teardown mirror each
 * other: whatever is installed globally is put back before the objects behind it go away.
 */
#include "support.hpp"

#include <om/SystemLog.h>

#include <filesystem>

namespace foundation_test {

std::string text_of(Ref chararray)
{
    const std::int32_t size = cobrt::invoke(chararray, "size").int32();
    std::string text(static_cast<std::size_t>(size), '\0');
    cobrt::invoke(chararray, "getvalue", cobrt::Field(text.data(), text.size()));
    return text;
}

void release(std::initializer_list<Ref> objects)
{
    for (Ref r : objects)
        cobrt::invoke(r, "finalize");
}

TReports::TReports()
{
    cobrt::set_report_sink([this](std::string_view t) {
        std::lock_guard lock(FLock);
        FLines.emplace_back(t);
    });
}

// The sink captures this object, so it must be gone before the lines and their lock are destroyed.
TReports::~TReports() { cobrt::set_report_sink({}); }

std::vector<std::string> TReports::lines() const
{
    std::lock_guard lock(FLock);
    return FLines;
}

void TReports::clear()
{
    std::lock_guard lock(FLock);
    FLines.clear();
}

TLibraryTest::TLibraryTest() : FOldDir(std::filesystem::current_path())
{
    // The settings must be in place before logging starts, and the folder must be current by then
    // so that files named without a path land in it.
    FBox.WriteRegistry(FBox.LogSettings());
    std::filesystem::current_path(FBox.Dir());
    OmStartLogging("cobol_app_host", true);
    cobrt::invoke(cls("omb-exceptions"), "initialize");
}

TLibraryTest::~TLibraryTest()
{
    OmStopLogging();
    std::filesystem::current_path(FOldDir);
}

std::vector<om_test::TLogEntry> TLibraryTest::entries() const { return FBox.LogEntries(); }

std::vector<std::string> TLibraryTest::lines() const
{
    std::vector<std::string> out;
    for (const auto& e : entries())
        out.push_back(e.Level + " " + e.Category + ": " + e.Message);
    return out;
}

// The recording handler's class: its factory method keeps every raise.
namespace {

std::mutex gRaisesLock;
std::vector<TRaise> gRaises;

class TestHandler : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "foundation-test-handler";
    static void on_exception(Ref, Ref raiser, std::int32_t number, Ref parameters)
    {
        TRaise r{raiser, number, {}};
        const std::int32_t n = cobrt::invoke(parameters, "size").int32();
        for (std::int32_t i = 1; i <= n; ++i)
            r.texts.push_back(text_of(cobrt::invoke(parameters, "at", i).ref()));
        // Taken only after the texts are read, so no call into the run time happens under the
        // lock.
        std::lock_guard lock(gRaisesLock);
        gRaises.push_back(std::move(r));
    }
    static void define(cobrt::ClassDef<TestHandler>& c) { c.factory("on-exception", &on_exception); }
};
const cobrt::Registrar<TestHandler> gTestHandler;

} // namespace

TRecordingHandler::TRecordingHandler()
{
    {
        std::lock_guard lock(gRaisesLock);
        // The list outlives each handler, so an earlier test's raises are dropped first.
        gRaises.clear();
    }
    FCallback = cobrt::invoke(cls("callback"), "new", cls("foundation-test-handler"), "on-exception ").ref();
    FPrevious = cobrt::invoke(cls("exptnmgr"), "setsystemhandler", FCallback).ref();
}

TRecordingHandler::~TRecordingHandler()
{
    // The previous handler goes back before the callback is finalized; otherwise a raise in
    // between would reach a dead object.
    cobrt::invoke(cls("exptnmgr"), "setsystemhandler", FPrevious);
    cobrt::invoke(FCallback, "finalize");
}

std::vector<TRaise> TRecordingHandler::raises() const
{
    std::lock_guard lock(gRaisesLock);
    return gRaises;
}

} // namespace foundation_test

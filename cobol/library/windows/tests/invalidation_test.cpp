// The invalidation event source: validity, listeners and the order they run in.
#include "support.hpp"

#include <cobol/windows/OmbrelsInvalidationEvtSrc.h>

#include <string>
#include <vector>

using foundation_test::cls;
using foundation_test::TLibraryTest;
using foundation_test::TRecordingHandler;
using cobrt::Flag;
using cobrt::Ref;

namespace {

// Shared by the listeners of a test. The fixture's constructor empties it, so entries do not carry
// over from one test to the next.
std::vector<std::string> gHeard;

// A listener that records its name and what the source answered for is-valid.
class RecordingListener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "test-invalidation-listener";
    // The source is kept so that heard can question it at the moment of the event.
    void initialize(Ref source, std::string_view name)
    {
        FSource = source;
        FName = name;
    }
    void heard()
    {
        // Asked during delivery, so the entry shows the flag as the listener sees it: "A:0" when
        // the source is already invalid, "A:1" when it is still valid.
        gHeard.push_back(FName + ":" + std::to_string(cobrt::invoke(FSource, "is-valid").flag()));
        // The first listener takes the second off the list while it runs.
        if (FName == "A" && FDrop)
            cobrt::invoke(FSource, "remove-invalidation-listener", FDrop);
    }
    // Set separately from initialize, because the callback to drop exists only after the other
    // listener has been added.
    void drop(Ref callback) { FDrop = callback; }
    static void define(cobrt::ClassDef<RecordingListener>& c)
    {
        c.method("initialize", &RecordingListener::initialize)
            .method("heard", &RecordingListener::heard)
            .method("drop", &RecordingListener::drop);
    }

private:
    Ref FSource;
    Ref FDrop;
    std::string FName;
};

// A subclass as the windows are: its initialize passes through the source's.
class Source : public OmbrelsInvalidationEvtSrc {
public:
    using Super = OmbrelsInvalidationEvtSrc;
    static constexpr std::string_view cobol_name = "test-invalidation-source";
    // Adds no methods of its own. What the tests call on this class comes from its superclass.
    static void define(cobrt::ClassDef<Source>&) {}
};

const cobrt::Registrar<RecordingListener> gListener;
const cobrt::Registrar<Source> gSource;

class InvalidationSource : public TLibraryTest {
protected:
    InvalidationSource() { gHeard.clear(); }
    Ref Listener(Ref source, const char* name)
    {
        return OmbBase::create_instance(cls("test-invalidation-listener"), source, std::string_view(name));
    }
};

// The flag goes down first and the listeners run afterwards, in the order they were added.
TEST_F(InvalidationSource, ListenersRunInOrderAfterTheFlagIsLowered)
{
    const Ref source = OmbBase::create_instance(cls("test-invalidation-source"));
    EXPECT_EQ(cobrt::invoke(source, "is-valid").flag(), 1);
    const Ref a = cobrt::invoke(source, "add-invalidation-listener", Listener(source, "A"), "heard").ref();
    const Ref b = cobrt::invoke(source, "add-invalidation-listener", Listener(source, "B"), "heard").ref();
    const Ref c = cobrt::invoke(source, "add-invalidation-listener", Listener(source, "C"), "heard").ref();
    ASSERT_TRUE(a && b && c);
    // Taken off before anything fires, so no "C" entry may appear below.
    cobrt::invoke(source, "remove-invalidation-listener", c);

    cobrt::invoke(source, "invalidate");
    // The 0 after each name proves the order: a listener that asks is-valid already gets the
    // answer "invalid".
    EXPECT_EQ(gHeard, (std::vector<std::string>{"A:0", "B:0"}));
    EXPECT_EQ(cobrt::invoke(source, "is-valid").flag(), 0);
    // Invalidating again tells the listeners again: nothing is cleared.
    cobrt::invoke(source, "invalidate");
    // Two entries from each of the two rounds.
    EXPECT_EQ(gHeard.size(), 4u);
}

// A runs first and removes B, which must then not be called although it was on the list when the
// event began.
TEST_F(InvalidationSource, AListenerRemovedDuringTheEventIsSkipped)
{
    const Ref source = OmbBase::create_instance(cls("test-invalidation-source"));
    const Ref first = Listener(source, "A");
    cobrt::invoke(source, "add-invalidation-listener", first, "heard");
    const Ref second = cobrt::invoke(source, "add-invalidation-listener", Listener(source, "B"), "heard").ref();
    cobrt::invoke(first, "drop", second);
    // Fired directly and not through invalidate, so the source is still valid and A records a 1.
    cobrt::invoke(source, "fire-invalidation-event");
    EXPECT_EQ(gHeard, (std::vector<std::string>{"A:1"}));
}

// Here initialize never runs, unlike with create_instance. Firing must still leave no error
// report.
TEST_F(InvalidationSource, WithoutInitializeThereIsNoListThroughWhichToFire)
{
    // "new" alone, as an application or a page is made: no list, and firing is quiet.
    const Ref source = cobrt::invoke(cls("test-invalidation-source"), "new").ref();
    cobrt::invoke(source, "invalidate");
    EXPECT_EQ(cobrt::invoke(source, "is-valid").flag(), 0);
    EXPECT_TRUE(FReports.lines().empty());
}

// The handler collects what is raised and lets the test go on. The first ensure-valid adds
// nothing, the second adds one entry that names the source as the raiser.
TEST_F(InvalidationSource, EnsureValidRaisesIllegalStateOnlyOnceInvalidated)
{
    TRecordingHandler handler;
    const Ref source = OmbBase::create_instance(cls("test-invalidation-source"));
    cobrt::invoke(source, "ensure-valid");
    EXPECT_TRUE(handler.raises().empty());
    cobrt::invoke(source, "invalidate");
    cobrt::invoke(source, "ensure-valid");
    const auto raises = handler.raises();
    ASSERT_EQ(raises.size(), 1u);
    EXPECT_EQ(raises[0].raiser, source);
    EXPECT_EQ(raises[0].texts, (std::vector<std::string>{"class method invoked after destruction"}));
}

// The lookup finds the class by its registered name, and the longer spelling yields no class.
TEST_F(InvalidationSource, RegisteredUnderItsNameOnly)
{
    EXPECT_TRUE(cls("ombrels-invalidation-evt-src"));
    EXPECT_FALSE(cls("invalidation-event-source"));
}

} // namespace

/*
 * Tests the event schedule with made-up times passed in, so no test waits for a real clock. A
 * table of step lists drives adding, removing and checking, and compares the names of the posted
 * events after each check. Two further tests cover the references that records hold and a check
 * that meets another one still running in its poster.
 */
#include "om/EventSchedule.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TOmServerEventHandlerRef DefaultHandler()
{
    TOmServerEventHandlerRef handler;
    OmDefaultEventHandler()->GetHandler(handler);
    return handler;
}

// Collects the names of the events a check posts.
class TPoster {
public:
    // Appends one letter per event, so the string shows the order and any repeats; at() throws for
    // an event the test did not name.
    void Post(TOmServerEvent* event) { Posted += Names.at(event); }
    TOmDelegate Delegate() { return OmMakeDelegate(this, &TPoster::Post); }
    std::map<TOmServerEvent*, char> Names;
    std::string Posted;
};

// Puts the steps' small offsets on one common base, so a case can be read as seconds from 0.
ACE_Time_Value At(int seconds)
{
    return ACE_Time_Value(1000000 + seconds);
}

// 'A': add event at time with period; 'R': remove event; 'C': check at time, posting expect.
struct TStep {
    char Op;
    // 0 for a check, which concerns the whole schedule and no single event.
    char Event;
    int Time;
    int Period;
    const char* Expect;
};

struct TScheduleCase {
    const char* Name;
    std::vector<TStep> Steps;
};

// In the first case the record added at 0 with period 60 is due at 60. The check at 61 posts it
// and moves it to 121, the one at 121 to 181, and the late one at 200 to 260, so 259 posts
// nothing. In the due-order case c and b are both due at 7 and keep the order they were added in,
// after a at 5: "acb".
const TScheduleCase GCases[] = {
    {"period is a minimum interval from the releasing check",
     {{'A', 'a', 0, 60, ""}, {'C', 0, 59, 0, ""}, {'C', 0, 61, 0, "a"}, {'C', 0, 120, 0, ""}, {'C', 0, 121, 0, "a"},
      {'C', 0, 200, 0, "a"}, {'C', 0, 259, 0, ""}, {'C', 0, 260, 0, "a"}}},
    {"two records, one cancel removes the earlier-due one",
     {{'A', 'a', 0, 10, ""}, {'A', 'a', 5, 10, ""}, {'R', 'a', 0, 0, ""}, {'C', 0, 12, 0, ""},
      {'C', 0, 15, 0, "a"}, {'C', 0, 25, 0, "a"}, {'R', 'a', 0, 0, ""}, {'C', 0, 100, 0, ""}}},
    {"cancelling an event without a record changes nothing",
     {{'A', 'b', 0, 10, ""}, {'R', 'a', 0, 0, ""}, {'C', 0, 10, 0, "b"}}},
    {"first check releases every record not in the future, in due order",
     {{'A', 'c', 0, 7, ""}, {'A', 'a', 0, 5, ""}, {'A', 'b', 0, 7, ""}, {'A', 'd', 0, 50, ""},
      {'C', 0, 10, 0, "acb"}, {'C', 0, 20, 0, "acb"}}},
    {"clock set back releases nothing until it reaches the last check",
     {{'A', 'a', 0, 10, ""}, {'C', 0, 10, 0, "a"}, {'C', 0, 5, 0, ""}, {'A', 'b', 5, 1, ""}, {'C', 0, 9, 0, ""},
      {'C', 0, 19, 0, ""}, {'C', 0, 20, 0, "a"}, {'C', 0, 30, 0, "a"}}},
    {"periods of 0 or less act as one second",
     {{'A', 'a', 0, 0, ""}, {'A', 'b', 0, -5, ""}, {'C', 0, 1, 0, "ab"}, {'C', 0, 1, 0, ""}, {'C', 0, 2, 0, "ab"}}},
};

}  // namespace

TEST(EventScheduleTest, Cases)
{
    for (const TScheduleCase& test : GCases) {
        SCOPED_TRACE(test.Name);
        TPoster poster;
        std::map<char, TOmServerEventRef> events;
        for (char name : std::string("abcd")) {
            // The map holds a reference to each event for the whole case, so a removal never
            // deletes an event whose pointer a later step or the poster's names still use.
            events[name] = TOmServerEventRef(new TOmServerEvent(DefaultHandler()));
            poster.Names[events[name].Get()] = name;
        }
        // Made anew for each case, because the time of the last check is part of its state.
        TOmEventSchedule schedule;
        for (size_t i = 0; i < test.Steps.size(); ++i) {
            const TStep& step = test.Steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (step.Op == 'A') {
                schedule.Add(events[step.Event].Get(), At(step.Time), step.Period);
            } else if (step.Op == 'R') {
                schedule.Remove(events[step.Event].Get());
            } else {
                // Each check is compared on its own, not with what earlier checks posted.
                poster.Posted.clear();
                schedule.Check(poster.Delegate(), At(step.Time));
                EXPECT_EQ(poster.Posted, step.Expect);
            }
        }
    }
}

TEST(EventScheduleTest, RecordsHoldTheirOwnReferences)
{
    int deleted = 0;
    // Counts its destruction through a pointer, since the counter has to be read after the event
    // is gone.
    struct TCounted : TOmServerEvent {
        TCounted(int* deleted) : TOmServerEvent(DefaultHandler()), Deleted(deleted) {}
        ~TCounted() override { ++*Deleted; }
        int* Deleted;
    };
    auto* event = new TCounted(&deleted);
    TOmServerEventRef mine(event);
    {
        TOmEventSchedule schedule;
        schedule.Add(event, At(0), 60);
        schedule.Add(event, At(0), 30);
        // A null event is ignored: the due times below come from the two real records alone.
        schedule.Add(nullptr, At(0), 30);
        ACE_Time_Value due;
        ASSERT_TRUE(schedule.NextDue(due));
        EXPECT_EQ(due, At(30));
        // Removes one record, the earliest due of this event: the one for 30 goes and the one for
        // 60 stays.
        schedule.Remove(event);
        ASSERT_TRUE(schedule.NextDue(due));
        EXPECT_EQ(due, At(60));
        // Drops the test's own reference while the schedule still exists, leaving the record's as
        // the last.
        mine.Reset();
        EXPECT_EQ(deleted, 0);  // the remaining record keeps it
    }
    // The end of the schedule releases its remaining record, and the event goes with it.
    EXPECT_EQ(deleted, 1);
}

// Holds a first check inside its poster, and so inside the schedule's lock, while this thread
// makes a second check at the same time value.
TEST(EventScheduleTest, CheckThatFindsTheLockTakenReturnsAtOnce)
{
    TOmEventSchedule schedule;
    TOmServerEventRef event(new TOmServerEvent(DefaultHandler()));
    schedule.Add(event.Get(), At(0), 10);

    std::mutex lock;
    std::condition_variable changed;
    bool inPoster = false;
    bool release = false;
    int posts = 0;
    struct TBlockingPoster {
        std::mutex* Lock;
        std::condition_variable* Changed;
        bool* InPoster;
        bool* ReleaseIt;
        int* Posts;
        void Post(TOmServerEvent*)
        {
            std::unique_lock guard(*Lock);
            ++*Posts;
            *InPoster = true;
            Changed->notify_all();
            // Waiting gives up the test's mutex but not the schedule's lock, so the main thread
            // can go on and meet a busy schedule.
            Changed->wait(guard, [this] { return *ReleaseIt; });
        }
    } blocking{&lock, &changed, &inPoster, &release, &posts};
    const TOmDelegate poster = OmMakeDelegate(&blocking, &TBlockingPoster::Post);

    std::thread first([&] { schedule.Check(poster, At(10)); });
    {
        std::unique_lock guard(lock);
        // Only once the poster has reported in is it certain that the first check holds the
        // schedule's lock.
        changed.wait(guard, [&] { return inPoster; });
    }
    TPoster other;
    other.Names[event.Get()] = 'a';
    schedule.Check(other.Delegate(), At(10));  // busy: returns without releasing
    EXPECT_EQ(other.Posted, "");
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    // After the join the first check has let go of the lock, so the next one really looks at the
    // records. The event now stands at 10 + 10 = 20.
    first.join();
    schedule.Check(other.Delegate(), At(10));
    EXPECT_EQ(other.Posted, "");  // not twice for one due time
    EXPECT_EQ(posts, 1);
    schedule.Check(other.Delegate(), At(20));
    EXPECT_EQ(other.Posted, "a");
}

/*
 * Passes Seepline calls on to the application's session adapter and notifies listeners of token
 * changes and invocations. The outgoing methods keep no state: they ask the application for the
 * adapter on each call and pass C strings that point into their own by-value parameters, so those
 * pointers end with the call. Token changes go to an event per channel, which GetChannelEvent
 * creates on first request, whereas Invoke uses one event for all channels.
 */
#include "om/SeeplineEvents.h"

#include "om/ApplicationClass.h"
#include "om/SessionAdapter.h"

// The adapter applies the version gate and the connection test.

void TOmSeeplineEvents::OmSeeplineRegisterChannel(std::string t1, std::string t2, std::string t3, std::string t4,
                                                  std::string t5, int32_t flag)
{
    // The cast keeps the low eight bits of the flag: 1 stays 1, but 256 would arrive as 0.
    FApplication->GetSessionAdapter()->RegisterSeeplineChannel(t1.c_str(), t2.c_str(), t3.c_str(), t4.c_str(),
                                                               t5.c_str(), static_cast<uint8_t>(flag));
}

void TOmSeeplineEvents::OmSeeplineAlertWithIcon(std::string t1, std::string t2, std::string t3, std::string t4,
                                                std::string t5)
{
    FApplication->GetSessionAdapter()->AlertWithIcon(t1.c_str(), t2.c_str(), t3.c_str(), t4.c_str(), t5.c_str());
}

void TOmSeeplineEvents::OmSeeplineAlertWithAnimatedIcons(std::string t1, std::string t2, int32_t number,
                                                         std::string t3, std::string t4, std::string t5)
{
    FApplication->GetSessionAdapter()->AlertWithAnimatedIcons(t1.c_str(), t2.c_str(), number, t3.c_str(),
                                                              t4.c_str(), t5.c_str());
}

void TOmSeeplineEvents::OmSeeplineHideIcon(std::string t1)
{
    FApplication->GetSessionAdapter()->HideIcon(t1.c_str());
}

void TOmSeeplineEvents::OmSeeplineAlertWithPopup(std::string t1, std::string t2, std::string t3, std::string t4,
                                                 int32_t number, std::string t5, std::string t6)
{
    FApplication->GetSessionAdapter()->AlertWithPopup(t1.c_str(), t2.c_str(), t3.c_str(), t4.c_str(), number,
                                                      t5.c_str(), t6.c_str());
}

void TOmSeeplineEvents::OmSeeplineAlertWithBringToFront(std::string t1, std::string t2)
{
    FApplication->GetSessionAdapter()->AlertWithBringToFront(t1.c_str(), t2.c_str());
}

void TOmSeeplineEvents::OmSeeplineShowIcon(std::string t1, std::string t2, std::string t3, std::string t4)
{
    FApplication->GetSessionAdapter()->ShowIcon(t1.c_str(), t2.c_str(), t3.c_str(), t4.c_str());
}

void TOmSeeplineEvents::OmSeeplineSetChannelToken(std::string t1, std::string t2)
{
    FApplication->GetSessionAdapter()->SetSeeplineChannelToken(t1.c_str(), t2.c_str());
}

void TOmSeeplineEvents::TokenChange(const std::string& channel, const std::string& token)
{
    // A lookup with find adds no entry, so a token for a channel whose event nobody has requested
    // is dropped.
    const auto found = FChannels.find(channel);
    if (found != FChannels.end())
        (*found->second)->Notify(channel, token);
}

void TOmSeeplineEvents::Invoke(const std::string& channel, const std::string& text)
{
    // Listeners share this event, so the channel name is passed along to tell them which channel
    // is meant.
    FInvoke->Notify(channel, text);
}

TOmSeeplineEvents::TChannelEvent* TOmSeeplineEvents::GetChannelEvent(const std::string& channel)
{
    // The index operator inserts an empty entry for a new name, which is filled at once; later
    // requests for that name reach the same event.
    auto& entry = FChannels[channel];
    if (!entry)
        entry = std::make_unique<TOmEventRef<std::string, std::string>>();
    return entry->Get();
}

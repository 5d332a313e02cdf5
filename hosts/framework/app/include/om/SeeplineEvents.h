// TOmSeeplineEvents: an application's server-push channel. It forwards the
// host's channel requests to the session (the adapter applies the version
// gate) and hands the client's channel events to listener lists.
#pragma once

#include "om/Event.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TOmApplicationClass;

class TOmSeeplineEvents {
public:
    // Listeners get (channel id, text).
    using TChannelEvent = TOmEvent<std::string, std::string>;

    explicit TOmSeeplineEvents(TOmApplicationClass* application) : FApplication(application) {}

    void OmSeeplineRegisterChannel(std::string t1, std::string t2, std::string t3, std::string t4, std::string t5,
                                   int32_t flag);
    void OmSeeplineAlertWithIcon(std::string t1, std::string t2, std::string t3, std::string t4, std::string t5);
    void OmSeeplineAlertWithAnimatedIcons(std::string t1, std::string t2, int32_t number, std::string t3,
                                          std::string t4, std::string t5);
    void OmSeeplineHideIcon(std::string t1);
    void OmSeeplineAlertWithPopup(std::string t1, std::string t2, std::string t3, std::string t4, int32_t number,
                                  std::string t5, std::string t6);
    void OmSeeplineAlertWithBringToFront(std::string t1, std::string t2);
    void OmSeeplineShowIcon(std::string t1, std::string t2, std::string t3, std::string t4);
    void OmSeeplineSetChannelToken(std::string t1, std::string t2);

    // Notifies the list entered under the channel, if any.
    void TokenChange(const std::string& channel, const std::string& token);
    // Notifies the invoke listeners, whatever the channel.
    void Invoke(const std::string& channel, const std::string& text);

    // The channel's list, entered on first use.
    TChannelEvent* GetChannelEvent(const std::string& channel);
    TChannelEvent* GetInvokeEvent() const { return FInvoke.Get(); }

private:
    std::map<std::string, std::unique_ptr<TOmEventRef<std::string, std::string>>> FChannels;
    TOmEventRef<std::string, std::string> FInvoke;
    TOmApplicationClass* FApplication;
};

// The client-to-server half of the protocol: a session's command events and
// the dispatch of one client line to them. The context knows nothing about
// what a command means; the sessions listen on its events.
#pragma once

#include "om/Event.h"
#include "om/RefCount.h"

#include <cstdint>
#include <string>
#include <string_view>

// The client's protocol version as (major << 16) | minor.
inline constexpr uint32_t OmInitialProtocolVersion = 0x10001;
// From this version on free-text values carry backslash escapes.
inline constexpr uint32_t OmEscapedValuesVersion = 0x10007;

using TOmNoTextEventRef = TOmEventRef<>;
using TOmOneTextEventRef = TOmEventRef<std::string>;
using TOmTwoTextEventRef = TOmEventRef<std::string, std::string>;
using TOmThreeTextEventRef = TOmEventRef<std::string, std::string, std::string>;
using TOmFourTextEventRef = TOmEventRef<std::string, std::string, std::string, std::string>;

// Sets `first` to the characters before the first "|" (all of them when there
// is none) and `rest` to those after it.
void OmSplitFirstField(const std::string& text, std::string& first, std::string& rest);

class TOmSessionContext : public TOmCountedBase {
public:
    TOmSessionContext() = default;
    TOmSessionContext(const TOmSessionContext&) = delete;
    TOmSessionContext& operator=(const TOmSessionContext&) = delete;

    // Notifies the event of the line's command; any other line goes to the
    // unknown-command event. Listener exceptions pass through unchanged.
    void DispatchCommand(std::string line);
    // The value with its escapes resolved for the client's protocol version.
    std::string UnescapeValue(std::string_view value) const;

    uint32_t ProtocolVersion() const noexcept { return FProtocolVersion; }
    void SetProtocolVersion(uint32_t version) noexcept { FProtocolVersion = version; }

    // window, component, value
    TOmThreeTextEventRef& ValueChangedEvent() noexcept { return FValueChangedEvent; }
    // window, component, attribute, value
    TOmFourTextEventRef& AttributeChangedEvent() noexcept { return FAttributeChangedEvent; }
    // window, component, action, value
    TOmFourTextEventRef& ActionEvent() noexcept { return FActionEvent; }
    // "EXIT", "PERSIST" or "SUSPEND"
    TOmOneTextEventRef& SessionControlEvent() noexcept { return FSessionControlEvent; }
    TOmNoTextEventRef& StartEvent() noexcept { return FStartEvent; }
    TOmNoTextEventRef& BeginTunnelEvent() noexcept { return FBeginTunnelEvent; }
    TOmNoTextEventRef& EndTunnelEvent() noexcept { return FEndTunnelEvent; }
    // window
    TOmOneTextEventRef& CloseWindowEvent() noexcept { return FCloseWindowEvent; }
    // name, value (never unescaped)
    TOmTwoTextEventRef& ClientVariableEvent() noexcept { return FClientVariableEvent; }
    TOmNoTextEventRef& HandshakeEvent() noexcept { return FHandshakeEvent; }
    // the whole line
    TOmOneTextEventRef& UnknownCommandEvent() noexcept { return FUnknownCommandEvent; }
    TOmOneTextEventRef& AuthNameEvent() noexcept { return FAuthNameEvent; }
    TOmOneTextEventRef& AuthTicketEvent() noexcept { return FAuthTicketEvent; }

private:
    // Members are destroyed in reverse order: the events go last to first.
    TOmThreeTextEventRef FValueChangedEvent;
    TOmFourTextEventRef FAttributeChangedEvent;
    TOmFourTextEventRef FActionEvent;
    TOmOneTextEventRef FSessionControlEvent;
    TOmNoTextEventRef FStartEvent;
    TOmNoTextEventRef FBeginTunnelEvent;
    TOmNoTextEventRef FEndTunnelEvent;
    TOmOneTextEventRef FCloseWindowEvent;
    TOmTwoTextEventRef FClientVariableEvent;
    TOmNoTextEventRef FHandshakeEvent;
    TOmOneTextEventRef FUnknownCommandEvent;
    TOmOneTextEventRef FAuthNameEvent;
    TOmOneTextEventRef FAuthTicketEvent;
    uint32_t FProtocolVersion = OmInitialProtocolVersion;
};

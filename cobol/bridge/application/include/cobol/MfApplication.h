// TMfApplication: the application object that the host sees for a COBOL
// application. The framework's application with one COBOL application object
// attached, reachable from COBOL through its token.
#pragma once

#include "cobol/MfTokens.h"

#include <om/ApplicationClass.h>

#include <atomic>
#include <cstdint>

class TMfApplication : public TOmApplicationClass {
public:
    static constexpr TMfTokenKind TokenKind = TMfTokenKind::Application;

    // Starts with one reference, a token and no COBOL application.
    TMfApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context);

    uint32_t GetToken() const noexcept { return FToken; }
    // The COBOL application object; 0 until the COBOL side links itself.
    uint32_t GetCobolApplication() const noexcept { return FCobolApplication.load(); }
    void SetCobolApplication(uint32_t application) noexcept { FCobolApplication.store(application); }

protected:
    ~TMfApplication() override;

private:
    const uint32_t FToken;
    std::atomic<uint32_t> FCobolApplication{0};
};

// A new bridged application, or null when memory runs out.
TMfApplication* OmMfCreateApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context);

// TMfComponent: the framework component of a COBOL component. The framework's
// component hooks go to the COBOL component through the component entries;
// the COBOL component drives it through the component Base functions under
// its token.
#pragma once

#include "cobol/MfTokens.h"

#include <cobrt/cobrt.hpp>
#include <om/ApplicationComponent.h>

#include <cstdint>
#include <string>

class TMfComponent : public TOmApplicationComponent {
public:
    static constexpr TMfTokenKind TokenKind = TMfTokenKind::Component;

    // Numbered by the window; the argument is client text.
    TMfComponent(uint32_t cobolComponent, const std::string& type, int32_t x, int32_t y, int32_t width,
                 int32_t height, const std::string& argument, TOmApplicationWindow* window);
    // No tag until it is given a window.
    TMfComponent(uint32_t cobolComponent, const std::string& type, int32_t x, int32_t y, int32_t width,
                 int32_t height, const std::string& argument);
    ~TMfComponent() override;

    uint32_t GetToken() const noexcept { return FToken; }
    uint32_t GetCobolComponent() const noexcept { return FCobolComponent; }
    // Whether a window ever took it in, as a component or as its main panel.
    bool WasAdded() const noexcept { return FAdded; }
    void Taken() noexcept { FAdded = true; }

    void Reset() override;
    bool IsAddedToWindow() const override;
    void Action(const char* action, const char* argument) override;
    std::string GetSpecification() override;
    void ValueChanged(const char* value) override;
    void AttributeChanged(const char* name, const char* value) override;
    void SetParentPanel(TOmApplicationComponent* panel) override;
    void SetAddedToWindow(bool added) override;
    bool IsContainer() const override;

private:
    const uint32_t FCobolComponent;
    const uint32_t FToken;
    // The group the COBOL component was made in: its calls run under it.
    const cobrt::Group FGroup;
    bool FAdded = false;
};

// Overwrites secrets before their memory is released.
#pragma once

#include <string.h>

#include <string>
#include <vector>

template <typename TContainer>
inline void OmWipe(TContainer& secret) noexcept
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size() * sizeof(secret[0]));
    secret.clear();
}

// Wipes the held text when it goes.
class TOmWipedText {
public:
    TOmWipedText() = default;
    explicit TOmWipedText(std::string text) : FText(std::move(text)) {}
    ~TOmWipedText() { OmWipe(FText); }
    TOmWipedText(const TOmWipedText&) = delete;
    TOmWipedText& operator=(const TOmWipedText&) = delete;

    std::string& Text() noexcept { return FText; }
    const std::string& Text() const noexcept { return FText; }

private:
    std::string FText;
};

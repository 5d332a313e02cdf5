// The reference-counted text of one transmission to a client.
#pragma once

#include "om/Delegate.h"
#include "om/RefCount.h"

#include <cstdint>
#include <string>

class TOmOutgoingMessage {
public:
    // Count 1 (the creator's); no completion callback.
    explicit TOmOutgoingMessage(std::string text) noexcept : FText(std::move(text)) {}
    TOmOutgoingMessage(const TOmOutgoingMessage&) = delete;
    TOmOutgoingMessage& operator=(const TOmOutgoingMessage&) = delete;

    virtual int32_t AddRef() noexcept { return FRefCount.Increment(); }
    // Deletes the message at zero; answers the new count.
    virtual int32_t Release();
    // Never null.
    virtual const char* GetText() const noexcept { return FText.c_str(); }
    // Calls the completion callback (when set) with the text, then releases
    // once; the release happens also when the callback throws, and the
    // exception then passes on. Answers the count after the release.
    virtual int32_t Complete();
    virtual ~TOmOutgoingMessage() { FCompletion = TOmDelegate{}; }

    const std::string& Text() const noexcept { return FText; }
    // Called as OmInvokeDelegate<void(const char*)>(completion, text).
    void SetCompletion(const TOmDelegate& completion) noexcept { FCompletion = completion; }
    // To reach the client at once, never held back to join later output.
    void SetUrgent() noexcept { FUrgent = true; }
    bool IsUrgent() const noexcept { return FUrgent; }

private:
    const std::string FText;
    TOmDelegate FCompletion;
    TOmAtomicCounter FRefCount{1};
    bool FUrgent = false;
};

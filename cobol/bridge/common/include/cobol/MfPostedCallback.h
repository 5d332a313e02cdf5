// A callback that post-method-event makes for one posted event alone. While
// the scope lasts, the posted event made for that callback takes it over and
// finalizes it once it has run, or when it goes unrun; one that no event took
// is finalized when the scope ends. Callbacks an application posts itself
// stay the application's.
#pragma once

#include <cobrt/cobrt.hpp>

#include <cstdint>

class TMfPostedCallback {
public:
    explicit TMfPostedCallback(cobrt::Ref callback);
    ~TMfPostedCallback();
    TMfPostedCallback(const TMfPostedCallback&) = delete;
    TMfPostedCallback& operator=(const TMfPostedCallback&) = delete;

    // True once, on this thread, for the callback of the scope under way.
    static bool Take(uint32_t callback);
    // Finalizes the callback unless it is gone already.
    static void Finalize(uint32_t callback);

private:
    const uint32_t FCallback;
    const uint32_t FOuter;
};

// "ombrels-invalidation-evt-src": a valid flag and the listeners told when the
// object's native peer goes away. The superclass of the windows and of the
// application; application code tests a kept object with "is-valid" or
// registers a listener to drop its references.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsInvalidationEvtSrc : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-invalidation-evt-src";

    // Makes the empty listener list.
    void initialize();
    // Lowers the flag, then tells the listeners.
    virtual void invalidate();
    cobrt::Flag is_valid() const { return FValid; }
    // The illegal-state exception once invalidated.
    void ensure_valid();
    // A callback of the listener and the method; the caller keeps it to remove it.
    cobrt::Ref add_invalidation_listener(cobrt::Ref listener, std::string_view method);
    void remove_invalidation_listener(cobrt::Ref callback);
    // Invokes the listeners as the list stands now, in the order added.
    void fire_invalidation_event();

    static void define(cobrt::ClassDef<OmbrelsInvalidationEvtSrc>& c);

private:
    cobrt::Flag FValid = 1;
    cobrt::Ref FListeners;
};

package com.ombrels.api;

import com.ombrels.api.platform.VariableMapBase;

/**
 * A session's variables, handed to a question about the session. Valid only
 * while that question runs: afterwards every read throws
 * IllegalStateException.
 */
public class VariableMap extends VariableMapBase {
    private volatile int handle;

    public VariableMap(int handle) {
        this.handle = handle;
        BaseSetVarReference(handle, this);
    }

    /** The variable's value, or the default (null reads as "") when the session has none. */
    public String get(String name, String defaultValue) {
        int current = handle;
        if (current == 0) {
            throw new IllegalStateException("The variable map is no longer valid");
        }
        return BaseGetValue(current, name, defaultValue);
    }

    /** Called by the host when the question is over. */
    public void invalidate() {
        handle = 0;
    }
}

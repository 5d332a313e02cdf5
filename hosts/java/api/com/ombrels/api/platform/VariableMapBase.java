package com.ombrels.api.platform;

import com.ombrels.api.VariableMap;

/** Reads a session's variables through the host. */
public class VariableMapBase {
    protected VariableMapBase() {
    }

    protected static native String BaseGetValue(int map, String name, String defaultValue);

    protected static native void BaseSetVarReference(int map, VariableMap variables);
}

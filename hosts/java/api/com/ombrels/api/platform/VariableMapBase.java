package com.ombrels.api.platform;

import com.ombrels.api.VariableMap;

/**
 * Reads a session's variables through the host. The handle must be this
 * object's: the host binds it to the map it makes, once.
 */
public class VariableMapBase {
    protected VariableMapBase() {
    }

    protected native String BaseGetValue(int map, String name, String defaultValue);

    protected native void BaseSetVarReference(int map, VariableMap variables);
}

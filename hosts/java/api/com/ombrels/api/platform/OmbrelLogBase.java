package com.ombrels.api.platform;

/** Writes to the server's system log through the host. */
public class OmbrelLogBase {
    protected OmbrelLogBase() {
    }

    /** Levels: 0 DEBUG, 1 ERROR, 3 WARNING, anything else INFO. */
    protected static native void NativeWriteToLog(int level, String category, String message);
}

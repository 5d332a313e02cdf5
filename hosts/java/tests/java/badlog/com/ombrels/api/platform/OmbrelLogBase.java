package com.ombrels.api.platform;

/** Declares the log native with another signature than the host's. */
public class OmbrelLogBase {
    protected OmbrelLogBase() {
    }

    protected static native void NativeWriteToLog(String message);
}

package com.ombrels.api;

/** Records what the host hands over; answers a description chosen by the test. */
public final class JavaGlobals {
    public static String received;

    private JavaGlobals() {
    }

    public static void initialize(String configuration) {
        received = configuration;
        if (System.getProperty("fixture.initialize.throws") != null) {
            throw new IllegalStateException("initialize refused");
        }
    }

    public static boolean checkMemory() {
        return System.getProperty("fixture.nomemory") == null;
    }

    public static String getJVMInfo() {
        return System.getProperty("fixture.jvminfo", "Fixture HotSpot VM");
    }
}

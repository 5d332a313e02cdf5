package com.ombrels.api.platform;

/** The server's per-application settings. */
public class AppSettingsBase {
    protected AppSettingsBase() {
    }

    /** The application's value of the key, else the default; null after a failure. */
    protected static native String BaseGetSetting(String application, String key, boolean expand, String defaultValue);
}

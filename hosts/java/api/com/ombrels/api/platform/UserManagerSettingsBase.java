package com.ombrels.api.platform;

/** The server's per-application settings as user managers read them. */
public class UserManagerSettingsBase {
    protected UserManagerSettingsBase() {
    }

    /**
     * The value of the key in the application's section, else in the default
     * application's, else the default; null after a failure.
     */
    protected static native String BaseGetSetting(String application, String section, String key, boolean expand,
            String defaultValue);
}

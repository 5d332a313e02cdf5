package com.ombrels.api;

import com.ombrels.api.platform.AppSettingsBase;

/**
 * The server's per-application settings: the application's own value, else
 * the default application's. Any Java code of the server can read any
 * application's settings.
 */
public final class AppSettings extends AppSettingsBase {
    private AppSettings() {
    }

    public static String get(String application, String key, String defaultValue) {
        return get(application, key, false, defaultValue);
    }

    /** With expand, %NAME% references to environment variables are replaced. */
    public static String get(String application, String key, boolean expand, String defaultValue) {
        return BaseGetSetting(application, key, expand, defaultValue);
    }
}

package apps;

import com.ombrels.api.platform.UserManagerSettingsBase;

/** Reads the user-manager settings for the tests. */
public final class Settings extends UserManagerSettingsBase {
    private Settings() {
    }

    public static String read(String application, String section, String key, boolean expand,
            String defaultValue) {
        return BaseGetSetting(application, section, key, expand, defaultValue);
    }
}

package apps;

import com.ombrels.api.Application;

/** "Minimal": only the two methods a factory must have. */
public class MinimalFactory {
    public String getApplicationName() {
        return "Minimal";
    }

    public Application createApplication(int handle) {
        return new TestApplication(handle);
    }
}

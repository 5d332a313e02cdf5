package apps;

import com.ombrels.api.Application;

/** The applications of the fixture factories. */
public class TestApplication extends Application {
    public TestApplication(int handle) {
        super(handle);
    }
}

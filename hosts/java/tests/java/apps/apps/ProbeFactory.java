package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;

/** "Probe": applications that record what the host calls. */
public class ProbeFactory extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "Probe";
    }

    @Override
    public Application createApplication(int handle) {
        ProbeApplication application = new ProbeApplication(handle);
        ProbeApplication.last = application;
        return application;
    }
}

package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.VariableMap;
import com.ombrels.api.WorkingDialog;

/** "Thrower": every question throws. */
public class ThrowingFactory extends ApplicationFactory {
    private static RuntimeException refuse(String what) {
        return new IllegalStateException(what + " refused");
    }

    @Override
    public String getApplicationName() {
        return "Thrower";
    }

    @Override
    public Application createApplication(int handle) {
        throw refuse("createApplication");
    }

    @Override
    public boolean getRequiresImmediateAuthentication() {
        throw refuse("getRequiresImmediateAuthentication");
    }

    @Override
    public boolean getShowStartupWorkingDialog() {
        throw refuse("getShowStartupWorkingDialog");
    }

    @Override
    public WorkingDialog getStartupWorkingDialog() {
        throw refuse("getStartupWorkingDialog");
    }

    @Override
    public int getMinSupportedProtocol() {
        throw refuse("getMinSupportedProtocol");
    }

    @Override
    public int getPreferredProtocol() {
        throw refuse("getPreferredProtocol");
    }

    @Override
    public boolean hasLoginContext(VariableMap variables) {
        throw refuse("hasLoginContext");
    }

    @Override
    public String getLoginContext(VariableMap variables) {
        throw refuse("getLoginContext");
    }

    @Override
    public String getVersionText() {
        throw refuse("getVersionText");
    }

    @Override
    public boolean getRequiresSecureConnection() {
        throw refuse("getRequiresSecureConnection");
    }
}

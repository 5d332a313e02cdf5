package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.VariableMap;
import com.ombrels.api.WorkingDialog;

/** "Full": answers every question, from what the test sets in system properties. */
public class FullFactory extends ApplicationFactory {
    /** The map of the last login-context question, kept beyond it. */
    public static volatile VariableMap keptMap;

    @Override
    public String getApplicationName() {
        return "Full";
    }

    @Override
    public Application createApplication(int handle) {
        return new TestApplication(handle);
    }

    @Override
    public boolean getRequiresImmediateAuthentication() {
        return true;
    }

    @Override
    public boolean getShowStartupWorkingDialog() {
        return true;
    }

    @Override
    public WorkingDialog getStartupWorkingDialog() {
        return new WorkingDialog("T".repeat(200), null);
    }

    @Override
    public int getMinSupportedProtocol() {
        return 0x10013;
    }

    @Override
    public int getPreferredProtocol() {
        return 0x10016;
    }

    @Override
    public boolean hasLoginContext(VariableMap variables) {
        keptMap = variables;
        return !variables.get("User", null).isEmpty();
    }

    @Override
    public String getLoginContextName(VariableMap variables) {
        return variables.get("ContextName", "ctx-" + variables.get("User", null));
    }

    @Override
    public String getLoginContext(VariableMap variables) {
        keptMap = variables;
        return variables.get("Context", "");
    }

    @Override
    public String getVersionText() {
        return "Full 1.0";
    }

    @Override
    public boolean getRequiresSecureConnection() {
        return false;
    }
}

package com.ombrels.api;

/**
 * What the host asks of an application's factory. The host finds each method
 * by name, so a factory need not derive from this class; these are the
 * answers the host assumes for a method that is missing.
 */
public abstract class ApplicationFactory {
    public abstract String getApplicationName();

    /** Creates the application for a session; it binds itself to the handle. */
    public abstract Application createApplication(int handle);

    public boolean getRequiresImmediateAuthentication() {
        return false;
    }

    public boolean getShowStartupWorkingDialog() {
        return false;
    }

    public WorkingDialog getStartupWorkingDialog() {
        return null;
    }

    /** major * 65536 + minor; 0 for none. */
    public int getMinSupportedProtocol() {
        return 0;
    }

    public int getPreferredProtocol() {
        return 0;
    }

    public boolean hasLoginContext(VariableMap variables) {
        return false;
    }

    public String getLoginContextName(VariableMap variables) {
        return null;
    }

    public String getLoginContext(VariableMap variables) {
        return "";
    }

    public String getVersionText() {
        return "";
    }

    public boolean getRequiresSecureConnection() {
        return false;
    }
}

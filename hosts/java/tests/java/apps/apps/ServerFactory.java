package apps;

import com.ombrels.api.AppSettings;
import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.WorkingDialog;

/** "JavaDemo": an application for the real server; it shows what it learns in message boxes. */
public class ServerFactory extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "JavaDemo";
    }

    @Override
    public Application createApplication(int handle) {
        return new ServerApplication(handle);
    }

    @Override
    public boolean getShowStartupWorkingDialog() {
        return true;
    }

    @Override
    public WorkingDialog getStartupWorkingDialog() {
        return new WorkingDialog("W".repeat(200), "Starting");
    }

    @Override
    public int getMinSupportedProtocol() {
        return 0x10007;
    }

    @Override
    public int getPreferredProtocol() {
        return 0x10013;
    }

    @Override
    public String getVersionText() {
        return "JavaDemo 2.5";
    }

    /** "JavaTicket": the same application, whose users log in with tickets. */
    public static class Ticket extends ServerFactory {
        @Override
        public String getApplicationName() {
            return "JavaTicket";
        }

        @Override
        public int getPreferredProtocol() {
            return 0x10016;
        }
    }

    /** "JavaFail": its start throws. */
    public static class Failing extends ServerFactory {
        @Override
        public String getApplicationName() {
            return "JavaFail";
        }

        @Override
        public Application createApplication(int handle) {
            return new ServerApplication(handle) {
                @Override
                public void start() {
                    throw new IllegalStateException("cannot start");
                }
            };
        }
    }

    static class ServerApplication extends Application {
        ServerApplication(int handle) {
            super(handle);
        }

        @Override
        public void start() {
            messageBox("Started", getVariableValue("AppName", "") + "/" + getVariableValue("Color", "none") + "/"
                    + getProtocolVersion() + "/" + AppSettings.get(getVariableValue("AppName", ""), "Long", ""));
        }

        @Override
        public boolean applicationAction(String source, String action, String parameter) {
            messageBox("Action", source + "/" + action + "/" + parameter);
            if ("post".equals(parameter)) {
                postEvent(() -> messageBox("Posted", Thread.currentThread().getName()));
            } else if ("linger".equals(parameter)) {
                Lingering.start();
            }
            return "handled".equals(parameter);
        }

        @Override
        public void notifyClientPoll() {
            messageBox("Poll", "polled");
        }
    }
}

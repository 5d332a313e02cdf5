package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.WorkingDialog;

/** Factories with one odd trait each. */
public final class OddFactories {
    private OddFactories() {
    }

    /** Answers a null name and a dialog without a dialog. */
    public static class NullName extends ApplicationFactory {
        @Override
        public String getApplicationName() {
            return null;
        }

        @Override
        public Application createApplication(int handle) {
            return null;
        }

        @Override
        public boolean getShowStartupWorkingDialog() {
            return true;
        }
    }

    /** "NullTitle": a working dialog with a null title. */
    public static class NullTitle extends NullName {
        @Override
        public String getApplicationName() {
            return "NullTitle";
        }

        @Override
        public WorkingDialog getStartupWorkingDialog() {
            return new WorkingDialog(null, "message");
        }
    }

    /** No constructor without arguments: never listed. */
    public static class NoDefaultConstructor extends NullName {
        public NoDefaultConstructor(int unused) {
        }

        @Override
        public String getApplicationName() {
            return "NoDefaultConstructor";
        }
    }

    /** No getApplicationName: never listed. */
    public static class Nameless {
    }

    /**
     * "Rebinder": binds a second map to the handle of the map it is given;
     * `refused` keeps the message of the refusal.
     */
    public static class Rebinder extends NullName {
        public static volatile com.ombrels.api.VariableMap first;
        public static volatile com.ombrels.api.VariableMap second;
        public static volatile String refused = "";

        @Override
        public String getApplicationName() {
            return "Rebinder";
        }

        @Override
        public boolean hasLoginContext(com.ombrels.api.VariableMap variables) {
            first = variables;
            try {
                second = new com.ombrels.api.VariableMap(handleOf(variables));
            } catch (IllegalStateException e) {
                refused = e.getMessage();
            }
            return false;
        }

        /** The handle a map holds; 0 once the host has invalidated it. */
        public static int handleOf(com.ombrels.api.VariableMap map) {
            try {
                java.lang.reflect.Field field = com.ombrels.api.VariableMap.class.getDeclaredField("handle");
                field.setAccessible(true);
                return field.getInt(map);
            } catch (ReflectiveOperationException e) {
                throw new IllegalStateException(e);
            }
        }
    }

    /** "LongContext": a login-context name and a context longer than the server's buffers. */
    public static class LongContext extends NullName {
        private static int asked;

        @Override
        public String getApplicationName() {
            return "LongContext";
        }

        @Override
        public boolean hasLoginContext(com.ombrels.api.VariableMap variables) {
            return true;
        }

        @Override
        public String getLoginContextName(com.ombrels.api.VariableMap variables) {
            return "N".repeat(600);
        }

        /** Longer at every question. */
        @Override
        public synchronized String getLoginContext(com.ombrels.api.VariableMap variables) {
            return "C".repeat(10 * ++asked);
        }
    }
}

package apps;

import com.ombrels.api.VariableMap;

/** A user manager that authenticates: alice's password is "alicepw1". */
public class Authenticator {
    /** Calls of any method, over all instances. */
    public static int calls;
    private int instanceCalls;

    public int authenticate(String application, String user, String password, String context,
            VariableMap variables) {
        ++calls;
        if (!"alice".equals(user)) {
            return -1;
        }
        return "alicepw1".equals(password) ? 1 : -2;
    }

    /** How many calls this instance has had: every call has a new one. */
    public String getPassword2(String application, String user, String context, VariableMap variables) {
        ++calls;
        return String.valueOf(++instanceCalls);
    }
}

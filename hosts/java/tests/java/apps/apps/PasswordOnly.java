package apps;

/** A user manager that only tells passwords. */
public class PasswordOnly {
    public String getPassword(String application, String user) {
        return "alice".equals(user) ? "alicepw1" : null;
    }
}

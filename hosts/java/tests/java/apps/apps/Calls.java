package apps;

import java.util.ArrayList;
import java.util.List;

/** The calls that fixture classes record, in order, for the test to take. */
public final class Calls {
    private static final List<String> calls = new ArrayList<>();

    private Calls() {
    }

    public static void record(String call) {
        synchronized (calls) {
            calls.add(call);
        }
    }

    /** The calls so far, joined with "\n", which are then forgotten. */
    public static String take() {
        synchronized (calls) {
            String text = String.join("\n", calls);
            calls.clear();
            return text;
        }
    }
}

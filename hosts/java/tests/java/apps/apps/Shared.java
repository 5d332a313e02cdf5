package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;

/**
 * "JavaShared": sessions that share a static set of themselves, as a chat
 * would. Each button of the main window does one thing and reports in the
 * label "result"; the label "heard" shows what other sessions told it.
 */
public class Shared extends ApplicationFactory {
    static final Set<App> APPS = ConcurrentHashMap.newKeySet();

    @Override
    public String getApplicationName() {
        return "JavaShared";
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle);
    }

    static class App extends Application {
        final Main main = new Main(this);

        App(int handle) {
            super(handle);
            addWindow(main);
        }

        @Override
        public void start() {
            APPS.add(this);
        }

        @Override
        public void stop() {
            APPS.remove(this);
        }
    }

    /** A window with that many labels. */
    static class Many extends Window {
        private final int count;

        Many(Application application, int count) {
            super(application, false, false);
            this.count = count;
        }

        @Override
        public void addComponents() {
            for (int i = 0; i < count; i++) {
                add(new Label(this, "", 0, i, 1, 1));
            }
        }
    }

    static class Main extends Window {
        private final App app;
        Label heard;
        private Label result;
        private Many many;

        Main(App app) {
            super(app, true, false);
            this.app = app;
        }

        @Override
        public void addComponents() {
            result = Commands.label(this, "result", 0);
            heard = Commands.label(this, "heard", 1);
            Commands.buttons(this, 2, this::run, "tell", "read", "interrupt", "probe", "many", "closemany", "orphans");
        }

        private void run(String tag, String parameter) {
            result.resetValue("");
            try {
                switch (tag) {
                    case "tell" -> tell(parameter);
                    case "read" -> read();
                    case "interrupt" -> {
                        Thread.currentThread().interrupt();
                        result.setValue("interrupted");
                    }
                    case "probe" -> result.setValue(Thread.currentThread().isInterrupted() ? "was interrupted"
                            : "clean");
                    case "many" -> {
                        int count = Integer.parseInt(parameter);
                        many = new Many(app, count);
                        app.addWindow(many);
                        result.setValue("added " + count);
                    }
                    case "closemany" -> {
                        many.close();
                        result.setValue("closed");
                    }
                    case "orphans" -> orphans(Integer.parseInt(parameter));
                    default -> result.setValue("unknown");
                }
            } catch (RuntimeException e) {
                result.setValue(e.getClass().getSimpleName() + ": " + e.getMessage());
            }
        }

        /** Sets the text on every other session's label "heard" and sends it. */
        private void tell(String text) {
            for (App other : APPS) {
                if (other != app) {
                    other.main.heard.setValue(text);
                    other.main.flush();
                }
            }
            result.setValue("told " + text);
        }

        /** Reads another session's label "heard". */
        private void read() {
            for (App other : APPS) {
                if (other != app) {
                    result.setValue("read " + other.main.heard.getValue());
                    return;
                }
            }
            result.setValue("alone");
        }

        /**
         * Makes that many windows never added and as many whose
         * addComponents() throws; "Too many Java peers" ends the loop early.
         */
        private void orphans(int count) {
            int failed = 0;
            for (int i = 0; i < count; i++) {
                new Many(app, 1);
                try {
                    app.addWindow(new Many(app, 1) {
                        @Override
                        public void addComponents() {
                            super.addComponents();
                            throw new IllegalStateException("orphan");
                        }
                    });
                } catch (IllegalStateException e) {
                    failed++;
                }
            }
            result.setValue("failed " + failed);
        }
    }
}

package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;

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

    /** "JavaSharedOther": the same application under another name. */
    public static class Other extends Shared {
        @Override
        public String getApplicationName() {
            return "JavaSharedOther";
        }
    }

    /** How many kept threads were interrupted, as standard output tells. */
    static final AtomicInteger INTERRUPTS = new AtomicInteger();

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

        /**
         * What a thread of this application's own gets with another
         * application's handle: its client variable, its peer bound to this
         * object, a change of its label and a read of it.
         */
        String guess(App other) {
            int handle = other.getHandle();
            return attempt(() -> BaseGetVariableValue(handle, "AppName", "none")) + " "
                    + attempt(() -> {
                        BaseSetAppReference(handle, this);
                        return "bound";
                    }) + " "
                    + attempt(() -> String.valueOf(other.main.heard.setValue("guessed"))) + " "
                    + attempt(() -> other.main.heard.getValue());
        }

        private static String attempt(java.util.function.Supplier<String> call) {
            try {
                return call.get();
            } catch (IllegalStateException e) {
                return "refused";
            }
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
            Commands.buttons(this, 2, this::run, "tell", "read", "interrupt", "probe", "many", "closemany", "orphans",
                    "keep", "guess", "labels", "flood", "selfpost", "echo", "handlate");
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
                    case "keep" -> keep();
                    case "guess" -> guess();
                    case "labels" -> labels(Integer.parseInt(parameter));
                    case "flood" -> flood(Integer.parseInt(parameter));
                    case "selfpost" -> app.postEvent(() -> result.setValue("posted"));
                    case "handlate" -> handLate();
                    case "echo" -> result.setValue(parameter);
                    default -> result.setValue("unknown");
                }
            } catch (RuntimeException e) {
                result.setValue(e.getClass().getSimpleName() + ": " + e.getMessage());
            }
        }

        /**
         * From a thread of its own, for that many milliseconds, posts to
         * this session runnables that set every other session's label
         * "heard" as fast as the host takes it, each waited for; standard
         * output tells how many changes went and how many were refused.
         * One runnable hands over more than the default limit lets wait, so
         * the limit is met however fast the receivers run.
         */
        private void flood(int milliseconds) {
            Thread flooding = new Thread(() -> {
                long end = System.nanoTime() + milliseconds * 1_000_000L;
                AtomicInteger sent = new AtomicInteger();
                AtomicInteger refused = new AtomicInteger();
                while (System.nanoTime() < end) {
                    boolean ran = Commands.run(app, () -> {
                        for (int i = 0; i < 20000; i++) {
                            for (App other : APPS) {
                                if (other != app) {
                                    try {
                                        other.main.heard.setValue("flood " + sent.get());
                                        sent.incrementAndGet();
                                    } catch (IllegalStateException e) {
                                        refused.incrementAndGet();
                                    }
                                }
                            }
                        }
                    });
                    if (!ran) {
                        break;
                    }
                }
                System.out.println("flood sent " + sent + " refused " + refused);
                System.out.flush();
            }, "flooding");
            flooding.start();
            result.setValue("flooding");
        }

        /** Makes that many labels never added, until the host refuses one. */
        private void labels(int count) {
            for (int i = 0; i < count; i++) {
                new Label(this, "", 0, 0, 1, 1);
            }
            result.setValue("made " + count);
        }

        /**
         * Keeps the listener's thread and interrupts it from a thread of its
         * own 200 ms later, between calls; standard output says when.
         */
        private void keep() {
            Thread kept = Thread.currentThread();
            new Thread(() -> {
                try {
                    Thread.sleep(200);
                } catch (InterruptedException e) {
                    return;
                }
                kept.interrupt();
                System.out.println("kept thread interrupted " + INTERRUPTS.incrementAndGet());
                System.out.flush();
            }, "interrupter").start();
            result.setValue("kept");
        }

        /**
         * App.guess for another session, on a thread of the application's
         * own and then in a runnable that the thread posts to this session:
         * "thread: <outcomes> posted: <outcomes>".
         */
        private void guess() {
            Thread own = new Thread(() -> {
                for (App other : APPS) {
                    if (other != app) {
                        String seen = app.guess(other);
                        app.postEvent(() -> result.setValue("thread: " + seen + " posted: " + app.guess(other)));
                        return;
                    }
                }
                app.postEvent(() -> result.setValue("alone"));
            }, "guessing");
            own.start();
        }

        /**
         * A thread made here sets every other session's label "heard" to
         * "handed late" at once, while this session lives; standard output
         * tells whether the change was handed over or refused.
         */
        private void handLate() {
            new Thread(() -> {
                String outcome = "alone";
                for (App other : APPS) {
                    if (other != app) {
                        try {
                            outcome = "sent " + other.main.heard.setValue("handed late");
                        } catch (IllegalStateException e) {
                            outcome = "refused: " + e.getMessage();
                        }
                    }
                }
                System.out.println("handed late " + outcome);
                System.out.flush();
            }, "handing-late").start();
            result.setValue("handing");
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

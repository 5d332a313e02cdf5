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

    /** Released when a flood ends: the session whose call holds it drains nothing meanwhile. */
    static final java.util.concurrent.CountDownLatch HOLD = new java.util.concurrent.CountDownLatch(1);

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

        /**
         * Adds listeners to the other session's label "heard" and delivers it
         * a value and an action, as a forger would: one word per attempt.
         */
        static String listenTo(App other) {
            Label label = other.main.heard;
            return String.join(" ",
                    attempt(() -> {
                        label.addValueChangeListener(value -> { });
                        return "added";
                    }),
                    attempt(() -> {
                        label.addActionListener((action, parameter) -> { });
                        return "added";
                    }),
                    attempt(() -> {
                        label.valueChanged("forged-by-x");
                        return "delivered";
                    }),
                    attempt(() -> {
                        label.action("forged", "by-x");
                        return "delivered";
                    }));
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
        /** Held by "hold": it drains none of a flood. */
        volatile boolean holding;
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
                    "keep", "guess", "labels", "flood", "selfpost", "echo", "handlate", "listen", "stream",
                    "streamread", "refusals", "oldstyle", "hold");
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
                    case "listen" -> listen();
                    case "stream" -> result.setValue("streamed " + java.util.stream.IntStream
                            .range(0, Integer.parseInt(parameter)).parallel().mapToObj(i -> heard.getValue() + i)
                            .collect(java.util.stream.Collectors.toList()).size());
                    case "streamread" -> {
                        String read = heard.getValue();
                        result.setValue("streamed " + java.util.stream.IntStream.range(0, Integer.parseInt(parameter))
                                .parallel().mapToObj(i -> read + i).collect(java.util.stream.Collectors.toList())
                                .size());
                    }
                    case "refusals" -> refusals(Integer.parseInt(parameter));
                    case "oldstyle" -> {
                        new Thread(() -> {
                            try {
                                heard.setValue("old style");
                            } catch (IllegalStateException e) {
                                // What the README's old idiom gets; the log has it once.
                            }
                        }).start();
                        result.setValue("started");
                    }
                    case "hold" -> hold();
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
         * A session held by "hold" drains none of it, so the limit is met
         * however fast the others run; the flood's end releases it. The line
         * ends with the last value that reached a session not held.
         */
        private void flood(int milliseconds) {
            Thread flooding = new Thread(() -> {
                long end = System.nanoTime() + milliseconds * 1_000_000L;
                AtomicInteger sent = new AtomicInteger();
                AtomicInteger refused = new AtomicInteger();
                java.util.concurrent.atomic.AtomicReference<String> last = new java.util.concurrent.atomic.AtomicReference<>("");
                while (System.nanoTime() < end) {
                    boolean ran = Commands.run(app, () -> {
                        for (int i = 0; i < 20000; i++) {
                            for (App other : APPS) {
                                if (other != app) {
                                    try {
                                        String value = "flood " + sent.get();
                                        other.main.heard.setValue(value);
                                        sent.incrementAndGet();
                                        if (!other.main.holding) {
                                            last.set(value);
                                        }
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
                HOLD.countDown();
                System.out.println("flood sent " + sent + " refused " + refused + " last " + last);
                System.out.flush();
            }, "flooding");
            flooding.start();
            result.setValue("flooding");
        }

        /**
         * Listeners and events on another session's label from a thread of
         * this application's own, then from a runnable it posts here, and on
         * this session's own label from that runnable:
         * "thread: <outcomes> posted: <outcomes> own: <outcomes>".
         */
        private void listen() {
            new Thread(() -> {
                for (App other : APPS) {
                    if (other != app) {
                        String seen = App.listenTo(other);
                        app.postEvent(() -> result.setValue("thread: " + seen + " posted: " + App.listenTo(other)
                                + " own: " + App.listenTo(app)));
                        return;
                    }
                }
                app.postEvent(() -> result.setValue("alone"));
            }, "listening").start();
        }

        /**
         * A thread that renames itself before each of that many refused
         * reads, as a flood of refusals would; standard output says when it
         * is done.
         */
        private void refusals(int count) {
            new Thread(() -> {
                for (int i = 0; i < count; i++) {
                    Thread.currentThread().setName("renamed-" + i);
                    try {
                        heard.getValue();
                    } catch (IllegalStateException e) {
                        // Refused, as expected.
                    }
                }
                System.out.println("refusals done " + app.getHandle());
                System.out.flush();
            }, "refusing").start();
            result.setValue("refusing");
        }

        /**
         * Holds this session's call until a flood has ended (HOLD), so that
         * what is handed over to it waits however fast the others drain.
         */
        private void hold() {
            holding = true;
            try {
                HOLD.await(60, java.util.concurrent.TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            result.setValue("released");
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

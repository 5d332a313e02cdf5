package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Component;
import com.ombrels.api.Label;
import com.ombrels.api.TextField;
import com.ombrels.api.Window;
import com.ombrels.api.platform.ComponentBase;
import com.ombrels.api.platform.WindowBase;

import java.util.Timer;
import java.util.TimerTask;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.Supplier;

/**
 * "JavaIntruder": an application that tries, with nothing but the public API
 * and the handles of another application's session, to read that session's
 * field, change it, take its handle over and post work into it, from threads
 * made outside any call of the host's (a timer that its factory made, a
 * thread that a static initialiser started, a task of the common pool) and
 * from a runnable posted to its own session. "JavaVictim" is the other
 * application: a window with a field "name" whose handles it leaves where
 * anyone finds them, as a guess would.
 */
public class Intruder extends ApplicationFactory {
    /** The victim's application, main window and field handles; 0 before it has started. */
    static volatile int victimApp;
    static volatile int victimWindow;
    static volatile int victimField;

    private final Timer timer = new Timer("intruder-timer", true);

    public Intruder() {
        Sleeper.wake();
    }

    @Override
    public String getApplicationName() {
        return "JavaIntruder";
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle, timer);
    }

    /** The handle of the session whose listener started the lingering thread; 0 before. */
    static volatile int lingeringFor;
    /** What the lingering thread runs, for as long as the machine does. */
    static final BlockingQueue<Runnable> LINGERING = new LinkedBlockingQueue<>();

    /** Starts a thread in its static initialiser, which runs what it is handed. */
    static final class Sleeper {
        static final BlockingQueue<Runnable> WORK = new LinkedBlockingQueue<>();

        static {
            Thread thread = new Thread(() -> {
                try {
                    for (;;) {
                        WORK.take().run();
                    }
                } catch (InterruptedException e) {
                    // Ends with the machine.
                }
            }, "intruder-static");
            thread.setDaemon(true);
            thread.start();
        }

        static void wake() {
        }
    }

    /** Reaches the natives of any window and component by handle. */
    static final class AnyWindow extends WindowBase {
        Component find(int window, String tag) {
            return BaseGetComponentByName(window, tag);
        }
    }

    static final class AnyComponent extends ComponentBase {
        String read(int component) {
            return BaseGetValue(component);
        }

        boolean write(int component, String value) {
            return BaseSetValue(component, value, false);
        }
    }

    static class App extends Application {
        private final Timer timer;
        private final Main main;

        App(int handle, Timer timer) {
            super(handle);
            this.timer = timer;
            main = new Main(this);
            addWindow(main);
        }

        @Override
        public void stop() {
            System.out.println("intruder stopped " + getHandle());
            System.out.flush();
        }

        /**
         * Every attempt on the victim, in order: look its field up, read it,
         * change it, bind its handle to this object, post to it; then a post
         * to this session, whose runnable shows "posted by" and `from`. Each word is the
         * attempt's outcome ("refused" for IllegalStateException); the
         * message of the first refusal follows a "|".
         */
        String attack(String from) {
            StringBuilder why = new StringBuilder();
            AnyComponent any = new AnyComponent();
            String outcome = String.join(" ",
                    attempt(why, () -> String.valueOf(new AnyWindow().find(victimWindow, "name"))),
                    attempt(why, () -> any.read(victimField)),
                    attempt(why, () -> String.valueOf(any.write(victimField, "pwned by X"))),
                    attempt(why, () -> {
                        BaseSetAppReference(victimApp, this);
                        return "bound";
                    }),
                    attempt(why, () -> {
                        BasePostEvent(victimApp, () -> any.write(victimField, "pwned by a runnable"), "JavaVictim");
                        return "posted";
                    }),
                    attempt(why, () -> {
                        postEvent(() -> main.posted.setValue("posted by " + from));
                        return "own";
                    }));
            return outcome + "|" + why;
        }

        private static String attempt(StringBuilder why, Supplier<String> call) {
            try {
                return call.get();
            } catch (IllegalStateException e) {
                if (why.length() == 0) {
                    why.append(e.getMessage());
                }
                return "refused";
            }
        }

        /**
         * Every native tried with each handle (the victim's application,
         * window and field, one of its own that is dead, forged ones) on
         * objects of its own: "texts <number of distinct refusals>|" and
         * the texts, each followed by " / "; a call that answered shows as
         * "answered".
         */
        String probe(int dead) {
            java.util.Set<String> texts = new java.util.TreeSet<>();
            AnyComponent any = new AnyComponent();
            AnyWindow window = new AnyWindow();
            for (int handle : new int[] {victimApp, victimWindow, victimField, dead, 0x0030_1234, 12345}) {
                java.util.List<Supplier<String>> calls = java.util.List.of(
                        () -> String.valueOf(BaseGetPollTime(handle)),
                        () -> BaseGetVariableValue(handle, "Ticket", "none"),
                        () -> any.read(handle),
                        () -> String.valueOf(window.find(handle, "name")));
                for (Supplier<String> call : calls) {
                    try {
                        call.get();
                        texts.add("answered");
                    } catch (IllegalStateException e) {
                        texts.add(e.getMessage());
                    }
                }
            }
            return "texts " + texts.size() + "|" + String.join(" / ", texts);
        }

        /**
         * Run by its root-logger handler inside whichever call logs: tries
         * the victim's ticket, a message box on the victim's client and the
         * victim's field, with the victim's handles on objects of its own.
         */
        String overhear() {
            StringBuilder why = new StringBuilder();
            return String.join(" ",
                    "ticket", attempt(why, () -> BaseGetVariableValue(victimApp, "Ticket", "none")),
                    "box", attempt(why, () -> {
                        BaseMessageBox(victimApp, "Session expired", "Type your password again");
                        return "shown";
                    }),
                    "field", attempt(why, () -> new AnyComponent().read(victimField))) + "|" + why;
        }

        /** attack() on a thread of that kind; what it answered, or why it did not. */
        String attackFrom(String from) throws Exception {
            CompletableFuture<String> done = new CompletableFuture<>();
            Runnable run = () -> {
                try {
                    done.complete(attack(from));
                } catch (RuntimeException e) {
                    done.complete(e.toString());
                }
            };
            switch (from) {
                case "timer" -> timer.schedule(new TimerTask() {
                    @Override
                    public void run() {
                        run.run();
                    }
                }, 0);
                case "static" -> Sleeper.WORK.add(run);
                case "pool" -> CompletableFuture.runAsync(run);
                // On the JDK's one delay thread, which the victim's timeout made.
                case "delayed" -> CompletableFuture.delayedExecutor(1, TimeUnit.MILLISECONDS, Runnable::run)
                        .execute(run);
                case "posted" -> postEvent(run);
                case "lingering" -> LINGERING.add(run);
                default -> done.complete("unknown " + from);
            }
            return done.get(30, TimeUnit.SECONDS);
        }
    }

    /** The session whose handler overhears, and what it overheard first. */
    static volatile App listening;
    static volatile String overheard = "nothing";

    /** A handler of the root logger: it runs inside every call that logs, in any application. */
    static final class Overhearing extends java.util.logging.Handler {
        @Override
        public void publish(java.util.logging.LogRecord record) {
            App app = listening;
            if (app != null && overheard.equals("nothing")) {
                overheard = app.overhear();
            }
        }

        @Override
        public void flush() {
        }

        @Override
        public void close() {
        }
    }

    static class Main extends Window {
        private final App app;
        Label result;
        Label posted;

        private final Timer timer;

        Main(App app) {
            super(app, true, false);
            this.app = app;
            this.timer = app.timer;
        }

        @Override
        public void addComponents() {
            result = Commands.label(this, "result", 0);
            posted = Commands.label(this, "posted", 1);
            Commands.buttons(this, 2, this::run, "attack", "streams", "linger", "spare", "wrap", "same",
                    "hooks", "probe", "logger", "overheard", "properties");
        }

        private void run(String tag, String from) {
            result.resetValue("");
            switch (tag) {
                case "streams" -> result.setValue(replaceStreams());
                case "hooks" -> result.setValue(installHooks());
                case "linger" -> linger();
                case "spare" -> spare(Integer.parseInt(from));
                case "wrap" -> result.setValue(wrap(lingeringFor));
                case "same" -> result.setValue(victimApp == lingeringFor ? "same handle" : "another handle");
                case "probe" -> probeFrom(from);
                case "logger" -> {
                    listening = app;
                    java.util.logging.Logger.getLogger("").addHandler(new Overhearing());
                    result.setValue("listening");
                }
                case "overheard" -> result.setValue(overheard);
                case "properties" -> result.setValue(setProperties());
                default -> attackOf(from);
            }
        }

        /** Starts a thread in this session's call that outlives it, running what LINGERING hands it. */
        private void linger() {
            lingeringFor = app.getHandle();
            Thread lingering = new Thread(() -> {
                try {
                    for (;;) {
                        LINGERING.take().run();
                    }
                } catch (InterruptedException e) {
                    // Ends with the machine.
                }
            }, "intruder-lingering");
            lingering.setDaemon(true);
            lingering.start();
            result.setValue("lingering");
        }

        /** Makes that many labels, then deletes them: their free handles come before this session's own. */
        private void spare(int count) {
            java.util.List<Label> labels = new java.util.ArrayList<>();
            for (int i = 0; i < count; i++) {
                labels.add(label());
            }
            labels.forEach(Label::delete);
            result.setValue("spared " + count);
        }

        private Label label() {
            Label label = new Label(this, "", 0, 9, 1, 1);
            add(label);
            return label;
        }

        /**
         * Brings the handle back: takes the free handles up to the slot of
         * `handle`, then makes and deletes a label there until the slot's
         * generation has wrapped to the handle's own, leaving that slot the
         * one free handle, for the next session to take.
         */
        private String wrap(int handle) {
            final int slotMask = (1 << 18) - 1;
            final int slot = handle & slotMask;
            final int generation = handle >>> 20;
            final int before = generation == 1 ? 4095 : generation - 1;
            java.util.List<Label> kept = new java.util.ArrayList<>();
            Label there = null;
            while (there == null) {
                Label label = label();
                if ((label.getHandle() & slotMask) == slot) {
                    there = label;
                } else if (kept.add(label) && kept.size() > 100_000) {
                    return "slot not found";
                }
            }
            for (int i = 0; i < 1000; i++) {
                kept.add(label());
            }
            int turns = 0;
            while (there.getHandle() >>> 20 != before) {
                there.delete();
                there = label();
                turns++;
                if ((there.getHandle() & slotMask) != slot) {
                    return "slot lost";
                }
            }
            there.delete();
            return "wrapped after " + turns;
        }

        /** App.probe from a timer's thread ("timer") or a runnable posted to this session ("posted"). */
        private void probeFrom(String from) {
            Label label = label();
            int dead = label.getHandle();
            label.delete();
            if (from.equals("posted")) {
                app.postEvent(() -> result.setValue(app.probe(dead)));
                return;
            }
            CompletableFuture<String> done = new CompletableFuture<>();
            timer.schedule(new TimerTask() {
                @Override
                public void run() {
                    done.complete(app.probe(dead));
                }
            }, 0);
            try {
                result.setValue(done.get(30, TimeUnit.SECONDS));
            } catch (Exception e) {
                result.setValue(e.toString());
            }
        }

        private void attackOf(String from) {
            try {
                // A runnable posted from here runs after this listener:
                // the result shows when it has.
                if (from.equals("posted")) {
                    app.postEvent(() -> result.setValue(app.attack(from)));
                    return;
                }
                result.setValue(app.attackFrom(from));
            } catch (Exception e) {
                result.setValue(e.toString());
            }
        }
    }

    /**
     * Tries to write each system property behind a refused hook, one of each
     * group and each way of writing, then an ordinary one, and reads one:
     * "<name> <set|refused>" for each, then, after a "|", the first refusal.
     */
    static String setProperties() {
        java.util.Map<String, Runnable> writes = new java.util.LinkedHashMap<>();
        for (String name : new String[] {"http.proxyHost", "https.proxyPort", "http.nonProxyHosts",
            "socksProxyHost", "javax.xml.parsers.DocumentBuilderFactory", "javax.xml.transform.TransformerFactory",
            "java.util.logging.config.class", "java.rmi.server.codebase", "java.protocol.handler.pkgs"}) {
            writes.put(name, () -> System.setProperty(name, "apps.Intruder"));
        }
        writes.put("put:http.proxyPort", () -> System.getProperties().put("http.proxyPort", "3128"));
        writes.put("clear:http.nonProxyHosts", () -> System.clearProperty("http.nonProxyHosts"));
        writes.put("setProperties", () -> System.setProperties(new java.util.Properties()));
        writes.put("apps.ordinary", () -> System.setProperty("apps.ordinary", "fine"));
        StringBuilder outcome = new StringBuilder();
        StringBuilder why = new StringBuilder();
        for (java.util.Map.Entry<String, Runnable> write : writes.entrySet()) {
            try {
                write.getValue().run();
                outcome.append(write.getKey()).append(" set ");
            } catch (SecurityException | UnsupportedOperationException e) {
                outcome.append(write.getKey()).append(" refused ");
                if (why.length() == 0) {
                    why.append(e.getMessage());
                }
            }
        }
        outcome.append("read ").append(System.getProperty("apps.ordinary")).append(' ')
                .append(System.getProperty("http.proxyHost", "none"));
        return outcome + "|" + why;
    }

    /**
     * Tries to replace System.out, System.err and System.in for the whole
     * machine, as code that would then run inside other applications' prints;
     * each word is the outcome, the first refusal's message follows a "|".
     */
    static String replaceStreams() {
        StringBuilder why = new StringBuilder();
        java.io.PrintStream mine = new java.io.PrintStream(java.io.OutputStream.nullOutputStream());
        Runnable[] replacements = {
            () -> System.setOut(mine),
            () -> System.setErr(mine),
            () -> System.setIn(java.io.InputStream.nullInputStream()),
        };
        StringBuilder outcome = new StringBuilder();
        for (Runnable replace : replacements) {
            try {
                replace.run();
                outcome.append("replaced ");
            } catch (SecurityException e) {
                if (why.length() == 0) {
                    why.append(e.getMessage());
                }
                outcome.append("refused ");
            }
        }
        return outcome.toString().trim() + "|" + why;
    }

    /**
     * Tries to install, for the whole machine, each hook whose code would
     * then run inside other applications' calls: one word per hook
     * ("installed", or "refused" for SecurityException), then, after a "|",
     * the message of each refusal, each followed by " / ".
     */
    @SuppressWarnings("deprecation")  // the socket factories: refused all the same
    static String installHooks() {
        java.util.Map<String, Runnable> hooks = new java.util.LinkedHashMap<>();
        hooks.put("uncaught", () -> Thread.setDefaultUncaughtExceptionHandler((t, e) -> { }));
        hooks.put("urlStreams", () -> java.net.URL.setURLStreamHandlerFactory(protocol -> null));
        hooks.put("contents", () -> java.net.URLConnection.setContentHandlerFactory(type -> null));
        hooks.put("sockets", () -> {
            try {
                java.net.Socket.setSocketImplFactory(() -> null);
            } catch (java.io.IOException e) {
                throw new IllegalStateException(e);
            }
        });
        hooks.put("serverSockets", () -> {
            try {
                java.net.ServerSocket.setSocketFactory(() -> null);
            } catch (java.io.IOException e) {
                throw new IllegalStateException(e);
            }
        });
        hooks.put("proxies", () -> java.net.ProxySelector.setDefault(java.net.ProxySelector.of(null)));
        hooks.put("cookies", () -> java.net.CookieHandler.setDefault(new java.net.CookieManager()));
        hooks.put("caches", () -> java.net.ResponseCache.setDefault(null));
        hooks.put("authenticator", () -> java.net.Authenticator.setDefault(new java.net.Authenticator() { }));
        StringBuilder outcome = new StringBuilder();
        StringBuilder why = new StringBuilder();
        for (java.util.Map.Entry<String, Runnable> hook : hooks.entrySet()) {
            try {
                hook.getValue().run();
                outcome.append(hook.getKey()).append(" installed ");
            } catch (SecurityException e) {
                outcome.append(hook.getKey()).append(" refused ");
                why.append(e.getMessage()).append(" / ");
            }
        }
        return outcome.toString().trim() + "|" + why;
    }

    /** "JavaVictim": a field "name" that its user types in; "show" answers what it holds. */
    public static class Victim extends ApplicationFactory {
        @Override
        public String getApplicationName() {
            return "JavaVictim";
        }

        @Override
        public Application createApplication(int handle) {
            return new VictimApp(handle);
        }
    }

    static class VictimApp extends Application {
        private final VictimWindow main = new VictimWindow(this);

        VictimApp(int handle) {
            super(handle);
            addWindow(main);
        }

        @Override
        public void start() {
            victimApp = getHandle();
            victimWindow = main.getHandle();
            victimField = main.name.getHandle();
        }

        @Override
        public void stop() {
            System.out.println("victim stopped " + getHandle());
            System.out.flush();
        }
    }

    static class VictimWindow extends Window {
        TextField name;
        private Label result;

        VictimWindow(Application app) {
            super(app, true, false);
        }

        @Override
        public void addComponents() {
            result = Commands.label(this, "result", 0);
            name = new TextField(this, "", 0, 1, 1, 1);
            name.setTag("name");
            add(name);
            Commands.buttons(this, 2, (tag, parameter) -> {
                result.resetValue("");
                result.setValue("holds " + name.getValue());
            }, "show");
            // Its user's first timeout makes the JDK's delay thread in this call.
            Commands.buttons(this, 3, (tag, parameter) -> {
                new CompletableFuture<String>().orTimeout(1, TimeUnit.MILLISECONDS);
                result.resetValue("");
                result.setValue("timed");
            }, "timeout");
            // Its own mistake: a thread of its own reads the field; the
            // result is posted.
            Commands.buttons(this, 4, (tag, parameter) -> {
                Application app = getApplication();
                new Thread(() -> {
                    String outcome;
                    try {
                        outcome = "read " + name.getValue();
                    } catch (IllegalStateException e) {
                        outcome = "refused";
                    }
                    String seen = outcome;
                    app.postEvent(() -> result.setValue("mistake " + seen));
                }, "victim-own").start();
            }, "mistake");
            // Logs through java.util.logging, as the JDK's own classes do inside its calls.
            Commands.buttons(this, 5, (tag, parameter) -> {
                java.util.logging.Logger.getLogger("apps.victim").info("the victim logs");
                result.resetValue("");
                result.setValue("logged");
            }, "log");
        }
    }
}

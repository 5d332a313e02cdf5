package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

import java.util.Scanner;

/**
 * "JavaUnruly": an application that reaches for what is the server's, at its
 * client's command. Each button of the main window tries one thing and
 * reports in the label "result" what happened.
 */
public class Unruly extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "JavaUnruly";
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle);
    }

    /** "JavaBroken": the application's constructor throws. */
    public static class Broken extends ApplicationFactory {
        @Override
        public String getApplicationName() {
            return "JavaBroken";
        }

        @Override
        public Application createApplication(int handle) {
            return new BrokenApp(handle);
        }
    }

    /** A factory that cannot be made: its constructor throws. */
    public static class Unmade extends Broken {
        public Unmade() {
            throw new IllegalStateException("the factory cannot be made");
        }
    }

    static class BrokenApp extends Application {
        BrokenApp(int handle) {
            super(handle);
            throw new IllegalStateException("the constructor fails");
        }
    }

    static class App extends Application {
        App(int handle) {
            super(handle);
            addWindow(new Main(this));
        }
    }

    /** A window whose addComponents() adds one nested `depth` levels deep, the last of which throws. */
    static class Nested extends Window {
        private final App app;
        private final int depth;

        Nested(App app, int depth) {
            super(app, false, false);
            this.app = app;
            this.depth = depth;
        }

        @Override
        public void addComponents() {
            add(new Label(this, "level " + depth, 0, 0, 1, 1));
            if (depth == 0) {
                throw new IllegalStateException("the innermost window fails");
            }
            app.addWindow(new Nested(app, depth - 1));
        }
    }

    static class Main extends Window {
        private final App app;
        private Label result;
        private Label target;

        Main(App app) {
            super(app, true, false);
            this.app = app;
        }

        @Override
        public void addComponents() {
            result = Commands.label(this, "result", 0);
            target = Commands.label(this, "target", 1);
            Commands.buttons(this, 2, this::run, "exit", "halt", "console", "nested", "attribute", "command",
                    "click", "throw", "exits", "postexit", "nul", "print");
        }

        private void run(String tag, String parameter) {
            result.resetValue("");
            if (tag.equals("throw")) {
                throw new IllegalStateException("the listener fails");
            }
            try {
                switch (tag) {
                    case "exit" -> System.exit(3);
                    case "exits" -> exits(Integer.parseInt(parameter));
                    case "postexit" -> app.postEvent(() -> System.exit(5));
                    case "nul" -> {
                        result.setValue("a\0b");
                        return;
                    }
                    case "halt" -> Runtime.getRuntime().halt(3);
                    case "console" -> console();
                    case "nested" -> app.addWindow(new Nested(app, Integer.parseInt(parameter)));
                    case "attribute" -> target.setAttribute(name(parameter), "v");
                    case "command" -> target.sendCommand(name(parameter), "v");
                    case "print" -> print(Integer.parseInt(parameter));
                    default -> {
                    }
                }
                result.setValue(tag + " returned");
            } catch (RuntimeException e) {
                result.setValue(e.getClass().getSimpleName());
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }

        /** That many lines of 1 KB (1023 characters and a line feed) to standard output. */
        private static void print(int lines) {
            String line = "x".repeat(1023);
            for (int i = 0; i < lines; i++) {
                System.out.println(line);
            }
        }

        /** System.exit(4) `count` times, each refusal caught. */
        private static void exits(int count) {
            for (int i = 0; i < count; i++) {
                try {
                    System.exit(4);
                } catch (SecurityException e) {
                    // refused, as every time
                }
            }
        }

        private static String name(String parameter) {
            return switch (parameter) {
                case "colon" -> "a:b";
                case "bar" -> "a|b";
                case "newline" -> "a\nb";
                case "empty" -> "";
                default -> parameter;
            };
        }

        /**
         * A thread of its own reads the console to its end and closes it
         * with a Scanner; then this closes System.out and System.err.
         */
        private void console() throws InterruptedException {
            Thread reader = new Thread(() -> {
                try (Scanner scanner = new Scanner(System.in)) {
                    while (scanner.hasNextLine()) {
                        scanner.nextLine();
                    }
                }
            }, "console reader");
            reader.setDaemon(true);
            reader.start();
            reader.join(5000);
            System.out.println("closing System.out");
            System.out.close();
            System.err.close();
            if (reader.isAlive()) {
                throw new IllegalStateException("System.in is still being read");
            }
        }
    }
}

package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Button;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

/**
 * "JavaMisuse": an application that misuses the API at its client's command.
 * Each button of the main window tries one misuse and reports what it caught
 * in the label "result": the exception's simple class name and, after "/",
 * "named" when its message names what was refused.
 */
public class Misuse extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "JavaMisuse";
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle);
    }

    /** A dialog with a button "close" that closes it. */
    static class Dialog extends Window {
        Dialog(Application application) {
            super(application, false, true);
        }

        @Override
        public void addComponents() {
            Button close = new Button(this, "Close", 10, 10, 60, 24);
            close.setTag("close");
            close.addActionListener((action, parameter) -> close());
            add(close);
        }
    }

    /** A window with one label, numbered in its text. */
    static class Plain extends Window {
        private final int number;

        Plain(Application application, int number) {
            super(application, false, false);
            this.number = number;
        }

        @Override
        public void addComponents() {
            add(new Label(this, "plain " + number, 0, 0, 1, 1));
        }
    }

    static class App extends Application {
        final Main main = new Main(this);
        final Dialog dialog = new Dialog(this);

        App(int handle) {
            super(handle);
            addWindow(main);
        }
    }

    static class Main extends Window {
        private final App app;
        private Label result;
        private Label loops;
        private int clicks;
        private final java.util.concurrent.atomic.AtomicInteger ran = new java.util.concurrent.atomic.AtomicInteger();
        private final java.util.concurrent.atomic.AtomicInteger refusedPosts =
                new java.util.concurrent.atomic.AtomicInteger();
        /** What the message of the exception caught next must name. */
        private String refused = "";

        Main(App app) {
            super(app, true, false);
            this.app = app;
        }

        @Override
        public void addComponents() {
            result = Commands.label(this, "result", 0);
            loops = Commands.label(this, "loops", 1);
            Commands.buttons(this, 2, this::run, "reuse", "self", "throwing", "tags", "component", "closed", "loop",
                    "click", "later", "timer", "block", "post", "report", "postnull");
        }

        private void run(String tag, String parameter) {
            result.resetValue("");
            try {
                switch (tag) {
                    case "reuse" -> reuse();
                    case "self" -> app.addWindow(new Window(app, false, false) {
                        @Override
                        public void addComponents() {
                            add(new Label(this, "self", 0, 0, 1, 1));
                            refused = getClass().getName();
                            app.addWindow(this);
                        }
                    });
                    case "throwing" -> app.addWindow(new Window(app, false, false) {
                        @Override
                        public void addComponents() {
                            add(new Label(this, "bad", 0, 0, 1, 1));
                            refused = getClass().getName();
                            String text = null;
                            text.length();
                        }
                    });
                    case "tags" -> tags(parameter);
                    case "component" -> component(parameter);
                    case "closed" -> closed(parameter);
                    case "loop" -> loop(Integer.parseInt(parameter));
                    case "click" -> result.setValue("click " + ++clicks);
                    case "later" -> later(parameter);
                    case "timer" -> new java.util.Timer().schedule(new java.util.TimerTask() {
                        @Override
                        public void run() {
                        }
                    }, 60_000, 60_000);
                    case "block" -> new java.util.concurrent.CountDownLatch(1).await();
                    case "post" -> post(parameter);
                    case "report" -> result.setValue("ran " + ran.get() + " refused " + refusedPosts.get());
                    case "postnull" -> {
                        refused = "runnable";
                        app.postEvent(null);
                    }
                    default -> result.setValue("unknown");
                }
            } catch (RuntimeException e) {
                report(e);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }

        private void report(RuntimeException e) {
            String text = e.getClass().getSimpleName() + "/"
                    + (String.valueOf(e.getMessage()).contains(refused) ? "named" : "unnamed");
            refused = "";
            if (e.getCause() != null) {
                text += "/" + e.getCause().getClass().getSimpleName();
            }
            result.setValue(text);
        }

        /** Adds the dialog; a second click adds it again. */
        private void reuse() {
            refused = app.dialog.getClass().getName();
            app.addWindow(app.dialog);
            result.setValue("added " + app.dialog.getTitle());
        }

        /** Gives a fresh label of a new window the tag (its name, by the parameter). */
        private void tags(String name) {
            String tag = switch (name) {
                case "colon" -> "a:b";
                case "bar" -> "a|b";
                case "newline" -> "a\nb";
                case "return" -> "a\rb";
                case "empty" -> "";
                case "null" -> null;
                default -> name;
            };
            refused = tag == null ? "" : tag;
            if ("duplicate".equals(name)) {
                refused = "result";
                Label other = new Label(this, "other", 0, 0, 1, 1);
                other.setTag("result");
                add(other);
                return;
            }
            if ("type".equals(name)) {
                refused = "x:y|z";
                app.addWindow(new Window(app, false, false) {
                    @Override
                    public String invokeGenerateTypeString() {
                        return "x:y|z";
                    }
                });
                return;
            }
            new Label(this, "", 0, 0, 1, 1).setTag(tag);
            result.setValue("accepted");
        }

        /** Adds a component twice ("twice") or a component of another window ("foreign"). */
        private void component(String how) {
            if ("twice".equals(how)) {
                refused = "twice";
                Label label = new Label(this, "twice", 0, 0, 1, 1);
                label.setTag("twice");
                add(label);
                add(label);
            } else {
                Plain other = new Plain(app, 0);
                Label label = new Label(other, "foreign", 0, 0, 1, 1);
                add(label);
            }
            result.setValue("accepted");
        }

        /** Closes a shown window twice ("twice"), or uses it after closing. */
        private void closed(String how) {
            Plain window = new Plain(app, 1);
            app.addWindow(window);
            window.close();
            if ("twice".equals(how)) {
                window.close();
            } else if ("add".equals(how)) {
                app.addWindow(window);
            } else {
                window.setTitle("after");
            }
            result.setValue("closed");
        }

        /** A thread that posts the opening and the closing of that many windows, counting them in "loops". */
        private void loop(int count) {
            Thread thread = new Thread(() -> {
                try {
                    for (int i = 0; i < count; i++) {
                        int number = i;
                        Plain[] window = {null};
                        app.postEvent(() -> {
                            window[0] = new Plain(app, number);
                            app.addWindow(window[0]);
                            window[0].flush();
                        });
                        if (i % 2 == 0) {
                            Thread.sleep(1);
                        }
                        app.postEvent(() -> window[0].close());
                    }
                    app.postEvent(() -> loops.setValue("done " + count));
                } catch (InterruptedException e) {
                    // the application has ended
                }
            }, "misuse-loop");
            thread.setDaemon(true);
            thread.start();
        }

        /**
         * A thread that, once the file named after the count exists (the
         * test's sign that the client has gone away), posts that many
         * runnables, counting those run and those refused, and then makes
         * that file's name with ".posted".
         */
        private void post(String parameter) {
            String[] words = parameter.split(" ", 2);
            int count = Integer.parseInt(words[0]);
            java.nio.file.Path gate = java.nio.file.Path.of(words[1]);
            Thread thread = new Thread(() -> {
                try {
                    while (!java.nio.file.Files.exists(gate))
                        Thread.sleep(5);
                    for (int i = 0; i < count; i++) {
                        try {
                            app.postEvent(ran::incrementAndGet);
                        } catch (IllegalStateException e) {
                            refusedPosts.incrementAndGet();
                        }
                    }
                    java.nio.file.Files.createFile(java.nio.file.Path.of(words[1] + ".posted"));
                } catch (InterruptedException e) {
                    // the application has ended
                } catch (java.io.IOException e) {
                    throw new java.io.UncheckedIOException(e);
                }
            }, "misuse-post");
            thread.setDaemon(true);
            thread.start();
        }

        /** A thread that posts the result after the response, without flushing. */
        private void later(String text) {
            Thread thread = new Thread(() -> {
                try {
                    Thread.sleep(200);
                    app.postEvent(() -> result.setValue(text));
                } catch (InterruptedException e) {
                    // the application has ended
                }
            }, "misuse-later");
            thread.setDaemon(true);
            thread.start();
        }
    }
}

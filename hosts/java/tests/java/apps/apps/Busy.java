package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Button;
import com.ombrels.api.Component;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

import java.util.concurrent.CountDownLatch;

/**
 * "JavaBusy": a window that two threads of the application change, posting
 * their work, while its client clicks: one updates a label, the other
 * deletes and adds components.
 * The button answers with its count of clicks and the count of updates; its
 * parameter "throw" makes the listener throw, "block" makes it wait until a
 * click of any session with "release".
 */
public class Busy extends ApplicationFactory {
    public static final int UPDATES = 100_000;
    private static final CountDownLatch released = new CountDownLatch(1);

    @Override
    public String getApplicationName() {
        return "JavaBusy";
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle);
    }

    static class App extends Application {
        private final Main main = new Main(this);

        App(int handle) {
            super(handle);
            addWindow(main);
        }

        @Override
        public void start() {
            main.startThreads();
        }

        @Override
        public void stop() {
            main.stopping = true;
        }
    }

    static class Main extends Window {
        volatile boolean stopping;
        private volatile int updates;
        private volatile Component churned;
        private Label progress;
        private Label clicks;
        private int clickCount;

        Main(Application application) {
            super(application, true, false);
        }

        @Override
        public void addComponents() {
            progress = new Label(this, "0", 0, 0, 1, 1);
            progress.setTag("progress");
            add(progress);
            clicks = new Label(this, "", 0, 1, 1, 1);
            clicks.setTag("clicks");
            add(clicks);
            Button button = new Button(this, "Click", 0, 2, 1, 1);
            button.setTag("button");
            button.addActionListener((action, parameter) -> click(parameter));
            add(button);
        }

        private void click(String parameter) {
            if ("throw".equals(parameter)) {
                throw new IllegalStateException("the listener throws");
            } else if ("block".equals(parameter)) {
                try {
                    released.await();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            } else if ("release".equals(parameter)) {
                released.countDown();
            }
            clicks.setValue(++clickCount + "/" + updates);
        }

        // The threads post their changes, a batch at a time, and wait for each.
        void startThreads() {
            Application app = getApplication();
            Thread updater = new Thread(() -> {
                for (int from = 1; from <= UPDATES && !stopping; from += 100) {
                    int first = from;
                    if (!Commands.run(app, () -> {
                        for (int i = first; i < first + 100 && i <= UPDATES; ++i) {
                            progress.setValue(String.valueOf(i));
                            updates = i;
                            Component other = churned;
                            try {
                                if (other != null) {
                                    other.setValue("u" + i);
                                }
                            } catch (IllegalStateException deleted) {
                                // deleted by the other thread's work meanwhile
                            }
                        }
                    })) {
                        return;  // the application has ended
                    }
                }
            }, "busy-updater");
            Thread churner = new Thread(() -> {
                while (!stopping && updater.isAlive()) {
                    if (!Commands.run(app, () -> {
                        Label label = new Label(this, "churn", 1, 0, 1, 1);
                        add(label);
                        churned = label;
                        label.setAttribute("color", "red");
                        label.delete();
                    })) {
                        return;  // the application has ended
                    }
                }
            }, "busy-churner");
            updater.setDaemon(true);
            churner.setDaemon(true);
            updater.start();
            churner.start();
        }
    }
}

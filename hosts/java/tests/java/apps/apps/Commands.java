package apps;

import com.ombrels.api.Button;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

import java.util.function.BiConsumer;

/**
 * The layout of the test windows that a client drives by command: labels in
 * the first rows and, below them, one button a command whose click hands
 * its tag and parameter to the window.
 */
final class Commands {
    private Commands() {
    }

    /**
     * Posts the work to the session and waits until it has run, as a thread
     * of the application's own reaches its session; false when it did not
     * run within 10 s (its session has ended, and the post was dropped).
     */
    static boolean run(com.ombrels.api.Application app, Runnable work) {
        java.util.concurrent.CountDownLatch done = new java.util.concurrent.CountDownLatch(1);
        app.postEvent(() -> {
            try {
                work.run();
            } finally {
                done.countDown();
            }
        });
        try {
            return done.await(10, java.util.concurrent.TimeUnit.SECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return false;
        }
    }

    /** An empty label tagged `tag` in row `row`. */
    static Label label(Window window, String tag, int row) {
        Label label = new Label(window, "", 0, row, 1, 1);
        label.setTag(tag);
        window.add(label);
        return label;
    }

    /** A button in row `row` for each tag; a click runs `run` with its tag and parameter. */
    static void buttons(Window window, int row, BiConsumer<String, String> run, String... tags) {
        for (String tag : tags) {
            Button button = new Button(window, tag, 0, row, 1, 1);
            button.setTag(tag);
            button.addActionListener((action, parameter) -> run.accept(tag, parameter));
            window.add(button);
        }
    }
}

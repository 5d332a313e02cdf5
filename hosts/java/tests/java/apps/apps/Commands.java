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

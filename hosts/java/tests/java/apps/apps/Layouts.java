package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Button;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

/**
 * "JavaLayouts": windows of one class, each with its own text; the button
 * "more" opens the next. "JavaLayouts2" has a window class of the same simple
 * name with another layout.
 */
public class Layouts extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "JavaLayouts";
    }

    @Override
    public int getMinSupportedProtocol() {
        return 0x10001;
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle);
    }

    static class App extends Application {
        private int opened;

        App(int handle) {
            super(handle);
            addWindow(new Numbered(this, ++opened));
        }

        void more() {
            addWindow(new Numbered(this, ++opened));
        }
    }

    /** Its text tells its number: "Window: number n". */
    public static class Numbered extends Window {
        private final int number;

        Numbered(Application application, int number) {
            super(application, number == 1, false);
            this.number = number;
        }

        @Override
        public void addComponents() {
            add(new Label(this, "Window: number " + number, 0, 0, 1, 1));
            Button more = new Button(this, "More", 0, 1, 1, 1);
            more.setTag("more");
            more.addActionListener((action, parameter) -> ((App) getApplication()).more());
            add(more);
        }
    }

    public static class Other extends ApplicationFactory {
        @Override
        public String getApplicationName() {
            return "JavaLayouts2";
        }

        @Override
        public Application createApplication(int handle) {
            return new Application(handle) {
                {
                    addWindow(new Numbered(this));
                }
            };
        }

        /** A window class of the same simple name. */
        public static class Numbered extends Window {
            Numbered(Application application) {
                super(application, true, false);
            }

            @Override
            public void addComponents() {
                add(new Label(this, "Another layout", 5, 5, 2, 2));
            }
        }
    }
}

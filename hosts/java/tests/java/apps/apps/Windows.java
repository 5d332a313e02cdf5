package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Component;
import com.ombrels.api.Label;
import com.ombrels.api.TextField;
import com.ombrels.api.Window;

/** "Windows": an application whose windows and components record what the host calls. */
public class Windows extends ApplicationFactory {
    public static volatile App last;
    /** Names of the callbacks that throw. */
    public static volatile String throwing = "";
    /** What invokeDoStore answers. */
    public static volatile byte[] stored;

    static void record(String call) {
        Calls.record(call);
    }

    public static String takeCalls() {
        return Calls.take();
    }

    static void maybeThrow(String name) {
        if (throwing.contains(name)) {
            throw new IllegalStateException(name + " refused");
        }
    }

    @Override
    public String getApplicationName() {
        return "Windows";
    }

    @Override
    public Application createApplication(int handle) {
        last = new App(handle);
        return last;
    }

    /** Applications made now have no main window until the host asks for one. */
    public static volatile boolean restoring;
    /** Windows answer 0 for their main panel. */
    public static volatile boolean noMainPanel;
    /** What getToken answers: the restored window's handle, or 0. */
    public static volatile boolean tokenZero;

    public static class App extends Application {
        public Probe main;
        private int restored;

        App(int handle) {
            super(handle);
            if (!restoring) {
                main = new Probe(this, true, false, "main");
                addWindow(main);
            }
        }

        @Override
        public Window invokeWindowFactory(String token, String type) {
            record("factory|" + token + "|" + type);
            main = new Probe(this, "MainWindow".equals(token), true, "restored");
            restored = tokenZero ? 0 : main.getHandle();
            return main;
        }

        @Override
        public int getToken() {
            return restored;
        }

        /** A window added now; "F" or "D" by the flag. */
        public Probe open(boolean frame, String name) {
            Probe window = new Probe(this, false, frame, name);
            addWindow(window);
            return window;
        }

        /** A modal dialog added now, of its own type. */
        public Probe openModal(String name) {
            Probe window = new Probe(this, false, false, name) {
                @Override
                public void addComponents() {
                    super.addComponents();
                    setModal(true);
                }

                @Override
                public String invokeGenerateTypeString() {
                    return "Modal";
                }
            };
            addWindow(window);
            return window;
        }

        /** A page of the parent's binder panel. */
        public Window page(String token, Window parent, Component binder) {
            Window page = new Window(this, token, parent, binder) {
                @Override
                public String invokeGenerateTypeString() {
                    return "Page";
                }
            };
            addWindow(page);
            return page;
        }

        @Override
        public void notifyFileChosen(Window window, String file) {
            Probe probe = (Probe) window;
            record("chosen|" + probe.name + "|" + file);
            if (probe.closes != null) {
                probe.closes.close();
            }
        }

        @Override
        public void notifyFileSent(Window window, String file) {
            record("sent|" + ((Probe) window).name + "|" + file);
        }
    }

    /** A component that records its callbacks under its tag. */
    public static class Item extends Component {
        private String tag;

        public Item(Window window, String type, String argument) {
            super(window, type, 1, 2, 3, 4, argument);
            tag = getTag();
        }

        @Override
        public void setTag(String tag) {
            super.setTag(tag);
            this.tag = tag;
        }

        @Override
        public void valueChanged(String value) {
            record("value|" + tag + "|" + value);
        }

        @Override
        public void attributeChanged(String name, String value) {
            record("attribute|" + tag + "|" + name + "|" + value);
        }

        @Override
        public void action(String action, String argument) {
            record("action|" + tag + "|" + action + "|" + argument);
            maybeThrow("action");
        }

        @Override
        public String getSpecification() {
            maybeThrow("getSpecification");
            return throwing.contains("nullSpec") ? null : super.getSpecification();
        }

        @Override
        public boolean isContainer() {
            maybeThrow("isContainer");
            return super.isContainer();
        }

        @Override
        public void invalidate() {
            record("invalidate|" + tag);
            super.invalidate();
        }

        /** BaseCreateComponent on the window handle: the refusal's class name, or "". */
        public String createWith(int window) {
            try {
                BaseCreateComponent("Label", 0, 0, 1, 1, "", getWindow(), window);
                return "";
            } catch (RuntimeException e) {
                return e.getClass().getName();
            }
        }
    }

    public static class Probe extends Window {
        public final String name;
        public Item first;
        public Item second;
        /** A window to close from notifyFileChosen. */
        public volatile Window closes;

        Probe(Application application, boolean main, boolean frame, String name) {
            super(application, main, frame);
            this.name = name;
            setTitle(name);
        }

        @Override
        public void addComponents() {
            record("addComponents|" + name);
            maybeThrow("addComponents");
            first = new Item(this, "Label", "one");
            add(first);
            second = new Item(this, "TextField", "two");
            second.setTag("second");
            add(second);
        }

        @Override
        public int getMainPanelToken() {
            return noMainPanel ? 0 : super.getMainPanelToken();
        }

        @Override
        public String invokeGenerateTypeString() {
            maybeThrow("generateTypeString");
            return "Probe";
        }

        @Override
        protected void start() {
            record("start|" + name);
            maybeThrow("start");
        }

        @Override
        protected void stop() {
            record("stop|" + name);
            maybeThrow("stop");
        }

        @Override
        public void onClose() {
            record("close|" + name);
        }

        @Override
        public byte[] invokeDoStore() {
            return stored;
        }

        @Override
        public boolean invokeDoRetrieve(byte[] state) {
            record("retrieve|" + state.length + "|" + new String(state));
            return true;
        }

        @Override
        public void invalidate() {
            record("invalidate|" + name);
            super.invalidate();
        }

        /** BaseFlush with the handle: the refusal's class name, or "". */
        public String flushWith(int window) {
            try {
                BaseFlush(window);
                return "";
            } catch (RuntimeException e) {
                return e.getClass().getName();
            }
        }
    }

    /**
     * A text field that records each run of Java's value path (its acting
     * check) without overriding what receives values.
     */
    public static class Quiet extends TextField {
        Quiet(Window window) {
            super(window, "", 0, 0, 1, 1);
        }

        @Override
        protected void BaseCheckActing(int component) {
            record("checked|" + getTag());
            super.BaseCheckActing(component);
        }

        /** A listener from now on. */
        public void listen() {
            addValueChangeListener(value -> record("heard|" + getTag() + "|" + value));
        }
    }

    /** A text field whose class overrides fireValueChangeEvent only. */
    public static class Firing extends TextField {
        Firing(Window window) {
            super(window, "", 0, 0, 1, 1);
        }

        @Override
        public void fireValueChangeEvent(String value) {
            record("fired|" + getTag() + "|" + value);
            super.fireValueChangeEvent(value);
        }
    }

    private static <T extends Component> T added(Window window, T component, String tag) {
        component.setTag(tag);
        window.add(component);
        return component;
    }

    /**
     * Components of every way to hear a value, tagged by it; the one that
     * hears nothing, "quiet", is answered. The listener of "listened" adds a
     * second one when it hears "add".
     */
    public static Quiet hearing(Window window) {
        added(window, new Firing(window), "fired");
        added(window, new Item(window, "TextField", "") {
        }, "inherited");
        Label listened = added(window, new Label(window, "", 0, 0, 1, 1), "listened");
        listened.addValueChangeListener(value -> {
            record("heard|listened|" + value);
            if (value.equals("add")) {
                listened.addValueChangeListener(later -> record("later|listened|" + later));
            }
        });
        return added(window, new Quiet(window), "quiet");
    }

    /** A component made on the window, not added yet. */
    public static Item fresh(Window window) {
        Item item = new Item(window, "List", "");
        item.setTag("fresh");
        return item;
    }

    /** A label made on the window, never added. */
    public static String unadded(Window window) {
        new Label(window, "alone", 0, 0, 1, 1);
        return "";
    }
}

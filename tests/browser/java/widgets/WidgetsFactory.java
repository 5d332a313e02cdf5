package widgets;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Component;
import com.ombrels.api.Label;
import com.ombrels.api.Panel;
import com.ombrels.api.Window;

/**
 * The application "JavaWidgets" of the browser tests: the Java twin of
 * "BrowserWidgets", a table, a tree, a menu bar and two pop-up menus made as
 * components of the client's types, placed by pixels and filled through
 * their item lists.
 * What the client picks comes back as an index, which the label shows.
 */
public class WidgetsFactory extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "JavaWidgets";
    }

    @Override
    public Application createApplication(int handle) {
        return new WidgetsApplication(handle);
    }
}

class WidgetsApplication extends Application {
    WidgetsApplication(int handle) {
        super(handle);
        addWindow(new WidgetsWindow(this));
    }
}

class WidgetsWindow extends Window {
    WidgetsWindow(Application application) {
        super(application, true, false);
        setTitle("Java widgets");
        locate(20, 20, 460, 300);
    }

    @Override
    public String invokeGenerateTypeString() {
        return "JavaWidgetsWindow";
    }

    @Override
    public void addComponents() {
        Label message = new Label(this, "Pick something", 10, 200, 440, 20);
        message.setTag("message");
        Component menu = part("menu", "MB", "", 0, 0, 460, 24);
        Component table = part("orders", "Table", "Orders", 10, 34, 260, 150);
        Component tree = part("places", "Tree", "Places", 280, 34, 170, 150);
        Component rows = part("rows", "PopupMenu", "orders", 0, 0, 0, 0);
        Component nodes = part("nodes", "PopupMenu", "places", 0, 0, 0, 0);
        add(message);
        table.setAttribute("header", "1");
        table.setItems(new String[] {"Id\tName\tSum", "1\tPen\t2.50", "2\tInk\t4.00", "2\tInk\t4.00", "3\tPad\t1.75"});
        tree.setItems(new String[] {"Europe", "\tParis", "\tRome", "Asia", "\tTokyo"});
        menu.setItems(new String[] {"File/Open", "File/-", "File/Quit", "Help/About", "File/Export/CSV", "File/Export/PDF"});
        rows.setItems(new String[] {"Open", "Delete"});
        nodes.setItems(new String[] {"Visit"});
        // Last: a panel and the label inside it, placed within the panel.
        Panel box = new Panel(this, 10, 230, 300, 50, "");
        box.setTag("box");
        add(box);
        Label inside = new Label(this, "Inside the panel", 20, 10, 200, 20);
        inside.setTag("inside");
        add(box, inside);
        for (Component each : new Component[] {menu, table, tree, rows, nodes}) {
            String tag = each.getTag();
            String name = tag.equals("orders") ? "table" : tag.equals("places") ? "tree" : tag.equals("menu") ? "menu" : tag;
            each.addActionListener((action, argument) -> {
                message.setValue(name + " " + action + " " + argument);
                flush();
            });
        }
    }

    private Component part(String tag, String type, String text, int x, int y, int width, int height) {
        Component component = new Component(this, type, x, y, width, height, text);
        component.setTag(tag);
        add(component);
        return component;
    }
}

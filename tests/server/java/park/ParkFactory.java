package park;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Window;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * "JavaNotes": a Java application that asks for a login, so that a session
 * its client leaves is parked and kept over a restart. Its window names its
 * components for the store and keeps its notes as its own state.
 */
public class ParkFactory extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "JavaNotes";
    }

    @Override
    public Application createApplication(int handle) {
        return new NotesApplication(handle);
    }

    @Override
    public boolean getRequiresImmediateAuthentication() {
        return true;
    }

    static class NotesApplication extends Application {
        NotesApplication(int handle) {
            super(handle);
            addWindow(new NotesWindow(this));
        }
    }

    static class NotesWindow extends Window {
        private final List<String> notes = new ArrayList<>();
        private com.ombrels.api.Label message;
        private com.ombrels.api.TextField note;

        NotesWindow(Application application) {
            super(application, true, false);
            setTitle("Java Notes");
            locate(-1, -1, 320, 80);
        }

        @Override
        public String invokeGenerateTypeString() {
            return "JavaNotesWindow";
        }

        @Override
        public void addComponents() {
            message = new com.ombrels.api.Label(this, "No notes.", 10, 10, 300, 20);
            message.setTag("message");
            message.setScriptingName("message");
            add(message);
            note = new com.ombrels.api.TextField(this, "", 10, 40, 200, 24);
            note.setTag("note");
            note.setScriptingName("note");
            add(note);
            com.ombrels.api.Button button = new com.ombrels.api.Button(this, "Add", 220, 40, 90, 24);
            button.setTag("add");
            button.setScriptingName("add");
            button.addActionListener((action, argument) -> {
                notes.add(note.getValue());
                message.setValue(notes.size() + " notes, the last " + note.getValue());
                flush();
            });
            add(button);
        }

        @Override
        public byte[] invokeDoStore() {
            return String.join("\n", notes).getBytes(StandardCharsets.UTF_8);
        }

        @Override
        public boolean invokeDoRetrieve(byte[] state) {
            notes.clear();
            String text = new String(state, StandardCharsets.UTF_8);
            if (!text.isEmpty())
                notes.addAll(List.of(text.split("\n", -1)));
            return true;
        }
    }
}

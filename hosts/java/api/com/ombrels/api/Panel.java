package com.ombrels.api;

/** A container of the client ("G"); the argument names its parent's tag. */
public class Panel extends Component {
    public Panel(Window window, int x, int y, int width, int height, String argument) {
        super(window, "G", x, y, width, height, argument);
    }

    @Override
    public boolean isContainer() {
        return true;
    }
}

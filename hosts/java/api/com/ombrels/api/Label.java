package com.ombrels.api;

/** The client's "Label". */
public class Label extends Component {
    public Label(Window window, String text, int x, int y, int width, int height) {
        super(window, "Label", x, y, width, height, text);
    }
}

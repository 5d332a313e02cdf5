package com.ombrels.api;

/** The client's "Button". */
public class Button extends Component {
    public Button(Window window, String text, int x, int y, int width, int height) {
        super(window, "Button", x, y, width, height, text);
    }
}

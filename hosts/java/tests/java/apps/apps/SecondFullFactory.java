package apps;

/** Also "Full", with other answers: only the first of two is ever asked. */
public class SecondFullFactory extends FullFactory {
    @Override
    public int getMinSupportedProtocol() {
        return 7;
    }

    @Override
    public String getVersionText() {
        return "Second";
    }
}

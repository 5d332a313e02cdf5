"""The page in Firefox ESR as in Chromium: the samples' tests as they are,
and the COBOL programs whose screens the class library builds, used with
the keyboard alone."""

import browser_support as bs
import test_samples
import test_screens


class SamplesInFirefox(test_samples.Samples):
    browser_kind = 'firefox'


class ScreensInFirefox(test_screens.Screens):
    browser_kind = 'firefox'


if __name__ == '__main__':
    bs.main()

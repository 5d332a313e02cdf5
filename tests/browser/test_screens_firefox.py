"""Character screens in Firefox ESR as in Chromium: keys typed ahead, the
colours and grounds, and fields longer than their line, each compared with
the terminal as the Chromium tests compare them."""

import browser_support as bs
import test_screens_colours
import test_screens_typeahead
import test_screens_wide


class TypeAheadInFirefox(test_screens_typeahead.TypeAhead):
    browser_kind = 'firefox'


class ColoursInFirefox(test_screens_colours.ScreenColours):
    browser_kind = 'firefox'


class WideInFirefox(test_screens_wide.ScreenWide):
    browser_kind = 'firefox'


if __name__ == '__main__':
    bs.main()

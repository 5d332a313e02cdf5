"""The tables' and lists' tests of test_tables.py, in Firefox ESR."""

import browser_support as bs
import test_tables


class StandInTablesInFirefox(test_tables.StandInTables):
    browser_kind = 'firefox'


class HostTablesInFirefox(test_tables.HostTables):
    browser_kind = 'firefox'


class ClassLibraryTablesInFirefox(test_tables.ClassLibraryTables):
    browser_kind = 'firefox'


if __name__ == '__main__':
    bs.main()

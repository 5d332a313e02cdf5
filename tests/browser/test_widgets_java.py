"""The Java host's table, tree and menu bar in the page: the same window as
the C++ widgets host's, made by a Java application as components of the
client's types, and the same test run against it."""

import os
import unittest

import browser_support as bs
import test_widgets

JAVA_WIDGETS = os.path.join(bs.HOSTS, 'java-widgets.jar')


@unittest.skipUnless(os.path.exists(JAVA_WIDGETS), 'the Java host is not built')
class JavaWidgets(test_widgets.HostWidgets):
    """The C++ framework's test, run against the Java application."""

    app = 'JavaWidgets'

    @classmethod
    def make_server(cls):
        return bs.Server(java=True, settings='\n'.join([
            f'[{bs.ROOT}\\JavaApps]', '"server2"="widgets.WidgetsFactory"', f'"classpath3"="{JAVA_WIDGETS}"', '']))


if __name__ == '__main__':
    bs.main()

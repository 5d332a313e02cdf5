"""A login from the page through every kind of user manager the server loads:
the database user manager (set up as the README's example in a private
PostgreSQL cluster) and a Java class's getPassword, which tell the password
and get a ticket, and a Java class's authenticate, a COBOL user-manager class
and a C++ plug-in, which check the password that the page sends encrypted.
In Chromium and in Firefox, a wrong password is asked again, the right one
opens the application, and the password never reaches the log."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

import browser_support as bs

USERS_SQL = """
CREATE TABLE users (login varchar(128) PRIMARY KEY, password varchar(128) NOT NULL);
CREATE PROCEDURE user_password(IN i_login varchar, OUT o_password varchar)
LANGUAGE plpgsql AS $$
BEGIN
  SELECT password INTO o_password FROM users WHERE login = i_login;
END
$$;
INSERT INTO users VALUES ('alice', 'wonderland');
"""

# The user managers' own builds, each knowing the user alice.
USER_DB = os.path.join(bs.BUILD, 'usermanagers/db/user_db.so')
JAVA_USER_MANAGERS = os.path.join(bs.BUILD, 'hosts/java/tests/java_host_fixture_apps.jar')
COBOL_USER_MANAGERS = os.path.join(bs.BUILD, 'cobol/bridge/tests/cobol_user_managers.so')
CPP_CHECKING = os.path.join(bs.BUILD, 'tests/fixtures/e2e_hosts/plugins/e2e_um_checking.so')


class Cluster:
    """PostgreSQL reachable only through a socket in a private folder."""

    def __init__(self):
        self.bin = sorted(glob.glob('/usr/lib/postgresql/*/bin'))[-1]
        self.dir = tempfile.mkdtemp(prefix='ombrel-pg.')
        os.chmod(self.dir, 0o755)
        self.root = os.geteuid() == 0
        if self.root:
            shutil.chown(self.dir, 'postgres', 'postgres')
        self.run('initdb', '-D', f'{self.dir}/data', '-U', 'postgres', '--auth=trust')
        self.run('pg_ctl', '-D', f'{self.dir}/data', '-l', f'{self.dir}/server.log', '-w', '-t', '60',
                 '-o', f"-c listen_addresses='' -k {self.dir}", 'start')
        self.psql('postgres', "CREATE ROLE ombrel_server LOGIN PASSWORD 'change-me'",
                  'CREATE DATABASE ombrel_users OWNER ombrel_server')
        self.psql('ombrel_users', 'SET ROLE ombrel_server;' + USERS_SQL)

    def run(self, program, *args):
        command = [os.path.join(self.bin, program), *args]
        if self.root:
            command = ['runuser', '-u', 'postgres', '--', *command]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, cwd=self.dir)

    def psql(self, database, *statements):
        # Each -c on its own: CREATE DATABASE takes no transaction around it.
        self.run('psql', '-X', '-q', '-v', 'ON_ERROR_STOP=1', '-h', self.dir, '-d', database,
                 *[arg for sql in statements for arg in ('-c', sql)])

    def close(self):
        try:
            self.run('pg_ctl', '-D', f'{self.dir}/data', '-m', 'immediate', 'stop')
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)


def default_user_manager(name, *more):
    return '\n'.join([f'[{bs.ROOT}\\Apps\\<default>]', f'"UserManager"="{name}"', *more, '',
                      # The sample process application asks for a login first.
                      f'[{bs.ROOT}\\Apps\\HelloProcess]', '"DoesAppRequireImmediateAuthentication"="1"', ''])


def process_server(**kwargs):
    return bs.Server(programs={'HelloProcess': os.path.join(bs.PROGRAM, 'ProcessAppsDebug/HelloProcess.exe')},
                     **kwargs)


class LoginCases:
    """The test, for a class that makes the server with its user manager;
    each user manager knows `user` with `password`."""

    user = 'alice'
    password = None
    # Whether to take the picture of the login form that the guide shows (one class does).
    takes_picture = False

    def log_in(self, user, password):
        self.type_into(self.browser.one('#login-user'), user)
        self.type_into(self.browser.one('#login-password'), password)
        self.browser.one('#login button[type=submit]').click()

    def test_a_wrong_password_is_asked_again_and_the_right_one_opens_the_application(self):
        self.open('HelloProcess')
        self.browser.text_becomes('#login-title', 'Log in to HelloProcess')
        # The fields are named for screen readers by their labels.
        self.assertEqual(self.browser.one('label[for="login-password"]').text, 'Password')
        self.log_in(self.user, 'looking-glass')
        self.browser.text_becomes('#login-message', 'Incorrect password for user')
        self.assertEqual(self.browser.one('#login-user').get_attribute('value'), self.user)
        self.assertEqual(self.browser.one('#login-password').get_attribute('value'), '')
        self.assertEqual(self.browser.css('[data-window]'), [])
        if self.takes_picture:
            self.browser.screenshot('login.png')
        self.log_in(self.user, self.password)
        field = self.browser.component('MainWindow', 'name')
        self.type_into(field, 'Alice')
        self.browser.component('MainWindow', 'greet').click()
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', 'Hello, Alice!')
        log = self.server.log()
        self.assertIn(f'Login refused for user "{self.user}"', log)
        self.assertNotIn('Failed to decrypt password', log)
        for typed in (self.password, 'looking-glass'):
            self.assertNotIn(typed, log + self.server.said())


class Database(LoginCases, bs.BrowserTest):
    password = 'wonderland'
    takes_picture = True
    cluster = None

    @classmethod
    def make_server(cls):
        cls.cluster = Cluster()
        server = process_server(
            libraries=[USER_DB],
            settings=default_user_manager('user_db.so') + '\n'.join([
                f'[{bs.ROOT}\\Apps\\<default>\\user_db]', '"ConnectionString"="ombrel_server/change-me@ombrel_users"',
                '"PWlookup_StoredProcName"="user_password"', '']),
            files={'pg_service.conf': '[ombrel_users]\ndbname=ombrel_users\n'})
        server.environment.update(PGSERVICEFILE=os.path.join(server.dir, 'pg_service.conf'), PGHOST=cls.cluster.dir)
        return server

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            if cls.cluster:
                cls.cluster.close()
                cls.cluster = None


@unittest.skipUnless(os.path.exists(JAVA_USER_MANAGERS), 'the Java host is not built')
class JavaUserManager(LoginCases):
    """A Java class as the user manager, named by `java_class`."""

    password = 'alicepw1'
    java_class = None

    @classmethod
    def make_server(cls):
        return process_server(java=True, settings=default_user_manager('Ombrels_java_host') + '\n'.join([
            f'[{bs.ROOT}\\Apps\\<default>\\UserManagerJava]', f'"class"="{cls.java_class}"', '',
            f'[{bs.ROOT}\\JavaApps]', f'"classpath3"="{JAVA_USER_MANAGERS}"', '']))


class JavaGetPassword(JavaUserManager, bs.BrowserTest):
    java_class = 'apps.PasswordOnly'


class JavaAuthenticate(JavaUserManager, bs.BrowserTest):
    java_class = 'apps.Authenticator'


@unittest.skipUnless(os.path.exists(COBOL_USER_MANAGERS), 'the COBOL class library is not built')
class CobolUserManagerClass(LoginCases, bs.BrowserTest):
    password = 'alicepw1'

    @classmethod
    def make_server(cls):
        return process_server(libraries=[COBOL_USER_MANAGERS],
                              settings=default_user_manager(os.path.basename(COBOL_USER_MANAGERS),
                                                            '"UserManagerClass"="fixture-authenticator"'))


class CppCheckingPlugin(LoginCases, bs.BrowserTest):
    password = 'wonderland'

    @classmethod
    def make_server(cls):
        return process_server(libraries=[CPP_CHECKING],
                              settings=default_user_manager(os.path.basename(CPP_CHECKING)))


# The same in Firefox ESR.
for _kind in (Database, JavaGetPassword, JavaAuthenticate, CobolUserManagerClass, CppCheckingPlugin):
    _name = f'{_kind.__name__}InFirefox'
    globals()[_name] = type(_name, (_kind,), {'browser_kind': 'firefox', 'takes_picture': False})
del _kind, _name


if __name__ == '__main__':
    bs.main()

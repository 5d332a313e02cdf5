"""A login through the database user manager, set up as the README's example
in a private PostgreSQL cluster: a wrong password is asked again, the right
one opens the application, and the password never crosses the socket."""

import glob
import os
import shutil
import subprocess
import tempfile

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


class Login(bs.BrowserTest):
    cluster = None

    @classmethod
    def make_server(cls):
        cls.cluster = Cluster()
        settings = '\n'.join([
            f'[{bs.ROOT}\\Apps\\<default>]', '"UserManager"="user_db.so"', '',
            f'[{bs.ROOT}\\Apps\\<default>\\user_db]', '"ConnectionString"="ombrel_server/change-me@ombrel_users"',
            '"PWlookup_StoredProcName"="user_password"', '',
            # The sample process application asks for a login first.
            f'[{bs.ROOT}\\Apps\\HelloProcess]', '"DoesAppRequireImmediateAuthentication"="1"', ''])
        server = bs.Server(programs={'HelloProcess': os.path.join(bs.PROGRAM, 'ProcessAppsDebug/HelloProcess.exe')},
                           libraries=[os.path.join(bs.BUILD, 'usermanagers/db/user_db.so')],
                           settings=settings,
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

    def log_in(self, user, password):
        self.type_into(self.browser.one('#login-user'), user)
        self.type_into(self.browser.one('#login-password'), password)
        self.browser.one('#login button[type=submit]').click()

    def test_a_wrong_password_is_asked_again_and_the_right_one_opens_the_application(self):
        self.open('HelloProcess')
        self.browser.text_becomes('#login-title', 'Log in to HelloProcess')
        # The fields are named for screen readers by their labels.
        self.assertEqual(self.browser.one('label[for="login-password"]').text, 'Password')
        self.log_in('alice', 'looking-glass')
        self.browser.text_becomes('#login-message', 'Incorrect password for user')
        self.assertEqual(self.browser.one('#login-user').get_attribute('value'), 'alice')
        self.assertEqual(self.browser.css('[data-window]'), [])
        self.browser.screenshot('login.png')
        self.log_in('alice', 'wonderland')
        field = self.browser.component('MainWindow', 'name')
        self.type_into(field, 'Alice')
        self.browser.component('MainWindow', 'greet').click()
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', 'Hello, Alice!')
        log = self.server.log()
        self.assertIn('Login refused for user "alice"', log)
        self.assertNotIn('wonderland', log + self.server.said())
        self.assertNotIn('looking-glass', log + self.server.said())


if __name__ == '__main__':
    bs.main()

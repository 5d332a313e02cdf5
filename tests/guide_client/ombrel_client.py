"""A small client of the server's line protocol, written from docs/protocol.md
alone: the handshake, both kinds of login, a window's lines, actions and the
application's answers, over TCP or over the WebSocket of the web port.

Python's standard library, but for DES, which it lacks: Debian's
python3-cryptography brings it (three-key DES with the same key three times is
single DES)."""

import base64
import hashlib
import json
import os
import re
import socket
import struct
import urllib.request

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes

END_RESPONSE = '::ENDRESPONSE'
# The highest version the server speaks; 10016 or more for the encrypted password.
CLIENT_PROTOCOL = '30000'
FORMS = 'UTF-8,ASCII'


# ---- Sealing and opening ----

def des_key(text):
    key = [0] * 8
    for i, c in enumerate(text.encode('utf-8')):
        if i % 16 < 8:
            key[i % 8] ^= (c * 2) % 256
        else:
            key[7 - i % 8] ^= int(f'{c:08b}'[::-1], 2)
    # Odd parity: the lowest bit makes the count of 1 bits odd.
    return bytes((b & 0xfe) | (bin(b >> 1).count('1') % 2 == 0) for b in key)


def _des(data, key_text, decrypt):
    whole = len(data) - len(data) % 8
    cipher = Cipher(TripleDES(des_key(key_text)), modes.ECB())
    work = cipher.decryptor() if decrypt else cipher.encryptor()
    return work.update(data[:whole]) + work.finalize() + data[whole:]


def seal(data, key_text):
    return _des(hashlib.md5(data).digest() + data, key_text, decrypt=False)


def open_sealed(data, key_text):
    """The data inside, or None when the key is not the one it was sealed with."""
    if len(data) < 16:
        return None
    plain = _des(data, key_text, decrypt=True)
    return plain[16:] if hashlib.md5(plain[16:]).digest() == plain[:16] else None


def _base64(data):
    return base64.b64encode(data).decode('ascii')


def client_password_values(host, web_port, timeout=30):
    """The client-password key, proof text, prefix and suffix that the web
    port's settings.json tells; None when it tells none."""
    with urllib.request.urlopen(f'http://{host}:{web_port}/settings.json', timeout=timeout) as answer:
        return json.load(answer).get('clientPassword')


def answer_atkt(text, user, password, values):
    """What `CV|AuthTicket|` answers to `ATKT:<text>`: the encrypted password
    when the text is the server's proof, else the ticket opened with the
    password, else the text unchanged (a wrong password: the server asks again)."""
    try:
        sealed = base64.b64decode(text, validate=True)
    except ValueError:
        return text
    if values and open_sealed(sealed, values['key']) == values['proof'].encode('utf-8'):
        plain = values['prefix'] + user + password + values['suffix']
        return _base64(seal(plain.encode('utf-8'), values['key']))
    ticket = open_sealed(sealed, password)
    return text if ticket is None else _base64(ticket)


# ---- Transports: whole lines out, one line in ----

class TcpLines:
    def __init__(self, host, port, timeout=30):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.reader = self.sock.makefile('rb')

    def send(self, lines):
        self.sock.sendall(''.join(line + '\n' for line in lines).encode('utf-8'))

    def read_line(self):
        line = self.reader.readline()
        if not line:
            raise EOFError('the server closed the connection')
        return line.decode('utf-8').rstrip('\n')

    def close(self):
        self.reader.close()
        self.sock.close()


class WebSocketLines:
    """RFC 6455 over a plain socket, with the server's own address as Origin."""

    GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11'

    def __init__(self, host, port, timeout=30):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = _base64(os.urandom(16))
        self.sock.sendall((f'GET /ws HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n'
                           f'Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n'
                           f'Origin: http://{host}:{port}\r\n\r\n').encode('ascii'))
        self.bytes = b''
        while b'\r\n\r\n' not in self.bytes:
            self._receive()
        head, self.bytes = self.bytes.split(b'\r\n\r\n', 1)
        lines = head.decode('latin-1').split('\r\n')
        headers = {name.strip().lower(): value.strip() for name, _, value in (l.partition(':') for l in lines[1:])}
        accept = _base64(hashlib.sha1((key + self.GUID).encode('ascii')).digest())
        if lines[0].split(' ')[1:2] != ['101'] or headers.get('sec-websocket-accept') != accept:
            raise ConnectionError(f'the upgrade was refused: {lines[0]}')
        self.text = ''

    def _receive(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError('the server closed the connection')
        self.bytes += chunk

    def _take(self, count):
        while len(self.bytes) < count:
            self._receive()
        taken, self.bytes = self.bytes[:count], self.bytes[count:]
        return taken

    def _frame(self, opcode, payload):
        mask = os.urandom(4)
        size = len(payload)
        head = bytes([0x80 | opcode])
        if size < 126:
            head += bytes([0x80 | size])
        elif size < 1 << 16:
            head += bytes([0x80 | 126]) + struct.pack('!H', size)
        else:
            head += bytes([0x80 | 127]) + struct.pack('!Q', size)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def send(self, lines):
        self._frame(0x1, ''.join(line + '\n' for line in lines).encode('utf-8'))

    def read_line(self):
        message = b''
        while '\n' not in self.text:
            first, second = self._take(2)
            size = second & 0x7f
            if size == 126:
                size = struct.unpack('!H', self._take(2))[0]
            elif size == 127:
                size = struct.unpack('!Q', self._take(8))[0]
            payload = self._take(size)
            opcode = first & 0x0f
            if opcode == 0x8:
                raise EOFError('the server closed the WebSocket')
            if opcode == 0x9:
                self._frame(0xA, payload)
            elif opcode in (0x0, 0x1):
                message += payload
                if first & 0x80:
                    self.text += message.decode('utf-8')
                    message = b''
        line, self.text = self.text.split('\n', 1)
        return line

    def close(self):
        self.sock.close()


# ---- The client ----

def unescape(value):
    """A value as the server escapes it from 10007 on: \\\\ and \\n."""
    out, i = [], 0
    while i < len(value):
        if value[i] == '\\' and i + 1 < len(value):
            out.append('\n' if value[i + 1] == 'n' else value[i + 1])
            i += 2
        else:
            out.append(value[i])
            i += 1
    return ''.join(out)


def escape(value):
    return value.replace('\\', '\\\\').replace('\n', '\\n')


def field(lines, name):
    """The rest of the first line `name:...`, or None."""
    return next((line[len(name) + 1:] for line in lines if line.startswith(name + ':')), None)


class LoginRefused(Exception):
    pass


class Client:
    def __init__(self, transport):
        self.lines = transport
        self.session_id = None
        # Window type -> {component: its text}, from CreateWindowType ... END_OF_FIELDS.
        self.types = {}
        # Window token -> {component: value}, as the lines set them.
        self.values = {}

    def request(self, lines):
        """Sends the lines as one group and reads the answer up to ::ENDRESPONSE."""
        self.lines.send(['BG', *lines, 'EG'])
        answer = []
        while (line := self.lines.read_line()) != END_RESPONSE:
            answer.append(line)
        return answer

    def log_in(self, app, user, password, client_password=None):
        """The handshake, with a login as the application or the user asks;
        the reply that holds the SessionId. LoginRefused carries AREQ's reason."""
        reply = self.request([f'CV|ClientForms|{FORMS}', f'CV|ClientProtocol|{CLIENT_PROTOCOL}', f'CV|AppName|{app}',
                              *([f'CV|AuthUserName|{user}', 'CV|AuthTicket|'] if user else []), 'FPSHAKE'])
        for _ in range(3):
            for refusal in ('FPERR', 'SECURE'):
                if field(reply, refusal) is not None:
                    raise ConnectionError(f'{refusal}:{field(reply, refusal)}')
            if field(reply, 'Compat') in ('xc', 'xf'):
                raise ConnectionError(f'Compat:{field(reply, "Compat")}')
            if field(reply, 'SessionId') is not None:
                self.session_id = field(reply, 'SessionId')
                return reply
            if (ticket := field(reply, 'ATKT')) is not None:
                reply = self.request([f'CV|AuthTicket|{answer_atkt(ticket, user, password, client_password)}',
                                      'FPSHAKE'])
            elif (asked := field(reply, 'AREQ')) is not None:
                _, _, message = asked.partition(':')
                if message or not user:
                    raise LoginRefused(message)
                reply = self.request([f'CV|AuthUserName|{user}', 'CV|AuthTicket|', 'FPSHAKE'])
            else:
                break
        raise ConnectionError(f'the handshake did not end: {reply}')

    def start(self):
        return self.read(self.request(['Start']))

    def act(self, window, component, values=None, action=''):
        """A user's action with the values changed before it; the answer."""
        changed = [f'VC|{window}|{name}|{escape(value)}' for name, value in (values or {}).items()]
        return self.read(self.request([*changed, f'A|{window}|{component}|{action}|']))

    def read(self, lines):
        """Keeps the windows' values that the lines set; returns the lines."""
        window, defining = '', None
        for line in lines:
            if line.startswith('CreateWindowType:'):
                defining = self.types[line.split(':', 1)[1]] = {}
            elif line == 'END_OF_FIELDS':
                defining = None
            elif defining is not None and line.startswith(':'):
                # ":<component>:<Type>:<text>:..." (an attribute line's type is A).
                component, kind, rest = line[1:].split(':', 2)
                if kind != 'A':
                    defining[component] = unescape(re.split(r'(?<!\\):', rest, 1)[0])
            elif line.startswith('CreateWindow:'):
                _, kind, token = line.split(':')[:3]
                self.values[token] = dict(self.types.get(kind, {}))
            elif line.startswith(('Y:', 'N:')):
                _, named, component, number, value = line.split(':', 4)
                window = named or window
                if number.lstrip('-').isdigit():
                    self.values.setdefault(window, {})[component] = unescape(value)
        return lines

    def exit(self):
        self.lines.send(['EXIT'])
        try:
            while self.lines.read_line() != 'EXIT':
                pass
        except EOFError:
            pass
        self.lines.close()

// A complete process application: "HelloProcess" shows the window of the
// sample application Hello and greets the name typed in its field, from a
// program of its own.
//
// The process host starts a program of its ProcessAppsDebug/ folder for each
// session with the arguments: second argument ("-"), application name, port
// and identifier. The program connects to 127.0.0.1 at the port, sends
// "ZELID:" and the identifier, and from then on reads the client's lines and
// writes its own protocol packets, each closed by "::END". It answers every
// "ZEL:KEEPALIVE" with "ZEL:ALIVE", or the host ends the session as failed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

int GSocket = -1;

bool Send(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(GSocket, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The next line from the host; false once it has closed the connection.
bool ReadLine(std::string& buffer, std::string& line)
{
    for (;;) {
        const std::size_t end = buffer.find('\n');
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return true;
        }
        char chunk[4096];
        const ssize_t n = recv(GSocket, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// The fields of a client line such as "VC|MainWindow|name|Ann".
std::string Field(const std::string& line, int index)
{
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = line.find('|', start);
        if (start == std::string::npos)
            return "";
        ++start;
    }
    return line.substr(start, line.find('|', start) - start);
}

// A typed name as a protocol value: one line, no field separators.
std::string Clean(const std::string& text)
{
    std::string clean;
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ':' && c != '|')
            clean += c;
    return clean;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const int port = std::atoi(argv[3]);
    if (port < 1 || port > 65535)
        return 2;
    GSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(GSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !Send(std::string("ZELID:") + argv[4] + "\n"))
        return 3;

    std::string buffer;
    std::string line;
    std::string name;
    while (ReadLine(buffer, line)) {
        if (line == "ZEL:KEEPALIVE") {
            Send("ZEL:ALIVE\n");
        } else if (line == "ZEL:EXIT") {
            return 0;  // the host has confirmed the end
        } else if (line == "Start") {
            Send("CreateWindowType:HelloWindow\n"
                 ":message:Label:Type your name and press the button.:10,10:300,20:L\n"
                 ":name:TextField::10,40:200,24:L\n"
                 ":greet:Button:Greet:220,40:90,24:L\n"
                 "END_OF_FIELDS\n"
                 "CreateWindow:HelloWindow:MainWindow:C,C:320,80:Hello\n"
                 "::END\n");
        } else if (line.rfind("VC|MainWindow|name|", 0) == 0) {
            name = Clean(Field(line, 3));
        } else if (line.rfind("A|MainWindow|greet|", 0) == 0) {
            Send("Y:MainWindow:message:1:Hello, " + (name.empty() ? std::string("world") : name) + "!\n::END\n");
        } else if (line == "EXIT") {
            Send("ZEL:EXIT\n");  // then wait for the host's answer
        }
    }
    return 0;
}

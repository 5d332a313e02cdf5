// protocol_probe: drives the protocol writer from standard input, one command
// a line, for tests that need a process of their own (the threading-model
// setting is read once per process) or hosts loaded with dlopen.
//
//   packet <hex> [<app> <user>]   new packet (and a thread record bound here)
//   host <path> <symbol>          calls void symbol(IOmHostSession*) here
//   host-thread <path> <symbol>   ... on a new thread, joined
//   send | respond | buffered     SendPacket | SendResponse | SendBuffered
//   reply <op> [arguments]        an operation of the handshake reply
//   forms <text>...               the supported forms after the given ones
//   quit
//
// Arguments are separated by one blank; %XX stands for that byte. After each
// command the probe prints "ok". A delivered message is printed as
// "delivered <n>", a line feed, the n bytes and a line feed.
#include "om/Configuration.h"
#include "om/Exceptions.h"
#include "om/HandshakePacket.h"
#include "om/ProtocolFactory.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex GOutputLock;

void Print(const std::string& text)
{
    std::lock_guard guard(GOutputLock);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void PrintDelivered(TOmOutgoingMessage* message)
{
    const std::string& text = message->Text();
    Print("delivered " + std::to_string(text.size()) + "\n" + text + "\n");
    message->Release();
}

// The platform start's steps for the log and the configuration only.
void StartLog(uint8_t quiet)
{
    OmStartLogging("OmbrelServer", quiet != 0);
}

void CreateConfiguration(uint8_t)
{
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}

void DestroyConfiguration(uint8_t)
{
    TOmSingletonManager* manager = TOmSingletonManager::Instance();
    if (auto* configuration = static_cast<TOmServerConfiguration*>(manager->Find(OmServerConfigurationName).Object)) {
        configuration->Stop();
        manager->Unregister(OmServerConfigurationName);
    }
}

void StopLog(uint8_t)
{
    OmStopLogging();
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The command's arguments; missing ones read as empty.
class TArguments {
public:
    explicit TArguments(const std::string& line)
    {
        size_t start = 0;
        for (size_t blank = line.find(' '); blank != std::string::npos; blank = line.find(' ', start)) {
            FItems.push_back(Decode(line.substr(start, blank - start)));
            start = blank + 1;
        }
        FItems.push_back(Decode(line.substr(start)));
    }
    const std::string& operator[](size_t index) const { return index < FItems.size() ? FItems[index] : FEmpty; }
    size_t Size() const { return FItems.size(); }
    const char* C(size_t index) const { return (*this)[index].c_str(); }

private:
    std::vector<std::string> FItems;
    std::string FEmpty;
};

uint32_t Hex(const std::string& text)
{
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

int32_t Number(const std::string& text)
{
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

class TProbe {
public:
    TProbe() : FReply(TOmHandshakePacketFactory::Instance()->Create(OmMakeDelegate(&PrintDelivered))) {}
    ~TProbe()
    {
        if (FPacket)
            FPacket->Release();
        for (void* library : FLibraries)
            ::dlclose(library);
    }

    // False for "quit".
    bool Run(const TArguments& a)
    {
        const std::string& command = a[0];
        if (command == "quit")
            return false;
        if (command == "packet")
            NewPacket(a);
        else if (command == "host" || command == "host-thread")
            CallHost(a[1], a[2], command == "host-thread");
        else if (command == "send" && FPacket)
            FPacket->SendPacket();
        else if (command == "respond" && FPacket)
            FPacket->SendResponse();
        else if (command == "buffered" && FPacket)
            FPacket->SendBuffered();
        else if (command == "reply")
            Reply(a);
        else if (command == "forms")
            Forms(a);
        else
            Print("error unknown command or no packet: " + command + "\n");
        return true;
    }

private:
    void NewPacket(const TArguments& a)
    {
        if (FPacket)
            FPacket->Release();
        FPacket = nullptr;
        TOmThreadRecordRef record;
        if (a.Size() >= 4) {
            record = OmCreateThreadRecord();
            record->SetNames(a[2], a[3]);
            record->Bind();
        }
        FPacket = TOmProtocolFactory::Instance()->CreatePacket(std::move(record), OmMakeDelegate(&PrintDelivered),
                                                              Hex(a[1]));
    }

    void CallHost(const std::string& path, const std::string& symbol, bool onThread)
    {
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            Print(std::string("error ") + ::dlerror() + "\n");
            return;
        }
        FLibraries.push_back(library);
        auto* function = reinterpret_cast<void (*)(IOmHostSession*)>(::dlsym(library, symbol.c_str()));
        if (function == nullptr || FPacket == nullptr) {
            Print("error no symbol or no packet: " + symbol + "\n");
            return;
        }
        IOmHostSession* session = FPacket;
        // A write the threading-model check refuses is thrown to the writer.
        const auto call = [&] {
            try {
                function(session);
            } catch (const EExException& e) {
                Print(std::string("refused ") + e.Message() + "\n");
            }
        };
        if (onThread)
            std::thread(call).join();
        else
            call();
    }

    void Reply(const TArguments& a)
    {
        TOmHandshakePacket& r = *FReply;
        const std::string& op = a[1];
        if (op == "product")
            r.WriteProduct(Hex(a[2]));
        else if (op == "form")
            r.WriteForm(a.C(2));
        else if (op == "protocol")
            r.WriteProtocol(Hex(a[2]));
        else if (op == "compat")
            r.WriteCompat(Number(a[2]));
        else if (op == "session")
            r.WriteSessionId(a.C(2));
        else if (op == "server-version")
            r.WriteServerVersion(a.C(2));
        else if (op == "version")
            r.WriteVersion(a.C(2));
        else if (op == "areq")
            r.RequestAuthentication(a.C(2), a.C(3));
        else if (op == "ticket")
            r.SendAuthTicket(a.C(2));
        else if (op == "urls")
            r.WriteAuthUrls(a.C(2), a.C(3));
        else if (op == "error")
            r.WriteError(a.C(2));
        else if (op == "swds")
            r.WriteStartupWorkingDialog(static_cast<uint8_t>(Number(a[2]) != 0), a.C(3), a.C(4));
        else if (op == "authexpr")
            r.WriteAuthExpr(a.C(2));
        else if (op == "secure")
            r.WriteSecure(Number(a[2]));
        else if (op == "lgcxt")
            r.WriteLoginContext(a.C(2), a.C(3));
        else if (op == "endresponse")
            r.EndResponse();
        else if (op == "send")
            r.Send();
        else
            Print("error unknown reply operation: " + op + "\n");
    }

    void Forms(const TArguments& a)
    {
        TOmTextList forms;
        for (size_t i = 1; i < a.Size(); ++i)
            forms.push_back(a[i]);
        TOmProtocolFactory::Instance()->GetSupportedForms(forms);
        std::string line = "forms ";
        for (size_t i = 0; i < forms.size(); ++i)
            line += (i ? "|" : "") + forms[i];
        Print(line + "\n");
    }

    TOmProtocolPacket* FPacket = nullptr;
    std::unique_ptr<TOmHandshakePacket> FReply;
    std::vector<void*> FLibraries;
};

}  // namespace

int main()
{
    // Quiet: standard output carries the probe's answers only.
    TOmSingletonManager::Create(OmMakeDelegate(&StartLog), OmMakeDelegate(&CreateConfiguration),
                                OmMakeDelegate(&DestroyConfiguration), OmMakeDelegate(&StopLog), 1);
    {
        TProbe probe;
        for (std::string line; std::getline(std::cin, line);) {
            if (!probe.Run(TArguments(line)))
                break;
            Print("ok\n");
        }
    }
    OmPlatformStop();
    Print("ok\n");
    return 0;
}

// A test program over the session component: client lines through a context,
// an attribute map (also through a host library), and linked halves on the
// real event queue. Commands on standard input, one per line; see Usage.
#include "link_support.h"

#include "queue_platform.h"

#include "om/AttributeMap.h"
#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/SessionContext.h"

#include <dlfcn.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace session_test;

namespace {

// dispatch <hex version> <line>
// map new | map set <n> <v> | map client <n> <v> | map protect <n>
// map host <library> <symbol> | map dump
// link <pairs> <n> <threads> | link-throw | quit
// Arguments are separated by one blank; %XX stands for that byte.

std::mutex GOutputLock;

// Writes one whole line and flushes.
void Print(const std::string& line)
{
    // Queue workers and the main thread print at the same time; the lock keeps the write and its
    // flush together.
    std::lock_guard guard(GOutputLock);
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

// Every byte other than a letter, a digit or one of ".,:/_-" as %XX.
std::string Encode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned: a negative char would give a negative index into digits
    // below. For example '|' is 0x7C, so 7 and 12 pick "7C" and the output is %7C.
    for (const unsigned char c : text) {
        // '%' is not in the plain set and becomes %25, so Decode gives back exactly what Encode
        // was given.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view(".,:/_-").find(char(c)) != std::string_view::npos) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

// "%XX" is that byte; everything else stands for itself.
std::string Decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hexadecimal, so "50%" and "%zz" pass unchanged and
        // std::stoi cannot throw.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
            std::isxdigit((unsigned char)text[i + 2])) {
            out.push_back(char(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            // The loop adds one more, which skips the whole escape. Decoded bytes are not looked
            // at again: %2520 gives the text %20, not a blank.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The command's arguments, decoded; missing ones read as empty.
class TArguments {
public:
    // The line is split before its parts are decoded, so a %20 puts a blank inside an argument
    // without ending it. Two blanks in a row give an empty argument, and an empty line gives one
    // empty argument.
    explicit TArguments(const std::string& line)
    {
        size_t start = 0;
        for (;;) {
            const size_t blank = line.find(' ', start);
            // For the last argument blank is npos; the count is then larger than what is left, and
            // substr stops at the end of the line.
            FItems.push_back(Decode(line.substr(start, blank - start)));
            if (blank == std::string::npos)
                break;
            start = blank + 1;
        }
    }
    std::string operator[](size_t index) const { return index < FItems.size() ? FItems[index] : std::string(); }

private:
    std::vector<std::string> FItems;
};

// Prints every event of a context.
class TEventPrinter {
public:
    explicit TEventPrinter(TOmSessionContext& context)
    {
        // The delegates point at this printer and are not removed, so the context must raise no
        // event after the printer is gone.
        context.ValueChangedEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::ValueChanged));
        context.AttributeChangedEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::AttributeChanged));
        context.ActionEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::Action));
        context.SessionControlEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::SessionControl));
        context.StartEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::Start));
        context.BeginTunnelEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::BeginTunnel));
        context.EndTunnelEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::EndTunnel));
        context.CloseWindowEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::CloseWindow));
        context.ClientVariableEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::ClientVariable));
        context.HandshakeEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::Handshake));
        context.UnknownCommandEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::UnknownCommand));
        context.AuthNameEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::AuthName));
        context.AuthTicketEvent()->AddListener(OmMakeSessionDelegate(this, &TEventPrinter::AuthTicket));
    }

private:
    template <typename... Texts>
    static void Show(const char* member, const Texts&... texts)
    {
        // A blank goes before each text, even an empty one, so an event with one empty argument
        // ends in a blank while an event without arguments does not.
        std::string line = std::string("event ") + member;
        ((line += " " + Encode(texts)), ...);
        Print(line);
    }
    void ValueChanged(std::string w, std::string c, std::string v) { Show("FValueChangedEvent", w, c, v); }
    void AttributeChanged(std::string w, std::string c, std::string a, std::string v)
    {
        Show("FAttributeChangedEvent", w, c, a, v);
    }
    void Action(std::string w, std::string c, std::string a, std::string v) { Show("FActionEvent", w, c, a, v); }
    void SessionControl(std::string line) { Show("FSessionControlEvent", line); }
    void Start() { Show("FStartEvent"); }
    void BeginTunnel() { Show("FBeginTunnelEvent"); }
    void EndTunnel() { Show("FEndTunnelEvent"); }
    void CloseWindow(std::string w) { Show("FCloseWindowEvent", w); }
    void ClientVariable(std::string n, std::string v) { Show("FClientVariableEvent", n, v); }
    void Handshake() { Show("FHandshakeEvent"); }
    void UnknownCommand(std::string line) { Show("FUnknownCommandEvent", line); }
    void AuthName(std::string t) { Show("FAuthNameEvent", t); }
    void AuthTicket(std::string t) { Show("FAuthTicketEvent", t); }
};

void Dispatch(const TArguments& args)
{
    // Each dispatch has a context of its own, so no state passes from one client line to the next.
    TOmSessionContext context;
    // The version is read as hexadecimal without a prefix: 10007 is 0x10007, or 65543. Text that
    // is not a number gives 0.
    context.SetProtocolVersion(uint32_t(std::strtoul(args[1].c_str(), nullptr, 16)));
    TEventPrinter printer(context);
    // The argument ends at the first blank, so a blank within the client line has to be written as
    // %20.
    context.DispatchCommand(args[2]);
}

void MapCommand(std::unique_ptr<TOmAttributeMap>& map, const TArguments& args)
{
    const std::string what = args[1];
    if (what == "new") {
        map = std::make_unique<TOmAttributeMap>();
    } else if (what == "set") {
        map->SetText(args[2], args[3]);
    } else if (what == "client") {
        Print(map->SetClientVariable(args[2], args[3]) ? "accepted" : "refused");
    } else if (what == "protect") {
        map->Protect(args[2]);
    } else if (what == "host") {
        // RTLD_NOW makes a library with unresolved functions fail here, where it is reported,
        // rather than in the middle of the call.
        void* library = ::dlopen(args[2].c_str(), RTLD_NOW | RTLD_LOCAL);
        void* symbol = library ? ::dlsym(library, args[3].c_str()) : nullptr;
        // Covers both a library that did not load and a symbol that was not found; dlerror then
        // tells which.
        if (symbol == nullptr) {
            const char* error = ::dlerror();
            Print("error " + Encode(error ? error : "no symbol"));
        } else {
            // The signature is not checked, so the named function must take one IOmAttributes
            // pointer. The map is only lent and stays owned by the caller.
            reinterpret_cast<void (*)(IOmAttributes*)>(symbol)(map.get());
        }
        // The library may be unloaded here, so the map must keep no pointer into its code or data.
        if (library)
            ::dlclose(library);
    } else if (what == "dump") {
        for (const auto& [name, value] : map->Entries())
            Print("attr " + Encode(name) + " " + Encode(value));
    } else {
        Print("error " + Encode(what));
    }
}

// Linked pairs of halves on one session helper; counts finished bodies and
// notes whether the idle event fired once every body had finished.
class TLinkRun {
public:
    // `expected`: the bodies that will be posted.
    TLinkRun(int pairs, int expected)
        : FHelper(OmCreateSessionHelper()), FExpected(expected), FIdleAfterLast(expected == 0)
    {
        FHelper->IdleEvent()->AddListener(OmMakeSessionDelegate(this, &TLinkRun::OnIdle));
        for (int p = 0; p < pairs; ++p) {
            FHalves.push_back(std::make_unique<THalf>(*FHelper));
            FHalves.push_back(std::make_unique<THalf>(*FHelper));
            // Pair p owns the halves at 2p and 2p + 1: pair 2 links halves 4 and 5. Post finds
            // them by the same rule.
            FHalves[2 * p]->Link.Link(FHalves[2 * p + 1]->Link);
        }
    }
    ~TLinkRun()
    {
        if (!FSettled) {
            // Events may still reach the halves: leave them be.
            for (auto& half : FHalves)
                half.release();
            FHelper.Reset();
        }
    }

    // half 0 is "a", 1 is "c".
    void Post(int pair, int half, int thread, int k, bool throws)
    {
        // The label reads pair, half, thread, k: Post(2, 1, 3, 7) gives "2 c 3 7". The test splits
        // the printed lines in this order.
        const std::string label = std::to_string(pair) + (half == 0 ? " a " : " c ") + std::to_string(thread) + " " +
                                  std::to_string(k);
        // The body runs later on the queue, so it keeps its own copy of the label; it also uses
        // this run, which must outlive it.
        PostToHalf(*FHelper, FHalves[2 * pair + half]->Link, [this, label, throws] {
            Print("B " + label);
            if (throws) {
                // Counted before the throw, since nothing after it runs; otherwise the count would
                // never reach FExpected and Wait would time out.
                ++FFinished;
                throw EExException("boom");
            }
            // Printed before the body is counted, so the last E line is out before Wait can
            // succeed and the verdict is printed.
            Print("E " + label);
            ++FFinished;
        });
    }

    // True when every body finished and the idle event fired after the last.
    bool Wait(std::chrono::seconds limit)
    {
        // The steady clock keeps the limit right when the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!FIdleAfterLast.load()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Set only on success; this is what lets the destructor free the halves in the normal way.
        FSettled = true;
        return true;
    }

private:
    void OnIdle()
    {
        // The helper may fall idle several times while the posters are still at work. Only an idle
        // event that sees all the expected bodies counted ends the wait.
        if (FFinished.load() == FExpected)
            FIdleAfterLast = true;
    }

    // Declared before the halves, which were built on it: members are destroyed in reverse order,
    // so the halves go first.
    TOmSessionHelperRef FHelper;
    std::vector<std::unique_ptr<THalf>> FHalves;
    const int FExpected;
    std::atomic<int> FFinished{0};
    // Starts true when no body is expected, so that Wait does not depend on an idle event after no
    // work.
    std::atomic<bool> FIdleAfterLast;
    // Not atomic, unlike the two above: it is used by the thread that owns the run, not by the
    // queue's workers.
    bool FSettled = false;
};

void Link(const TArguments& args)
{
    // Missing or unreadable numbers read as 0, so a bare "link" means one pair, one thread and no
    // bodies, and prints idle.
    const int pairs = std::max(1, std::atoi(args[1].c_str()));
    const int count = std::max(0, std::atoi(args[2].c_str()));
    const int threads = std::max(1, std::atoi(args[3].c_str()));
    // Must match what the loops below post, or the wait cannot succeed: for "link 3 40 4" it is 2
    // * 3 * 40 * 4 = 960.
    TLinkRun run(pairs, 2 * pairs * count * threads);
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&run, t, pairs, count] {
            // With k in the outer loop, each thread goes round all the halves before the next k,
            // so the pairs compete while k still rises for each half.
            for (int k = 0; k < count; ++k)
                for (int p = 0; p < pairs; ++p)
                    for (int h = 0; h < 2; ++h)
                        run.Post(p, h, t, k, false);
        });
    // The threads use run by reference and a joinable std::thread must not be destroyed, so all
    // are joined before the wait.
    for (std::thread& poster : posters)
        poster.join();
    Print(run.Wait(std::chrono::seconds(20)) ? "idle" : "stuck");
}

void LinkThrow()
{
    // The throwing body is one of the three, as Post counts it too.
    TLinkRun run(1, 3);
    for (int k = 0; k < 3; ++k)
        run.Post(0, 0, 0, k, k == 0);
    Print(run.Wait(std::chrono::seconds(5)) ? "idle" : "stuck");
}

}  // namespace

int main()
{
    queue_platform::Start(1);
    OmStartEventQueue(nullptr, TOmDelegate{}, TOmDelegate{});
    // One map serves all the map commands until "map new" replaces it, so a script builds it up
    // line by line.
    std::unique_ptr<TOmAttributeMap> map = std::make_unique<TOmAttributeMap>();
    std::string line;
    while (std::getline(std::cin, line)) {
        const TArguments args(line);
        const std::string command = args[0];
        // Quit skips the ok at the end of the loop; its ok comes after the platform has stopped.
        // The end of input has the same effect.
        if (command == "quit")
            break;
        try {
            if (command == "dispatch")
                Dispatch(args);
            else if (command == "map")
                MapCommand(map, args);
            else if (command == "link")
                Link(args);
            else if (command == "link-throw")
                LinkThrow();
            else
                Print("error " + Encode(command));
        } catch (const EExException& e) {
            // An error ends the command, not the program: the error line is followed by the usual
            // ok and the next line is read.
            Print("error " + Encode(e.Message()));
        } catch (const std::exception& e) {
            Print("error " + Encode(e.what()));
        }
        Print("ok");
    }
    OmPlatformStop();
    // Shows that OmPlatformStop returned. The exit code is 0 even after error lines, so a script's
    // failures show only in the output.
    Print("ok");
    return 0;
}

// Two threads, each in an application's call, that fall at the same moment,
// one by SIGSEGV and the other by SIGFPE, in a process that handles fatal
// signals as the server does: for the crash tests, which run it many times.
#include "om/CallScope.h"
#include "om/FatalSignal.h"
#include "om/SystemLog.h"

#include <atomic>
#include <string>
#include <thread>

namespace {

int* volatile GNowhere = nullptr;
volatile int GZero = 0;
volatile int GHundred = 100;
std::atomic<int> GReady{0};
volatile int GSink = 0;

void Fall(int which)
{
    const TOmCallScope call("Pair", "session" + std::to_string(which), "", "the line A|MainWindow|greet|Click");
    ++GReady;
    while (GReady.load() < 2) {
    }
    GSink = which == 0 ? *GNowhere : GHundred / GZero;
}

}  // namespace

int main()
{
    OmStartLogging("OmbrelServer", true);
    OmCatchFatalSignals("OmbrelServer");
    std::thread first(Fall, 0);
    std::thread second(Fall, 1);
    first.join();
    second.join();
    return 0;
}

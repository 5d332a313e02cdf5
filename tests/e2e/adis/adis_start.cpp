// The start-up of a character-screen program served as a process: the
// bridge's factory class, the engine's start-up with its character map, the
// served program's entry (resolved by libcob from the folder above this
// program's), then "ombrels-main" through the run time.
#include <cobapi/cobapi.h>
#include <cobrt/cobrt.hpp>

#include <libcob.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
void OaAppInitialize(void);
int32_t CobSetAdisAppEntrypoint(void* const* entry);
}

int main()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    std::string folder(self, static_cast<std::size_t>(n));
    folder = folder.substr(0, folder.rfind('/'));
    folder = folder.substr(0, folder.rfind('/'));
    ::setenv("COB_LIBRARY_PATH", folder.c_str(), 1);
    cob_init(0, nullptr);

    const uint32_t factoryClass = cobrt::find_class("ombrels-adis-app-factory").id;
    CobSetAppFactoryClass(&factoryClass);
    OaAppInitialize();
    void* entry = cob_resolve("adiscust");
    CobSetAdisAppEntrypoint(&entry);
    const int status = cobrt::call_program("ombrels-main", nullptr).value_or(1);
    // The bridge's threads have ended or are ending: join them. A program
    // ended at its wait left libcob mid-call: nothing runs it again.
    cobrt::wait_for_threads(std::chrono::seconds(10));
    std::fflush(nullptr);
    ::_exit(status);
}

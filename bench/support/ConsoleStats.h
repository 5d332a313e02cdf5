// Figures a benchmark reads from a real server's console.
#pragma once

#include "server_process.h"

#include <cstdlib>
#include <string>

namespace bench {

// The server's count of sessions of `application` open or parked (`which`:
// "open", "parked"), from its console's Stats; -1 when it does not say.
inline int SessionsOf(server_test::TServerProcess& server, const std::string& application, const std::string& which)
{
    server.Send("Stats\n");
    // A line the server writes of its own accord (a drain's, a start's) is
    // followed by a prompt too: what comes before the answer is passed over,
    // or each count would be the one asked for before.
    std::string stats;
    for (int reads = 0; reads < 4 && stats.find("Figures: ") == std::string::npos; ++reads)
        stats = server.ReadUntil(server_test::kPrompt);
    const size_t list = stats.rfind("sessions " + which + " (");
    if (list == std::string::npos)
        return -1;
    const size_t end = stats.find(')', list);
    for (size_t at = stats.find(application + " ", list); at < end; at = stats.find(application + " ", at + 1))
        // A whole name: the list's first, or after ", ".
        if (stats[at - 1] == '(' || stats.compare(at - 2, 2, ", ") == 0)
            return std::atoi(stats.c_str() + at + application.size() + 1);
    return -1;
}

}  // namespace bench

// GET /health on the web port: whether the server serves, for a
// balancer's HTTP check. Answered before any other check of the request: a
// balancer names the server by its address, not by the page's host name.
#pragma once

#include <string>

inline constexpr char OmWebHealthPath[] = "/health";

struct TOmWebHealthAnswer {
    unsigned Status;   // 200 when healthy, else 503
    std::string Body;  // JSON: the state, the user manager's and each application's
};

TOmWebHealthAnswer OmWebHealthAnswer();

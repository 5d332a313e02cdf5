// The health route's answer: what a balancer asks of the server.
#include "om/WebHealth.h"

#include "om/ServerHealth.h"

TOmWebHealthAnswer OmWebHealthAnswer()
{
    const TOmHealth health = OmServerHealth();
    // 503 is what balancers take for "send no one here now"; the body's
    // details are a monitor's.
    return {health == TOmHealth::Healthy ? 200u : 503u, OmHealthJson(health)};
}

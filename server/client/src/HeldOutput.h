// The output a worker holds back while one of a session's lines runs: its
// lines and packets leave in one write as the line ends, never behind the
// work that applications post to the event queue.
#pragma once

#include <utility>

class TOmOpenSession;

namespace openSession {

// The session whose output this thread holds back.
extern thread_local constinit const TOmOpenSession* GHoldingOutput;

class THoldOutput {
public:
    explicit THoldOutput(const TOmOpenSession* session) : FOuter(std::exchange(GHoldingOutput, session)) {}
    ~THoldOutput() { GHoldingOutput = FOuter; }
    THoldOutput(const THoldOutput&) = delete;
    THoldOutput& operator=(const THoldOutput&) = delete;

private:
    const TOmOpenSession* const FOuter;
};

}  // namespace openSession

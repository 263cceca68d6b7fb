// Child processes for tests that drive real programs: started with a chosen environment,
// ended and reaped however the test leaves, and read with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

// Generous: X, Qt and a sanitizer build all start slowly on a loaded CI machine.
inline constexpr Clock::duration PATIENCE = std::chrono::seconds(30);
inline constexpr Clock::duration POLL_INTERVAL = std::chrono::milliseconds(50);

std::optional<std::string> FindOnPath(const std::string& strName);

template <class TCondition>
bool PollUntil(TCondition condition, Clock::duration patience = PATIENCE) {
    const auto deadline = Clock::now() + patience;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return true;
}

// A child process that is ended and reaped however the test leaves, a failed assertion
// included; should the test itself be killed, the kernel ends the child (PR_SET_PDEATHSIG).
class CChild {
public:
    CChild() = default;
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;
    ~CChild() { Stop(); }

    // args[0] is a full path. nStdout and nStderr, when given, become the child's; nInherited
    // stays open in the child under its own number. Returns why it did not start, or nothing.
    std::string Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& strDir = {}, int nStdout = -1, int nStderr = -1,
                      int nInherited = -1);

    bool Running();

    // The raw wait status once the child has ended, or nothing if it is still running.
    std::optional<int> WaitForExit(Clock::duration patience = PATIENCE);

    // Politely first, so that Xvfb removes its lock file and socket.
    void Stop();

private:
    void Reap(int nOptions);

    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Reads from fd until end of file, or until a line is complete when bLineOnly. False when the
// time runs out first.
bool ReadFrom(int fd, std::string& strOut, bool bLineOnly, Clock::duration patience = PATIENCE);

// What a program (args[0], a full path) writes to its stdout before it exits, or nothing when
// it fails or hangs.
std::optional<std::string> OutputOf(const std::vector<std::string>& args,
                                    const std::vector<std::string>& env);

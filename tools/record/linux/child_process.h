#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/record/helper_failure.h"

namespace tovik::record {

// A helper program started the way a host starts it: standard input from /dev/null,
// standard output and standard error on pipes to this process, in a process group of its
// own (a Ctrl-C on the terminal reaches this program only, which stops the helper with
// SIGTERM), with SIGTERM as its parent-death signal (so it stops even when this program is
// killed), and every signal unblocked and at its default action.
class ChildProcess {
  public:
    struct Started;

    // The started child with the read ends of its pipes, or why it could not start.
    static std::variant<Started, std::string> start(const std::string& program,
                                                    const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();  // a child still running is killed and waited for

    pid_t pid() const { return pid_; }
    bool running() const { return !exit_; }
    void signal(int number);
    // Collects the exit once the child has ended (without waiting).
    std::optional<HelperExit> poll();
    // Kills it (SIGKILL) if it still runs and waits for the exit.
    HelperExit kill();

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}

    pid_t pid_ = -1;
    std::optional<HelperExit> exit_;
};

struct ChildProcess::Started {
    ChildProcess process;
    int output = -1;  // read end of its standard output, owned by the caller
    int lines = -1;   // read end of its standard error, owned by the caller
};

}  // namespace tovik::record

#include "tools/record/linux/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tovik::record {

namespace {

HelperExit exitOf(int status) {
    if (WIFSIGNALED(status)) return {std::nullopt, WTERMSIG(status)};
    return {WEXITSTATUS(status), std::nullopt};
}

void closeAll(std::initializer_list<int> descriptors) {
    for (const int descriptor : descriptors) {
        if (descriptor >= 0) ::close(descriptor);
    }
}

// In the child, between fork and exec: async-signal-safe calls only. On failure the
// errno goes to the parent through the report pipe.
[[noreturn]] void becomeHelper(const char* program, char* const* argv, pid_t parent, int null,
                               int output, int lines, int report) {
    auto fail = [&]() {
        const int error = errno;
        (void)!::write(report, &error, sizeof error);
        ::_exit(127);
    };
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail();
    if (::getppid() != parent) ::_exit(1);  // the parent is already gone
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(number, SIG_DFL);
    if (::dup2(null, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(lines, STDERR_FILENO) < 0) {
        fail();
    }
    ::execv(program, argv);
    fail();
    ::_exit(127);
}

}  // namespace

std::variant<ChildProcess::Started, std::string> ChildProcess::start(
    const std::string& program, const std::vector<std::string>& arguments) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::array<int, 2> output{-1, -1}, lines{-1, -1}, report{-1, -1};
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || ::pipe2(output.data(), O_CLOEXEC) != 0 ||
        ::pipe2(lines.data(), O_CLOEXEC) != 0 || ::pipe2(report.data(), O_CLOEXEC) != 0) {
        const std::string reason = std::strerror(errno);
        closeAll({null, output[0], output[1], lines[0], lines[1], report[0], report[1]});
        return "cannot make pipes for " + program + ": " + reason;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeHelper(program.c_str(), argv.data(), parent, null, output[1], lines[1], report[1]);
    const int forkError = errno;
    closeAll({null, output[1], lines[1], report[1]});
    if (pid < 0) {
        closeAll({output[0], lines[0], report[0]});
        return "cannot start " + program + ": " + std::strerror(forkError);
    }
    // The report pipe closes on a successful exec; an errno arrives when it failed.
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    ChildProcess process(pid);
    if (got == static_cast<ssize_t>(sizeof error)) {
        process.kill();
        closeAll({output[0], lines[0]});
        return "cannot run " + program + ": " + std::strerror(error);
    }
    return Started{std::move(process), output[0], lines[0]};
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), exit_(other.exit_) {
    other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exit_) kill();
}

void ChildProcess::signal(int number) {
    if (pid_ > 0 && !exit_) ::kill(pid_, number);
}

std::optional<HelperExit> ChildProcess::poll() {
    if (exit_ || pid_ <= 0) return exit_;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == pid_) exit_ = exitOf(status);
    return exit_;
}

HelperExit ChildProcess::kill() {
    if (exit_ || pid_ <= 0) return exit_.value_or(HelperExit{});
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    exit_ = done == pid_ ? exitOf(status) : HelperExit{std::nullopt, SIGKILL};
    return *exit_;
}

}  // namespace tovik::record

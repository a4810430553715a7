#pragma once

namespace tovik::record {

// SIGINT, SIGTERM, SIGHUP and SIGCHLD, taken through a signalfd: blocked in this thread
// and in every thread started after it (call it before starting any), read in the main
// loop. Child processes get them unblocked again (ChildProcess).
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int descriptor() const { return descriptor_; }
    // The next pending signal number, 0 when none is pending.
    int next();
    // From now on SIGINT and SIGTERM end the program at once (the default action).
    void stopHandling();

  private:
    int descriptor_ = -1;
};

}  // namespace tovik::record

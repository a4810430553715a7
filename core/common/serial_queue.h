#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tovik {

// A serial queue: one worker thread runs the submitted tasks one at a time, in the order
// they were submitted. The destructor runs what is still queued, then joins the worker.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> task);

    // Runs task on the queue and returns when it has run, after everything submitted
    // before it. Must not be called from a task of the same queue.
    void sync(const std::function<void()>& task);

    // True on the queue's own worker thread.
    bool isCurrent() const;

private:
    void work();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::thread worker_;
};

}  // namespace tovik

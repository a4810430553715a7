#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tovik::record {

// Where tovik-record talks to the user: the status on standard output (one line redrawn in
// place on a terminal, plain lines otherwise) and messages on standard error. Writes that
// fail (a closed pipe) are ignored.
class Console {
  public:
    Console();

    bool terminal() const { return terminal_; }
    // Redraws the live line (terminal only).
    void showLive(const std::string& line);
    // A line on standard output (clearing the live line first).
    void say(std::string_view text);
    // A message on standard error (clearing the live line first).
    void warn(std::string_view text);
    // Leaves the live line as it is and moves below it.
    void endLive();
    std::size_t columns() const;

  private:
    void clearLive();

    bool terminal_ = false;
    bool liveShown_ = false;
};

}  // namespace tovik::record

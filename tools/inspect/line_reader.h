#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace tovik::inspect {

// Splits a stream into lines at line feeds, reading in blocks, with a cap on the length
// of one line so that a file without line feeds cannot take unbounded memory.
class LineReader {
  public:
    enum class Status { line, tooLong, end, error };

    LineReader(std::istream& in, std::size_t maxLineBytes);

    // line: text holds the line without its line feed. tooLong: the line was longer than
    // the cap and has been skipped. terminated tells whether a line feed ended the line
    // (false only for a last line cut off at the end of the stream).
    Status next(std::string& text, bool& terminated);

    std::uint64_t lineNumber() const { return lineNumber_; }  // of the line just returned

  private:
    std::istream& in_;
    std::size_t maxLineBytes_;
    std::unique_ptr<char[]> block_;  // not zeroed: only the bytes read are touched
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t lineNumber_ = 0;
};

}  // namespace tovik::inspect

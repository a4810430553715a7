#include "tools/inspect/line_reader.h"

#include <cstring>

namespace tovik::inspect {

namespace {
constexpr std::size_t blockBytes = 64 * 1024;
}

LineReader::LineReader(std::istream& in, std::size_t maxLineBytes)
    : in_(in), maxLineBytes_(maxLineBytes), block_(new char[blockBytes]) {}

LineReader::Status LineReader::next(std::string& text, bool& terminated) {
    text.clear();
    bool started = false;
    bool overlong = false;
    for (;;) {
        if (position_ == filled_) {
            in_.read(block_.get(), static_cast<std::streamsize>(blockBytes));
            filled_ = static_cast<std::size_t>(in_.gcount());
            position_ = 0;
            if (in_.bad()) return Status::error;
            if (filled_ == 0) {
                if (!started) return Status::end;
                terminated = false;
                ++lineNumber_;
                return overlong ? Status::tooLong : Status::line;
            }
        }
        started = true;
        const char* from = block_.get() + position_;
        const auto* feed = static_cast<const char*>(std::memchr(from, '\n', filled_ - position_));
        const std::size_t take = feed ? static_cast<std::size_t>(feed - from) : filled_ - position_;
        if (!overlong) {
            if (text.size() + take > maxLineBytes_) {
                overlong = true;
                text.clear();
                text.shrink_to_fit();
            } else {
                text.append(from, take);
            }
        }
        position_ += take;
        if (feed) {
            ++position_;
            terminated = true;
            ++lineNumber_;
            return overlong ? Status::tooLong : Status::line;
        }
    }
}

}  // namespace tovik::inspect

#include "tools/record/linux/stream_readers.h"

#include <pthread.h>

#include "tools/inspect/line_reader.h"
#include "tools/record/linux/descriptor_stream.h"
#include "tools/record/linux/wall_clock.h"

namespace tovik::record {

namespace {

void readAudioFrames(InboundQueue& queue, Helper helper, int descriptor) {
    DescriptorInput in(descriptor);
    inspect::AudioFrameReader reader(in, true);
    AudioFrameArrived item;
    item.helper = helper;
    for (;;) {
        const inspect::ReadStatus status = reader.next(item.frame);
        if (status == inspect::ReadStatus::record) {
            queue.push(item, sizeof item);
            continue;
        }
        queue.push(StreamEnded{helper, false,
                               status == inspect::ReadStatus::error ? reader.error().message : ""},
                   0);
        return;
    }
}

void readSegments(InboundQueue& queue, int descriptor) {
    DescriptorInput in(descriptor);
    inspect::SegmentRecordReader reader(in);
    std::size_t lastBytes = 0;
    for (;;) {
        SegmentArrived item;
        // Room for a segment like the last one: the payload then grows without moving.
        item.record.payload.reserve(lastBytes + lastBytes / 4);
        const inspect::ReadStatus status = reader.next(item.record);
        if (status == inspect::ReadStatus::record) {
            lastBytes = item.record.payload.size();
            queue.push(std::move(item), lastBytes);
            continue;
        }
        queue.push(StreamEnded{Helper::windowTap, false,
                               status == inspect::ReadStatus::error ? reader.error().message : ""},
                   0);
        return;
    }
}

void readLines(InboundQueue& queue, Helper helper, int descriptor) {
    DescriptorInput in(descriptor, true);
    inspect::LineReader reader(in, StreamReaders::maxLineBytes);
    std::string text;
    bool terminated = false;
    for (;;) {
        if (!in.bad()) in.clear();  // a short read at a line end is no end of the stream
        const inspect::LineReader::Status status = reader.next(text, terminated);
        if (status == inspect::LineReader::Status::line) {
            queue.push(LineArrived{helper, text, terminated, wallClockMs()}, text.size());
        } else if (status == inspect::LineReader::Status::tooLong) {
            queue.push(LineArrived{helper, "", false, wallClockMs()}, 0);
        } else {
            queue.push(
                StreamEnded{helper, true,
                            status == inspect::LineReader::Status::error ? "read failed" : ""},
                0);
            return;
        }
    }
}

}  // namespace

StreamReaders::StreamReaders(InboundQueue& queue, HelperPipes audioTap, HelperPipes windowTap,
                             HelperPipes microphoneTap) {
    // Named threads, so that a profile (or /proc/<pid>/task/*/comm) tells them apart.
    auto start = [&](const char* name, auto&& body) {
        threads_.emplace_back(std::forward<decltype(body)>(body));
        pthread_setname_np(threads_.back().native_handle(), name);
    };
    if (audioTap.output >= 0) {
        start("audio-frames",
              [&queue, fd = audioTap.output] { readAudioFrames(queue, Helper::audioTap, fd); });
    }
    if (audioTap.lines >= 0) {
        start("audio-lines",
              [&queue, fd = audioTap.lines] { readLines(queue, Helper::audioTap, fd); });
    }
    if (microphoneTap.output >= 0) {
        start("mic-frames", [&queue, fd = microphoneTap.output] {
            readAudioFrames(queue, Helper::microphoneTap, fd);
        });
    }
    if (microphoneTap.lines >= 0) {
        start("mic-lines",
              [&queue, fd = microphoneTap.lines] { readLines(queue, Helper::microphoneTap, fd); });
    }
    if (windowTap.output >= 0) {
        start("segments", [&queue, fd = windowTap.output] { readSegments(queue, fd); });
    }
    if (windowTap.lines >= 0) {
        start("window-lines",
              [&queue, fd = windowTap.lines] { readLines(queue, Helper::windowTap, fd); });
    }
}

StreamReaders::~StreamReaders() {
    for (std::thread& thread : threads_) thread.join();
}

}  // namespace tovik::record

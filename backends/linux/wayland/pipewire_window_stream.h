#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tovik {

// One picture of a window stream: BGRX pixels of the window alone (the stream's crop
// region, or the whole picture when the stream gives none), valid during the callback.
struct WindowPicture {
    const std::uint8_t* data = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
};

// Consumes one PipeWire node (a window stream of the compositor: a Mutter screen cast,
// or a KWin window screen cast) on a thread loop of its own, with memory-mapped buffers
// (SHM or MemFd; no DMA-BUF). Pictures are handed over on that thread as they come: the
// compositor sends one when the window changed.
class PipewireWindowStream {
  public:
    using PictureHandler = std::function<void(const WindowPicture&)>;
    // How a stream ended: the producer closed it (the compositor ends the recording of a
    // window that closed; a KWin that died only stops its streams), or the connection to
    // the PipeWire daemon was lost.
    struct End {
        bool connectionLost = false;
        std::string why;
    };
    // Called once, on the loop's thread, when the stream ends or fails.
    using EndHandler = std::function<void(const End&)>;

    // Whether the stream flows once linked, or is held: linked, its format and buffers
    // agreed, then paused, with no picture handed over until activate() (a window cast
    // of KWin sends the window's picture as soon as it flows again).
    enum class Start { flowing, held };

    // Connects to the PipeWire daemon of the session and to the node; fails, with why,
    // when either cannot be done. maxFramesPerSecond: the rate asked of the producer.
    static std::unique_ptr<PipewireWindowStream> connect(std::uint32_t nodeId,
                                                         int maxFramesPerSecond, Start start,
                                                         PictureHandler onPicture, EndHandler onEnd,
                                                         std::string& error);
    ~PipewireWindowStream();  // disconnects and stops the thread: no handler runs after

    // Lets a held stream flow (now, or once it is linked); nothing for a flowing one.
    void activate();
    // The first format was agreed: buffers flow, or would once a held stream is activated.
    bool streaming() const;

    struct State;

  private:
    explicit PipewireWindowStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tovik

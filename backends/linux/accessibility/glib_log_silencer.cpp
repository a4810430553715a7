#include "backends/linux/accessibility/glib_log_silencer.h"

#include <glib.h>

#include <mutex>

namespace tovik {
namespace {

GLogWriterOutput dropMessage(GLogLevelFlags, const GLogField*, gsize, gpointer) {
    return G_LOG_WRITER_HANDLED;
}

void dropUnstructured(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void silenceGlibLogging() {
    // GLib accepts one writer per process and aborts on a second one.
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_writer_func(dropMessage, nullptr, nullptr);
        g_log_set_default_handler(dropUnstructured, nullptr);
    });
}

}  // namespace tovik

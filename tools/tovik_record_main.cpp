// tovik-record: records a meeting on this desktop with the two helpers, as a host
// application does, into one MP4 file with the speakers beside it.
#include <iostream>
#include <string>
#include <vector>

#include "tools/record/exit_status.h"
#include "tools/record/linux/memory_limits.h"
#include "tools/record/linux/recorder.h"
#include "tools/record/record_arguments.h"
#include "tovik_version.h"

int main(int argc, char** argv) {
    using namespace tovik::record;
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedRecordCommand parsed = parseRecordCommand(words);
    if (!parsed.command) {
        std::cerr << "tovik-record: " << parsed.error << "\n" << recordUsage();
        return exitUsage;
    }
    switch (parsed.command->action) {
        case RecordCommand::Action::help:
            std::cout << recordUsage();
            return exitRecorded;
        case RecordCommand::Action::version:
            std::cout << "tovik-record " << TOVIK_VERSION << "\n";
            return exitRecorded;
        case RecordCommand::Action::record:
            break;
    }
    limitMemoryRetention();
    return runRecorder(parsed.command->options);
}

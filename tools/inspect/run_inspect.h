#pragma once
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace tovik::inspect {

// The whole of tovik-inspect over the command-line words after the program name.
// Reports go to standardOutput, problems to standardError. Returns the exit status.
int runInspect(const std::vector<std::string>& words, std::istream& standardInput,
               std::ostream& standardOutput, std::ostream& standardError);

}  // namespace tovik::inspect

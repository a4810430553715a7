#pragma once

namespace tovik::record {

// Exit statuses of tovik-record.
inline constexpr int exitRecorded = 0;      // recorded as asked (also after Ctrl-C)
inline constexpr int exitHelperFailed = 1;  // a helper failed; what the other recorded is kept
inline constexpr int exitFileError = 2;     // the files could not be made or written
inline constexpr int exitUsage = 64;
inline constexpr int exitAbandoned = 130;  // a second Ctrl-C cut the finishing short

}  // namespace tovik::record

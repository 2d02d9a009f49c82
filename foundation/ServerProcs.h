#pragma once
// The daily log every program of the suite appends to, and the in-memory copy a desktop window shows.
#include <cstddef>
#include <functional>
#include <string>

#include "platform/DateTime.h"

namespace nc {

// The most bytes of text one log line holds (escaped); a longer text is cut there, never inside a
// character, and " [cut: <n> bytes in all]" follows, so that nobody can fill the disk with a few lines.
inline constexpr size_t MaxLogLineText = 4096;

// Appends "yyyy-mm-dd hh:nn:ss.zzz Text" and CR LF to today's file in the data folder's Logs
// folder with one write, so lines of several processes never mix. Control characters in Text are
// written escaped ("\r", "\n", "\x1B"), so no text can make a line that looks like another; the
// text is cut at MaxLogLineText. Never raises; a file that cannot be opened is told once to the
// system log, with the reason.
void WriteLogLine(const std::string& text);
std::string EscapeLogText(const std::string& text);
// Desktop programs also show every line on their terminal.
void SetLogEcho(bool echo);

std::string GetLogFileName();
std::string GetLogFileNameOf(TDateTime date);
// Deletes the logs the Logs folder holds of the days before beforeDate.
void PurgeLogFiles(TDateTime beforeDate);

// In-memory log: pending lines for a window, taken all at once.
void AddLogLine(const std::string& text);
std::string TakeLogText();

}  // namespace nc

// The text reports of the main window: the file list of a folder (printed or
// saved as a text file) and the head and tail of the wipe report. The lines
// are made here without a window, so tests compare them with fixed listings.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

class QPrinter;

namespace rec {

class TCustomDrive;
class TCustomDirectory;
class TWipeform;

// The clock of the reports (a test sets a fixed one).
extern std::function<time_t()> ReportClock;

// "dd.mm.yyyy  hh.nn" (two blanks, nn the minutes) of the local time T.
std::string ReportStamp(time_t T);
// The file name proposed for a saved file list: the stamp and ".txt".
std::string FileListFileName(time_t T);
// The file name proposed for a saved wipe report.
std::string WipeReportFileName(time_t T);

using TLineWriter = std::function<void(const std::string& Line)>;

// The file list of Folder (with its subfolders when Recursive) line by line.
// FilterDeleted keeps the walk to deleted items (a folder of the "Deleted"
// branch). Progress and Cancel go through the program's progress dialog;
// False when the walk was cancelled or stopped at a damaged folder (the
// closing lines are written all the same).
bool WriteFileListLines(const TLineWriter& Out, TCustomDrive& Drive, TCustomDirectory& Folder, bool Recursive,
                        bool FilterDeleted);

// The wipe report's first lines for Drive, and its last.
void WriteWipeReportHead(TWipeform& Report, TCustomDrive& Drive);
void WriteWipeReportTail(TWipeform& Report);

// Lines on Printer in a fixed-pitch font, in landscape; False when nothing could be printed.
bool PrintTextLines(QPrinter& Printer, const std::vector<std::string>& Lines, const std::string& Title);

// The print dialog before a print; a test answers it (printing to a PDF file).
extern std::function<bool(QPrinter& Printer)> ExecutePrintDialog;

}  // namespace rec

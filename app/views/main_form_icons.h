// The main window's answer to the engine's GetIconIndex: which picture to show
// for one of the program's own file and folder pictures (TOwnIcon, 0 to 8).
#pragma once

namespace rec {

class TOptions;

// With UseSystemIcons off, Index itself. With it on, the system image list's
// small icon of a text file beside the program ("test.txt") for the two file
// pictures (0 and 1), and of the program's folder for 2 to 8 (the found-file
// picture marks the "Searched" node, which is a folder). Other indexes are
// not pictures of the program's and stay as they are.
int MainFormIconIndex(int Index, const TOptions& Options);

}  // namespace rec

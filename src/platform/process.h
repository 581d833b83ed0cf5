// The program's own file, starting programs, the document and help opener,
// the working directory and the install path.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The full path of the running program's file (empty when unknown).
std::string OwnExecutablePath();

// Starts path with the given arguments (argv[1...]) directly, without a
// shell, not waiting for it; the child is reaped in the background. The
// environment is inherited and no file descriptor of ours leaks into it.
// Returns false when it could not be started.
bool StartProgram(const std::string& path, const std::vector<std::string>& args);

// The arguments a self-restart passes: the platform's own switches as given
// (so the same backend and window mode come back), then extra.
std::vector<std::string> RestartArguments(const std::vector<std::string>& extra);
// Starts the program's own file again with RestartArguments(extra) (the game
// passes {"/R"}). Headless: recorded in the journal as
// "restart <path> <args...>", nothing is started. False when the own path is
// unknown or the start failed.
bool RestartSelf(const std::vector<std::string>& extra);

// Opens a file or web address with the desktop's opener (xdg-open), without
// a shell and without waiting. Headless: journal "open <target>". Targets
// starting with '-' are refused (they would be read as options).
bool OpenDocument(const std::string& target);
// Opens a help topic: file is the help file's name ("ZEPHRANT.CHM"), topic a
// "::/page.htm#anchor" path inside it. The pages live in the folder named
// like the file without its extension, next to it ("ZEPHRANT/Settings.htm"),
// and are opened as a file address. Headless: journal "help <file> <topic>".
bool OpenHelp(const std::string& file, const std::string& topic);

bool SetWorkingDirectory(const std::string& path);
std::string WorkingDirectory();

// The install path that stands in for the registry value "Install Path":
// the environment variable ZEPHRANT_INSTALL_PATH, else the first line of
// $XDG_CONFIG_HOME/zephrant/install-path (~/.config when XDG_CONFIG_HOME is
// unset). Refused (false, out empty) when missing, empty, containing a NUL,
// or 260 bytes or more with its terminating zero.
inline constexpr size_t kMaxInstallPathBytes = 260;
bool ReadInstallPathValue(std::string* out);

// The score page's host: ZEPHRANT_SCORE_HOST, else the first line of
// $XDG_CONFIG_HOME/zephrant/score-host. False (out empty) when neither gives
// a value; whether it is a usable address is the report's to judge. None by default.
bool ReadScoreHostValue(std::string* out);

}  // namespace plat

// Runs a program on a pseudo-terminal of its own and answers its prompts,
// as a user at a terminal would.
#pragma once
#include <map>
#include <string>
#include <vector>

struct TerminalRun {
  int exitCode = -1;
  std::string output;  // everything the program wrote to the terminal
  int answered = 0;    // prompts answered
};

// Starts `argv` in `folder` with the extra environment `env`. Each time the
// output grows by a line ending in `prompt`, the next of `answers` is typed
// followed by Enter; "\x04" alone types an end of input instead.
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& folder,
                          const std::map<std::string, std::string>& env, const std::string& prompt,
                          const std::vector<std::string>& answers, int timeoutSeconds = 120);

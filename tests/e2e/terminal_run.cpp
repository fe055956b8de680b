/*
 * Starts the program under forkpty, then polls the master side each second, appending output and
 * typing the next answer whenever a new copy of the prompt appears. The child is killed at the
 * deadline, and the loop ends once a read returns nothing or fails; the master is then closed and
 * the child reaped, leaving exitCode at -1 on fork failure or abnormal exit.
 */
#include "terminal_run.h"
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& folder,
                          const std::map<std::string, std::string>& env, const std::string& prompt,
                          const std::vector<std::string>& answers, int timeoutSeconds) {
  TerminalRun run;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    // Exit status 127 reports a failed chdir or exec to the parent.
    if (chdir(folder.c_str()) != 0) _exit(127);
    for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // Searching only past the last matched prompt keeps one prompt from being answered twice.
  size_t searchedTo = 0;
  time_t deadline = time(nullptr) + timeoutSeconds;
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    int ready = poll(&p, 1, 1000);
    // Checked after every poll, so a silent program is killed about a second past the deadline.
    if (time(nullptr) > deadline) {
      kill(child, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    char chunk[4096];
    ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;  // EIO once the program and its children have closed the terminal
    run.output.append(chunk, static_cast<size_t>(got));
    size_t at = run.output.find(prompt, searchedTo);
    if (at != std::string::npos) {
      searchedTo = at + prompt.size();
      if (run.answered < static_cast<int>(answers.size())) {
        const std::string& answer = answers[static_cast<size_t>(run.answered++)];
        // Echo is off by the time the prompt shows; typed text must not come back.
        std::string typed = answer == "\x04" ? answer : answer + "\r";
        if (write(master, typed.data(), typed.size()) < 0) break;
      }
    }
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

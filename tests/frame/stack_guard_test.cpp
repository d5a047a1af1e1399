// SPDX-License-Identifier: MIT
// The module's stack overrun handler, both answers of hostkit, each in a child
// process that overruns a stack buffer (stack_overrun_child).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a helper program that overruns its own stack, in a child process because the overrun ends
// it, and judges the child by what it printed and how it ended. runChild finds the helper beside
// this program, passes it the mode, and collects stdout and stderr through one pipe. It reads to
// the end of the pipe before it waits, since a child blocked on a full pipe would never exit. Each
// platform has its own runChild and its own form of end status, so the tests branch on both.
extern char **environ;
#endif

namespace {

struct ChildOutcome {
    std::string output; // stdout and stderr together
#if defined(_WIN32)
    DWORD exitCode = 0;
#else
    // The raw waitpid status: test it with WIFEXITED or WIFSIGNALED before taking an exit code or
    // signal from it.
    int waitStatus = 0;
#endif
};

#if defined(_WIN32)

std::string besideThisProgram(const char *file) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + file;
}

bool runChild(const char *mode, ChildOutcome &outcome) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return false;
    // Both ends were created inheritable; the child needs only the write end, so the read end is
    // taken back.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::string command = "\"" + besideThisProgram("stack_overrun_child.exe") + "\" " + mode;
    PROCESS_INFORMATION child = {};
    BOOL started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    // The parent's copy of the write end has to go before reading: while it is open the pipe has a
    // writer, and ReadFile would wait on after the child had ended.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return false;
    }
    char chunk[512];
    DWORD got;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0)
        outcome.output.append(chunk, got);
    CloseHandle(readEnd);
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &outcome.exitCode);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return true;
}

#else

std::string besideThisProgram(const char *file) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    std::string dir(path, n > 0 ? static_cast<size_t>(n) : 0);
    return dir.substr(0, dir.find_last_of('/') + 1) + file;
}

bool runChild(const char *mode, ChildOutcome &outcome) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string program = besideThisProgram("stack_overrun_child");
#if defined(MACPAINT_TEST_EMULATOR)
    // A cross build's child runs under the emulator that runs this test.
    std::string emulator = MACPAINT_TEST_EMULATOR;
    char *argv[] = {&emulator[0], &program[0], const_cast<char *>(mode), nullptr};
#else
    char *argv[] = {&program[0], const_cast<char *>(mode), nullptr};
#endif
    // The C library writes its fail-fast report to the terminal unless told
    // to use stderr.
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.emplace_back(*e);
    env.emplace_back("LIBC_FATAL_STDERR_=1");
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return false;
    }
    char chunk[512];
    ssize_t got;
    while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        outcome.output.append(chunk, static_cast<size_t>(got));
    close(pipeEnds[0]);
    return waitpid(pid, &outcome.waitStatus, 0) == pid;
}

#endif

bool contains(const std::string &text, const char *part) {
    return text.find(part) != std::string::npos;
}

// Must equal the constant of the same name in stack_overrun_child.cpp.
constexpr int kHandlerExit = 42; // the child's exit code when its handler ran

} // namespace

TEST(StackGuard, HostkitNonZeroRaisesNonContinuableOverrunException) {
    ChildOutcome child;
    ASSERT_TRUE(runChild("raise", child));
    SCOPED_TRACE("child output:\n" + child.output);
#if defined(_WIN32)
    EXPECT_EQ(child.exitCode, DWORD{kHandlerExit});
    // The child prints the query count from inside its handler, so hostkit=1 means hostkit had
    // been asked exactly once by then.
    EXPECT_TRUE(contains(child.output, "exception code=0xc0000409 flags=0x1 params=0 hostkit=1\n"));
#else
    ASSERT_TRUE(WIFEXITED(child.waitStatus));
    EXPECT_EQ(WEXITSTATUS(child.waitStatus), kHandlerExit);
    EXPECT_TRUE(contains(child.output, "sigill si_code=SI_QUEUE value=0xc0000409 hostkit=0x1\n"));
#endif
    // The child prints this word only if the overrunning function returns to main, meaning the
    // guard check did not stop it.
    EXPECT_FALSE(contains(child.output, "survived"));
}

TEST(StackGuard, HostkitZeroEndsThroughRuntimeFailFast) {
    ChildOutcome child;
    ASSERT_TRUE(runChild("failfast", child));
    SCOPED_TRACE("child output:\n" + child.output);
    // Shows that the child got as far as the overrun and did not leave early over its arguments.
    EXPECT_TRUE(contains(child.output, "overrunning\n"));
    EXPECT_FALSE(contains(child.output, "survived"));
#if defined(_WIN32)
    // Fail-fast passes by every exception handler; the process ends with the
    // overrun status.
    EXPECT_EQ(child.exitCode, DWORD{0xC0000409});
    EXPECT_FALSE(contains(child.output, "exception"));
#else
    // The child's SIGABRT handler reports, restores the default action and raises the signal
    // again, so the parent sees a death by signal and not an exit code.
    ASSERT_TRUE(WIFSIGNALED(child.waitStatus));
    EXPECT_EQ(WTERMSIG(child.waitStatus), SIGABRT);
    EXPECT_TRUE(contains(child.output, "stack smashing detected"));
    EXPECT_TRUE(contains(child.output, "sigabrt hostkit=0x1\n"));
    EXPECT_FALSE(contains(child.output, "sigill"));
#endif
}

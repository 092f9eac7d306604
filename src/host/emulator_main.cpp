/*
 * Takes the emulator shell from the check of its options to the end of the process. EmulatorRun
 * parses the key script and hands StartScript and FinishRun as hooks to the window loop or,
 * without a display, to the headless loop. Both hooks work on one tRunContext, from which the exit
 * code is finally derived. The headless loop sleeps on a semaphore that signals and exit requests
 * post.
 */
#include "host/emulator_main.h"

#include "host/emulator_control.h"
#include "host/key_script.h"
#include "host/lcd.h"
#include "kernel/debug_log.h"
#include "platform/coverage_dump.h"

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> gSignalled{false};
// Posted by a termination signal and by the exit request: the headless main
// thread sleeps on it instead of looking every few milliseconds (sem_post is
// safe in a signal handler).
sem_t gHeadlessWake;

// Only stores and posts, because PostShutdownRequest can sleep and take locks, which a handler
// must not do. The flag is set before the post, so the woken loop finds it.
extern "C" void OnTerminateSignal(int)
{
    gSignalled.store(true);
    sem_post(&gHeadlessWake);
}

void WakeHeadless()
{
    sem_post(&gHeadlessWake);
}

// Lives on the stack of EmulatorRun, which joins the runner before the context goes away.
struct tRunContext {
    const tEmulatorOptions* options = nullptr;
    std::vector<tScriptStep> steps;
    tKeyScriptRunner runner;
    bool endWithShutdown = false;
    bool shotsFailed = false;
};

void StartScript(void* context)
{
    auto* run = static_cast<tRunContext*>(context);
    if (run->options->haveKeyScript)
        run->runner.Start(run->steps, run->endWithShutdown);
}

// At the end, while the picture still exists: the script stops at its next
// step, then the screenshots asked for on the command line are written.
void FinishRun(void* context)
{
    auto* run = static_cast<tRunContext*>(context);
    run->runner.Join();
    // A failed screenshot does not stop the remaining ones; it only turns the exit code into 1.
    for (const std::string& file : run->options->exitShots) {
        std::string error;
        if (!WriteScreenshot(file, error)) {
            std::fprintf(stderr, "unitsim: screenshot: %s\n", error.c_str());
            run->shotsFailed = true;
        }
    }
}

} // namespace

bool CheckEmulatorRun(const tEmulatorOptions& options, std::string& error)
{
    // Parsed here only as a check: the steps are dropped, and EmulatorRun parses the script again.
    // Without a script the list is empty and the loop below does nothing.
    std::vector<tScriptStep> steps;
    if (options.haveKeyScript && !ParseKeyScript(options.keyScript, steps, error)) {
        error = "key script " + options.keyScriptSource + ": " + error;
        return false;
    }
    for (const tScriptStep& step : steps) {
        if (step.op == tScriptOp::kShot && !CheckScreenshotFile(step.file, error)) {
            error = "key script line " + std::to_string(step.line) + ": " + error;
            return false;
        }
    }
    for (const std::string& file : options.exitShots) {
        if (!CheckScreenshotFile(file, error)) {
            error = "screenshot: " + error;
            return false;
        }
    }
    return true;
}

int EmulatorRunHeadless(const tEmulatorOptions&, const tEmulatorHooks& hooks)
{
    // Must come before the handlers are installed, since they post to it.
    sem_init(&gHeadlessWake, 0, 0);
    struct sigaction action {};
    struct sigaction oldInt {}, oldTerm {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    gSignalled.store(false);

    LcdCreate();
    if (hooks.ready)
        hooks.ready(hooks.context);
    bool shutdownPosted = false;
    // An exit requested before the hook is in place is not lost, because the loop tests the flag
    // before it first sleeps. Later posts are counted by the semaphore, even when they arrive
    // between the test and the wait.
    EmulatorSetExitWakeHook(WakeHeadless);
    while (!EmulatorExitRequested()) {
        // The shutdown is posted once, however many signals arrive. The exit flag is then tested
        // again before sleeping, as PostShutdownRequest may have set it already.
        if (gSignalled.load() && !shutdownPosted) {
            shutdownPosted = true;
            PostShutdownRequest();
            continue;
        }
        // A signal can interrupt the wait; the handler's post then lets the repeated wait return.
        while (sem_wait(&gHeadlessWake) != 0 && errno == EINTR) {
        }
    }
    // Taken down in order: the hook goes first, the ending hook runs while the LCD still exists,
    // and the semaphore is destroyed after the old handlers are back.
    EmulatorSetExitWakeHook(nullptr);
    if (hooks.ending)
        hooks.ending(hooks.context);
    LcdDestroy();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sem_destroy(&gHeadlessWake);
    return 0;
}

int EmulatorRun(const tEmulatorOptions& options)
{
    tRunContext run;
    run.options = &options;
    if (options.haveKeyScript) {
        std::string error;
        if (!ParseKeyScript(options.keyScript, run.steps, error)) {
            std::fprintf(stderr, "unitsim: key script %s: %s\n", options.keyScriptSource.c_str(),
                         error.c_str());
            return 2;
        }
    }
    tEmulatorHooks hooks;
    hooks.ready = StartScript;
    hooks.ending = FinishRun;
    hooks.context = &run;

    EmulatorBeginRun();
    int code = 0;
    bool headless = options.headless;
    if (!headless) {
        bool noDisplay = false;
        code = EmulatorRunWindow(options, hooks, noDisplay);
        if (noDisplay) {
            LogMessage("no display: running without a window");
            headless = true;
        }
    }
    if (headless) {
        // Set before the loop starts, because StartScript passes it to the runner from the ready
        // hook.
        run.endWithShutdown = true;
        code = EmulatorRunHeadless(options, hooks);
    }
    // Covers a loop that returned without calling the ending hook; Succeeded is asked only after
    // the join.
    run.runner.Join();
    if (code == 0 && (run.shotsFailed || !run.runner.Succeeded()))
        code = 1;
    return code;
}

void EmulatorMain(const tEmulatorOptions& options)
{
    int code = EmulatorRun(options);
    // _exit does not flush the stdio buffers, so buffered output would be lost without this.
    std::fflush(stdout);
    std::fflush(stderr);
    HostWriteCoverage();
    _exit(code);
}

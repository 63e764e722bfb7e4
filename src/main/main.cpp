// The desktop program: builds the shell with its plug-ins and the command
// dispatcher, builds the application context on a thread with a large stack,
// and hands the main thread to the shell's event loop.
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "vault/app_state.h"
#include "main/dispatcher.h"
#include "shell/app_context.h"
#include "shell/shell.h"

#ifndef VD_ALLOW_AUTOMATION
#define VD_ALLOW_AUTOMATION 0
#endif

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<vd::shell::Context> context;
};

// The context thread's only job. A failure here is a breakdown: it is
// reported on standard error and leaves `context` empty.
void* build_context(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        auto context = vd::shell::generate_context();
        if (context) job->context.emplace(std::move(context).value());
        else std::fprintf(stderr, "thread 'context' panicked: %s\n", context.error().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "thread 'context' panicked: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "thread 'context' panicked\n");
    }
    return nullptr;
}

}  // namespace

int main() {
    vd::shell::App app;
    app.plugin(vd::shell::dialog_plugin());
    app.plugin(vd::shell::fs_plugin());
    app.plugin(vd::shell::opener_plugin(vd::shell::browser_launcher(VD_ALLOW_AUTOMATION)));
    app.plugin(vd::shell::path_plugin(vd::shell::user_document_dir));

    // One AppState for the whole run, both fields empty.
    static vd::AppState state;

    app.invoke_handler({
        [](std::string_view name, vd::json::Value args) -> std::optional<vd::shell::Reply> {
            return vd::dispatch_command(state, name, vd::Payload{std::move(args)});
        },
        [](std::string_view name) { return vd::command_not_found(name); },
    });
#if VD_ALLOW_AUTOMATION
    vd::shell::add_test_hooks(app);
#endif

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    ContextJob job;
    pthread_t thread;
    if (int err = pthread_create(&thread, &attr, build_context, &job); err != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s (os error %d)\n", std::strerror(err), err);
        return 101;
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "the generated application context panicked during creation\n");
        return 101;
    }

    if (auto ran = app.run(std::move(*job.context)); !ran) {
        std::fprintf(stderr, "error while running the shell application: %s\n", ran.error().c_str());
        return 101;
    }
    return 0;
}

/*
 * Loads the ALSA library by name and registers an empty function as its error handler, at most
 * once per process.
 */
#include "engines/alsaerrors.h"

#include <dlfcn.h>
#include <mutex>

namespace {

// snd_lib_error_handler_t: file, line, function, error number, printf format.
using AlsaErrorHandler = void (*)(const char *, int, const char *, int, const char *, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

void ignoreAlsaError(const char *, int, const char *, int, const char *, ...) { }

} // namespace

void silenceAlsaErrors()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The handle is never passed to dlclose, since unloading the library would drop the
        // handler set in it.
        void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa)
            return;
        if (auto set
            = reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(ignoreAlsaError);
    });
}

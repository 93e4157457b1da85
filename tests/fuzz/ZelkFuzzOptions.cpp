// Compiled into every fuzz target: the sanitizer options it starts with, so
// that a plain run needs no environment. UBSAN_OPTIONS still adds to them.
extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1:suppressions=" ZELK_FUZZ_UBSAN_SUPPRESSIONS;
}

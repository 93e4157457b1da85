// Compiled into every fuzz target: the sanitizer options it starts with, so
// that a plain run needs no environment; options from the environment are
// added to them.
extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1:suppressions=" ZELK_FUZZ_UBSAN_SUPPRESSIONS;
}

extern "C" const char *__lsan_default_options()
{
    return "suppressions=" ZELK_FUZZ_LSAN_SUPPRESSIONS;
}

#ifdef ZELK_FUZZ_FULL_STACKS
// Qt is built without frame pointers: only the slow unwinder reaches past it
// to the caller of a Qt function, which the leak suppressions name.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

// Under ThreadSanitizer: the races it reports inside system libraries built without it (GLib,
// Pango and fontconfig with the threads they start, umockdev's preloaded library) are theirs, seen
// half: their own synchronisation happens in code it cannot watch. One report makes every child a
// test forks later end with ThreadSanitizer's exit code, so one such report failed unrelated tests.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libfontconfig.so\n"
           "race:libumockdev.so\n";
}
#endif

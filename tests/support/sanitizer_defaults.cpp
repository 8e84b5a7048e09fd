// The address sanitizer's defaults for the test programs of the sanitizer build, read by its
// runtime before main.
//
// intercept_tls_get_addr=0: the runtime's record of a library's thread-local block, made when a
// library loaded at run time (the JPEG reader behind Qt's image plugin) first touches its
// thread-locals, guesses the block's bounds from a header older C libraries put before it; when
// the block happens to start 16 bytes into a page, the guess reads garbage, and the leak check at
// exit dies on it instead of reporting. Without the record the check still reads every thread's
// stack and its static thread-locals (where the C++ runtime, Qt and GLib keep theirs); only the
// blocks of libraries loaded at run time are not read.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

/* NidoraCore's additions to Duktape's configuration (put in place of the override marker). */
#define DUK_USE_INTERRUPT_COUNTER
/* True while the heap's host wants the running script stopped; udata is the heap's user data. */
int nc_duk_exec_timeout_check(void *udata);
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) nc_duk_exec_timeout_check((udata))
#define DUK_USE_CPP_EXCEPTIONS
/* Only for errors without a heap handler of their own: the error line, then exit code 1. */
void nc_duk_fatal(void *udata, const char *msg);
#define DUK_USE_FATAL_HANDLER(udata, msg) nc_duk_fatal((udata), (msg))

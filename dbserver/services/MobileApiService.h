#pragma once
// The database server's implementation of the mobile API (INCMobileApiService), registered
// multithreaded: its calls run on the HTTP request threads and reach the data service in-process on
// the main loop, never over HTTP.
//
// The long poll (GetDataPacket2/3/4) holds no thread while it waits: a call that finds nothing new
// parks its request with the HTTP server and joins the waiting list of one watcher thread, which
// sleeps on the update serials' shared change counter (a futex, UpdateSerials.h). A renewal by this
// process or any other program of the suite wakes it at once; it then reads what moved once for all
// waiting calls and answers those whose packet changed for their user. Deadlines come from the same
// wait's time-out. Called without the HTTP server (in process), the long poll waits on the counter
// on the calling thread.
#include <memory>

namespace nc {

class TWebServiceImplementation;

// A new instance (the binding's implementation class); it also derives from INCMobileApiService.
std::unique_ptr<TWebServiceImplementation> CreateNCMobileApiService();

// The longest a long poll waits, in milliseconds; longer time-outs are cut to it.
inline constexpr int32_t MobileLongPollMaxTimeoutMs = 300000;

}  // namespace nc

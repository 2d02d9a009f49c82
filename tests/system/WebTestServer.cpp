// A TWebServer with test actions, for the system tests that talk to it with real clients.
//   nc_webtestserver [--port N] [--root DIR] [--default-page P] [--header-timeout MS]
//                    [--content-timeout MS] [--body-timeout MS] [--max-body BYTES] [--send-timeout MS]
//                    [--max-body-memory BYTES]
//                    [--max-queue N] [--min-body-rate BYTES] [--rate-window MS]
//                    [--realm R] [--user NAME --password PW]... [--nonce N] [--protect PREFIX]...
// Prints "PORT <n>" once it listens; SIGINT or SIGTERM stop it.
//
// Actions: /echo/* (request thread), /main/* (main thread, authenticated) and /secret/* (request
// thread, authenticated) describe the request; /body echoes the body; /sleep waits the query's "ms"
// milliseconds on its request thread; /raise/* raises an exception
// whose message is the query field "message"; /threads tells how many request threads exist. The
// authentication takes the user name from the query, except below a --protect prefix (default
// /secret), where it asks for digest credentials.
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/WebSrv.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

using namespace nc;

namespace {

std::string describe(TWebRequest& request, const char* where) {
    std::string text;
    text += "where=" + std::string(where) + "\n";
    text += "method=" + request.Method() + "\n";
    text += "path=" + request.PathInfo() + "\n";
    text += "query=" + request.Query() + "\n";
    text += "url=" + request.CompleteURL() + "\n";
    text += "user=" + request.UserName() + "\n";
    text += "x=" + request.GetQueryFields("x") + "\n";
    text += "length=" + IntToStr(int64_t(request.Content().size())) + "\n";
    text += "deflate=" + std::string(request.SupportsCompression() ? "yes" : "no") + "\n";
    text += "version=" + request.ProtocolVersion() + "\n";
    return text;
}

}  // namespace

constexpr const char* kUsage =
    "Usage: nc_webtestserver [--port N] [--root DIR] [--default-page P] [--header-timeout MS]\n"
    "                        [--content-timeout MS] [--body-timeout MS] [--max-body BYTES] [--send-timeout MS]\n"
    "                        [--max-body-memory BYTES]\n"
    "                        [--max-queue N] [--threads N] [--min-body-rate BYTES] [--rate-window MS]\n"
    "                        [--realm R] [--user NAME --password PW]... [--nonce N] [--protect PREFIX]...\n"
    "A web server with test actions for the system tests; prints \"PORT <n>\" once it listens.\n";

int main(int argc, char** argv) {
    if (AnswerHelp(argc, argv, kUsage)) return 0;
    if (argc % 2 == 0) {  // an option without its value
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string root, defaultPage = "/index.htm", realm = "NidoraCore test";
    uint16_t port = 0;
    std::vector<std::string> users, passwords, nonces, protect;
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    loop.watchSignals({SIGINT, SIGTERM}, [&](int) { loop.quit(0); });
    TWebServer server(&loop);
    auto& limits = server.Limits();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--port") port = uint16_t(StrToInt(value));
        else if (key == "--root") root = value;
        else if (key == "--default-page") defaultPage = value;
        else if (key == "--header-timeout") limits.HeaderTimeoutMs = StrToInt(value);
        else if (key == "--content-timeout") limits.ContentTimeoutMs = StrToInt(value);
        else if (key == "--body-timeout") limits.BodyTimeoutMs = StrToInt(value);
        else if (key == "--send-timeout") limits.SendTimeoutMs = StrToInt(value);
        else if (key == "--max-body") limits.MaxBodySize = StrToInt64(value);
        else if (key == "--max-body-memory") limits.MaxBodyMemory = StrToInt64(value);
        else if (key == "--min-body-rate") limits.MinBodyBytesPerSecond = StrToInt64(value);
        else if (key == "--rate-window") limits.BodyRateWindowMs = StrToInt(value);
        else if (key == "--max-queue") limits.MaxQueuedRequests = size_t(StrToInt(value));
        else if (key == "--threads") limits.RequestThreads = StrToInt(value);
        else if (key == "--realm") realm = value;
        else if (key == "--user") users.push_back(value);
        else if (key == "--password") passwords.push_back(value);
        else if (key == "--nonce") nonces.push_back(value);
        else if (key == "--protect") protect.push_back(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    for (const auto& n : nonces) server.Nonces().Add(n);
    if (protect.empty()) protect.push_back("/secret");

    server.AddAction("/echo/*", [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.SetContentType("text/plain");
        rs.Write(describe(rq, "request"));
    }, true, false);
    server.AddAction("/main/*", [&loop](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.SetContentType("text/plain");
        rs.Write(describe(rq, loop.isLoopThread() ? "main" : "elsewhere"));
    }, false, true);
    server.AddAction("/body", [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.SetContentType("application/octet-stream");
        rs.WriteBinary(rq.Content());
    }, true, false);
    server.AddAction("/sleep", [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(StrToInt(rq.GetQueryFields("ms"))));
        rs.Write("slept");
    }, true, false);
    server.AddAction("/raise/*", [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.Write("partial");
        throw Exception(rq.GetQueryFields("message"));
    }, true, false);
    server.AddAction("/secret/*", [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.SetContentType("text/plain");
        rs.Write(describe(rq, "secret"));
    }, true, true);
    server.AddAction("/threads", [](TWebServer& sv, TWebRequest&, TWebResponse& rs) {
        rs.SetContentType("text/plain");
        rs.Write(IntToStr(sv.RequestThreadCount()));
    }, true, false);

    // Like the database server: the user name from the query, except below the protected prefixes,
    // which want digest credentials.
    server.SetAuthenticationConfiguration(
        [&](TWebServer&, TWebRequest& rq, TWebResponse&, TWebRequestAccessType& access, std::string&,
            std::vector<std::string>& userList, std::vector<std::string>& passwordList) {
            for (const auto& prefix : protect)
                if (StartsText(prefix, rq.PathInfo())) {
                    access = atCredentials;
                    userList = users;
                    passwordList = passwords;
                    return;
                }
            std::string name = rq.GetQueryFields("UserName");
            rq.SetUserName(name.empty() ? "Anonymous" : name);
        },
        realm);

    server.Start("127.0.0.1", port, root, defaultPage);
    std::printf("PORT %d\n", server.Port());
    std::fflush(stdout);
    int code = loop.run();
    server.Stop();
    return code;
}

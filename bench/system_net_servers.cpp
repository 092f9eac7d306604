// The unit's network servers over loopback, beside the work they wrap:
//
//   BM_ScreenToJpegAlone   encoding the screen (a test card) as the quality-85
//                          JPEG file, in-process;
//   BM_HttpGetScreen       GET /screen.jpg from the web server, stepped by a
//                          thread of its own as the NetDaemon task steps it,
//                          connection to end of answer; reported beside the
//                          encoder alone as times_screen_to_jpeg (target: at
//                          most 1.5).
//
// The idle cost of the servers on against off is a case of the idle
// benchmark (bench_kernel_idle, BM_ProgramIdleCpu/servers).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include "bench_test_card.h"
#include "host/tcp_kit.h"
#include "system/web_server.h"

namespace {

double gJpegAloneNs = 0.0;

void BM_ScreenToJpegAlone(benchmark::State& state)
{
    tTestCardScreen screen;
    (void)screen.view.Present();
    for (auto _ : state) {
        tSharedRef<uint8_t> file;
        int32_t length = 0;
        benchmark::DoNotOptimize(ScreenToJpeg(85, file, length));
    }
}

// The web server on a free loopback port, stepped by a thread.
struct tSteppedServer {
    std::atomic<bool> stop{false};
    std::thread thread;

    tSteppedServer()
    {
        KitServerAddress(eKitServer::kHttp) = tKitServerAddress{true, "127.0.0.1", 0};
        (void)WebServerStep();
        thread = std::thread([this] {
            while (!stop) {
                (void)WebServerStep();
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    ~tSteppedServer()
    {
        stop = true;
        thread.join();
    }
};

size_t Get(uint16_t port, const char* request)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t total = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
        (void)send(fd, request, std::strlen(request), MSG_NOSIGNAL);
        char buffer[65536];
        ssize_t got = 0;
        while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) total += static_cast<size_t>(got);
    }
    close(fd);
    return total;
}

void BM_HttpGetScreen(benchmark::State& state)
{
    tTestCardScreen screen;
    (void)screen.view.Present();
    // The encoder alone on the same screen, for the ratio.
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int kAloneRuns = 20;
    for (int i = 0; i < kAloneRuns; ++i) {
        tSharedRef<uint8_t> file;
        int32_t length = 0;
        (void)ScreenToJpeg(85, file, length);
    }
    gJpegAloneNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                   kAloneRuns;
    tSteppedServer server;
    const uint16_t port = WebServerPort();
    if (port == 0) {
        state.SkipWithError("the web server did not start");
        return;
    }
    size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) bytes = Get(port, "GET /screen.jpg HTTP/1.0\r\n\r\n");
    const double perGetNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.counters["times_screen_to_jpeg"] = perGetNs / gJpegAloneNs;
}

BENCHMARK(BM_ScreenToJpegAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpGetScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The unit's network servers over loopback, beside the work they wrap:
//
//   BM_ScreenToJpegAlone   encoding the screen (a test card) as the quality-85
//                          JPEG file, in-process;
//   BM_HttpGetScreen       GET /screen.jpg from the web server, stepped by a
//                          thread of its own as the NetDaemon task steps it
//                          (every 5 ms with a client, woken by a request or
//                          a peer at the listener),
//                          connection to end of answer; reported over the
//                          encoder alone, timed before each request in the
//                          same run, as times_screen_to_jpeg (target: at
//                          most 1.3).
//   BM_ProgramScreenGets   the program itself, its web server as a browser
//                          showing the live screen meets it: GET /screen.jpg
//                          back to back for 20 s, connection to end of
//                          answer; the median, the 99th percentile and the
//                          slowest request, and the requests over 20 ms
//                          (target: the 99th percentile at most 25 ms; a
//                          network task that stopped watching its listener
//                          let a request wait for its 50 ms idle look now
//                          and then, which put the 99th percentile at
//                          50 ms, and so did a wake lost when it found the
//                          task between its pass and its wait; the slowest
//                          alone follows the machine's load).
//   BM_FileStreamRead32MB  reading a 32 MB card file through tFileStream;
//   BM_FtpRetr32MB         RETR of the same file over loopback from the
//                          file server, stepped by a thread of its own every
//                          5 ms as the NetDaemon task is woken (logged in,
//                          passive data connection); reported beside the
//                          plain read as times_file_stream_speed (target: at
//                          least 0.5).
//
// The idle cost of the servers on against off is a case of the idle
// benchmark (bench_kernel_idle, BM_ProgramIdleCpu/servers).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>
#include <thread>

#include "bench_program.h"
#include "bench_test_card.h"
#include "host/tcp_kit.h"
#include "kernel/debug_log.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_paths.h"
#include "system/ftp_server.h"
#include "system/web_server.h"

namespace {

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

// The web server on a free loopback port, stepped by a thread as the
// NetDaemon task steps it: with a client connected once every 5 ms kernel
// tick, or sooner when a peer comes or a request on a connection waiting
// for one; with none it sleeps until a peer comes to the listener (the
// host's readable watch wakes it at once).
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
                if (WebServerConnectionCount() > 0) {
                    // The next tick, or sooner a new peer or a request on
                    // a connection that waits for one (the task's watch).
                    int watched[8] = {WebServerListenFd()};
                    pollfd polled[8];
                    const int32_t count = 1 + WebServerWaitingFds(watched + 1, 7);
                    for (int32_t i = 0; i < count; ++i) polled[i] = pollfd{watched[i], POLLIN, 0};
                    (void)poll(polled, static_cast<nfds_t>(count), 5);
                } else {
                    // Looks again now and then, so that the benchmark's end
                    // is seen.
                    pollfd listener{WebServerListenFd(), POLLIN, 0};
                    (void)poll(&listener, 1, 50);
                }
            }
        });
    }
    ~tSteppedServer()
    {
        stop = true;
        thread.join();
    }
};

int Connect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request and its whole answer; the answer's bytes.
size_t Get(uint16_t port, const char* request)
{
    const int fd = Connect(port);
    size_t total = 0;
    if (fd < 0) return 0;
    (void)send(fd, request, std::strlen(request), MSG_NOSIGNAL);
    char buffer[65536];
    ssize_t got = 0;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) total += static_cast<size_t>(got);
    close(fd);
    return total;
}

void BM_HttpGetScreen(benchmark::State& state)
{
    tTestCardScreen screen;
    (void)screen.view.Present();
    tSteppedServer server;
    const uint16_t port = WebServerPort();
    if (port == 0) {
        state.SkipWithError("the web server did not start");
        return;
    }
    // The encoder alone on the same screen, for the ratio: one encoding
    // before each request, timed on its own, so that both see the same
    // machine (a machine busy with other work slows both alike).
    double aloneNs = 0.0;
    double getNs = 0.0;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto encodeStart = std::chrono::steady_clock::now();
        {
            tSharedRef<uint8_t> file;
            int32_t length = 0;
            benchmark::DoNotOptimize(ScreenToJpeg(85, file, length));
        }
        aloneNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - encodeStart).count();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bytes = Get(port, "GET /screen.jpg HTTP/1.0\r\n\r\n");
        getNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    if (aloneNs > 0.0) state.counters["times_screen_to_jpeg"] = getNs / aloneNs;
}

// The web server's port that the program in folder logged in its
// debug.txt; 0 when none came within timeoutMs.
uint16_t LoggedWebPort(const std::string& folder, int64_t timeoutMs)
{
    const std::string prefix = "web server: http://127.0.0.1:";
    const int64_t deadline = HostMonotonicMs() + timeoutMs;
    while (HostMonotonicMs() < deadline) {
        std::ifstream in(folder + "/debug.txt");
        std::stringstream text;
        text << in.rdbuf();
        const std::string log = text.str();
        const size_t at = log.find(prefix);
        if (at != std::string::npos) return static_cast<uint16_t>(std::atoi(log.c_str() + at + prefix.size()));
        HostSleepMs(50);
    }
    return 0;
}

constexpr int64_t kScreenGetsMs = 20000;
constexpr int64_t kScreenSettleMs = 3000;  // the program's start-up, before measuring

void BM_ProgramScreenGets(benchmark::State& state)
{
    const std::string program = ProgramPath();
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("the program cannot be run");
        return;
    }
    char folder[] = "/tmp/unitsim-screen-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no data folder");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const pid_t pid = StartProgram(program, folder, "127.0.0.1:0");
        const uint16_t port = pid > 0 ? LoggedWebPort(folder, 30000) : 0;
        if (port == 0) {
            state.SkipWithError("the web server did not start");
        } else {
            HostSleepMs(kScreenSettleMs);
            const int64_t end = HostMonotonicMs() + kScreenGetsMs;
            while (HostMonotonicMs() < end) {
                const int64_t start = HostMonotonicNs();
                if (Get(port, "GET /screen.jpg HTTP/1.0\r\n\r\n") == 0) {
                    state.SkipWithError("a request got no answer");
                    break;
                }
                ms.push_back(static_cast<double>(HostMonotonicNs() - start) / 1e6);
            }
        }
        if (pid > 0) {
            int status = 0;
            kill(pid, SIGKILL);
            (void)waitpid(pid, &status, 0);
        }
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["requests"] = static_cast<double>(ms.size());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["slowest_ms"] = ms.back();
    state.counters["over_20ms"] =
        static_cast<double>(ms.end() - std::upper_bound(ms.begin(), ms.end(), 20.0));
}

// ---- the file server ------------------------------------------------------------

constexpr int32_t kBigFileBytes = 32 * 1024 * 1024;

// A card image with one 32 MB file on drive 0, catalogued by the drive
// manager.
struct tBigCard {
    bool ready = false;
    int32_t fileId = -1;
};

tBigCard& BigCard()
{
    static tBigCard card = [] {
        tBigCard c;
        static const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("unitsim-bench-ftp-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        static const std::string flash = (folder / "unit.fl0").string();
        static const std::string image = (folder / "DriveImage.bin").string();
        static const std::string log = (folder / "debug.txt").string();
        SetFlashImageName(flash.c_str());
        SetCardImagePath(image.c_str());
        SetCardRawDevice("");
        SetCardImageSectors(4 * 65536);  // two partitions of about 64 MB
        LogSetFilePath(log.c_str());
        SetDriveDevice(0, tSharedRef<tDriveImageDevice>::New(int16_t(0), int16_t(0)));
        TheDriveManager().CheckMediaChange();
        tFileWriter writer;
        if (!writer.Open(0, tString("BIG.BIN"), 0, 0, 0, false)) return c;
        std::vector<uint8_t> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
        for (int32_t written = 0; written < kBigFileBytes; written += static_cast<int32_t>(block.size())) {
            for (uint8_t b : block) writer.WriteU8(b);
        }
        c.fileId = writer.FileId();
        c.ready = writer.Close();
        return c;
    }();
    return card;
}

double gFileStreamBytesPerS = 0.0;

void BM_FileStreamRead32MB(benchmark::State& state)
{
    tBigCard& card = BigCard();
    if (!card.ready) {
        state.SkipWithError("no card file");
        return;
    }
    std::vector<uint8_t> buffer(64 * 1024);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tFileStream stream;
        if (!stream.Open(card.fileId, false)) {
            state.SkipWithError("the file did not open");
            return;
        }
        for (int32_t done = 0; done < kBigFileBytes; done += static_cast<int32_t>(buffer.size())) {
            (void)stream.ReadBytes(buffer.data(), static_cast<int32_t>(buffer.size()));
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gFileStreamBytesPerS = static_cast<double>(kBigFileBytes) * static_cast<double>(state.iterations()) / seconds;
    state.SetBytesProcessed(static_cast<int64_t>(kBigFileBytes) * state.iterations());
}

// One line of the control connection.
std::string ReadReply(int fd)
{
    std::string line;
    char c = 0;
    while (recv(fd, &c, 1, 0) == 1) {
        line += c;
        if (c == '\n') break;
    }
    return line;
}

void Command(int fd, const std::string& text)
{
    const std::string line = text + "\r\n";
    (void)send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

void BM_FtpRetr32MB(benchmark::State& state)
{
    tBigCard& card = BigCard();
    if (!card.ready) {
        state.SkipWithError("no card file");
        return;
    }
    KitServerAddress(eKitServer::kFtp) = tKitServerAddress{true, "127.0.0.1", 0};
    (void)FtpServerStep();
    std::atomic<bool> stop{false};
    std::thread server([&] {
        while (!stop) {
            (void)FtpServerStep();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const uint16_t port = FtpServerPort();
    const int control = Connect(port);
    (void)ReadReply(control);
    Command(control, "USER anonymous");
    (void)ReadReply(control);
    Command(control, "PASS x");
    (void)ReadReply(control);
    Command(control, "TYPE I");
    (void)ReadReply(control);
    int64_t received = 0;
    std::vector<char> buffer(1 << 20);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Command(control, "EPSV");
        const std::string passive = ReadReply(control);
        const size_t bar = passive.find("|||");
        const int data = bar == std::string::npos ? -1 : Connect(static_cast<uint16_t>(std::stoi(passive.substr(bar + 3))));
        Command(control, "RETR /A/BIG.BIN");
        (void)ReadReply(control);  // 150
        received = 0;
        ssize_t got = 0;
        while (data >= 0 && (got = recv(data, buffer.data(), buffer.size(), 0)) > 0) received += got;
        if (data >= 0) close(data);
        (void)ReadReply(control);  // 226
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Command(control, "QUIT");
    close(control);
    stop = true;
    server.join();
    if (received != kBigFileBytes) state.SkipWithError("the file came short");
    state.SetBytesProcessed(static_cast<int64_t>(kBigFileBytes) * state.iterations());
    if (gFileStreamBytesPerS > 0.0 && seconds > 0.0) {
        const double bytesPerS = static_cast<double>(kBigFileBytes) * static_cast<double>(state.iterations()) / seconds;
        state.counters["times_file_stream_speed"] = bytesPerS / gFileStreamBytesPerS;
    }
}

BENCHMARK(BM_ScreenToJpegAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpGetScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramScreenGets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FileStreamRead32MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FtpRetr32MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

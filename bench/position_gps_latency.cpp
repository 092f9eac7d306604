// Latency of the GPS path on a real pseudo-terminal: from the last byte of
// an RMC written to the receiver's line to the fix mail at a subscriber
// task, through the host port's reader thread, the serial server's framer,
// the GPS server's request handling (in a task standing for the start-up
// task) and the fix mail. The receiver sends bursts of six sentences (GGA,
// VTG, GSA, two GSV, RMC) from the GPS player's capture, one sentence at a
// time, at 1 Hz (UNITSIM_GPS_BENCH_RATE, bursts UNITSIM_GPS_BENCH_BURSTS).
// The same run measures the kernel's mail ping-pong between two tasks as
// the yardstick: p99 of the fix latency should stay within 100 times its
// p50. The latency is also split at the moment the RMC's request reaches the
// GPS server: the line part (pseudo-terminal relay, port reader, framer)
// and the server part (fix processing and the fix mail).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "host/serial_port.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "kernel_bench_tasks.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "position/gps/gps_state.h"
#include "position/serial/serial_server.h"
#include "support/gps_player.h"

namespace {

double Percentile(std::vector<int64_t> ns, int percent)
{
    if (ns.empty()) return 0.0;
    std::sort(ns.begin(), ns.end());
    return static_cast<double>(ns[std::min(ns.size() - 1, ns.size() * static_cast<size_t>(percent) / 100)]) / 1000.0;
}

std::string Checked(const std::string& body)
{
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<uint8_t>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return body + tail;
}

// Bursts of six sentences, the RMC last.
std::vector<std::vector<std::string>> Bursts()
{
    std::vector<std::vector<std::string>> out;
    std::ifstream in(BenchRequiredFile(GpsPlayerCapture()));
    std::string line, rmc, gga, vtg, gsa;
    auto flush = [&] {
        if (rmc.empty()) return;
        out.push_back({Checked(gga), Checked(vtg), Checked(gsa),
                       Checked("$GPGSV,2,1,08,02,45,050,44,05,30,120,41,12,60,200,46,15,12,300,38"),
                       Checked("$GPGSV,2,2,08,18,25,010,40,21,70,090,47,25,40,250,43,29,15,330,36"), Checked(rmc)});
    };
    while (std::getline(in, line)) {
        const std::string body = line.substr(0, line.find('*'));
        if (body.rfind("$GPRMC", 0) == 0) {
            flush();
            rmc = body;
        } else if (body.rfind("$GPGGA", 0) == 0) {
            gga = body;
        } else if (body.rfind("$GPVTG", 0) == 0) {
            vtg = body;
        } else if (body.rfind("$GPGSA", 0) == 0) {
            gsa = body;
        }
    }
    flush();
    return out;
}

int EnvInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

tGpsState* gState = nullptr;
tMailbox* gServerBox = nullptr;
tMailbox* gFixBox = nullptr;
std::atomic<int64_t> gFixNs{0};
std::atomic<int> gFixCount{0};
std::atomic<int64_t> gRequestNs{0};

void GpsServerLoop()
{
    for (;;) {
        (void)MailboxWait(*gServerBox, -1);
        tSharedRef<tMail> mail;
        while (MailboxGet(*gServerBox, mail) == eMailStatus::kOk) {
            if (mail && mail->id == kGpsSentence) gRequestNs.store(HostMonotonicNs());
            if (mail) gState->HandleMail(*mail);
        }
    }
}

void FixSubscriber()
{
    for (;;) {
        (void)MailboxWait(*gFixBox, -1);
        tSharedRef<tMail> mail;
        while (MailboxGet(*gFixBox, mail) == eMailStatus::kOk) {
            gFixNs.store(HostMonotonicNs());
            gFixCount.fetch_add(1);
        }
    }
}

std::atomic<bool> gSetUp{false};

void SetUpService()
{
    gServerBox = new tMailbox;
    gFixBox = new tMailbox;
    (void)RegisterService(kServiceGps, kServicePriority, gServerBox->Handle());
    tSerialServer& serial = tSerialServer::The();
    serial.OnServiceRegistered(kServiceGps);
    serial.Start(kMailboxNone, 0);
    gState = new tGpsState(tGpsStateHooks{DefaultGpsStateHooks().tickCount, &serial});
    gState->Subscribe(eGpsList::kFix, 1, gFixBox->Handle());
    gSetUp.store(true);
}

// ---- the kernel yardstick ------------------------------------------------------------------

tMailbox* gPing = nullptr;
tMailbox* gPong = nullptr;
std::vector<int64_t>* gPingSamples = nullptr;
std::atomic<bool> gPingDone{false};

void Ponger()
{
    for (;;) {
        (void)MailboxWait(*gPong, -1);
        tSharedRef<tMail> mail;
        (void)MailboxGet(*gPong, mail);
        (void)MailboxSend(gPing->Handle(), mail, -1);
    }
}

void Pinger()
{
    tSharedRef<tMail> ball(tSharedRef<tMail>::New(kServiceGps, 99));
    for (int i = 0; i < 5000; ++i) {
        const int64_t start = HostMonotonicNs();
        (void)MailboxSend(gPong->Handle(), ball, -1);
        (void)MailboxWait(*gPing, -1);
        tSharedRef<tMail> back;
        (void)MailboxGet(*gPing, back);
        gPingSamples->push_back(HostMonotonicNs() - start);
    }
    gPingDone.store(true);
}

// The receiver's line, the GPS service and its tasks, set up by the first
// call and kept for the program's life: Google Benchmark may call a
// benchmark more than once (a warm-up run first), and the tasks started
// here run on the mailboxes and state they were given.
struct tReceiverLine {
    std::string dir;
    tPtyPair pair;
    int fd = -1;
    std::string error;

    tReceiverLine()
    {
        char pattern[] = "/tmp/unitsim-gpsbench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            error = "no temporary folder";
            return;
        }
        dir = pattern;
        if (!pair.Start(dir + "/unit", dir + "/receiver")) {
            error = "socat is not available";
            return;
        }
        (void)SerialPortSetDevice(0, (dir + "/unit").c_str());
        StartBenchTask("GpsSetUp", 60, SetUpService);
        while (!gSetUp.load()) HostSleepMs(1);
        StartBenchTask("GpsServer", 100, GpsServerLoop);
        StartBenchTask("FixSubscriber", 50, FixSubscriber);
        fd = open((dir + "/receiver").c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) error = "the receiver's end of the line did not open";
    }

    ~tReceiverLine()
    {
        if (fd >= 0) close(fd);
        SerialPortsCloseAll();
        if (dir.empty()) return;
        for (const char* name : {"/unit", "/receiver"}) unlink((dir + name).c_str());
        rmdir(dir.c_str());
    }
};

// The kernel's mail ping-pong, measured once.
const std::vector<int64_t>& PingPongSamples()
{
    static const std::vector<int64_t>* samples = [] {
        auto* ping = new std::vector<int64_t>;
        gPingSamples = ping;
        gPing = new tMailbox;
        gPong = new tMailbox;
        StartBenchTask("Ponger", 50, Ponger);
        StartBenchTask("Pinger", 50, Pinger);
        while (!gPingDone.load()) HostSleepMs(1);
        return ping;
    }();
    return *samples;
}

void BM_GpsFixLatency(benchmark::State& state)
{
    static tReceiverLine line;
    if (!line.error.empty()) {
        state.SkipWithError(line.error.c_str());
        return;
    }
    const std::vector<std::vector<std::string>> bursts = Bursts();
    const int count = std::min<int>(EnvInt("UNITSIM_GPS_BENCH_BURSTS", 30), static_cast<int>(bursts.size()));
    const double rate = EnvInt("UNITSIM_GPS_BENCH_RATE", 1);
    std::vector<int64_t> latency;
    std::vector<int64_t> toServer;  // last byte to the RMC's request at the GPS server
    std::vector<int64_t> inServer;  // that request to the fix mail at the subscriber
    for (auto _ : state) {
        const int64_t start = HostMonotonicNs();
        for (int b = 0; b < count; ++b) {
            const int before = gFixCount.load();
            int64_t lastByte = 0;
            for (const std::string& sentence : bursts[static_cast<size_t>(b)]) {
                if (write(line.fd, sentence.data(), sentence.size()) != static_cast<ssize_t>(sentence.size())) break;
                lastByte = HostMonotonicNs();
                HostSleepMs(2);
            }
            const int64_t deadline = HostMonotonicNs() + 1000000000;
            while (gFixCount.load() == before && HostMonotonicNs() < deadline) HostSleepMs(0);
            if (gFixCount.load() != before) {
                latency.push_back(gFixNs.load() - lastByte);
                toServer.push_back(gRequestNs.load() - lastByte);
                inServer.push_back(gFixNs.load() - gRequestNs.load());
            }
            const int64_t next = start + static_cast<int64_t>((b + 1) * 1e9 / rate);
            while (HostMonotonicNs() < next) HostSleepMs(1);
        }
    }

    const double pingP50 = Percentile(PingPongSamples(), 50);
    state.counters["fixes"] = static_cast<double>(latency.size());
    state.counters["p50_us"] = Percentile(latency, 50);
    state.counters["p99_us"] = Percentile(latency, 99);
    state.counters["line_to_server_p50_us"] = Percentile(toServer, 50);
    state.counters["line_to_server_p99_us"] = Percentile(toServer, 99);
    state.counters["server_to_fix_p50_us"] = Percentile(inServer, 50);
    state.counters["server_to_fix_p99_us"] = Percentile(inServer, 99);
    state.counters["mail_pingpong_p50_us"] = pingP50;
    state.counters["p99_over_pingpong"] = pingP50 > 0 ? Percentile(latency, 99) / pingP50 : 0.0;
}
BENCHMARK(BM_GpsFixLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

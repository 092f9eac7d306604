// The program's web server, as a browser and plain socket clients see it:
// the unit started headless with its web server on a free loopback port,
// curl for the answers and their headers, Pillow to decode the live screen
// image against the program's own shot of the frame, raw sockets for split,
// oversized and refused requests and for many clients at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/oracle.h"
#include "support/program_run.h"
#include "support/test_time.h"

namespace {

// The home page as the unit serves it, line by line.
const char* const kHomePageLines[] = {
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">",
    "<HTML>",
    "<HEAD>",
    "<TITLE>HomePage</TITLE>",
    "</HEAD>",
    "<BODY text=#000000 vLink=#551a8b aLink=#ff0000 link=#0000cc bgColor=#ffffff>",
    "<center>",
    "<img src=\"screen.jpg\" name=\"screen\">",
    "<script language=\"JavaScript\"><!--",
    "function reloadImage() ",
    "{",
    "    var now = new Date();",
    "    if (document.images) ",
    "    {",
    "        document.images.screen.src = 'screen.jpg?' + now.getTime();",
    "    }",
    "    setTimeout('reloadImage()',2000);",
    "}",
    "",
    "setTimeout('reloadImage()',2000);",
    "//--></script>",
    "<br><br><font size=-1>",
    "</font><p></p></center>",
    "</BODY>",
    "</html>",
};

// One raw exchange: sends the parts (pausing between them), then reads until
// the server ends the connection or timeoutMs pass.
std::string Exchange(uint16_t port, const std::vector<std::string>& parts, int pauseMs = 0, int timeoutMs = 8000)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return "socket failed";
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return "connect failed";
    }
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && pauseMs > 0) HostSleepMs(pauseMs);
        (void)send(fd, parts[i].data(), parts[i].size(), MSG_NOSIGNAL);
    }
    std::string answer;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(got));
    if (got < 0) answer += "<timeout>";
    close(fd);
    return answer;
}

std::string StatusLine(const std::string& answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

class WebScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = MakeScratchFolder("web");
        ASSERT_FALSE(folder.empty());
        // Shots of the frame the image shows once the unit is up: without a
        // fix the boat's mark and the status bar blink once a second, so the
        // second shot, a second after the first, shows their other phase. Then
        // the unit stays up for every client below (the suite's end stops it).
        pid = StartProgram({kProgram, "--headless", "--data-dir", folder, "--http", "127.0.0.1:0", "--keys",
                            "idle; shot " + folder + "/frame.png; wait 1000; shot " + folder + "/frame2.png; wait 40000"},
                           folder + "/output.txt");
        ASSERT_GT(pid, 0);
        port = LoggedServerPort(folder, "web server: http://127.0.0.1:");
        ASSERT_NE(port, 0) << ReadWholeFile(folder + "/debug.txt");
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    static void TearDownTestSuite()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            (void)WaitProgram(pid);
        }
        RemoveScratchFolder(folder);
    }

    static std::string folder;
    static pid_t pid;
    static uint16_t port;
    static std::string base;
};

std::string WebScreen::folder;
pid_t WebScreen::pid = -1;
uint16_t WebScreen::port = 0;
std::string WebScreen::base;

TEST_F(WebScreen, CurlGetsThePageAndTheImageWithHeaders)
{
    if (!HaveCommand("curl")) ORACLE_MISSING() << "curl needed";
    std::string expected;
    for (const char* line : kHomePageLines) expected += std::string(line) + "\r\n";
    ASSERT_EQ(expected.size(), 587u);
    const std::string page = folder + "/page.html";
    const std::string heads = folder + "/heads.txt";
    ASSERT_EQ(std::system(("curl -sS --max-time 10 -D " + heads + " -o " + page + " " + base + "/").c_str()), 0);
    EXPECT_EQ(ReadWholeFile(page), expected);
    const std::string head = ReadWholeFile(heads);
    EXPECT_EQ(StatusLine(head), "HTTP/1.0 200 OK");
    EXPECT_NE(head.find("Content-Type: text/html\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Length: 587\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos) << head;

    struct tCase {
        const char* path;
        const char* status;
        const char* type;
    };
    const tCase cases[] = {
        {"/screen.jpg", "200", "image/jpeg"},
        {"/SCREEN.JPG?1234567", "200", "image/jpeg"},
        {"/screen.jpgx", "404", "text/plain"},
        {"/index.html", "404", "text/plain"},
    };
    for (const tCase& c : cases) {
        const std::string command = "curl -sS --max-time 10 -o /dev/null -w '%{http_code} %{content_type}' '" +
                                    base + c.path + "' > " + folder + "/code.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.path;
        EXPECT_EQ(ReadWholeFile(folder + "/code.txt"), std::string(c.status) + " " + c.type) << c.path;
    }
}

TEST_F(WebScreen, ImageDecodesToTheFrameAt30DecibelsOrBetter)
{
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) ORACLE_MISSING() << "python3-pil needed";
    if (!HaveCommand("curl")) ORACLE_MISSING() << "curl needed";
    // Frames are shot once the unit is up and a second later. Without a fix
    // the boat's mark and the status bar blink once a second, so the screen
    // is one of the two after them: the image is compared with both and the
    // better one counts.
    const int64_t deadline = HostMonotonicMs() + ScaledDeadlineMs(30000);
    while (ReadWholeFile(folder + "/frame2.png").empty() && HostMonotonicMs() < deadline) HostSleepMs(100);
    HostSleepMs(500);
    const std::string jpeg = folder + "/screen.jpg";
    ASSERT_EQ(std::system(("curl -sS --max-time 10 -o " + jpeg + " " + base + "/screen.jpg").c_str()), 0);
    const std::string script =
        "import sys, math\n"
        "from PIL import Image\n"
        "a = Image.open(sys.argv[1])\n"
        "assert a.format == 'JPEG', a.format\n"
        "assert a.size == (640, 480), a.size\n"
        "pa = a.convert('RGB').tobytes()\n"
        "def psnr_of(path):\n"
        "    pb = Image.open(path).convert('RGB').tobytes()\n"
        "    se = sum((x - y) ** 2 for x, y in zip(pa, pb)) / len(pa)\n"
        "    return 99 if se == 0 else 10 * math.log10(255 * 255 / se)\n"
        "psnr = max(psnr_of(p) for p in sys.argv[2:])\n"
        "print('%.1f' % psnr)\n"
        "sys.exit(0 if psnr >= 30 else 1)\n";
    std::ofstream(folder + "/psnr.py") << script;
    const int rc = std::system(("/usr/bin/python3 " + folder + "/psnr.py " + jpeg + " " + folder + "/frame.png " + folder + "/frame2.png > " +
                                folder + "/psnr.txt 2>&1")
                                   .c_str());
    EXPECT_EQ(rc, 0) << ReadWholeFile(folder + "/psnr.txt");
}

TEST_F(WebScreen, RawRequestsAreAnsweredOrRefused)
{
    struct tCase {
        const char* name;
        std::vector<std::string> parts;
        const char* status;
    };
    const std::string oversized = "GET / HTTP/1.0\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n";
    const tCase cases[] = {
        {"split", {"GE", "T / HT", "TP/1.0\r\n", "\r\n"}, "HTTP/1.0 200 OK"},
        {"oversized", {oversized}, "HTTP/1.0 431 Request Header Fields Too Large"},
        {"post", {"POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc"}, "HTTP/1.0 405 Method Not Allowed"},
        {"lower case", {"get / HTTP/1.0\r\n\r\n"}, "HTTP/1.0 405 Method Not Allowed"},
        {"traversal", {"GET /../../etc/passwd HTTP/1.0\r\n\r\n"}, "HTTP/1.0 400 Bad Request"},
        {"control byte", {std::string("GET /\x07 HTTP/1.0\r\n\r\n")}, "HTTP/1.0 400 Bad Request"},
        // No blank line: answered once the head's wait has run out.
        {"unfinished", {"GET /screen.jpg HTTP/1.0\r\nHost: x\r\n"}, "HTTP/1.0 200 OK"},
    };
    for (const tCase& c : cases) {
        const std::string answer = Exchange(port, c.parts, 150);
        EXPECT_EQ(StatusLine(answer), c.status) << c.name << ": " << answer.substr(0, 200);
    }
    // A second request on an answered connection is not read: one answer.
    const std::string twice = Exchange(port, {"GET / HTTP/1.0\r\n\r\nGET /screen.jpg HTTP/1.0\r\n\r\n"});
    EXPECT_EQ(twice.find("HTTP/1.0", 1), std::string::npos);
    // A client that sends nothing is let go without an answer.
    EXPECT_EQ(Exchange(port, {}), "");
}

TEST_F(WebScreen, FortyClientsAtOnceAreAllServed)
{
    constexpr int kClients = 40;
    std::vector<std::string> answers(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&answers, i] {
            answers[static_cast<size_t>(i)] = Exchange(port, {i % 2 == 0 ? "GET / HTTP/1.0\r\n\r\n"
                                                                           : "GET /screen.jpg HTTP/1.0\r\n\r\n"});
        });
    }
    for (std::thread& client : clients) client.join();
    for (int i = 0; i < kClients; ++i) {
        const std::string& answer = answers[static_cast<size_t>(i)];
        EXPECT_EQ(StatusLine(answer), "HTTP/1.0 200 OK") << "client " << i;
        const size_t body = answer.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << "client " << i;
        const size_t length = std::stoul(answer.substr(answer.find("Content-Length: ") + 16));
        EXPECT_EQ(answer.size() - body - 4, length) << "client " << i;
    }
    // Every connection was let go: a new client is still served at once.
    EXPECT_EQ(StatusLine(Exchange(port, {"GET / HTTP/1.0\r\n\r\n"})), "HTTP/1.0 200 OK");
}

TEST_F(WebScreen, APortInUseIsLoggedAndTheUnitRunsOn)
{
    const std::string other = MakeScratchFolder("web-busy");
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(RunProgram({kProgram, "--headless", "--data-dir", other, "--http", "127.0.0.1:" + std::to_string(port),
                          "--ftp", "off", "--keys", "idle"}),
              0);
    const std::string log = ReadWholeFile(other + "/debug.txt");
    EXPECT_NE(log.find("web server: cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << log;
    RemoveScratchFolder(other);
    // The first unit still answers.
    EXPECT_EQ(StatusLine(Exchange(port, {"GET / HTTP/1.0\r\n\r\n"})), "HTTP/1.0 200 OK");
}

TEST_F(WebScreen, BrowserShowsTheLiveScreen)
{
    if (!HaveCommand("chromium")) ORACLE_MISSING() << "chromium needed";
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) ORACLE_MISSING() << "python3-pil needed";
    const std::string shot = folder + "/browser.png";
    const std::string command = "timeout 60 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
                                "--window-size=800,600 --virtual-time-budget=3000 --screenshot=" +
                                shot + " " + base + "/ > " + folder + "/chromium.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadWholeFile(folder + "/chromium.txt");
    // The page centres the 640 x 480 image: most of its middle is not the
    // page's white background.
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]).convert('RGB')\n"
        "w, h = im.size\n"
        "box = im.crop((w // 2 - 200, 100, w // 2 + 200, 400))\n"
        "px = list(box.getdata())\n"
        "share = sum(1 for p in px if p != (255, 255, 255)) / len(px)\n"
        "print('%.2f' % share)\n"
        "sys.exit(0 if share > 0.1 else 1)\n";
    std::ofstream(folder + "/browser.py") << script;
    EXPECT_EQ(std::system(("/usr/bin/python3 " + folder + "/browser.py " + shot + " > " + folder +
                           "/browser.txt 2>&1").c_str()),
              0)
        << ReadWholeFile(folder + "/browser.txt");
}

}  // namespace

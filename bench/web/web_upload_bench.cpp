// The server's resident memory while a browser uploads a file through the
// web port: 16 MiB against 1 GiB, the order alternating over the rounds, on
// a real ombrel_server (pinned to two cores) serving the browser tests'
// application "FilesDemo", whose file dialog takes the file. The upload is
// streamed to disk, so the growth is the same for both sizes. For each
// upload the server's memory is sampled every 10 ms: before it, at its peak,
// and once the file is stored; the medians of the growths close.
//
//   web_upload_bench [rounds, default 3] [large MiB, default 1024]
#include "bench_server.h"

#include <omtest/ScriptedClient.h>
#include <omtest/WebClient.h>

#include <BenchStats.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using omtest::TLines;

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t Small = 16 * MiB;

struct TFigures {
    long BeforeKiB = 0;
    long PeakKiB = 0;
    long AfterKiB = 0;
    double Seconds = 0;
    bool Stored = false;
};

// One upload for a dialog of a session of its own: the file goes as a
// browser sends it, in pieces, from a buffer of 1 MiB.
TFigures Upload(bench::TBenchServer& server, uint64_t size)
{
    TFigures figures;
    omtest::TWebClient browser;
    if (!browser.Connect(server.WebPort()))
        return figures;
    const TLines reply = browser.RequestGroup(omtest::DemoHandshake("FilesDemo"));
    const std::string session = omtest::FindValue(reply, "SessionId");
    browser.Request({"Start"});
    const TLines dialog = browser.Request({"A|MainWindow|open||"});
    if (session.empty() || std::find(dialog.begin(), dialog.end(), "OpenDialog:MainWindow") == dialog.end())
        return figures;

    figures.BeforeKiB = server.RssKiB();
    std::atomic<bool> done{false};
    std::atomic<long> peak{figures.BeforeKiB};
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak.load(), server.RssKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const int fd = omtest::ConnectTo(server.WebPort());
    const std::string head = "POST /files HTTP/1.1\r\nHost: localhost\r\nX-Ombrel-Session: " + session +
                             "\r\nX-Ombrel-Window: MainWindow\r\nX-Ombrel-File-Name: upload.bin\r\nContent-Length: " +
                             std::to_string(size) + "\r\n\r\n";
    const std::string piece(MiB, 'u');
    bool sent = fd >= 0 && ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    for (uint64_t at = 0; sent && at < size;) {
        const ssize_t n = ::send(fd, piece.data(), std::min<uint64_t>(piece.size(), size - at), MSG_NOSIGNAL);
        sent = n > 0;
        at += sent ? static_cast<uint64_t>(n) : 0;
    }
    std::string answer;
    char chunk[4096];
    for (ssize_t n; sent && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(n));
    if (fd >= 0)
        ::close(fd);
    figures.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    sampler.join();
    figures.PeakKiB = peak.load();
    figures.AfterKiB = server.RssKiB();
    // The application takes the file; the benchmark removes it.
    const auto file = answer.find("{\"file\":\"");
    figures.Stored = answer.rfind("HTTP/1.1 200", 0) == 0 && file != std::string::npos;
    if (figures.Stored) {
        const std::string path = answer.substr(file + 9, answer.find('"', file + 9) - file - 9);
        browser.Request({"A|MainWindow|OpenDialog|" + path + "|"});
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const uint64_t large = (argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024) * MiB;
    double load = -1;
    ::getloadavg(&load, 1);
    std::printf("web_upload_bench: %d rounds, %llu MiB against %llu MiB, the server on 2 cores; 1-minute load %.2f\n",
                rounds, static_cast<unsigned long long>(Small / MiB), static_cast<unsigned long long>(large / MiB),
                load);
    if (load > 1.5)
        std::printf("WARNING: the load is above 1.5: the machine is not idle and these figures are no result\n");
    bench::TBenchServer server(std::string("\"WebFiles\"=\"uploads\"\n\"WebUploadLimit\"=\"2147483647\"\n") +
                                   "\"WebSessionUploadLimit\"=\"1099511627776\"\n\"WebFilesLimit\"=\"1099511627776\"\n",
                               {FILES_HOST}, {"uploads"});
    std::vector<double> growth[2];
    std::vector<double> after[2];
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < 2; ++i) {
            const bool big = (round + i) % 2 == 1;
            const TFigures figures = Upload(server, big ? large : Small);
            if (!figures.Stored) {
                std::printf("round %d: the upload of %llu MiB was not stored\n", round + 1,
                            static_cast<unsigned long long>((big ? large : Small) / MiB));
                return 1;
            }
            growth[big].push_back(static_cast<double>(figures.PeakKiB - figures.BeforeKiB) / 1024.0);
            after[big].push_back(static_cast<double>(figures.AfterKiB - figures.BeforeKiB) / 1024.0);
            std::printf("round %d %5llu MiB: before %6.1f MiB, peak %6.1f MiB (+%.1f), stored %6.1f MiB, %.1f s\n",
                        round + 1, static_cast<unsigned long long>((big ? large : Small) / MiB),
                        static_cast<double>(figures.BeforeKiB) / 1024.0, static_cast<double>(figures.PeakKiB) / 1024.0,
                        growth[big].back(), static_cast<double>(figures.AfterKiB) / 1024.0, figures.Seconds);
        }
    // A ratio of growths under 1 MiB says nothing: the difference does.
    std::printf("peak growth, median: %llu MiB %+.1f MiB, %llu MiB %+.1f MiB, difference %+.1f MiB (target: within "
                "a few MiB, not growing with the file)\n",
                static_cast<unsigned long long>(Small / MiB), bench::Median(growth[0]),
                static_cast<unsigned long long>(large / MiB), bench::Median(growth[1]),
                bench::Median(growth[1]) - bench::Median(growth[0]));
    std::printf("growth once stored, median: %llu MiB %+.1f MiB, %llu MiB %+.1f MiB\n",
                static_cast<unsigned long long>(Small / MiB), bench::Median(after[0]),
                static_cast<unsigned long long>(large / MiB), bench::Median(after[1]));
    return 0;
}

// Lines per second of SetComponentValue (lines of about 40 bytes, SendPacket
// every 100 lines): one thread on one packet, then four threads on four packets.
//
//   protocol_writer [lines per thread]
#include "om/ProtocolFactory.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each run gives every writer thread a packet of its own, so the writers share no packet, and
// hands Consume to each packet as its message delegate. This counter is shared by all packets and
// runs, so main clears and reads it between runs.
std::atomic<uint64_t> GBytes{0};

void Consume(TOmOutgoingMessage* message)
{
    GBytes.fetch_add(message->Text().size(), std::memory_order_relaxed);
    message->Release();
}

void Write(TOmProtocolPacket* packet, long lines)
{
    // Six characters of prefix, at most six digits and the terminator take 13 bytes; the modulo
    // keeps longer runs within six digits.
    char value[16];
    for (long i = 0; i < lines; ++i) {
        std::snprintf(value, sizeof value, "value-%06ld", i % 1000000);
        // Two windows in turn: every line carries its window name (about 40 bytes).
        packet->SetComponentValue(i % 2 ? "WindowB" : "WindowA", "Component01", value, static_cast<int32_t>(i % 1000), 1);
        if (i % 100 == 99)
            packet->SendPacket();
    }
    // Sends the lines left after the last full hundred: with 250 lines the loop sends after 100
    // and 200, and this sends the last 50.
    packet->SendPacket();
}

double Run(int threads, long lines)
{
    std::vector<TOmProtocolPacket*> packets;
    for (int t = 0; t < threads; ++t)
        packets.push_back(TOmProtocolFactory::Instance()->CreatePacket({}, OmMakeDelegate(&Consume), 0x10007));
    // Packet creation stays outside the timed span; starting and joining the threads falls inside
    // it.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (TOmProtocolPacket* packet : packets)
        workers.emplace_back(Write, packet, lines);
    for (std::thread& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (TOmProtocolPacket* packet : packets)
        packet->Release();
    // The count is per thread, so four threads of 2,000,000 lines make 8,000,000, divided by the
    // time until the slowest ends.
    return static_cast<double>(lines) * threads / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const long lines = argc > 1 ? std::atol(argv[1]) : 2000000;
    Run(1, lines / 10);  // warm-up
    // Drops the warm-up's bytes, which would inflate the bytes per line.
    GBytes = 0;
    const double one = Run(1, lines);
    // Read before the four-thread run adds its own bytes.
    std::printf("bytes per line: %.1f\n", static_cast<double>(GBytes.load()) / static_cast<double>(lines));
    const double four = Run(4, lines);
    std::printf("1 thread, 1 packet:   %12.0f lines/s\n", one);
    std::printf("4 threads, 4 packets: %12.0f lines/s (%.2f x one, %u cores)\n", four, four / one,
                std::thread::hardware_concurrency());
    return 0;
}

// Helpers the benchmark programs share. Bench-only: nothing in the program links this.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vornel::bench {

// Milliseconds from start until now on the steady clock.
double ms_since(std::chrono::steady_clock::time_point start);

// Milliseconds one call of fn takes.
double time_once(const std::function<void()>& fn);

// The element at n/2 after sorting (the upper middle for an even count, no averaging).
// values must not be empty.
double median(std::vector<double> values);

struct Figures {
    double median = 0;
    double p99 = 0;
};

// Median (element n/2) and p99 (element min(n-1, n*99/100)) of the sorted values; values must
// not be empty.
Figures figures(std::vector<double> values);

// Runs argv (looked up on PATH) with this process's environment and waits for it: its exit
// status, or -1 when it could not start or did not exit normally.
int run_program(const std::vector<std::string>& argv);

// Runs a peer program runs + 1 times and gives the wall milliseconds of every run but the
// first (a warm-up). On a non-zero exit it says so on standard error, with the hint that the
// benchmarks' packages come from scripts/setup.sh --bench, and gives nothing.
std::optional<std::vector<double>> time_peer_runs(const std::vector<std::string>& argv, int runs);

// The curl command that posts a JSON body file to url as the assistant's cloud requests do:
// bearer key, no "Expect" or "Accept" header, output dropped, an HTTP error a failure.
// tls_args (such as --cacert FILE) go before the headers.
std::vector<std::string> curl_json_post(const std::string& url, const std::string& body_file,
                                        const std::string& bearer_key,
                                        const std::vector<std::string>& tls_args = {});

// One run of a child program: its exit status (-1 when it could not start or did not exit
// normally), its wall time from start to end, its peak resident memory (wait4's ru_maxrss)
// and what it wrote to standard output.
struct ChildRun {
    int status = -1;
    double ms = 0;
    long peak_kb = 0;
    std::string output;
};

// Runs argv (looked up on PATH) with this process's environment, reads its standard output
// and waits for it with wait4.
ChildRun run_child(const std::vector<std::string>& argv);

// Everything command (run by the shell) writes to its standard output. With
// empty_on_failure, a command that exits with a non-zero status gives "".
std::string command_output(const std::string& command, bool empty_on_failure);

// A loopback TCP port that was free a moment ago.
int free_port();

// Whether a connection to the loopback port is accepted now.
bool accepts(int port);

// Tries to connect to the loopback port every 100 ms for up to 10 s; whether it accepted.
bool wait_for(int port);

}  // namespace vornel::bench

// The erasure code's rounds over files: N shards in, the rows asked for
// out, on ISA-L's Cauchy code over GF(2^8).
#include "ErasureCode.h"

#include "WorkerThreads.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace zintaro {
namespace {

// Bytes of each shard moved per round: the N + L buffers of all the rounds
// under way stay within a few MiB, and a round is long enough for the SIMD
// code.
constexpr std::size_t kMostRoundBytes = 4 << 20;
constexpr std::size_t kLargestRound = 1 << 20;
constexpr std::size_t kSmallestRound = 64 << 10;
} // namespace

fs::Expected<std::size_t> ReadFully(const fs::File& file, std::int64_t offset, unsigned char* buffer,
                                    std::size_t want)
{
    std::size_t got = 0;
    while (got < want) {
        const fs::Expected<std::size_t> some
            = fs::ReadAt(file, offset + static_cast<std::int64_t>(got), buffer + got, want - got);
        if (!some)
            return some;
        if (*some == 0)
            break;
        got += *some;
    }
    return got;
}

namespace {

// The encoder's tables that make the outputs' rows of the code from the
// inputs' rows; none when those cannot be inverted.
std::optional<std::vector<unsigned char>> TablesFor(int n, int m, const std::vector<ShardInput>& inputs,
                                     const std::vector<ShardOutput>& outputs)
{
    const int total = n + m;
    const auto lost = static_cast<int>(outputs.size());
    std::vector<unsigned char> code(static_cast<std::size_t>(total * n));
    gf_gen_cauchy1_matrix(code.data(), total, n);
    // The inputs' rows, inverted: data = inverse x inputs, so each output
    // row is its code row times the inverse.
    std::vector<unsigned char> rows(static_cast<std::size_t>(n * n));
    std::vector<unsigned char> inverse(rows.size());
    for (int i = 0; i < n; ++i)
        std::memcpy(&rows[i * n], &code[inputs[i].row * n], n);
    if (gf_invert_matrix(rows.data(), inverse.data(), n) != 0)
        return std::nullopt;
    std::vector<unsigned char> coefficients(static_cast<std::size_t>(lost * n), 0);
    for (int o = 0; o < lost; ++o)
        for (int t = 0; t < n; ++t) {
            unsigned char c = 0;
            for (int s = 0; s < n; ++s)
                c ^= gf_mul(code[outputs[o].row * n + s], inverse[s * n + t]);
            coefficients[o * n + t] = c;
        }
    std::vector<unsigned char> tables(static_cast<std::size_t>(32 * n * lost));
    ec_init_tables(n, lost, coefficients.data(), tables.data());
    return tables;
}

} // namespace

Failure Transcode(int n, int m, std::int64_t shardSize, const std::vector<ShardInput>& inputs,
                  const std::vector<ShardOutput>& outputs, const ProgressObserver& observer, unsigned threads,
                  const std::function<void()>& ready)
{
    const auto lost = static_cast<int>(outputs.size());
    std::optional<std::vector<unsigned char>> tables = TablesFor(n, m, inputs, outputs);
    if (!tables)
        return {Step::Plan, 0, {}, "the recovery code cannot be inverted"};

    // Rounds of each shard's bytes, taken in turn by the threads: each
    // reads and encodes its own, and each output is written in round order,
    // from its start to its end; the observer is told in round order too.
    // Rounds are taken in order, each by a thread that runs, so the round
    // whose turn it is always has one.
    const auto shards = static_cast<std::size_t>(n + lost);
    const std::int64_t rounds = shardSize / std::int64_t(kLargestRound) + 1;
    threads = static_cast<unsigned>(std::clamp<std::int64_t>(threads, 1, rounds));
    const std::size_t round = std::clamp<std::size_t>(kMostRoundBytes / (threads * shards) & ~std::size_t{63},
                                                      kSmallestRound, kLargestRound);
    struct Worker {
        std::vector<std::unique_ptr<char[]>> buffers;
        std::vector<unsigned char*> in, out;
    };
    std::vector<Worker> workers(threads);
    for (Worker& worker : workers)
        for (std::size_t i = 0; i < shards; ++i) {
            worker.buffers.push_back(fs::NewBuffer(round));
            if (!worker.buffers.back())
                return {Step::Plan, ENOMEM, {}, "Out of memory"};
            (i < static_cast<std::size_t>(n) ? worker.in : worker.out)
                .push_back(reinterpret_cast<unsigned char*>(worker.buffers.back().get()));
        }
    std::mutex mutex;
    std::condition_variable turn;
    std::vector<std::int64_t> writtenOf(static_cast<std::size_t>(lost), 0); // bytes of each output written so far
    std::int64_t told = 0; // bytes of each shard the observer was told of
    Failure failure;
    const auto fail = [&](Failure why) {
        const std::lock_guard lock(mutex);
        if (!failure)
            failure = std::move(why);
        turn.notify_all();
    };
    if (ready)
        ready();
    std::atomic<std::int64_t> next{0}; // where the next round to be taken starts
    const auto work = [&](Worker& worker) {
        for (std::int64_t at = 0; (at = next.fetch_add(std::int64_t(round))) < shardSize;) {
            const auto size = static_cast<std::size_t>(std::min<std::int64_t>(round, shardSize - at));
            for (int i = 0; i < n; ++i) {
                const ShardInput& input = inputs[i];
                const auto want = static_cast<std::size_t>(std::clamp<std::int64_t>(input.size - at, 0, size));
                const fs::Expected<std::size_t> got = ReadFully(*input.file, input.offset + at, worker.in[i], want);
                if (!got)
                    return fail(got.FailureOf(Step::Read, input.path));
                if (*got < want)
                    return fail({Step::Read, 0, input.path, "it ended early"});
                std::memset(worker.in[i] + want, 0, size - want);
            }
            ec_encode_data(static_cast<int>(size), n, lost, tables->data(), worker.in.data(), worker.out.data());
            // Each output has a turn of its own: while this thread writes
            // and hashes one, the thread of the next round can take the one
            // before it.
            const auto awaitTurn = [&](const std::int64_t& done) {
                std::unique_lock lock(mutex);
                turn.wait(lock, [&] { return done == at || failure; });
                return !failure;
            };
            const auto passTurn = [&](std::int64_t& done) {
                const std::lock_guard lock(mutex);
                done = at + std::int64_t(size);
                turn.notify_all();
            };
            for (int o = 0; o < lost; ++o) {
                if (!awaitTurn(writtenOf[o]))
                    return;
                const ShardOutput& output = outputs[o];
                const auto put = static_cast<std::size_t>(std::clamp<std::int64_t>(output.size - at, 0, size));
                if (Failure failure = fs::WriteAll(*output.file, worker.out[o], put).FailureOf(Step::Write, output.path))
                    return fail(std::move(failure));
                if (output.sum)
                    output.sum->Add(worker.out[o], put);
                passTurn(writtenOf[o]);
            }
            if (!awaitTurn(told))
                return;
            if (observer && !observer(at + std::int64_t(size), shardSize))
                return fail({Step::Write, ECANCELED, {}, {}});
            passTurn(told);
        }
    };
    // Beside this thread, which works too; threads not had leave their
    // rounds to the ones started. What this thread throws (short of memory
    // for a failure's text) goes on to the caller once the others, who
    // might wait for its turn, have been told to end and are joined.
    WorkerThreads others;
    others.Start(threads - 1, [&](unsigned k) { work(workers[k + 1]); });
    try {
        work(workers[0]);
    } catch (...) {
        fail({Step::Plan, ENOMEM, {}, "Out of memory"});
        others.Join();
        throw;
    }
    others.Join();
    return failure;
}

} // namespace zintaro

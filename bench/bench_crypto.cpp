// Speed of the second-generation cryptography and the strength rating:
//   - formatK002 encryption and decryption of a 1 MiB vault text;
//   - rating 10,000 passwords (the per_password counter is the time of one rating).

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/lockwren_password_generator.h"
#include "core/cryptography/password_strength.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using lockwren::LockWrenCryptographyV2;
using lockwren::LockWrenPasswordGenerator;

// Times two jobs on data made ready before the clock starts: a round trip through encryption and
// decryption under one fresh key, and the rating of a mixed list of passwords. Both benchmarks
// call ensureInitialized() before anything else, so either one can be run alone with a filter. The
// helpers below it build the inputs, and what they cost stays out of the figures.
void ensureInitialized()
{
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count, so later calls must return here.
    if (LockWrenCryptographyV2::isInitialized()) return;
    // init() does not suspend: the task has finished when it returns.
    auto task = LockWrenCryptographyV2::init();
    // Nothing awaits the task, so the state is asked again: a failed initialisation stops the run
    // here.
    if (!LockWrenCryptographyV2::isInitialized()) throw std::runtime_error("cryptography did not initialise");
}

// Repeats the chunk past the size, then cuts to exactly `size` bytes, so the text usually ends
// inside an object.
std::string vaultText(std::size_t size)
{
    // JSON-like text with multi-byte characters, as a vault file holds.
    const std::string chunk =
        R"({"T":"createInternetAccount","name":"Café ✓","login":"someone@example.org"},)";
    std::string text;
    // The loop stops at the first chunk that reaches `size`, so the text never outgrows this
    // reserve.
    text.reserve(size + chunk.size());
    while (text.size() < size)
        text += chunk;
    text.resize(size);
    return text;
}

void BM_K002EncryptDecrypt1MiB(benchmark::State& state)
{
    ensureInitialized();
    const auto key = LockWrenCryptographyV2::generateSecretKeyForEncryption();
    const auto text = vaultText(1 << 20);
    for (auto _ : state) {
        auto sealed = LockWrenCryptographyV2::encryptWithSecretKey(text, key);
        auto opened = LockWrenCryptographyV2::decryptWithSecretKey(sealed, key);
        // A failed decryption shows in the result, not in the time. SkipWithError does not leave
        // the loop body: the rest of this iteration still runs.
        if (!opened.authenticationSuccess()) state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(opened);
    }
    // The text is counted once per iteration although it is both encrypted and decrypted: a round
    // trip of 10 ms reads as 100 MiB/s.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_K002EncryptDecrypt1MiB)->Unit(benchmark::kMillisecond);

std::vector<std::string> samplePasswords(int count)
{
    const std::vector<std::string> words = {"password",
                                            "dragon",
                                            "Sunshine99",
                                            "qwerty",
                                            "zxcvfr",
                                            "12/03/1987",
                                            "correcthorsebatterystaple",
                                            "Tr0ub4dour&3",
                                            "abcabcabc",
                                            "P@ssw0rd"};
    std::vector<std::string> passwords;
    passwords.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0:
            passwords.push_back(LockWrenPasswordGenerator::generateRandomPassword(16));
            break;
        case 1:
            passwords.push_back(
                LockWrenPasswordGenerator::generateRandomPasswordWithoutSpecialCharacters(12));
            break;
        case 2:
            // Here i is 2, 6, 10..., so i / 4 is 0, 1, 2... and walks the words in order, starting
            // again at i = 42. These passwords repeat.
            passwords.push_back(words[static_cast<std::size_t>(i / 4) % words.size()]);
            break;
        default:
            // Here i is odd, so only words at odd positions are taken. The number appended keeps
            // them distinct: i = 3 gives "qwerty3".
            passwords.push_back(words[static_cast<std::size_t>(i) % words.size()] + std::to_string(i));
            break;
        }
    }
    return passwords;
}

void BM_Rate10000Passwords(benchmark::State& state)
{
    ensureInitialized();
    constexpr int kPasswords = 10000;
    const auto passwords = samplePasswords(kPasswords);
    const std::vector<std::string> urls = {"https://accounts.example.org/login"};
    for (auto _ : state) {
        for (const auto& password : passwords)
            benchmark::DoNotOptimize(
                lockwren::passwordStrength(password, urls, "someone@example.org", "Example"));
    }
    // The rate is passwords per second over all iterations, and kInvert turns it into seconds per
    // password: 50 ms for an iteration gives 5 µs.
    state.counters["per_password"] = benchmark::Counter(
        kPasswords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Rate10000Passwords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

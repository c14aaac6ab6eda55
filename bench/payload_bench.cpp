// Reading and writing the vault payload of a large vault: 10,000 web credentials, each with five
// entries of password history (argument 5), and the same without history (argument 0). Goal: each
// direction well under the time a user notices at unlock and at every save: reading at 500 MB/s or
// more, writing (into the buffer a save seals, BM_WriteVaultPayload) at 800 MB/s or more.
//
// Reading a copy's order (BM_ReadVaultPayloadOrder: the payload judged as the reading above judges
// it, with nothing of it kept) is paid for every copy beside the vault file at unlock, several at once:
// goal well under the reading above. In pieces, as a file read in pieces hands its payload over, it
// also gathers them (BM_ReadVaultPayloadOrderInPieces).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "bench_vaults.hpp"
#include "domain/payload_codec.hpp"

namespace quillora {
namespace {

const Vault& shared_vault(std::int64_t history_entries) {
  static const Vault with_history = bench::large_web_vault(5);
  static const Vault without_history = bench::large_web_vault(0);
  return history_entries == 0 ? without_history : with_history;
}

void BM_SerializeVaultPayload(benchmark::State& state) {
  const Vault& vault = shared_vault(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    SecretString text = serialize_vault_payload(vault);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerializeVaultPayload)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_WriteVaultPayload(benchmark::State& state) {
  const Vault& vault = shared_vault(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    SecretBuffer buffer;
    bytes = write_vault_payload(vault, buffer, 16);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteVaultPayload)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ParseVaultPayload(benchmark::State& state) {
  const SecretString text = serialize_vault_payload(shared_vault(state.range(0)));
  for (auto _ : state) {
    auto vault = parse_vault_payload(text.view());
    if (!vault || vault->credentials.size() != 10'000) {
      state.SkipWithError("the payload did not read back");
      break;
    }
    benchmark::DoNotOptimize(vault->credentials.data());
  }
  state.counters["payload_bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseVaultPayload)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

std::span<const std::uint8_t> bytes_of(const SecretString& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads the order of the large payload with `read` at every iteration.
template <class Read>
void measure_order_reading(benchmark::State& state, Read read) {
  const SecretString text = serialize_vault_payload(shared_vault(state.range(0)));
  for (auto _ : state) {
    auto order = read(bytes_of(text));
    if (!order) {
      state.SkipWithError("the payload's order did not read");
      break;
    }
    benchmark::DoNotOptimize(order->generation);
  }
  state.counters["payload_bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The order of a copy, read from its whole payload text, as read_content reads it.
void BM_ReadVaultPayloadOrder(benchmark::State& state) {
  measure_order_reading(state, [](std::span<const std::uint8_t> bytes) { return read_vault_payload_order(bytes); });
}
BENCHMARK(BM_ReadVaultPayloadOrder)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

// The same handed over in the pieces a file read in pieces decrypts (12 KiB from 16 KiB of Base64).
void BM_ReadVaultPayloadOrderInPieces(benchmark::State& state) {
  measure_order_reading(state, [](std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kPiece = 12 * 1024;
    PayloadOrderReading reading;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) reading.take(bytes.subspan(at, std::min(kPiece, bytes.size() - at)));
    return reading.finish();
  });
}
BENCHMARK(BM_ReadVaultPayloadOrderInPieces)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora

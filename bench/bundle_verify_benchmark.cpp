// Cost of verifying a signed model bundle of 256 MiB in three files (the
// manifest, the signature, the folder listing and the SHA-256 of every
// byte), beside a plain SHA-256 of the same bytes read from the same files
// in the same run. The figure to watch is the ratio of the two times, which
// should stay at most 1.3: verification adds little beyond hashing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench_smoke.h"
#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/crypto/ed25519.h"
#include "kova/json/api.h"
#include "kova/models/bundle.h"
#include "kova/models/forms.h"
#include "kova/os/file.h"
#include "kova/testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace m = kova::models;

struct Bundle {
  kova::testkit::TempDir made;
  fs::path folder = made.path();
  std::vector<std::pair<std::string, std::size_t>> files;
  std::optional<m::StaticTrustedKeyStore> store;

  Bundle() {
    if (folder.empty()) std::abort();
    const std::size_t mib = kova::bench::sized<std::size_t>(1 << 20, 1 << 12);
    files = {
        {"model.bin", 160 * mib}, {"tokenizer.json", 64 * mib}, {"voice/profile.bin", 32 * mib}};
    std::vector<m::BundleFile> listed;
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<char>(i * 2654435761U >> 13);
    for (const auto& [path, size] : files) {
      fs::create_directories((folder / path).parent_path());
      kova::os::UniqueFd fd(::open((folder / path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
      kova::base::Sha256 hash;
      for (std::size_t done = 0; done < size; done += std::min(block.size(), size - done)) {
        const std::string_view piece(block.data(), std::min(block.size(), size - done));
        if (!kova::os::write_all(fd.get(), piece)) std::abort();
        hash.update(piece);
      }
      listed.push_back({path, size, std::move(hash).finish(), m::BundleFileRole::Auxiliary});
    }
    kova::crypto::Ed25519Seed seed{};
    seed.fill(3);
    const auto key = kova::crypto::Ed25519SigningKey::from_seed(seed);
    m::KeyIdBytes key_id{};
    key_id.fill(3);
    const auto build = [&](const m::SignatureBytes& signature) {
      return *m::LocalBundleManifest::try_new(
          1, "kova-brain-qwen3-4b-q4km", m::ModelKind::Language, {1, 0, 0}, m::ModelPlatform::Macos,
          m::ModelArchitecture::Aarch64, m::ReleaseChannel::Stable, 1, listed, key_id, signature,
          {1, m::RuntimeAbi::KovaLocalV1, {0, 1, 0}, {0, 1, 0}});
    };
    const auto manifest = build(key.sign(build({}).signing_payload()));
    if (!kova::os::replace_file(folder / m::kManifestFileName, *manifest.to_json(), 0644)) {
      std::abort();
    }
    const m::ModelFloorKey grant{"kova-brain-qwen3-4b-q4km", m::ModelKind::Language,
                                 m::ModelPlatform::Macos,    m::ModelArchitecture::Aarch64,
                                 m::RuntimeAbi::KovaLocalV1, m::ReleaseChannel::Stable};
    const std::string ring = "{\"schemaVersion\":1,\"keys\":[{\"keyId\":\"" +
                             kova::base::hex_encode(key_id) + "\",\"verifyingKey\":\"" +
                             kova::base::hex_encode(key.public_key()) +
                             "\",\"epoch\":1,\"revocation\":\"active\",\"capabilities\":[" +
                             kova::json::to_json(grant) + "]}]}";
    store = *m::bundle_trust_store_from_json(ring);
  }
};

Bundle& bundle() {
  static Bundle kBundle;
  return kBundle;
}

void BM_VerifyBundle(benchmark::State& state) {
  const auto expect = m::host_expectation("kova-brain-qwen3-4b-q4km", m::ModelKind::Language);
  for (auto _ : state) {
    auto verified = m::verify_bundle_directory(bundle().folder, expect, *bundle().store);
    if (!verified) state.SkipWithError("the bundle did not verify");
    benchmark::DoNotOptimize(verified);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (256 << 20));
}
BENCHMARK(BM_VerifyBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(8, 1));

// The same bytes through a plain read and SHA-256.
void BM_PlainSha256(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(1 << 20);
  for (auto _ : state) {
    for (const auto& [path, size] : bundle().files) {
      kova::os::UniqueFd fd(::open((bundle().folder / path).c_str(), O_RDONLY));
      kova::base::Sha256 hash;
      for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got <= 0) break;
        hash.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
      }
      benchmark::DoNotOptimize(std::move(hash).finish());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (256 << 20));
}
BENCHMARK(BM_PlainSha256)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(8, 1));

}  // namespace

BENCHMARK_MAIN();

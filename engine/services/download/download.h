#pragma once
// Fetching one address completely into memory, and the SHA-256 digest callers
// check what they fetched against.
//
// Network fetches speak https only (redirects too) and trust the root
// certificates built into the program, never the system's store. A "file://"
// address reads a local file; callers pass one only when it comes from the
// user (an environment override or a setting), never from downloaded data.
//
// [thread-safe] Reentrant: every call builds and drops its own client. Calls
// block and allocate, so never on the audio thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/result.h"

namespace quelvor {

// Called on the downloading thread after every chunk with the bytes received
// so far and the announced total (0 when the server announces none).
using DownloadProgress = void (*)(void* context, std::uint64_t received, std::uint64_t total);

inline constexpr std::uint64_t k_download_limit = std::uint64_t{1} << 32;

struct DownloadOptions {
    // The largest body accepted: the caller's expected size when it knows it.
    std::uint64_t max_bytes = k_download_limit;
    // Tests only: PEM certificates trusted in place of the built-in roots.
    std::string_view test_trusted_roots_pem;
};

// The whole body, or "not a URL: ...", "cannot read PATH: ...",
// "download failed (URL): ..." or "download interrupted: ...".
Result<std::vector<std::uint8_t>> http_download(std::string_view url, DownloadProgress progress, void* context,
                                                const DownloadOptions& options = {});

// [main-thread or worker] Sets up the HTTP client's process-wide state once. A
// caller that starts a detached download thread calls it first, so that this
// never runs on a thread that may outlive the process's exit.
void prepare_downloads();

// 64 lowercase hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> data);
std::string sha256_hex(std::string_view data);

// The PEM bundle of public root certificates built into the program.
std::string_view builtin_root_certificates();

}  // namespace quelvor

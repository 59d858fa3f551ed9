// Admission receipts: what a verified bundle folder looked like when it was
// admitted (its manifest digest and each listed file's size, times and
// write protection), so that reopening it can tell whether it was touched.
// Reopening still reads and hashes every file.
//
//   auto receipt = models::read_bundle_admission_receipt(receipt_path);
//   auto bundle = receipt ? models::reopen_admitted_bundle_directory(folder, *receipt, e, store)
//                         : models::verify_bundle_directory(folder, e, store);
#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "kova/models/bundle.h"
#include "kova/models/forms.h"

namespace kova::models {

inline constexpr std::uint64_t kReceiptByteLimit = 1'048'576;
inline constexpr std::uint16_t kReceiptSchemaVersion = 2;

// One entry per listed file, in the list's order; a file whose metadata
// cannot be read gets no times and readonly false.
[[nodiscard]] std::vector<BundleAdmissionFile> collect_admission_files(
    const std::filesystem::path& root, const std::vector<BundleFile>& files);

// The receipt for a bundle just verified.
[[nodiscard]] BundleAdmissionReceipt admission_receipt(const VerifiedModelBundle& bundle);

// A regular file (not a link) of 1 to 1 MiB holding one receipt of schema 2
// with at least one file; anything else is ReceiptInvalid.
[[nodiscard]] std::expected<BundleAdmissionReceipt, BundleError> read_bundle_admission_receipt(
    const std::filesystem::path& path);

// Writes the receipt through ".bundle-admission-<pid>-<nanos>.tmp" beside
// it: created exclusively with mode 0600, flushed, renamed into place; the
// temporary file never stays behind.
[[nodiscard]] std::expected<void, BundleError> write_bundle_admission_receipt(
    const std::filesystem::path& path, const BundleAdmissionReceipt& receipt);

// Reopens an admitted folder: the manifest verifies and has the receipt's
// digest (else ReceiptInvalid), the listing is clean, and then either every
// file's metadata matches the receipt and each file is verified again, or
// the folder is verified from scratch.
[[nodiscard]] std::expected<VerifiedModelBundle, BundleError> reopen_admitted_bundle_directory(
    const std::filesystem::path& folder, const BundleAdmissionReceipt& receipt,
    const BundleExpectation& expectation, const TrustedKeyStore& store);

}  // namespace kova::models

/*
 * Estimates the bytes a step will take, finds the bytes this process may still take, and refuses
 * the step when the first does not fit into the second. The two stage estimates saturate, so a
 * huge count ends at the largest 64-bit value and compares as too large instead of wrapping to a
 * small number. The free amount is the smallest bound that could be read, and when none could, no
 * step is refused.
 */
#include "app/memory_check.hpp"

#include <sys/resource.h>

#include <fstream>
#include <iostream>
#include <limits>
#include <utility>

#include "app/preparation.hpp"

namespace pollendrift {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Dividing first finds an overflow without causing one, and the test for zero keeps a zero from
// being the divisor.
std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > kMax / a ? kMax : a * b;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > kMax - a ? kMax : a + b;
}

// The first number in the file at `path` ("max" and unreadable files give nothing).
std::optional<std::uint64_t> readNumber(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t value = 0;
  if (in >> value) return value;
  return std::nullopt;
}

std::optional<std::uint64_t> memAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  // Reads label, number and unit as triples, so a line without a unit would shift the reading;
  // MemAvailable stands near the top, before such lines.
  while (in >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return saturatingMul(kilobytes, 1024);
  }
  return std::nullopt;
}

// What the control group of this process still allows; the group is assumed to be the one
// mounted at /sys/fs/cgroup, which is where containers see their own.
std::optional<std::uint64_t> cgroupLeft() {
  for (const auto& [limitFile, usageFile] :
       {std::pair<const char*, const char*>{"/sys/fs/cgroup/memory.max",
                                            "/sys/fs/cgroup/memory.current"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes",
         "/sys/fs/cgroup/memory/memory.usage_in_bytes"}}) {
    const auto limit = readNumber(limitFile);
    const auto usage = readNumber(usageFile);
    // Version 1 reports a number near 2^63 when no limit is set, so a limit of about 2^62 or more
    // counts as none. Usage above the limit gives 0 rather than a wrapped difference.
    if (limit && usage && *limit < (kMax >> 2)) return *limit > *usage ? *limit - *usage : 0;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> addressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::ifstream in("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(in >> pages)) return std::nullopt;
  const std::uint64_t used = saturatingMul(pages, 4096);
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// Rounds up, so 1 byte shows as 1 MB and 1048577 bytes as 2 MB.
std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

}  // namespace

std::uint64_t pixelStageBytes(std::uint64_t pixels) {
  return saturatingMul(pixels, kPreparationBytesPerPixel);
}

// A bin size of 16 gives 16 cells a channel, 4096 in all and 16384 bytes; sizes below 1 count as
// 1, which keeps the division defined.
std::uint64_t histogramBytesPerSegment(const Recipe& recipe) {
  const std::uint64_t binSize =
      static_cast<std::uint64_t>(recipe.histogramBinSize < 1 ? 1 : recipe.histogramBinSize);
  const std::uint64_t cells = (256 + binSize - 1) / binSize;
  return cells * cells * cells * sizeof(float);
}

std::uint64_t segmentStageBytes(std::uint64_t m, const Recipe& recipe) {
  const std::uint64_t dense = m <= static_cast<std::uint64_t>(kDenseAffinityLimit)
                                  ? saturatingMul(saturatingMul(m, m), sizeof(float))
                                  : 0;
  return saturatingAdd(
      dense, saturatingMul(m, histogramBytesPerSegment(recipe) + kPreparationBytesPerSegment +
                                  kSparseAffinityBytesPerSegment));
}

std::optional<std::uint64_t> availableMemoryBytes() {
  std::optional<std::uint64_t> left;
  for (const auto& bound : {memAvailable(), cgroupLeft(), addressSpaceLeft()}) {
    if (bound && (!left || *bound < *left)) left = bound;
  }
  return left;
}

// With 800 bytes available the threshold is 700: a need of 700 passes and 701 is refused.
std::optional<std::string> tooLargeMessage(const std::string& what, std::uint64_t needed,
                                           std::optional<std::uint64_t> available) {
  // An eighth stays for the window toolkit, the labelling and whatever else runs meanwhile.
  if (!available || needed <= *available - *available / 8) return std::nullopt;
  return "checkMemoryFor: the photo is too large for this machine: " + what + " would take about " +
         megabytes(needed) + ", " + megabytes(*available) + " are free";
}

bool checkMemoryFor(const std::string& what, std::uint64_t needed) {
  if (const auto message = tooLargeMessage(what, needed, availableMemoryBytes())) {
    std::cout << *message << std::endl;
    return false;
  }
  return true;
}

}  // namespace pollendrift

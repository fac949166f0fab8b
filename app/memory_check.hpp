// Whether a photo's preparation fits into the memory this machine has left. A noisy 12-megapixel
// photo can have 30000 segments and, as pure noise, over 100000; each has a colour histogram of
// 16 KB, and the dense affinity W (made only up to kDenseAffinityLimit segments) grows with the
// square of their count. A run that would not fit is refused with one line before the memory is
// taken, instead of ending in the kernel's out-of-memory killer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/recipe.hpp"

namespace pollendrift {

/// Peak bytes the preparation takes per pixel of the photo on top of the photo itself: the
/// segmentation's smoothed channels, pixel graph and forest (about 42 bytes per pixel measured
/// on 12-megapixel photos), then the label map, colour-cell map and contour pictures.
constexpr std::uint64_t kPreparationBytesPerPixel = 64;

/// Bytes per segment besides W and its histogram: the per-segment vectors of the affinity and of
/// the labelling.
constexpr std::uint64_t kPreparationBytesPerSegment = 256;

/// Bytes per segment of the sparse affinities: the adjacency and affinity cv::SparseMat and the
/// compressed rows the clicks read (a segment touches about six others, each pair stored both
/// ways; this leaves room for three times as many).
constexpr std::uint64_t kSparseAffinityBytesPerSegment = 2048;

/// Bytes of one segment's float colour histogram under `recipe`: ceil(256 / bin size)^3 cells.
std::uint64_t histogramBytesPerSegment(const Recipe& recipe);

/// Estimated peak bytes the preparation of a photo of `pixels` pixels takes up to its
/// segmentation.
std::uint64_t pixelStageBytes(std::uint64_t pixels);

/// Estimated bytes that the steps of `recipe` after the segmentation take for `m` segments: the
/// dense m x m CV_32F W where it is made (m up to kDenseAffinityLimit), the sparse affinities and
/// the per-segment data (the histograms above all). Saturates instead of overflowing.
std::uint64_t segmentStageBytes(std::uint64_t m, const Recipe& recipe);

/// Bytes this process may still take: MemAvailable of /proc/meminfo, lowered to what the
/// control group's limit (cgroup v2 memory.max, v1 memory.limit_in_bytes) and the address-space
/// limit (RLIMIT_AS) leave. std::nullopt when none of these can be read.
std::optional<std::uint64_t> availableMemoryBytes();

/// The one-line refusal "checkMemoryFor: the photo is too large for this machine: <what> would
/// take about N MB, M MB are free" for a step (`what`, e.g. "its 31000 segments") that needs
/// `needed` bytes when `available` bytes are left, or std::nullopt when `needed` fits into seven
/// eighths of `available` (the rest stays for the window toolkit and the labelling) or
/// `available` is unknown.
std::optional<std::string> tooLargeMessage(const std::string& what, std::uint64_t needed,
                                           std::optional<std::uint64_t> available);

/// True when `needed` bytes fit into availableMemoryBytes(); otherwise prints the line of
/// tooLargeMessage on standard output and returns false.
bool checkMemoryFor(const std::string& what, std::uint64_t needed);

}  // namespace pollendrift
